#include "png_encoder.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace varlo::cli {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// IHDR's fields, by offset.
constexpr std::size_t kIhdrWidth = 0;
constexpr std::size_t kIhdrHeight = 4;
constexpr std::size_t kIhdrBitDepth = 8;
constexpr std::size_t kIhdrColourType = 9;
constexpr std::size_t kIhdrCompression = 10;
constexpr std::size_t kIhdrFilter = 11;
constexpr std::size_t kIhdrInterlace = 12;
constexpr std::size_t kIhdrBytes = 13;

constexpr std::uint8_t kColourRgb = 2;
constexpr std::uint8_t kColourPalette = 3;
// The filter byte that starts each row.
constexpr std::uint8_t kFilterNone = 0;
constexpr std::uint8_t kFilterUp = 2;

constexpr std::size_t kMostPaletteColours = 256;
// Strips of at least this many bytes of rows are worth a thread of their own.
constexpr std::size_t kStripBytes = std::size_t{256} << 10;
constexpr unsigned kMostStrips = 8;
// Rows go to zlib in batches of about this many bytes, while they are in the cache.
constexpr std::size_t kBatchBytes = std::size_t{64} << 10;
constexpr std::size_t kOutBytes = std::size_t{64} << 10;

void StoreU32Be(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

void AppendU32Be(std::string& out, std::uint32_t value) {
  std::uint8_t bytes[4];
  StoreU32Be(bytes, value);
  out.append(reinterpret_cast<const char*>(bytes), 4);
}

void AppendChunk(std::string& png, const char (&type)[5], std::span<const std::uint8_t> data) {
  AppendU32Be(png, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = png.size();
  png.append(type, 4);
  png.append(reinterpret_cast<const char*>(data.data()), data.size());
  const auto* typed = reinterpret_cast<const Bytef*>(png.data() + start);
  AppendU32Be(png, static_cast<std::uint32_t>(crc32(0, typed, static_cast<uInt>(4 + data.size()))));
}

std::uint32_t Packed(std::uint32_t pixel) {
  return pixel & 0xFFFFFF;
}

// The picture's colours and each one's index, when there are few enough for a palette.
class Palette {
 public:
  // The colours of rows [first, first + rows); answers false past 256 colours.
  bool Collect(std::span<const std::uint32_t> pixels, std::size_t width, std::size_t first,
               std::size_t rows, std::size_t stride) {
    std::uint32_t last = 0xFFFFFFFF;
    for (std::size_t y = first; y < first + rows; ++y) {
      for (std::size_t x = 0; x < width; ++x) {
        const std::uint32_t colour = Packed(pixels[y * stride + x]);
        if (colour == last) continue;  // runs of one colour are most of a picture
        last = colour;
        if (!Add(colour)) return false;
      }
    }
    return true;
  }
  bool Add(const Palette& other) {
    for (const std::uint32_t colour : other.colours_) {
      if (!Add(colour)) return false;
    }
    return true;
  }
  std::uint8_t IndexOf(std::uint32_t colour) const {
    return static_cast<std::uint8_t>(Find(colour));
  }
  std::vector<std::uint8_t> Entries() const {
    std::vector<std::uint8_t> entries;
    for (const std::uint32_t c : colours_) {
      entries.insert(entries.end(),
                     {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                      static_cast<std::uint8_t>(c)});
    }
    return entries;
  }

 private:
  static constexpr std::size_t kSlots = 1024;  // four times the colours: short probes
  static std::size_t Slot(std::uint32_t colour) { return (colour * 2654435761u) >> 22; }
  int Find(std::uint32_t colour) const {
    for (std::size_t s = Slot(colour);; s = (s + 1) % kSlots) {
      if (keys_[s] == 0) return -1;
      if (keys_[s] == colour + 1) return indices_[s];
    }
  }
  bool Add(std::uint32_t colour) {
    if (Find(colour) >= 0) return true;
    if (colours_.size() == kMostPaletteColours) return false;
    Insert(colour);
    return true;
  }
  void Insert(std::uint32_t colour) {
    std::size_t s = Slot(colour);
    while (keys_[s] != 0) s = (s + 1) % kSlots;
    keys_[s] = colour + 1;
    indices_[s] = static_cast<std::uint8_t>(colours_.size());
    colours_.push_back(colour);
  }
  std::array<std::uint32_t, kSlots> keys_{};  // colour + 1; 0 for an empty slot
  std::array<std::uint8_t, kSlots> indices_{};
  std::vector<std::uint32_t> colours_;
};

struct Strip {
  int first_row = 0;
  int rows = 0;
  bool last = false;
  std::string deflated;  // raw deflate, ending on a byte boundary (or the final block)
  uLong adler = 1;
  std::size_t raw_bytes = 0;
};

// The strip's rows as PNG stores them, a few at a time through a small buffer: a filter
// byte, then the row, palette indices or RGB less the pixel above, which turns the rows
// that repeat the one before (paper, the sides of frames, spectrogram bands) into zeros.
void Deflate(Strip& strip, std::span<const std::uint32_t> pixels, int width, std::size_t stride,
             const Palette* palette) {
  const auto w = static_cast<std::size_t>(width);
  const std::size_t row_bytes = 1 + (palette ? w : 3 * w);
  const std::size_t batch = std::max<std::size_t>(1, kBatchBytes / row_bytes);
  const std::unique_ptr<std::uint8_t[]> rows(new std::uint8_t[batch * row_bytes]);
  const std::unique_ptr<Bytef[]> out(new Bytef[kOutBytes]);
  z_stream z{};
  // Raw deflate: the strips join into one zlib stream under one header and checksum.
  deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  for (int r = 0; r < strip.rows;) {
    const int n = std::min(static_cast<int>(batch), strip.rows - r);
    for (int i = 0; i < n; ++i) {
      const std::uint32_t* in =
          pixels.data() + static_cast<std::size_t>(strip.first_row + r + i) * stride;
      std::uint8_t* row = rows.get() + static_cast<std::size_t>(i) * row_bytes;
      if (palette) {
        row[0] = kFilterNone;
        std::uint32_t last = 0xFFFFFFFF;
        std::uint8_t index = 0;
        for (std::size_t x = 0; x < w; ++x) {
          const std::uint32_t colour = Packed(in[x]);
          if (colour != last) index = palette->IndexOf(colour), last = colour;
          row[1 + x] = index;
        }
      } else {
        row[0] = kFilterUp;
        const std::size_t y = static_cast<std::size_t>(strip.first_row + r + i);
        const std::uint32_t* above = y > 0 ? in - stride : nullptr;
        for (std::size_t x = 0; x < w; ++x) {
          const std::uint32_t p = in[x], q = above ? above[x] : 0;
          for (int c = 0; c < 3; ++c) {
            const int shift = 16 - 8 * c;  // red, green, blue
            row[1 + 3 * x + static_cast<std::size_t>(c)] =
                static_cast<std::uint8_t>((p >> shift) - (q >> shift));
          }
        }
      }
    }
    r += n;
    const std::size_t bytes = static_cast<std::size_t>(n) * row_bytes;
    strip.adler = adler32(strip.adler, rows.get(), static_cast<uInt>(bytes));
    strip.raw_bytes += bytes;
    z.next_in = rows.get();
    z.avail_in = static_cast<uInt>(bytes);
    const int flush = r < strip.rows ? Z_NO_FLUSH : strip.last ? Z_FINISH : Z_SYNC_FLUSH;
    do {
      z.next_out = out.get();
      z.avail_out = static_cast<uInt>(kOutBytes);
      deflate(&z, flush);
      strip.deflated.append(reinterpret_cast<const char*>(out.get()), kOutBytes - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
}

}  // namespace

std::string EncodePng(std::span<const std::uint32_t> pixels, int width, int height,
                      std::size_t stride) {
  const auto w = static_cast<std::size_t>(width);
  const std::size_t total = w * static_cast<std::size_t>(height);
  const unsigned strips =
      std::clamp<unsigned>(std::min<unsigned>(static_cast<unsigned>(total / kStripBytes),
                                              std::max(1u, std::thread::hardware_concurrency())),
                           1, kMostStrips);
  std::vector<Strip> parts(strips);
  for (unsigned s = 0; s < strips; ++s) {
    parts[s].first_row = static_cast<int>(static_cast<long long>(height) * s / strips);
    parts[s].rows =
        static_cast<int>(static_cast<long long>(height) * (s + 1) / strips) - parts[s].first_row;
    parts[s].last = s + 1 == strips;
  }
  // Each strip on a thread of its own, the first on this one.
  const auto on_strips = [&](const std::function<void(unsigned)>& work) {
    std::vector<std::thread> workers;
    for (unsigned s = 1; s < strips; ++s) workers.emplace_back(work, s);
    work(0);
    for (std::thread& t : workers) t.join();
  };
  // The colours of each strip, then of the picture, while there are few enough.
  std::vector<Palette> colours(strips);
  std::vector<char> few(strips, 0);
  on_strips([&](unsigned s) {
    few[s] = colours[s].Collect(pixels, w, static_cast<std::size_t>(parts[s].first_row),
                                static_cast<std::size_t>(parts[s].rows), stride);
  });
  Palette palette;
  bool indexed = true;
  for (unsigned s = 0; s < strips && indexed; ++s) indexed = few[s] && palette.Add(colours[s]);
  const Palette* used = indexed ? &palette : nullptr;
  on_strips([&](unsigned s) { Deflate(parts[s], pixels, width, stride, used); });

  std::string png(reinterpret_cast<const char*>(kSignature.data()), kSignature.size());
  std::array<std::uint8_t, kIhdrBytes> ihdr{};
  StoreU32Be(&ihdr[kIhdrWidth], static_cast<std::uint32_t>(width));
  StoreU32Be(&ihdr[kIhdrHeight], static_cast<std::uint32_t>(height));
  ihdr[kIhdrBitDepth] = 8;
  ihdr[kIhdrColourType] = indexed ? kColourPalette : kColourRgb;
  ihdr[kIhdrCompression] = 0;
  ihdr[kIhdrFilter] = 0;
  ihdr[kIhdrInterlace] = 0;
  AppendChunk(png, "IHDR", ihdr);
  if (indexed) AppendChunk(png, "PLTE", palette.Entries());

  // One zlib stream: its header (deflate, 32 KiB window, fastest level), the strips one
  // after the other, and the checksum of all the rows.
  std::string zlib_stream = {'\x78', '\x01'};
  uLong adler = parts[0].adler;
  for (std::size_t s = 0; s < parts.size(); ++s) {
    zlib_stream += parts[s].deflated;
    if (s > 0) {
      adler = adler32_combine(adler, parts[s].adler, static_cast<z_off_t>(parts[s].raw_bytes));
    }
  }
  AppendU32Be(zlib_stream, static_cast<std::uint32_t>(adler));
  AppendChunk(png, "IDAT",
              {reinterpret_cast<const std::uint8_t*>(zlib_stream.data()), zlib_stream.size()});
  AppendChunk(png, "IEND", {});
  return png;
}

}  // namespace varlo::cli
