/*
 * Writes tiny images with host::WritePng and checks the result by reading the file back through
 * libpng's simplified API; a second case checks that a failed write names its path.
 */
#include "host/formats/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "support/test_support.h"

namespace {

// The cast keeps the bytes in memory order r, g, b, alpha, which is how PNG_FORMAT_RGBA lays them
// out, whatever the machine's byte order.
std::uint32_t Rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return std::bit_cast<std::uint32_t>(std::array<std::uint8_t, 4>{r, g, b, 0xff});
}

TEST(PngWriter, WritesThePixelsInOrder) {
  testing_support::ScratchDir dir;
  const auto file = dir.path() / "p.png";
  const std::vector<std::uint32_t> pixels = {Rgba(255, 0, 0), Rgba(0, 255, 0), Rgba(0, 0, 255),
                                             Rgba(1, 2, 3),   Rgba(252, 253, 254), Rgba(0, 0, 0)};
  host::WritePng(file, 3, 2, pixels);

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str())) << image.message;
  EXPECT_EQ(image.width, 3u);
  EXPECT_EQ(image.height, 2u);
  // Set after the header is read, since that call fills in the file's own format; finish_read
  // converts to the one chosen here.
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint32_t> back(6);
  // A row stride of 0 means tightly packed rows, so 3 x 2 pixels fill the six elements exactly.
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr)) << image.message;
  EXPECT_EQ(back, pixels);
}

TEST(PngWriter, UnwritableFileNamesIt) {
  testing_support::ScratchDir dir;
  const auto file = dir.path() / "missing" / "p.png";
  try {
    host::WritePng(file, 1, 1, std::vector<std::uint32_t>{Rgba(0, 0, 0)});
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
  }
}

}  // namespace
