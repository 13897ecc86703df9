// One page of the viewer, 19 rows of 79 characters, written the way the text services write it in
// mode 12h: the cursor set and one character drawn per cell, each an INT 10h call.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"
#include "pc/bios.h"
#include "pc/machine.h"

namespace bench {

namespace {

constexpr int kPageRows = 19, kRowWidth = 79, kFirstRow = 7;

void BM_BiosPage(benchmark::State& state) {
  pc::MachineConfig config;
  config.font = &ConsoleFont();
  pc::Machine machine(config);
  pc::Bios& bios = machine.bios();
  bios.set_mode(0x12);
  const std::string text = ProseDocument(kPageRows);

  for (auto _ : state) {
    std::size_t at = 0;
    for (int row = 0; row < kPageRows; ++row) {
      for (int column = 0; column < kRowWidth; ++column, ++at) {
        const char c = text[at % text.size()];
        machine.firmware_call();
        bios.set_cursor(0, static_cast<std::uint8_t>(kFirstRow + row), static_cast<std::uint8_t>(column));
        machine.firmware_call();
        bios.write_char_attr(static_cast<std::uint8_t>(c < ' ' ? ' ' : c), 0, 7, 1);
      }
    }
    benchmark::ClobberMemory();
  }
  state.counters["s_per_char"] = benchmark::Counter(static_cast<double>(state.iterations()) * kPageRows * kRowWidth,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BiosPage)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace bench
