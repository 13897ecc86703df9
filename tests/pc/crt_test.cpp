// The CRT: timing derived from the registers, the frame schedule, and the scanout of a frame.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "pc/crt.h"
#include "pc/scanout.h"
#include "pc/vga.h"
#include "tests/pc/vga_fixture.h"

namespace {

using pc::Crt;
using pc::CrtTiming;
using pc::Nanos;
using pc::Vga;
using pc_test::ProgramMode;
using pc_test::VgaPorts;
using pc_test::WriteIndexed;

TEST(CrtTiming, DerivedFromTheModeTables) {
  struct Case {
    const char* name;
    const pc::VgaModeRegisters* regs;
    int width, height, horizontal_total, vertical_total, retrace_start, retrace_end;
    Nanos frame_ns;
    double hz;
  };
  const Case cases[] = {
      {"mode 12h", &pc::kMode12, 640, 480, 800, 525, 490, 492, 16'683'217, 59.94},
      {"mode 03h", &pc::kMode03, 720, 400, 900, 449, 412, 414, 14'268'060, 70.09},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vga vga;
    VgaPorts io{vga};
    ProgramMode(io, *c.regs);
    CrtTiming t = CrtTiming::from(vga);
    EXPECT_EQ(t.horizontal_display, c.width);
    EXPECT_EQ(t.vertical_display, c.height);
    EXPECT_EQ(t.horizontal_total, c.horizontal_total);
    EXPECT_EQ(t.vertical_total, c.vertical_total);
    EXPECT_EQ(t.retrace_start, c.retrace_start);
    EXPECT_EQ(t.retrace_end, c.retrace_end);
    EXPECT_EQ(t.frame_ns(), c.frame_ns);
    // The table rounds the rate to two decimals, so half a hundredth is allowed: 1e9 / 14268060 is
    // 70.0866, against 70.09.
    EXPECT_NEAR(t.refresh_hz(), c.hz, 0.005);
  }
}

// Walks the beam over three frames in 1 us steps and measures the retrace pulses it sees.
TEST(Crt, RetracePulsesOncePerFrame) {
  Vga vga;
  VgaPorts io{vga};
  ProgramMode(io, pc::kMode12);
  Crt crt(vga);
  crt.retime(vga, 0);
  std::vector<Nanos> starts, lengths;
  bool in = false;
  Nanos began = 0;
  // The third retrace ends just short of three full frames, so the extra 100 us make sure a sample
  // falls after it and its length is recorded.
  for (Nanos t = 0; t < 3 * 16'683'218 + 100'000; t += 1000) {
    bool now_in = crt.in_vertical_retrace(t);
    if (now_in && !in) began = t, starts.push_back(t);
    if (!now_in && in) lengths.push_back(t - began);
    in = now_in;
  }
  ASSERT_EQ(starts.size(), 3u);
  ASSERT_EQ(lengths.size(), 3u);
  // Two lines of 31777.56 ns make 63555 ns. Sampling every 1000 ns can shift either edge by up to
  // one step, hence the tolerance.
  for (Nanos len : lengths) EXPECT_NEAR(static_cast<double>(len), 63'555, 1000);
  EXPECT_NEAR(static_cast<double>(starts[1] - starts[0]), 16'683'217, 1000);
  // The schedule starts as if a retrace had just ended: the first frame follows the back porch.
  EXPECT_NEAR(static_cast<double>(crt.next_frame_start()), 33 * 31'777.56, 1);
  EXPECT_TRUE(crt.display_disabled(crt.next_frame_start() - 1));
  EXPECT_FALSE(crt.display_disabled(crt.next_frame_start()));
  EXPECT_EQ(crt.beam(crt.next_frame_start()).line, 0);
}

TEST(Crt, NextRetraceEdge) {
  Vga vga;
  VgaPorts io{vga};
  ProgramMode(io, pc::kMode12);
  Crt crt(vga);
  crt.retime(vga, 0);
  Nanos frame = crt.next_frame_start();
  Nanos start = crt.next_retrace_edge(frame + 5'000'000);  // from active display
  EXPECT_TRUE(crt.in_vertical_retrace(start));
  EXPECT_FALSE(crt.in_vertical_retrace(start - 1));
  EXPECT_EQ(crt.beam(start).line, 490);
  Nanos end = crt.next_retrace_edge(start + 10'000);  // from inside the pulse
  EXPECT_FALSE(crt.in_vertical_retrace(end));
  EXPECT_TRUE(crt.in_vertical_retrace(end - 1));
  EXPECT_EQ(crt.beam(end).line, 492);
  // From the end of one pulse to the start of the next is 523 lines, about 16.6 ms, so a query 15
  // ms later must still name the same edge.
  EXPECT_EQ(crt.next_retrace_edge(end), crt.next_retrace_edge(end + 15'000'000));
}

// What Input Status 1 shows holds exactly until the change the CRT predicts: one nanosecond
// before it the bits are as they were, at it they differ. Walked over two frames of both modes.
TEST(Crt, StatusHoldsUntilItsNextChange) {
  for (const pc::VgaModeRegisters* regs : {&pc::kMode12, &pc::kMode03}) {
    Vga vga;
    VgaPorts io{vga};
    ProgramMode(io, *regs);
    Crt crt(vga);
    crt.retime(vga, 1'000);
    // Packs the two flags the way Input Status 1 does, retrace in bit 3 and display disabled in
    // bit 0. Every call also checks that status() agrees with the two separate queries.
    auto bits = [&](Nanos t) {
      const Crt::Status s = crt.status(t);
      EXPECT_EQ(s.vertical_retrace, crt.in_vertical_retrace(t));
      EXPECT_EQ(s.display_disabled, crt.display_disabled(t));
      return (s.vertical_retrace ? 8 : 0) | (s.display_disabled ? 1 : 0);
    };
    const Nanos line = crt.timing().line_ns();
    int changes = 0;
    // The step does not divide the line time, so the samples drift through different positions in
    // the line.
    for (Nanos t = 1'000; t < 2 * crt.timing().frame_ns(); t += 997) {
      const Crt::Status now = crt.status(t);
      const Nanos next = now.next_change;
      ASSERT_GT(next, t);
      ASSERT_EQ(bits(next - 1), bits(t)) << "t " << t;
      ASSERT_NE(bits(next), bits(t)) << "t " << t;
      // Within the displayed lines the horizontal blanks come every line.
      if (crt.beam(t).line < crt.timing().vertical_display - 1) { ASSERT_LE(next - t, line) << "t " << t; }
      // Counts an edge when two neighbouring samples predict different changes. The step is
      // shorter than a horizontal blank (160 dots, about 6.4 us, in mode 12h), so no blank slips
      // between samples.
      changes += crt.status(t + 997).next_change != next;
    }
    EXPECT_GT(changes, 2 * 2 * crt.timing().vertical_display);  // two edges a displayed line
  }
}

TEST(Crt, RetimeRestartsOnlyWhenTimingChanges) {
  Vga vga;
  VgaPorts io{vga};
  ProgramMode(io, pc::kMode12);
  Crt crt(vga);
  crt.retime(vga, 0);
  // Three started frames leave number 4 as the next one, so numbering begins at 1.
  for (int i = 0; i < 3; ++i) crt.frame_started();
  const Nanos due = crt.next_frame_start();
  EXPECT_EQ(crt.next_frame_number(), 4u);

  // The split line's read-modify-write of 07h and 09h leaves the timing bits alone.
  WriteIndexed(io, 0x3d4, 0x18, 0x6e);
  // The split line is 366 = 16Eh: 6Eh goes to 18h, bit 8 to bit 4 of 07h, and bit 9, which is
  // zero, to bit 6 of 09h. Register 07h also holds the high bits of the vertical timing, so it
  // must be written with those unchanged.
  WriteIndexed(io, 0x3d4, 0x07, 0x3e);
  WriteIndexed(io, 0x3d4, 0x09, 0x00);
  EXPECT_FALSE(crt.retime(vga, due - 1'000'000));
  EXPECT_EQ(crt.next_frame_start(), due);

  // A mode set restarts the schedule as if a retrace had just ended; numbering goes on.
  const Nanos t = due - 1'000'000;
  ProgramMode(io, pc::kMode03);
  EXPECT_TRUE(crt.retime(vga, t));
  EXPECT_EQ(crt.next_frame_number(), 4u);
  EXPECT_FALSE(crt.in_vertical_retrace(t));
  EXPECT_NEAR(static_cast<double>(crt.next_frame_start() - t), 35 * 900 / 28.322e6 * 1e9, 1);
}

// ---- Scanout ----------------------------------------------------------------------------------

class PlanarScanout : public ::testing::Test {
 protected:
  PlanarScanout() {
    pc_test::ProgramMode12(io_);
    // Gives each of the 16 colours its own DAC entry, so a wrong plane bit shows as a wrong pixel.
    // Colour 12 becomes 48, 51, 36, and all values stay within the DAC's six bits.
    for (std::uint8_t c = 0; c < 16; ++c) {
      pc_test::SetDac(io_, c, static_cast<std::uint8_t>(c * 4), static_cast<std::uint8_t>(63 - c),
                      static_cast<std::uint8_t>(c * 3));
    }
    // The fixed seed makes the picture the same in every run.
    std::mt19937 random(12345);
    for (std::uint8_t p = 0; p < 4; ++p) {
      // The map mask lets one plane through at a time, so each gets its own noise. It is left on
      // plane 3, and tests that write memory afterwards must set it again.
      WriteIndexed(io_, 0x3c4, 0x02, static_cast<std::uint8_t>(1 << p));
      for (std::uint32_t a = 0; a < Vga::kPlaneSize; ++a) {
        vga_.write_memory(0xa0000 + a, static_cast<std::uint8_t>(random()));
      }
    }
  }

  // Fills in the frame by hand, so a test picks start address and split line without touching the
  // CRTC registers. A line compare of 3FFh lies below the last screen line and means no split.
  std::vector<std::uint32_t> Render(std::uint32_t start, std::uint16_t line_compare) {
    pc::Frame f;
    f.graphics = true;
    f.width = 640;
    f.height = 480;
    f.start_address = start;
    f.line_compare = line_compare;
    f.vga = &vga_;
    std::vector<std::uint32_t> out(640 * 480);
    f.render(out);
    return out;
  }

  // The colour of pixel x of the 80-byte video line that begins at `address`, bit by bit.
  std::uint32_t Expected(std::uint32_t address, int x) const {
    // Addresses wrap within the 64K plane, also in the middle of a line.
    std::uint32_t a = (address + static_cast<std::uint32_t>(x / 8)) & 0xffff;
    int colour = 0;
    // The leftmost pixel is the top bit of its byte, and plane p supplies bit p of the colour.
    for (int p = 0; p < 4; ++p) colour |= ((vga_.plane(p)[a] >> (7 - x % 8)) & 1) << p;
    return pc_test::Rgba6(static_cast<std::uint8_t>(colour * 4), static_cast<std::uint8_t>(63 - colour),
                          static_cast<std::uint8_t>(colour * 3));
  }

  // Whether screen line y shows the video line at `address`.
  bool Shows(const std::vector<std::uint32_t>& out, int y, std::uint32_t address) const {
    for (int x = 0; x < 640; ++x) {
      if (out[static_cast<std::size_t>(y * 640 + x)] != Expected(address, x)) return false;
    }
    return true;
  }

  Vga vga_;
  VgaPorts io_{vga_};
};

// Every scanner the CPU offers must draw the same picture.
const pc::PlanarScanner kScanners[] = {pc::PlanarScanner::kPortable, pc::PlanarScanner::kSsse3,
                                       pc::PlanarScanner::kAvx2};

// The scanner choice is global to the program, so the destructor gives it up again even when a
// failed ASSERT leaves the test early.
struct PinnedScanner {
  explicit PinnedScanner(pc::PlanarScanner s) { pc::use_planar_scanner(s); }
  ~PinnedScanner() { pc::use_planar_scanner(std::nullopt); }
};

TEST_F(PlanarScanout, SplitScreenShowsMemoryStartBelowTheLineCompare) {
  for (pc::PlanarScanner scanner : kScanners) {
    if (!pc::planar_scanner_available(scanner)) continue;
    SCOPED_TRACE("scanner " + std::to_string(static_cast<int>(scanner)));
    PinnedScanner pin(scanner);
    const auto out = Render(6400, 366);
    struct Case {
      int screen_line, video_line;
    };
    const Case cases[] = {{0, 80}, {1, 81}, {365, 445}, {366, 446}, {367, 0}, {368, 1}, {479, 112}};
    for (const Case& c : cases) {
      EXPECT_TRUE(Shows(out, c.screen_line, static_cast<std::uint32_t>(c.video_line) * 80))
          << "screen line " << c.screen_line << " should show video line " << c.video_line;
    }
    for (int y = 0; y < 480; ++y) {
      std::uint32_t video_line = y <= 366 ? 80u + static_cast<std::uint32_t>(y) : static_cast<std::uint32_t>(y - 367);
      ASSERT_TRUE(Shows(out, y, video_line * 80)) << "screen line " << y;
    }
  }
}

TEST_F(PlanarScanout, StartAddressWrapsAt64K) {
  for (pc::PlanarScanner scanner : kScanners) {
    if (!pc::planar_scanner_available(scanner)) continue;
    SCOPED_TRACE("scanner " + std::to_string(static_cast<int>(scanner)));
    PinnedScanner pin(scanner);
    const std::uint32_t start = 65536 - 80 * 10 + 3;  // line 9 straddles the end of the plane
    const auto out = Render(start, 0x3ff);
    for (int y : {0, 8, 9, 10, 479}) {
      EXPECT_TRUE(Shows(out, y, (start + static_cast<std::uint32_t>(y) * 80) & 0xffff)) << "screen line " << y;
    }
    // Line 9 begins at FFF3h and ends 3 bytes into the start of memory.
    EXPECT_EQ(out[9 * 640 + 639], Expected(0, 2 * 8 + 7));
  }
}

TEST_F(PlanarScanout, LaterWritesShowInTheNextRender) {
  // The result is dropped on purpose: rendering once first shows that nothing kept from this pass
  // hides the writes below.
  Render(0, 0x3ff);
  // All four planes must be open, since the constructor left only plane 3 writable.
  WriteIndexed(io_, 0x3c4, 0x02, 0x0f);
  WriteIndexed(io_, 0x3ce, 0x05, 0x02);  // write mode 2: the byte is a colour
  WriteIndexed(io_, 0x3ce, 0x08, 0xff);
  for (std::uint32_t a : {0u, 79u, 80u * 479 + 40}) vga_.write_memory(0xa0000 + a, 0x0c);
  const auto out = Render(0, 0x3ff);
  const std::uint32_t colour_c = pc_test::Rgba6(48, 51, 36);
  EXPECT_EQ(out[0], colour_c);
  EXPECT_EQ(out[639], colour_c);
  EXPECT_EQ(out[479 * 640 + 40 * 8 + 3], colour_c);
  EXPECT_TRUE(Shows(out, 1, 80));
}

TEST_F(PlanarScanout, PaletteAndPlaneEnableShape) {
  // Attribute 5 showing DAC register 0Ah, and plane 3 masked off.
  io_.in8(0x3da);
  // Reading 3DAh makes the next write to 3C0h an index, and the writes then alternate between
  // index and data. An index with bit 5 clear takes the palette from the display, so the final 20h
  // is needed to get a picture back.
  io_.out8(0x3c0, 0x05);
  io_.out8(0x3c0, 0x0a);
  io_.out8(0x3c0, 0x12);
  io_.out8(0x3c0, 0x07);
  io_.out8(0x3c0, 0x20);
  for (std::uint8_t p = 0; p < 4; ++p) {
    WriteIndexed(io_, 0x3c4, 0x02, static_cast<std::uint8_t>(1 << p));
    vga_.write_memory(0xa0000, (0x0d >> p) & 1 ? 0xff : 0x00);  // colour 0Dh = 8 + 5
  }
  const auto out = Render(0, 0x3ff);
  // Colour 0Dh loses plane 3 and becomes 5, the palette turns 5 into 0Ah, and DAC register 10
  // holds 40, 53, 30.
  EXPECT_EQ(out[0], pc_test::Rgba6(40, 53, 30));
  // Blank while the processor owns the palette.
  io_.in8(0x3da);
  io_.out8(0x3c0, 0x05);
  EXPECT_EQ(Render(0, 0x3ff)[0], pc_test::Rgba(0, 0, 0));
}

class TextScanout : public ::testing::Test {
 protected:
  static constexpr std::uint8_t kGlyph[16] = {0x00, 0x00, 0x10, 0x38, 0x6c, 0xc6, 0xc6, 0xfe,
                                              0xc6, 0xc6, 0xc6, 0xc6, 0x00, 0x00, 0x00, 0x00};
  TextScanout() {
    ProgramMode(io_, pc::kMode03);
    // The font goes to plane 2 through the planar window, as the BIOS loads it.
    WriteIndexed(io_, 0x3c4, 0x02, 0x04);
    // Odd/even addressing is switched off and the window moved to A0000h, so consecutive addresses
    // reach consecutive bytes of plane 2.
    WriteIndexed(io_, 0x3c4, 0x04, 0x06);
    WriteIndexed(io_, 0x3ce, 0x05, 0x00);
    WriteIndexed(io_, 0x3ce, 0x06, 0x04);
    // A character has 32 bytes in the font, of which 16 are used here. C4h and B0h get the same
    // bar, so only the character code can make their ninth columns differ.
    for (std::uint32_t k = 0; k < 16; ++k) {
      vga_.write_memory(0xa0000 + 'A' * 32 + k, kGlyph[k]);
      vga_.write_memory(0xa0000 + 0xc4 * 32 + k, k == 8 ? 0xff : 0x00);  // a horizontal bar
      vga_.write_memory(0xa0000 + 0xb0 * 32 + k, k == 8 ? 0xff : 0x00);
    }
    // Restores the text mapping, without which Put() would not reach the screen at B8000h. The
    // tests rely on the font in plane 2 surviving this second mode set.
    ProgramMode(io_, pc::kMode03);
  }

  void Put(int row, int column, std::uint8_t ch, std::uint8_t attr) {
    std::uint32_t cell = static_cast<std::uint32_t>(row * 80 + column);
    vga_.write_memory(0xb8000 + 2 * cell, ch);
    vga_.write_memory(0xb8000 + 2 * cell + 1, attr);
  }

  std::vector<std::uint32_t> Render(std::uint64_t blink_counter) {
    pc::Frame f;
    f.graphics = false;
    f.width = 720;
    f.height = 400;
    f.vga = &vga_;
    f.line_compare = vga_.crtc().line_compare();
    f.start_address = vga_.crtc().start_address();
    f.blink_counter = blink_counter;
    std::vector<std::uint32_t> out(720 * 400);
    f.render(out);
    return out;
  }

  static std::uint32_t Pixel(const std::vector<std::uint32_t>& out, int x, int y) {
    return out[static_cast<std::size_t>(y * 720 + x)];
  }

  Vga vga_;
  VgaPorts io_{vga_};
  const std::uint32_t yellow_ = pc_test::Rgba6(63, 63, 21);
  const std::uint32_t blue_ = pc_test::Rgba6(0, 0, 42);
  const std::uint32_t grey_ = pc_test::Rgba6(42, 42, 42);
  const std::uint32_t black_ = pc_test::Rgba6(0, 0, 0);
};

TEST_F(TextScanout, GlyphFromPlane2InNineDotCells) {
  // Row 1, column 2 puts the cell at x = 2 * 9 = 18, y = 16. Attribute 1Eh is yellow on blue.
  Put(1, 2, 'A', 0x1e);
  const auto out = Render(8);  // cursor off phase
  for (int k = 0; k < 16; ++k) {
    for (int x = 0; x < 8; ++x) {
      std::uint32_t want = (kGlyph[k] >> (7 - x)) & 1 ? yellow_ : blue_;
      ASSERT_EQ(Pixel(out, 18 + x, 16 + k), want) << "glyph line " << k << " dot " << x;
    }
    EXPECT_EQ(Pixel(out, 18 + 8, 16 + k), blue_);  // ninth column: background
  }
}

TEST_F(TextScanout, NinthColumnRepeatsForLineDrawingCharacters) {
  Put(0, 10, 0xc4, 0x07);
  Put(0, 11, 0xb0, 0x07);
  const auto out = Render(8);
  // Codes C0h to DFh repeat the eighth dot in the ninth column; B0h lies outside that range and
  // gets background there.
  EXPECT_EQ(Pixel(out, 10 * 9 + 8, 8), grey_);
  EXPECT_EQ(Pixel(out, 11 * 9 + 8, 8), black_);
  // Without the line-graphics bit the ninth column is always background.
  io_.in8(0x3da);
  io_.out8(0x3c0, 0x10);
  // Mode control 08h keeps blinking on but clears bit 2, the line-graphics bit.
  io_.out8(0x3c0, 0x08);
  io_.out8(0x3c0, 0x20);
  EXPECT_EQ(Pixel(Render(8), 10 * 9 + 8, 8), black_);
}

TEST_F(TextScanout, CursorBlinksEveryEightFrames) {
  Put(2, 5, ' ', 0x07);
  WriteIndexed(io_, 0x3d4, 0x0e, 0x00);
  // The cursor address counts cells, not bytes: 2 * 80 + 5 = 165.
  WriteIndexed(io_, 0x3d4, 0x0f, 2 * 80 + 5);
  const int x = 5 * 9, y = 2 * 16;
  struct Case {
    std::uint64_t blink_counter;
    std::uint8_t cursor_start;
    int line;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {0, 0x0d, 13, grey_}, {7, 0x0d, 14, grey_}, {0, 0x0d, 12, black_}, {0, 0x0d, 15, black_},
      {8, 0x0d, 13, black_}, {16, 0x0d, 13, grey_},
      {0, 0x2d, 13, black_},  // bit 5: cursor off
  };
  for (const Case& c : cases) {
    WriteIndexed(io_, 0x3d4, 0x0a, c.cursor_start);
    const auto out = Render(c.blink_counter);
    EXPECT_EQ(Pixel(out, x, y + c.line), c.expected)
        << "frame " << c.blink_counter << " line " << c.line << " start " << int(c.cursor_start);
    // The cursor fills the ninth column too, unlike an ordinary glyph.
    EXPECT_EQ(Pixel(out, x + 8, y + c.line), c.expected);
  }
}

TEST_F(TextScanout, BlinkAttributeHidesForegroundEverySixteenFrames) {
  // 9Eh is blink (bit 7), blue background (1) and yellow foreground (0Eh). The text hides while
  // bit 4 of the counter is set, half the rate of the cursor, so 8 and 32 show it and 16 does not.
  Put(3, 0, 'A', 0x9e);
  const int y = 3 * 16 + 7;  // glyph line 7 is all ink
  EXPECT_EQ(Pixel(Render(8), 3, y), yellow_);
  EXPECT_EQ(Pixel(Render(16), 3, y), blue_);  // background from bits 4-6 only
  EXPECT_EQ(Pixel(Render(32), 3, y), yellow_);
}

}  // namespace
