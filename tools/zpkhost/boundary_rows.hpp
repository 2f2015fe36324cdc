// How the rows of the boundary table are written: a header with a distinct value in every
// field, sample words of every kind, and one file per row. Only the table's own sources use
// this.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "age/age_writer.hpp"
#include "sample_files.hpp"

namespace zpkhost::boundary {

namespace age = varlo::age;

// A header of `channels` channels with distinct non-zero values in every field the
// RecordHeader carries: the clock, the identifiers, the words and floats of channel block 0,
// every channel's gain code, word 14 and factors (positive, so that they prescale).
age::HeaderSpec DistinctSpec(std::int8_t channels);

struct Row {
  Row(std::string row_name, std::string row_about, const age::HeaderSpec& row_spec,
      std::size_t row_frames = 0, std::size_t row_trailing = 0)
      : name(std::move(row_name)),
        about(std::move(row_about)),
        spec(row_spec),
        frames(row_frames),
        trailing(row_trailing) {}

  std::string name;
  std::string about;
  age::HeaderSpec spec;
  std::size_t frames = 0;    // frames of spec.channel_count words; single words for a bad count
  std::size_t trailing = 0;  // bytes after the frames that make no frame
  std::vector<HeaderWord> header_words;  // bit patterns laid over the encoded header
  std::vector<std::uint32_t> words;      // when given, these words instead of generated ones
};

// The row's file, its sample words of the header's format from a seed of the row's name.
SampleFile FileOf(const Row& row);

// Integer words: scrambled ones with zero words (upper byte clear and set), the extremes of
// 24 bits and words with a set upper byte among them, on every channel.
std::vector<std::uint32_t> IntegerWords(std::size_t count, std::uint32_t seed);
// Float words: scrambled bit patterns with signed zeros, subnormals, infinities and quiet
// and signalling NaNs with payloads among them.
std::vector<std::uint32_t> FloatWords(std::size_t count, std::uint32_t seed);

// The byte offset of a channel's field (channel from 1).
std::size_t ChannelField(std::size_t channel, std::size_t field);

void AddHeaderRows(std::vector<SampleFile>& files);
void AddSampleRows(std::vector<SampleFile>& files);

}  // namespace zpkhost::boundary
