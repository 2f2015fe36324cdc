/*
 * Lays the files of one identifier onto a single grid of frame places and answers which frames of
 * which file fill it. PlanSpan picks the files, orders them by start, settles the window, refuses
 * files that do not match the first, and then walks them once to cut pieces and gaps. The
 * arithmetic is in whole nanoseconds, so places do not drift over long spans. Together the pieces
 * and gaps cover places 0 to frames without overlap.
 */
#include "lib/span_plan.hpp"

#include <algorithm>

#include "lib/number_text.hpp"

namespace varlo::lib {
namespace {

// Integer division truncates toward zero, so a negative value with a remainder needs one less: -7
// by 2 gives -3, then -4. The divisor must be positive.
LongNanos FloorDivide(LongNanos value, LongNanos divisor) {
  const LongNanos quotient = value / divisor;
  return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

// Negating twice turns the floor into a ceiling: 7 by 2 gives 4, and -7 by 2 gives -3.
LongNanos CeilDivide(LongNanos value, LongNanos divisor) {
  return -FloorDivide(-value, divisor);
}

std::string RateText(const ScanEntry& e) {
  return e.sample_rate ? ShortestText(*e.sample_rate) + " samples per second" : "an unknown rate";
}

std::string IdentifiersText(const ScanEntry& e) {
  std::string text;
  for (const std::uint16_t id : e.channel_identifiers)
    text += (text.empty() ? "" : ", ") + std::to_string(id);
  return text;
}

// Why `other` cannot join a run of `first`'s frames; empty when it can.
std::string Mismatch(const ScanEntry& first, const ScanEntry& other) {
  const std::string files = first.path + " and " + other.path;
  // The intervals decide; the rates serve only the message.
  if (first.interval != other.interval) {
    return files + " differ in rate (" + RateText(first) + " against " + RateText(other) +
           "), so their frames cannot make one run";
  }
  if (first.channels != other.channels) {
    return files + " differ in channel count (" + std::to_string(first.channels) + " against " +
           std::to_string(other.channels) + "), so their frames cannot make one run";
  }
  if (first.channel_identifiers != other.channel_identifiers) {
    return files + " differ in their channels' identifiers (" + IdentifiersText(first) +
           " against " + IdentifiersText(other) + "), so their frames cannot make one run";
  }
  return {};
}

std::string WindowText(Instant from, Instant to, int decimals) {
  return FormatIsoInstant(from, decimals) + " to " + FormatIsoInstant(to, decimals);
}

}  // namespace

std::string PlanSpan(const std::vector<ScanEntry>& entries, std::uint16_t identifier,
                     std::optional<Instant> from, std::optional<Instant> to, SpanPlan& plan) {
  std::vector<std::size_t> files;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].identifier == identifier && entries[i].covers_time()) files.push_back(i);
  }
  if (files.empty()) return "no accepted file has the identifier " + std::to_string(identifier);
  // The walk below relies on this order to let the file that starts first keep its frames. Equal
  // starts go by the earlier end, and full ties keep the order of the entries.
  std::stable_sort(files.begin(), files.end(), [&](std::size_t a, std::size_t b) {
    const ScanEntry &x = entries[a], &y = entries[b];
    return x.start != y.start ? x.start < y.start : *x.end() < *y.end();
  });
  // The last file to start need not be the last to end, since a long earlier one may outlast it.
  Instant latest = *entries[files.front()].end();
  for (const std::size_t f : files) latest = std::max(latest, *entries[f].end());
  const Instant lo = from.value_or(entries[files.front()].start);
  const Instant hi = to.value_or(latest);
  const int decimals = entries[files.front()].decimals();
  if (!(lo < hi)) return "the window " + WindowText(lo, hi, decimals) + " holds no time";

  std::vector<std::size_t> inside;
  for (const std::size_t f : files) {
    // Both comparisons are strict because the spans are half open: a file that ends exactly at lo
    // or starts exactly at hi is left out.
    if (entries[f].start<hi&& * entries[f].end()> lo) inside.push_back(f);
  }
  if (inside.empty()) {
    return "no file of " + std::to_string(identifier) + " holds time from " +
           WindowText(lo, hi, decimals);
  }
  const ScanEntry& anchor = entries[inside.front()];
  for (const std::size_t f : inside) {
    if (std::string why = Mismatch(anchor, entries[f]); !why.empty()) return why;
  }

  SpanPlan made;
  made.layout = inside.front();
  made.period = *anchor.interval;
  const LongNanos period = made.period;
  // Rounding up keeps place 0 from falling before lo. A window that opens 2.5 periods after the
  // anchor's start begins at its place 3; one that opens 2.5 periods before it begins at -2, and
  // the places ahead of the file become a gap.
  const auto first_place = static_cast<std::int64_t>(CeilDivide(Between(anchor.start, lo), period));
  made.first = FrameTime(anchor.start, first_place, made.period);
  // Each file's first frame at the nearest place, half a period rounded up.
  std::vector<std::int64_t> bases;
  // With a period of 10, a file 15 after place 0 gets (30 + 10) / 20 = 2, and one 5 before it gets
  // 0. A base is negative when the file starts well before the window.
  for (const std::size_t f : inside) {
    bases.push_back(static_cast<std::int64_t>(
        FloorDivide(2 * Between(made.first, entries[f].start) + period, 2 * period)));
  }
  // Up to the window's end; without one, up to the last frame placed, so that a file placed
  // a little early leaves no gap after it.
  made.frames = static_cast<std::int64_t>(CeilDivide(Between(made.first, hi), period));
  if (!to) {
    made.frames = 0;
    for (std::size_t i = 0; i < inside.size(); ++i)
      made.frames = std::max(made.frames, bases[i] + *entries[inside[i]].frames);
  }
  // A window can fall between two places: with a period of 10 and the anchor at 0, the window from
  // 12 to 18 puts place 0 at 20, and its count comes to 0.
  if (made.frames <= 0) {
    return "the window " + WindowText(lo, hi, decimals) + " holds no frame of " +
           std::to_string(identifier);
  }
  std::int64_t covered = 0;  // places before it are taken
  for (std::size_t i = 0; i < inside.size(); ++i) {
    const std::size_t f = inside[i];
    const ScanEntry& e = entries[f];
    const std::int64_t base = bases[i];
    // Skips the file's frames that lie before place 0 or on places already taken. With base 90 and
    // covered 100, the first frame used is 10, which lands on place 100.
    const std::int64_t begin = std::max({std::int64_t{0}, -base, covered - base});
    const std::int64_t end = std::min(*e.frames, made.frames - base);
    // A file whose places are all taken or outside the window adds nothing, and covered must not
    // move back for it.
    if (end <= begin) continue;
    if (base + begin > covered) made.gaps.push_back({covered, base + begin - covered});
    made.pieces.push_back({f, begin, end - begin, base + begin});
    covered = base + end;
  }
  if (covered < made.frames) made.gaps.push_back({covered, made.frames - covered});
  plan = std::move(made);
  return {};
}

}  // namespace varlo::lib
