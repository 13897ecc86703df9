#include "host/common/picture_scaling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <numeric>
#include <vector>

#include "pc/bios.h"
#include "pc/frame.h"
#include "pc/machine.h"
#include "support/test_support.h"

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

// Below 1x the picture is as wide as the window when the window is taller than 4:3, and as high
// as the window when it is wider. Sizes one pixel either side of 4:3 tell the two apart, and a
// window a little taller than 4:3 with the rule turned around would get a picture wider than itself.
TEST(PictureScaling, BelowOneTimesTheNarrowerSideDecides) {
  struct Case {
    int window_width, window_height;
    host::PictureRect expected;
  } cases[] = {
      {600, 460, {0, 5, 600, 450}},  // taller than 4:3: as wide as the window
      {460, 600, {0, 127, 460, 345}},
      {400, 301, {0, 0, 400, 300}},  // one line taller than 4:3
      {401, 300, {0, 0, 400, 300}},  // one column wider
      {399, 300, {0, 0, 399, 299}},  // one column narrower
      {400, 299, {1, 0, 398, 299}},  // one line shorter
      {639, 480, {0, 0, 639, 479}},  // just below 1x on either side
      {640, 479, {1, 0, 638, 479}},
      {4, 3, {0, 0, 4, 3}},
      {1, 1, {0, 0, 1, 0}},          // nothing fits: an empty picture, not a negative one
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::FitPicture(c.window_width, c.window_height), c.expected)
        << c.window_width << "x" << c.window_height;
  }
}

// For every window size the picture lies inside the window, centred, and either reaches two
// opposite edges or is a whole multiple of 640x480.
TEST(PictureScaling, ThePictureLiesInsideEveryWindow) {
  std::vector<int> sides;
  for (int s = 1; s <= 64; ++s) sides.push_back(s);
  for (int s = 65; s <= 2100; s += 37) sides.push_back(s);
  for (int s : {479, 480, 481, 639, 640, 641, 959, 960, 961, 1279, 1280, 1281, 16384}) sides.push_back(s);
  for (int w : sides) {
    for (int h : sides) {
      const host::PictureRect r = host::FitPicture(w, h);
      ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.width >= 0 && r.height >= 0 && r.x + r.width <= w && r.y + r.height <= h)
          << w << "x" << h << ": " << r.x << "," << r.y << " " << r.width << "x" << r.height;
      ASSERT_LE(w - r.width - 2 * r.x, 1) << w << "x" << h;
      ASSERT_LE(h - r.height - 2 * r.y, 1) << w << "x" << h;
      const bool whole = r.width % host::kScreenWidth == 0 && r.width > 0 &&
                         r.width / host::kScreenWidth * host::kScreenHeight == r.height;
      ASSERT_TRUE(whole || r.width == w || r.height == h) << w << "x" << h;
    }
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

// SpanShowing inverts the scalers' mapping: the spans of consecutive source pixels tile the target
// side without gap or overlap, and every target pixel in a span shows that source pixel.
TEST(PictureScaling, SpansShowingSourcePixelsTileTheTarget) {
  struct Case {
    int source, size;
  } cases[] = {{640, 1280}, {640, 640}, {640, 1920}, {480, 960}, {720, 1280}, {720, 640}, {480, 450},
               {640, 1}, {400, 1439}, {3, 7}};
  for (const Case& c : cases) {
    int next = 0;
    for (int s = 0; s < c.source; ++s) {
      const host::TargetSpan span = host::SpanShowing(s, s + 1, c.source, c.size);
      ASSERT_EQ(span.first, next) << c.source << "->" << c.size << " at " << s;
      for (int t = span.first; t < span.end; ++t) {
        ASSERT_EQ(static_cast<std::int64_t>(t) * c.source / c.size, s) << c.source << "->" << c.size;
      }
      next = span.end;
    }
    EXPECT_EQ(next, c.size) << c.source << "->" << c.size;
    EXPECT_EQ(host::SpanShowing(2, c.source, c.source, c.size).end, c.size);
    EXPECT_EQ(host::SpanShowing(5, 5, c.source, c.size), host::TargetSpan{});
  }
}

struct PinnedScalerPath {
  explicit PinnedScalerPath(host::VectorPath p) { host::UseIndexedScalerPath(p); }
  ~PinnedScalerPath() { host::UseIndexedScalerPath(std::nullopt); }
};

// The window draws again only the columns of a line that changed: the span holds every change,
// its ends are changes, and a line without one is drawn not at all.
TEST(PictureScaling, ChangedSpanOfALineOfColourNumbers) {
  constexpr int kWidth = 640;
  std::vector<int> every(kWidth);
  std::iota(every.begin(), every.end(), 0);
  struct Case {
    const char* what;
    std::vector<int> changed;  // columns that differ
    host::ChangedColumns expected;
  } cases[] = {
      {"no change", {}, {}},
      {"the first pixel", {0}, {0, 1}},
      {"the last pixel", {639}, {639, 640}},
      {"the first and the last", {0, 639}, {0, 640}},
      {"the whole line", every, {0, 640}},
      {"one in the middle", {320}, {320, 321}},
      {"two apart: all between", {100, 107}, {100, 108}},
      {"a run", {8, 9, 10, 11, 12, 13, 14, 15}, {8, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> shown(kWidth), now(kWidth);
    for (int x = 0; x < kWidth; ++x) shown[x] = now[x] = static_cast<std::uint8_t>(x * 5 % 16);
    for (const int x : c.changed) now[x] = static_cast<std::uint8_t>((now[x] + 1) % 16);
    const host::ChangedColumns span = host::ChangedSpan(shown.data(), now.data(), kWidth);
    EXPECT_EQ(span, c.expected) << span.from << "-" << span.to;
    EXPECT_EQ(span.empty(), c.changed.empty());
    // What the window does with it: copied over the line shown, the span makes it the new line.
    std::copy(now.begin() + span.from, now.begin() + span.to, shown.begin() + span.from);
    EXPECT_EQ(shown, now);
  }
  // Lines of other widths, the ends found in steps of 16 and byte by byte past them: every pair
  // of changed columns (one alone when they meet) of widths around the steps.
  for (const int width : {1, 2, 15, 16, 17, 31, 32, 33, 47, 720}) {
    std::vector<std::uint8_t> shown(static_cast<std::size_t>(width)), now;
    for (int x = 0; x < width; ++x) {
      shown[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(x * 7 % 16);
    }
    EXPECT_EQ(host::ChangedSpan(shown.data(), shown.data(), width), host::ChangedColumns{})
        << width;
    for (int first = 0; first < width; ++first) {
      for (int last = first; last < width; last += std::max(1, width / 40)) {
        now = shown;
        now[static_cast<std::size_t>(first)] ^= 8;
        if (last != first) now[static_cast<std::size_t>(last)] ^= 8;
        EXPECT_EQ(host::ChangedSpan(shown.data(), now.data(), width),
                  (host::ChangedColumns{first, last + 1}))
            << "width " << width << ", columns " << first << " and " << last;
      }
    }
  }
  // The narrowest line.
  const std::uint8_t one = 3, other = 4;
  EXPECT_EQ(host::ChangedSpan(&one, &one, 1), host::ChangedColumns{});
  EXPECT_EQ(host::ChangedSpan(&one, &other, 1), (host::ChangedColumns{0, 1}));
}

// Scaled line by line from colour numbers, a picture equals the same picture scaled from RGBA,
// on every path (whole multiples, 1x, other sizes either way) and with either form of the 2x lines
// (portable, and AVX2 where the CPU has it, which must write the same target); a line drawn for a
// part of its columns writes exactly the target columns showing them and nothing else. The source
// 37 wide takes the AVX2 form's eight columns at a time several times, from columns that are not
// a multiple of eight, and leaves it a tail.
TEST(PictureScaling, ColourNumbersScaleLikeTheRenderedPicture) {
  constexpr int kHeight = 4;
  std::uint32_t colours[16];
  for (std::uint32_t i = 0; i < 16; ++i) colours[i] = 0xff000000u | (i * 0x111111u + 0x010203u);
  struct Case {
    int source_width;
    host::PictureRect rect;
    int from, to;  // source columns drawn
  } cases[] = {
      {10, {1, 2, 20, 8}, 0, 10},  // 2x
      {10, {0, 0, 30, 12}, 0, 10}, // 3x
      {10, {2, 1, 10, 4}, 0, 10},  // 1x
      {10, {0, 0, 15, 9}, 0, 10},  // 1.5 x 2.25
      {10, {3, 0, 7, 3}, 0, 10},   // shrinking
      {10, {1, 2, 20, 8}, 3, 7},   // part of a line
      {10, {0, 0, 15, 9}, 4, 5},
      {10, {3, 0, 7, 3}, 1, 9},
      {37, {0, 0, 74, 8}, 0, 37},  // 2x, four steps of eight and a tail of five
      {37, {3, 1, 74, 8}, 5, 30},  // 2x from column 5: three steps, a tail of one
      {37, {0, 0, 74, 8}, 9, 17},  // 2x, exactly one step
      {37, {0, 0, 74, 8}, 20, 27}, // 2x, one column short of a step
  };
  for (const Case& c : cases) {
    const int width = c.source_width;
    std::vector<std::uint8_t> numbers(static_cast<std::size_t>(width * kHeight));
    std::vector<std::uint32_t> rgba(numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      numbers[i] = static_cast<std::uint8_t>((i * 7 + i / static_cast<std::size_t>(width)) % 16);
      rgba[i] = colours[numbers[i]];
    }
    const std::size_t pitch = 80;
    std::vector<std::uint32_t> expected(pitch * 14, 0xdead);
    host::NearestScaler().scale(rgba.data(), width, kHeight, expected.data(), pitch, c.rect);
    const host::TargetSpan drawn = host::SpanShowing(c.from, c.to, width, c.rect.width);
    std::vector<std::uint32_t> portable;
    for (host::VectorPath path : {host::VectorPath::kPortable, host::VectorPath::kAvx2}) {
      if (!host::VectorPathAvailable(path)) continue;
      const bool is_portable = path == host::VectorPath::kPortable;
      PinnedScalerPath pin(path);
      std::vector<std::uint32_t> got(pitch * 14, 0xdead);
      host::IndexedScaler scaler;
      for (int y = 0; y < kHeight; ++y) {
        scaler.scale_line(&numbers[static_cast<std::size_t>(y * width)], width, kHeight, y, c.from, c.to, colours,
                          got.data(), pitch, c.rect);
      }
      for (std::size_t i = 0; i < got.size(); ++i) {
        const int x = static_cast<int>(i % pitch) - c.rect.x;
        const bool in_columns = x >= drawn.first && x < drawn.end;
        ASSERT_EQ(got[i], in_columns ? expected[i] : 0xdeadu)
            << (is_portable ? "portable " : "AVX2 ") << width << " to " << c.rect.width << "x" << c.rect.height
            << " columns " << c.from << "-" << c.to << " at " << i % pitch << "," << i / pitch;
      }
      if (is_portable) {
        portable = got;
      } else {
        EXPECT_TRUE(got == portable) << "AVX2 and portable differ: " << width << " to " << c.rect.width << "x"
                                     << c.rect.height << " columns " << c.from << "-" << c.to;
      }
    }
  }
}

// What the window scales from, a frame's colour numbers through its 16 colours, is what render
// paints: above and below the split, on a line that wraps around the end of video memory, and
// with the screen blanked.
TEST(PictureScaling, ColourNumbersShowWhatRenderPaints) {
  if (!testing_support::HaveConsoleFont()) GTEST_SKIP() << "no console font installed";
  struct Sink final : pc::FrameSink {
    void on_frame(const pc::Frame& f) override {
      if (!f.graphics) return;
      std::vector<std::uint32_t> rgba(static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height));
      f.render(rgba);
      const auto colours = f.colours();
      lines = 0;
      differing = 0;
      f.scan_planar_lines([&](int y, const std::uint8_t* numbers) {
        ASSERT_EQ(y, lines++);
        for (int x = 0; x < f.width; ++x) {
          differing += colours[numbers[x] & 15] != rgba[static_cast<std::size_t>(y * f.width + x)];
        }
      });
      black = true;
      for (std::uint32_t p : rgba) black = black && (p & 0xffffff) == 0;
    }
    int lines = 0, differing = -1;
    bool black = false;
  } sink;
  pc::MachineConfig config;
  config.font = &testing_support::ConsoleFont();
  pc::Machine m(config, &sink);
  m.bios().set_mode(0x12);
  for (std::uint8_t row = 0; row < 30; ++row) {
    for (std::uint8_t column = 0; column < 80; column += 3) {
      m.bios().set_cursor(0, row, column);
      m.bios().write_char_attr(static_cast<std::uint8_t>('A' + (row + column) % 26), 0,
                               static_cast<std::uint8_t>(1 + (row + column) % 15), 1);
    }
  }
  auto crtc = [&](std::uint8_t index, std::uint8_t value) {
    m.out8(0x3d4, index);
    m.out8(0x3d5, value);
  };
  struct Case {
    const char* what;
    std::function<void()> set;
    bool black;
  } cases[] = {
      {"mode 12h as set", [] {}, false},
      {"split at line 100, display start 6400", [&] {
         crtc(0x18, 100);
         crtc(0x0c, 6400 >> 8);
         crtc(0x0d, 6400 & 0xff);
       }, false},
      {"a line wrapping at 64 KB", [&] {
         crtc(0x0c, 0xff);
         crtc(0x0d, 0xf0);
       }, false},
      {"screen off", [&] {
         m.out8(0x3c4, 0x01);
         m.out8(0x3c5, 0x21);
       }, true},
  };
  for (const Case& c : cases) {
    c.set();
    m.run_to_next_frame();
    m.run_to_next_frame();
    EXPECT_EQ(sink.lines, 480) << c.what;
    EXPECT_EQ(sink.differing, 0) << c.what;
    EXPECT_EQ(sink.black, c.black) << c.what;
  }
}

// --fill: the largest 4:3 rectangle, centred, at any size; it spans the window's width or its
// height, whichever the window has less of for 4:3.
TEST(PictureScaling, FillTakesTheLargestFourToThreeRectangle) {
  struct Case {
    int window_width, window_height;
    host::PictureRect expected;
  } cases[] = {
      {640, 480, {0, 0, 640, 480}},
      {1000, 700, {33, 0, 933, 700}},
      {1000, 800, {0, 25, 1000, 750}},
      {1366, 768, {171, 0, 1024, 768}},
      {1920, 1080, {240, 0, 1440, 1080}},
      {801, 601, {0, 0, 801, 600}},
      {333, 999, {0, 375, 333, 249}},
      {0, 100, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::FillPicture(c.window_width, c.window_height), c.expected)
        << c.window_width << "x" << c.window_height;
  }
}

// The first size counts the window's frame: a title bar 25 lines high does not fit a 3x window
// on a screen 1440 lines high.
TEST(PictureScaling, InitialScaleWithTheWindowsFrame) {
  struct Case {
    int width, height, frame_width, frame_height, scale;
  } cases[] = {
      {2560, 1440, 2, 25, 2}, {2560, 1465, 2, 25, 3}, {2560, 1464, 2, 25, 2}, {1366, 768, 2, 25, 1},
      {1922, 1465, 2, 25, 3}, {1921, 1465, 2, 25, 2}, {640, 480, 2, 25, 1},    {1280, 1024, 0, 0, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::InitialScale(c.width, c.height, c.frame_width, c.frame_height), c.scale)
        << c.width << "x" << c.height << " with a frame of " << c.frame_width << "x" << c.frame_height;
  }
}

// The smooth scale's taps for many sizes: each target pixel mixes at most two neighbouring source
// pixels, in order, with weights that add up to the whole; at a whole multiple it is exactly the
// nearest scale; above 1x each edge between two source pixels is mixed into at most one target
// pixel (sharp), and every source pixel is shown.
TEST(PictureScaling, SmoothTapsAreSharpAndExactAtWholeMultiples) {
  const int sources[] = {400, 480, 640, 720};
  const int sizes[] = {1, 2, 200, 319, 479, 480, 481, 640, 641, 700, 777, 960, 1000, 1023, 1280, 1366, 1440,
                       1920, 2000, 2160, 2880, 3001};
  for (int source : sources) {
    for (int size : sizes) {
      SCOPED_TRACE(std::to_string(source) + " to " + std::to_string(size));
      const std::vector<host::Tap> smooth = host::ScaleTaps(source, size, true);
      const std::vector<host::Tap> nearest = host::ScaleTaps(source, size, false);
      ASSERT_EQ(smooth.size(), static_cast<std::size_t>(size));
      std::vector<int> mixed(static_cast<std::size_t>(source), 0);
      std::vector<bool> shown(static_cast<std::size_t>(source), false);
      for (int t = 0; t < size; ++t) {
        const host::Tap& tap = smooth[static_cast<std::size_t>(t)];
        ASSERT_TRUE(tap.first >= 0 && tap.first < source && (tap.second == tap.first || tap.second == tap.first + 1)) << t;
        ASSERT_EQ(tap.first_weight + tap.second_weight, 256) << t;
        ASSERT_EQ(tap.second_weight == 0, tap.second == tap.first) << t;
        if (t > 0) {
          ASSERT_GE(tap.first, smooth[static_cast<std::size_t>(t - 1)].first) << t;
        }
        if (tap.second != tap.first) ++mixed[static_cast<std::size_t>(tap.first)];
        shown[static_cast<std::size_t>(tap.first)] = shown[static_cast<std::size_t>(tap.first)] || tap.first_weight >= 128;
        shown[static_cast<std::size_t>(tap.second)] = shown[static_cast<std::size_t>(tap.second)] || tap.second_weight >= 128;
      }
      if (size % source == 0) {
        EXPECT_EQ(smooth, nearest);
      }
      if (size >= source) {
        for (int s = 0; s < source; ++s) {
          ASSERT_LE(mixed[static_cast<std::size_t>(s)], 1) << "edge after source " << s;
          ASSERT_TRUE(shown[static_cast<std::size_t>(s)]) << "source " << s;
        }
      }
    }
  }
}

// Scan lines: the last target row of each source row is dark, from two target rows a source row
// up; smooth at a whole multiple is the same as nearest.
TEST(PictureScaling, ScanLinesDarkenTheLastRowOfEachSourceRow) {
  struct Case {
    int source, size;
    bool smooth;
    std::vector<int> levels;  // first_weight + second_weight of the first rows
  } cases[] = {
      {480, 960, false, {256, 128, 256, 128, 256, 128}},
      {480, 960, true, {256, 128, 256, 128, 256, 128}},
      {480, 1440, false, {256, 256, 128, 256, 256, 128}},
      {480, 1440, true, {256, 256, 128, 256, 256, 128}},
      {400, 960, false, {256, 256, 128, 256, 128, 256, 256, 128, 256, 128}},  // 2.4 rows a row
      {480, 480, false, {256, 256, 256, 256}},                                // one row a row: nothing to darken
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.source) + " to " + std::to_string(c.size) + (c.smooth ? " smooth" : " nearest"));
    const std::vector<host::Tap> taps = host::ScaleTaps(c.source, c.size, c.smooth, true);
    for (std::size_t i = 0; i < c.levels.size(); ++i) {
      EXPECT_EQ(taps[i].first_weight + taps[i].second_weight, c.levels[i]) << "row " << i;
    }
  }
  // Smooth between whole multiples (480 to 1100: k = 3) the dark rows of the first step are
  // spread over the rows they fall on: none brighter than a picture row, and as much darkness in
  // all as one dark row in three.
  const std::vector<host::Tap> taps = host::ScaleTaps(480, 1100, true, true);
  int darkness = 0;
  for (const host::Tap& t : taps) {
    ASSERT_LE(t.first_weight + t.second_weight, 256);
    darkness += 256 - t.first_weight - t.second_weight;
  }
  EXPECT_NEAR(darkness, 1100 * (256 - host::kScanLineLevel) / 3, 1100 * 128 / 3 / 20);
}

std::vector<std::uint32_t> Pattern(int width, int height) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t v = static_cast<std::uint32_t>((x * 37 + y * 11) ^ (x / 3 * 90 + y / 5 * 17));
      pixels[static_cast<std::size_t>(y * width + x)] = 0xff000000u | (v & 0xffffffu);
    }
  }
  return pixels;
}

// Without smoothing and scan lines the filtered scaler is the nearest scaler, at any size; with
// scan lines at 2x every second row is the row above it at half brightness.
TEST(PictureScaling, FilteredScalerDrawsWhatTheNearestOneDoesAndScanLinesHalve) {
  const host::PixelLayout x11{16, 8, 0, 0};
  const std::vector<std::uint32_t> source = Pattern(64, 48);
  for (const host::PictureRect rect : {host::PictureRect{3, 2, 128, 96}, host::PictureRect{0, 1, 100, 77},
                                       host::PictureRect{1, 0, 64, 48}}) {
    const std::size_t pitch = static_cast<std::size_t>(rect.x + rect.width + 2);
    const std::size_t rows = static_cast<std::size_t>(rect.y + rect.height);
    std::vector<std::uint32_t> expected(pitch * rows, 0), got(pitch * rows, 0);
    host::NearestScaler().scale(source.data(), 64, 48, expected.data(), pitch, rect, x11);
    host::FilteredScaler filtered;
    filtered.set(64, 48, rect, false, false);
    filtered.draw(source.data(), got.data(), pitch, x11, {0, rect.height});
    EXPECT_EQ(got, expected) << rect.width << "x" << rect.height;
  }

  const host::PictureRect twice{0, 0, 1280, 960};
  const std::vector<std::uint32_t> picture = Pattern(640, 480);
  std::vector<std::uint32_t> lit(1280 * 960), scanned(1280 * 960);
  host::NearestScaler().scale(picture.data(), 640, 480, lit.data(), 1280, twice);
  host::FilteredScaler filtered;
  for (bool smooth : {false, true}) {
    filtered.set(640, 480, twice, smooth, true);
    filtered.draw(picture.data(), scanned.data(), 1280, {}, {0, 960});
    for (std::size_t y = 0; y < 960; ++y) {
      for (std::size_t x = 0; x < 1280; x += 7) {
        const std::uint32_t p = lit[y * 1280 + x];
        const std::uint32_t half = 0xff000000u | ((p & 0xfefefe) >> 1);
        ASSERT_EQ(scanned[y * 1280 + x], y % 2 == 0 ? p : half) << (smooth ? "smooth " : "") << x << "," << y;
      }
    }
  }
  // Below 2x there are no scan lines.
  filtered.set(640, 480, {0, 0, 1200, 900}, true, true);
  std::vector<std::uint32_t> smooth_only(1200 * 900), with_lines(1200 * 900);
  filtered.draw(picture.data(), with_lines.data(), 1200, {}, {0, 900});
  filtered.set(640, 480, {0, 0, 1200, 900}, true, false);
  filtered.draw(picture.data(), smooth_only.data(), 1200, {}, {0, 900});
  EXPECT_EQ(with_lines, smooth_only);
}

// Only the rows a changed source row reaches are drawn again: after a change, drawing those rows
// over the old picture gives what drawing everything anew gives.
TEST(PictureScaling, FilteredScalerRedrawsExactlyTheRowsAChangeReaches) {
  struct Case {
    int width, height;
    host::PictureRect rect;
    bool smooth, scan_lines;
  } cases[] = {
      {640, 480, {0, 0, 1000, 750}, true, false},   {640, 480, {5, 3, 1366, 1024}, true, true},
      {720, 400, {0, 0, 1280, 960}, true, true},    {720, 400, {0, 0, 1280, 960}, false, true},
      {640, 480, {0, 0, 320, 240}, true, false},    {640, 480, {2, 2, 1920, 1440}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " to " + std::to_string(c.rect.width) +
                 "x" + std::to_string(c.rect.height));
    const std::size_t pitch = static_cast<std::size_t>(c.rect.x + c.rect.width);
    const std::size_t rows = static_cast<std::size_t>(c.rect.y + c.rect.height);
    std::vector<std::uint32_t> picture = Pattern(c.width, c.height);
    host::FilteredScaler scaler;
    scaler.set(c.width, c.height, c.rect, c.smooth, c.scan_lines);
    std::vector<std::uint32_t> partial(pitch * rows), whole(pitch * rows);
    scaler.draw(picture.data(), partial.data(), pitch, {}, {0, c.rect.height});
    for (int changed : {0, 1, c.height / 2, c.height - 2, c.height - 1}) {
      for (int x = 0; x < c.width; ++x) picture[static_cast<std::size_t>(changed * c.width + x)] ^= 0x00ffffffu;
      scaler.draw(picture.data(), partial.data(), pitch, {}, scaler.rows_showing(changed, changed + 1));
      scaler.draw(picture.data(), whole.data(), pitch, {}, {0, c.rect.height});
      ASSERT_EQ(partial, whole) << "source row " << changed;
    }
  }
}

}  // namespace
