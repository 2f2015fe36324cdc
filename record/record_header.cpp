/*
 * Builds a default header in a raw byte buffer by zeroing it and then writing the fields that get
 * a set value. SetHeaderDefaults fills the record-level fields, then has SetChannelDefaults fill
 * each descriptor and adds the channel's number itself.
 */
#include "record/record_header.hpp"

#include <algorithm>

namespace varlo::record {

void SetChannelDefaults(ByteBuffer descriptor) {
  std::fill(descriptor.begin(), descriptor.end(), std::uint8_t{0});
  PutInt32(descriptor, kGain, static_cast<std::int32_t>(kUnityGain));
  PutInt16(descriptor, kPresent, 0);
  PutInt16(descriptor, kValue2, 1);
  PutInt16(descriptor, kValue4, 1);
  PutFloat32(descriptor, kValue6, 100.0f);
  PutText(descriptor, kChannelIdentifier, kChannelIdentifierWidth, kUnknownIdentifier);
}

void SetHeaderDefaults(ByteBuffer header) {
  std::fill(header.begin(), header.end(), std::uint8_t{0});
  PutText(header, kTag, kTagWidth, kDefaultTag);
  PutText(header, kEndMark, kEndMarkWidth, kEndMarkText);
  PutInt16(header, kValue10, 32);
  PutFloat64(header, kSampleRate, 1.0);
  PutInt32(header, kValue12, 0);
  PutInt16(header, kValue58, 0);
  PutInt16(header, kValue60, 0);
  PutText(header, kIdentifier, kIdentifierWidth, kUnknownIdentifier);
  PutFloat32(header, kValue980, 1.0f);
  for (std::size_t channel = 1; channel <= kMaxChannels; ++channel) {
    // Channel 16 starts at 88 + 15 * 54 = 898 and ends at 952, so a full header has room for all
    // the descriptors.
    const auto offset = static_cast<std::size_t>(DescriptorOffset(channel));
    if (offset + kDescriptorSize > header.size()) break;  // a short buffer gets what fits
    ByteBuffer descriptor = header.subspan(offset, kDescriptorSize);
    // Has to precede the number text, because it zeroes the whole descriptor.
    SetChannelDefaults(descriptor);
    const IntegerTextField number = IntegerText(static_cast<std::int32_t>(channel));
    PutText(descriptor, kNumberText, kNumberTextWidth,
            TrimmedText(std::string_view(number.data(), number.size())));
  }
}

}  // namespace varlo::record
