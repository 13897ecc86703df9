// The window's picture scaled whole into a target of the X11 layout: the nearest scale of the
// default look at 2x and 3x, against the filtered scaler of --fill and --crt at window sizes of
// every kind (a frame of a page turn redraws most of the picture).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "host/common/picture_scaling.h"

namespace bench {

namespace {

std::vector<std::uint32_t> Picture() {
  std::vector<std::uint32_t> p(std::size_t{640} * 480);
  for (std::size_t i = 0; i < p.size(); ++i)
    p[i] = 0xff000000u | static_cast<std::uint32_t>((i * 2654435761u) >> 8);
  return p;
}

constexpr host::PixelLayout kX11{16, 8, 0, 0};

void BM_NearestScale(benchmark::State& state) {
  const std::vector<std::uint32_t> source = Picture();
  const auto width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  std::vector<std::uint32_t> target(static_cast<std::size_t>(width) *
                                    static_cast<std::size_t>(height));
  host::NearestScaler scaler;
  for (auto _ : state) {
    scaler.scale(source.data(), 640, 480, target.data(), static_cast<std::size_t>(width),
                 {0, 0, width, height}, kX11);
    benchmark::DoNotOptimize(target.data());
  }
}

// range(2): 1 smooth (--fill), range(3): 1 scan lines (--crt).
void BM_FilteredScale(benchmark::State& state) {
  const std::vector<std::uint32_t> source = Picture();
  const auto width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  std::vector<std::uint32_t> target(static_cast<std::size_t>(width) *
                                    static_cast<std::size_t>(height));
  host::FilteredScaler scaler;
  scaler.set(640, 480, {0, 0, width, height}, state.range(2) != 0, state.range(3) != 0);
  for (auto _ : state) {
    scaler.draw(source.data(), target.data(), static_cast<std::size_t>(width), kX11, {0, height});
    benchmark::DoNotOptimize(target.data());
  }
}

}  // namespace

BENCHMARK(BM_NearestScale)->Args({1280, 960})->Args({1920, 1440})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FilteredScale)
    ->Args({1280, 960, 0, 1})
    ->Args({1280, 960, 1, 0})
    ->Args({1024, 768, 1, 0})
    ->Args({1440, 1080, 1, 1})
    ->Args({1920, 1440, 1, 1})
    ->Args({2880, 2160, 1, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace bench
