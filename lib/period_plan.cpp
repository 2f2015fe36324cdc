#include "lib/period_plan.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "lib/span_plan.hpp"

namespace varlo::lib {
namespace {

constexpr std::int64_t kSecondsPerHour = 3600;
constexpr std::int64_t kSecondsPerDay = 24 * kSecondsPerHour;

LongNanos FloorDivide(LongNanos value, LongNanos divisor) {
  const LongNanos quotient = value / divisor;
  return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

LongNanos CeilDivide(LongNanos value, LongNanos divisor) {
  return -FloorDivide(-value, divisor);
}

std::string Stamp(std::uint16_t identifier, std::int64_t seconds, int fields) {
  const CivilTime t = CivilOf(seconds);
  char text[64];
  if (fields == 3) {
    std::snprintf(text, sizeof text, "%u_%04d%02d%02d", unsigned{identifier}, t.year, t.month,
                  t.day);
  } else if (fields == 4) {
    std::snprintf(text, sizeof text, "%u_%04d%02d%02dT%02d", unsigned{identifier}, t.year, t.month,
                  t.day, t.hour);
  } else {
    std::snprintf(text, sizeof text, "%u_%04d%02d%02dT%02d%02d%02d", unsigned{identifier}, t.year,
                  t.month, t.day, t.hour, t.minute, t.second);
  }
  return text;
}

// The frames [first, end) of `entry` whose own times fall in [from, to).
std::pair<std::int64_t, std::int64_t> FramesWithin(const ScanEntry& entry, Instant from,
                                                   Instant to) {
  const LongNanos period = *entry.interval;
  const auto clamp = [&](LongNanos frame) {
    return static_cast<std::int64_t>(std::clamp<LongNanos>(frame, 0, *entry.frames));
  };
  return {clamp(CeilDivide(Between(entry.start, from), period)),
          clamp(CeilDivide(Between(entry.start, to), period))};
}

// The outputs of one period's plan: one, or with kSplit one per stretch between gaps.
void TakeOutputs(const SpanPlan& plan, const std::vector<std::size_t>& origin,
                 const std::vector<std::int64_t>& offset, PeriodOutput period, GapRule gaps,
                 std::vector<PeriodOutput>& outputs) {
  std::vector<std::pair<std::int64_t, OutputRun>> placed;
  for (const SpanPiece& piece : plan.pieces) {
    placed.push_back(
        {piece.place, {origin[piece.entry], offset[piece.entry] + piece.frame, piece.frames}});
  }
  for (const SpanGap& gap : plan.gaps) placed.push_back({gap.place, {std::nullopt, 0, gap.frames}});
  std::sort(placed.begin(), placed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });

  const std::size_t first_output = outputs.size();
  bool open = false;
  for (const auto& [place, run] : placed) {
    if (!run.entry && gaps == GapRule::kSplit) {
      open = false;
      continue;
    }
    if (!open) {
      PeriodOutput next = period;
      next.start = plan.TimeOf(place);
      next.period = plan.period;
      if (outputs.size() > first_output)
        next.name = Stamp(period.identifier, next.start.seconds, 6);
      outputs.push_back(std::move(next));
      open = true;
    }
    PeriodOutput& output = outputs.back();
    output.runs.push_back(run);
    output.frames += run.frames;
    if (run.entry &&
        std::find(output.inputs.begin(), output.inputs.end(), *run.entry) == output.inputs.end()) {
      output.inputs.push_back(*run.entry);
    }
  }
}

}  // namespace

std::vector<PeriodOutput> PlanPeriods(const std::vector<ScanEntry>& entries, Period per,
                                      GapRule gaps) {
  const std::int64_t length = per == Period::kHour ? kSecondsPerHour : kSecondsPerDay;
  std::map<std::uint16_t, std::vector<std::size_t>> by_identifier;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].covers_time() && *entries[i].frames > 0)
      by_identifier[entries[i].identifier].push_back(i);
  }
  std::vector<PeriodOutput> outputs;
  for (const auto& [identifier, files] : by_identifier) {
    std::set<std::int64_t> periods;  // the periods' numbers since 1970
    for (const std::size_t f : files) {
      const Instant last = AddNanoseconds(*entries[f].end(), -1);
      const std::int64_t first =
          static_cast<std::int64_t>(FloorDivide(entries[f].start.seconds, length));
      for (std::int64_t p = first; p <= FloorDivide(last.seconds, length); ++p) periods.insert(p);
    }
    for (const std::int64_t p : periods) {
      const Instant from{p * length, 0};
      const Instant to{(p + 1) * length, 0};
      // Each file cut to its frames in the period, as a file of its own.
      std::vector<ScanEntry> window;
      std::vector<std::size_t> origin;
      std::vector<std::int64_t> offset;
      for (const std::size_t f : files) {
        const auto [first, end] = FramesWithin(entries[f], from, to);
        if (end <= first) continue;
        ScanEntry cut = entries[f];
        cut.start = FrameTime(entries[f].start, first, *entries[f].interval);
        cut.frames = end - first;
        window.push_back(std::move(cut));
        origin.push_back(f);
        offset.push_back(first);
      }
      if (window.empty()) continue;
      PeriodOutput period;
      period.identifier = identifier;
      period.name = Stamp(identifier, from.seconds, per == Period::kHour ? 4 : 3);
      SpanPlan plan;
      period.problem = PlanSpan(window, identifier, std::nullopt, std::nullopt, plan);
      if (!period.problem.empty()) {
        period.inputs = origin;
        outputs.push_back(std::move(period));
        continue;
      }
      TakeOutputs(plan, origin, offset, std::move(period), gaps, outputs);
    }
  }
  return outputs;
}

}  // namespace varlo::lib
