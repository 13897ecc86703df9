#include "host/picture_scaling.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PictureScaling, FitsFourToThreeWithIntegerScaleWhereItFits) {
  struct Case {
    int window_width, window_height;
    host::PictureRect expected;
  } cases[] = {
      {640, 480, {0, 0, 640, 480}},
      {1280, 960, {0, 0, 1280, 960}},
      {1280, 1024, {0, 32, 1280, 960}},     // letterbox top and bottom
      {1920, 1080, {320, 60, 1280, 960}},   // 2x; 3x would need 1440 lines
      {1919, 1440, {319, 240, 1280, 960}},  // one column short of 3x
      {2000, 1500, {40, 30, 1920, 1440}},
      {700, 2000, {30, 760, 640, 480}},
      {320, 240, {0, 0, 320, 240}},         // below 1x: the largest 4:3 rectangle
      {500, 200, {117, 0, 266, 200}},
      {400, 600, {0, 150, 400, 300}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::FitPicture(c.window_width, c.window_height), c.expected)
        << c.window_width << "x" << c.window_height;
  }
}

TEST(PictureScaling, InitialScale) {
  struct Case {
    int width, height, scale;
  } cases[] = {
      {1280, 1024, 2}, {1920, 1050, 2}, {3840, 2160, 4}, {1366, 738, 1}, {800, 400, 1}, {0, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::InitialScale(c.width, c.height), c.scale) << c.width << "x" << c.height;
  }
}

std::vector<std::uint32_t> Opaque(int n) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) pixels[static_cast<std::size_t>(i)] = 0xff000000u | static_cast<std::uint32_t>(i + 1);
  return pixels;
}

// Each target pixel shows the source pixel under its top-left corner; outside the rectangle
// nothing is touched. Whole multiples (2x, 3x) and other widths take different paths.
TEST(PictureScaling, NearestNeighbour) {
  struct Case {
    int source_width, source_height;
    host::PictureRect rect;
  } cases[] = {
      {4, 2, {2, 1, 8, 4}},    // 2x
      {4, 2, {1, 0, 12, 6}},   // 3x
      {4, 2, {0, 0, 4, 2}},    // 1x
      {4, 2, {3, 2, 6, 5}},    // 1.5 x 2.5
      {9, 3, {0, 1, 8, 2}},    // shrinking, as a 720-dot text line into 640
  };
  for (const Case& c : cases) {
    const auto source = Opaque(c.source_width * c.source_height);
    const std::size_t pitch = 16;
    std::vector<std::uint32_t> target(pitch * 8, 0xdead);
    host::NearestScaler scaler;
    scaler.scale(source.data(), c.source_width, c.source_height, target.data(), pitch, c.rect);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 16; ++x) {
        const std::uint32_t got = target[static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x)];
        const int rx = x - c.rect.x, ry = y - c.rect.y;
        if (rx < 0 || rx >= c.rect.width || ry < 0 || ry >= c.rect.height) {
          ASSERT_EQ(got, 0xdeadu) << c.rect.width << "x" << c.rect.height << " at " << x << "," << y;
        } else {
          const int sx = rx * c.source_width / c.rect.width, sy = ry * c.source_height / c.rect.height;
          ASSERT_EQ(got, source[static_cast<std::size_t>(sy * c.source_width + sx)])
              << c.rect.width << "x" << c.rect.height << " at " << x << "," << y;
        }
      }
    }
  }
}

// The window surface's own layout, on every scaling path: XRGB8888 (blue in the low byte, what
// X11 gives), the frame's own, and any other.
TEST(PictureScaling, ConvertsToTheTargetLayout) {
  const std::vector<std::uint32_t> source = {0x80332211u, 0xff665544u};  // R 11h, G 22h, B 33h; ...
  struct Case {
    host::PixelLayout layout;
    std::uint32_t first, second;
  } cases[] = {
      {{16, 8, 0, 0}, 0x00112233u, 0x00445566u},
      {{0, 8, 16, 0xff000000u}, 0xff332211u, 0xff665544u},
      {{24, 16, 8, 0xffu}, 0x112233ffu, 0x445566ffu},
  };
  for (const Case& c : cases) {
    for (int width : {2, 4, 3}) {
      std::vector<std::uint32_t> out(static_cast<std::size_t>(width));
      host::NearestScaler scaler;
      scaler.scale(source.data(), 2, 1, out.data(), out.size(), {0, 0, width, 1}, c.layout);
      EXPECT_EQ(out.front(), c.first) << c.layout.red_shift << " " << width;
      EXPECT_EQ(out.back(), c.second) << c.layout.red_shift << " " << width;
    }
  }
}

}  // namespace
