// The BIOS font: PSF parsing and the code-page-437 mapping, on small fonts built here and on the
// installed console font.
#include "pc/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/psf_fonts.h"
#include "support/test_support.h"

namespace {

using testing_support::Marker;
using testing_support::MarkerOf;
using testing_support::Psf1;
using testing_support::Psf2;

pc::Font Parse(const std::string& bytes, std::string_view name = "test.psf") {
  return pc::Font::parse(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), name);
}

std::string ParseError(const std::string& bytes, std::string_view name) {
  try {
    Parse(bytes, name);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(parsed)";
}

TEST(Cp437, KnownCharacters) {
  struct Case {
    std::uint8_t ch;
    char32_t unicode;
  };
  const Case cases[] = {
      {0x01, 0x263a}, {0x0f, 0x263c}, {0x1f, 0x25bc}, {'A', 'A'},     {0x7f, 0x2302},
      {0x80, 0x00c7}, {0x9e, 0x20a7}, {0xb0, 0x2591}, {0xb1, 0x2592}, {0xb2, 0x2593},
      {0xc4, 0x2500}, {0xc9, 0x2554}, {0xdb, 0x2588}, {0xe1, 0x00df}, {0xe3, 0x03c0},
      {0xf9, 0x2219}, {0xfe, 0x25a0}, {0xff, 0x00a0},
  };
  for (const Case& c : cases) EXPECT_EQ(pc::Font::cp437_to_unicode(c.ch), c.unicode) << int(c.ch);
  const std::string_view screen("\xc4" "A\x01\x81\x00", 5);  // a NUL cell reads as a blank
  EXPECT_EQ(pc::Font::cp437_to_utf8(screen), "\u2500A\u263a\u00fc ");
  EXPECT_EQ(pc::Font::cp437_to_utf8(""), "");
}

TEST(FontParse, Psf1MapsThroughTheUnicodeTable) {
  // Glyph 7 shows the medium shade, glyph 300 (beyond 256) the box line and 'A', glyph 9 is reached
  // only through a sequence and must not count, glyph 4 has two code points.
  std::vector<std::vector<unsigned>> table(512);
  table[7] = {0x2592};
  table[300] = {0x2500, 'A'};
  table[9] = {0xfffe, 0x2593, 0x0301};
  table[4] = {0x00df, 0x03b2};
  table[0x20] = {' '};
  pc::Font font = Parse(Psf1(512, 16, &table));
  EXPECT_EQ(MarkerOf(font, 0xb1), Marker(7));
  EXPECT_EQ(MarkerOf(font, 0xc4), Marker(300));
  EXPECT_EQ(MarkerOf(font, 'A'), Marker(300));
  EXPECT_EQ(MarkerOf(font, 0xe1), Marker(4));
  EXPECT_EQ(MarkerOf(font, 0xb2), std::nullopt);  // blank: no single code point for it
  EXPECT_EQ(MarkerOf(font, 'B'), std::nullopt);   // a table font never falls back to position
}

TEST(FontParse, Psf1WithoutTableUsesPositions) {
  pc::Font font = Parse(Psf1(256, 16, nullptr));
  for (int ch : {0x01, 0x41, 0xb1, 0xfe}) {
    EXPECT_EQ(MarkerOf(font, static_cast<std::uint8_t>(ch)), Marker(static_cast<std::size_t>(ch)))
        << ch;
  }
}

TEST(FontParse, Psf2WithUtf8Table) {
  std::vector<std::string> table(40);
  table[3] = "\xe2\x94\x80";   // U+2500
  table[5] = "A\xe2\x96\x91";  // 'A' and U+2591
  table[6] =
      "\xfe"
      "B";                    // only inside a sequence
  table[7] = "\xe2\x98\xba";  // U+263A
  pc::Font font = Parse(Psf2(40, 8, 16, &table));
  EXPECT_EQ(MarkerOf(font, 0xc4), Marker(3));
  EXPECT_EQ(MarkerOf(font, 'A'), Marker(5));
  EXPECT_EQ(MarkerOf(font, 0xb0), Marker(5));
  EXPECT_EQ(MarkerOf(font, 0x01), Marker(7));
  EXPECT_EQ(MarkerOf(font, 'B'), std::nullopt);
}

TEST(FontParse, ErrorsNameTheFont) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  };
  std::string huge = Psf1(256, 16, nullptr);
  huge.resize(pc::Font::kMaxBytes + 1);
  const Case cases[] = {
      {"not a font", "hello, world\n", "not a PSF font"},
      {"empty", "", "not a PSF font"},
      {"truncated PSF1", Psf1(256, 16, nullptr).substr(0, 1000), "not a PSF font (truncated)"},
      {"over the size limit", huge, "not a PSF font (too large)"},
      {"8x14 PSF1", Psf1(256, 14, nullptr), "glyphs are 8x14, need 8x16"},
      {"9x16 PSF2", Psf2(256, 9, 16, nullptr), "glyphs are 9x16, need 8x16"},
      {"8x8 PSF2", Psf2(256, 8, 8, nullptr), "glyphs are 8x8, need 8x16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = ParseError(c.bytes, "/some/where/f.psf");
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_NE(message.find("/some/where/f.psf"), std::string::npos) << message;
  }
  // The largest font that is not too large still parses.
  std::string largest = Psf1(256, 16, nullptr);
  largest.resize(pc::Font::kMaxBytes, '\0');
  EXPECT_EQ(MarkerOf(Parse(largest), 'A'), Marker('A'));
}

TEST(FontParse, DefaultConstructedFontIsBlank) {
  pc::Font font;
  for (int ch = 0; ch < 256; ++ch) {
    for (std::uint8_t row : font.glyph(static_cast<std::uint8_t>(ch))) ASSERT_EQ(row, 0);
  }
}

int Pixels(const pc::Font& font, std::uint8_t ch) {
  int n = 0;
  for (std::uint8_t row : font.glyph(ch)) n += __builtin_popcount(row);
  return n;
}

// The installed console font, mapped through its own table: shapes that only the right glyph has.
TEST(ConsoleFont, Cp437ShapesComeOut) {
  if (!testing_support::HaveConsoleFont()) GTEST_SKIP() << "console font not installed";
  const pc::Font& font = testing_support::ConsoleFont();
  EXPECT_EQ(Pixels(font, ' '), 0);
  EXPECT_EQ(Pixels(font, 0x00), 0);
  EXPECT_GT(Pixels(font, 'A'), 10);
  EXPECT_EQ(Pixels(font, 0xdb), 8 * 16);              // full block
  EXPECT_LT(Pixels(font, 0xb0), Pixels(font, 0xb1));  // light, medium, dark shade
  EXPECT_LT(Pixels(font, 0xb1), Pixels(font, 0xb2));
  EXPECT_LT(Pixels(font, 0xb2), 8 * 16);
  // C4h, the horizontal box line: full-width rows, nothing else.
  int full = 0;
  for (std::uint8_t row : font.glyph(0xc4)) {
    EXPECT_TRUE(row == 0 || row == 0xff) << int(row);
    full += row == 0xff;
  }
  EXPECT_GE(full, 1);
  // DCh, lower half block: the top rows empty, the bottom rows full.
  EXPECT_EQ(font.glyph(0xdc)[0], 0);
  EXPECT_EQ(font.glyph(0xdc)[15], 0xff);
  EXPECT_FALSE(std::equal(font.glyph('A').begin(), font.glyph('A').end(), font.glyph('B').begin()));
}

}  // namespace
