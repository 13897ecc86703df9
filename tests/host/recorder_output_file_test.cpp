// The recorder's output files: a target changes only when its file is published whole, keeps its
// mode and its links, and the temporaries go whatever happens.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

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
