// Child processes for the tests: a program run with its standard streams in files and an
// environment of its own, or a function run in a forked copy of the test; waits for conditions with
// a deadline, and what /proc tells of a process's signals.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

using Clock = std::chrono::steady_clock;

// How long a test waits for a condition that a working program meets at once: only a hang or a
// failure takes this long.
inline constexpr auto kDeadline = std::chrono::seconds(60);

enum class Stdout { kFile, kClosed, kFull };

// Where a child runs and what it is given, built up in steps:
//   ChildOptions().in(folder).set("DISPLAY", ":1").unset("WAYLAND_DISPLAY").output(out, err)
struct ChildOptions {
  std::filesystem::path cwd;  // empty: the test's own
  // Changes to the test's environment: a value sets the variable, nullopt removes it.
  std::map<std::string, std::optional<std::string>> env;
  std::filesystem::path out = "/dev/null", err = "/dev/null";  // created or truncated
  Stdout stdout_mode = Stdout::kFile;                           // kFull: /dev/full, not `out`

  ChildOptions& in(const std::filesystem::path& folder) {
    cwd = folder;
    return *this;
  }
  ChildOptions& set(const std::string& name, const std::string& value) {
    env[name] = value;
    return *this;
  }
  ChildOptions& unset(const std::string& name) {
    env[name] = std::nullopt;
    return *this;
  }
  ChildOptions& output(const std::filesystem::path& out_file, const std::filesystem::path& err_file) {
    out = out_file;
    err = err_file;
    return *this;
  }
  ChildOptions& standard_output(Stdout mode) {
    stdout_mode = mode;
    return *this;
  }
};

// A program started from `argv` (argv[0] a path, or a name looked up on PATH), standard input
// /dev/null. The destructor kills (SIGKILL) and reaps one still running.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void signal(int number) const;

  // Whether it has not ended yet (an ending seen here is reaped and its status kept for wait).
  bool running();
  // The exit status (128 + N for a death by signal N), or nullopt when it had not ended within
  // `limit`: it is then killed.
  std::optional<int> wait(Clock::duration limit = kDeadline);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  bool reaped_ = false;
};

// Tries `condition` every few milliseconds until it holds (true) or `limit` has passed (false).
bool WaitFor(const std::function<bool()>& condition, Clock::duration limit = kDeadline);

// Whether process `pid` has a handler of its own for signal `number` (SigCgt in /proc).
bool Catches(pid_t pid, int number);
// Whether signal `number` sent to `pid` has not reached it yet (SigPnd or ShdPnd in /proc): once
// it is not, its handler has run or is running.
bool Pending(pid_t pid, int number);

// Runs `body` in a forked copy of this process. What the body writes to the descriptor it is
// given comes back in `out`; `status` is the body's return value as the exit status (128 + N for
// a death by signal N).
struct ForkedRun {
  int status = -1;
  std::string out;
};
ForkedRun RunForked(const std::function<int(int out_fd)>& body);

// The full path of `tool` on PATH.
std::optional<std::string> FindOnPath(const std::string& tool);

}  // namespace testing_support
