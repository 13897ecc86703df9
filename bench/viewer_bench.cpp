// The viewer in-process on the virtual clock: a whole page turn with every frame scanned out, the
// start to the key loop, and the idle key loop. Only the part named is timed; the runs around it
// (start-up, the key presses before it) are not.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "host/common/console_font.h"
#include "pc/font.h"
#include "pc/kbc.h"
#include "pc/machine.h"

namespace bench {

namespace {

constexpr std::uint8_t kCursorDown = 0x50, kKeypadMinus = 0x4a, kRelease = 0x80;
// Matches no key of the key loop: a byte the viewer reads and ignores.
constexpr std::uint8_t kUnusedByte = 0xaa;

// A turn at speed 1 starts at 6400 and shows 33280 in its last frame going out; the last frame
// coming back shows 6400 + 160.
constexpr std::uint32_t kLastOut = 33280, kLastBack = 6560;
constexpr std::uint64_t kSpeedDownAt = 20, kTurnAt = 60;
constexpr std::uint64_t kGiveUpAfter = 2000;

// Keypad minus (speed 2 to 1), then cursor down; the clock runs from the frame the cursor-down
// key arrives until the frame that shows the view back at rest.
class TurnProbe final : public pc::FrameSink, public pc::KeySource {
 public:
  explicit TurnProbe(bool render) : render_(render) {}

  void on_frame(const pc::Frame& frame) override {
    if (render_) frame.render(PictureBuffer());
    if (!turning_) {
      if (frame.number > kGiveUpAfter) throw pc::PowerOff{};
      return;
    }
    ++frames_;
    if (frame.start_address == kLastOut) {
      went_out_ = true;
    } else if (went_out_ && frame.start_address == kLastBack) {
      end_ = Clock::now();
      finished_ = true;
      throw pc::PowerOff{};
    }
    if (frames_ > kGiveUpAfter) throw pc::PowerOff{};
  }

  void on_frame(std::uint64_t number, pc::Kbc& kbc) override {
    if (number == kSpeedDownAt) kbc.receive(kKeypadMinus);
    if (number == kSpeedDownAt + 1) kbc.receive(kKeypadMinus | kRelease);
    if (number == kTurnAt) {
      kbc.receive(kCursorDown);
      turning_ = true;
      start_ = Clock::now();
    }
    if (number == kTurnAt + 1) kbc.receive(kCursorDown | kRelease);
  }

  void wait(const pc::Wait&, pc::Kbc&) override {}

  bool finished() const { return finished_; }
  double seconds() const { return Seconds(start_, end_); }
  std::uint64_t frames() const { return frames_; }

 private:
  bool render_;
  bool turning_ = false, went_out_ = false, finished_ = false;
  std::uint64_t frames_ = 0;
  Clock::time_point start_, end_;
};

// Notices the first read of the keyboard data port, which only the key loop makes: a byte is sent
// at frame 1 and the controller's status shows when it has been taken. Then counts `idle_frames`
// more frames and switches off.
class KeyLoopProbe final : public pc::FrameSink, public pc::KeySource {
 public:
  explicit KeyLoopProbe(std::uint64_t idle_frames) : idle_frames_(idle_frames) {}

  void start() { start_ = Clock::now(); }

  void on_frame(const pc::Frame& frame) override {
    if (!in_loop_) {
      if (frame.number > kGiveUpAfter) throw pc::PowerOff{};
      return;
    }
    if (++idle_ >= idle_frames_) {
      idle_end_ = Clock::now();
      finished_ = true;
      throw pc::PowerOff{};
    }
  }

  void on_frame(std::uint64_t, pc::Kbc& kbc) override {
    if (!sent_) {
      kbc.receive(kUnusedByte);
      sent_ = true;
      return;
    }
    constexpr std::uint8_t kOutputFull = 0x01;
    if (!in_loop_ && (kbc.read(pc::Kbc::kStatusPort) & kOutputFull) == 0) {
      in_loop_ = true;
      loop_at_ = Clock::now();
      if (idle_frames_ == 0) {
        finished_ = true;
        throw pc::PowerOff{};
      }
    }
  }

  void wait(const pc::Wait&, pc::Kbc&) override {}

  bool finished() const { return finished_; }
  double start_seconds() const { return Seconds(start_, loop_at_); }
  double idle_seconds() const { return Seconds(loop_at_, idle_end_); }

 private:
  std::uint64_t idle_frames_;
  bool sent_ = false, in_loop_ = false, finished_ = false;
  std::uint64_t idle_ = 0;
  Clock::time_point start_, loop_at_, idle_end_;
};

void PageTurn(benchmark::State& state, bool render) {
  ScratchDir dir;
  dir.write("nolt.txt", ProseDocument(19 * 6));
  const viewer::DocumentCheck check = ComputeCheck(dir.path(), 20);
  std::uint64_t frames = 0;
  for (auto _ : state) {
    TurnProbe probe(render);
    RunViewerOnce(dir.path(), check, probe, probe);
    if (!probe.finished()) {
      state.SkipWithError("the page turn at speed 1 did not come back to rest");
      return;
    }
    frames = probe.frames();
    state.SetIterationTime(probe.seconds());
  }
  state.counters["frames"] = static_cast<double>(frames);
}

void BM_PageTurnSpeed1(benchmark::State& state) { PageTurn(state, true); }
BENCHMARK(BM_PageTurnSpeed1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same turn with no scanout: what the emulation itself costs.
void BM_PageTurnSpeed1NoScanout(benchmark::State& state) { PageTurn(state, false); }
BENCHMARK(BM_PageTurnSpeed1NoScanout)->UseManualTime()->Unit(benchmark::kMillisecond);

void KeyLoop(benchmark::State& state, std::uint64_t idle_frames) {
  ScratchDir dir;
  dir.write("nolt.txt", ReadFile(ShippedDocument()));
  const viewer::DocumentCheck check = BuiltInCheck();
  for (auto _ : state) {
    KeyLoopProbe probe(idle_frames);
    probe.start();
    RunViewerOnce(dir.path(), check, probe, probe);
    if (!probe.finished()) {
      state.SkipWithError("the viewer never reached its key loop");
      return;
    }
    state.SetIterationTime(idle_frames == 0 ? probe.start_seconds() : probe.idle_seconds());
  }
}

// From a powered-off machine (the font already loaded) to the key loop's first read.
void BM_StartToKeyLoop(benchmark::State& state) { KeyLoop(state, 0); }
BENCHMARK(BM_StartToKeyLoop)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_IdleFrames10000(benchmark::State& state) { KeyLoop(state, 10000); }
BENCHMARK(BM_IdleFrames10000)->UseManualTime()->Unit(benchmark::kMillisecond);

// What a front end pays before the machine starts.
void BM_FontLoad(benchmark::State& state) {
  const auto path = host::FindConsoleFont();
  if (!path) {
    state.SkipWithError("no console font");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(host::ReadConsoleFont(*path));
}
BENCHMARK(BM_FontLoad)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace bench
