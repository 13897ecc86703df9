#include "host/formats/gif_writer.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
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

std::string Bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string FirstDifference(const std::string& a, const std::string& b) {
  return "the files differ first at byte " +
         std::to_string(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}

struct PinnedPath {
  explicit PinnedPath(host::VectorPath p) { host::UseGifWriterPath(p); }
  ~PinnedPath() { host::UseGifWriterPath(std::nullopt); }
};

// Runs `write_and_check`, which writes a GIF to the file it is given (and may put others beside
// it) and checks what it wrote, once with each form of the writer's inner loops that the CPU runs;
// the files must be alike to the byte.
template <typename WriteAndCheck>
void OnEveryPath(WriteAndCheck write_and_check) {
  testing_support::ScratchDir dir;
  std::string portable;
  for (host::VectorPath path : {host::VectorPath::kPortable, host::VectorPath::kAvx2}) {
    if (!host::VectorPathAvailable(path)) continue;
    const bool is_portable = path == host::VectorPath::kPortable;
    SCOPED_TRACE(is_portable ? "portable" : "AVX2");
    const auto file = dir.path() / (is_portable ? "portable.gif" : "avx2.gif");
    {
      PinnedPath pin(path);
      write_and_check(file);
    }
    const std::string bytes = Bytes(file);
    if (is_portable) {
      portable = bytes;
    } else {
      EXPECT_TRUE(bytes == portable) << "AVX2 and portable: " << FirstDifference(portable, bytes);
    }
  }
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

  OnEveryPath([&](const std::filesystem::path& file) {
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
  });
}

// Past 256 colours in one picture a colour takes the nearest one already in its table.
TEST(GifWriter, MoreThan256ColoursTakeTheNearest) {
  constexpr int kSide = 20;  // 400 pixels, each its own colour
  Pixels many(kSide * kSide);
  for (int i = 0; i < kSide * kSide; ++i) many[static_cast<std::size_t>(i)] = Rgb(i % 256, i / 256 * 100, 0);
  OnEveryPath([&](const std::filesystem::path& file) {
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
  });
}

// The vector forms step 8 pixels at a time (indexing RGBA) and 32 (translating colour numbers):
// runs of every length from 1 to 19 across rows 77 wide, a changed rectangle beginning at an odd
// column, colours first seen in the first and the second block of a row and in its short tail,
// and two numbers showing one colour. Given as numbers and as RGBA in turn, every picture comes
// back as added.
TEST(GifWriter, PicturesAcrossTheVectorStepsComeBackAsAdded) {
  constexpr int kW = 77, kH = 9;
  std::array<std::uint32_t, 16> colours;
  for (int i = 0; i < 16; ++i) colours[static_cast<std::size_t>(i)] = Rgb(i * 15, (i * 71) % 256, 255 - i * 9);
  colours[9] = colours[3];
  using Numbers = std::vector<std::uint8_t>;
  auto runs = [&](int first_column, int shift) {
    Numbers n(kW * kH, 0);
    int colour = 1, left = 1, length = 1;
    for (int y = 0; y < kH; ++y) {
      for (int x = first_column; x < kW; ++x) {
        n[static_cast<std::size_t>(y * kW + x)] = static_cast<std::uint8_t>((colour + shift) % 12);
        if (--left == 0) colour = colour % 11 + 1, length = length % 19 + 1, left = length;
      }
    }
    return n;
  };
  std::vector<Numbers> pictures = {runs(0, 0), runs(0, 1), runs(13, 2), runs(13, 2)};
  Numbers late = pictures.back();
  late[2 * kW + 5] = 13;   // first block
  late[4 * kW + 40] = 14;  // second block
  late[6 * kW + 70] = 15;  // the tail past 64
  late[7 * kW + 20] = 9;   // the same colour as 3
  pictures.push_back(late);
  pictures.push_back(runs(1, 5));

  auto rgba_of = [&](const Numbers& n) {
    Pixels rgba(n.size());
    for (std::size_t i = 0; i < n.size(); ++i) rgba[i] = colours[n[i]];
    return rgba;
  };
  OnEveryPath([&](const std::filesystem::path& file) {
    {
      host::GifWriter writer(file, kW, kH);
      for (std::size_t k = 0; k < pictures.size(); ++k) {
        if (k % 2 == 0) {
          writer.add(pictures[k], colours, 1);
        } else {
          writer.add(rgba_of(pictures[k]), 1);
        }
      }
      writer.close();
    }
    std::vector<Pixels> canvases;
    std::string error;
    const auto gif = gif_reader::Read(file, error, [&](int, const Pixels& canvas) { canvases.push_back(canvas); });
    ASSERT_TRUE(gif) << error;
    ASSERT_EQ(canvases.size(), pictures.size());
    for (std::size_t k = 0; k < pictures.size(); ++k) EXPECT_EQ(canvases[k], Opaque(rgba_of(pictures[k]))) << "picture " << k;
  });
}

TEST(GifWriter, UnwritableFileIsNamed) {
  try {
    host::GifWriter writer("/nonexistent/lystran/a.gif", 4, 4);
    ADD_FAILURE() << "opened";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/lystran/a.gif"), std::string::npos) << e.what();
  }
}

// giflib's own encoder on the same indices: the sub-blocks between the code size and the empty
// block that ends them.
std::vector<std::uint8_t> GiflibCode(const std::vector<std::uint8_t>& indices, int width, int height, int bits) {
  std::vector<std::uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, [](GifFileType* g, const GifByteType* bytes, int n) {
    auto* o = static_cast<std::vector<std::uint8_t>*>(g->UserData);
    o->insert(o->end(), bytes, bytes + n);
    return n;
  }, &error);
  EXPECT_NE(gif, nullptr);
  if (!gif) return {};
  std::vector<GifColorType> colours(std::size_t{1} << bits);
  ColorMapObject* map = GifMakeMapObject(1 << bits, colours.data());
  EXPECT_EQ(EGifPutScreenDesc(gif, width, height, 8, 0, nullptr), GIF_OK);
  EXPECT_EQ(EGifPutImageDesc(gif, 0, 0, width, height, false, map), GIF_OK);
  std::vector<GifByteType> row(static_cast<std::size_t>(width));
  for (int y = 0; y < height; ++y) {
    std::memcpy(row.data(), &indices[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)], row.size());
    EXPECT_EQ(EGifPutLine(gif, row.data(), width), GIF_OK);
  }
  GifFreeMapObject(map);
  EGifCloseFile(gif, &error);
  // Header 6, screen 7, image descriptor 10, colour table, code size 1.
  const std::size_t start = 6 + 7 + 10 + 3 * (std::size_t{1} << bits) + 1;
  std::size_t end = start;
  while (end < out.size() && out[end] != 0) end += std::size_t{out[end]} + 1;
  EXPECT_LT(end, out.size());
  return {out.begin() + static_cast<std::ptrdiff_t>(start), out.begin() + static_cast<std::ptrdiff_t>(end)};
}

// The pictures' LZW code is giflib's to the byte: every width of code, the clear when the codes
// run out, runs of one colour longer and shorter than the strings the table holds for them, and
// the ends of sub-blocks.
TEST(GifWriter, CodesEveryPictureAsGiflibDoes) {
  std::uint32_t seed = 12345;
  auto random = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  struct Case {
    const char* what;
    int bits, width, height;
    std::function<int(int)> pixel;
  } cases[] = {
      {"one pixel", 2, 1, 1, [](int) { return 1; }},
      {"two pixels", 2, 2, 1, [](int i) { return i; }},
      {"alternating", 2, 64, 64, [](int i) { return i % 2; }},
      {"one colour, through several clears", 4, 640, 480, [](int) { return 0; }},
      {"runs growing by one", 4, 600, 120, [](int i) {
         int n = 1;
         while (i >= n) i -= n++;
         return n % 3;
       }},
      {"noise of 16 colours", 4, 300, 300, [&](int) { return static_cast<int>(random() % 16); }},
      {"runs broken by noise", 3, 640, 200, [&](int) { return random() % 50 == 0 ? static_cast<int>(random() % 8) : 5; }},
      {"text-like rows", 2, 640, 64, [](int i) { return (i / 640) % 16 < 12 && (i % 640) % 9 < (i / 640) % 7 ? 1 : 0; }},
      {"32 colours with runs", 5, 400, 100, [&](int i) { return i % 97 < 60 ? 3 : static_cast<int>(random() % 32); }},
      {"256 colours", 8, 200, 200, [&](int) { return static_cast<int>(random() % 256); }},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height));
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(c.pixel(static_cast<int>(i)));
    const auto expected = GiflibCode(indices, c.width, c.height, c.bits);
    const auto got = host::GifLzwCode(indices, c.bits);
    ASSERT_FALSE(expected.empty()) << c.what;
    EXPECT_EQ(got.size(), expected.size()) << c.what;
    EXPECT_TRUE(got == expected) << c.what;
  }
}

// A picture known to be unchanged, repeated, is written as add() writes the same picture again.
TEST(GifWriter, ARepeatIsTheSamePictureAddedAgain) {
  Pixels picture(kWidth * kHeight, Rgb(0, 0, 170));
  picture[7] = Rgb(255, 255, 85);
  OnEveryPath([&](const std::filesystem::path& repeated) {
    const std::filesystem::path added = repeated.string() + ".added.gif";
    {
      host::GifWriter a(added, kWidth, kHeight), r(repeated, kWidth, kHeight);
      a.add(picture, 2);
      r.add(picture, 2);
      for (int delay : {1, 2, 7}) {
        a.add(picture, delay);
        r.repeat(delay);
      }
      a.close();
      r.close();
    }
    EXPECT_GT(Bytes(added).size(), 40u);
    EXPECT_EQ(Bytes(added), Bytes(repeated));
  });
  testing_support::ScratchDir dir;
  host::GifWriter empty(dir.path() / "empty.gif", kWidth, kHeight);
  EXPECT_THROW(empty.repeat(2), std::runtime_error);  // nothing to repeat yet
}

}  // namespace

namespace {

// A picture given as colour numbers and their colours is written byte for byte as the same
// picture in RGBA: whether the colours stay (numbers compared), change (colours compared), two
// numbers share a colour, an RGBA picture comes between, or the caller names the rows that
// changed. The picture is wider than the sixteen pixels compared at a time.
TEST(GifWriter, ColourNumbersAreWrittenAsTheirColours) {
  constexpr int kW = 70, kH = 12;
  using Numbers = std::vector<std::uint8_t>;
  using Colours = std::array<std::uint32_t, 16>;
  Colours colours;
  Numbers numbers;
  auto start = [&] {
    for (int i = 0; i < 16; ++i) colours[static_cast<std::size_t>(i)] = Rgb(i * 16, 255 - i * 8, (i * 37) % 256);
    numbers.assign(kW * kH, 1);
  };
  auto set = [&](int x, int y, int n) { numbers[static_cast<std::size_t>(y * kW + x)] = static_cast<std::uint8_t>(n); };

  enum Kind { kNumbers, kRgba, kRepeat };
  struct Case {
    const char* what;
    std::function<void()> change;
    Kind kind = kNumbers;
    host::GifRows rows = {};
  } cases[] = {
      {"the first picture, whole", [&] { for (int x = 0; x < kW; x += 3) set(x, x % kH, 4); }},
      {"one pixel in the middle", [&] { set(33, 6, 2); }},
      {"the first and the last column", [&] { set(0, 2, 7), set(kW - 1, 9, 7); }},
      {"columns either side of sixteen", [&] { set(15, 3, 3), set(16, 4, 3), set(47, 5, 9), set(48, 5, 9); }},
      {"nothing", [] {}},
      {"a colour new to the picture late in its rectangle", [&] { set(20, 1, 2), set(21, 1, 2), set(60, 10, 14); }},
      {"two numbers sharing a colour, one for the other", [&] {
         colours[5] = colours[2];
         for (int x = 0; x < kW; ++x) set(x, 8, 2);
       }},
      {"(shared colour) nothing visible changes", [&] { for (int x = 10; x < 30; ++x) set(x, 8, 5); }},
      {"(shared colour) a pixel of the other colour", [&] { set(40, 8, 6); }},
      {"the colours change, not the numbers", [&] { colours[1] = Rgb(1, 2, 3); }},
      {"an RGBA picture between", [&] { set(5, 5, 11); }, kRgba},
      {"numbers again after it", [&] { set(6, 5, 12); }},
      {"a repeat", [] {}, kRepeat},
      {"rows named by the caller", [&] { set(50, 3, 0), set(51, 4, 0); }, kNumbers, {3, 5}},
      {"rows named, nothing changed in them", [] {}, kNumbers, {0, 0}},
      {"blanked: every colour black", [&] { colours.fill(Rgb(0, 0, 0)); }},
  };

  OnEveryPath([&](const std::filesystem::path& got_file) {
    start();
    const std::filesystem::path expected_file = got_file.string() + ".rgba.gif";
    {
      host::GifWriter expected(expected_file, kW, kH), got(got_file, kW, kH);
      int delay = 1;
      for (const Case& c : cases) {
        c.change();
        Pixels rgba(numbers.size());
        for (std::size_t i = 0; i < numbers.size(); ++i) rgba[i] = colours[numbers[i]];
        expected.add(rgba, delay);
        switch (c.kind) {
          case kNumbers: got.add(numbers, colours, delay, c.rows); break;
          case kRgba: got.add(rgba, delay); break;
          case kRepeat: got.repeat(delay); break;
        }
        delay = delay % 3 + 1;
      }
      expected.close();
      got.close();
    }
    const std::string want = Bytes(expected_file), have = Bytes(got_file);
    ASSERT_GT(want.size(), 100u);
    EXPECT_TRUE(want == have) << FirstDifference(want, have);
  });
}

}  // namespace
