// Signals the program has no use for, and signals that come when it has nothing left to wait for.
//
// Every signal whose default would end the process ends a recording the program's way: the
// temporaries removed, the earlier outputs as they were, one line, 128 + N. The file-size limit is
// a write error, not a signal to end on. A first SIGINT/SIGTERM after the program has left ends
// nothing, however long completing the outputs takes; and a signal that ends the run once every
// output is in place says so.
//
// Time is measured and reported, never asserted: the limits below only tell a hang from an end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "reliability/recorder_child.h"
#include "support/child_process.h"
#include "support/test_support.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing_support::ReadFile;

void WriteFile(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes; }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::size_t Lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// Waits for `condition` until the hang limit; false when it never held.
bool WaitUntil(const std::function<bool()>& condition) {
  return testing_support::WaitFor(condition, kRecorderHangLimit);
}

using testing_support::Pending;

// A pipe whose buffer the test has filled: the recorder's report, written into it, waits until the
// test reads. So the run stays in its last step, with every output published, for as long as needed.
class FullPipe {
 public:
  FullPipe() {
    if (::pipe(fds_) != 0) return;
    ::fcntl(fds_[1], F_SETFL, O_NONBLOCK);
    const std::string block(4096, 'x');
    for (ssize_t n; (n = ::write(fds_[1], block.data(), block.size())) > 0;) filled_ += static_cast<std::size_t>(n);
    ::fcntl(fds_[1], F_SETFL, 0);
  }
  ~FullPipe() {
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  int write_end() const { return fds_[1]; }
  void close_write_end() {
    ::close(fds_[1]);
    fds_[1] = -1;
  }
  // Everything after the filler, up to the end of the pipe.
  std::string drain() {
    std::string all;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fds_[0], buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<std::size_t>(n));
    return all.substr(std::min(filled_, all.size()));
  }

 private:
  int fds_[2] = {-1, -1};
  std::size_t filled_ = 0;
};

// A folder holding the document (doc/) and the outputs of an earlier run.
class StraySignals : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::HaveConsoleFont()) GTEST_SKIP() << "no console font installed";
    root_ = DocumentFolder(scratch_.path());
    reset();
  }

  void reset() {
    for (const auto& e : fs::directory_iterator(root_)) {
      if (e.is_regular_file()) fs::remove(e.path());
    }
    for (const char* name : {"keep.jsonl", "keep.gif"}) WriteFile(root_ / name, std::string("earlier ") + name + "\n");
  }

  // The files of the folder, but the document's; hidden ones are temporaries.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> found;
    for (const auto& e : fs::directory_iterator(root_)) {
      if (e.is_regular_file()) found[e.path().filename().string()] = ReadFile(e.path());
    }
    return found;
  }
  std::map<std::string, std::string> earlier() const {
    return {{"keep.jsonl", "earlier keep.jsonl\n"}, {"keep.gif", "earlier keep.gif\n"}};
  }
  // The earlier outputs replaced by whole new ones, and nothing else there.
  void ExpectComplete() const {
    const auto now = files();
    EXPECT_EQ(now.size(), 2u);
    const std::string trace = now.count("keep.jsonl") ? now.at("keep.jsonl") : "";
    const std::string gif = now.count("keep.gif") ? now.at("keep.gif") : "";
    EXPECT_TRUE(trace.rfind("{\"frame\":1,", 0) == 0 && trace.back() == '\n') << trace.size() << " bytes of trace";
    EXPECT_TRUE(gif.rfind("GIF89a", 0) == 0 && gif.back() == ';') << gif.size() << " bytes of GIF";
  }
  bool published() const {
    const auto now = files();
    return now.count("keep.jsonl") && now.at("keep.jsonl").rfind("{\"frame\":1,", 0) == 0 && now.count("keep.gif") &&
           now.at("keep.gif").rfind("GIF89a", 0) == 0;
  }
  // The trace's temporary has its first bytes: the recording is under way.
  bool recording() const {
    for (const auto& e : fs::directory_iterator(root_)) {
      if (e.path().filename().string().rfind(".keep.jsonl.", 0) == 0 && e.file_size() > 0) return true;
    }
    return false;
  }

  ChildSetup setup() const {
    ChildSetup s;
    s.cwd = root_;
    s.out = scratch_out_.path() / "out";
    s.err = scratch_out_.path() / "err";
    return s;
  }
  std::string err() const { return ReadFile(scratch_out_.path() / "err"); }
  std::string out() const { return ReadFile(scratch_out_.path() / "out"); }

  testing_support::ScratchDir scratch_, scratch_out_;
  fs::path root_;
};

const std::vector<std::string> kRecording = {"--dir", "doc", "--realtime", "--keys", "40:50", "--trace", "keep.jsonl",
                                             "--gif", "keep.gif"};

// In the middle of a recording on the real clock, each signal nothing in the program uses: ended at
// once by the program, naming the signal; an outside SIGALRM is not the program's own timer. One
// ignored when the run began stays ignored, and SIGTERM then leaves as always.
TEST_F(StraySignals, EachEndsARecordingAtOnceAndLeavesNoTemporary) {
  struct Case {
    int number;
    const char* name;
    bool ignored;  // SIG_IGN when the recorder started
  } cases[] = {
      {SIGUSR1, "SIGUSR1", false},  {SIGUSR2, "SIGUSR2", false},   {SIGALRM, "SIGALRM", false},
      {SIGVTALRM, "SIGVTALRM", false}, {SIGPROF, "SIGPROF", false}, {SIGXCPU, "SIGXCPU", false},
      {SIGXFSZ, "SIGXFSZ", false},  {SIGIO, "SIGIO", false},       {SIGPWR, "SIGPWR", false},
      {SIGSTKFLT, "SIGSTKFLT", false}, {SIGRTMIN, "SIGRTMIN", false}, {SIGRTMIN + 5, "SIGRTMIN+5", false},
      {SIGRTMAX, "SIGRTMAX", false}, {SIGUSR1, "SIGUSR1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.ignored ? " ignored from the start" : ""));
    reset();
    ChildSetup s = setup();
    if (c.ignored) s.ignored.push_back(c.number);
    RecorderChild run(kRecording, s);
    ASSERT_TRUE(WaitUntil([&] { return recording(); }));
    const auto sent = Clock::now();
    run.signal(c.number);
    if (c.ignored) {
      ASSERT_FALSE(run.wait_for(std::chrono::milliseconds(300)));
      run.signal(SIGTERM);
      EXPECT_EQ(run.wait(), 0) << err();
      EXPECT_EQ(err(), "");
      ExpectComplete();
      continue;
    }
    const std::optional<int> status = run.wait();
    std::cout << c.name << ": status " << status.value_or(-1) << " after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count() << " ms\n";
    EXPECT_EQ(status, 128 + c.number);
    const std::string said = err();
    EXPECT_EQ(said, std::string("lystran-record: ") + c.name + ": ended at once, unfinished outputs abandoned\n");
    EXPECT_EQ(out(), "");
    EXPECT_EQ(files(), earlier());
  }
}

// ulimit -f: the write past the limit fails (EFBIG), and the run with it, as any write error does.
TEST_F(StraySignals, AFileSizeLimitIsAWriteError) {
  ChildSetup s = setup();
  s.limits.push_back({RLIMIT_FSIZE, 20 * 512});
  RecorderChild run({"--dir", "doc", "--keys", "300:esc", "--trace", "keep.jsonl", "--gif", "keep.gif"}, s);
  EXPECT_EQ(run.wait(), 1) << err();
  EXPECT_TRUE(Has(err(), "cannot write keep.")) << err();
  EXPECT_TRUE(Has(err(), ": file too large")) << err();
  EXPECT_EQ(Lines(err()), 1u) << err();
  EXPECT_EQ(files(), earlier());
}

// The program has left and the outputs are published; what remains (here the report, held up by a
// full pipe for longer than the second a program is given to leave) is finished whatever a first
// SIGTERM says.
TEST_F(StraySignals, AFirstSignalAfterTheProgramLeftEndsNothing) {
  for (const int number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(number);
    reset();
    FullPipe report;
    ChildSetup s = setup();
    s.stdout_fd = report.write_end();
    RecorderChild run({"--dir", "doc", "--keys", "30:esc", "--trace", "keep.jsonl", "--gif", "keep.gif"}, s);
    report.close_write_end();
    ASSERT_TRUE(WaitUntil([&] { return published(); }));
    run.signal(number);
    // Well past the second after which a signal the program had not answered would end it.
    EXPECT_FALSE(run.wait_for(std::chrono::milliseconds(2500))) << err();
    const std::string json = report.drain();
    EXPECT_EQ(run.wait(), 0) << err();
    EXPECT_EQ(err(), "");
    EXPECT_TRUE(Has(json, "\"ended\":true")) << json;
    ExpectComplete();
  }
}

// A signal that ends the run at once after every output was published: the status says the run was
// cut short (no report), the line that the outputs are complete and in place.
TEST_F(StraySignals, AnEndAfterThePublishSaysTheOutputsAreInPlace) {
  struct Case {
    std::vector<int> signals;  // each once the one before has been taken
    int status;
    const char* said;
  } cases[] = {
      {{SIGQUIT}, 128 + SIGQUIT, "lystran-record: SIGQUIT: ended at once"},
      {{SIGINT, SIGINT}, 128 + SIGINT, "lystran-record: SIGINT again: ended at once"},
      {{SIGTERM, SIGHUP}, 128 + SIGHUP, "lystran-record: SIGHUP again: ended at once"},
      {{SIGUSR2}, 128 + SIGUSR2, "lystran-record: SIGUSR2: ended at once"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    reset();
    FullPipe report;
    ChildSetup s = setup();
    s.stdout_fd = report.write_end();
    RecorderChild run({"--dir", "doc", "--keys", "30:esc", "--trace", "keep.jsonl", "--gif", "keep.gif"}, s);
    report.close_write_end();
    ASSERT_TRUE(WaitUntil([&] { return published(); }));
    for (int number : c.signals) {
      ASSERT_TRUE(WaitUntil([&] { return !Pending(run.pid(), c.signals.front()); }));
      run.signal(number);
    }
    EXPECT_EQ(run.wait(), c.status) << err();
    EXPECT_EQ(err(), std::string(c.said) + "; the outputs were already complete and are in place\n");
    EXPECT_EQ(report.drain(), "");
    ExpectComplete();
  }
}

}  // namespace
}  // namespace reliability
