#include "reliability/viewer_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "host/common/folder_files.h"
#include "host/session/scripted_session.h"
#include "pc/dos.h"
#include "pc/font.h"
#include "pc/frame.h"
#include "pc/kbc.h"
#include "pc/machine.h"
#include "pc/pic.h"
#include "viewer/viewer_program.h"

namespace reliability {

namespace {

constexpr std::uint32_t kRestStart = 6400;  // pixel line 80
constexpr std::uint32_t kStepBytes = 160;
constexpr int kSlideSteps = 168;
constexpr std::uint16_t kSplitLine = 366;
constexpr std::size_t kMaxFaults = 12;
constexpr std::uint32_t kTextBuffer = 0xb8000;
constexpr std::uint32_t kBiosModeByte = 0x449;

constexpr std::array<std::string_view, 3> kFarewell = {
    "BRAXEL WISHES YOU...", "MUCH FUN WITH THE C00L DOS-PROMPT!!", "Lystran 0.9 - pre-release"};
constexpr std::array<std::uint8_t, 3> kFarewellColours = {11, 11, 3};

std::string Where(std::uint64_t frame) {
  return frame ? "frame " + std::to_string(frame) + ": " : "at the end: ";
}

// Frames and keys of one run. The state record is watched only while the program object lives.
class Watcher final : public host::SessionObserver {
 public:
  Watcher(const WatchOptions& options, WatchResult& result) : options_(options), r_(result) {}

  void on_start(pc::Machine& machine) override { machine_ = &machine; }
  void on_end(pc::Machine& machine, const rt::ProgramOutcome& outcome) override;
  void watch(const viewer::ViewerState* state) { state_ = state; }

  void on_frame(const pc::Frame& frame, const host::FrameRecord&) override {
    r_.frames = frame.number;
    FollowDisplayStart(frame);
    if (state_) CheckState(frame.number, &frame);
    if (frame.number >= options_.max_frames && !powered_off_) {
      powered_off_ = true;
      Fault(frame.number, "still running after " + std::to_string(options_.max_frames) + " frames");
      throw pc::PowerOff{};
    }
  }

  // The program is about to go: the last look at its state.
  void final_look() {
    if (state_) CheckState(0, nullptr);
    state_ = nullptr;
  }

  void Fault(std::uint64_t frame, const std::string& what) {
    if (r_.faults.size() < kMaxFaults) r_.faults.push_back(Where(frame) + what);
  }

  // Where the viewer left in the middle of a page turn, if it did.
  std::optional<std::string> interrupted() const {
    if (phase_ == Phase::kOut || (phase_ == Phase::kBack && k_ > 2)) return "its last frame mid-turn";
    return interrupted_at_;
  }

 private:
  enum class Phase { kStarting, kRest, kOut, kBack, kText, kLost };

  bool Composed(const viewer::ViewerState& s) const {
    // The steps are the last fields composition sets before the title; none is 0 afterwards.
    return s.redStep != 0 && s.greenStep != 0 && s.blueStep != 0;
  }

  void CheckState(std::uint64_t frame, const pc::Frame* shown) {
    const viewer::ViewerState& s = *state_;
    if (!Composed(s)) return;
    if (!r_.composed) Snapshot(s);

    auto expect = [&](bool holds, const std::string& what) {
      if (!holds) Fault(frame, what);
    };
    const int start = s.startHigh * 256 + s.startLow;
    expect(s.lineCount >= 0 && s.lineCount <= 501, "lineCount " + std::to_string(s.lineCount));
    expect(s.lastPage == (s.lineCount + 1) / 19, "lastPage " + std::to_string(s.lastPage));
    expect(s.currentPage >= 0 && s.currentPage <= s.lastPage,
           "currentPage " + std::to_string(s.currentPage) + " outside 0.." + std::to_string(s.lastPage));
    expect(s.scrollSpeed >= 1 && s.scrollSpeed <= 4, "scrollSpeed " + std::to_string(s.scrollSpeed));
    expect(s.textFormat == 1 || s.textFormat == -1, "textFormat " + std::to_string(s.textFormat));
    for (auto [name, value] : {std::pair{"textRed", s.textRed}, std::pair{"textGreen", s.textGreen},
                               std::pair{"textBlue", s.textBlue}}) {
      expect(value >= 0 && value <= 63, std::string(name) + " " + std::to_string(value));
    }
    for (auto [name, value] : {std::pair{"redStep", s.redStep}, std::pair{"greenStep", s.greenStep},
                               std::pair{"blueStep", s.blueStep}}) {
      expect(value == 1 || value == -1, std::string(name) + " " + std::to_string(value));
    }
    expect(s.splitLine == kSplitLine, "splitLine " + std::to_string(s.splitLine));
    expect(s.startLow >= 0 && s.startLow <= 255, "startLow " + std::to_string(s.startLow));
    expect(start >= static_cast<int>(kRestStart) && start <= 33920 && (start - 6400) % 160 == 0,
           "display start fields " + std::to_string(s.startHigh) + "/" + std::to_string(s.startLow));
    if (shown && shown->graphics) {
      expect(machine_->pic().irq_masked(1), "IRQ1 unmasked while the viewer runs");
      // After a turn the register rests a step above 6400, the fields at 6400 itself. The last
      // frame at rest may be handed over just after the next turn's first write, which moves the
      // fields on by one step: then that turn must show in the next frame.
      if (phase_ == Phase::kRest && rest_ != kRestStart) {
        const bool one_step_in = start == static_cast<int>(kRestStart) + 160 * s.scrollSpeed;
        expect(!one_step_pending_, "fields moved on, but no turn followed");
        one_step_pending_ = one_step_in;
        expect(start == static_cast<int>(kRestStart) || one_step_in,
               "fields at " + std::to_string(start) + " between turns, not 25/0");
      }
      if (phase_ == Phase::kOut || phase_ == Phase::kBack) {
        expect(s.scrollSpeed == speed_, "scrollSpeed changed during a turn");
        expect(s.currentPage == page_, "currentPage changed during a turn");
      }
    }
    if (!shown && start != static_cast<int>(kRestStart)) {
      interrupted_at_ = "display start fields " + std::to_string(s.startHigh) + "/" +
                        std::to_string(s.startLow) + " when leaving";
    }
  }

  void Snapshot(const viewer::ViewerState& s) {
    r_.composed = true;
    Loaded l;
    l.lineCount = s.lineCount;
    l.lastPage = s.lastPage;
    l.checkTotal = s.checkTotal;
    l.fileName = std::string(s.fileName.view());
    for (int i = 0; i < s.lineCount && s.LineTable.contains(i); ++i) {
      l.lines.emplace_back(s.LineTable(i).view());
    }
    r_.loaded = std::move(l);
  }

  // The display start a frame was scanned from follows the shape of a page turn: at rest, then
  // 6400 + 160 x speed x k for k = 0 .. 168 \ speed going out (the last value held while the rows
  // are written), then back down by the same steps to one step above 6400, where it rests.
  void FollowDisplayStart(const pc::Frame& f) {
    const std::uint32_t start = f.start_address;
    const std::uint32_t stride = kStepBytes * static_cast<std::uint32_t>(speed_);
    if (f.graphics && phase_ != Phase::kStarting && f.line_compare != kSplitLine &&
        phase_ != Phase::kText && phase_ != Phase::kLost) {
      Fault(f.number, "split line " + std::to_string(f.line_compare));
    }
    if (f.graphics && r_.composed) {
      const auto dac = f.dac7;
      if (have_dac_ && dac != dac_) ++r_.colour_steps;
      dac_ = dac;
      have_dac_ = true;
    }
    switch (phase_) {
      case Phase::kStarting:
        if (!f.graphics) {
          if (seen_graphics_) phase_ = Phase::kText;
          return;
        }
        seen_graphics_ = true;
        if (start == kRestStart) {
          phase_ = Phase::kRest;
          rest_ = kRestStart;
        } else if (start != 0) {
          Lost(f.number, "display start " + std::to_string(start) + " before the screen was composed");
        }
        return;
      case Phase::kRest:
        if (!f.graphics) {
          phase_ = Phase::kText;
          return;
        }
        if (start == rest_) return;
        BeginTurn(f.number, start);
        return;
      case Phase::kOut:
        if (!f.graphics) return Interrupted(f.number);
        if (k_ < frames_ && start == kRestStart + stride * (k_ + 1)) {
          ++k_;
        } else if (k_ == frames_ && start == kRestStart + stride * k_) {
          // Still at the last value going out while the new page is written.
        } else if (k_ == frames_ && start == kRestStart + stride * (k_ + 1)) {
          phase_ = Phase::kBack;
          k_ = frames_ + 1;
        } else {
          Lost(f.number, "display start " + std::to_string(start) + " in step " + std::to_string(k_) +
                             " going out at speed " + std::to_string(speed_));
        }
        return;
      case Phase::kBack:
        if (!f.graphics && k_ == 2) {
          // Esc was waiting: the viewer left before the turn's last value could be shown.
          phase_ = Phase::kText;
          ++r_.turns;
          return;
        }
        if (!f.graphics) return Interrupted(f.number);
        if (start == kRestStart + stride * (k_ - 1)) {
          if (--k_ == 1) {
            phase_ = Phase::kRest;
            rest_ = start;
            ++r_.turns;
          }
        } else {
          Lost(f.number, "display start " + std::to_string(start) + " in step " + std::to_string(k_) +
                             " coming back at speed " + std::to_string(speed_));
        }
        return;
      case Phase::kText:
        if (f.graphics) Lost(f.number, "graphics mode again after leaving");
        return;
      case Phase::kLost:
        return;
    }
  }

  void BeginTurn(std::uint64_t frame, std::uint32_t start) {
    if (!state_) return Lost(frame, "display start moved with no program running");
    speed_ = state_->scrollSpeed;
    if (speed_ < 1 || speed_ > 4) return Lost(frame, "turn at speed " + std::to_string(speed_));
    frames_ = static_cast<std::uint32_t>(kSlideSteps / speed_);
    const std::uint32_t stride = kStepBytes * static_cast<std::uint32_t>(speed_);
    // From rest at 6400 itself the turn's first frame looks like rest; the second shows the step.
    k_ = rest_ == kRestStart ? 1 : 0;
    if (start != kRestStart + stride * k_) {
      return Lost(frame, "display start " + std::to_string(start) + " after resting at " +
                             std::to_string(rest_) + " is no turn at speed " + std::to_string(speed_));
    }
    const int page = state_->currentPage;
    if (page != last_page_ + 1 && page != last_page_ - 1) {
      Fault(frame, "turn to page " + std::to_string(page) + " from page " + std::to_string(last_page_));
    }
    page_ = page;
    last_page_ = page;
    one_step_pending_ = false;
    phase_ = Phase::kOut;
  }

  // Only a run-time error may end the viewer in the middle of a turn; whether one did is known
  // at the end.
  void Interrupted(std::uint64_t frame) {
    interrupted_at_ = "text mode in frame " + std::to_string(frame);
    phase_ = Phase::kText;
  }

  void Lost(std::uint64_t frame, const std::string& what) {
    Fault(frame, what);
    phase_ = Phase::kLost;
  }

  const WatchOptions& options_;
  WatchResult& r_;
  pc::Machine* machine_ = nullptr;
  const viewer::ViewerState* state_ = nullptr;
  bool powered_off_ = false;

  Phase phase_ = Phase::kStarting;
  bool seen_graphics_ = false;
  std::uint32_t rest_ = kRestStart;
  int speed_ = 0;
  std::uint32_t frames_ = 0;  // 168 \ speed: the last step index of a slide
  std::uint32_t k_ = 0;
  int page_ = 0, last_page_ = 0;
  bool one_step_pending_ = false;  // fields one step into a turn the frames have not shown yet
  std::optional<std::string> interrupted_at_;  // how a turn was seen cut short
  std::array<std::uint8_t, 3> dac_{};
  bool have_dac_ = false;
};

// Leaves the state record unwatched however the program goes: its end unwinds through here.
class WatchedScope {
 public:
  WatchedScope(Watcher& w, const viewer::ViewerState& s) : w_(w) { w_.watch(&s); }
  ~WatchedScope() { w_.final_look(); }
  WatchedScope(const WatchedScope&) = delete;
  WatchedScope& operator=(const WatchedScope&) = delete;

 private:
  Watcher& w_;
};

void CheckMachineAfterEnd(pc::Machine& m, Watcher& w, bool trapped) {
  auto expect = [&](bool holds, const std::string& what) {
    if (!holds) w.Fault(0, what);
  };
  expect(!m.pic().irq_masked(1), "IRQ1 left masked");
  expect(m.dos().vectors_as_at_start(), "interrupt vectors not given back");
  expect(m.dos().get_ctrl_break() == m.config().ctrl_break_initial, "Ctrl-Break setting not given back");
  expect(m.dos().open_files() == 0, std::to_string(m.dos().open_files()) + " files left open");
  expect(m.bus_read8(kBiosModeByte) == 0x03, "video mode " + std::to_string(m.bus_read8(kBiosModeByte)) +
                                                  " left, not 03h");
  if (const auto how = w.interrupted(); how && !trapped) {
    w.Fault(0, "left in the middle of a page turn with no error trapped (" + *how + ")");
  }
  for (int row = 0; row < 25; ++row) {
    std::string text;
    for (int col = 0; col < 80; ++col) {
      text.push_back(static_cast<char>(m.bus_read8(kTextBuffer + static_cast<std::uint32_t>((row * 80 + col) * 2))));
    }
    const std::uint8_t attr = m.bus_read8(kTextBuffer + static_cast<std::uint32_t>(row * 160 + 1));
    std::string want = row < 3 ? std::string(kFarewell[static_cast<std::size_t>(row)]) : std::string();
    want.resize(80, ' ');
    expect(text == want, "text row " + std::to_string(row + 1) + " reads \"" + text + "\"");
    if (row < 3) {
      expect(attr == kFarewellColours[static_cast<std::size_t>(row)],
             "text row " + std::to_string(row + 1) + " in colour " + std::to_string(attr));
    }
  }
}

void Watcher::on_end(pc::Machine& machine, const rt::ProgramOutcome& outcome) {
  if (!outcome.ended) {
    if (r_.faults.empty()) Fault(0, "the program did not end");
    return;
  }
  if (outcome.exit_code != 0) Fault(0, "exit code " + std::to_string(outcome.exit_code));
  CheckMachineAfterEnd(machine, *this, outcome.trapped.has_value());
}

}  // namespace

std::string WatchResult::faults_text() const {
  std::string text;
  for (const std::string& f : faults) text += f + "\n";
  return text;
}

WatchResult WatchViewer(const WatchOptions& options) {
  WatchResult result;
  Watcher watcher(options, result);
  static const pc::Font blank{};
  host::FolderFileSource folder(options.dir);
  host::SessionOptions session;
  session.files = options.files ? options.files : &folder;
  session.key_feed = options.keys;
  // One frame past the watch's limit: the watcher calls a run that long hung and stops it itself.
  session.frames = options.max_frames + 1;
  session.font = options.font ? options.font : &blank;
  session.program = [&](rt::Runtime& runtime) {
    viewer::ViewerProgram program(runtime, options.check);
    WatchedScope scope(watcher, program.state());
    program.Run();
  };
  result.outcome = host::RunSession(session, &watcher).outcome;
  return result;
}

RunFolder::RunFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lystran-rel-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a scratch folder");
  path_ = pattern;
}

RunFolder::~RunFolder() {
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void RunFolder::put_document(const std::string& name, const std::string& bytes) {
  if (!current_.empty() && current_ != name) ::unlink((path_ / current_).c_str());
  current_ = name;
  const int fd = ::open((path_ / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot write " + (path_ / name).string());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("cannot write " + (path_ / name).string());
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace reliability
