// Documents that are wrong in every way a user or a download can make them wrong: each ends in
// its stated outcome, always through the farewell with exit code 0, IRQ1 unmasked and everything
// the run-time took over given back, and never in a crash, a hang or a read without end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/folder_files.h"
#include "pc/file_source.h"
#include "reliability/reading_model.h"
#include "reliability/viewer_watch.h"
#include "support/child_process.h"
#include "pc/kbc.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kTurnAt = 40;  // in the key loop
constexpr std::uint64_t kEscAt = 60;   // well after composition, or during the turn
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

std::string Lines(int count, int width = 0) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    std::string line = "LINE " + std::to_string(i);
    if (width) line.resize(static_cast<std::size_t>(width), '.');
    out += line + "\r\n";
  }
  return out;
}

enum class Entry { kNone, kFile, kDirectory, kFifo, kLinkToDevZero };

struct Case {
  const char* what;
  Entry entry = Entry::kFile;          // what stands in the folder under `name`
  std::string bytes = {};              // the file's bytes
  std::string name = "nolt.txt";
  mode_t mode = 0644;
  int items = 1;                       // N of the integrity test
  std::optional<std::int16_t> total = {};  // T; nullopt: the total the file's first N items give
  std::optional<int> trapped = {};     // the error the trap took, or none
  bool shown = false;                  // the screen was composed and the key loop reached
  std::optional<int> lines = {};       // lineCount when shown
  std::vector<std::string> first = {}; // the first LineTable entries when shown
  bool turn = false;                   // cursor down once the key loop runs
};

void Make(const Case& c, const fs::path& dir) {
  const fs::path p = dir / c.name;
  switch (c.entry) {
    case Entry::kNone: return;
    case Entry::kDirectory: fs::create_directory(p); return;
    case Entry::kFifo: ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0) << std::strerror(errno); return;
    case Entry::kLinkToDevZero: fs::create_symlink("/dev/zero", p); return;
    case Entry::kFile: {
      const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0) << p << ": " << std::strerror(errno);
      ASSERT_EQ(::write(fd, c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
      ::close(fd);
      ASSERT_EQ(::chmod(p.c_str(), c.mode), 0);
      return;
    }
  }
}

// What a run reports across a fork: the child runs the viewer as another user.
struct Outcome {
  std::optional<int> trapped;
  bool composed = false;
  std::optional<Loaded> loaded;
  std::string faults;
};

Outcome Watch(const WatchOptions& options) {
  const WatchResult r = WatchViewer(options);
  return {r.outcome.trapped, r.composed, r.loaded, r.faults_text()};
}

// Runs the viewer in a child process as nobody. Only the error number, whether the screen was
// composed and the faults come back; nullopt when this process may not change its user.
std::optional<Outcome> WatchAsNobody(const WatchOptions& options) {
  constexpr int kCannotChangeUser = 3;
  const testing_support::ForkedRun run = testing_support::RunForked([&](int out_fd) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0) return kCannotChangeUser;
    const Outcome o = Watch(options);
    const std::string message = std::to_string(o.trapped.value_or(-1)) + " " +
                                (o.composed ? "1" : "0") + "\n" + o.faults;
    (void)!::write(out_fd, message.data(), message.size());
    return 0;
  });
  if (run.status == kCannotChangeUser) return std::nullopt;
  Outcome o;
  if (run.status != 0 || run.out.empty()) {
    o.faults = "the run as nobody ended with status " + std::to_string(run.status) + "\n";
    return o;
  }
  const int trapped = std::stoi(run.out);
  if (trapped >= 0) o.trapped = trapped;
  o.composed = run.out.find(" 1\n") != std::string::npos;
  o.faults = run.out.substr(run.out.find('\n') + 1);
  return o;
}

TEST(BadDocuments, EachEndsInItsOwnOutcome) {
  const Case cases[] = {
      {.what = "missing", .entry = Entry::kNone, .total = 0, .trapped = 53},
      {.what = "a directory named nolt.txt", .entry = Entry::kDirectory, .total = 0, .trapped = 75},
      {.what = "unreadable", .bytes = Lines(30), .mode = 0, .trapped = 75},
      {.what = "empty", .bytes = "", .total = 0, .trapped = 62},
      {.what = "only blanks", .bytes = "        ", .total = 0, .trapped = 62},
      {.what = "fewer than N items", .bytes = "A,B,C\r\n", .items = 20, .total = 0, .trapped = 62},
      {.what = "wrong total", .bytes = Lines(30), .items = 20,
       .total = static_cast<std::int16_t>(*ModelIntegrity(Lines(30), 20).total + 1)},
      // The NUL is no part of the item the test counts (4 bytes), nor of the line that is kept.
      {.what = "a NUL byte", .bytes = std::string("AB\0CD\r\nEF\r\n", 11), .total = 4, .shown = true,
       .lines = 2, .first = {"ABCD", "EF"}},
      {.what = "Ctrl-Z as the first byte", .bytes = "\x1aLINE 0\r\n", .total = 0, .trapped = 62},
      {.what = "502 lines", .bytes = Lines(502), .shown = true, .lines = 501, .first = {"LINE 0", "LINE 1"}},
      {.what = "5000 lines", .bytes = Lines(5000), .shown = true, .lines = 501, .first = {"LINE 0"}},
      // The first item is already too long for a string.
      {.what = "one 40 KB line", .bytes = std::string(40000, 'x') + "\r\n", .trapped = 14},
      // 500 lines of 140 bytes pass the test, then do not fit in the string space.
      {.what = "a 70 KB document", .bytes = Lines(500, 140), .trapped = 14},
      // Shown, but the row built for the 30 KB line does not fit beside it: the turn is cut short.
      {.what = "a 30 KB line on the second page", .bytes = Lines(19) + std::string(30000, 'x') + "\r\n",
       .trapped = 14, .shown = true, .lines = 20, .turn = true},
      // No CR at all: the item runs on over the LFs, the one line keeps them.
      {.what = "LF-only line ends", .bytes = "ONE\nTWO\nTHREE\n", .shown = true, .lines = 1,
       .first = {"ONE\nTWO\nTHREE\n"}},
      {.what = "CR-only line ends", .bytes = "ONE\rTWO\rTHREE\r", .shown = true, .lines = 3,
       .first = {"ONE", "TWO", "THREE"}},
      {.what = "only NOLT.TXT in upper case", .bytes = Lines(30), .name = "NOLT.TXT", .shown = true,
       .lines = 30, .first = {"LINE 0"}},
      // Not a regular file: refused like a device, before anything could wait on it or read it.
      {.what = "a FIFO", .entry = Entry::kFifo, .total = 0, .trapped = 75},
      {.what = "a link to /dev/zero", .entry = Entry::kLinkToDevZero, .total = 0, .trapped = 75},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunFolder folder;
    Make(c, folder.path());
    if (::testing::Test::HasFatalFailure()) return;

    WatchOptions options;
    options.dir = folder.path();
    options.check.items = static_cast<std::int16_t>(c.items);
    options.check.total = c.total ? *c.total : ModelIntegrity(c.bytes, c.items).total.value_or(0);
    options.keys = [turn = c.turn](std::uint64_t frame, pc::Kbc& kbc) {
      if (turn && frame == kTurnAt) kbc.receive(0x50);
      if (frame == kEscAt) kbc.receive(0x01);
    };
    options.max_frames = 5000;

    std::optional<Outcome> run;
    if (c.mode == 0 && ::geteuid() == 0) {
      // Root reads any file: the unreadable one is tried by nobody.
      fs::permissions(folder.path(), fs::perms::others_read | fs::perms::others_exec,
                      fs::perm_options::add);
      run = WatchAsNobody(options);
      if (!run) {
        GTEST_LOG_(INFO) << c.what << ": skipped, cannot run as nobody here";
        continue;
      }
    } else {
      run = Watch(options);
    }

    EXPECT_EQ(run->faults, "");
    EXPECT_EQ(run->trapped, c.trapped);
    EXPECT_EQ(run->composed, c.shown);
    if (!c.shown || !run->loaded) continue;
    const Loaded& loaded = *run->loaded;
    if (c.lines) {
      EXPECT_EQ(loaded.lineCount, *c.lines);
    }
    for (std::size_t i = 0; i < c.first.size() && i < loaded.lines.size(); ++i) {
      EXPECT_EQ(loaded.lines[i], c.first[i]) << "line " << i;
    }
    if (c.lines == 501) {
      EXPECT_EQ(loaded.lines.back(), "LINE 500");
    }
    for (const std::string& line : loaded.lines) EXPECT_EQ(line.find('\0'), std::string::npos);
  }
}

// Two entries that differ only in case are one name to the program: the document it tests must
// be the document it shows, whichever of the two that is.
TEST(BadDocuments, TwoSpellingsOfTheNameAreOneDocument) {
  const std::string lower = "GOOD\r\n", upper = "EVIL LINE\r\n";
  for (const std::string& passes : {lower, upper}) {
    SCOPED_TRACE(passes);
    RunFolder folder;
    Make({.what = "lower", .bytes = lower}, folder.path());
    Make({.what = "upper", .bytes = upper, .name = "NOLT.TXT"}, folder.path());
    WatchOptions options;
    options.dir = folder.path();
    options.check = {1, *ModelIntegrity(passes, 1).total};
    options.keys = [](std::uint64_t frame, pc::Kbc& kbc) {
      if (frame == kEscAt) kbc.receive(0x01);
    };
    const Outcome run = Watch(options);
    EXPECT_EQ(run.faults, "");
    if (run.composed) {
      ASSERT_TRUE(run.loaded);
      EXPECT_EQ(run.loaded->lines.at(0) + "\r\n", passes) << "a document was shown that was not tested";
    }
  }
}

// The folder of a run, with the document written in place (the same inode, as `cat other >
// nolt.txt` would) just before its second open reaches the folder: after the integrity test read
// it and closed it, before the load.
class RewrittenBeforeTheLoad final : public pc::FileSource {
 public:
  RewrittenBeforeTheLoad(const fs::path& dir, std::string bytes)
      : folder_(dir), path_(dir / "nolt.txt"), bytes_(std::move(bytes)) {}

  std::optional<std::vector<std::string>> names() override { return folder_.names(); }
  pc::OpenResult open(std::string_view name) override {
    if (name == "nolt.txt" && ++opens_ == 2) Rewrite();
    return folder_.open(name);
  }
  int opens() const { return opens_; }
  bool rewritten_in_place() const { return rewritten_; }

 private:
  void Rewrite() {
    struct stat before {}, after {};
    if (::stat(path_.c_str(), &before) != 0) return;
    const int fd = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return;
    const bool written = ::write(fd, bytes_.data(), bytes_.size()) == static_cast<ssize_t>(bytes_.size());
    ::close(fd);
    rewritten_ = written && ::stat(path_.c_str(), &after) == 0 && after.st_ino == before.st_ino &&
                 after.st_size == static_cast<off_t>(bytes_.size());
  }

  host::FolderFileSource folder_;
  fs::path path_;
  std::string bytes_;
  int opens_ = 0;
  bool rewritten_ = false;
};

std::vector<std::string> ModelLines(std::string_view bytes) {
  ReadingModel model(bytes);
  std::vector<std::string> lines;
  while (!model.AtEnd() && lines.size() < 501) lines.push_back(*model.ReadLine());
  return lines;
}

// The document shown is the one tested: a rewrite in place between the two opens changes nothing
// the integrity test read, and only what lies beyond that comes from the file as it is now.
TEST(BadDocuments, ADocumentRewrittenInPlaceAfterTheTestIsShownAsTested) {
  constexpr int kItems = 20;
  // Smaller than one read: the integrity test reads all of it.
  const std::string small = Lines(30);
  auto evil = [](int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += "EVIL " + std::to_string(i) + "\r\n";
    return out;
  };
  struct Rewrite {
    const char* what;
    std::string before, after;
    std::optional<std::string> shown;  // nullopt: only the first kItems lines are known
  };
  const Rewrite cases[] = {
      {"emptied", small, "", small},
      {"shorter", small, "EVIL\r\n", small},
      {"same length", small, evil(30), small},
      {"longer", small, evil(40), small + evil(40).substr(small.size())},
      // The test read a part of it; the load goes on with the new bytes past that part.
      {"larger than the test read, same length", Lines(300), evil(300), std::nullopt},
  };
  ASSERT_EQ(evil(30).size(), small.size());
  for (const Rewrite& c : cases) {
    SCOPED_TRACE(c.what);
    RunFolder folder;
    folder.put_document("nolt.txt", c.before);
    RewrittenBeforeTheLoad files(folder.path(), c.after);
    WatchOptions options;
    options.dir = folder.path();
    options.files = &files;
    options.check = {kItems, *ModelIntegrity(c.before, kItems).total};
    options.keys = [](std::uint64_t frame, pc::Kbc& kbc) {
      if (frame == kEscAt) kbc.receive(0x01);
    };
    options.max_frames = 5000;
    const Outcome run = Watch(options);
    EXPECT_EQ(files.opens(), 2);
    EXPECT_TRUE(files.rewritten_in_place());
    EXPECT_EQ(run.faults, "");
    EXPECT_EQ(run.trapped, std::nullopt);
    ASSERT_TRUE(run.composed);
    ASSERT_TRUE(run.loaded);
    if (c.shown) {
      const std::vector<std::string> want = ModelLines(*c.shown);
      EXPECT_EQ(run.loaded->lineCount, static_cast<std::int16_t>(want.size()));
      EXPECT_EQ(run.loaded->lines, want);
    } else {
      const std::vector<std::string> tested = ModelLines(c.before);
      ASSERT_GE(run.loaded->lines.size(), static_cast<std::size_t>(kItems));
      EXPECT_EQ(std::vector<std::string>(run.loaded->lines.begin(), run.loaded->lines.begin() + kItems),
                std::vector<std::string>(tested.begin(), tested.begin() + kItems));
      EXPECT_EQ(run.loaded->lineCount, static_cast<std::int16_t>(tested.size()));
    }
  }
}

}  // namespace
}  // namespace reliability
