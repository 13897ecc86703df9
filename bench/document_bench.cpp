// Preparing a person's file, read from disk to the integrity pair: the shipped document, and a
// 3 GB sparse file, which is to start as fast because only the start the shown lines need is read.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include "bench_support.h"
#include "host/document/document_prep.h"

namespace bench {

namespace {

void Prepare(benchmark::State& state, const std::filesystem::path& file) {
  for (auto _ : state) {
    const document_prep::PreparedPersonsFile prepared = document_prep::PreparePersonsFile(file);
    if (!prepared.ok()) {
      state.SkipWithError(prepared.error.c_str());
      return;
    }
    benchmark::DoNotOptimize(prepared.document.check);
  }
}

void BM_PrepareShippedDocument(benchmark::State& state) { Prepare(state, ShippedDocument()); }

void BM_PrepareSparse3GB(benchmark::State& state) {
  ScratchDir dir;
  const std::filesystem::path file = dir.path() / "sparse.txt";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const bool made = fd >= 0 && ::ftruncate(fd, off_t{3} << 30) == 0;
  if (fd >= 0) ::close(fd);
  if (!made) {
    state.SkipWithError("cannot make a 3 GB sparse file in the temporary folder");
    return;
  }
  Prepare(state, file);
}

}  // namespace

BENCHMARK(BM_PrepareShippedDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareSparse3GB)->Unit(benchmark::kMillisecond);

}  // namespace bench
