// Reads an animated GIF back the way a viewer shows it, for the tests of what the recorder wrote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace gif_reader {

struct Picture {
  int left = 0, top = 0, width = 0, height = 0;
  int delay_cs = -1;     // -1: no graphics control block
  int disposal = -1;
  int colours = 0;       // size of its local colour table, 0 when it has none
};

// The whole screen once picture `index` is drawn, pixels 0x00BBGGRR.
using CanvasVisitor = std::function<void(int index, const std::vector<std::uint32_t>& canvas)>;

struct Animation {
  int width = 0, height = 0;
  bool loops = false;    // NETSCAPE2.0 loop extension present
  std::vector<Picture> pictures;
};

// nullopt with `error` set when the file is not a GIF giflib can read.
std::optional<Animation> Read(const std::filesystem::path& file, std::string& error,
                              const CanvasVisitor& visit = {});

}  // namespace gif_reader
