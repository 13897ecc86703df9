/*
 * Strips alpha from a frame, encodes it with libpng's simplified API and hands the result to an
 * OutputFile in one write. The path overload opens its own OutputFile and publishes it only after
 * the other overload has returned without throwing.
 */
#include "host/formats/png_writer.h"

#include <png.h>

#include <cstring>
#include <string>
#include <vector>

namespace host {

void WritePng(OutputFile& out, int width, int height, std::span<const std::uint32_t> rgba) {
  const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (width <= 0 || height <= 0 || rgba.size() < pixels) {
    // The copy below reads `pixels` elements of rgba, so check() has to throw here.
    out.fail(std::string("no picture"));
    out.check();
  }
  std::vector<std::uint8_t> rgb(pixels * 3);
  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint8_t bytes[4];
    // Copying bytes rather than shifting keeps R, G, B in memory order on any endianness.
    std::memcpy(bytes, &rgba[i], 4);
    std::memcpy(&rgb[3 * i], bytes, 3);
  }

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  // Encoded in memory first: the file sees only whole writes, and every failure is ours to word.
  png_alloc_size_t size = 0;
  std::vector<std::uint8_t> encoded;
  // A null buffer makes this call report only the size needed; the second call does the writing.
  bool ok = png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr) != 0;
  if (ok) {
    encoded.resize(size);
    ok = png_image_write_to_memory(&image, encoded.data(), &size, 0, rgb.data(), 0, nullptr) != 0;
  }
  if (!ok) {
    out.fail(std::string(image.message));
    png_image_free(&image);
    out.check();
  }
  png_image_free(&image);
  out.write(encoded.data(), size);
  out.check();
}

void WritePng(const std::filesystem::path& file, int width, int height,
              std::span<const std::uint32_t> rgba) {
  OutputFile out(file);
  WritePng(out, width, height, rgba);
  out.publish();
}

}  // namespace host
