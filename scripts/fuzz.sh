#!/usr/bin/env bash
# Builds the libFuzzer targets (clang-14 with -fsanitize=fuzzer,address,undefined) and runs each
# for a bounded time, side by side, on its committed seed corpus plus the corpus earlier runs grew
# in the build folder. A finding (crash, failed property, leak, timeout, out of memory) fails the
# script and stays in the target's findings folder, with the log.
#
# usage: scripts/fuzz.sh [SECONDS_PER_TARGET]       (default 60; scripts/fuzz.sh 3600 runs an hour)
# Environment: LYSTRAN_FUZZ_BUILD_DIR (default build-fuzz), LYSTRAN_FUZZ_CXX (default clang++-14).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
build="${LYSTRAN_FUZZ_BUILD_DIR:-$root/build-fuzz}"
cxx="${LYSTRAN_FUZZ_CXX:-clang++-14}"
targets=(byte_reader viewer)
# Inputs of the byte reader repeat up to 8 times; the viewer's are whole documents with keys.
declare -A max_len=([byte_reader]=4096 [viewer]=8192)

if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "fuzz: $cxx not found (Debian packages clang-14 and libclang-rt-14-dev)" >&2
  exit 1
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
      -DLYSTRAN_BUILD_FUZZ=ON -DLYSTRAN_BUILD_TESTS=OFF -DLYSTRAN_BUILD_HOST=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}" >/dev/null

pids=()
for target in "${targets[@]}"; do
  dir="$build/fuzz-runs/$target"
  mkdir -p "$dir/corpus" "$dir/findings"
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="${max_len[$target]}" \
      -timeout=60 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/findings/" \
      "$dir/corpus" "$root/fuzz/corpus/$target" >"$dir/fuzz.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  dir="$build/fuzz-runs/$target"
  if ! wait "${pids[$i]}"; then status=1; fi
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/fuzz.log")"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/fuzz.log")"
  corpus="$(sed -n 's/.*DONE .*corp: \([0-9]*\/[0-9a-zA-Z]*\).*/\1/p' "$dir/fuzz.log")"
  findings="$(ls "$dir/findings" | wc -l)"
  echo "fuzz_$target: ${seconds} s, ${runs:-?} inputs run (${rate:-?}/s), corpus ${corpus:-?} (inputs/bytes), findings $findings"
  if [ "$findings" -ne 0 ]; then
    status=1
    grep -m1 -B2 -A8 -E '^(byte reader|viewer):|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error' \
      "$dir/fuzz.log" >&2 || true
    echo "  findings in $dir/findings, log $dir/fuzz.log" >&2
  fi
done
exit $status
