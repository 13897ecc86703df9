// The BIOS font: PSF parsing and the code-page-437 mapping, on small fonts built here and on the
// installed console font.
#include "pc/font.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using testing_support::ScratchDir;

// Glyph i of a built font has every row equal to the byte `i + 1` (glyph 255 wraps to 0), so a
// looked-up glyph shows which position it came from.
std::uint8_t Marker(std::size_t glyph) { return static_cast<std::uint8_t>(glyph + 1); }

void Put16(std::string& s, unsigned v) {
  s.push_back(static_cast<char>(v & 0xff));
  s.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// PSF1; `table[i]` lists the 16-bit entries of glyph i before its FFFFh terminator.
std::string Psf1(int glyphs, int height, const std::vector<std::vector<unsigned>>* table) {
  std::string s = {0x36, 0x04};
  s.push_back(static_cast<char>((glyphs == 512 ? 1 : 0) | (table ? 2 : 0)));
  s.push_back(static_cast<char>(height));
  for (int g = 0; g < glyphs; ++g)
    s.append(static_cast<std::size_t>(height), static_cast<char>(Marker(g)));
  if (table) {
    for (int g = 0; g < glyphs; ++g) {
      if (g < static_cast<int>(table->size())) {
        for (unsigned v : (*table)[g]) Put16(s, v);
      }
      Put16(s, 0xffff);
    }
  }
  return s;
}

// PSF2 with a UTF-8 table; `table[i]` is the raw bytes of glyph i's entry before FFh.
std::string Psf2(int glyphs, int width, int height, const std::vector<std::string>* table) {
  std::string s;
  Put32(s, 0x864ab572);
  Put32(s, 0);
  Put32(s, 32);
  Put32(s, table ? 1 : 0);
  Put32(s, static_cast<std::uint32_t>(glyphs));
  const int bytes = height * ((width + 7) / 8);
  Put32(s, static_cast<std::uint32_t>(bytes));
  Put32(s, static_cast<std::uint32_t>(height));
  Put32(s, static_cast<std::uint32_t>(width));
  for (int g = 0; g < glyphs; ++g)
    s.append(static_cast<std::size_t>(bytes), static_cast<char>(Marker(g)));
  if (table) {
    for (int g = 0; g < glyphs; ++g) {
      if (g < static_cast<int>(table->size())) s += (*table)[g];
      s.push_back(static_cast<char>(0xff));
    }
  }
  return s;
}

std::string LoadError(const std::filesystem::path& path) {
  try {
    pc::Font::load(path);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(loaded)";
}

// The marker of the glyph a character got; nullopt for a blank glyph.
std::optional<std::uint8_t> MarkerOf(const pc::Font& font, std::uint8_t ch) {
  auto rows = font.glyph(ch);
  for (std::uint8_t r : rows) {
    if (r != rows[0]) return std::nullopt;
  }
  if (rows[0] == 0) return std::nullopt;
  return rows[0];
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

TEST(FontLoad, Psf1MapsThroughTheUnicodeTable) {
  ScratchDir dir;
  // Glyph 7 shows the medium shade, glyph 300 (beyond 256) the box line and 'A', glyph 9 is reached
  // only through a sequence and must not count, glyph 4 has two code points.
  std::vector<std::vector<unsigned>> table(512);
  table[7] = {0x2592};
  table[300] = {0x2500, 'A'};
  table[9] = {0xfffe, 0x2593, 0x0301};
  table[4] = {0x00df, 0x03b2};
  table[0x20] = {' '};
  pc::Font font = pc::Font::load(dir.write("f.psf", Psf1(512, 16, &table)));
  EXPECT_EQ(MarkerOf(font, 0xb1), Marker(7));
  EXPECT_EQ(MarkerOf(font, 0xc4), Marker(300));
  EXPECT_EQ(MarkerOf(font, 'A'), Marker(300));
  EXPECT_EQ(MarkerOf(font, 0xe1), Marker(4));
  EXPECT_EQ(MarkerOf(font, 0xb2), std::nullopt);  // blank: no single code point for it
  EXPECT_EQ(MarkerOf(font, 'B'), std::nullopt);   // a table font never falls back to position
}

TEST(FontLoad, Psf1WithoutTableUsesPositions) {
  ScratchDir dir;
  pc::Font font = pc::Font::load(dir.write("f.psf", Psf1(256, 16, nullptr)));
  for (int ch : {0x01, 0x41, 0xb1, 0xfe}) {
    EXPECT_EQ(MarkerOf(font, static_cast<std::uint8_t>(ch)), Marker(static_cast<std::size_t>(ch)))
        << ch;
  }
}

TEST(FontLoad, Psf2WithUtf8Table) {
  ScratchDir dir;
  std::vector<std::string> table(40);
  table[3] = "\xe2\x94\x80";   // U+2500
  table[5] = "A\xe2\x96\x91";  // 'A' and U+2591
  table[6] =
      "\xfe"
      "B";                    // only inside a sequence
  table[7] = "\xe2\x98\xba";  // U+263A
  pc::Font font = pc::Font::load(dir.write("f.psfu", Psf2(40, 8, 16, &table)));
  EXPECT_EQ(MarkerOf(font, 0xc4), Marker(3));
  EXPECT_EQ(MarkerOf(font, 'A'), Marker(5));
  EXPECT_EQ(MarkerOf(font, 0xb0), Marker(5));
  EXPECT_EQ(MarkerOf(font, 0x01), Marker(7));
  EXPECT_EQ(MarkerOf(font, 'B'), std::nullopt);
}

TEST(FontLoad, GzipCompressedFont) {
  ScratchDir dir;
  std::vector<std::vector<unsigned>> table(256);
  table[65] = {'A'};
  const std::string bytes = Psf1(256, 16, &table);
  auto path = dir.path() / "f.psf.gz";
  gzFile out = gzopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size()));
  gzclose(out);
  EXPECT_EQ(MarkerOf(pc::Font::load(path), 'A'), Marker(65));
}

TEST(FontLoad, ErrorsNameTheFile) {
  ScratchDir dir;
  struct Case {
    const char* what;
    std::optional<std::string> file;  // nullopt: does not exist
    std::string message;
  };
  const Case cases[] = {
      {"missing", std::nullopt, "cannot open font"},
      {"not a font", "hello, world\n", "not a PSF font"},
      {"empty", "", "not a PSF font"},
      {"truncated PSF1", Psf1(256, 16, nullptr).substr(0, 1000), "not a PSF font"},
      {"8x14 PSF1", Psf1(256, 14, nullptr), "glyphs are 8x14, need 8x16"},
      {"9x16 PSF2", Psf2(256, 9, 16, nullptr), "glyphs are 9x16, need 8x16"},
      {"8x8 PSF2", Psf2(256, 8, 8, nullptr), "glyphs are 8x8, need 8x16"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto path = dir.path() / ("font" + std::to_string(n++));
    if (c.file) dir.write(path.filename().string(), *c.file);
    std::string message = LoadError(path);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_NE(message.find(path.string()), std::string::npos) << message;
  }
}

// Only a regular file can be a font: anything else is refused at once, before a byte is read,
// by the loader and so by both programs, which print its message and end with status 1.
TEST(FontLoad, OnlyARegularFileIsOpened) {
  ScratchDir dir;
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);  // no writer: a blocking open would hang
  std::filesystem::create_directory(dir.path() / "fonts");
  std::filesystem::create_symlink(dir.path() / "fifo", dir.path() / "link.psf");
  struct Case {
    const char* what;
    std::filesystem::path path;
    std::string kind;
  };
  const Case cases[] = {
      {"FIFO", dir.path() / "fifo", "a FIFO"},
      {"symlink to a FIFO", dir.path() / "link.psf", "a FIFO"},
      {"/dev/zero", "/dev/zero", "a character device"},
      {"directory", dir.path() / "fonts", "a directory"},
  };
  const std::filesystem::path recorder = LYSTRAN_RECORDER;
  const std::filesystem::path window = recorder.parent_path() / "lystran";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = LoadError(c.path);
    EXPECT_NE(message.find(c.path.string()), std::string::npos) << message;
    EXPECT_NE(message.find("it is " + c.kind + ", not a regular file"), std::string::npos) << message;

    for (const std::filesystem::path& program : {recorder, window}) {
      if (!std::filesystem::exists(program)) continue;  // the window program is not built everywhere
      const testing_support::CommandResult r = testing_support::RunCommand(
          "cd '" + dir.path().string() + "' && timeout 20 env " + pc::Font::kEnvVar + "='" + c.path.string() +
          "' '" + program.string() + "'" + (program == recorder ? " --keys 1:esc" : ""));
      EXPECT_EQ(r.status, 1) << program << ": " << r.err;
      EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << program << ": " << r.err;
    }
  }
}

TEST(FontLoad, EnvironmentVariableChoosesTheFont) {
  const char* before = std::getenv(pc::Font::kEnvVar);
  std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv(pc::Font::kEnvVar, "/nowhere/font.psf", 1);
  EXPECT_EQ(pc::Font::find_default(), std::filesystem::path("/nowhere/font.psf"));
  if (saved) {
    ::setenv(pc::Font::kEnvVar, saved->c_str(), 1);
  } else {
    ::unsetenv(pc::Font::kEnvVar);
  }
  auto places = pc::Font::default_places();
  EXPECT_NE(std::find(places.begin(), places.end(), "/usr/share/consolefonts/default8x16.psf.gz"),
            places.end());
}

TEST(FontLoad, DefaultConstructedFontIsBlank) {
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
