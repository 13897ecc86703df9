// The recorder as a child process, set up the way the output and signal tests need it: a folder
// to run in, standard output into a file or a descriptor the test holds (a pipe it fills), limits
// of its own, signals ignored from the start, or the user nobody.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace reliability {

// Only a hang takes this long; a busy machine may take minutes over a run of 513 shots.
constexpr auto kRecorderHangLimit = std::chrono::seconds(240);

struct ChildSetup {
  std::filesystem::path cwd;
  std::filesystem::path out, err;  // standard output and error; out unused when stdout_fd is given
  int stdout_fd = -1;
  std::vector<std::pair<int, rlim_t>> limits;  // setrlimit(resource, {n, n})
  std::vector<int> ignored;                    // SIG_IGN before the exec, as nohup does
  bool as_nobody = false;                      // the test must be root for this
  std::string program;                         // "" the recorder
  std::vector<std::string> wrapper;            // run under it: {"strace", "-f", ...}
};

class RecorderChild {
 public:
  RecorderChild(const std::vector<std::string>& args, const ChildSetup& setup);
  ~RecorderChild();  // still running: killed
  RecorderChild(const RecorderChild&) = delete;
  RecorderChild& operator=(const RecorderChild&) = delete;

  void signal(int number) const;
  pid_t pid() const { return pid_; }
  // The exit status (128 + N for a death by signal N), or nullopt when it is still running at the
  // deadline (it is left running).
  std::optional<int> wait_for(std::chrono::milliseconds limit);
  // The same with the hang limit, and a hung child killed.
  std::optional<int> wait();

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
};

// The scratch folder by its real path, with the shipped document in it as doc/nolt.txt: where the
// output tests run the recorder.
std::filesystem::path DocumentFolder(const std::filesystem::path& scratch);

// nobody and nogroup, who the tests become when they need a user without root's rights.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

}  // namespace reliability
