// The recorder's output files: a target changes only when its file is published whole, keeps its
// mode and its links, and the temporaries go whatever happens.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/common/leave_signals.h"
#include "host/common/output_file.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using host::OutputError;
using host::OutputFile;

using testing_support::ReadFile;

// Files in `dir` that are nobody's but an OutputFile's: hidden ones.
std::vector<fs::path> Temporaries(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string()[0] == '.') found.push_back(e.path());
  }
  return found;
}

fs::perms ModeOf(const fs::path& p) { return fs::status(p).permissions(); }

class OutputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::canonical(scratch_.path());
    std::ofstream(dir_ / "old.txt") << "before\n";
    fs::permissions(dir_ / "old.txt", fs::perms(0604));
    fs::create_symlink("old.txt", dir_ / "link.txt");
    fs::create_directory(dir_ / "sub");
  }
  testing_support::ScratchDir scratch_;
  fs::path dir_;
};

// Until published the target holds what it held and the bytes wait in a temporary beside it; once
// published it holds them, with the mode it had (or a plain create's); links stay links.
TEST_F(OutputFiles, TargetChangesOnlyWhenPublished) {
  const mode_t mask = ::umask(022);
  struct Case {
    const char* target;
    const char* replaced;        // the file whose bytes change
    std::optional<std::string> before;  // of `replaced`
    fs::perms mode;
  } cases[] = {
      {"new.txt", "new.txt", std::nullopt, fs::perms(0644)},
      {"old.txt", "old.txt", "before\n", fs::perms(0604)},
      {"link.txt", "old.txt", "before\n", fs::perms(0604)},
      {"sub/../sub/deep.txt", "sub/deep.txt", std::nullopt, fs::perms(0644)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const fs::path target = dir_ / c.target, replaced = dir_ / c.replaced;
    {
      OutputFile out(target);
      EXPECT_FALSE(out.direct());
      EXPECT_EQ(fs::canonical(out.path().parent_path()), fs::canonical(replaced.parent_path()));
      ASSERT_TRUE(out.write(std::string(10000, 'x')));  // more than one buffer
      ASSERT_TRUE(out.write("end\n"));
      ASSERT_TRUE(out.flush());
      EXPECT_EQ(fs::file_size(out.path()), 10004u);
      if (c.before) {
        EXPECT_TRUE(ReadFile(replaced) == *c.before);
      } else {
        EXPECT_FALSE(fs::exists(replaced));
      }
      out.publish();
    }
    EXPECT_EQ(ReadFile(replaced), std::string(10000, 'x') + "end\n");
    EXPECT_EQ(ModeOf(replaced), c.mode);
    EXPECT_TRUE(Temporaries(replaced.parent_path()).empty());
    fs::remove(dir_ / "new.txt");
    fs::remove(dir_ / "sub/deep.txt");
    std::ofstream(dir_ / "old.txt") << "before\n";
  }
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
  ::umask(mask);
}

// Given up (abandoned, destroyed unpublished, or a failure among several): the targets are as they
// were and no temporary is left.
TEST_F(OutputFiles, AbandonedFilesLeaveNoTrace) {
  {
    OutputFile out(dir_ / "old.txt");
    out.write("partial");
    out.flush();
  }
  {
    OutputFile out(dir_ / "new.txt");
    out.write("partial");
    out.abandon();
    EXPECT_THROW(out.publish(), OutputError);
  }
  {
    OutputFile a(dir_ / "old.txt"), b(dir_ / "new.txt"), full("/dev/full");
    a.write("a");
    b.write("b");
    full.write("c");
    EXPECT_THROW(host::PublishAll({&a, &b, &full}), OutputError);
  }
  EXPECT_EQ(ReadFile(dir_ / "old.txt"), "before\n");
  EXPECT_FALSE(fs::exists(dir_ / "new.txt"));
  EXPECT_TRUE(Temporaries(dir_).empty());
}

// What a sudden end does from its signal handler.
TEST_F(OutputFiles, RemoveTemporariesTakesEveryUnpublishedOne) {
  OutputFile a(dir_ / "old.txt"), b(dir_ / "sub" / "b.txt"), done(dir_ / "done.txt");
  done.write("kept");
  done.publish();
  ASSERT_EQ(Temporaries(dir_).size(), 1u);
  ASSERT_EQ(Temporaries(dir_ / "sub").size(), 1u);
  host::RemoveTemporaries();
  EXPECT_TRUE(Temporaries(dir_).empty());
  EXPECT_TRUE(Temporaries(dir_ / "sub").empty());
  EXPECT_EQ(ReadFile(dir_ / "done.txt"), "kept");
  EXPECT_EQ(ReadFile(dir_ / "old.txt"), "before\n");
}

// Targets that cannot be replaced are written as they are; the standard streams through the
// descriptor the process has, so a pipe gets the bytes.
TEST_F(OutputFiles, SpecialTargetsAreWrittenDirectly) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  for (const std::string& target : {std::string("/dev/null"), "/dev/fd/" + std::to_string(fds[1])}) {
    SCOPED_TRACE(target);
    OutputFile out(target);
    EXPECT_TRUE(out.direct());
    EXPECT_TRUE(out.write("through\n"));
    out.publish();
  }
  ::close(fds[1]);
  char got[64] = {};
  EXPECT_EQ(::read(fds[0], got, sizeof got), 8);
  EXPECT_STREQ(got, "through\n");
  ::close(fds[0]);
}

// Each failure names the target and says why in words.
TEST_F(OutputFiles, FailuresNameTheFileAndTheReason) {
  struct Case {
    std::string target;
    const char* reason;
    bool at_open;  // or only once the bytes are flushed
    bool unless_root;
  } cases[] = {
      {"/nonexistent/lystran/x", "no such folder", true, false},
      {(dir_ / "old.txt" / "x").string(), "not a folder", true, false},
      {(dir_ / "sub").string(), "folder", true, false},
      {"/dev/full", "no space left", false, false},
      {(dir_ / "locked" / "x").string(), "permission denied", true, true},
      {(dir_ / "read-only.txt").string(), "permission denied", true, true},
  };
  fs::create_directory(dir_ / "locked");
  fs::permissions(dir_ / "locked", fs::perms(0500));
  std::ofstream(dir_ / "read-only.txt") << "mine\n";
  fs::permissions(dir_ / "read-only.txt", fs::perms(0444));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    if (c.unless_root && ::geteuid() == 0) continue;  // root may write anywhere
    std::string message;
    try {
      OutputFile out(c.target);
      EXPECT_FALSE(c.at_open) << "opened";
      EXPECT_TRUE(out.write("bytes"));
      EXPECT_FALSE(out.flush());
      EXPECT_FALSE(out.ok());
      out.publish();
    } catch (const OutputError& e) {
      message = e.what();
    }
    EXPECT_NE(message.find("cannot write " + c.target + ": "), std::string::npos) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
  }
  fs::permissions(dir_ / "locked", fs::perms(0700));
  EXPECT_EQ(ReadFile(dir_ / "read-only.txt"), "mine\n");
}

// The steps PublishAll takes, as the seam in the output files reports them.
struct Step {
  host::OutputStep step;
  fs::path file;
};
std::vector<Step> g_steps;
void RecordStep(host::OutputStep step, const fs::path& file) { g_steps.push_back({step, file}); }

// A crash just after a run that said it succeeded must not leave a short or empty output: every
// temporary is synced after its last byte and before the rename that puts it in place, each folder
// is locked before the first rename and synced after the last one.
TEST_F(OutputFiles, EachFileIsOnTheDiskBeforeItsRename) {
  using host::OutputStep;
  g_steps.clear();
  host::SetOutputStepHook(RecordStep);
  {
    OutputFile a(dir_ / "old.txt"), b(dir_ / "new.txt"), c(dir_ / "sub" / "c.txt");
    const std::vector<fs::path> temporaries{a.path(), b.path(), c.path()};
    for (OutputFile* f : {&a, &b, &c}) f->write(std::string(6000, 'x'));
    g_steps.clear();
    host::PublishAll({&a, &b, &c});
    host::SetOutputStepHook(nullptr);

    const auto first = [](OutputStep step, const fs::path& file) {
      for (std::size_t i = 0; i < g_steps.size(); ++i) {
        if (g_steps[i].step == step && fs::weakly_canonical(g_steps[i].file) == fs::weakly_canonical(file)) return i;
      }
      return g_steps.size();
    };
    const std::size_t last_rename = std::max({first(OutputStep::kRenamed, dir_ / "old.txt"),
                                              first(OutputStep::kRenamed, dir_ / "new.txt"),
                                              first(OutputStep::kRenamed, dir_ / "sub" / "c.txt")});
    const std::size_t first_rename = std::min({first(OutputStep::kRenamed, dir_ / "old.txt"),
                                               first(OutputStep::kRenamed, dir_ / "new.txt"),
                                               first(OutputStep::kRenamed, dir_ / "sub" / "c.txt")});
    ASSERT_LT(last_rename, g_steps.size()) << "not every file was renamed";
    const fs::path targets[] = {dir_ / "old.txt", dir_ / "new.txt", dir_ / "sub" / "c.txt"};
    for (std::size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(targets[i]);
      EXPECT_LT(first(OutputStep::kSynced, temporaries[i]), first(OutputStep::kRenamed, targets[i]));
    }
    for (const fs::path& folder : {dir_, dir_ / "sub"}) {
      SCOPED_TRACE(folder);
      EXPECT_LT(first(OutputStep::kFolderLocked, folder), first_rename);
      const std::size_t synced = first(OutputStep::kFolderSynced, folder);
      EXPECT_LT(synced, g_steps.size());
      EXPECT_GT(synced, last_rename);
    }
  }
  EXPECT_EQ(ReadFile(dir_ / "old.txt"), std::string(6000, 'x'));
}

// Two sets of outputs published into one folder at the same time: each folder's lock makes one set
// wait for the other, so the folder ends up with one whole set. The first publisher is held after
// its first rename until the second has renamed something, or a while has gone by; the second
// begins only then: without the lock it slips its whole set in between.
std::atomic<int> g_renames_by_second{0};
std::atomic<bool> g_first_renaming{false};
thread_local bool t_first_publisher = false;
void HoldTheFirstPublisher(host::OutputStep step, const fs::path&) {
  if (step != host::OutputStep::kRenamed) return;
  if (!t_first_publisher) {
    ++g_renames_by_second;
    return;
  }
  t_first_publisher = false;  // once
  g_first_renaming = true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (g_renames_by_second == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
}

TEST_F(OutputFiles, TwoSetsPublishedAtOnceNeverMix) {
  const fs::path trace = dir_ / "run.jsonl", gif = dir_ / "run.gif";
  host::SetOutputStepHook(HoldTheFirstPublisher);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    g_renames_by_second = 0;
    g_first_renaming = false;
    std::thread first([&] {
      OutputFile t(trace), g(gif);
      t.write("first");
      g.write("first");
      t_first_publisher = true;
      host::PublishAll({&t, &g});
    });
    std::thread second([&] {
      OutputFile t(trace), g(gif);
      t.write("second");
      g.write("second");
      while (!g_first_renaming) std::this_thread::yield();
      host::PublishAll({&t, &g});
    });
    first.join();
    second.join();
    EXPECT_EQ(ReadFile(trace), ReadFile(gif)) << "a mixed set";
    EXPECT_EQ(ReadFile(trace), "second");  // published last, whole
  }
  host::SetOutputStepHook(nullptr);
  EXPECT_TRUE(Temporaries(dir_).empty());
}

// A signal that ends the process at once the moment a temporary exists, before anything else is
// done with it: the temporary goes all the same (a child process, which the signal ends).
void SignalAtCreation(host::OutputStep step, const fs::path&) {
  if (step == host::OutputStep::kCreated) ::raise(SIGUSR1);
}

TEST_F(OutputFiles, ASignalTheMomentATemporaryExistsLeavesNoTemporary) {
  int err_pipe[2];
  ASSERT_EQ(::pipe(err_pipe), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(err_pipe[1], STDERR_FILENO);
    host::CatchLeaveSignals("test", ", unfinished outputs abandoned");
    host::SetOutputStepHook(SignalAtCreation);
    OutputFile out(dir_ / "new.txt");
    ::_exit(0);  // the signal should have ended it
  }
  ::close(err_pipe[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = ::read(err_pipe[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
  ::close(err_pipe[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGUSR1) << status;
  EXPECT_EQ(said, "test: SIGUSR1: ended at once, unfinished outputs abandoned\n");
  EXPECT_TRUE(Temporaries(dir_).empty());
}

// Many more outputs at once than there once were places for: each is a temporary a sudden end
// removes, and each can be published.
TEST_F(OutputFiles, NoFixedNumberOfOutputsAtOnce) {
  constexpr int kFiles = 1100, kPublished = 600;
  rlimit files {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_cur < kFiles + 64) {
    files.rlim_cur = std::min<rlim_t>(kFiles + 64, files.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &files);
    ::getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < kFiles + 64) GTEST_SKIP() << "only " << files.rlim_cur << " files may be open";
  }
  for (const bool publish : {false, true}) {
    SCOPED_TRACE(publish ? "published" : "removed");
    const int n = publish ? kPublished : kFiles;  // every published file costs an fsync
    std::vector<std::unique_ptr<OutputFile>> outputs;
    for (int i = 0; i < n; ++i) {
      outputs.push_back(std::make_unique<OutputFile>(dir_ / "sub" / ("f" + std::to_string(i))));
      outputs.back()->write("x");
    }
    EXPECT_EQ(Temporaries(dir_ / "sub").size(), static_cast<std::size_t>(n));
    if (publish) {
      std::vector<OutputFile*> all;
      for (const auto& f : outputs) all.push_back(f.get());
      host::PublishAll(all);
      EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "sub"), fs::directory_iterator()), n);
    } else {
      host::RemoveTemporaries();
    }
    EXPECT_TRUE(Temporaries(dir_ / "sub").empty());
  }
}

}  // namespace
