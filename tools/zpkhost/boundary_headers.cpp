// The rows of the boundary table for the header translation: the stored year and the
// stored start, the clock fields, the interval code, the channel count, the gain codes and
// every other field the RecordHeader carries.
#include <array>
#include <string>
#include <vector>

#include "boundary_files.hpp"
#include "boundary_rows.hpp"
#include "common/text_format.hpp"

namespace zpkhost::boundary {
namespace {

// A small integer file: three frames of the row's channels.
constexpr std::size_t kFewFrames = 3;

// Spells the sign out, so that it cannot be taken for one of the hyphens that part the file name.
// The parameter is an int, so -32768 can be negated without overflow.
std::string Number(int value) {
  return value < 0 ? "minus-" + std::to_string(-value) : std::to_string(value);
}

// One file per start. The storing rule worked through: 1900-01-01 is -2208988800 seconds, which
// modulo 2^32 is 2085978496; that is below 2^31, so it is stored as it is. A start in 1969 lands
// at or above 2^31 instead and becomes 0.
void AddYearRows(std::vector<SampleFile>& files) {
  struct Start {
    std::int16_t year, month, day, hour, minute, second;
    const char* about;
  };
  // A stored year below 1900 counts from 2000; the start is stored modulo 2^32, and as 0
  // where that is negative.
  static constexpr Start kStarts[] = {
      {0, 5, 17, 13, 45, 30, "stored year 0 is 2000"},
      {24, 5, 17, 13, 45, 30, "stored year 24 is 2024"},
      {2024, 5, 17, 13, 45, 30, "2024 stored with four digits"},
      {69, 5, 17, 13, 45, 30, "stored year 69 is 2069, past 2038: negative in 32 bits, stored 0"},
      {70, 1, 1, 0, 0, 0, "stored year 70 is 2070"},
      {99, 12, 31, 23, 59, 59, "stored year 99 is 2099"},
      {100, 1, 1, 0, 0, 0, "stored year 100 is 2100"},
      {105, 6, 1, 12, 0, 0, "stored year 105 is 2105"},
      {106, 2, 7, 6, 28, 15, "2106-02-07T06:28:15, 2^32 - 1 seconds: stored 0"},
      {106, 2, 7, 6, 28, 16, "2106-02-07T06:28:16, 2^32 seconds: wraps to 0"},
      {106, 2, 7, 6, 28, 17, "2106-02-07T06:28:17, 2^32 + 1 seconds: wraps to 1"},
      {2106, 2, 7, 6, 28, 17, "the same start with a four-digit year"},
      {1000, 3, 1, 0, 0, 0, "stored year 1000 is 3000, stored modulo 2^32"},
      {1899, 12, 31, 23, 59, 59, "stored year 1899 is 3899, the last year counted from 2000"},
      {1900, 1, 1, 0, 0, 0, "1900-01-01, the first year taken as it stands: modulo 2^32"},
      {-100, 1, 1, 0, 0, 0, "stored year -100 is 1900 too"},
      {1901, 12, 13, 20, 45, 51, "-2^31 - 1 seconds: positive modulo 2^32"},
      {1901, 12, 13, 20, 45, 52, "-2^31 seconds: negative modulo 2^32, stored 0"},
      {1969, 1, 1, 0, 0, 0, "1969: stored 0"},
      {1969, 12, 31, 23, 59, 59, "-1 second: stored 0"},
      {1970, 1, 1, 0, 0, 0, "0 seconds"},
      {1970, 1, 1, 0, 0, 1, "1 second"},
      {2038, 1, 19, 3, 14, 7, "2^31 - 1 seconds, the last stored as it is"},
      {2038, 1, 19, 3, 14, 8, "2^31 seconds: negative in 32 bits, stored 0"},
      {-1, 7, 4, 8, 30, 0, "stored year -1 is 1999"},
      {-2000, 7, 4, 8, 30, 0, "stored year -2000 is the year 0"},
      {-32768, 7, 4, 8, 30, 0, "the lowest stored year, -32768, is -30768"},
      {32767, 7, 4, 8, 30, 0, "the highest stored year, 32767"},
  };
  // The name holds all six parts, because several rows share a year or even a minute and each file
  // needs a name of its own. Only the year goes through Number, as no other part in the table is
  // negative.
  for (const Start& start : kStarts) {
    Row row{"year-" + Number(start.year) + "-" + std::to_string(start.month) + "-" +
                std::to_string(start.day) + "-" + std::to_string(start.hour) + "-" +
                std::to_string(start.minute) + "-" + std::to_string(start.second) + ".dat",
            start.about, DistinctSpec(1), kFewFrames};
    row.spec.year = start.year;
    row.spec.month = start.month;
    row.spec.day = start.day;
    row.spec.hour = start.hour;
    row.spec.minute = start.minute;
    row.spec.second = start.second;
    files.push_back(FileOf(row));
  }
}

// Each row changes a single field of the distinct header, whose clock reads 2024-05-17 13:45:30.
// Month 0 is thus December 2023, month 13 January 2025, day 0 is 30 April, day -400 is 27 March
// 2023, and second 32767 comes to 22:51:07 the same day.
void AddClockRows(std::vector<SampleFile>& files) {
  struct Field {
    const char* name;
    std::int16_t age::HeaderSpec::*field;
    std::int16_t value;
  };
  // Out-of-range clock fields carry over into the next larger one.
  static constexpr Field kFields[] = {
      {"month", &age::HeaderSpec::month, 0},       {"month", &age::HeaderSpec::month, 13},
      {"month", &age::HeaderSpec::month, -1},      {"day", &age::HeaderSpec::day, 0},
      {"day", &age::HeaderSpec::day, 32},          {"day", &age::HeaderSpec::day, -400},
      {"hour", &age::HeaderSpec::hour, 24},        {"hour", &age::HeaderSpec::hour, -1},
      {"minute", &age::HeaderSpec::minute, 60},    {"minute", &age::HeaderSpec::minute, -1},
      {"second", &age::HeaderSpec::second, 60},    {"second", &age::HeaderSpec::second, -1},
      {"second", &age::HeaderSpec::second, 32767}, {"second", &age::HeaderSpec::second, -32768},
  };
  for (const Field& field : kFields) {
    Row row{std::string("clock-") + field.name + "-" + Number(field.value) + ".dat",
            std::string(field.name) + " " + std::to_string(field.value) + " carries over",
            DistinctSpec(2), kFewFrames};
    // The pointer to member picks the field, so one loop serves all five.
    row.spec.*field.field = field.value;
    files.push_back(FileOf(row));
  }
  // Stands apart from the table because it changes three fields together; the stored year 23 is
  // 2023.
  Row leap{"clock-2023-02-29.dat", "29 February of a common year is 1 March", DistinctSpec(2),
           kFewFrames};
  leap.spec.year = 23;
  leap.spec.month = 2;
  leap.spec.day = 29;
  files.push_back(FileOf(leap));
}

// One file per interval code, in range or not. -128 and 127 are the limits of the signed byte that
// holds the code.
void AddIntervalRows(std::vector<SampleFile>& files) {
  // Every code of the table gives a rate; the codes just outside it and the extremes refuse
  // the file.
  std::vector<int> codes = {-128, age::kMinIntervalCode - 1};
  for (int code = age::kMinIntervalCode; code <= age::kMaxIntervalCode; ++code)
    codes.push_back(code);
  codes.insert(codes.end(), {age::kMaxIntervalCode + 1, 127});
  for (const int code : codes) {
    // Only the wording of the description depends on this; the file is built the same way for a
    // refused code, so nothing but the code can be the reason for the refusal.
    const bool valid = age::IntervalCodeInRange(code);
    Row row{"interval-" + Number(code) + ".dat",
            "interval code " + std::to_string(code) +
                (valid ? "" : ", outside " + age::IntervalCodeRangeText()),
            DistinctSpec(3), kFewFrames};
    row.spec.interval_code = static_cast<std::int8_t>(code);
    files.push_back(FileOf(row));
  }
}

void AddChannelCountRows(std::vector<SampleFile>& files) {
  // Enough frames for every unrolled vector loop, its remainder and the scalar tail; a
  // trailing part of a frame after them.
  constexpr std::size_t kFrames = 301;
  for (int channels = 1; channels <= static_cast<int>(age::kMaxChannels); ++channels) {
    // The trailing part is channels - 1 bytes, always less than a frame of 4 * channels bytes.
    // Sixteen channels give 301 * 16 = 4816 words and then 15 bytes; one channel has no trailing
    // part.
    files.push_back(FileOf({"channels-" + std::to_string(channels) + ".dat",
                            std::to_string(channels) + " channels",
                            DistinctSpec(static_cast<std::int8_t>(channels)), kFrames,
                            static_cast<std::size_t>(channels - 1)}));
  }
  // The 60 trailing bytes are 15 words, one short of a frame of 16. The name comes from the shared
  // constant because ScenarioFiles looks this row up by it.
  Row before_1970{kScenarioNameWithBlanks, "16 channels, a start before 1970, interval code 5",
                  DistinctSpec(16), 10, 60};
  before_1970.spec.year = 1969;
  before_1970.spec.interval_code = 5;
  files.push_back(FileOf(before_1970));

  // A count outside 1..16 refuses the file whatever follows the header.
  struct Bad {
    // An int, so that Number and the description get a plain number; each value fits the signed
    // byte it is cast to for the header.
    int channels;
    // The words are passed on as the row's frames, which FileOf counts as single words for a bad
    // count. So 170 words under a count of 17 would be ten whole frames if the count were
    // accepted.
    std::size_t words, trailing;
    const char* form;
  };
  static constexpr Bad kBad[] = {
      {0, 40, 0, ""},     {0, 0, 0, "-header-only"},  {0, 0, 3, "-3-bytes"},
      {-1, 40, 0, ""},    {-1, 0, 0, "-header-only"}, {-16, 64, 0, ""},
      {-128, 130, 0, ""}, {17, 170, 0, ""},           {17, 0, 0, "-header-only"},
      {20, 40, 0, ""},    {127, 254, 0, ""},
  };
  for (const Bad& bad : kBad) {
    // The suffix keeps files with the same count apart: bad-channels-0-header-only.dat and
    // bad-channels-0-3-bytes.dat differ only in what follows the header.
    const std::string form = *bad.form != '\0' ? std::string(bad.form) : std::string();
    Row row{"bad-channels-" + Number(bad.channels) + form + ".dat",
            "channel count " + std::to_string(bad.channels) + " with " + std::to_string(bad.words) +
                " words and " + std::to_string(bad.trailing) + " bytes after the header",
            DistinctSpec(static_cast<std::int8_t>(bad.channels)), bad.words, bad.trailing};
    files.push_back(FileOf(row));
  }
}

void AddFieldRows(std::vector<SampleFile>& files) {
  // Every call starts from a fresh distinct header, so a change never leaks into the next row. The
  // parameter is auto because each lambda passed in has a type of its own.
  auto add = [&](const std::string& name, const std::string& about, auto change) {
    Row row{"field-" + name + ".dat", about, DistinctSpec(3), kFewFrames};
    change(row);
    files.push_back(FileOf(row));
  };
  add("identifier-0", "identifier 0", [](Row& r) { r.spec.id_number = 0; });
  add("identifier-65535", "identifier 65535", [](Row& r) { r.spec.id_number = 65535; });
  add("channel-1-number-32768", "channel 1's number 32768, word 952 -32768",
      [](Row& r) { r.spec.channels[0].id_number = 32768; });
  add("channel-1-number-65535", "channel 1's number 65535, word 952 -1",
      [](Row& r) { r.spec.channels[0].id_number = 65535; });
  add("word-518-32767", "word 518 at 32767", [](Row& r) { r.spec.block0_word518 = 32767; });
  add("word-518-minus-32768", "word 518 at -32768", [](Row& r) { r.spec.block0_word518 = -32768; });
  add("text-full", "48 characters of free text, no blank at its end",
      [](Row& r) { r.spec.free_text = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL"; });
  add("text-blank", "free text all blanks", [](Row& r) { r.spec.free_text.clear(); });
  // The length is given because a string built from the literal alone would end at the first NUL,
  // after one character.
  add("text-bytes", "free text with NULs, tabs and bytes above 127",
      [](Row& r) { r.spec.free_text = std::string("a\0b\tc\x7F\x80\xFF end  ", 15); });

  // Every pattern reaches each of the three float fields of channel block 0: 532 and 536
  // become float64 fields, 540's four bytes are copied as they are.
  static constexpr std::uint32_t kPatterns[] = {0x7FA12345u, 0xFFC54321u, 0x7F800000u, 0xFF800000u,
                                                0x00000001u, 0x80000000u, 0x7F7FFFFFu, 0x807FFFFFu};
  constexpr std::size_t kCount = std::size(kPatterns);
  // The steps of 3 and 5 modulo 8 shift the list for each field, so over the eight rows every
  // field meets every pattern, and within a row the three fields differ. For i = 6 they take
  // entries 6, 1 and 3. Another pattern count needs steps that still keep the three apart.
  for (std::size_t i = 0; i < kCount; ++i) {
    const std::uint32_t p532 = kPatterns[i], p536 = kPatterns[(i + 3) % kCount],
                        p540 = kPatterns[(i + 5) % kCount];
    Row row{"field-floats-" + std::to_string(i + 1) + ".dat",
            "floats 532, 536, 540 with bits " + varlo::text::HexText(p532) + ", " +
                varlo::text::HexText(p536) + ", " + varlo::text::HexText(p540),
            DistinctSpec(2), kFewFrames};
    // Laid over the encoded header as bits rather than set as floats in the spec, since 0x7FA12345
    // is a signalling NaN whose bits might not survive being handled as a float.
    row.header_words = {
        {age::kBlock0Float532, p532}, {age::kBlock0Float536, p536}, {age::kBlock0Float540, p540}};
    files.push_back(FileOf(row));
  }

  // Both orders of the gain codes over sixteen channels, so each code meets two channels.
  Row gains{"gains-reversed.dat", "gain codes 0..8 and beyond, channels in reverse",
            DistinctSpec(16), kFewFrames};
  // Reads from a new distinct header, not from gains itself, where the first half would already be
  // overwritten when the second half is filled. Channel 1 gets channel 16's code, 255, and channel
  // 16 gets 1; with an even number of channels none keeps its own.
  for (std::size_t k = 0; k < age::kMaxChannels; ++k)
    gains.spec.channels[k].gain_code =
        DistinctSpec(16).channels[age::kMaxChannels - 1 - k].gain_code;
  files.push_back(FileOf(gains));

  // Only 0xFF means float samples.
  for (const int format : {1, 0x7F, 0xFE}) {
    // The name gives the byte in decimal, so 0xFE becomes format-254.dat. 0x7F and 0xFE each
    // differ from 0xFF in one bit, which shows up a test of single bits instead of the whole byte.
    Row row{"format-" + std::to_string(format) + ".dat",
            "sample format byte " + std::to_string(format) + ": integer samples", DistinctSpec(2),
            kFewFrames};
    row.spec.sample_format = static_cast<std::uint8_t>(format);
    files.push_back(FileOf(row));
  }
}

}  // namespace

// Each group appends to the list, so the calls set the order of the table. ScenarioFiles finds its
// rows by name and does not depend on that order, but two of its names, the 16-channel start
// before 1970 and the count of 20, come from AddChannelCountRows.
void AddHeaderRows(std::vector<SampleFile>& files) {
  AddYearRows(files);
  AddClockRows(files);
  AddIntervalRows(files);
  AddChannelCountRows(files);
  AddFieldRows(files);
}

}  // namespace zpkhost::boundary
