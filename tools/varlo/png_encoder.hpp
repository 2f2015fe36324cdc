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

// The PNG file of `rgb` (3 bytes a pixel, row after row, `width` × `height` pixels).
std::string EncodePng(std::span<const std::uint8_t> rgb, int width, int height);

}  // namespace varlo::cli
