// Runs the built varlo as a user would and keeps what it printed.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace varlo::testing {

struct ProgramRun {
  int exit_code = -1;  // -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// varlo with the arguments; stdout and stderr are files, so stderr is not a terminal. With
// stdout_path, stdout goes there instead (then out stays empty). Its stdin is /dev/null, or a
// pipe that receives `input` when one is given.
ProgramRun RunVarlo(const std::vector<std::string>& arguments, const std::string& stdout_path = "",
                    const std::string* input = nullptr);

// varlo with stderr (and stdout) on a pseudo-terminal of that many columns; everything it
// printed.
std::string RunVarloOnTerminal(const std::vector<std::string>& arguments,
                               unsigned short columns = 80);
// The same, and once `shown` has appeared among what it printed, `then` runs beside it, on a
// thread of its own (also after a very generous limit, so that a program that waits for it
// can end).
std::string RunVarloOnTerminal(const std::vector<std::string>& arguments, unsigned short columns,
                               const std::string& shown, const std::function<void()>& then);

// varlo running in the background, as from a terminal: the signals it cleans up after at
// their defaults (a test run in the background inherits some ignored), stdout and stderr to
// /dev/null, no file it writes larger than 1 GiB, and no core file. With `endless_input`, its
// standard input is a pipe fed those bytes and then zeros until a signal is sent (or the
// program is gone), so that a conversion of "-" never finishes before the signal; otherwise
// it is /dev/null.
class RunningVarlo {
 public:
  explicit RunningVarlo(const std::vector<std::string>& arguments,
                        const std::string* endless_input = nullptr);
  ~RunningVarlo();  // ends a run still going
  RunningVarlo(const RunningVarlo&) = delete;
  RunningVarlo& operator=(const RunningVarlo&) = delete;

  // Sends the signal, then ends the input: a program that the signal failed to end comes to
  // the end of its input and stops there, rather than filling the disk.
  void Signal(int signal_number);
  // The wait status once the program has ended (it is killed after the safety limit).
  int Wait();

 private:
  void Feed(int descriptor, std::string head);

  pid_t pid_ = -1;
  int status_ = 0;
  bool ended_ = false;
  std::atomic<bool> feeding_{true};
  std::thread feeder_;
};

// Waits until `directory` holds a temporary of a stored file (".<name>.<tag>.part") that
// `name` starts and, `with_bytes`, that has bytes in it: the run is writing. Woken by the
// folder's own changes, not by a clock; false only when a safety limit far beyond any
// machine's pace passed first (the run never made it).
bool WaitForTemporary(const std::string& directory, const std::string& name = "",
                      bool with_bytes = true);

// The lines of a text, without their newlines.
std::vector<std::string> Lines(const std::string& text);

std::string ReadWholeFile(const std::string& path);

}  // namespace varlo::testing
