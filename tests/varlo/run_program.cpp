#include "run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/age_fixture.hpp"

extern char** environ;

namespace varlo::testing {
namespace {

std::vector<char*> Argv(const std::vector<std::string>& arguments, std::string& program) {
  program = VARLO_BINARY;
  std::vector<char*> argv{program.data()};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

int ExitCode(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Far beyond anything a busy machine of two processors takes for what the tests wait for;
// reached only when the event is not coming, so that the test fails instead of hanging.
constexpr auto kSafetyLimit = std::chrono::seconds(600);

// Milliseconds until `limit`, at least 0, for poll().
int MillisecondsUntil(std::chrono::steady_clock::time_point limit) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      limit - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

// Whether `directory` holds a temporary that `name` starts, with bytes in it when asked.
// One that vanishes while it is looked at is not one.
bool HoldsTemporary(const std::string& directory, const std::string& name, bool with_bytes) {
  std::error_code unreadable;
  for (const auto& entry : std::filesystem::directory_iterator(directory, unreadable)) {
    const std::string file = entry.path().filename().string();
    std::error_code vanished;
    if (file.rfind("." + name, 0) == 0 && file.ends_with(".part") &&
        (!with_bytes || std::filesystem::file_size(entry.path(), vanished) > 0) && !vanished)
      return true;
  }
  return false;
}
// The largest file a program running in the background may write: far more than any test
// waits for, and a bound on the disk for one that a signal failed to end.
constexpr rlim_t kLargestFile = rlim_t{1} << 30;

}  // namespace

ProgramRun RunVarlo(const std::vector<std::string>& arguments, const std::string& stdout_path,
                    const std::string* input) {
  TempDir capture;
  const std::string out_path = stdout_path.empty() ? capture.File("stdout") : stdout_path;
  const std::string err_path = capture.File("stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipe_ends[2] = {-1, -1};
  if (input != nullptr) {
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[0], STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string program;
  std::vector<char*> argv = Argv(arguments, program);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (input != nullptr) {
    ::close(pipe_ends[0]);
    // The program may stop reading early; its end of the pipe then closes, which must not
    // end the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    if (spawned == 0) {
      for (std::size_t done = 0; done < input->size();) {
        const ssize_t wrote = ::write(pipe_ends[1], input->data() + done, input->size() - done);
        if (wrote <= 0) break;
        done += static_cast<std::size_t>(wrote);
      }
    }
    ::close(pipe_ends[1]);
  }
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
  int status = 0;
  waitpid(pid, &status, 0);
  return {ExitCode(status), stdout_path.empty() ? ReadWholeFile(out_path) : std::string(),
          ReadWholeFile(err_path)};
}

std::string RunVarloOnTerminal(const std::vector<std::string>& arguments, unsigned short columns) {
  return RunVarloOnTerminal(arguments, columns, "", {});
}

std::string RunVarloOnTerminal(const std::vector<std::string>& arguments, unsigned short columns,
                               const std::string& shown, const std::function<void()>& then) {
  std::string program;
  std::vector<char*> argv = Argv(arguments, program);
  int terminal = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
  if (pid < 0) throw std::runtime_error("cannot open a pseudo-terminal");
  if (pid == 0) {
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  std::string printed;
  std::thread beside;
  // Woken by the program's output only; past the safety limit `then` runs all the same, so
  // that a program waiting for it can end.
  const auto limit = std::chrono::steady_clock::now() + kSafetyLimit;
  char buffer[4096];
  for (;;) {
    const bool waiting = then && !beside.joinable();
    if (waiting && printed.find(shown) != std::string::npos) {
      beside = std::thread(then);
      continue;
    }
    pollfd readable{terminal, POLLIN, 0};
    if (poll(&readable, 1, waiting ? MillisecondsUntil(limit) : -1) == 0) {
      beside = std::thread(then);  // only a waiting run times out
      continue;
    }
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once the program has gone
    printed.append(buffer, static_cast<std::size_t>(got));
  }
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  if (beside.joinable()) beside.join();
  return printed;
}

RunningVarlo::RunningVarlo(const std::vector<std::string>& arguments,
                           const std::string* endless_input) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipe_ends[2] = {-1, -1};
  if (endless_input != nullptr) {
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[0], STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGABRT}) sigaddset(&defaults, number);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::string program;
  std::vector<char*> argv = Argv(arguments, program);
  const int spawned =
      posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (endless_input != nullptr) {
    ::close(pipe_ends[0]);
    if (spawned != 0) ::close(pipe_ends[1]);
  }
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
  const rlimit largest_file{kLargestFile, kLargestFile};
  prlimit(pid_, RLIMIT_FSIZE, &largest_file, nullptr);
  // An abort the test sends leaves no core file behind.
  const rlimit no_core{0, 0};
  prlimit(pid_, RLIMIT_CORE, &no_core, nullptr);
  if (endless_input != nullptr) {
    // A write after the program has gone must fail, not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    feeder_ = std::thread(&RunningVarlo::Feed, this, pipe_ends[1], *endless_input);
  }
}

RunningVarlo::~RunningVarlo() {
  if (!ended_) {
    feeding_ = false;
    ::kill(pid_, SIGKILL);
    Wait();
  }
}

void RunningVarlo::Feed(int descriptor, std::string head) {
  const std::string zeros(1 << 16, '\0');
  for (const std::string* part = &head; feeding_; part = &zeros) {
    for (std::size_t done = 0; done < part->size();) {
      const ssize_t wrote = ::write(descriptor, part->data() + done, part->size() - done);
      if (wrote <= 0) {
        feeding_ = false;
        break;
      }
      done += static_cast<std::size_t>(wrote);
    }
  }
  ::close(descriptor);
}

void RunningVarlo::Signal(int signal_number) {
  ::kill(pid_, signal_number);
  feeding_ = false;
}

int RunningVarlo::Wait() {
  if (ended_) return status_;
  // Woken by the program's end itself: its pidfd turns readable when it exits.
  const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  pollfd ended{exited, POLLIN, 0};
  if (exited < 0 ||
      ::poll(&ended, 1, MillisecondsUntil(std::chrono::steady_clock::now() + kSafetyLimit)) <= 0)
    ::kill(pid_, SIGKILL);
  if (exited >= 0) ::close(exited);
  waitpid(pid_, &status_, 0);
  ended_ = true;
  // The program's end closed the pipe, so the feeder's next write fails and it returns.
  if (feeder_.joinable()) feeder_.join();
  return status_;
}

bool WaitForTemporary(const std::string& directory, const std::string& name, bool with_bytes) {
  // The watch is in place before the first look, so no change between the two is missed.
  const int changes = inotify_init1(IN_CLOEXEC);
  if (changes < 0) throw std::runtime_error("cannot watch " + directory);
  const bool watched =
      inotify_add_watch(changes, directory.c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO) >= 0;
  const auto limit = std::chrono::steady_clock::now() + kSafetyLimit;
  bool written = false;
  while (watched && !(written = HoldsTemporary(directory, name, with_bytes))) {
    pollfd changed{changes, POLLIN, 0};
    if (poll(&changed, 1, MillisecondsUntil(limit)) <= 0) break;
    alignas(inotify_event) char events[4096];
    if (read(changes, events, sizeof events) < 0) break;
  }
  close(changes);
  return written;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace varlo::testing
