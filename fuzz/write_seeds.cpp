// Writes the seed corpora of the fuzz targets into DIR/<target>/: AGE images made with the
// header writer for the conversion, the same images behind the reader's steering prefix, a
// few byte strings for the batch, and gain bit patterns with civil dates for the numeric
// routines. Usage: write_seeds DIR
#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "age/age_writer.hpp"
#include "bytes/le_bytes.hpp"
#include "reader_input.hpp"

namespace {

using namespace varlo;
using Bytes = std::vector<std::uint8_t>;

// Creates the directory on demand, so a caller only names it. A file of the same name is replaced
// whole, but files left from earlier runs under other names stay in the corpus.
void Save(const std::filesystem::path& dir, const std::string& name, const Bytes& bytes) {
  std::filesystem::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A header followed by `frames` frames of varied words and `trailing` extra bytes.
Bytes Image(const age::HeaderSpec& spec, std::size_t frames, std::size_t trailing = 0) {
  const age::HeaderBytes header = age::EncodeHeader(spec);
  Bytes bytes(header.begin(), header.end());
  // A count of zero or less still gets one word per frame, so the refused images carry data after
  // the header: a count of -1 with 2 frames gives 8 bytes.
  const std::size_t channels =
      spec.channel_count > 0 ? static_cast<std::size_t>(spec.channel_count) : 1;
  // The fixed start makes the words repeatable from run to run; the unsigned arithmetic wraps
  // modulo 2^32 by definition.
  std::uint32_t state = 0x9E3779B9u;
  for (std::size_t i = 0; i < frames * channels; ++i) {
    state = state * 1664525u + 1013904223u;
    bytes.resize(bytes.size() + 4);
    store_u32_le(&bytes[bytes.size() - 4], state);
  }
  // To stay a part frame the extra bytes must be fewer than 4 per channel; more would be counted
  // as further whole frames.
  bytes.resize(bytes.size() + trailing, 0x5A);
  return bytes;
}

// Fills the entries of all channels, whatever count is declared, and gives each its own scales
// (0.5 and -0.25, then 1.5 and -0.5), so that a value scaled with another channel's entry comes
// out different.
age::HeaderSpec Spec(std::int8_t channels, std::uint8_t format = 0) {
  age::HeaderSpec spec;
  spec.channel_count = channels;
  spec.sample_format = format;
  spec.free_text = "seed";
  for (std::size_t k = 0; k < age::kMaxChannels; ++k) {
    spec.channels[k].gain_code = static_cast<std::uint8_t>(k % 10);
    spec.channels[k].id_number = static_cast<std::uint16_t>(100 + k);
    spec.channels[k].pos_scale = 0.5f + static_cast<float>(k);
    spec.channels[k].neg_scale = -0.25f * static_cast<float>(k + 1);
  }
  return spec;
}

void ConvertSeeds(const std::filesystem::path& dir) {
  Save(dir, "empty", {});
  Save(dir, "one-byte", {0x01});
  // With no frames the image is the header alone, so dropping one byte leaves it just too short.
  Bytes short_header = Image(Spec(1), 0);
  short_header.pop_back();
  Save(dir, "header-short", short_header);
  Save(dir, "header-only", Image(Spec(3), 0));
  Save(dir, "int-1ch-2001", Image(Spec(1), 2001));
  Save(dir, "int-3ch-partial", Image(Spec(3), 40, 7));
  Save(dir, "float-16ch", Image(Spec(16, 0xFF), 30));
  Save(dir, "format-fe", Image(Spec(5, 0xFE), 9));
  // 0 and 17 lie just outside the accepted 1 to 16; -128 is the lowest value the signed byte
  // holds.
  for (const int channels : {0, 17, -128, -1}) {
    Save(dir, "channels-" + std::to_string(channels),
         Image(Spec(static_cast<std::int8_t>(channels)), 2));
  }
  // -2 and 5 are the ends of the accepted range, -3 and 6 the first values beyond them.
  for (const int interval : {-3, -2, 5, 6}) {
    age::HeaderSpec spec = Spec(2);
    spec.interval_code = static_cast<std::int8_t>(interval);
    Save(dir, "interval-" + std::to_string(interval), Image(spec, 3));
  }
  age::HeaderSpec dates = Spec(2);
  dates.year = 1899;
  dates.month = 14;
  dates.second = 75;
  Save(dir, "odd-date", Image(dates, 4));

  // The reserved bytes steer the checking host (see fuzz_convert.cpp).
  Bytes refused = Image(Spec(2), 4100);
  refused[10] = 1 | (2 << 2);  // CreateRecord refused, and the second WriteSamples
  Save(dir, "host-refuses", refused);
  Bytes named = Image(Spec(4), 10);
  store_u16_le(&named[11], 300);
  Save(dir, "host-names", named);
  Bytes shrunk = Image(Spec(2), 2100, 3);
  // A frame of two channels is 8 bytes, so the claim is 8000, which fits the two bytes it is
  // stored in.
  store_u16_le(&shrunk[13], 8 * 1000);  // the file claims 1000 frames more than it holds
  Save(dir, "shrunk", shrunk);
}

// Windows at the edges, a jump back, past the end, a selection and a bad request, on each
// kind of source.
void ReaderSeeds(const std::filesystem::path& dir) {
  using fuzz::BufferShape;
  using fuzz::ReadSpec;
  using fuzz::SourceShape;
  // The target takes the kernel number modulo the paths available, so 1 and 2 fall back to another
  // path on a machine that has fewer.
  const auto save = [&dir](const std::string& name, SourceShape source, Bytes image,
                           std::vector<ReadSpec> reads, std::uint8_t kernel = 0, bool words = false,
                           std::uint16_t extra = 0) {
    fuzz::ReaderInput input;
    input.source = source;
    input.claimed_extra = extra;
    input.kernel = kernel;
    input.words = words;
    input.reads = std::move(reads);
    // Channels 2, 1, 1, 3, 16, ... through the byte that names channel 0 and a negative one.
    const std::uint8_t channels[] = {1, 0, 0, 2, 15, 4, 7, 3, 9, 11, 13, 5, 6, 0xF0, 0xF5};
    // The bytes not listed stay zero and name channel 1. Channel 0 sits in fourteenth place, so on
    // an opened file a selection of up to 13 is valid and a longer one makes the read a bad
    // request.
    std::copy(std::begin(channels), std::end(channels), input.channels.begin());
    input.image = std::move(image);
    Save(dir, name, fuzz::EncodeReaderInput(input));
  };
  // On 40 frames of 3 channels: the third read gets one frame and then the end, and the last
  // starts beyond the end and gets none. The one-short read has 5 words for 3 frames of 2
  // channels, and 32767 widens to the int64 maximum; both are bad requests.
  const std::vector<ReadSpec> edges = {
      {0, 40, 0, BufferShape::kExact},    {5, 10, 3, BufferShape::kRoomy},
      {39, 5, 0, BufferShape::kExact},    {0, 0, 20, BufferShape::kNone},
      {-1, 1, 0, BufferShape::kExact},    {2, 3, 2, BufferShape::kOneShort},
      {0, 32767, 0, BufferShape::kExact}, {41, 2, 1, BufferShape::kExact}};
  save("int-3ch-edges", SourceShape::kExact, Image(Spec(3), 40, 7), edges);
  save("int-3ch-edges-sse2", SourceShape::kExact, Image(Spec(3), 40, 7), edges, 1);
  save("int-1ch-2001-avx2", SourceShape::kExact, Image(Spec(1), 2001),
       {{0, 2001, 0, BufferShape::kExact}, {1990, 30, 4, BufferShape::kExact}}, 2);
  save("float-16ch-words", SourceShape::kExact, Image(Spec(16, 0xFF), 30),
       {{0, 30, 0, BufferShape::kExact}, {3, 20, 20, BufferShape::kRoomy}}, 0, true);
  save("float-16ch", SourceShape::kExact, Image(Spec(16, 0xFF), 30),
       {{0, 30, 16, BufferShape::kExact}, {29, 1, 1, BufferShape::kExact}});
  // A refused read leaves the stream where it was, so after the first two reads and three refusals
  // the last one carries on at frame 30, gets the remaining 20 frames and reports the end.
  save("stream-2ch", SourceShape::kStream, Image(Spec(2), 50, 3),
       {{0, 10, 0, BufferShape::kExact},
        {10, 20, 3, BufferShape::kExact},
        {5, 1, 0, BufferShape::kExact},
        {32767, 1, 0, BufferShape::kExact},  // a frame beyond any offset
        {-32768, 1, 0, BufferShape::kExact},
        {30, 100, 0, BufferShape::kRoomy}});
  // The extra 6400 bytes are 100 frames of 64 bytes, so the size claims 200 frames where 100 are
  // held. The first read gets 100 of its 200, the second 50, the third 1 and the last none, each
  // reported as a shrunken file.
  save("shrunk-16ch", SourceShape::kShrunk, Image(Spec(16), 100, 37),
       {{0, 200, 0, BufferShape::kExact},
        {50, 100, 5, BufferShape::kExact},
        {99, 2, 0, BufferShape::kExact},
        {150, 3, 0, BufferShape::kExact}},
       2, false, 16 * 4 * 100);
  // This seed and the three after it are refused at inspection; their one read must report that
  // nothing is opened and leave the buffer untouched.
  save("no-size", SourceShape::kNoSize, Image(Spec(2), 5), {{0, 5, 0, BufferShape::kExact}});
  save("channels-17", SourceShape::kExact, Image(Spec(17), 2), {{0, 1, 0, BufferShape::kExact}});
  age::HeaderSpec interval = Spec(2);
  interval.interval_code = 6;
  save("interval-6", SourceShape::kExact, Image(interval, 3), {{0, 1, 0, BufferShape::kExact}});
  Bytes short_header = Image(Spec(1), 0);
  short_header.pop_back();
  save("header-short", SourceShape::kStream, short_header, {{0, 1, 0, BufferShape::kExact}});
}

// Sizes run from 64 to 736 bytes. The state carries over between seeds, and the top byte is taken
// because the low bits of such a generator repeat after short periods.
void BatchSeeds(const std::filesystem::path& dir) {
  std::uint32_t state = 7;
  for (int seed = 0; seed < 8; ++seed) {
    Bytes bytes(static_cast<std::size_t>(64 + 96 * seed));
    for (auto& byte : bytes) {
      state = state * 1103515245u + 12345u;
      byte = static_cast<std::uint8_t>(state >> 24);
    }
    Save(dir, "random-" + std::to_string(seed), bytes);
  }
}

void NumericSeeds(const std::filesystem::path& dir) {
  struct Case {
    float gain;
    std::int32_t year, month, day, hour, minute, second;
  };
  // The dates include the seconds just past the signed and unsigned 32-bit limits (2038 and 2106)
  // and the one before 1970. The lowest int32 is written as a subtraction because 2147483648 does
  // not fit an int.
  const Case cases[] = {
      {0.0f, 1970, 1, 1, 0, 0, 0},
      {1.0f, 2038, 1, 19, 3, 14, 8},
      {-8.0f, 1969, 12, 31, 23, 59, 59},
      {3.14159265f, 2106, 2, 7, 6, 28, 16},
      {1e-7f, 2024, 3, 0, 12, 0, 75},
      {-1e-6f, -2147483647 - 1, -2147483647 - 1, 0, 0, 0, 0},
      {65535.0f, 2147483647, 2147483647, 2147483647, 2147483647, 2147483647, 2147483647},
      {std::bit_cast<float>(0x7FC00001u), 0, 13, 1, -1, -1, -1},
      {std::bit_cast<float>(0x80000001u), 1900, 1, 1, 0, 0, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    Bytes bytes(28);
    // Storing the bits rather than a converted number keeps the NaN's payload and the sign of the
    // tiny negative value.
    store_u32_le(&bytes[0], std::bit_cast<std::uint32_t>(c.gain));
    const std::int32_t fields[] = {c.year, c.month, c.day, c.hour, c.minute, c.second};
    for (std::size_t i = 0; i < 6; ++i)
      store_u32_le(&bytes[4 + 4 * i], static_cast<std::uint32_t>(fields[i]));
    Save(dir, "case-" + std::to_string(n++), bytes);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_seeds DIR\n";
    return 2;
  }
  const std::filesystem::path root = argv[1];
  ConvertSeeds(root / "fuzz_convert");
  ReaderSeeds(root / "fuzz_reader");
  BatchSeeds(root / "fuzz_batch");
  NumericSeeds(root / "fuzz_numeric");
  return 0;
}
