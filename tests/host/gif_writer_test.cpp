#include "host/gif_writer.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "gif_reader.h"
#include "support/test_support.h"

namespace {

constexpr int kWidth = 20, kHeight = 16;
using Pixels = std::vector<std::uint32_t>;

std::uint32_t Rgb(int r, int g, int b) {
  return 0xff000000u | static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 |
         static_cast<std::uint32_t>(b) << 16;
}

Pixels Opaque(Pixels p) {  // what comes back: no alpha
  for (auto& v : p) v &= 0x00ffffff;
  return p;
}

// A picture that changes in one pixel is stored as that pixel; one that does not change as one
// pixel in the corner; every picture carries its own colours; and drawn one over the other the
// pictures give back exactly what was added.
TEST(GifWriter, PicturesComeBackAsAdded) {
  Pixels plain(kWidth * kHeight, Rgb(0, 0, 170));
  Pixels one_changed = plain;
  one_changed[3 * kWidth + 5] = Rgb(255, 255, 85);
  Pixels colourful(kWidth * kHeight);
  for (int i = 0; i < kWidth * kHeight; ++i) colourful[static_cast<std::size_t>(i)] = Rgb(i % 7 * 40, i / 7 % 6 * 50, 9);

  struct Case {
    const char* what;
    const Pixels& pixels;
    int delay_given, delay_stored;
    int left, top, width, height;
  } cases[] = {
      {"first, all of it", plain, 2, 2, 0, 0, kWidth, kHeight},
      {"one pixel changed", one_changed, 1, 1, 5, 3, 1, 1},
      {"nothing changed", one_changed, 0, 1, 0, 0, 1, 1},
      {"42 colours", colourful, 70000, 65535, 0, 0, kWidth, kHeight},
      {"back to one colour", plain, 12, 12, 0, 0, kWidth, kHeight},
  };

  testing_support::ScratchDir dir;
  const auto file = dir.path() / "a.gif";
  {
    host::GifWriter writer(file, kWidth, kHeight);
    for (const Case& c : cases) writer.add(c.pixels, c.delay_given);
    EXPECT_EQ(writer.pictures(), 5);
    writer.close();
  }

  std::vector<Pixels> canvases;
  std::string error;
  const auto gif = gif_reader::Read(file, error, [&](int, const Pixels& canvas) { canvases.push_back(canvas); });
  ASSERT_TRUE(gif) << error;
  EXPECT_EQ(gif->width, kWidth);
  EXPECT_EQ(gif->height, kHeight);
  EXPECT_TRUE(gif->loops);
  ASSERT_EQ(gif->pictures.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const gif_reader::Picture& p = gif->pictures[i];
    EXPECT_EQ(p.delay_cs, c.delay_stored) << c.what;
    EXPECT_EQ(p.disposal, DISPOSE_DO_NOT) << c.what;
    EXPECT_EQ((std::vector<int>{p.left, p.top, p.width, p.height}),
              (std::vector<int>{c.left, c.top, c.width, c.height}))
        << c.what;
    EXPECT_GT(p.colours, 0) << c.what;
    EXPECT_EQ(canvases[i], Opaque(c.pixels)) << c.what;
  }
  EXPECT_EQ(gif->pictures[3].colours, 64);  // 42 colours in a table of a power of two
}

// Past 256 colours in one picture a colour takes the nearest one already in its table.
TEST(GifWriter, MoreThan256ColoursTakeTheNearest) {
  constexpr int kSide = 20;  // 400 pixels, each its own colour
  Pixels many(kSide * kSide);
  for (int i = 0; i < kSide * kSide; ++i) many[static_cast<std::size_t>(i)] = Rgb(i % 256, i / 256 * 100, 0);
  testing_support::ScratchDir dir;
  const auto file = dir.path() / "many.gif";
  host::GifWriter writer(file, kSide, kSide);
  writer.add(many, 5);
  writer.close();

  Pixels canvas;
  std::string error;
  const auto gif = gif_reader::Read(file, error, [&](int, const Pixels& c) { canvas = c; });
  ASSERT_TRUE(gif) << error;
  ASSERT_EQ(gif->pictures.size(), 1u);
  EXPECT_EQ(gif->pictures[0].colours, 256);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(canvas[static_cast<std::size_t>(i)], many[static_cast<std::size_t>(i)] & 0xffffff);
  for (int i = 256; i < kSide * kSide; ++i) {
    // (i - 256, 100, 0) is nearest to (i - 256, 0, 0) among the first 256.
    EXPECT_EQ(canvas[static_cast<std::size_t>(i)], static_cast<std::uint32_t>(i - 256)) << i;
  }
}

TEST(GifWriter, UnwritableFileIsNamed) {
  try {
    host::GifWriter writer("/nonexistent/lystran/a.gif", 4, 4);
    ADD_FAILURE() << "opened";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/lystran/a.gif"), std::string::npos) << e.what();
  }
}

}  // namespace
