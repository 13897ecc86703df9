// What an output is, not how its path is spelled, decides how the recorder writes it: a regular file
// is replaced whole wherever it lives, a loop of links or a file of the kernel's is refused, and a
// file the run could not replace keeping its owner, group and mode is refused before the run. There
// is no fixed number of outputs, and every output is on the disk before it replaces its target.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "reliability/recorder_child.h"
#include "support/test_support.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;

void WriteFile(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes; }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool IsTrace(const std::string& bytes) {
  return bytes.rfind("{\"frame\":1,", 0) == 0 && bytes.back() == '\n' && bytes.find('Z') == std::string::npos;
}

std::vector<fs::path> Hidden(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string()[0] == '.') found.push_back(e.path());
  }
  return found;
}

class OutputTargets : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::HaveConsoleFont()) GTEST_SKIP() << "no console font installed";
    root_ = DocumentFolder(scratch_.path());
  }

  // The recorder in the folder, a short run writing `args`' outputs.
  std::optional<int> record(const std::vector<std::string>& outputs, ChildSetup s = {}) {
    std::vector<std::string> args{"--dir", (root_ / "doc").string(), "--keys", "30:esc"};
    args.insert(args.end(), outputs.begin(), outputs.end());
    if (s.cwd.empty()) s.cwd = root_;
    s.out = scratch_out_.path() / "out";
    s.err = scratch_out_.path() / "err";
    RecorderChild run(args, s);
    return run.wait();
  }
  std::string err() const { return ReadFile(scratch_out_.path() / "err"); }

  testing_support::ScratchDir scratch_, scratch_out_;
  fs::path root_;
};

// A 50,000-byte file reached through /proc, /dev or a link is replaced by the trace, whole: nothing
// of its old bytes stays after the new ones. A device is still written in place.
TEST_F(OutputTargets, ARegularFileIsReplacedWholeWhereverItLives) {
  const std::string shm = "/dev/shm/lystran-output-" + std::to_string(::getpid());
  struct Case {
    std::string given;  // as the recorder is given it, run in the folder
    fs::path file;      // the file it reaches
  } cases[] = {
      {"/proc/self/cwd/v", root_ / "v"},
      {"/dev/.." + (root_ / "w").string(), root_ / "w"},
      {"/proc/self/root" + (root_ / "x").string(), root_ / "x"},
      {shm, shm},
      {"link", root_ / "y"},
  };
  fs::create_symlink("y", root_ / "link");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    if (!fs::is_directory(c.file.parent_path())) continue;  // no /dev/shm here
    WriteFile(c.file, std::string(50000, 'Z'));
    EXPECT_EQ(record({"--trace", c.given}), 0) << err();
    const std::string now = ReadFile(c.file);
    EXPECT_TRUE(IsTrace(now)) << now.size() << " bytes, ending " << now.substr(now.size() - std::min<std::size_t>(now.size(), 40));
    EXPECT_LT(now.size(), 50000u);
    EXPECT_TRUE(Hidden(c.file.parent_path()).empty());
  }
  fs::remove(shm);
  EXPECT_TRUE(fs::is_symlink(root_ / "link"));
  EXPECT_EQ(record({"--trace", "/dev/./null"}), 0) << err();
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// The kernel's files are no place for an output, and a loop of links names no file at all: both
// refused before the run, the links left as they were.
TEST_F(OutputTargets, LoopsOfLinksAndKernelFilesAreRefused) {
  fs::create_symlink("loop2", root_ / "loop1");
  fs::create_symlink("loop1", root_ / "loop2");
  fs::create_symlink("self", root_ / "self");
  fs::create_symlink("dirloop", root_ / "dirloop");
  WriteFile(root_ / "keep.gif", "earlier\n");
  struct Case {
    const char* given;
    const char* said;
  } cases[] = {
      {"loop1", "cannot write loop1: a loop of symbolic links"},
      {"self", "cannot write self: a loop of symbolic links"},
      {"dirloop/x", "cannot write dirloop/x: a loop of symbolic links"},
      {"/proc/self/comm", "cannot write /proc/self/comm: it is on one of the kernel's own file systems"},
      {"/sys/kernel/lystran-output", "cannot write /sys/kernel/lystran-output: it is on one of the kernel's own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(record({"--gif", "keep.gif", "--trace", c.given}), 1);
    EXPECT_TRUE(Has(err(), c.said)) << err();
    EXPECT_EQ(ReadFile(root_ / "keep.gif"), "earlier\n");
  }
  for (const char* link : {"loop1", "loop2", "self", "dirloop"}) EXPECT_TRUE(fs::is_symlink(root_ / link)) << link;
  EXPECT_TRUE(Hidden(root_).empty());
}

// More outputs than there once were places for (512): all written. Beyond the open-file limit the run
// is refused before it begins, nothing written.
TEST_F(OutputTargets, NoFixedNumberOfOutputs) {
  std::vector<std::string> shots;
  for (int i = 1; i <= 513; ++i) shots.insert(shots.end(), {"--shot", std::to_string(i % 25 + 1) + ":s" + std::to_string(i) + ".png"});
  EXPECT_EQ(record(shots), 0) << err();
  int written = 0;
  for (const auto& e : fs::directory_iterator(root_)) written += e.path().extension() == ".png" && fs::file_size(e.path()) > 0;
  EXPECT_EQ(written, 513);
  EXPECT_TRUE(Hidden(root_).empty());
  for (const auto& e : fs::directory_iterator(root_)) {
    if (e.path().extension() == ".png") fs::remove(e.path());
  }

  ChildSetup limited;
  limited.limits.push_back({RLIMIT_NOFILE, 64});
  shots.resize(2 * 100);
  EXPECT_EQ(record(shots, limited), 2);
  EXPECT_TRUE(Has(err(), "100 output files, but this process may have only 64 files open at once")) << err();
  for (const auto& e : fs::directory_iterator(root_)) EXPECT_NE(e.path().extension(), ".png") << e.path();
}

struct Owned {
  uid_t uid;
  gid_t gid;
  mode_t mode;
};

Owned OwnerOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

// A replaced file keeps its owner, group and mode, set-user and set-group bits included. Where the
// run cannot keep them (another user's file, for anyone but root; the rename a sticky folder would
// refuse) it is refused before it begins, status 2, the file untouched.
TEST_F(OutputTargets, AReplacedFileKeepsItsOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of two users and a run as nobody need root";
  fs::permissions(root_, fs::perms(0755));
  fs::permissions(root_ / "doc", fs::perms(0755));
  fs::create_directory(root_ / "open");
  fs::create_directory(root_ / "sticky");
  fs::permissions(root_ / "open", fs::perms(0777));
  fs::permissions(root_ / "sticky", fs::perms(01777));
  struct Case {
    const char* what;
    const char* file;
    Owned before;
    bool as_nobody;
    int status;
    const char* said;  // on standard error, for a refusal
  } cases[] = {
      {"root's file in a folder open to all", "open/root.txt", {0, 0, 0666}, true, 2, "it belongs to root (uid 0)"},
      {"root's file in a sticky folder", "sticky/root.txt", {0, 0, 0666}, true, 2, "it belongs to root (uid 0)"},
      {"a file of root's group", "open/group.txt", {kNobody, 0, 0664}, true, 2, "its group, root (gid 0), is not one of yours"},
      {"nobody's set-id file", "open/setid", {kNobody, kNogroup, 06755}, true, 0, ""},
      {"nobody's private file in the sticky folder", "sticky/mine", {kNobody, kNogroup, 0600}, true, 0, ""},
      {"nobody's set-user file, replaced by root", "open/theirs", {kNobody, kNogroup, 04750}, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = root_ / c.file;
    WriteFile(file, std::string(50000, 'Z'));
    ASSERT_EQ(::chown(file.c_str(), c.before.uid, c.before.gid), 0);
    ASSERT_EQ(::chmod(file.c_str(), c.before.mode), 0);
    ChildSetup s;
    s.as_nobody = c.as_nobody;
    EXPECT_EQ(record({"--trace", file.string()}, s), c.status) << err();
    const Owned after = OwnerOf(file);
    EXPECT_EQ(after.uid, c.before.uid);
    EXPECT_EQ(after.gid, c.before.gid);
    EXPECT_EQ(after.mode, c.before.mode) << std::oct << after.mode;
    if (c.status == 0) {
      EXPECT_TRUE(IsTrace(ReadFile(file)));
    } else {
      EXPECT_TRUE(Has(err(), "--trace " + file.string() + ": " + c.said)) << err();
      EXPECT_EQ(ReadFile(file), std::string(50000, 'Z'));
    }
    EXPECT_TRUE(Hidden(file.parent_path()).empty());
  }
}

std::optional<std::string> FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

// Under strace: every temporary is synced (fsync) after its last write and before the rename that
// puts it in place, and the folder is synced after the renames, so a crash just after a run that
// reported success cannot leave a short or empty output.
TEST_F(OutputTargets, EveryOutputIsOnTheDiskBeforeItReplacesItsTarget) {
  const std::optional<std::string> strace = FindOnPath("strace");
  if (!strace) GTEST_SKIP() << "strace is not installed";
  const fs::path log = scratch_out_.path() / "strace.log";
  ChildSetup s;
  const char* asan = std::getenv("ASAN_OPTIONS");  // the leak checker cannot work under ptrace
  s.wrapper = {"env", "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":detect_leaks=0", *strace, "-f", "-qq", "-e", "trace=openat,write,fsync,fdatasync,close,rename,renameat,renameat2", "-o",
               log.string()};
  ASSERT_EQ(record({"--trace", "t.jsonl", "--gif", "g.gif", "--shot", "1:f.png", "--shot", "last:l.png", "--stdout-file",
                    "o.txt", "--dos-version", "2.0"},
                   s),
            0)
      << err();

  std::map<std::string, std::string> temporary_of;  // open descriptor -> temporary ("pid:fd")
  std::map<std::string, std::string> folder_of;     // open descriptor -> folder
  std::set<std::string> synced, renamed;
  bool folder_synced_after = false;
  std::istringstream lines(ReadFile(log));
  for (std::string line; std::getline(lines, line);) {
    const std::string pid = line.substr(0, line.find(' '));
    const auto quoted = [&line](std::size_t from) {
      const auto a = line.find('"', from), b = line.find('"', a + 1);
      return a == std::string::npos ? std::string() : line.substr(a + 1, b - a - 1);
    };
    const auto result = line.substr(line.rfind("= ") + 2);
    const auto fd_argument = [&](const char* call) {
      const auto at = line.find(call);
      return pid + ":" + line.substr(at + std::strlen(call), line.find_first_of(",)", at) - at - std::strlen(call));
    };
    if (Has(line, "openat(") && Has(line, "O_CREAT|O_EXCL")) {
      temporary_of[pid + ":" + result.substr(0, result.find(' '))] = fs::path(quoted(0)).filename().string();
    } else if (Has(line, "openat(") && Has(line, "O_DIRECTORY")) {
      folder_of[pid + ":" + result.substr(0, result.find(' '))] = quoted(0);
    } else if (Has(line, " write(")) {
      if (auto it = temporary_of.find(fd_argument(" write(")); it != temporary_of.end()) synced.erase(it->second);
    } else if (Has(line, " fsync(")) {
      const std::string fd = fd_argument(" fsync(");
      if (auto it = temporary_of.find(fd); it != temporary_of.end()) synced.insert(it->second);
      if (folder_of.count(fd) && !renamed.empty()) folder_synced_after = true;
    } else if (Has(line, " close(")) {
      temporary_of.erase(fd_argument(" close("));
      folder_of.erase(fd_argument(" close("));
    } else if (Has(line, " rename(")) {
      const std::string from = fs::path(quoted(0)).filename().string();
      EXPECT_TRUE(synced.count(from)) << from << " renamed without an fsync after its last write:\n" << line;
      renamed.insert(from);
    }
  }
  EXPECT_EQ(renamed.size(), 5u);
  EXPECT_TRUE(folder_synced_after) << "no fsync of the folder after the renames";
}

// The program's standard output sent to a stream the run inherited goes through that very stream:
// appended where it was opened for appending, and before the report where it is the recorder's own
// standard output. Opened a second time by its name, the file behind it was emptied, or the report
// written over the program's words from the start.
TEST_F(OutputTargets, AnInheritedStreamAsStandardOutputIsWrittenWhereItStands) {
  const std::string said = "DOS 2.10 oder h\x94here Version erforderlich\r\n";
  struct Case {
    std::string redirect;  // the shell's, around the recorder
    std::string target;    // --stdout-file
    std::string file;      // what the shell's redirect writes to
    bool report_follows;   // the report lands in the same file, after the program's words
  } cases[] = {
      {"3>>app.log", "/dev/fd/3", "app.log", false},
      {"3>>app.log", "/proc/self/fd/3", "app.log", false},
      {">>app.log", "/dev/stdout", "app.log", true},
      {"2>>app.log", "/dev/stderr", "app.log", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.redirect + " " + c.target);
    WriteFile(root_ / c.file, "keep\n");
    ChildSetup s;
    s.cwd = root_;
    s.out = scratch_out_.path() / "out";
    s.err = scratch_out_.path() / "err";
    s.program = "/bin/sh";
    RecorderChild run({"-c", "exec \"$0\" --dir doc --dos-version 2.0 --keys 30:esc --stdout-file " + c.target + " " +
                                 c.redirect,
                       LYSTRAN_RECORDER},
                      s);
    EXPECT_EQ(run.wait(), 0) << err();
    const std::string now = ReadFile(root_ / c.file);
    ASSERT_TRUE(now.rfind("keep\n" + said, 0) == 0) << now.substr(0, 120);
    if (c.report_follows) {
      EXPECT_TRUE(now.substr(("keep\n" + said).size()).rfind("{\"ended\":true", 0) == 0) << now.substr(0, 200);
    } else {
      EXPECT_EQ(now, "keep\n" + said);
    }
  }
}

}  // namespace
}  // namespace reliability
