// PNG for line art: the pictures are large areas of paper, a few inks and the antialiased
// edges between them, so a picture of at most 256 colours is stored as a palette (a third of
// the bytes to compress), unfiltered; any other takes the difference from the row above.
// zlib runs at its fastest level, on several strips of rows at once where the picture is
// large. A general-purpose encoder spends most of its time trying every filter on every row
// and searching hard for matches that line art has plainly or not at all.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace varlo::cli {

// The PNG file of `width` × `height` pixels, each a 32-bit 0x??RRGGBB (the top byte is not
// used), rows `stride` pixels apart.
std::string EncodePng(std::span<const std::uint32_t> pixels, int width, int height,
                      std::size_t stride);

}  // namespace varlo::cli
