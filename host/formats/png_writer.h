// Writes a frame as a PNG picture (8-bit RGB).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "host/common/output_file.h"

namespace host {

// `rgba` holds width x height pixels, bytes R, G, B, A in memory order (alpha is dropped).
// Into `out`, which the caller publishes; throws OutputError naming the file.
void WritePng(OutputFile& out, int width, int height, std::span<const std::uint32_t> rgba);
// The whole file at once: it appears complete or not at all. Throws OutputError naming it.
void WritePng(const std::filesystem::path& file, int width, int height,
              std::span<const std::uint32_t> rgba);

}  // namespace host
