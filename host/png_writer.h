// Writes a frame as a PNG picture (8-bit RGB).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace host {

// `rgba` holds width x height pixels, bytes R, G, B, A in memory order (alpha is dropped).
// Throws std::runtime_error naming the file when it cannot be written.
void WritePng(const std::filesystem::path& file, int width, int height,
              std::span<const std::uint32_t> rgba);

}  // namespace host
