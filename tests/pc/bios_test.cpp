// The video BIOS, judged by what it leaves in the VGA: registers, planes, text buffer, DAC.
#include "pc/bios.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "pc/machine.h"
#include "pc/vga.h"
#include "pc/vga_modes.h"
#include "support/test_support.h"

namespace {

// The two windows onto video memory: A0000h for the planes, B8000h for the character and attribute
// pairs of text mode.
constexpr std::uint32_t kPlanar = 0xa0000;
constexpr std::uint32_t kText = 0xb8000;

// Each test gets a new machine, already in text mode. Calls go in through bios(), and most results
// are read from the VGA's planes and registers or over the bus, so that the BIOS is not judged by
// its own answers alone.
class BiosTest : public ::testing::Test {
 protected:
  BiosTest() : machine_(Config()) {}

  static pc::MachineConfig Config() {
    pc::MachineConfig config;
    config.font = &testing_support::ConsoleFont();
    return config;
  }

  pc::Bios& bios() { return machine_.bios(); }
  const pc::Vga& vga() const { return machine_.vga(); }
  // Looks into the plane directly. A bus read would go through the memory map in force and reload
  // the latches.
  std::uint8_t plane(int p, std::uint32_t offset) const { return vga().plane(p)[offset]; }

  // Fills every byte of every plane through the planar window, plane by plane.
  void fill_planes(const std::function<std::uint8_t(int plane, std::uint32_t offset)>& value) {
    set_graphics(0x06, 0x05);  // A0000h, 64 KB, whatever the mode is
    // Write mode 0, no set/reset, no rotation or logic function and a full bit mask: the byte
    // written reaches the plane unchanged. Settings left by an earlier call could otherwise alter
    // the pattern. These registers are not put back afterwards, so a test that needs the mode's
    // own values sets the mode again.
    set_graphics(0x05, 0x00);
    set_graphics(0x01, 0x00);
    set_graphics(0x03, 0x00);
    set_graphics(0x08, 0xff);
    for (int p = 0; p < 4; ++p) {
      machine_.bus_out8(0x3c4, 0x02);
      // The map mask has one bit for each plane: 1 << 2 = 4 lets the writes reach plane 2 alone.
      machine_.bus_out8(0x3c5, static_cast<std::uint8_t>(1 << p));
      for (std::uint32_t i = 0; i < pc::Vga::kPlaneSize; ++i)
        machine_.bus_write8(kPlanar + i, value(p, i));
    }
    // Opens all four planes again; otherwise later writes would reach plane 3 only.
    machine_.bus_out8(0x3c4, 0x02);
    machine_.bus_out8(0x3c5, 0x0f);
  }
  void set_graphics(std::uint8_t index, std::uint8_t value) {
    machine_.bus_out8(0x3ce, index);
    machine_.bus_out8(0x3cf, value);
  }
  // A cell is two bytes, character then attribute, and its number is row * 80 + column. Cell 100
  // starts at B8000h + 200 = B80C8h. This works only while the text window is mapped, as in mode
  // 03h.
  std::uint8_t text_char(int cell) { return machine_.bus_read8(kText + 2u * cell); }
  std::uint8_t text_attr(int cell) { return machine_.bus_read8(kText + 2u * cell + 1); }
  void put_text(int cell, std::uint8_t ch, std::uint8_t attr) {
    machine_.bus_write8(kText + 2u * cell, ch);
    machine_.bus_write8(kText + 2u * cell + 1, attr);
  }

  pc::Machine machine_;
};

TEST_F(BiosTest, PowerOnIsAClearedTextScreenWithTheCursorHome) {
  EXPECT_EQ(bios().current_mode(), 0x03);
  EXPECT_EQ(bios().text_rows(), 25);
  pc::CursorState c = bios().cursor(0);
  EXPECT_EQ(c.row, 0);
  EXPECT_EQ(c.column, 0);
  EXPECT_EQ(c.start_line, 0x0d);
  EXPECT_EQ(c.end_line, 0x0e);
  // The word at 0463h in the BIOS data area gives the CRTC's index port, 3D4h for colour modes.
  EXPECT_EQ(machine_.bus_read16(0x463), 0x3d4);
  // The first and the last of the 80 * 25 = 2000 cells.
  for (int cell : {0, 1999}) {
    EXPECT_EQ(text_char(cell), 0x20);
    EXPECT_EQ(text_attr(cell), 0x07);
  }
}

// After a mode set every register group holds the mode's standard values and the screen is on,
// whatever the other mode left behind.
TEST_F(BiosTest, ModeSetProgramsTheStandardRegisters) {
  // The mode in force before the one under test. One row sets the same mode twice, since that too
  // has to reload everything.
  struct Case {
    std::uint8_t from, mode;
    const pc::VgaModeRegisters* regs;
    std::uint8_t rows;
  };
  const Case cases[] = {
      {0x03, 0x12, &pc::kMode12, 30},
      {0x12, 0x03, &pc::kMode03, 25},
      {0x12, 0x12, &pc::kMode12, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " from " << int(c.from));
    bios().set_mode(c.from);
    // Spoils one DAC entry on each side of 64 and a palette register. The mode set has to bring
    // entry 5 back to its default and entry 200 to black.
    bios().set_dac_register(5, 1, 2, 3);
    bios().set_dac_register(200, 9, 9, 9);
    bios().set_palette_register(1, 0x3f);
    bios().set_mode(c.mode);

    EXPECT_EQ(vga().misc_output(), c.regs->misc_output);
    for (std::uint8_t i = 0; i < c.regs->sequencer.size(); ++i) {
      EXPECT_EQ(vga().sequencer().reg(i), c.regs->sequencer[i]) << "sequencer " << int(i);
    }
    for (std::uint8_t i = 0; i < c.regs->crtc.size(); ++i) {
      EXPECT_EQ(vga().crtc().reg(i), c.regs->crtc[i]) << "CRTC " << int(i);
    }
    for (std::uint8_t i = 0; i < c.regs->graphics.size(); ++i) {
      EXPECT_EQ(vga().graphics_controller().reg(i), c.regs->graphics[i]) << "GC " << int(i);
    }
    for (std::uint8_t i = 0; i < c.regs->attribute.size(); ++i) {
      EXPECT_EQ(vga().attribute().reg(i), c.regs->attribute[i]) << "attribute " << int(i);
    }
    // While this bit is clear the attribute controller shows no picture, so the mode set must end
    // with it set.
    EXPECT_TRUE(vga().attribute().palette_address_source());
    for (int i = 0; i < 256; ++i) {
      auto expected = i < 64 ? pc::DefaultDacEntry(i) : pc::Dac::Entry{0, 0, 0};
      EXPECT_EQ(vga().dac().entry(i), expected) << "DAC " << i;
    }
    EXPECT_EQ(bios().current_mode(), c.mode);
    EXPECT_EQ(bios().text_rows(), c.rows);
    EXPECT_EQ(bios().mode_info().mode, c.mode);
    EXPECT_EQ(bios().mode_info().columns, 80);
    EXPECT_EQ(bios().font_info().bytes_per_char, 16);
    EXPECT_EQ(bios().font_info().rows_minus_one, c.rows - 1);
    EXPECT_EQ(bios().cursor(0).row, 0);
    EXPECT_EQ(bios().cursor(0).column, 0);
  }
}

TEST_F(BiosTest, UnknownModeChangesNothing) {
  bios().set_mode(0x12);
  // Entry 3 is the witness: an accepted mode set reloads the DAC, so 1, 2, 3 survives only if the
  // call leaves the VGA alone.
  bios().set_dac_register(3, 1, 2, 3);
  for (std::uint8_t mode : std::initializer_list<std::uint8_t>{0x00, 0x01, 0x0d, 0x13, 0x6a}) {
    bios().set_mode(mode);
    EXPECT_EQ(bios().current_mode(), 0x12);
    EXPECT_EQ(vga().misc_output(), pc::kMode12.misc_output);
    EXPECT_EQ(vga().dac().entry(3), (pc::Dac::Entry{1, 2, 3}));
  }
}

// The page slide shows video memory beyond line 479, so the whole of every plane must be colour 0.
TEST_F(BiosTest, Mode12ClearsAll64KOfEveryPlane) {
  bios().set_mode(0x12);
  // The product is taken before the XOR. A byte is zero only where the low byte of i equals 11h *
  // (p + 1), so 255 of every 256 bytes would be counted below if they were not cleared.
  fill_planes([](int p, std::uint32_t i) { return static_cast<std::uint8_t>(0x11 * (p + 1) ^ i); });
  bios().set_mode(0x12);
  for (int p = 0; p < 4; ++p) {
    std::uint32_t nonzero = 0;
    for (std::uint32_t i = 0; i < pc::Vga::kPlaneSize; ++i) nonzero += plane(p, i) != 0;
    EXPECT_EQ(nonzero, 0u) << "plane " << p;
  }
}

TEST_F(BiosTest, KeepMemoryBitLeavesVideoMemoryAlone) {
  bios().set_mode(0x12);
  fill_planes([](int p, std::uint32_t i) { return static_cast<std::uint8_t>(p + i); });
  // Bit 7 of the mode number asks to keep memory: 92h is 12h + 80h. The current mode is reported
  // without that bit.
  bios().set_mode(0x92);
  EXPECT_EQ(bios().current_mode(), 0x12);
  for (int p = 0; p < 4; ++p) {
    // 38399 = 480 * 80 - 1 is the last byte on the screen and 65535 the last of the plane.
    for (std::uint32_t i : {0u, 38399u, 65535u})
      EXPECT_EQ(plane(p, i), static_cast<std::uint8_t>(p + i));
  }

  bios().set_mode(0x03);
  // Written after the plain mode set, which blanks the window, and before the one with bit 7,
  // which must not.
  put_text(100, 'Q', 0x1e);
  bios().set_mode(0x83);
  EXPECT_EQ(text_char(100), 'Q');
  EXPECT_EQ(text_attr(100), 0x1e);
}

// Text mode: the whole 32 KB window becomes blank cells of attribute 07h, and plane 2 holds the
// font at 32 bytes per character for the character generator.
TEST_F(BiosTest, TextModeClearsTheWindowAndLoadsTheFont) {
  bios().set_mode(0x12);
  // Neither blank cells nor a font look like this, so the checks below cannot pass on leftovers.
  fill_planes([](int, std::uint32_t) { return std::uint8_t{0x5a}; });
  bios().set_mode(0x03);
  // 4000h characters in plane 0 and as many attributes in plane 1 make up the 32 KB window.
  for (std::uint32_t i = 0; i < 0x4000; ++i) {
    ASSERT_EQ(plane(0, i), 0x20) << i;
    ASSERT_EQ(plane(1, i), 0x07) << i;
  }
  const pc::Font& font = testing_support::ConsoleFont();
  for (int ch = 0; ch < 256; ++ch) {
    auto glyph = font.glyph(static_cast<std::uint8_t>(ch));
    for (std::uint32_t k = 0; k < 32; ++k) {
      // A glyph has 16 lines but its slot 32 bytes, so the second half must be zero. 'A' (65)
      // starts at 65 * 32 = 2080.
      std::uint8_t expected = k < 16 ? glyph[k] : 0;
      ASSERT_EQ(plane(2, static_cast<std::uint32_t>(ch) * 32 + k), expected) << ch << " line " << k;
    }
  }
}

// Mode 12h glyph cells: cell (r, c) covers bytes (16r + k) * 80 + c; set bits take the colour's
// planes, every other pixel of the cell becomes colour 0, neighbours stay.
TEST_F(BiosTest, GlyphReplacesTheWholeCellInAllPlanes) {
  if (!testing_support::HaveConsoleFont()) GTEST_SKIP() << "console font not installed";
  const pc::Font& font = testing_support::ConsoleFont();
  bios().set_mode(0x12);
  // Colour 15 everywhere: a pixel missed inside the cells stays set, and one cleared outside them
  // shows.
  fill_planes([](int, std::uint32_t) { return std::uint8_t{0xff}; });
  bios().set_cursor(0, 5, 10);
  const std::uint8_t ch = 'A', colour = 0x0a;  // planes 1 and 3
  bios().write_char_attr(ch, 0, colour, 2);

  for (int k = 0; k < 16; ++k) {
    for (std::uint32_t column : {10u, 11u}) {
      std::uint32_t at = static_cast<std::uint32_t>(5 * 16 + k) * 80 + column;
      for (int p = 0; p < 4; ++p) {
        // 0Ah is binary 1010. Planes 1 and 3 take the glyph's bits, and planes 0 and 2 become 0
        // even under set glyph bits.
        std::uint8_t expected = (colour >> p) & 1 ? font.glyph(ch)[k] : 0;
        EXPECT_EQ(plane(p, at), expected) << "line " << k << " column " << column << " plane " << p;
      }
    }
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(plane(p, static_cast<std::uint32_t>(5 * 16 + k) * 80 + 9), 0xff);
      EXPECT_EQ(plane(p, static_cast<std::uint32_t>(5 * 16 + k) * 80 + 12), 0xff);
    }
  }
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(plane(p, (5 * 16 - 1) * 80 + 10), 0xff);
    EXPECT_EQ(plane(p, (6 * 16) * 80 + 10), 0xff);
  }
  EXPECT_EQ(bios().cursor(0).column, 10);  // 09h does not move the cursor
  // The drawing state the program relies on is the mode's own afterwards.
  EXPECT_EQ(vga().sequencer().map_mask(), 0x0f);
  EXPECT_EQ(vga().graphics_controller().write_mode(), 0);
  EXPECT_EQ(vga().graphics_controller().bit_mask(), 0xff);
}

TEST_F(BiosTest, GlyphWithBit7IsXoredIntoTheColoursPlanes) {
  if (!testing_support::HaveConsoleFont()) GTEST_SKIP() << "console font not installed";
  const pc::Font& font = testing_support::ConsoleFont();
  bios().set_mode(0x12);
  auto pattern = [](int p, std::uint32_t i) { return static_cast<std::uint8_t>(i * 7 + p * 0x35); };
  fill_planes(pattern);
  // The last cell of the screen; its bottom byte is 479 * 80 + 79 = 38399.
  bios().set_cursor(0, 29, 79);
  // In 85h bit 7 selects XOR and the low four bits give colour 5. Planes 1 and 3 are not in that
  // colour and keep their pattern.
  bios().write_char_attr(0xb1, 0, 0x85, 1);  // planes 0 and 2
  for (int k = 0; k < 16; ++k) {
    std::uint32_t at = static_cast<std::uint32_t>(29 * 16 + k) * 80 + 79;
    for (int p = 0; p < 4; ++p) {
      std::uint8_t expected = pattern(p, at);
      if (p == 0 || p == 2) expected = static_cast<std::uint8_t>(expected ^ font.glyph(0xb1)[k]);
      EXPECT_EQ(plane(p, at), expected) << "line " << k << " plane " << p;
    }
  }
}

TEST_F(BiosTest, Mode12ScrollMovesPixelLinesOfTheWindow) {
  bios().set_mode(0x12);
  auto pattern = [](int p, std::uint32_t i) {
    // At the same column neighbouring lines differ by 3 and neighbouring planes by 64, so a copy
    // from the next line or the next plane does not match.
    return static_cast<std::uint8_t>((i / 80) * 3 + i % 80 + p * 64 + 1);
  };
  fill_planes(pattern);
  bios().scroll_up(1, 0, 0, 0, 28, 79);  // the text window of rows 1-29
  for (int p = 0; p < 4; ++p) {
    for (std::uint32_t line = 0; line < 480; ++line) {
      for (std::uint32_t x : {0u, 33u, 79u}) {
        std::uint32_t at = line * 80 + x;
        std::uint8_t expected = line < 448   ? pattern(p, at + 16 * 80)
                                : line < 464 ? 0
                                             : pattern(p, at);
        ASSERT_EQ(plane(p, at), expected) << "plane " << p << " line " << line << " byte " << x;
      }
    }
  }
  // However the scroll copies, write mode 0 and disabled set/reset must be in force afterwards, or
  // the next direct write to the planes would come out differently.
  EXPECT_EQ(vga().graphics_controller().write_mode(), 0);
  EXPECT_EQ(vga().graphics_controller().enable_set_reset(), 0);
}

TEST_F(BiosTest, Mode12ScrollOfAPartWindowWithFillColour) {
  bios().set_mode(0x12);
  auto pattern = [](int p, std::uint32_t i) { return static_cast<std::uint8_t>(i + p); };
  fill_planes(pattern);
  // Rows 2-4, columns 10-20, two rows up, filled with colour 5 (planes 0 and 2).
  bios().scroll_up(2, 5, 2, 10, 4, 20);
  for (int p = 0; p < 4; ++p) {
    for (std::uint32_t line = 16; line < 96; ++line) {
      for (std::uint32_t x : {9u, 10u, 20u, 21u}) {
        std::uint32_t at = line * 80 + x;
        std::uint8_t expected = pattern(p, at);
        if (x >= 10 && x <= 20 && line >= 32 && line < 80) {
          expected = line < 48 ? pattern(p, at + 32 * 80) : ((5 >> p) & 1 ? 0xff : 0x00);
        }
        ASSERT_EQ(plane(p, at), expected) << "plane " << p << " line " << line << " byte " << x;
      }
    }
  }
}

TEST_F(BiosTest, ScrollWithZeroLinesClearsTheWindow) {
  struct Case {
    std::uint8_t mode;
  };
  for (const Case& c : {Case{0x03}, Case{0x12}}) {
    SCOPED_TRACE(int(c.mode));
    bios().set_mode(c.mode);
    bios().set_cursor(0, 3, 4);
    bios().write_char_attr('x', 0, 0x0f, 3);
    // A count of 0 blanks the whole window; it does not mean that nothing moves. The second
    // argument is the fill: attribute 17h for text cells, colour 0 for pixels.
    bios().scroll_up(0, c.mode == 0x03 ? 0x17 : 0, 0, 0, 24, 79);
    if (c.mode == 0x03) {
      for (int cell : {3 * 80 + 4, 3 * 80 + 6}) {
        EXPECT_EQ(text_char(cell), 0x20);
        EXPECT_EQ(text_attr(cell), 0x17);
      }
    } else {
      for (int p = 0; p < 4; ++p) {
        // The window ends at row 24, so 25 * 16 * 80 = 32000 bytes are checked, not all 30 rows of
        // mode 12h.
        for (std::uint32_t i = 0; i < 25 * 16 * 80; ++i) ASSERT_EQ(plane(p, i), 0) << i;
      }
    }
  }
}

TEST_F(BiosTest, TextModeWriteAndScroll) {
  bios().set_mode(0x03);
  bios().set_cursor(0, 2, 78);
  bios().write_char_attr('X', 0, 0x1e, 3);  // runs on into the next row
  for (int cell : {2 * 80 + 78, 2 * 80 + 79, 3 * 80}) {
    EXPECT_EQ(text_char(cell), 'X');
    EXPECT_EQ(text_attr(cell), 0x1e);
  }
  EXPECT_EQ(text_char(3 * 80 + 1), 0x20);
  EXPECT_EQ(bios().cursor(0).column, 78);

  // The character tells the row and the attribute the column, so a misplaced cell is recognised:
  // row 2, column 5 holds 'C' with attribute 5.
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c)
      put_text(r * 80 + c, static_cast<std::uint8_t>('A' + r), static_cast<std::uint8_t>(c));
  }
  bios().scroll_up(1, 0x4f, 1, 5, 3, 10);  // rows 1-3, columns 5-10
  for (int r = 0; r < 5; ++r) {
    for (int c : {4, 5, 10, 11}) {
      int cell = r * 80 + c;
      bool inside = r >= 1 && r <= 3 && c >= 5 && c <= 10;
      std::uint8_t ch = static_cast<std::uint8_t>('A' + r), attr = static_cast<std::uint8_t>(c);
      // Rows 1 and 2 take the letter from the row below. Their attributes look unchanged because
      // the source is in the same column. Row 3 has no source inside the window and gets a blank
      // with the fill attribute.
      if (inside && r < 3) ch = static_cast<std::uint8_t>('A' + r + 1);
      if (inside && r == 3) ch = 0x20, attr = 0x4f;
      EXPECT_EQ(text_char(cell), ch) << r << "," << c;
      EXPECT_EQ(text_attr(cell), attr) << r << "," << c;
    }
  }
}

TEST_F(BiosTest, TextModeCursorFollowsInTheCrtc) {
  bios().set_mode(0x03);
  bios().set_cursor(0, 12, 40);
  // The CRTC takes one linear cell number, here 1000.
  EXPECT_EQ(vga().crtc().cursor_location(), 12u * 80 + 40);
  EXPECT_EQ(bios().cursor(0).row, 12);
  EXPECT_EQ(bios().cursor(0).column, 40);
  bios().set_cursor_shape(0x06, 0x07);
  EXPECT_EQ(vga().crtc().reg(0x0a), 0x06);
  EXPECT_EQ(vga().crtc().reg(0x0b), 0x07);
  EXPECT_EQ(bios().cursor(0).start_line, 0x06);
  EXPECT_EQ(bios().cursor(0).end_line, 0x07);
  // Bit 5 of the start line switches the cursor off.
  bios().set_cursor_shape(0x20, 0x00);  // hidden
  EXPECT_TRUE(vga().crtc().cursor_off());
}

TEST_F(BiosTest, TeletypeInTextMode) {
  bios().set_mode(0x03);
  // An attribute unlike the 0Ch passed below, to show which of the two the cell ends up with.
  put_text(0, 0x20, 0x1f);
  // The backspace steps back so that C replaces B. CR and LF then lead to row 1, column 0, where D
  // lands in cell 80.
  for (char ch : std::string("AB\bC\r\nD")) bios().teletype(static_cast<std::uint8_t>(ch), 0x0c);
  EXPECT_EQ(text_char(0), 'A');
  EXPECT_EQ(text_attr(0), 0x1f);  // the cell keeps its attribute
  EXPECT_EQ(text_char(1), 'C');
  EXPECT_EQ(text_char(80), 'D');
  EXPECT_EQ(bios().cursor(0).row, 1);
  EXPECT_EQ(bios().cursor(0).column, 1);

  // Compared with the count before the call, so earlier beeps do not matter. The bell character
  // must neither print nor move the cursor.
  auto beeps = machine_.beeps();
  bios().teletype(0x07, 7);
  EXPECT_EQ(machine_.beeps(), beeps + 1);
  EXPECT_EQ(text_char(81), 0x20);
  EXPECT_EQ(bios().cursor(0).column, 1);

  // The last cell of the screen: the character, then a wrap that scrolls everything up a row.
  bios().set_cursor(0, 24, 79);
  bios().teletype('Z', 7);
  // Z was written in row 24 and went up with the rest. D came from cell 80 to cell 0, and the old
  // top row with A and C is gone.
  EXPECT_EQ(text_char(23 * 80 + 79), 'Z');
  EXPECT_EQ(text_char(0), 'D');
  EXPECT_EQ(text_char(24 * 80 + 79), 0x20);
  EXPECT_EQ(bios().cursor(0).row, 24);
  EXPECT_EQ(bios().cursor(0).column, 0);
}

TEST_F(BiosTest, TeletypeInMode12DrawsInTheColour) {
  if (!testing_support::HaveConsoleFont()) GTEST_SKIP() << "console font not installed";
  const pc::Font& font = testing_support::ConsoleFont();
  bios().set_mode(0x12);
  // The last column, so that the wrap to row 1 is checked along with the drawing.
  bios().set_cursor(0, 0, 79);
  bios().teletype('H', 0x04);
  for (int k = 0; k < 16; ++k) {
    std::uint32_t at = static_cast<std::uint32_t>(k) * 80 + 79;
    // Colour 4 is plane 2 alone.
    EXPECT_EQ(plane(2, at), font.glyph('H')[k]);
    EXPECT_EQ(plane(0, at), 0);
  }
  EXPECT_EQ(bios().cursor(0).row, 1);
  EXPECT_EQ(bios().cursor(0).column, 0);
}

TEST_F(BiosTest, PaletteAndDacFunctions) {
  bios().set_mode(0x12);
  bios().set_palette_register(3, 0x3c);
  EXPECT_EQ(vga().attribute().reg(3), 0x3c);
  // Palette registers are loaded with this bit clear, so each palette call has to set it again.
  EXPECT_TRUE(vga().attribute().palette_address_source());
  bios().set_overscan(0x09);
  EXPECT_EQ(vga().attribute().reg(0x11), 0x09);

  // Sixteen palette registers and then the border colour. With all[i] = 16 - i the last byte is 0,
  // which must go to register 11h and replace the 09h set above, skipping register 10h.
  std::array<std::uint8_t, 17> all{};
  for (std::uint8_t i = 0; i < 17; ++i) all[i] = static_cast<std::uint8_t>(16 - i);
  bios().set_all_palette_registers(all);
  for (std::uint8_t i = 0; i < 16; ++i) EXPECT_EQ(vga().attribute().reg(i), 16 - i);
  EXPECT_EQ(vga().attribute().reg(0x11), 0);
  EXPECT_EQ(vga().attribute().reg(0x10), pc::kMode12.attribute[0x10]);  // mode control untouched
  EXPECT_TRUE(vga().attribute().palette_address_source());

  // This entry lies directly behind the 16-entry block written next and shows whether that write
  // runs past its end.
  bios().set_dac_register(16, 63, 0, 21);
  EXPECT_EQ(vga().dac().entry(16), (pc::Dac::Entry{63, 0, 21}));
  std::vector<std::uint8_t> block;
  // Three bytes, red, green and blue, for each entry: entry 5 gets 15, 16 and 17.
  for (int i = 0; i < 3 * 16; ++i) block.push_back(static_cast<std::uint8_t>(i));
  bios().set_dac_block(0, block);
  for (int i = 0; i < 16; ++i) {
    auto c = static_cast<std::uint8_t>(3 * i);
    EXPECT_EQ(vga().dac().entry(i), (pc::Dac::Entry{c, static_cast<std::uint8_t>(c + 1),
                                                    static_cast<std::uint8_t>(c + 2)}));
  }
  EXPECT_EQ(vga().dac().entry(16), (pc::Dac::Entry{63, 0, 21}));
}

TEST_F(BiosTest, SupportedModesAreTextAndMode12) {
  // A bit map in which mode m is bit m % 8 of byte m / 8. Mode 12h is 18, so byte 2, bit 2, which
  // is 04h.
  auto modes = bios().supported_modes();
  EXPECT_TRUE(modes[0] & 0x08);   // mode 03h
  EXPECT_TRUE(modes[2] & 0x04);   // mode 12h
  EXPECT_FALSE(modes[2] & 0x08);  // no mode 13h
}

TEST_F(BiosTest, ScanLineChoiceIsKeptInTheVgaFlags) {
  struct Case {
    std::uint8_t al;
    std::uint8_t flag_bits;  // bits 7 and 4 of 0489h
  };
  // The choices 0, 1 and 2 ask for 200, 350 and 400 scan lines.
  const Case cases[] = {{0, 0x80}, {1, 0x00}, {2, 0x10}};
  for (const Case& c : cases) {
    bios().select_scan_lines(c.al);
    // The mask 90h keeps bits 7 and 4; the other flags in this byte are not compared.
    EXPECT_EQ(machine_.bus_read8(0x489) & 0x90, c.flag_bits) << int(c.al);
  }
  // Even with 200 lines chosen, mode 03h gets its standard vertical display end in CRTC register
  // 12h.
  bios().select_scan_lines(0);
  bios().set_mode(0x03);
  EXPECT_EQ(vga().crtc().reg(0x12), pc::kMode03.crtc[0x12]);  // still 400 lines
  EXPECT_EQ(bios().text_rows(), 25);
}

}  // namespace
