// The executables meeting the host: a signal in the middle of a page turn leaves through the
// farewell, a missing display is a clear message and exit status 1, and a whole scripted run opens
// no file for writing but the outputs it was asked for.
//
// Time is measured and reported, never asserted: the limits below only tell a hang from an end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/json_reader.h"
#ifdef LYSTRAN_HAVE_XLIB
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif
#include "reliability/viewer_watch.h"
#include "support/test_support.h"

extern char** environ;

namespace reliability {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using json_reader::Value;

constexpr auto kHangLimit = std::chrono::seconds(20);
constexpr std::array<const char*, 3> kFarewell = {
    "BRAXEL WISHES YOU...", "MUCH FUN WITH THE C00L DOS-PROMPT!!", "Lystran 0.9 - pre-release"};

using testing_support::ReadFile;

// A child process with its standard output and error in files.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::optional<std::string>>& env,
        const fs::path& out, const fs::path& err, const fs::path& cwd = {}) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (!env.count(entry.substr(0, entry.find('=')))) environment.push_back(entry);
    }
    for (const auto& [name, value] : env) {
      if (value) environment.push_back(name + "=" + *value);
    }
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ == 0) {
      const int in_fd = ::open("/dev/null", O_RDONLY);
      const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in_fd < 0 || out_fd < 0 || err_fd < 0) ::_exit(126);
      if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
      ::dup2(in_fd, 0);
      ::dup2(out_fd, 1);
      ::dup2(err_fd, 2);
      ::execve(args[0], args.data(), envp.data());
      ::_exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  void signal(int number) const { ::kill(pid_, number); }

  // The exit status, or nullopt when the child has not ended within `limit` (it is then killed)
  // or ended by a signal.
  std::optional<int> wait(Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        status_ = -1;
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (*status_ < 0) return std::nullopt;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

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

std::uintmax_t TemporarySize(const fs::path& target) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(target.parent_path(), ec)) {
    if (IsTemporaryOf(entry.path(), target)) return entry.file_size(ec);
  }
  return 0;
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
    Child recorder({LYSTRAN_RECORDER, "--dir", document_.string(), "--realtime", "--trace", trace.string(),
                    "--keys", "10:4a 11:ca 40:50"},
                   {}, file("out"), file("err"));
    ASSERT_TRUE(recorder.started());

    // The trace reaches its temporary (.NAME.XXXXXX beside it) in blocks; the first block means
    // the turns have begun.
    const auto give_up = Clock::now() + kHangLimit;
    while (TemporarySize(trace) == 0 && Clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(TemporarySize(trace), 0u) << ReadFile(file("err"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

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
    for (std::size_t i = leave; i < frames.size(); ++i) {
      const long long start = frames[i]["start"].integer();
      if (frames[i]["mode"].string() == "12h" && start != 6400 && start != 6560) sliding = true;
    }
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
  Child viewer({LYSTRAN_WINDOW},
               {{"DISPLAY", ""}, {"SDL_VIDEODRIVER", "x11"}, {"WAYLAND_DISPLAY", std::nullopt}},
               file("out"), file("err"));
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

std::optional<std::string> FindOnPath(const std::string& tool);

#if defined(LYSTRAN_WINDOW) && defined(LYSTRAN_HAVE_XLIB)
// Xvfb on a display number of its own choosing, for as long as the object lives.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    const std::optional<std::string> xvfb = FindOnPath("Xvfb");
    int fds[2];
    if (!xvfb || ::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], 3);
      const int null_fd = ::open("/dev/null", O_RDWR);
      ::dup2(null_fd, 0);
      ::dup2(null_fd, 1);
      ::dup2(null_fd, 2);
      ::execl(xvfb->c_str(), "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (::poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    ::close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  const std::string& name() const { return name_; }  // empty when Xvfb did not start

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// The top-level window titled `title`, or 0.
Window FindWindow(Display* display, const char* title) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) {
      char* name = nullptr;
      if (XFetchName(display, children[i], &name) && name) {
        if (std::strcmp(name, title) == 0) found = children[i];
        XFree(name);
      }
    }
    if (children) XFree(children);
  }
  return found;
}

// What a window manager sends when the window's close button is pressed.
void PressCloseButton(Display* display, Window window) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &e);
  XFlush(display);
}

// The window's three ways out, each while a page turn runs (speed 2: 170 frames, 2.8 s, of which
// the leave comes half a second in): exit status 0 and the farewell on standard output.
TEST_F(Host, TheWindowLeavesThroughTheFarewellDuringAPageTurn) {
  const std::optional<std::string> xdotool = FindOnPath("xdotool");
  if (!xdotool) GTEST_SKIP() << "xdotool is not installed";
  VirtualDisplay x;
  if (x.name().empty()) GTEST_SKIP() << "Xvfb is not installed or did not start";
  Display* display = XOpenDisplay(x.name().c_str());
  ASSERT_NE(display, nullptr);

  enum class Way { kCloseButton, kSigterm, kSigint };
  for (const auto& [way, what] : {std::pair{Way::kCloseButton, "close button"}, std::pair{Way::kSigterm, "SIGTERM"},
                                  std::pair{Way::kSigint, "SIGINT"}}) {
    SCOPED_TRACE(what);
    const fs::path out = file("window.out"), err = file("window.err");
    Child viewer({LYSTRAN_WINDOW}, {{"DISPLAY", x.name()}, {"SDL_VIDEODRIVER", "x11"}}, out, err, document_);
    ASSERT_TRUE(viewer.started());

    Window window = 0;
    for (const auto give_up = Clock::now() + kHangLimit; !window && Clock::now() < give_up;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      window = FindWindow(display, "Lystran");
    }
    ASSERT_NE(window, 0u) << ReadFile(err);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));  // into the key loop
    const std::string id = std::to_string(window);
    const auto key = [&](const char* action) {
      Child press({*xdotool, action, "--window", id, "Down"}, {{"DISPLAY", x.name()}}, file("xdo.out"),
                  file("xdo.err"));
      return press.wait(kHangLimit) == 0;
    };
    ASSERT_TRUE(key("keydown"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(key("keyup"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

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
    Child viewer({LYSTRAN_WINDOW}, {{"DISPLAY", x.name()}, {"SDL_VIDEODRIVER", "x11"}}, out, err, document_);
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
    Child keys(press, {{"DISPLAY", x.name()}}, file("xdo.out"), file("xdo.err"));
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

std::optional<std::string> FindOnPath(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir) / tool;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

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
  Child run({*strace, "-f", "-qq", "-e", "trace=open,openat,creat", "-o", log.string(), LYSTRAN_RECORDER,
             "--dir", document_.string(), "--keys", "40:50 41:d0 300:21 301:a1 320:13 330:93 340:01",
             "--trace", trace.string(), "--shot", "100:" + shot.string(), "--shot", "last:" + last.string()},
            {{"ASAN_OPTIONS", LeakCheckOff()}}, file("out"), file("err"));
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

}  // namespace
}  // namespace reliability
