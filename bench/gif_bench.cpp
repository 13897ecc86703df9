// What `lystran-record --gif` adds to a run: the viewer on the virtual clock on the shipped
// document, once still (the start screen, frames 101 to 2,100) and once turning pages (cursor
// down held from frame 60 to 660; frames 101 to 700), each with those frames going to a GIF and
// without one. The cost of the GIF is the difference, divided by the frames recorded. The GIF
// starts once the start screen is up, so its first, whole picture counts but the pictures of the
// screen being drawn do not.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "bench_support.h"
#include "host/common/output_file.h"
#include "host/formats/gif_recording.h"
#include "host/formats/gif_writer.h"
#include "pc/kbc.h"
#include "pc/machine.h"

namespace bench {

namespace {

constexpr std::uint8_t kCursorDown = 0x50, kRelease = 0x80;

constexpr std::uint64_t kFirstRecorded = 101;

struct GifRun {
  std::uint64_t frames;               // the run switches off after this frame
  std::uint64_t press = 0, release = 0;  // cursor down held between these frames (0: never)
};
constexpr GifRun kStill{2100};
constexpr GifRun kTurning{700, 60, 660};

class GifProbe final : public pc::FrameSink, public pc::KeySource {
 public:
  GifProbe(const GifRun& run, host::GifRecording* gif) : run_(run), gif_(gif) {}

  void on_frame(const pc::Frame& frame) override {
    if (gif_ && frame.number >= kFirstRecorded) gif_->on_frame(frame);
    if (frame.number >= run_.frames) throw pc::PowerOff{};
  }
  void on_frame(std::uint64_t number, pc::Kbc& kbc) override {
    if (number == run_.press) kbc.receive(kCursorDown);
    if (number == run_.release) kbc.receive(kCursorDown | kRelease);
  }
  void wait(const pc::Wait&, pc::Kbc&) override {}

 private:
  GifRun run_;
  host::GifRecording* gif_;
};

void GifCost(benchmark::State& state, const GifRun& run, bool gif) {
  ScratchDir dir;
  dir.write("nolt.txt", ReadFile(ShippedDocument()));
  const viewer::DocumentCheck check = BuiltInCheck();
  for (auto _ : state) {
    std::optional<host::OutputFile> file;
    std::optional<host::GifRecording> recording;
    if (gif) recording.emplace(file.emplace(dir.path() / "run.gif"), 1);
    GifProbe probe(run, recording ? &*recording : nullptr);
    RunViewerOnce(dir.path(), check, probe, probe);
    if (recording) {
      recording->finish();
      file->publish();
    }
  }
  state.counters["frames"] = static_cast<double>(run.frames - kFirstRecorded + 1);
}

// The writer alone, without the emulation: frames 101 to 340 of the turning run (one and a half
// turns) as colour numbers, captured once, then written as a GIF again and again. Far less noisy
// than the difference of two whole runs, so it shows what a change to the writer gains.
struct CapturedFrame {
  std::vector<std::uint8_t> numbers;
  std::array<std::uint32_t, 16> colours;
};

class FrameCapture final : public pc::FrameSink, public pc::KeySource {
 public:
  static constexpr std::uint64_t kLast = 340;
  std::vector<CapturedFrame> frames;

  void on_frame(const pc::Frame& frame) override {
    if (frame.number >= kFirstRecorded && frame.graphics) {
      CapturedFrame& f = frames.emplace_back();
      f.colours = frame.colours();
      f.numbers.resize(static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height));
      frame.scan_planar_lines([&](int y, const std::uint8_t* line) {
        std::memcpy(&f.numbers[static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width)], line,
                    static_cast<std::size_t>(frame.width));
      });
    }
    if (frame.number >= kLast) throw pc::PowerOff{};
  }
  void on_frame(std::uint64_t number, pc::Kbc& kbc) override {
    if (number == kTurning.press) kbc.receive(kCursorDown);
  }
  void wait(const pc::Wait&, pc::Kbc&) override {}
};

void BM_TurningGifWriter(benchmark::State& state) {
  ScratchDir dir;
  dir.write("nolt.txt", ReadFile(ShippedDocument()));
  FrameCapture capture;
  RunViewerOnce(dir.path(), BuiltInCheck(), capture, capture);
  for (auto _ : state) {
    host::GifWriter writer(dir.path() / "run.gif", 640, 480);
    for (const CapturedFrame& f : capture.frames) writer.add(f.numbers, f.colours, 2);
    writer.close();
  }
  state.counters["frames"] = static_cast<double>(capture.frames.size());
  state.counters["per_frame"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(capture.frames.size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);  // seconds
}
BENCHMARK(BM_TurningGifWriter)->Unit(benchmark::kMillisecond);

void BM_StillRun(benchmark::State& state) { GifCost(state, kStill, false); }
BENCHMARK(BM_StillRun)->Unit(benchmark::kMillisecond);
void BM_StillRunGif(benchmark::State& state) { GifCost(state, kStill, true); }
BENCHMARK(BM_StillRunGif)->Unit(benchmark::kMillisecond);
void BM_TurningRun(benchmark::State& state) { GifCost(state, kTurning, false); }
BENCHMARK(BM_TurningRun)->Unit(benchmark::kMillisecond);
void BM_TurningRunGif(benchmark::State& state) { GifCost(state, kTurning, true); }
BENCHMARK(BM_TurningRunGif)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace bench
