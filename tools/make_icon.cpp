// lystran-icon: the desktop entry's icon, cut from a picture of the start screen and scaled
// nearest-neighbour, so its pixels stay the VGA's own.
//
//   lystran-icon START.png X Y SIDE OUT.png SIZE
//
// takes the SIDE x SIDE square at (X, Y) of START.png and writes it SIZE x SIZE into OUT.png.
#include <png.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/picture_scaling.h"
#include "host/formats/png_writer.h"

namespace {

// Pixels lie row after row without padding, so (x, y) is rgba[y * width + x]. Each element holds
// the bytes red, green, blue, alpha in memory order.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgba;
};

Picture ReadPng(const char* file) {
  png_image image{};
  // libpng's simplified reader needs the version set and the rest of the struct zeroed before the
  // first call.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file)) {
    throw std::runtime_error(std::string(file) + ": " + image.message);
  }
  // Chosen between the two read calls, this makes libpng convert palette, grey or RGB input to
  // four bytes a pixel, which is what the buffer below is sized for.
  image.format = PNG_FORMAT_RGBA;
  Picture p;
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  p.rgba.resize(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height));
  // A row stride of 0 means tightly packed rows.
  if (!png_image_finish_read(&image, nullptr, p.rgba.data(), 0, nullptr)) {
    const std::string message = image.message;
    png_image_free(&image);
    throw std::runtime_error(std::string(file) + ": " + message);
  }
  return p;
}

int Number(std::string_view text, const char* what) {
  int n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // from_chars stops quietly at the first character that is no digit, so "12px" yields 12 and is
  // caught only by the end test. Too large a value shows up in ec, and a minus sign parses, hence
  // the test of n.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n < 0) {
    throw std::invalid_argument(std::string(what) + ": \"" + std::string(text) + "\" is not a number 0 or more");
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fputs("usage: lystran-icon START.png X Y SIDE OUT.png SIZE\n", stderr);
    return 2;
  }
  int x = 0, y = 0, side = 0, size = 0;
  // Argument errors are caught apart from the work below, before a file is opened: they exit with
  // 2, failures in reading, cutting or writing with 1.
  try {
    x = Number(argv[2], "X");
    y = Number(argv[3], "Y");
    side = Number(argv[4], "SIDE");
    size = Number(argv[6], "SIZE");
    if (side == 0 || size == 0) throw std::invalid_argument("SIDE and SIZE must be 1 or more");
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "lystran-icon: %s\n", e.what());
    return 2;
  }
  try {
    const Picture start = ReadPng(argv[1]);
    if (x + side > start.width || y + side > start.height) {
      throw std::runtime_error(std::string(argv[1]) + " is " + std::to_string(start.width) + "x" +
                               std::to_string(start.height) + ", too small for that square");
    }
    std::vector<std::uint32_t> square(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
    for (int row = 0; row < side; ++row) {
      // Copied row by row because source rows are start.width apart but square rows only side
      // apart. With X 10, Y 20, SIDE 32 and a 640-wide picture, row 1 goes from index 21 * 640 +
      // 10 = 13450 to index 32.
      std::memcpy(&square[static_cast<std::size_t>(row * side)],
                  &start.rgba[static_cast<std::size_t>((y + row) * start.width + x)],
                  static_cast<std::size_t>(side) * sizeof(std::uint32_t));
    }
    std::vector<std::uint32_t> icon(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
    host::NearestScaler().scale(square.data(), side, side, icon.data(), static_cast<std::size_t>(size),
                                host::PictureRect{0, 0, size, size});
    host::WritePng(argv[5], size, size, icon);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lystran-icon: %s\n", e.what());
    return 1;
  }
  return 0;
}
