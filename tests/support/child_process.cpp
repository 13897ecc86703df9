/*
 * Starts programs or forked functions for the tests, waits for them under a deadline and turns
 * their endings into one kind of status number. A started program passes through fork, redirection
 * and exec; after that its owner polls it without blocking. The first poll that sees the end reaps
 * the process and keeps the status, and later calls rely on that record, because a process can be
 * reaped only once. Signal masks are read from the text files in /proc, so that part works only on
 * Linux.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <thread>

#include "support/test_support.h"

extern char** environ;

namespace testing_support {

namespace {

int StatusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

// The bit of `number` in a signal mask line of /proc/PID/status ("SigCgt:\t0000000000004a02").
bool InMask(pid_t pid, const char* field, int number) {
  std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(status, line);) {
    // Signal N is bit N - 1 of the hexadecimal mask: in 4a02 bit 1 is set, which stands for signal
    // 2.
    if (line.rfind(prefix, 0) == 0) return (std::stoull(line.substr(prefix.size()), nullptr, 16) >> (number - 1)) & 1;
  }
  return false;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // Inherited variables that the options mention are left out here. Those with a value are added
    // again below, so a removed one simply never returns.
    if (!options.env.count(entry.substr(0, entry.find('=')))) environment.push_back(entry);
  }
  for (const auto& [name, value] : options.env) {
    if (value) environment.push_back(name + "=" + *value);
  }
  // These arrays only point into `argv` and `environment`, so the strings must be complete before
  // this and stay unchanged until exec. They are built before the fork, which leaves the child
  // little more than system calls.
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ == 0) {
    const int in_fd = ::open("/dev/null", O_RDONLY);
    const int out_fd = options.stdout_mode == Stdout::kFull
                           ? ::open("/dev/full", O_WRONLY)
                           : ::open(options.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = ::open(options.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // 126 tells a failed setup from 127, a program that could not be executed.
    if (in_fd < 0 || out_fd < 0 || err_fd < 0) ::_exit(126);
    // The output files are already open, so their relative paths refer to the test's folder and
    // not to the child's.
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    ::dup2(in_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    if (options.stdout_mode == Stdout::kClosed) ::close(1);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
  }
}

ChildProcess::~ChildProcess() {
  // Once reaped, the process number may belong to another process, so it must not be signalled
  // again.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void ChildProcess::signal(int number) const {
  if (pid_ > 0 && !reaped_) ::kill(pid_, number);
}

bool ChildProcess::running() {
  if (pid_ <= 0 || reaped_) return false;
  int raw = 0;
  // With WNOHANG the call returns 0 while the child still runs, and its number once it has ended
  // and been reaped.
  if (::waitpid(pid_, &raw, WNOHANG) != pid_) return true;
  reaped_ = true;
  status_ = StatusOf(raw);
  return false;
}

std::optional<int> ChildProcess::wait(Clock::duration limit) {
  if (pid_ <= 0) return std::nullopt;
  if (!WaitFor([this] { return !running(); }, limit)) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // `status_` stays empty after this kill, so a later wait also returns nullopt.
    reaped_ = true;
    return std::nullopt;
  }
  return status_;
}

bool WaitFor(const std::function<bool()>& condition, Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    // The condition is tried before the clock is read, so it is tested at least once even with a
    // limit of zero.
    if (condition()) return true;
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool Catches(pid_t pid, int number) { return InMask(pid, "SigCgt", number); }

// A signal sent to the whole process waits in ShdPnd and one sent to a single thread in SigPnd, so
// both are read.
bool Pending(pid_t pid, int number) { return InMask(pid, "SigPnd", number) || InMask(pid, "ShdPnd", number); }

ForkedRun RunForked(const std::function<int(int out_fd)>& body) {
  ForkedRun run;
  int fds[2];
  if (::pipe(fds) != 0) return run;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return run;
  }
  // The child leaves with _exit, so the exit handlers and static destructors copied from the test
  // do not run a second time.
  if (child == 0) {
    ::close(fds[0]);
    ::_exit(body(fds[1]));
  }
  ::close(fds[1]);
  // One deadline covers the whole run: each poll gets only the time left, so steady output cannot
  // extend it.
  const auto deadline = Clock::now() + kDeadline;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fds[0], POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
      ::kill(child, SIGKILL);
      break;
    }
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    // A read of 0 means that the last write end is closed, normally because the child has ended.
    if (n <= 0) break;
    run.out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int raw = 0;
  ::waitpid(child, &raw, 0);
  // A child killed at the deadline gives 128 + 9 = 137.
  run.status = StatusOf(raw);
  return run;
}

std::optional<std::string> FindOnPath(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::filesystem::path candidate = std::filesystem::path(dir) / tool;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

}  // namespace testing_support
