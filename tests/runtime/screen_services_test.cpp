// Video modes, palette, cursor, invalid arguments and lines drawn through the graphics controller.
#include <gtest/gtest.h>

#include <functional>

#include "pc/bios.h"
#include "pc/graphics_controller.h"
#include "runtime/runtime_fixture.h"

namespace runtime_testing {
namespace {

using ScreenServices = RuntimeTest;

TEST_F(ScreenServices, Mode12SetsTheStandardColoursOnAttributesZeroToFifteen) {
  BootGraphics();
  const pc::Vga& vga = machine().vga();
  // The argument 12 is decimal, while the BIOS number of the mode is 12h, which is 18.
  EXPECT_EQ(machine().bios().current_mode(), 0x12);
  // 480 pixel lines at 16 to a character row.
  EXPECT_EQ(machine().bios().text_rows(), 30);
  // Red, green and blue in the DAC's six-bit range of 0 to 63. Colour 6 breaks the pattern: its
  // green is 21, not 42, which makes it brown.
  const std::array<std::array<std::uint8_t, 3>, 16> standard{{{0, 0, 0},    {0, 0, 42},
                                                             {0, 42, 0},   {0, 42, 42},
                                                             {42, 0, 0},   {42, 0, 42},
                                                             {42, 21, 0},  {42, 42, 42},
                                                             {21, 21, 21}, {21, 21, 63},
                                                             {21, 63, 21}, {21, 63, 63},
                                                             {63, 21, 21}, {63, 21, 63},
                                                             {63, 63, 21}, {63, 63, 63}}};
  for (int a = 0; a < 16; ++a) {
    EXPECT_EQ(vga.attribute().palette(a), a);
    EXPECT_EQ(vga.dac().entry(a), standard[static_cast<std::size_t>(a)]) << a;
  }
  EXPECT_EQ(vga.attribute().reg(0x11), 0) << "overscan";
  EXPECT_EQ(vga.dac().entry(16), (std::array<std::uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(rt().row(), 1);
  EXPECT_EQ(rt().column(), 1);
}

TEST_F(ScreenServices, Mode12InMode12ClearsNothing) {
  BootGraphics();
  rt().MoveCursor(10, 10);
  rt().PrintText("KEEP");
  // Red is the low byte, so 0a0b0ch is red 12, green 11, blue 10. Register 7 gets a value the mode
  // set would not choose, so that a reset palette shows.
  rt().SetPaletteColour(7, 0x0a0b0c);
  rt().SetScreenMode(12);
  EXPECT_EQ(GraphicsRow(10, 10, 13), "KEEP");
  EXPECT_EQ(machine().vga().dac().entry(7), (std::array<std::uint8_t, 3>{12, 11, 10}));
  EXPECT_EQ(rt().row(), 10);
}

TEST_F(ScreenServices, Mode0IsThe25RowTextModeWithItsPalette) {
  BootGraphics();
  rt().SetScreenMode(0);
  const pc::Vga& vga = machine().vga();
  EXPECT_EQ(machine().bios().current_mode(), 0x03);
  EXPECT_EQ(machine().bios().text_rows(), 25);
  // Unlike in mode 12h, attribute and DAC register differ here: attribute 6 selects register 14h,
  // and 8 to 15 select 38h to 3Fh.
  const std::array<std::uint8_t, 16> palette{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                             0x38, 0x39, 0x3a, 0x3b, 0x3c, 0x3d, 0x3e, 0x3f};
  for (int a = 0; a < 16; ++a) EXPECT_EQ(vga.attribute().palette(a), palette[static_cast<std::size_t>(a)]);
  EXPECT_NO_THROW(rt().SetTextSize(80));
  // The same call is an error in mode 12h.
  EXPECT_NO_THROW(rt().SetTextSize(80, 25));
  EXPECT_EQ(rt().foreground(), 7);
}

TEST_F(ScreenServices, InvalidArgumentsRaiseError5AndChangeNothing) {
  struct Case {
    const char* what;
    bool text_mode;
    std::function<void(rt::Runtime&)> call;
  };
  // Most values lie one step outside the valid range: row 31 of 30, column 81 of 80, component 64
  // of at most 63. Colour -2 shows that -1 is the only negative value with a meaning.
  const Case cases[] = {
      {"mode 13", false, [](rt::Runtime& r) { r.SetScreenMode(13); }},
      {"colour 16 in mode 12h", false, [](rt::Runtime& r) { r.SetTextColour(16); }},
      {"colour -1", false, [](rt::Runtime& r) { r.SetTextColour(-1); }},
      {"colour 32 in text mode", true, [](rt::Runtime& r) { r.SetTextColour(32); }},
      {"row 0", false, [](rt::Runtime& r) { r.MoveCursor(0, 1); }},
      {"row 31", false, [](rt::Runtime& r) { r.MoveCursor(31, 1); }},
      {"row 26 in text mode", true, [](rt::Runtime& r) { r.MoveCursor(26, 1); }},
      {"column 0", false, [](rt::Runtime& r) { r.MoveCursor(1, 0); }},
      {"column 81", false, [](rt::Runtime& r) { r.MoveCursor(1, 81); }},
      {"attribute 16", false, [](rt::Runtime& r) { r.SetPaletteColour(16, 0); }},
      {"attribute -1", false, [](rt::Runtime& r) { r.SetPaletteColour(-1, 0); }},
      {"red 64", false, [](rt::Runtime& r) { r.SetPaletteColour(7, 64); }},
      {"green 64", false, [](rt::Runtime& r) { r.SetPaletteColour(7, 64 << 8); }},
      {"blue 64", false, [](rt::Runtime& r) { r.SetPaletteColour(7, 64 << 16); }},
      {"colour -2", false, [](rt::Runtime& r) { r.SetPaletteColour(7, -2); }},
      {"line colour 16", false, [](rt::Runtime& r) { r.DrawLine(0, 0, 10, 0, 16); }},
      {"line in text mode", true, [](rt::Runtime& r) { r.DrawLine(0, 0, 10, 0, 1); }},
      {"40 columns", false, [](rt::Runtime& r) { r.SetTextSize(40); }},
      {"80 x 25 in mode 12h", false, [](rt::Runtime& r) { r.SetTextSize(80, 25); }},
      {"format without #", false, [](rt::Runtime& r) { r.PrintNumberUsing("", 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Boots again for each case, so that a change made by one call cannot hide in the next.
    BootGraphics();
    if (c.text_mode) rt().SetScreenMode(0);
    // A place away from the home position, so that a call which homes the cursor before failing is
    // noticed.
    rt().MoveCursor(3, 4);
    const auto dac7 = machine().vga().dac().entry(7);
    EXPECT_EQ(ErrorOf([&] { c.call(rt()); }), 5);
    EXPECT_EQ(rt().row(), 3);
    EXPECT_EQ(rt().column(), 4);
    EXPECT_EQ(machine().vga().dac().entry(7), dac7);
    // Pixel (5, 0) lies on the line that the colour 16 case would draw. It is skipped in text
    // mode, where the planes do not hold pixels.
    if (!c.text_mode) { EXPECT_EQ(Pixel(5, 0), 0); }
  }
}

TEST_F(ScreenServices, SetPaletteColourSplitsTheComponentsAndMinusOneKeeps) {
  BootGraphics();
  rt().SetPaletteColour(7, 30 * 65536 + 30 * 256 + 10);
  EXPECT_EQ(machine().vga().dac().entry(7), (std::array<std::uint8_t, 3>{10, 30, 30}));
  // The value -1 leaves all three components as they are, although its bytes would be out of
  // range.
  rt().SetPaletteColour(7, -1);
  EXPECT_EQ(machine().vga().dac().entry(7), (std::array<std::uint8_t, 3>{10, 30, 30}));
  rt().SetPaletteColour(0, 63 * 65536);
  EXPECT_EQ(machine().vga().dac().entry(0), (std::array<std::uint8_t, 3>{0, 0, 63}));
}

TEST_F(ScreenServices, ClearScreenBlanksAllThirtyRowsAndHomes) {
  BootGraphics();
  // Rows 29 and 30 lie below a 25-row screen, so a clear that assumed text-mode height would leave
  // them painted.
  for (int row : {1, 29, 30}) Paint(row, 6);
  rt().MoveCursor(12, 40);
  rt().ClearScreen();
  for (int row : {1, 29, 30}) EXPECT_EQ(CellColour(row, 80), 0) << row;
  EXPECT_EQ(rt().row(), 1);
  EXPECT_EQ(rt().column(), 1);
  // The BIOS counts rows from 0, so its row 0 is the run-time's row 1.
  EXPECT_EQ(machine().bios().cursor(0).row, 0);
}

using Lines = RuntimeTest;

TEST_F(Lines, HorizontalSolidLinesCoverTheirPixelsAndNothingElse) {
  struct Case {
    int x1, x2;
    int first, last;  // pixels that take the colour, after clipping
  };
  // The pairs try both orders of the ends, a part of one byte, a whole byte (8 to 15), a crossing
  // between bytes (7 to 8) and a single pixel. Ends off the screen are clipped: -20 to 4 colours 0
  // to 4.
  const Case cases[] = {
      {0, 639, 0, 639},   {3, 5, 3, 5},     {5, 3, 3, 5},   {7, 8, 7, 8},
      {8, 15, 8, 15},     {1, 630, 1, 630}, {-20, 4, 0, 4}, {600, 900, 600, 639},
      {100, 100, 100, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << ".." << c.x2);
    BootGraphics();
    rt().DrawLine(0, 101, 639, 101, 9);  // neighbours that must keep their colour
    // Colour 6 is planes 1 and 2, and 12 is planes 2 and 3, so the line must clear plane 1 as well
    // as set plane 3. Drawing that only sets bits would give 14.
    rt().DrawLine(0, 100, 639, 100, 6);
    rt().DrawLine(c.x1, 100, c.x2, 100, 12);
    for (int x = 0; x < 640; ++x) {
      ASSERT_EQ(Pixel(x, 100), x >= c.first && x <= c.last ? 12 : 6) << "x " << x;
    }
    EXPECT_EQ(Pixel(320, 101), 9);
    EXPECT_EQ(Pixel(320, 99), 0);
  }
}

TEST_F(Lines, LinesOffTheScreenDrawNothingAndMinusOneIsTheForeground) {
  BootGraphics();
  rt().DrawLine(-10, -1, 700, -1, 4);
  rt().DrawLine(0, 480, 639, 480, 4);
  rt().DrawLine(-10, 5, -1, 5, 4);
  for (int p = 0; p < 4; ++p) {
    // 38400 is 480 lines of 80 bytes, the whole visible part of a plane.
    for (std::uint32_t i = 0; i < 38400; ++i) ASSERT_EQ(Plane(p, i), 0) << p << " " << i;
  }
  rt().SetTextColour(13);
  // No colour is given, so the foreground set just before is used.
  rt().DrawLine(10, 200, 20, 200);
  EXPECT_EQ(Pixel(15, 200), 13);
}

TEST_F(Lines, DrawingLeavesTheGraphicsControllerAsItFoundIt) {
  BootGraphics();
  rt().DrawLine(3, 50, 300, 50, 5);
  // Sloped and styled, where the first line is horizontal and solid, so that both kinds must put
  // the registers back.
  rt().DrawLine(3, 50, 300, 60, 5, 0xf0f0);
  const pc::GraphicsController& gc = machine().vga().graphics_controller();
  EXPECT_EQ(gc.write_mode(), 0);
  EXPECT_EQ(gc.reg(pc::kGcMode), 0x00);
  EXPECT_EQ(gc.bit_mask(), 0xff);
  EXPECT_EQ(machine().vga().sequencer().map_mask(), 0x0f);
  // Text after a line is still right.
  rt().MoveCursor(1, 1);
  rt().PrintText("OK");
  EXPECT_EQ(GraphicsRow(1, 1, 2), "OK");
}

// A map mask or a logical function left behind by the program changes neither the line's colour
// nor what the program finds afterwards.
TEST_F(Lines, TakeTheirColourInAllPlanesWhateverMapMaskAndFunctionWereLeft) {
  struct Case {
    const char* what;
    std::uint8_t map_mask, data_rotate;
    int background, colour;
    bool styled;
  };
  // Colours are chosen so that a leftover setting would show. With map mask 01h, 14 over 6 differs
  // only in the closed plane 3 and would stay 6. XOR of 6 with 6 would give 0, AND of 6 with 9
  // gives 0, and OR gives 15. In the last value, 1Bh is XOR (18h) plus a rotate count of 3.
  const Case cases[] = {
      {"map mask 01h", 0x01, 0x00, 6, 14, false},
      {"map mask 00h", 0x00, 0x00, 6, 14, false},
      {"XOR over the same colour", 0x0f, 0x18, 6, 6, false},
      {"AND", 0x0f, 0x08, 6, 9, false},
      {"OR", 0x0f, 0x10, 6, 9, false},
      {"XOR, rotate 3, map mask 05h", 0x05, 0x1b, 6, 6, false},
      {"XOR and map mask 02h, styled line", 0x02, 0x18, 6, 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BootGraphics();
    // The backgrounds are drawn before the registers are changed, so they do not depend on what is
    // tested.
    rt().DrawLine(0, 100, 639, 100, c.background);
    rt().DrawLine(0, 200, 639, 200, c.background);
    pc::Machine& m = machine();
    m.out8(0x3c4, 0x02);
    m.out8(0x3c5, c.map_mask);
    m.out8(0x3ce, 0x03);
    m.out8(0x3cf, c.data_rotate);
    if (c.styled) {
      // Bit 15 of the style is the first pixel and bit 0 the sixteenth, so x = 15, 31 and so on
      // keep the background.
      rt().DrawLine(0, 200, 639, 200, c.colour, 0xfffe);  // all but every sixteenth pixel
    } else {
      rt().DrawLine(5, 100, 600, 100, c.colour);
    }
    const int y = c.styled ? 200 : 100;
    for (int x = 0; x < 640; ++x) {
      const bool on = c.styled ? x % 16 != 15 : x >= 5 && x <= 600;
      ASSERT_EQ(Pixel(x, y), on ? c.colour : c.background) << "x " << x;
    }
    // DrawLine must put back the values it found and not the usual defaults, because the program
    // may still count on them.
    EXPECT_EQ(m.vga().sequencer().reg(0x02), c.map_mask);
    EXPECT_EQ(m.vga().graphics_controller().reg(0x03), c.data_rotate);
    EXPECT_EQ(m.vga().graphics_controller().write_mode(), 0);
    EXPECT_EQ(m.vga().graphics_controller().bit_mask(), 0xff);
  }
}

TEST_F(Lines, OtherLinesFollowTheirSlopeAndStyle) {
  BootGraphics();
  rt().DrawLine(10, 10, 10, 20, 3);  // vertical, both ends included
  for (int y = 10; y <= 20; ++y) EXPECT_EQ(Pixel(10, y), 3) << y;
  EXPECT_EQ(Pixel(10, 9), 0);
  EXPECT_EQ(Pixel(10, 21), 0);

  rt().DrawLine(100, 100, 110, 110, 2);  // diagonal
  for (int d = 0; d <= 10; ++d) EXPECT_EQ(Pixel(100 + d, 100 + d), 2) << d;
  // The pixel beside the start stays black, so the diagonal takes one pixel a line.
  EXPECT_EQ(Pixel(101, 100), 0);

  rt().DrawLine(200, 30, 215, 30, 7, 0xf0f0);  // style: four on, four off, from bit 15
  // Pixels 200 to 203 are on, 204 to 207 off, 208 to 211 on and 212 to 215 off; the off pixels are
  // left black.
  for (int x = 200; x <= 215; ++x) EXPECT_EQ(Pixel(x, 30), ((x - 200) / 4) % 2 == 0 ? 7 : 0) << x;
}

}  // namespace
}  // namespace runtime_testing
