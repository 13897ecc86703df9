// No run changes any file but the outputs it was asked for, and those only when they are complete:
// the recorder as a careless user and an attacker would run it, in a folder holding the document
// and earlier versions of its outputs. After every run each file that was there holds what it held
// (the document above all), and no temporary is left behind.
//
// Time is measured and reported, never asserted: the deadlines only tell a hang from an end.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/json_reader.h"
#include "reliability/recorder_child.h"
#include "support/child_process.h"
#include "support/test_support.h"
#include "support/virtual_display.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using testing_support::Catches;
using testing_support::ChildOptions;
using testing_support::ChildProcess;
using testing_support::Pending;
using testing_support::ReadFile;
using testing_support::Stdout;
using testing_support::WaitFor;

void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The recorder (or another program) as a child process in `cwd`, standard output and error in
// files.
ChildProcess StartRun(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& out,
                      const fs::path& err, Stdout how = Stdout::kFile, const std::string& program = LYSTRAN_RECORDER,
                      const std::string& display = "") {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildOptions options = ChildOptions().in(cwd).output(out, err).standard_output(how);
  if (!display.empty()) options.set("DISPLAY", display);
  return ChildProcess(argv, options);
}

// Sends the signals one after another, each once the one before has reached the process (is no
// longer pending): two of one kind sent together would arrive as one.
void SendInTurn(const ChildProcess& child, const std::vector<int>& signals) {
  for (std::size_t i = 0; i < signals.size(); ++i) {
    if (i > 0) WaitFor([&] { return !Pending(child.pid(), signals[i - 1]); });
    child.signal(signals[i]);
  }
}

struct Snapshot {
  std::map<fs::path, std::string> bytes;  // regular files, by path relative to the folder
  std::map<fs::path, fs::perms> modes;
};

Snapshot Take(const fs::path& folder) {
  Snapshot s;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file() || e.is_symlink()) continue;
    const fs::path rel = fs::relative(e.path(), folder);
    s.bytes[rel] = ReadFile(e.path());
    s.modes[rel] = e.status().permissions();
  }
  return s;
}

// A folder with the document and the outputs of an earlier run:
//   doc/nolt.txt          the document (the runs use --dir doc, or run in doc/)
//   doc/hard              a hard link to it; side/soft a symbolic link to it
//   keep.jsonl keep.gif keep.png keep.txt   earlier outputs, keep.jsonl with mode 0640
//   also.gif -> keep.gif  a link to an earlier output
class OutputSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::HaveConsoleFont()) GTEST_SKIP() << "no console font installed";
    root_ = DocumentFolder(scratch_.path());
    fs::create_directory(root_ / "side");
    fs::create_hard_link(root_ / "doc" / "nolt.txt", root_ / "doc" / "hard");
    fs::create_symlink(root_ / "doc" / "nolt.txt", root_ / "side" / "soft");
    for (const char* name : {"keep.jsonl", "keep.gif", "keep.png", "keep.txt"}) {
      WriteFile(root_ / name, std::string("earlier ") + name + "\n");
    }
    fs::permissions(root_ / "keep.jsonl", fs::perms(0640));
    fs::create_symlink("keep.gif", root_ / "also.gif");
    WriteFile(root_ / "plain", "a file, not a folder\n");
  }

  fs::path at(const std::string& name) const { return root_ / name; }
  std::string err() const { return ReadFile(scratch_out_.path() / "err"); }
  std::string out() const { return ReadFile(scratch_out_.path() / "out"); }

  ChildProcess start(const std::vector<std::string>& args, const std::string& cwd = "",
                     Stdout how = Stdout::kFile) const {
    return StartRun(args, cwd.empty() ? root_ : root_ / cwd, scratch_out_.path() / "out",
                    scratch_out_.path() / "err", how);
  }

  // Every file there before holds what it held, with its mode, but those in `changed`; no other
  // file has appeared but those in `made`.
  void ExpectUntouched(const Snapshot& before, const std::set<std::string>& changed = {},
                       const std::set<std::string>& made = {}) const {
    const Snapshot after = Take(root_);
    for (const auto& [path, bytes] : before.bytes) {
      if (changed.count(path.string())) continue;
      auto it = after.bytes.find(path);
      if (it == after.bytes.end()) {
        ADD_FAILURE() << path << " is gone";
        continue;
      }
      EXPECT_EQ(it->second, bytes) << path << " changed";
      EXPECT_EQ(after.modes.at(path), before.modes.at(path)) << path << " changed its mode";
    }
    for (const auto& [path, bytes] : after.bytes) {
      if (!before.bytes.count(path) && !made.count(path.string())) {
        ADD_FAILURE() << path << " appeared (" << bytes.size() << " bytes)";
      }
    }
  }

  testing_support::ScratchDir scratch_, scratch_out_;
  fs::path root_;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Refused before anything runs (status 2, both named), or failed (status 1, the file and the
// reason named): either way every file stays as it was.
TEST_F(OutputSafety, RefusedAndFailedRunsChangeNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* cwd;  // "" the folder itself, or "doc"
    int status;
    std::vector<std::string> said;  // on standard error
  } cases[] = {
      // The document, by any spelling or link, from inside its folder or outside.
      {"trace on the document", {"--keys", "30:esc", "--trace", "nolt.txt"}, "doc", 2, {"--trace nolt.txt", "document"}},
      {"upper case", {"--trace", "NOLT.TXT"}, "doc", 2, {"NOLT.TXT", "document"}},
      {"mixed case GIF", {"--gif", "Nolt.Txt"}, "doc", 2, {"--gif Nolt.Txt", "document"}},
      {"trailing blanks", {"--shot", "30:NOLT.TXT    "}, "doc", 2, {"document"}},
      {"final dot", {"--shot", "last:nolt.txt."}, "doc", 2, {"document"}},
      {"cut to 8.3", {"--stdout-file", "NOLT.TXTX"}, "doc", 2, {"--stdout-file NOLT.TXTX", "document"}},
      {"through ./ and ../", {"--dir", "doc", "--trace", "./side/../doc/nolt.txt"}, "", 2, {"document"}},
      {"hard link", {"--dir", "doc", "--gif", "doc/hard"}, "", 2, {"doc/hard", "document"}},
      {"symbolic link", {"--dir", "doc", "--trace", "side/soft"}, "", 2, {"side/soft", "document"}},
      {"another --dir", {"--dir", "doc", "--trace", "doc/NOLT.TXT"}, "", 2, {"document"}},
      // Two outputs on one file.
      {"trace and GIF", {"--trace", "x", "--gif", "x"}, "", 2, {"--trace x", "--gif x", "same file"}},
      {"GIF and last shot", {"--gif", "x.gif", "--shot", "last:x.gif"}, "", 2, {"--shot last:x.gif", "same file"}},
      {"trace and stdout file", {"--trace", "keep.txt", "--stdout-file", "./keep.txt"}, "", 2, {"same file"}},
      {"two shots", {"--shot", "10:a.png", "--shot", "20:side/../a.png"}, "", 2, {"same file"}},
      {"link to an output", {"--gif", "keep.gif", "--shot", "last:also.gif"}, "", 2, {"also.gif", "same file"}},
      // One output cannot be written: the others are not begun.
      {"missing folder", {"--keys", "30:esc", "--trace", "keep.jsonl", "--gif", "keep.gif", "--stdout-file", "/nonexistent/x"},
       "", 1, {"/nonexistent/x", "no such folder"}},
      {"a file as folder", {"--gif", "keep.gif", "--shot", "5:plain/p.png"}, "", 1, {"plain/p.png", "not a folder"}},
      {"folder as file", {"--trace", "keep.jsonl", "--gif", "side"}, "", 1, {"side", "folder"}},
      {"full trace", {"--dir", "doc", "--keys", "300:esc", "--trace", "/dev/full", "--gif", "keep.gif"}, "", 1, {"/dev/full", "no space"}},
      {"full standard output file", {"--dos-version", "2.0", "--stdout-file", "/dev/full", "--gif", "keep.gif"}, "", 1,
       {"/dev/full", "no space"}},
      // Frames that never came.
      {"shot after the end", {"--dir", "doc", "--frames", "50", "--shot", "999:x.png", "--trace", "keep.jsonl"}, "", 1,
       {"x.png", "frame 999 never came", "frame 50"}},
      {"shot after Esc", {"--dir", "doc", "--keys", "30:esc", "--shot", "5000:x.png", "--shot", "10:keep.png"}, "", 1,
       {"frame 5000 never came"}},
      {"GIF start after the end", {"--dir", "doc", "--frames", "40", "--gif", "keep.gif", "--gif-start", "41"}, "", 1,
       {"keep.gif", "41 never came"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Snapshot before = Take(root_);
    ChildProcess run = start(c.args, c.cwd);
    EXPECT_EQ(run.wait(), c.status) << err();
    for (const std::string& part : c.said) EXPECT_TRUE(Has(err(), part)) << "\"" << part << "\" not in: " << err();
    EXPECT_EQ(out(), "");
    ExpectUntouched(before);
  }
}

// A run that succeeds replaces exactly its outputs, keeping the modes of the files it replaces and
// giving new ones the mode a plain create gives them; links to outputs stay links.
TEST_F(OutputSafety, ACompleteRunReplacesItsOutputsOnly) {
  const Snapshot before = Take(root_);
  const mode_t mask = ::umask(027);
  ChildProcess run = start({"--dir", "doc", "--keys", "60:esc", "--trace", "keep.jsonl", "--shot", "last:also.gif",
                        "--shot", "30:keep.png", "--gif", "new.gif", "--gif-start", "20", "--gif-every", "3",
                        "--stdout-file", "/dev/null"});
  ::umask(mask);
  ASSERT_EQ(run.wait(), 0) << err();
  EXPECT_TRUE(json_reader::Parse(out())) << out();
  ExpectUntouched(before, {"keep.jsonl", "keep.gif", "keep.png"}, {"new.gif"});
  EXPECT_TRUE(fs::is_symlink(at("also.gif")));
  EXPECT_EQ(ReadFile(at("keep.gif")).substr(1, 3), "PNG");  // the last shot went through the link
  EXPECT_EQ(ReadFile(at("keep.png")).substr(1, 3), "PNG");
  EXPECT_EQ(fs::status(at("keep.jsonl")).permissions(), fs::perms(0640));
  EXPECT_EQ(fs::status(at("new.gif")).permissions(), fs::perms(0640));
  const std::string trace = ReadFile(at("keep.jsonl"));
  EXPECT_EQ(trace.rfind("{\"frame\":1,", 0), 0u) << trace.substr(0, 80);
  EXPECT_EQ(trace.back(), '\n');
  const std::string gif = ReadFile(at("new.gif"));
  EXPECT_EQ(gif.substr(0, 6), "GIF89a");
  EXPECT_EQ(gif.back(), ';');
}

// The report itself: a closed or full standard output is status 1 and a word on standard error;
// the outputs, complete, are in place.
TEST_F(OutputSafety, ReportToAClosedOrFullStandardOutput) {
  for (const Stdout how : {Stdout::kClosed, Stdout::kFull}) {
    SCOPED_TRACE(how == Stdout::kClosed ? "closed" : "full");
    ChildProcess run = start({"--dir", "doc", "--frames", "20", "--trace", "t.jsonl"}, "", how);
    EXPECT_EQ(run.wait(), 1);
    EXPECT_TRUE(Has(err(), "standard output")) << err();
    const std::string trace = ReadFile(at("t.jsonl"));
    EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 20);
    EXPECT_FALSE(Has(trace, "\"ended\"")) << "the report went into the trace";
  }
}

// Two recorders writing different GIFs to one file at once: it ends up as one of them wrote it,
// whole, never a mixture.
TEST_F(OutputSafety, TwoRecordersOnOneGif) {
  const auto args = [](const char* every) {
    return std::vector<std::string>{"--dir", "doc", "--keys", "40:down", "--frames", "400",
                                    "--gif", "race.gif", "--gif-every", every};
  };
  std::vector<std::string> alone;
  for (const char* every : {"1", "3"}) {
    ChildProcess run = start(args(every));
    ASSERT_EQ(run.wait(), 0) << err();
    alone.push_back(ReadFile(at("race.gif")));
    ASSERT_GT(alone.back().size(), 1000u);
  }
  ASSERT_NE(alone[0], alone[1]);
  for (int round = 0; round < 3; ++round) {
    ChildProcess a = StartRun(args("1"), root_, root_ / "out-a", root_ / "err-a");
    ChildProcess b = StartRun(args("3"), root_, root_ / "out-b", root_ / "err-b");
    EXPECT_EQ(a.wait(), 0) << ReadFile(root_ / "err-a");
    EXPECT_EQ(b.wait(), 0) << ReadFile(root_ / "err-b");
    const std::string now = ReadFile(at("race.gif"));
    EXPECT_TRUE(now == alone[0] || now == alone[1]) << "round " << round << ": " << now.size() << " bytes, alone "
                                                  << alone[0].size() << " and " << alone[1].size();
  }
}

// Signals in the middle of a recording. The first SIGINT, SIGTERM or SIGHUP leaves like Esc: the
// outputs complete, the report. A second one, SIGQUIT, or the first while the program cannot
// listen (it reads a 2 GB document) ends the run at once: 128 + N, one line, the earlier outputs
// as they were. SIGPIPE is nothing to the recorder; SIGKILL leaves the earlier outputs too.
TEST_F(OutputSafety, SignalsDuringARecording) {
  // Sparse: it costs no disk, and reading it takes the emulated DOS far longer than a second.
  testing_support::ScratchDir huge_dir;
  const fs::path huge = huge_dir.path() / "nolt.txt";
  fs::copy_file(LYSTRAN_DOCUMENT_FILE, huge);
  fs::resize_file(huge, std::uintmax_t{2} << 30);

  struct Case {
    const char* what;
    const char* dir;
    std::vector<int> signals;  // each once the one before has been taken, once the run is under way
    int status;
    const char* said;  // on standard error; "" nothing
    bool complete;     // outputs replaced, whole, and a report; or all as they were
  } cases[] = {
      {"SIGTERM once", "doc", {SIGTERM}, 0, "", true},
      {"SIGINT once", "doc", {SIGINT}, 0, "", true},
      {"SIGHUP once", "doc", {SIGHUP}, 0, "", true},
      {"SIGPIPE, then SIGTERM", "doc", {SIGPIPE, SIGTERM}, 0, "", true},
      // The second signal while the first is still being answered: reading the huge document keeps
      // the program from leaving for far longer than it takes to send the second, however fast it
      // records.
      {"SIGINT twice", "huge", {SIGINT, SIGINT}, 128 + SIGINT, "SIGINT again", false},
      {"SIGTERM, then SIGHUP", "huge", {SIGTERM, SIGHUP}, 128 + SIGHUP, "SIGHUP again", false},
      {"SIGQUIT", "doc", {SIGQUIT}, 128 + SIGQUIT, "SIGQUIT", false},
      {"SIGKILL", "doc", {SIGKILL}, 128 + SIGKILL, "", false},
      {"SIGTERM while reading a huge document", "huge", {SIGTERM}, 128 + SIGTERM, "a second later", false},
      {"SIGHUP while reading a huge document", "huge", {SIGHUP}, 128 + SIGHUP, "a second later", false},
      {"SIGKILL while reading a huge document", "huge", {SIGKILL}, 128 + SIGKILL, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Snapshot before = Take(root_);
    const std::string dir = std::string(c.dir) == "huge" ? huge_dir.path().string() : c.dir;
    ChildProcess run = start({"--dir", dir, "--realtime", "--keys", "40:50", "--trace", "keep.jsonl", "--gif",
                          "keep.gif", "--shot", "last:keep.png", "--shot", "2:new.png"});
    // Under way: the handlers of the leave signals are in place (SIGKILL too is sent only then,
    // to a recorder that has begun) and, with the shipped document, the trace has reached its
    // temporary; the huge one is read for far longer than any of this takes.
    const auto begun = [&] {
      for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        if (!Catches(run.pid(), number)) return false;
      }
      if (std::string(c.dir) != "doc") return true;
      for (const auto& e : fs::directory_iterator(root_)) {
        if (e.path().filename().string().rfind(".keep.jsonl.", 0) == 0 && e.file_size() > 0) return true;
      }
      return false;
    };
    ASSERT_TRUE(WaitFor(begun)) << "the run did not get under way: " << err();
    const auto sent = Clock::now();
    SendInTurn(run, c.signals);
    const std::optional<int> status = run.wait();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
    std::cout << c.what << ": status " << status.value_or(-1) << " after " << took.count() << " ms\n";
    EXPECT_EQ(status, c.status) << err();
    const std::string said = err();
    if (*c.said) {
      EXPECT_TRUE(Has(said, c.said)) << said;
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    } else {
      EXPECT_EQ(said, "");
    }
    if (c.complete) {
      EXPECT_TRUE(json_reader::Parse(out())) << out();
      ExpectUntouched(before, {"keep.jsonl", "keep.gif", "keep.png", "new.png"}, {"new.png"});
      EXPECT_EQ(ReadFile(at("keep.gif")).back(), ';');
      EXPECT_EQ(ReadFile(at("keep.jsonl")).back(), '\n');
      EXPECT_TRUE(fs::exists(at("new.png")));
    } else {
      EXPECT_EQ(out(), "");
      if (c.signals.back() == SIGKILL) {
        // Nothing can tidy up after SIGKILL: its temporaries stay, the targets are as they were.
        for (const auto& e : fs::directory_iterator(root_)) {
          if (e.path().filename().string()[0] == '.') fs::remove(e.path());
        }
      }
      ExpectUntouched(before);
    }
    fs::remove(at("new.png"));
    for (const char* name : {"keep.jsonl", "keep.gif", "keep.png"}) {
      WriteFile(at(name), std::string("earlier ") + name + "\n");
    }
    fs::permissions(at("keep.jsonl"), fs::perms(0640));
  }
}

#ifdef LYSTRAN_WINDOW
// The window takes the same signals: SIGHUP leaves like SIGTERM, through the farewell; while the
// program cannot listen (a 2 GB document) the first signal ends it a second later, a second one at
// once, with 128 + N and one line.
TEST_F(OutputSafety, SignalsToTheWindow) {
  testing_support::VirtualDisplay x;
  if (x.name().empty()) GTEST_SKIP() << "Xvfb is not installed or did not start";
  testing_support::ScratchDir huge_dir;
  fs::copy_file(LYSTRAN_DOCUMENT_FILE, huge_dir.path() / "nolt.txt");
  fs::resize_file(huge_dir.path() / "nolt.txt", std::uintmax_t{2} << 30);
  struct Case {
    const char* what;
    bool huge;
    std::vector<int> signals;  // each once the one before has been taken
    int status;
    const char* said;  // on standard error; "" nothing
  } cases[] = {
      {"SIGHUP", false, {SIGHUP}, 0, ""},
      {"SIGPIPE, then SIGTERM", false, {SIGPIPE, SIGTERM}, 0, ""},
      {"SIGHUP while reading a huge document", true, {SIGHUP}, 128 + SIGHUP, "SIGHUP and the program had not left a second later"},
      {"SIGTERM twice while reading a huge document", true, {SIGTERM, SIGTERM}, 128 + SIGTERM, "SIGTERM again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChildProcess window = StartRun({}, c.huge ? huge_dir.path() : root_ / "doc", scratch_out_.path() / "out",
                              scratch_out_.path() / "err", Stdout::kFile, LYSTRAN_WINDOW, x.name());
    // The window installs its handlers only once SDL has started, which takes a while under Xvfb;
    // from then on a leave request is answered however far the program has got (it is kept until
    // the key loop reads it, and time runs unpaced to there).
    ASSERT_TRUE(WaitFor([&] { return Catches(window.pid(), SIGHUP); })) << "no handler for SIGHUP: " << err();
    SendInTurn(window, c.signals);
    EXPECT_EQ(window.wait(), c.status) << err();
    const std::string said = err();
    if (*c.said) {
      EXPECT_TRUE(Has(said, c.said)) << said;
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
      EXPECT_EQ(out(), "");
    } else {
      EXPECT_TRUE(Has(out(), "BRAXEL WISHES YOU...")) << out() << err();
    }
  }
}
#endif

}  // namespace
}  // namespace reliability
