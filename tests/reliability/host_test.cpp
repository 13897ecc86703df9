// The executables meeting the host: a signal in the middle of a page turn leaves through the
// farewell, a missing display is a clear message and exit status 1, and a whole scripted run opens
// no file for writing but the outputs it was asked for.
//
// Time is measured and reported, never asserted: the limits below only tell a hang from an end.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/json_reader.h"
#ifdef LYSTRAN_HAVE_XLIB
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif
#include "reliability/viewer_watch.h"
#include "support/child_process.h"
#include "support/test_support.h"
#include "support/virtual_display.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using json_reader::Value;

constexpr auto kHangLimit = testing_support::kDeadline;
constexpr std::array<const char*, 3> kFarewell = {
    "BRAXEL WISHES YOU...", "MUCH FUN WITH THE C00L DOS-PROMPT!!", "Lystran 0.9 - pre-release"};

using testing_support::ChildOptions;
using testing_support::ChildProcess;
using testing_support::FindOnPath;
using testing_support::ReadFile;
using testing_support::WaitFor;
using testing_support::Picture;
using testing_support::ReadPng;
using testing_support::VirtualDisplay;
#ifdef LYSTRAN_HAVE_XLIB
using testing_support::FindWindow;
using testing_support::OpenDisplay;
using testing_support::PressCloseButton;
using testing_support::WindowPicture;
#endif

std::vector<Value> TraceLines(const fs::path& file) {
  std::vector<Value> lines;
  std::istringstream in(ReadFile(file));
  for (std::string line; std::getline(in, line);) {
    if (auto v = json_reader::Parse(line)) lines.push_back(*v);
  }
  return lines;
}

void ExpectFarewellReport(const std::string& out) {
  const auto report = json_reader::Parse(out);
  ASSERT_TRUE(report && report->is_object()) << "report: " << out;
  EXPECT_TRUE((*report)["ended"].boolean());
  EXPECT_EQ((*report)["exit_code"].integer(), 0);
  EXPECT_TRUE((*report)["trapped"].is_null());
  EXPECT_FALSE((*report)["irq1_masked"].boolean());
  const auto& text = (*report)["text"].array();
  ASSERT_GE(text.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(text[i].string(), kFarewell[i]);
}

// Output files are written to ".NAME.XXXXXX" beside their target until the run is over.
bool IsTemporaryOf(const fs::path& p, const fs::path& target) {
  const std::string name = p.filename().string(), prefix = "." + target.filename().string() + ".";
  return p.parent_path() == target.parent_path() && name.size() == prefix.size() + 6 &&
         name.compare(0, prefix.size(), prefix) == 0;
}

// The temporary an output is being written to, or an empty path while there is none.
fs::path TemporaryOf(const fs::path& target) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(target.parent_path(), ec)) {
    if (IsTemporaryOf(entry.path(), target)) return entry.path();
  }
  return {};
}

// A frame of the page turn's slide: graphics, the picture's start neither page's own.
bool Sliding(const Value& frame) {
  const long long start = frame["start"].integer();
  return frame["mode"].string() == "12h" && start != 6400 && start != 6560;
}

class Host : public ::testing::Test {
 protected:
  void SetUp() override {
    document_ = folder_.path() / "doc";
    fs::create_directory(document_);
    fs::copy_file(LYSTRAN_DOCUMENT_FILE, document_ / "nolt.txt");
  }
  fs::path file(const char* name) const { return folder_.path() / name; }

  RunFolder folder_;
  fs::path document_;
};

// Cursor down held from frame 40 turns page after page at speed 1, each turn 338 frames on the
// real clock, so the signal comes in the middle of one. The recorder then holds Esc and lets time
// run unpaced: the turn finishes at once and the key loop leaves.
TEST_F(Host, SignalDuringAPageTurnLeavesThroughTheFarewell) {
  for (const int number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(::strsignal(number));
    const fs::path trace = folder_.path() / ("trace-" + std::to_string(number) + ".jsonl");
    ChildProcess recorder({LYSTRAN_RECORDER, "--dir", document_.string(), "--realtime", "--trace", trace.string(),
                           "--keys", "10:4a 11:ca 40:50"},
                          ChildOptions().output(file("out"), file("err")));
    ASSERT_TRUE(recorder.started());

    // The trace reaches its temporary (.NAME.XXXXXX beside it) in blocks: a slide's frame there
    // means the turns have begun, and with the key held they follow each other to the end.
    const bool turning = WaitFor([&] {
      const fs::path temporary = TemporaryOf(trace);
      if (temporary.empty()) return false;
      for (const Value& frame : TraceLines(temporary)) {
        if (Sliding(frame)) return true;
      }
      return false;
    });
    ASSERT_TRUE(turning) << "no page turn in the trace; stderr: " << ReadFile(file("err"));

    const auto sent = Clock::now();
    recorder.signal(number);
    const std::optional<int> status = recorder.wait(kHangLimit);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent);
    ASSERT_EQ(status, 0) << "did not leave after the signal; stderr: " << ReadFile(file("err"));
    std::cout << ::strsignal(number) << " during a page turn: left after " << static_cast<double>(took.count()) / 1000.0
              << " ms\n";
    RecordProperty(number == SIGINT ? "sigint_leave_us" : "sigterm_leave_us", std::to_string(took.count()));
    ExpectFarewellReport(ReadFile(file("out")));

    // Paced frames come 16.7 ms apart; from the leave on they come at once. The frames from the
    // leave on still finish the slide: the signal came during a turn, which ran to its end.
    const std::vector<Value> frames = TraceLines(trace);
    ASSERT_GT(frames.size(), 60u);
    std::size_t leave = frames.size();
    for (std::size_t i = 1; i + 2 < frames.size(); ++i) {
      const auto gap = [&](std::size_t j) { return frames[j + 1]["t_ns"].integer() - frames[j]["t_ns"].integer(); };
      if (gap(i) < 2000000 && gap(i + 1) < 2000000) {
        leave = i;
        break;
      }
    }
    ASSERT_LT(leave, frames.size()) << "no unpaced frames after the signal";
    bool sliding = false;
    for (std::size_t i = leave; i < frames.size(); ++i) sliding |= Sliding(frames[i]);
    EXPECT_TRUE(sliding) << "the signal came at frame " << frames[leave]["frame"].integer()
                         << ", outside a page turn";
    EXPECT_EQ(frames.back()["mode"].string(), "03h");
  }
}

TEST_F(Host, NoDisplayIsAClearMessageAndExitStatusOne) {
#ifndef LYSTRAN_WINDOW
  GTEST_SKIP() << "the window front end is not built";
#else
  const auto started = Clock::now();
  ChildProcess viewer({LYSTRAN_WINDOW},
                      ChildOptions()
                          .set("DISPLAY", "")
                          .set("SDL_VIDEODRIVER", "x11")
                          .unset("WAYLAND_DISPLAY")
                          .output(file("out"), file("err")));
  ASSERT_TRUE(viewer.started());
  const std::optional<int> status = viewer.wait(kHangLimit);
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
  std::cout << "no display: exit status " << status.value_or(-1) << " after " << static_cast<double>(took.count()) / 1000.0
            << " ms\n";
  RecordProperty("no_display_us", std::to_string(took.count()));
  EXPECT_EQ(status, 1);
  EXPECT_EQ(ReadFile(file("out")), "");
  const std::string err = ReadFile(file("err"));
  EXPECT_EQ(err.rfind("lystran: ", 0), 0u) << err;
  EXPECT_NE(err.find("window"), std::string::npos) << err;
#endif
}

#if defined(LYSTRAN_WINDOW) && defined(LYSTRAN_HAVE_XLIB)
// The window's three ways out, each while a page turn runs (speed 2: 170 frames, 2.8 s, the leave
// as soon as the slide is seen to have begun): exit status 0 and the farewell on standard output.
TEST_F(Host, TheWindowLeavesThroughTheFarewellDuringAPageTurn) {
  const std::optional<std::string> xdotool = FindOnPath("xdotool");
  if (!xdotool) GTEST_SKIP() << "xdotool is not installed";
  VirtualDisplay x;
  if (x.name().empty()) GTEST_SKIP() << "Xvfb is not installed or did not start";
  Display* display = OpenDisplay(x.name());
  ASSERT_NE(display, nullptr);

  // The start screen as the recorder shows it. The window shows it integer-scaled once the viewer
  // has composed it, right before its key loop; sampled back down it is the frame exactly.
  const fs::path start_png = file("start.png");
  ChildProcess shot({LYSTRAN_RECORDER, "--dir", document_.string(), "--frames", "31", "--shot",
                     "30:" + start_png.string()},
                    ChildOptions().output(file("shot.out"), file("shot.err")));
  ASSERT_EQ(shot.wait(), 0) << ReadFile(file("shot.err"));
  const std::optional<Picture> start = ReadPng(start_png);
  ASSERT_TRUE(start && start->width == 640 && start->height == 480);
  constexpr int kSplit = 367;  // the first line of the status panel, which a turn does not move

  enum class Way { kCloseButton, kSigterm, kSigint };
  for (const auto& [way, what] : {std::pair{Way::kCloseButton, "close button"}, std::pair{Way::kSigterm, "SIGTERM"},
                                  std::pair{Way::kSigint, "SIGINT"}}) {
    SCOPED_TRACE(what);
    const fs::path out = file("window.out"), err = file("window.err");
    ChildProcess viewer({LYSTRAN_WINDOW},
                        ChildOptions()
                            .in(document_)
                            .set("DISPLAY", x.name())
                            .set("SDL_VIDEODRIVER", "x11")
                            .output(out, err));
    ASSERT_TRUE(viewer.started());

    Window window = 0;
    WaitFor([&] { return (window = FindWindow(display, "Lystran")) != 0 || !viewer.running(); });
    ASSERT_NE(window, 0u) << "no window; stderr: " << ReadFile(err);
    // How many pixels of rows [top, bottom) of the window's picture, sampled down to the frame's
    // size, differ from the start screen (-1: no picture to be had).
    long differing = -1;
    const auto differs = [&](int top, int bottom) {
      const std::optional<Picture> shown = WindowPicture(display, window);
      differing = shown && shown->width == 1280 && shown->height == 960
                      ? shown->sampled(640, 480).differing(*start, top, bottom)
                      : -1;
      return differing;
    };
    ASSERT_TRUE(WaitFor([&] { return differs(0, 480) == 0; }))
        << "the window never showed the start screen: " << differing << " pixels differ in the last look";

    // Cursor down held until the slide has begun above the split: a key released sooner could
    // reach the window with its release before the viewer has looked at it.
    const std::string id = std::to_string(window);
    const auto key = [&](const char* action) {
      ChildProcess press({*xdotool, action, "--window", id, "Down"}, ChildOptions().set("DISPLAY", x.name()));
      return press.wait() == 0;
    };
    ASSERT_TRUE(key("keydown"));
    const bool sliding = WaitFor([&] { return differs(0, kSplit) > 0; });
    ASSERT_TRUE(key("keyup"));
    ASSERT_TRUE(sliding) << "cursor down did not turn the page (" << differing << " pixels differ above the split)";

    const auto sent = Clock::now();
    switch (way) {
      case Way::kCloseButton: PressCloseButton(display, window); break;
      case Way::kSigterm: viewer.signal(SIGTERM); break;
      case Way::kSigint: viewer.signal(SIGINT); break;
    }
    const std::optional<int> status = viewer.wait(kHangLimit);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent);
    std::cout << "window, " << what << " during a page turn: left after "
              << static_cast<double>(took.count()) / 1000.0 << " ms\n";
    EXPECT_EQ(status, 0) << ReadFile(err);
    const std::string echoed = ReadFile(out);
    for (const char* line : kFarewell) EXPECT_NE(echoed.find(line), std::string::npos) << echoed;
  }
  XCloseDisplay(display);
}

// The window shows the document's page: the graphics screen's many colours, not the few of the
// boot or the farewell.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

bool ShowsThePage(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable ||
      attributes.width < 64 || attributes.height < 64) {
    return false;
  }
  // A window not (or no longer) all on the screen cannot be read: that is a "not yet", not a reason to end.
  XSync(display, False);
  XErrorHandler before = XSetErrorHandler(IgnoreXError);
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  XSync(display, False);
  XSetErrorHandler(before);
  if (!image) return false;
  std::vector<unsigned long> seen;
  for (int y = 0; y < attributes.height && seen.size() <= 8; y += 3) {
    for (int x = 0; x < attributes.width && seen.size() <= 8; x += 3) {
      const unsigned long p = XGetPixel(image, x, y);
      if (std::find(seen.begin(), seen.end(), p) == seen.end()) seen.push_back(p);
    }
  }
  XDestroyImage(image);
  return seen.size() > 8;
}

// Without a window manager every switch to the whole screen and back blocked for a tenth of a
// second in SDL, and presses queued up: after 50 of them a SIGTERM was not answered within the
// second the process is given (it was ended at once, status 143), after 500 the window ignored
// keys and its close button for most of a minute. Now a burst costs one switch: the viewer leaves
// through the farewell with status 0 at once.
TEST_F(Host, ABurstOfAltEnterPressesLeavesTheWindowAnswering) {
  const std::optional<std::string> xdotool = FindOnPath("xdotool");
  if (!xdotool) GTEST_SKIP() << "xdotool is not installed";
  VirtualDisplay x;
  if (x.name().empty()) GTEST_SKIP() << "Xvfb is not installed or did not start";
  Display* display = XOpenDisplay(x.name().c_str());
  ASSERT_NE(display, nullptr);

  enum class Then { kSigterm, kCloseButton };
  for (const auto& [presses, then] : {std::pair{10, Then::kSigterm}, std::pair{50, Then::kSigterm},
                                      std::pair{500, Then::kCloseButton}}) {
    const std::string what = std::to_string(presses) + " presses, then " +
                             (then == Then::kSigterm ? "SIGTERM" : "the close button");
    SCOPED_TRACE(what);
    const fs::path out = file("burst.out"), err = file("burst.err");
    ChildProcess viewer({LYSTRAN_WINDOW},
                        ChildOptions().in(document_).set("DISPLAY", x.name()).set("SDL_VIDEODRIVER", "x11").output(out, err));
    ASSERT_TRUE(viewer.started());
    Window window = 0;
    for (const auto give_up = Clock::now() + kHangLimit; Clock::now() < give_up;) {
      if (!window) window = FindWindow(display, "Lystran");
      if (window && ShowsThePage(display, window)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(window && ShowsThePage(display, window)) << ReadFile(err);

    std::vector<std::string> press = {*xdotool, "key", "--window", std::to_string(window), "--delay", "1"};
    for (int i = 0; i < presses; ++i) press.push_back("alt+Return");
    const auto pressing = Clock::now();
    ChildProcess keys(press, ChildOptions().set("DISPLAY", x.name()).output(file("xdo.out"), file("xdo.err")));
    ASSERT_EQ(keys.wait(std::chrono::minutes(2)), 0) << ReadFile(file("xdo.err"));
    const auto sent = Clock::now();
    if (then == Then::kSigterm) {
      viewer.signal(SIGTERM);
    } else {
      PressCloseButton(display, window);
    }
    const std::optional<int> status = viewer.wait(kHangLimit);
    const auto ms = [](Clock::duration d) {
      return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(d).count()) / 1000.0;
    };
    std::cout << "window, " << what << ": the presses took " << ms(sent - pressing) << " ms, left after "
              << ms(Clock::now() - sent) << " ms\n";
    EXPECT_EQ(status, 0) << ReadFile(err);
    const std::string echoed = ReadFile(out);
    for (const char* line : kFarewell) EXPECT_NE(echoed.find(line), std::string::npos) << echoed;
  }
  XCloseDisplay(display);
}
#endif

// One strace line: the call, its path and its flags ("" for creat).
struct OpenCall {
  std::string call, path, flags;
};

std::vector<OpenCall> OpenCalls(const std::string& log) {
  std::vector<OpenCall> calls;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    for (const char* call : {"openat(", "open(", "creat("}) {
      const auto at = line.find(call);
      if (at == std::string::npos) continue;
      const auto quote = line.find('"', at);
      const auto end = line.find('"', quote + 1);
      if (quote == std::string::npos || end == std::string::npos) break;
      OpenCall c{std::string(call, std::strlen(call) - 1), line.substr(quote + 1, end - quote - 1), ""};
      const auto comma = line.find(", ", end);
      if (comma != std::string::npos) c.flags = line.substr(comma + 2, line.find_first_of(",)", comma + 2) - comma - 2);
      calls.push_back(c);
      break;
    }
  }
  return calls;
}

// The leak checker of a sanitized build cannot run under ptrace.
std::string LeakCheckOff() {
  const char* options = std::getenv("ASAN_OPTIONS");
  return std::string(options ? options : "") + ":detect_leaks=0";
}

TEST_F(Host, AScriptedRunOpensNoFileForWritingButItsOwnOutputs) {
  const std::optional<std::string> strace = FindOnPath("strace");
  if (!strace) GTEST_SKIP() << "strace is not installed";
  const fs::path log = file("strace.log"), trace = file("t.jsonl"), shot = file("s.png"),
                 last = file("last.png");
  ChildProcess run({*strace, "-f", "-qq", "-e", "trace=open,openat,creat", "-o", log.string(), LYSTRAN_RECORDER,
                    "--dir", document_.string(), "--keys", "40:50 41:d0 300:21 301:a1 320:13 330:93 340:01",
                    "--trace", trace.string(), "--shot", "100:" + shot.string(), "--shot", "last:" + last.string()},
                   ChildOptions().set("ASAN_OPTIONS", LeakCheckOff()).output(file("out"), file("err")));
  ASSERT_TRUE(run.started());
  const std::optional<int> status = run.wait(kHangLimit);
  ASSERT_EQ(status, 0) << ReadFile(file("err"));
  ExpectFarewellReport(ReadFile(file("out")));

  const std::vector<OpenCall> calls = OpenCalls(ReadFile(log));
  bool document_read = false;
  for (const OpenCall& c : calls) {
    const bool writes = c.call == "creat" || c.flags.find("O_WRONLY") != std::string::npos ||
                        c.flags.find("O_RDWR") != std::string::npos ||
                        c.flags.find("O_CREAT") != std::string::npos;
    const fs::path p = c.path;
    if (writes) {
      bool output = false;
      for (const fs::path& o : {trace, shot, last}) output |= p == o || IsTemporaryOf(p, o);
      EXPECT_TRUE(output) << c.call << " \"" << c.path << "\" " << c.flags;
    }
    if (p.filename() == "nolt.txt" && p.parent_path() == document_) {
      document_read = true;
      EXPECT_FALSE(writes) << c.flags;
    }
  }
  EXPECT_TRUE(document_read) << "strace saw no open of the document:\n" << ReadFile(log);
  EXPECT_TRUE(fs::exists(shot) && fs::exists(last));
  for (const auto& entry : fs::directory_iterator(folder_.path())) {
    for (const fs::path& o : {trace, shot, last}) EXPECT_FALSE(IsTemporaryOf(entry.path(), o)) << entry.path();
  }
}

// A person's file (--document) is opened once, read-only and without waiting on it; nothing is
// created, written, renamed or removed but the run's own picture: no scratch folder either.
TEST_F(Host, APersonsFileIsOnlyReadAndNothingButTheOutputIsWritten) {
  const std::optional<std::string> strace = FindOnPath("strace");
  if (!strace) GTEST_SKIP() << "strace is not installed";
  const fs::path notes = file("notes.txt"), log = file("strace.log"), shot = file("s.png");
  {
    std::ofstream out(notes, std::ios::binary);
    for (int i = 1; i <= 700; ++i) out << "caf\xc3\xa9 line " << i << "\n";
  }
  ChildProcess run({*strace, "-f", "-qq", "-e", "trace=open,openat,creat,mkdir,mkdirat,rename,renameat,renameat2,unlink,unlinkat",
             "-o", log.string(), LYSTRAN_RECORDER, "--document", notes.string(), "--keys", "40:50 41:d0 300:01",
             "--shot", "100:" + shot.string()},
            ChildOptions().set("ASAN_OPTIONS", LeakCheckOff()).output(file("out"), file("err")));
  ASSERT_TRUE(run.started());
  ASSERT_EQ(run.wait(kHangLimit), 0) << ReadFile(file("err"));
  ExpectFarewellReport(ReadFile(file("out")));
  EXPECT_EQ(ReadFile(file("err")), "lystran-record: " + notes.string() + ": showing the first 501 of 700 lines\n");

  const std::string trace = ReadFile(log);
  int opens_of_the_file = 0;
  for (const OpenCall& c : OpenCalls(trace)) {
    const bool writes = c.call == "creat" || c.flags.find("O_WRONLY") != std::string::npos ||
                        c.flags.find("O_RDWR") != std::string::npos ||
                        c.flags.find("O_CREAT") != std::string::npos;
    const fs::path p = c.path;
    if (writes) {
      EXPECT_TRUE(p == shot || IsTemporaryOf(p, shot)) << c.call << " \"" << c.path << "\" " << c.flags;
    }
    if (p == notes) {
      ++opens_of_the_file;
      EXPECT_FALSE(writes) << c.flags;
      EXPECT_NE(c.flags.find("O_NONBLOCK"), std::string::npos) << c.flags;
    }
  }
  EXPECT_EQ(opens_of_the_file, 1) << trace;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    for (const char* call : {"mkdir", "rename", "unlink"}) {
      if (line.find(std::string(" ") + call) == std::string::npos) continue;
      // Only the picture's temporary becomes the picture.
      EXPECT_NE(line.find(shot.filename().string()), std::string::npos) << line;
    }
  }
}

}  // namespace
}  // namespace reliability
