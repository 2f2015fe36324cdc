// HDF5: one file per recording that any HDF5 reader understands without anything else, and
// that netCDF-4 readers take as it is (docs/h5-layout.md): the samples as a float32 dataset
// of shape (frames, channels), chunked by time, with the dimension scales `time` (a CF time
// coordinate) and `channel` attached; the recording's facts as attributes; the RecordHeader
// as bytes. Chunks go to the file whole through H5Dwrite_chunk; whatever is compressed (the
// time coordinate always, lib/h5_time_coordinate.hpp; the samples with compression) is
// shuffled and deflated here, several chunks at once, exactly as HDF5's own shuffle and
// deflate filters would store it, so every reader decompresses them with its standard
// filters.
//
// HDF5 opens files by name. The safe output's temporary name is handed to it, and HDF5
// creates the file there exclusively (O_CREAT|O_EXCL), so that no other file or link can
// ever be opened in its place; it takes its final name only when HDF5 has closed it. For a
// receiver of the caller's, HDF5 makes the file in memory (its core driver, without a file
// behind it), and the bytes it holds when HDF5 lets go of them at the close, the very bytes
// a file would hold, are handed over whole: nothing is written anywhere.
#include <hdf5.h>
#include <hdf5_hl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/safe_output.hpp"
#include "common/text_format.hpp"
#include "lib/format_writers.hpp"
#include "lib/h5_time_coordinate.hpp"
#include "lib/header_info.hpp"
#include "lib/made_from.hpp"
#include "lib/work_pool.hpp"

namespace varlo::lib {
namespace {

// The most a chunk of samples holds: a large file reads well in chunks of a MiB.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
// The most a chunk of the time coordinate holds before it is deflated: each lane that makes
// them keeps room for about two, so a small chunk keeps the conversion's memory small.
constexpr std::size_t kTimeChunkBytes = std::size_t{128} << 10;
constexpr int kDeflateLevel = 4;
constexpr std::size_t kSampleBytes = sizeof(float);
// netCDF-4's mark of a dimension without a variable of its own, followed by its length.
constexpr char kDimensionWithoutVariable[] =
    "This is a netCDF dimension but not a netCDF variable.";

// The library's state is process-wide; jobs that write HDF5 at once take turns.
std::mutex& LibraryLock() {
  static std::mutex lock;
  return lock;
}

// Once, before any other call: the library's own messages go, since they become this
// writer's; and it does not close its files at exit, where a file that could not be
// completed (a full disk) would be flushed once more and the library fall over. Its
// temporary is removed by the safe output either way.
void PrepareLibrary() {
  static std::once_flag prepared;
  std::call_once(prepared, [] {
    H5dont_atexit();
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  });
}

// An HDF5 identifier, closed by the call of its kind when it goes.
class Handle {
 public:
  using Closer = herr_t (*)(hid_t);
  Handle() = default;
  Handle(hid_t id, Closer close) : id_(id), close_(close) {}
  Handle(Handle&& other) noexcept
      : id_(std::exchange(other.id_, H5I_INVALID_HID)), close_(other.close_) {}
  Handle& operator=(Handle&& other) noexcept {
    std::swap(id_, other.id_);
    std::swap(close_, other.close_);
    return *this;
  }
  ~Handle() { Close(); }
  hid_t get() const { return id_; }
  bool valid() const { return id_ >= 0; }
  bool Close() {
    if (id_ < 0) return true;
    return close_(std::exchange(id_, H5I_INVALID_HID)) >= 0;
  }

 private:
  hid_t id_ = H5I_INVALID_HID;
  Closer close_ = nullptr;
};

Handle Space(hid_t id) {
  return Handle(id, H5Sclose);
}

// The innermost message of HDF5's error stack, where it says what went wrong.
std::string LibraryError() {
  std::string text;
  H5Ewalk2(
      H5E_DEFAULT, H5E_WALK_UPWARD,
      [](unsigned, const H5E_error2_t* error, void* data) -> herr_t {
        auto* out = static_cast<std::string*>(data);
        if (out->empty() && error->desc != nullptr) *out = error->desc;
        return 0;
      },
      &text);
  // A failed system call reads "..., errno = 28, error message = 'No space left on device',
  // ..."; the system's words are what a person needs.
  const std::string marker = "error message = '";
  if (const std::size_t at = text.find(marker); at != std::string::npos) {
    const std::size_t from = at + marker.size();
    return text.substr(from, text.find('\'', from) - from);
  }
  return text.empty() ? "the HDF5 library failed" : "HDF5: " + text;
}

Handle Utf8Type() {
  Handle type(H5Tcopy(H5T_C_S1), H5Tclose);
  H5Tset_size(type.get(), H5T_VARIABLE);
  H5Tset_cset(type.get(), H5T_CSET_UTF8);
  return type;
}

bool Attribute(hid_t object, const char* name, hid_t file_type, hid_t memory_type,
               const void* values, hsize_t count) {
  const Handle space =
      Space(count == 0 ? H5Screate(H5S_SCALAR) : H5Screate_simple(1, &count, nullptr));
  const Handle attribute(H5Acreate2(object, name, file_type, space.get(), H5P_DEFAULT, H5P_DEFAULT),
                         H5Aclose);
  return attribute.valid() && H5Awrite(attribute.get(), memory_type, values) >= 0;
}

bool TextAttribute(hid_t object, const char* name, const std::string& text) {
  const Handle type = Utf8Type();
  const char* pointer = text.c_str();
  return Attribute(object, name, type.get(), type.get(), &pointer, 0);
}

// Text of one fixed length, as netCDF stores its character attributes: netCDF readers take
// it for text (NC_CHAR), which every netCDF tool reads, where some refuse a
// variable-length string (NC_STRING) as a unit or a name.
bool CharAttribute(hid_t object, const char* name, const std::string& text) {
  const Handle type(H5Tcopy(H5T_C_S1), H5Tclose);
  if (H5Tset_size(type.get(), std::max<std::size_t>(1, text.size())) < 0 ||
      H5Tset_strpad(type.get(), H5T_STR_NULLTERM) < 0) {
    return false;
  }
  return Attribute(object, name, type.get(), type.get(), text.c_str(), 0);
}

bool TextsAttribute(hid_t object, const char* name, const std::vector<std::string>& texts) {
  const Handle type = Utf8Type();
  std::vector<const char*> pointers;
  for (const std::string& text : texts) pointers.push_back(text.c_str());
  return Attribute(object, name, type.get(), type.get(), pointers.data(), pointers.size());
}

template <typename T>
bool NumberAttribute(hid_t object, const char* name, hid_t file_type, hid_t memory_type,
                     const std::vector<T>& values, bool scalar = false) {
  return Attribute(object, name, file_type, memory_type, values.data(), scalar ? 0 : values.size());
}

// Rows of a chunk of `row_bytes` a row: up to `most_bytes`, never more rows than the
// recording has, spread evenly over its chunks so that the last is not mostly padding. A
// stream's length is known only at its end: its chunks take the most.
std::size_t ChunkRows(const std::optional<std::int64_t>& frames, std::size_t row_bytes,
                      std::size_t most_bytes) {
  const std::size_t most = std::max<std::size_t>(1, most_bytes / row_bytes);
  if (!frames) return most;
  const auto rows = std::max<std::size_t>(1, static_cast<std::size_t>(*frames));
  const std::size_t chunks = (rows + most - 1) / most;
  return (rows + chunks - 1) / chunks;
}

// HDF5's shuffle filter: the first bytes of all elements, then the second bytes, and so on.
void Shuffle(const std::uint8_t* in, std::uint8_t* out, std::size_t elements,
             std::size_t element_bytes) {
  for (std::size_t i = 0; i < elements; ++i) {
    for (std::size_t b = 0; b < element_bytes; ++b) {
      out[b * elements + i] = in[i * element_bytes + b];
    }
  }
}

// Creation order kept for links and attributes, as netCDF-4 keeps it: its readers then list
// variables and attributes in the order they were written.
bool TrackCreationOrder(hid_t create, bool links) {
  const unsigned flags = H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED;
  return H5Pset_attr_creation_order(create, flags) >= 0 &&
         (!links || H5Pset_link_creation_order(create, flags) >= 0);
}

// A dataset's creation properties: no modification times (the same recording always gives
// the same bytes), creation order kept.
Handle DatasetCreation() {
  Handle create(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
  if (H5Pset_obj_track_times(create.get(), false) < 0 || !TrackCreationOrder(create.get(), false)) {
    return Handle();
  }
  return create;
}

// The memory of a file that HDF5's core driver holds, through the callbacks it takes for
// it: grown by doubling, however finely the driver asks, and kept as it is when the driver
// frees it at the file's close.
class MemoryImage {
 public:
  MemoryImage() = default;
  MemoryImage(const MemoryImage&) = delete;
  MemoryImage& operator=(const MemoryImage&) = delete;
  ~MemoryImage() { std::free(buffer_); }

  H5FD_file_image_callbacks_t Callbacks() {
    return {&Malloc, &Memcpy, &Realloc, &Free, &KeepData, &LeaveData, this};
  }
  // The file's bytes as they were at its close; empty before.
  const std::vector<std::uint8_t>& closed() const { return closed_; }

 private:
  static MemoryImage& Of(void* data) { return *static_cast<MemoryImage*>(data); }
  static void* Malloc(std::size_t size, H5FD_file_image_op_t, void* data) {
    return Of(data).Resize(nullptr, size);
  }
  static void* Memcpy(void* to, const void* from, std::size_t size, H5FD_file_image_op_t, void*) {
    return std::memcpy(to, from, size);
  }
  static void* Realloc(void* buffer, std::size_t size, H5FD_file_image_op_t, void* data) {
    return Of(data).Resize(buffer, size);
  }
  static herr_t Free(void* buffer, H5FD_file_image_op_t op, void* data) {
    MemoryImage& image = Of(data);
    if (buffer == nullptr || buffer != image.buffer_) {
      std::free(buffer);
      return 0;
    }
    if (op == H5FD_FILE_IMAGE_OP_FILE_CLOSE) {
      const auto* bytes = static_cast<const std::uint8_t*>(image.buffer_);
      image.closed_.assign(bytes, bytes + image.size_);
    }
    std::free(image.buffer_);
    image.buffer_ = nullptr;
    image.size_ = image.capacity_ = 0;
    return 0;
  }
  // The property list is copied with the callbacks; this one object serves every copy.
  static void* KeepData(void* data) { return data; }
  static herr_t LeaveData(void*) { return 0; }

  void* Resize(void* buffer, std::size_t size) {
    if (buffer != buffer_) return std::realloc(buffer, size);  // nothing of the file's
    if (size > capacity_) {
      const std::size_t capacity = std::max(size, 2 * capacity_);
      void* grown = std::realloc(buffer_, capacity);
      if (grown == nullptr) return nullptr;
      buffer_ = grown;
      capacity_ = capacity;
    }
    size_ = size;
    return buffer_;
  }

  void* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::vector<std::uint8_t> closed_;
};

// A name for a file in memory that no other one has and that names nothing on the disk,
// since HDF5 tells open files apart by their names.
std::string MemoryFileName() {
  static std::atomic<std::uint64_t> made{0};
  return "/nonexistent/varlo-in-memory/" + std::to_string(::getpid()) + "-" +
         std::to_string(made++) + ".h5";
}

class H5Writer final : public RecordWriter {
 public:
  explicit H5Writer(const WriterSettings& settings)
      : settings_(settings), pool_(std::max(1, settings.threads)) {}
  ~H5Writer() override {
    std::lock_guard lock(LibraryLock());
    samples_.Close();
    times_.Close();
    header_bytes_.Close();
    file_id_.Close();
  }

  bool Open(const std::string& path, const RecordingFacts& facts) override {
    channels_ = static_cast<std::size_t>(facts.channel_count());
    chunk_rows_ = ChunkRows(facts.frames, kSampleBytes * channels_, kChunkBytes);
    time_rows_ = ChunkRows(facts.frames, kTimeValueBytes, kTimeChunkBytes);
    time_axis_ = MakeTimeAxis(facts);
    frames_known_ = facts.frames.has_value();
    in_memory_ = path == kStandardStream;
    if (in_memory_) {
      if (!settings_.standard_output) return Fail(StandardOutputProblem(OutputFormat::kH5, true));
    } else if (!file_.Create(path, settings_.output)) {
      return Fail(file_.error());
    }
    std::lock_guard lock(LibraryLock());
    PrepareLibrary();
    // HDF5 creates its file by name. Opening the temporary with truncation would make ext4
    // write the whole file back when HDF5 closes it (its guard for files replaced by
    // truncation), a quarter of a second per GiB in the writer's thread; so the library
    // creates the file itself, exclusively, under the temporary's name.
    if (!in_memory_ && !file_.HandOverName()) return Fail(file_.error());
    const std::string name = in_memory_ ? MemoryFileName() : file_.temporary_path();
    // Without the objects' modification times, one recording always gives the same bytes.
    const Handle file_create(H5Pcreate(H5P_FILE_CREATE), H5Pclose);
    H5Pset_obj_track_times(file_create.get(), false);
    TrackCreationOrder(file_create.get(), true);
    // The 1.10 file format indexes the chunks of a dataset that grows in one dimension with
    // an extensible array, cheaper per chunk than the B-tree of the earliest format; HDF5
    // 1.10 and later read it (h5py 3, MATLAB R2021b and later, netCDF 4.6 and later).
    const Handle file_access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    H5Pset_libver_bounds(file_access.get(), H5F_LIBVER_V110, H5F_LIBVER_V110);
    if (in_memory_) {
      // Grown a byte at a time as far as the driver knows, so that the memory ends where the
      // file does; the image grows by doubling underneath.
      H5FD_file_image_callbacks_t callbacks = memory_.Callbacks();
      if (H5Pset_fapl_core(file_access.get(), 1, false) < 0 ||
          H5Pset_file_image_callbacks(file_access.get(), &callbacks) < 0) {
        return Fail("cannot make the HDF5 file in memory: " + LibraryError());
      }
    }
    file_id_ = Handle(H5Fcreate(name.c_str(), in_memory_ ? H5F_ACC_TRUNC : H5F_ACC_EXCL,
                                file_create.get(), file_access.get()),
                      H5Fclose);
    if (!file_id_.valid()) return Fail("cannot create the HDF5 file: " + LibraryError());
    if (!CreateSamples(facts) || !CreateScales(facts) || !WriteFacts(facts)) {
      return Fail(LibraryError());
    }
    std::optional<std::size_t> time_chunks;
    if (frames_known_) {
      time_chunks = (static_cast<std::size_t>(*facts.frames) + time_rows_ - 1) / time_rows_;
    }
    const auto lanes = static_cast<std::size_t>(std::max(1, settings_.threads));
    time_maker_ =
        std::make_unique<TimeChunkMaker>(time_axis_, facts.first_frame, time_rows_, time_chunks,
                                         time_chunks ? std::min(lanes, *time_chunks) : lanes);
    return true;
  }

  bool Write(const float* block, std::int64_t frames) override {
    const auto rows = static_cast<std::size_t>(frames);
    const std::size_t chunks = (rows + chunk_rows_ - 1) / chunk_rows_;
    staged_.resize(std::max(staged_.size(), chunks));
    pool_.Run(chunks, [&](std::size_t c) { StageSamples(block, rows, c); });
    // The time chunks these rows complete, made meanwhile, taken before the library is locked.
    const std::size_t first_time = next_time_;
    TakeTimes((written_ + rows) / time_rows_);
    std::lock_guard lock(LibraryLock());
    if (!frames_known_) {
      const hsize_t extent[2] = {static_cast<hsize_t>(written_ + rows), channels_};
      if (H5Dset_extent(samples_.get(), extent) < 0 ||
          H5Dset_extent(times_.get(), &extent[0]) < 0) {
        return Fail(LibraryError());
      }
    }
    const std::size_t chunk_values = chunk_rows_ * channels_;
    std::size_t time_chunk = first_time;
    for (std::size_t c = 0; c < chunks; ++c) {
      const bool direct = !settings_.compress && (c + 1) * chunk_rows_ <= rows;
      if (!direct && staged_[c].empty()) return Fail("cannot compress a chunk");
      const void* bytes =
          direct ? static_cast<const void*>(block + c * chunk_values) : staged_[c].data();
      const std::size_t size = direct ? chunk_values * kSampleBytes : staged_[c].size();
      const hsize_t offset[2] = {static_cast<hsize_t>(written_ + c * chunk_rows_), 0};
      if (H5Dwrite_chunk(samples_.get(), H5P_DEFAULT, 0, offset, size, bytes) < 0) {
        return Fail("cannot write the samples: " + LibraryError());
      }
      // Each time chunk follows the chunk of samples that completes its rows, so that the
      // file's order does not depend on how many chunks a block has.
      const std::size_t done = written_ + std::min((c + 1) * chunk_rows_, rows);
      for (; time_chunk < next_time_ && (time_chunk + 1) * time_rows_ <= done; ++time_chunk) {
        if (!WriteTimeChunk(time_chunk, staged_times_[time_chunk - first_time])) return false;
      }
    }
    written_ += rows;
    return true;
  }

  bool Finish(std::int64_t frames_written) override {
    if (!error_.empty()) return false;
    // The last time chunk, where the rows end within it.
    const std::size_t first_time = next_time_;
    TakeTimes((static_cast<std::size_t>(frames_written) + time_rows_ - 1) / time_rows_);
    time_maker_.reset();
    {
      std::lock_guard lock(LibraryLock());
      for (std::size_t c = first_time; c < next_time_; ++c) {
        if (!WriteTimeChunk(c, staged_times_[c - first_time])) return false;
      }
      const std::vector<std::int64_t> frames = {frames_written};
      if (!NumberAttribute(samples_.get(), "frames", H5T_STD_I64LE, H5T_NATIVE_INT64, frames, true))
        return Fail(LibraryError());
      if (!frames_known_ && !WriteRecordHeader(frames_written)) return Fail(LibraryError());
      const bool closed =
          samples_.Close() && times_.Close() && header_bytes_.Close() && file_id_.Close();
      if (!closed) return Fail("cannot close the HDF5 file: " + LibraryError());
    }
    if (in_memory_) return HandOver();
    return file_.Commit() || Fail(file_.error());
  }

  // A chunk of samples for each thread that compresses; without compression, one chunk,
  // which goes to the file as it is.
  std::int64_t BlockFrames(int /*channels*/) const override {
    const int chunks = settings_.compress ? pool_.threads() : 1;
    return static_cast<std::int64_t>(chunk_rows_) * chunks;
  }

 private:
  // Chunk `c` of the block as it goes to the file, in staged_[c]: with compression shuffled
  // and deflated; without, only a last, short chunk is copied (and padded), a whole one goes
  // from the block as it is. Storage holds chunks whole, and a reader never looks past the
  // dataset's extent, so padding is zeros.
  void StageSamples(const float* block, std::size_t rows, std::size_t c) {
    const std::size_t chunk_values = chunk_rows_ * channels_;
    std::vector<std::uint8_t>& bytes = staged_[c];
    bytes.clear();
    const std::size_t values = std::min(chunk_rows_, rows - c * chunk_rows_) * channels_;
    const auto* from = reinterpret_cast<const std::uint8_t*>(block + c * chunk_values);
    if (!settings_.compress) {
      if (values < chunk_values) {
        bytes.assign(from, from + values * kSampleBytes);
        bytes.resize(chunk_values * kSampleBytes, 0);
      }
      return;
    }
    std::vector<std::uint8_t> whole(from, from + values * kSampleBytes);
    whole.resize(chunk_values * kSampleBytes, 0);
    std::vector<std::uint8_t> shuffled(whole.size());
    Shuffle(whole.data(), shuffled.data(), chunk_values, kSampleBytes);
    uLongf size = compressBound(static_cast<uLong>(shuffled.size()));
    bytes.resize(size);
    if (compress2(bytes.data(), &size, shuffled.data(), static_cast<uLong>(shuffled.size()),
                  kDeflateLevel) != Z_OK) {
      size = 0;
    }
    bytes.resize(size);
  }

  // Takes the time chunks up to `end` (not included) from the maker, in staged_times_.
  void TakeTimes(std::size_t end) {
    staged_times_.resize(std::max(staged_times_.size(), end - std::min(end, next_time_)));
    for (std::size_t i = 0; next_time_ < end; ++i, ++next_time_) {
      staged_times_[i] = time_maker_->Take(next_time_);
    }
  }

  // With the library locked.
  bool WriteTimeChunk(std::size_t c, const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return Fail("cannot compress a chunk");
    const hsize_t offset[1] = {static_cast<hsize_t>(c * time_rows_)};
    if (H5Dwrite_chunk(times_.get(), H5P_DEFAULT, 0, offset, bytes.size(), bytes.data()) < 0) {
      return Fail("cannot write the times: " + LibraryError());
    }
    return true;
  }

  // The closed file's bytes to the receiver.
  bool HandOver() {
    const std::vector<std::uint8_t>& bytes = memory_.closed();
    if (bytes.empty()) return Fail("HDF5 left no file in memory");
    for (std::size_t at = 0; at < bytes.size(); at += kChunkBytes) {
      if (!settings_.standard_output(bytes.data() + at, std::min(kChunkBytes, bytes.size() - at))) {
        return Fail("the receiver of the output took no more bytes");
      }
    }
    return true;
  }

  bool CreateSamples(const RecordingFacts& facts) {
    const hsize_t rows = static_cast<hsize_t>(facts.frames.value_or(0));
    const hsize_t dims[2] = {rows, channels_};
    // Unlimited in time, for a stream whose frames come as they come, and since HDF5 takes
    // no chunk longer than a fixed dimension.
    const hsize_t max_dims[2] = {H5S_UNLIMITED, channels_};
    const hsize_t chunk[2] = {chunk_rows_, channels_};
    const Handle space = Space(H5Screate_simple(2, dims, max_dims));
    const Handle create = DatasetCreation();
    if (!create.valid() || H5Pset_chunk(create.get(), 2, chunk) < 0) return false;
    if (settings_.compress &&
        (H5Pset_shuffle(create.get()) < 0 || H5Pset_deflate(create.get(), kDeflateLevel) < 0)) {
      return false;
    }
    samples_ = Handle(H5Dcreate2(file_id_.get(), "samples", H5T_IEEE_F32LE, space.get(),
                                 H5P_DEFAULT, create.get(), H5P_DEFAULT),
                      H5Dclose);
    return samples_.valid();
  }

  // The samples' dimension scales, which netCDF-4 readers take for their dimensions: `time`,
  // a CF time coordinate, as long as the samples and growing with them; `channel`, the
  // channels' identifiers. And `header_byte`, the RecordHeader's dimension, which netCDF-4
  // knows as a dimension without a variable.
  bool CreateScales(const RecordingFacts& facts) {
    const hid_t root = file_id_.get();
    const hsize_t rows = static_cast<hsize_t>(facts.frames.value_or(0));
    const hsize_t max_rows = H5S_UNLIMITED;
    const hsize_t time_chunk = time_rows_;
    const Handle time_space = Space(H5Screate_simple(1, &rows, &max_rows));
    const Handle time_create = DatasetCreation();
    if (!time_create.valid() || H5Pset_chunk(time_create.get(), 1, &time_chunk) < 0 ||
        H5Pset_shuffle(time_create.get()) < 0 ||
        H5Pset_deflate(time_create.get(), kTimeDeflateLevel) < 0) {
      return false;
    }
    times_ = Handle(H5Dcreate2(root, "time", H5T_STD_I64LE, time_space.get(), H5P_DEFAULT,
                               time_create.get(), H5P_DEFAULT),
                    H5Dclose);
    if (!times_.valid() || H5DSset_scale(times_.get(), "time") < 0 ||
        !CharAttribute(times_.get(), "standard_name", "time") ||
        !CharAttribute(times_.get(), "long_name", "time of the frame (UTC)") ||
        !CharAttribute(times_.get(), "axis", "T") ||
        !CharAttribute(times_.get(), "units", time_axis_.units) ||
        // ISO 8601's calendar, and numpy's: the Gregorian rules for every year.
        !CharAttribute(times_.get(), "calendar", "proleptic_gregorian") ||
        H5DSattach_scale(samples_.get(), times_.get(), 0) < 0) {
      return false;
    }

    std::vector<std::uint16_t> identifiers;
    for (const ChannelFacts& c : facts.channels) identifiers.push_back(c.info.identifier);
    const hsize_t count = identifiers.size();
    const Handle channel_space = Space(H5Screate_simple(1, &count, nullptr));
    const Handle channel_create = DatasetCreation();
    const Handle channels(H5Dcreate2(root, "channel", H5T_STD_U16LE, channel_space.get(),
                                     H5P_DEFAULT, channel_create.get(), H5P_DEFAULT),
                          H5Dclose);
    if (!channels.valid() ||
        H5Dwrite(channels.get(), H5T_NATIVE_UINT16, H5S_ALL, H5S_ALL, H5P_DEFAULT,
                 identifiers.data()) < 0 ||
        H5DSset_scale(channels.get(), "channel") < 0 ||
        !CharAttribute(channels.get(), "long_name", "channel identifier") ||
        H5DSattach_scale(samples_.get(), channels.get(), 1) < 0) {
      return false;
    }

    // Never written: its storage is never allocated.
    const hsize_t header_size = record::kHeaderSize;
    const Handle header_space = Space(H5Screate_simple(1, &header_size, nullptr));
    const Handle header_create = DatasetCreation();
    header_bytes_ = Handle(H5Dcreate2(root, "header_byte", H5T_STD_U8LE, header_space.get(),
                                      H5P_DEFAULT, header_create.get(), H5P_DEFAULT),
                           H5Dclose);
    char scale_name[sizeof kDimensionWithoutVariable + 16];
    std::snprintf(scale_name, sizeof scale_name, "%s%10llu", kDimensionWithoutVariable,
                  static_cast<unsigned long long>(header_size));
    return header_bytes_.valid() && H5DSset_scale(header_bytes_.get(), scale_name) >= 0;
  }

  bool WriteFacts(const RecordingFacts& facts) {
    const hid_t root = file_id_.get();
    const int decimals = facts.time_decimals();
    const std::vector<double> rate = {facts.sample_rate};
    const std::vector<std::int64_t> start_seconds = {facts.start.seconds};
    const std::vector<std::int64_t> start_subsecond = {facts.start.nanoseconds};
    const std::vector<std::int64_t> first_frame = {facts.first_frame};
    const std::vector<std::int32_t> interval = {facts.interval_code};
    const std::vector<std::uint16_t> identifier = {facts.identifier};
    const std::vector<std::uint8_t> format_byte = {facts.sample_format};
    bool ok =
        NumberAttribute(root, "sample_rate", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, rate, true) &&
        TextAttribute(root, "start_time", FormatIsoInstant(facts.start, decimals)) &&
        NumberAttribute(root, "start_seconds", H5T_STD_I64LE, H5T_NATIVE_INT64, start_seconds,
                        true) &&
        NumberAttribute(root, "start_subsecond_ns", H5T_STD_I64LE, H5T_NATIVE_INT64,
                        start_subsecond, true) &&
        TextAttribute(root, "recording_start_time", FormatIsoInstant(facts.recording_start, 0)) &&
        NumberAttribute(root, "first_frame", H5T_STD_I64LE, H5T_NATIVE_INT64, first_frame, true) &&
        NumberAttribute(root, "identifier", H5T_STD_U16LE, H5T_NATIVE_UINT16, identifier, true) &&
        TextAttribute(root, "free_text", Latin1ToUtf8(facts.free_text, false)) &&
        NumberAttribute(root, "interval_code", H5T_STD_I32LE, H5T_NATIVE_INT32, interval, true) &&
        TextAttribute(root, "sample_format", facts.sample_format_name()) &&
        NumberAttribute(root, "sample_format_byte", H5T_STD_U8LE, H5T_NATIVE_UINT8, format_byte,
                        true) &&
        TextAttribute(root, "source", text::EscapedName(facts.source)) &&
        TextAttribute(root, "software", "varlo " VARLO_VERSION) &&
        (facts.made_from.empty() || TextAttribute(root, kH5MadeFromAttribute, facts.made_from));
    // Nanoseconds since 1970 fit 64 bits from 1677 to 2262; outside, start_seconds and
    // start_subsecond_ns hold the start.
    if (const std::optional<std::int64_t> ns = EpochNanoseconds(facts.start)) {
      const std::vector<std::int64_t> value = {*ns};
      ok = ok && NumberAttribute(root, "start_ns", H5T_STD_I64LE, H5T_NATIVE_INT64, value, true);
    }

    std::vector<std::int32_t> number, gain;
    std::vector<std::uint16_t> channel_identifier;
    std::vector<std::uint8_t> gain_code;
    std::vector<float> pos, neg;
    std::vector<std::string> names;
    for (const ChannelFacts& c : facts.channels) {
      number.push_back(c.info.number);
      channel_identifier.push_back(c.info.identifier);
      gain_code.push_back(c.info.gain_code);
      gain.push_back(c.info.gain);
      pos.push_back(c.info.pos_scale);
      neg.push_back(c.info.neg_scale);
      names.push_back(c.column);
    }
    const hid_t samples = samples_.get();
    ok = ok && TextsAttribute(samples, "channel_name", names) &&
         NumberAttribute(samples, "channel_number", H5T_STD_I32LE, H5T_NATIVE_INT32, number) &&
         NumberAttribute(samples, "channel_identifier", H5T_STD_U16LE, H5T_NATIVE_UINT16,
                         channel_identifier) &&
         NumberAttribute(samples, "gain_code", H5T_STD_U8LE, H5T_NATIVE_UINT8, gain_code) &&
         NumberAttribute(samples, "gain", H5T_STD_I32LE, H5T_NATIVE_INT32, gain) &&
         NumberAttribute(samples, "pos_scale", H5T_IEEE_F32LE, H5T_NATIVE_FLOAT, pos) &&
         NumberAttribute(samples, "neg_scale", H5T_IEEE_F32LE, H5T_NATIVE_FLOAT, neg);
    record_header_ = facts.record_header;
    return ok && (!frames_known_ || WriteRecordHeader(*facts.frames));
  }

  bool WriteRecordHeader(std::int64_t frames) {
    SetRecordSampleCount(record_header_, frames);
    const hsize_t size = record_header_.size();
    const Handle space = Space(H5Screate_simple(1, &size, nullptr));
    const Handle create = DatasetCreation();
    const Handle set(H5Dcreate2(file_id_.get(), "record_header", H5T_STD_U8LE, space.get(),
                                H5P_DEFAULT, create.get(), H5P_DEFAULT),
                     H5Dclose);
    return set.valid() &&
           H5Dwrite(set.get(), H5T_NATIVE_UINT8, H5S_ALL, H5S_ALL, H5P_DEFAULT,
                    record_header_.data()) >= 0 &&
           H5DSattach_scale(set.get(), header_bytes_.get(), 0) >= 0;
  }

  WriterSettings settings_;
  WorkPool pool_;
  output::SafeFile file_;
  bool in_memory_ = false;
  MemoryImage memory_;  // the file, for a receiver
  Handle file_id_;
  Handle samples_;
  Handle times_;
  Handle header_bytes_;
  std::size_t channels_ = 1;
  std::size_t chunk_rows_ = 1;
  std::size_t time_rows_ = 1;
  TimeAxis time_axis_;
  bool frames_known_ = true;
  std::size_t written_ = 0;
  record::HeaderBytes record_header_{};
  std::vector<std::vector<std::uint8_t>> staged_;
  std::vector<std::vector<std::uint8_t>> staged_times_;
  std::size_t next_time_ = 0;                   // the first time chunk not yet taken
  std::unique_ptr<TimeChunkMaker> time_maker_;  // last: its threads end before what they use
};

}  // namespace

std::unique_ptr<RecordWriter> MakeH5Writer(const WriterSettings& settings) {
  return std::make_unique<H5Writer>(settings);
}

std::optional<std::string> H5RootText(const std::string& path, const char* name, std::string& why) {
  std::lock_guard lock(LibraryLock());
  PrepareLibrary();
  const Handle file(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
  if (!file.valid()) {
    why = "it cannot be read as HDF5: " + LibraryError();
    return std::nullopt;
  }
  if (H5Aexists(file.get(), name) <= 0) return std::nullopt;
  const Handle attribute(H5Aopen(file.get(), name, H5P_DEFAULT), H5Aclose);
  const Handle type = Utf8Type();
  const Handle stored(H5Aget_type(attribute.get()), H5Tclose);
  const Handle space = Space(H5Aget_space(attribute.get()));
  // One variable-length text, as this writer stores it; anything else is not read, since
  // a read fills as many pointers as the attribute has elements.
  if (!attribute.valid() || H5Tget_class(stored.get()) != H5T_STRING ||
      H5Tis_variable_str(stored.get()) <= 0 || H5Sget_simple_extent_type(space.get()) != H5S_SCALAR)
    return std::nullopt;
  char* text = nullptr;
  if (H5Aread(attribute.get(), type.get(), &text) < 0 || text == nullptr) return std::nullopt;
  std::string value(text);
  H5free_memory(text);
  return value;
}

}  // namespace varlo::lib
