// Scanout of one mode-12h frame with a split line, against the memory-speed limit: writing the same
// 640 x 480 RGBA picture with memset or memcpy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_support.h"
#include "pc/bios.h"
#include "pc/machine.h"

namespace bench {

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr std::size_t kPictureBytes = std::size_t{kWidth} * kHeight * 4;

class RenderingSink final : public pc::FrameSink {
 public:
  void on_frame(const pc::Frame& frame) override {
    frame.render(PictureBuffer());
    ++frames_;
  }
  std::uint64_t frames() const { return frames_; }

 private:
  std::uint64_t frames_ = 0;
};

void Crtc(pc::Machine& m, std::uint8_t index, std::uint8_t value) {
  m.out8(0x3d4, index);
  m.out8(0x3d5, value);
}

std::uint8_t CrtcRead(pc::Machine& m, std::uint8_t index) {
  m.out8(0x3d4, index);
  return m.in8(0x3d5);
}

// The viewer's screen in outline: every cell of the 80 x 30 grid holds a character in one of the
// 16 colours, so every plane has set and clear bits; split at line 366, display start 6400.
void ComposeSplitScreen(pc::Machine& m) {
  pc::Bios& bios = m.bios();
  bios.set_mode(0x12);
  for (std::uint8_t row = 0; row < 30; ++row) {
    for (std::uint8_t column = 0; column < 80; ++column) {
      bios.set_cursor(0, row, column);
      const auto ch = static_cast<std::uint8_t>(0x21 + (row * 80 + column) % 94);
      bios.write_char_attr(ch, 0, static_cast<std::uint8_t>(1 + (row + column) % 15), 1);
    }
  }
  constexpr std::uint16_t kSplit = 366;
  Crtc(m, 0x18, kSplit & 0xff);
  Crtc(m, 0x07, static_cast<std::uint8_t>((CrtcRead(m, 0x07) & ~0x10) | ((kSplit >> 8) & 1) << 4));
  Crtc(m, 0x09, static_cast<std::uint8_t>((CrtcRead(m, 0x09) & ~0x40) | ((kSplit >> 9) & 1) << 6));
  constexpr std::uint16_t kStart = 6400;
  Crtc(m, 0x0c, kStart >> 8);
  Crtc(m, 0x0d, kStart & 0xff);
}

// One frame handed to a sink that scans it out, the way a front end receives it.
void BM_Scanout(benchmark::State& state) {
  RenderingSink sink;
  pc::MachineConfig config;
  config.font = &ConsoleFont();
  pc::Machine machine(config, &sink);
  ComposeSplitScreen(machine);
  machine.run_to_next_frame();  // the first frame with the composed screen
  for (auto _ : state) {
    machine.run_to_next_frame();
    benchmark::DoNotOptimize(PictureBuffer().data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPictureBytes));
  state.counters["frames"] = static_cast<double>(sink.frames());
}
BENCHMARK(BM_Scanout)->Unit(benchmark::kMicrosecond);

// The same after every visible byte of video memory was written anew (all four planes, through the
// processor's window): the scanout of a frame whose whole picture changed, the writes included.
void BM_ScanoutAfterFullRewrite(benchmark::State& state) {
  RenderingSink sink;
  pc::MachineConfig config;
  config.font = &ConsoleFont();
  pc::Machine machine(config, &sink);
  ComposeSplitScreen(machine);
  machine.run_to_next_frame();
  constexpr std::uint32_t kWindow = 0xa0000, kVisibleBytes = 80 * 480;
  std::uint8_t value = 0;
  for (auto _ : state) {
    ++value;
    for (std::uint32_t i = 0; i < kVisibleBytes; ++i) {
      machine.bus_write8(kWindow + i, static_cast<std::uint8_t>(value + i));
    }
    machine.run_to_next_frame();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ScanoutAfterFullRewrite)->Unit(benchmark::kMicrosecond);

// The memory-speed limit: the same picture written by memset, and copied by memcpy.
void BM_PictureMemset(benchmark::State& state) {
  std::vector<std::uint32_t>& out = PictureBuffer();
  int value = 0;
  for (auto _ : state) {
    std::memset(out.data(), value++ & 0xff, kPictureBytes);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPictureBytes));
}
BENCHMARK(BM_PictureMemset)->Unit(benchmark::kMicrosecond);

void BM_PictureMemcpy(benchmark::State& state) {
  std::vector<std::uint32_t>& out = PictureBuffer();
  std::vector<std::uint32_t> picture(kPictureBytes / 4, 0xff204080u);
  for (auto _ : state) {
    std::memcpy(out.data(), picture.data(), kPictureBytes);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPictureBytes));
}
BENCHMARK(BM_PictureMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace bench
