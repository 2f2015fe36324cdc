// CSV: "#" comment lines with what the recording knows (pandas skips them with
// comment='#'), a header row naming the time column and each channel by its identifier,
// then one row per frame: the frame's time, then each channel's value as the shortest text
// that reads back as the very same float32. Rows are formatted in pieces on several
// threads and written in order.
#include <array>
#include <charconv>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/text_format.hpp"
#include "lib/byte_output.hpp"
#include "lib/format_writers.hpp"
#include "lib/header_info.hpp"
#include "lib/made_from.hpp"
#include "lib/number_text.hpp"
#include "lib/work_pool.hpp"

namespace varlo::lib {
namespace {

// Rows per piece of formatting work: enough to make a thread's start-up negligible.
constexpr std::int64_t kRowsPerPiece = 2048;

std::string CommentLines(const RecordingFacts& facts, CsvTime time) {
  const int decimals = facts.time_decimals();
  std::string text = "# varlo " VARLO_VERSION " csv of AGE recording " +
                     std::to_string(facts.identifier) + " from " + text::EscapedName(facts.source) +
                     "\n";
  auto line = [&](const std::string& key, const std::string& value) {
    text += "# " + key + ": " + value + "\n";
  };
  line("start", FormatIsoInstant(facts.start, decimals));
  line("sample_rate", ShortestText(facts.sample_rate));
  line("frames", facts.frames ? std::to_string(*facts.frames) : "unknown (read from a stream)");
  line("first_frame", std::to_string(facts.first_frame));
  line("recording_start", FormatIsoInstant(facts.recording_start, 0));
  line("interval_code", std::to_string(facts.interval_code));
  line("identifier", std::to_string(facts.identifier));
  line("sample_format", facts.sample_format_name());
  line("free_text", Latin1ToUtf8(facts.free_text, true));
  for (std::size_t from = 0; !facts.made_from.empty() && from <= facts.made_from.size();) {
    const std::size_t end = std::min(facts.made_from.find('\n', from), facts.made_from.size());
    text += kCsvMadeFromPrefix + facts.made_from.substr(from, end - from) + "\n";
    from = end + 1;
  }
  line("time", time == CsvTime::kUtc
                   ? "time_utc, the frame's UTC time"
                   : "time_s, seconds from the recording's first frame (frame number / rate)");
  for (const ChannelFacts& c : facts.channels) {
    line("channel", c.column + " number=" + std::to_string(c.info.number) +
                        " identifier=" + std::to_string(c.info.identifier) + " gain_code=" +
                        std::to_string(c.info.gain_code) + " gain=" + std::to_string(c.info.gain) +
                        " pos_scale=" + ShortestText(c.info.pos_scale) +
                        " neg_scale=" + ShortestText(c.info.neg_scale));
  }
  text += time == CsvTime::kUtc ? "time_utc" : "time_s";
  for (const ChannelFacts& c : facts.channels) text += "," + c.column;
  text += "\n";
  return text;
}

// Formats rows of one piece into its own text.
class RowFormatter {
 public:
  RowFormatter(const RecordingFacts& facts, CsvTime time)
      : time_(time),
        start_(facts.recording_start),
        period_(facts.period_ns),
        decimals_(facts.time_decimals()) {}

  void Rows(std::string& text, const float* values, std::size_t channels, std::int64_t frame,
            std::int64_t rows) {
    text.resize(static_cast<std::size_t>(rows) * (channels * 16 + 40));
    char* p = text.data();
    for (std::int64_t r = 0; r < rows; ++r, ++frame) {
      p = Time(p, frame);
      for (std::size_t c = 0; c < channels; ++c) {
        *p++ = ',';
        p = std::to_chars(p, p + 16, *values++).ptr;
      }
      *p++ = '\n';
    }
    text.resize(static_cast<std::size_t>(p - text.data()));
  }

 private:
  // The frame's time, exactly: every frame of the recorder's rates falls on a whole number
  // of nanoseconds, shown with the decimals the period needs and no trailing zeros for
  // seconds, or with all of them for UTC.
  char* Time(char* p, std::int64_t frame) {
    if (time_ == CsvTime::kRelative) {
      const Instant at = FrameTime(Instant{}, frame, period_);
      p = std::to_chars(p, p + 24, at.seconds).ptr;
      if (at.nanoseconds != 0) p = Fraction(p, at.nanoseconds, true);
      return p;
    }
    const Instant at = FrameTime(start_, frame, period_);
    if (at.seconds != prefix_second_ || prefix_.empty()) {
      prefix_ = FormatIsoInstant({at.seconds, 0}, 0);
      prefix_.pop_back();  // the 'Z' comes after the fraction
      prefix_second_ = at.seconds;
    }
    std::memcpy(p, prefix_.data(), prefix_.size());
    p += prefix_.size();
    if (decimals_ > 0) p = Fraction(p, at.nanoseconds, false);
    *p++ = 'Z';
    return p;
  }

  char* Fraction(char* p, std::int64_t nanos, bool trim) {
    char digits[9];
    for (int i = 8; i >= 0; --i, nanos /= 10) digits[i] = static_cast<char>('0' + nanos % 10);
    int used = decimals_;
    if (trim) {
      while (used > 0 && digits[used - 1] == '0') --used;
    }
    if (used == 0) return p;
    *p++ = '.';
    std::memcpy(p, digits, static_cast<std::size_t>(used));
    return p + used;
  }

  CsvTime time_;
  Instant start_;
  std::int64_t period_;
  int decimals_;
  std::string prefix_;
  std::int64_t prefix_second_ = 0;
};

class CsvWriter final : public RecordWriter {
 public:
  explicit CsvWriter(const WriterSettings& settings)
      : settings_(settings), pool_(std::max(1, settings.threads)) {}

  bool Open(const std::string& path, const RecordingFacts& facts) override {
    channels_ = static_cast<std::size_t>(facts.channel_count());
    frame_ = facts.first_frame;
    formatter_.emplace(facts, settings_.csv_time);
    if (!out_.Open(path, settings_.output, settings_.standard_output)) return Fail(out_.error());
    const std::string head = CommentLines(facts, settings_.csv_time);
    return out_.Write(head.data(), head.size()) || Fail(out_.error());
  }

  bool Write(const float* block, std::int64_t frames) override {
    const auto pieces = static_cast<std::size_t>((frames + kRowsPerPiece - 1) / kRowsPerPiece);
    std::vector<std::string>& texts = texts_[next_];
    texts.resize(std::max(texts.size(), pieces));
    // Each piece formats with a copy of its own, so the threads share nothing but the block.
    pool_.Run(pieces, [&](std::size_t piece) {
      const std::int64_t first = static_cast<std::int64_t>(piece) * kRowsPerPiece;
      const std::int64_t rows = std::min(kRowsPerPiece, frames - first);
      RowFormatter local = *formatter_;
      local.Rows(texts[piece], block + static_cast<std::size_t>(first) * channels_, channels_,
                 frame_ + first, rows);
    });
    frame_ += frames;
    // The text of a block is written while the next one is read and formatted: a block's
    // text is several megabytes, whose copy into the page cache would otherwise leave the
    // formatting threads idle. One block at a time goes out, in order.
    if (!DoneWriting()) return false;
    writing_ = std::async(std::launch::async, [this, &texts, pieces] {
      for (std::size_t piece = 0; piece < pieces; ++piece) {
        if (!out_.Write(texts[piece].data(), texts[piece].size())) return false;
      }
      return true;
    });
    next_ ^= 1;
    return true;
  }

  bool Finish(std::int64_t /*frames_written*/) override {
    if (!DoneWriting() || !error_.empty()) return false;
    return out_.Commit() || Fail(out_.error());
  }

  std::int64_t BlockFrames(int /*channels*/) const override {
    return kRowsPerPiece * pool_.threads() * 2;
  }

  // Waits for the block being written; false, with the output's error, if it failed.
  bool DoneWriting() {
    if (writing_.valid() && !writing_.get()) return Fail(out_.error());
    return true;
  }

 private:
  WriterSettings settings_;
  WorkPool pool_;
  ByteOutput out_;
  std::size_t channels_ = 0;
  std::int64_t frame_ = 0;
  std::optional<RowFormatter> formatter_;
  // Two blocks' texts: one being written, the other being formatted.
  std::array<std::vector<std::string>, 2> texts_;
  std::size_t next_ = 0;
  // Last, so that it is gone first: a block still being written is waited for before the
  // texts and the output it uses.
  std::future<bool> writing_;
};

}  // namespace

std::unique_ptr<RecordWriter> MakeCsvWriter(const WriterSettings& settings) {
  return std::make_unique<CsvWriter>(settings);
}

}  // namespace varlo::lib
