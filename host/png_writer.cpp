/*
 * Checks a picture's size, repacks its four-byte pixels as RGB and has libpng's simplified API
 * write them to a file, with any failure thrown as an exception that names the file.
 */
#include "host/png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace host {

void WritePng(const std::filesystem::path& file, int width, int height,
              std::span<const std::uint32_t> rgba) {
  const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (width <= 0 || height <= 0 || rgba.size() < pixels) {
    throw std::runtime_error("cannot write " + file.string() + ": no picture");
  }
  std::vector<std::uint8_t> rgb(pixels * 3);
  for (std::size_t i = 0; i < pixels; ++i) {
    // Going through memcpy keeps the bytes in memory order whatever the machine's endianness; the
    // fourth is left behind.
    std::uint8_t bytes[4];
    std::memcpy(bytes, &rgba[i], 4);
    std::memcpy(&rgb[3 * i], bytes, 3);
  }

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(errno));
  const int ok = png_image_write_to_stdio(&image, out, 0, rgb.data(), 0, nullptr);
  std::string message = ok ? "" : image.message;
  png_image_free(&image);
  // Buffered data may reach the disk only at fclose, so its failure counts too, unless libpng has
  // already given a message.
  if (std::fclose(out) != 0 && ok) message = std::strerror(errno);
  if (!message.empty()) throw std::runtime_error("cannot write " + file.string() + ": " + message);
}

}  // namespace host
