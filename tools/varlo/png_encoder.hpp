// PNG for line art: the pictures are large areas of paper, a few inks and the antialiased
// edges between them, so a picture of at most 256 colours is stored as a palette (a third of
// the bytes to compress), rows are left unfiltered or take the left neighbour's difference,
// and zlib runs at its fastest level, on several strips of rows at once where the picture is
// large. A general-purpose encoder spends most of its time trying filters on every row and
// searching for matches that line art does not have.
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
