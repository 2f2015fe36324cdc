/*
 * Opens one AGE file and reads its frames into numpy memory, with the GIL released while the file
 * is read. The constructor leaves a Reader only for a file that opened and that the batch can
 * carry; otherwise it throws. Read and ReadInto first settle where the values go, then read under
 * the mutex, then turn the status into an exception once the GIL is back. ReadAside serves threads
 * without the GIL and leaves that check to its caller.
 */
#include "reader.hpp"

#include <stdexcept>
#include <system_error>
#include <utility>

#include "errors.hpp"
#include "lib/inputs.hpp"
#include "sample_buffer.hpp"

namespace py = pybind11;

namespace varlo::python {
namespace {

using convert::FileOutcome;
using convert::ReadStatus;

// Three outcomes mean that the system gave no usable file and become FileError, with the system's
// code; the rest are refusals of the content and become RefusedFile.
[[noreturn]] void RaiseOpenFailure(const std::string& path, const convert::AgeFile& file) {
  switch (file.outcome()) {
    case FileOutcome::kCannotOpen:
    case FileOutcome::kNotRegularFile:
    case FileOutcome::kSizeUnknown:
      throw FileError(path, file.reason(), file.system_error());
    default:
      throw RefusedFile(path, OutcomeName(file.outcome()), file.reason());
  }
}

// The number of columns in the output. For a file of 8 channels an empty list gives 8 and {1, 3}
// gives 2; a channel listed twice counts twice.
std::size_t SelectedCount(const convert::AgeFile& file, const std::vector<int>& channels) {
  return channels.empty() ? static_cast<std::size_t>(file.channel_count()) : channels.size();
}

// A signal that interrupts a wait for a pipe gives Python's handlers their turn (on the main
// thread; elsewhere they wait for it). One that raised, as Ctrl-C raises KeyboardInterrupt,
// ends the read, and its exception stays set for RaisePendingSignal.
bool PythonSignalEndsTheRead() {
  py::gil_scoped_acquire with_gil;
  return PyErr_CheckSignals() != 0;
}

// Opening reads the header, which on a pipe or a slow disk may wait.
convert::AgeFile OpenWithoutGil(const std::string& path) {
  convert::OpenOptions options = SignalAwareOptions();
  py::gil_scoped_release without_gil;
  return convert::AgeFile::Open(path, std::move(options));
}

}  // namespace

convert::OpenOptions SignalAwareOptions() {
  convert::OpenOptions options;
  options.end_read_on_signal = PythonSignalEndsTheRead;
  return options;
}

void RaisePendingSignal() {
  // error_already_set takes the exception out of the interpreter and carries it as a C++ one, so
  // the GIL must be held here.
  if (PyErr_Occurred() != nullptr) throw py::error_already_set();
}

// Opens from path_, not from path, which has just been moved from. This relies on path_ being
// declared before file_.
Reader::Reader(std::string path) : path_(std::move(path)), file_(OpenWithoutGil(path_)) {
  RaisePendingSignal();
  // Checked after the signal: an open that Ctrl-C ended may also have failed, and the user should
  // see KeyboardInterrupt.
  if (!file_.ok()) RaiseOpenFailure(path_, file_);
  // Every front-end takes the same files: one the plug-in's batch cannot be handed is
  // refused here too.
  if (const lib::InputStatus status = lib::InputStatusOf(path_, file_); !status.ok())
    throw RefusedFile(path_, OutcomeName(status), status.message);
}

convert::ReadResult Reader::LockedRead(std::int64_t first, std::int64_t count,
                                       const std::vector<int>& channels, std::span<float> out,
                                       int threads) {
  // The GIL is released before the mutex is taken. A read under the mutex can call
  // PythonSignalEndsTheRead, which needs the GIL; a thread waiting for the mutex with the GIL in
  // hand would block both for good. On return they are given back in reverse order.
  py::gil_scoped_release without_gil;
  std::lock_guard lock(mutex_);
  return sliced_.Read(first, count, channels, out, threads);
}

void Reader::CheckResult(const convert::ReadResult& result) const {
  RaisePendingSignal();
  switch (result.status) {
    case ReadStatus::kComplete:
    case ReadStatus::kPastEnd:  // the end of a stream; a file's reads are clipped before
      return;
    case ReadStatus::kFileShrank:
      throw FileError(path_, convert::ReadStatusMessage(result.status), {});
    case ReadStatus::kReadFailed:
      throw FileError(path_,
                      std::string(convert::ReadStatusMessage(result.status)) + ": " + result.error,
                      result.system);
    case ReadStatus::kNotSeekable:
    case ReadStatus::kBadRequest:
      // pybind11 raises std::invalid_argument as ValueError: the request was at fault, not the
      // file.
      throw std::invalid_argument(convert::ReadStatusMessage(result.status));
    case ReadStatus::kNotOpened:
      break;
  }
  throw FileError(path_, convert::ReadStatusMessage(result.status), {});
}

py::array_t<float> Reader::Read(std::int64_t first, std::int64_t count,
                                const std::vector<int>& channels, int threads) {
  SampleBuffer buffer(count, SelectedCount(file_, channels));
  const convert::ReadResult result = LockedRead(first, count, channels, buffer.values(), threads);
  CheckResult(result);
  // The buffer has room for count frames, but the array shows only those read: 1000 asked and 600
  // read before a stream's end give 600 rows.
  return std::move(buffer).ToArray(result.frames);
}

std::span<float> WritableRows(py::array& out, std::int64_t rows, std::size_t channels) {
  // Compares descriptors by identity, so a float32 of foreign byte order is turned down too.
  if (!out.dtype().is(py::dtype::of<float>())) {
    throw py::type_error("out must be a float32 array, not " +
                         py::str(out.dtype()).cast<std::string>());
  }
  if ((out.flags() & py::array::c_style) == 0 || !out.writeable()) {
    throw py::type_error("out must be a writable C-contiguous array");
  }
  // ndim is tested first, as shape(1) exists only from two dimensions on. For 100 rows of 4
  // channels, (120, 4) passes while (100, 5) and (400,) do not.
  if (out.ndim() != 2 || static_cast<std::size_t>(out.shape(1)) != channels ||
      out.shape(0) < rows) {
    throw std::invalid_argument("out must have the shape (" + std::to_string(rows) + ", " +
                                std::to_string(channels) + ") or more rows");
  }
  return {static_cast<float*>(out.mutable_data()), static_cast<std::size_t>(out.size())};
}

std::int64_t Reader::ReadInto(std::int64_t first, std::int64_t count,
                              const std::vector<int>& channels, py::array& out, int threads) {
  const std::span<float> values = WritableRows(out, count, SelectedCount(file_, channels));
  const convert::ReadResult result = LockedRead(first, count, channels, values, threads);
  CheckResult(result);
  return result.frames;
}

convert::ReadResult Reader::ReadAside(std::int64_t first, std::int64_t count,
                                      std::span<const int> channels, std::span<float> out) {
  // Duplicate and the fallback read both use the shared file_, so both need the lock.
  std::unique_lock lock(mutex_);
  convert::AgeFile own = file_.Duplicate();
  // A duplicate that differs in header or size may not be the same file, and its frames could lie
  // elsewhere.
  if (!own.ok() || own.header_bytes() != file_.header_bytes() ||
      own.file_size() != file_.file_size()) {
    return file_.Read(first, count, channels, out);
  }
  // The duplicate belongs to this call alone, so other threads need not wait for its read.
  lock.unlock();
  return own.Read(first, count, channels, out);
}

}  // namespace varlo::python
