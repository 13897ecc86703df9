// Inner loops that have an AVX2 form beside the portable one take the AVX2 form where the CPU has
// it, chosen once. Tests pin each form in turn to hold them to the same result.
#pragma once

namespace host {

enum class VectorPath { kPortable, kAvx2 };
// What a loop takes unless pinned, where the CPU has it.
inline constexpr VectorPath kFastestPath = VectorPath::kAvx2;

// Whether this CPU runs `path`; the portable one it always does.
inline bool VectorPathAvailable(VectorPath path) {
  if (path == VectorPath::kPortable) return true;
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace host
