/*
 * Forks a child, sets up its descriptors, folder, limits, signals and user, and execs the program
 * in it. The parent keeps the pid and a flag that the child was reaped; wait_for sets it on an
 * end, wait after its own kill, and the destructor kills only while it is unset.
 */
#include "reliability/recorder_child.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace reliability {

using Clock = std::chrono::steady_clock;

RecorderChild::RecorderChild(const std::vector<std::string>& args, const ChildSetup& setup) {
  std::vector<std::string> argv = setup.wrapper;
  argv.push_back(setup.program.empty() ? std::string(LYSTRAN_RECORDER) : setup.program);
  argv.insert(argv.end(), args.begin(), args.end());
  // These pointers reach into argv's strings, so argv must not change after this. Both are built
  // before the fork because allocating is not async-signal-safe.
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ != 0) return;
  // The child: only async-signal-safe calls from here to the exec.
  const int in_fd = ::open("/dev/null", O_RDONLY);
  // Opened before the chdir, so relative output paths resolve against the parent's folder.
  const int err_fd = ::open(setup.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  const int out_fd =
      setup.stdout_fd >= 0 ? setup.stdout_fd : ::open(setup.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  // 126 reports a failed setup step, 127 a failed exec.
  if (in_fd < 0 || err_fd < 0 || out_fd < 0) ::_exit(126);
  if (!setup.cwd.empty() && ::chdir(setup.cwd.c_str()) != 0) ::_exit(126);
  ::dup2(in_fd, 0);
  ::dup2(out_fd, 1);
  ::dup2(err_fd, 2);
  for (const auto& [resource, n] : setup.limits) {
    const rlimit limit{n, n};
    if (::setrlimit(resource, &limit) != 0) ::_exit(126);
  }
  for (int number : setup.ignored) ::signal(number, SIG_IGN);
  // Groups go first: after setuid the child lacks the right to change them.
  if (setup.as_nobody && (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0)) {
    ::_exit(126);
  }
  ::execvp(raw[0], raw.data());
  ::_exit(127);
}

RecorderChild::~RecorderChild() {
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void RecorderChild::signal(int number) const { ::kill(pid_, number); }

std::optional<int> RecorderChild::wait_for(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Once reaped, the pid may be reused, so the destructor must not signal it.
  ended_ = true;
  // A death by SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::optional<int> RecorderChild::wait() {
  const std::optional<int> status = wait_for(kRecorderHangLimit);
  if (!status) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    ended_ = true;
  }
  return status;
}

std::filesystem::path DocumentFolder(const std::filesystem::path& scratch) {
  const std::filesystem::path root = std::filesystem::canonical(scratch);
  std::filesystem::create_directory(root / "doc");
  // Throws if the copy already exists, so each scratch folder serves one call.
  std::filesystem::copy_file(LYSTRAN_DOCUMENT_FILE, root / "doc" / "nolt.txt");
  return root;
}

}  // namespace reliability
