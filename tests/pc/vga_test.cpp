// Register-level behaviour of the emulated VGA: CRTC write protection, the graphics controller's
// write and read modes, the DAC's auto-increment, the attribute flip-flop and the memory windows.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "pc/kbc.h"
#include "pc/machine.h"
#include "pc/vga.h"
#include "tests/pc/vga_fixture.h"

namespace {

using pc::Vga;
using pc_test::ProgramMode;
using pc_test::VgaPorts;
using pc_test::WriteIndexed;

// Leaves `index` selected afterwards. It suits the sequencer, CRTC and graphics controller, whose
// data port lies one above the index port. The attribute controller takes index and data both at
// 3C0h, so the tests drive it directly.
std::uint8_t ReadIndexed(VgaPorts& io, std::uint16_t index_port, std::uint8_t index) {
  io.out8(index_port, index);
  return io.in8(static_cast<std::uint16_t>(index_port + 1));
}

TEST(Crtc, ProtectBitGuardsIndices0To7ExceptLineCompareBit8) {
  Vga vga;
  VgaPorts io{vga};
  ProgramMode(io, pc::kMode12);  // leaves 11h = 8Ch: protected
  ASSERT_TRUE(vga.crtc().protected_registers());
  struct Case {
    std::uint8_t index, write, expected;
  };
  // The rows run in order on one Vga, so the two for 07h build on each other. Mode 12h leaves 3Eh
  // there; writing 00h clears only bit 4 and gives 2Eh, then FFh sets only bit 4 and gives 3Eh
  // again. For 00h to 06h the expected value is what the mode set left behind. The last four lie
  // outside the protected range and take the write whole.
  const Case cases[] = {
      {0x00, 0x12, 0x5f}, {0x01, 0x12, 0x4f}, {0x02, 0x12, 0x50}, {0x03, 0x12, 0x82},
      {0x04, 0x12, 0x54}, {0x05, 0x12, 0x80}, {0x06, 0x12, 0x0b},
      {0x07, 0x00, 0x2e},  // only bit 4 follows the write
      {0x07, 0xff, 0x3e},
      {0x08, 0x12, 0x12}, {0x09, 0x00, 0x00}, {0x0c, 0x19, 0x19}, {0x18, 0x6e, 0x6e},
  };
  for (const Case& c : cases) {
    WriteIndexed(io, 0x3d4, c.index, c.write);
    EXPECT_EQ(ReadIndexed(io, 0x3d4, c.index), c.expected) << "index " << int(c.index);
  }
  // Clearing the protect bit opens them again.
  WriteIndexed(io, 0x3d4, 0x11, 0x0c);
  // The same write that left 0Bh in place while the registers were protected.
  WriteIndexed(io, 0x3d4, 0x06, 0x12);
  EXPECT_EQ(ReadIndexed(io, 0x3d4, 0x06), 0x12);
}

TEST(Crtc, SplitLineReadModifyWriteAndDerivedValues) {
  Vga vga;
  VgaPorts io{vga};
  ProgramMode(io, pc::kMode12);
  EXPECT_EQ(vga.crtc().line_compare(), 0x3ff);  // no split
  WriteIndexed(io, 0x3d4, 0x18, 0x6e);
  // The registers are still protected here, which is why a split can be set without unlocking
  // them: bit 4 of 07h is the one bit a program needs there, and it stays writable. Or-ing it into
  // the value read keeps the other overflow bits right on an unprotected CRTC too.
  WriteIndexed(io, 0x3d4, 0x07, static_cast<std::uint8_t>(ReadIndexed(io, 0x3d4, 0x07) | 0x10));
  WriteIndexed(io, 0x3d4, 0x09, static_cast<std::uint8_t>(ReadIndexed(io, 0x3d4, 0x09) & ~0x40));
  EXPECT_EQ(ReadIndexed(io, 0x3d4, 0x07), 0x3e);
  EXPECT_EQ(ReadIndexed(io, 0x3d4, 0x09), 0x00);
  // 6Eh is 110 in the low eight bits, bit 8 adds 256, and bit 9 was cleared through 09h: 366.
  EXPECT_EQ(vga.crtc().line_compare(), 366);
  pc_test::SetStartAddress(io, 6400);
  EXPECT_EQ(vga.crtc().start_address(), 6400u);

  // Bit 8 comes from overflow bit 4 alone, bit 9 from maximum scan line bit 6.
  struct Case {
    std::uint8_t overflow, max_scan_line, low;
    std::uint16_t line_compare;
  };
  // The rows set or clear the neighbouring bits to catch a wrong one being used. In {EFh, BFh,
  // FFh} every bit except the two that matter is set, so just the low byte counts: 255. With only
  // those two set, FFh gives 255 + 256 + 512 = 1023.
  const Case cases[] = {
      {0x2e, 0x00, 0x6e, 110},  // bit 3 set, bit 4 clear
      {0x10, 0x00, 0x6e, 366},  // bit 4 set, bit 3 clear
      {0x3e, 0x00, 0x6e, 366}, {0x00, 0x40, 0x00, 512}, {0xef, 0xbf, 0xff, 255}, {0x10, 0x40, 0xff, 1023},
  };
  WriteIndexed(io, 0x3d4, 0x11, 0x0c);  // unprotected: every overflow bit takes the write
  for (const Case& c : cases) {
    WriteIndexed(io, 0x3d4, 0x07, c.overflow);
    WriteIndexed(io, 0x3d4, 0x09, c.max_scan_line);
    WriteIndexed(io, 0x3d4, 0x18, c.low);
    EXPECT_EQ(vga.crtc().line_compare(), c.line_compare) << std::hex << int(c.overflow) << " " << int(c.max_scan_line);
  }
}

// Each case loads the latches from a byte whose planes hold `latch`, then writes `value` at the
// same offset and expects `planes`.
TEST(GraphicsController, WriteModesWithLatchesAndBitMask) {
  // `rotate` is the whole of graphics register 03h: bits 0 to 2 are the rotate count, and bits 3
  // and 4 choose the function, so 08h is AND, 10h OR and 18h XOR with the latch. `set_reset`,
  // `enable` and `map_mask` hold one bit per plane.
  struct Case {
    const char* name;
    std::uint8_t mode, set_reset, enable, rotate, bit_mask, map_mask, value;
    std::array<std::uint8_t, 4> expected;
  };
  const std::array<std::uint8_t, 4> latch{0x0f, 0xf0, 0x55, 0xaa};
  // Where the bit mask is 0 the latch bit survives. For mask F0h and value 3Ch, plane 0 gets 30h
  // from the value and 0Fh from its latch: 3Fh. In mode 3 the value, once rotated, is ANDed with
  // the bit mask to make the mask, and set/reset gives the colour: 3Ch & F0h = 30h, so plane 2
  // becomes (55h & CFh) | 30h = 75h.
  const Case cases[] = {
      {"mode 0 plain", 0, 0x0, 0x0, 0x00, 0xff, 0xf, 0x3c, {0x3c, 0x3c, 0x3c, 0x3c}},
      {"mode 0 bit mask keeps latch", 0, 0x0, 0x0, 0x00, 0xf0, 0xf, 0x3c, {0x3f, 0x30, 0x35, 0x3a}},
      {"mode 0 map mask", 0, 0x0, 0x0, 0x00, 0xff, 0x5, 0x3c, {0x3c, 0xf0, 0x3c, 0xaa}},
      {"mode 0 set/reset enabled planes", 0, 0x5, 0x3, 0x00, 0xff, 0xf, 0x3c, {0xff, 0x00, 0x3c, 0x3c}},
      {"mode 0 rotate 1", 0, 0x0, 0x0, 0x01, 0xff, 0xf, 0x81, {0xc0, 0xc0, 0xc0, 0xc0}},
      {"mode 0 AND", 0, 0x0, 0x0, 0x08, 0xff, 0xf, 0x3c, {0x0c, 0x30, 0x14, 0x28}},
      {"mode 0 OR", 0, 0x0, 0x0, 0x10, 0xff, 0xf, 0x3c, {0x3f, 0xfc, 0x7d, 0xbe}},
      {"mode 0 XOR masked", 0, 0x0, 0x0, 0x18, 0x0f, 0xf, 0xff, {0x00, 0xff, 0x5a, 0xa5}},
      {"mode 1 copies latches", 1, 0x0, 0x0, 0x00, 0x00, 0xf, 0x00, {0x0f, 0xf0, 0x55, 0xaa}},
      {"mode 2 colour bits", 2, 0x0, 0x0, 0x00, 0xff, 0xf, 0x09, {0xff, 0x00, 0x00, 0xff}},
      {"mode 2 bit mask", 2, 0x0, 0x0, 0x00, 0x81, 0xf, 0x06, {0x0e, 0xf1, 0xd5, 0x2a}},
      {"mode 3 value ANDs bit mask", 3, 0xc, 0x0, 0x00, 0xf0, 0xf, 0x3c, {0x0f, 0xc0, 0x75, 0xba}},
      {"mode 3 rotated value", 3, 0xf, 0x0, 0x04, 0xff, 0xf, 0x0f, {0xff, 0xf0, 0xf5, 0xfa}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Vga for each case, so no register or latch carries over from the case before.
    Vga vga;
    VgaPorts io{vga};
    ProgramMode(io, pc::kMode12);
    for (std::uint8_t p = 0; p < 4; ++p) {
      // One plane is enabled at a time so that each gets its own byte. This must come before the
      // case's registers are set, since they would alter these writes as well.
      WriteIndexed(io, 0x3c4, 0x02, static_cast<std::uint8_t>(1 << p));
      vga.write_memory(0xa0010, latch[p]);
    }
    // Read for its side effect: it fills all four latches from this offset. Without it the write
    // below would combine with whatever the latches held before.
    vga.read_memory(0xa0010);
    WriteIndexed(io, 0x3ce, 0x05, c.mode);
    WriteIndexed(io, 0x3ce, 0x00, c.set_reset);
    WriteIndexed(io, 0x3ce, 0x01, c.enable);
    WriteIndexed(io, 0x3ce, 0x03, c.rotate);
    WriteIndexed(io, 0x3ce, 0x08, c.bit_mask);
    WriteIndexed(io, 0x3c4, 0x02, c.map_mask);
    vga.write_memory(0xa0010, c.value);
    // Looks at plane memory directly, so the result does not depend on the read mode or the read
    // map select.
    for (int p = 0; p < 4; ++p) EXPECT_EQ(int(vga.plane(p)[0x10]), int(c.expected[p])) << "plane " << p;
  }
}

TEST(GraphicsController, ReadModes) {
  Vga vga;
  VgaPorts io{vga};
  ProgramMode(io, pc::kMode12);
  const std::array<std::uint8_t, 4> planes{0x0f, 0x33, 0x55, 0xff};
  for (std::uint8_t p = 0; p < 4; ++p) {
    WriteIndexed(io, 0x3c4, 0x02, static_cast<std::uint8_t>(1 << p));
    vga.write_memory(0xa1234, planes[p]);
  }
  for (std::uint8_t p = 0; p < 4; ++p) {
    // In read mode 0 the read map select picks the one plane that is returned; the map mask has no
    // part in reads.
    WriteIndexed(io, 0x3ce, 0x04, p);
    EXPECT_EQ(vga.read_memory(0xa1234), planes[p]);
  }
  // Pixel colours, left to right: 8 C A E 9 D B F.
  struct Case {
    std::uint8_t compare, dont_care, expected;
  };
  // A 1 in `dont_care` means the plane is compared, despite the name. The result has a 1 for each
  // matching pixel, leftmost in bit 7: colour 9 is the fifth pixel, so it gives 08h. The last row
  // compares plane 3 alone against 0, and every pixel has that bit set, so none match.
  const Case cases[] = {
      {0x0f, 0x0f, 0x01}, {0x09, 0x0f, 0x08}, {0x0d, 0x0f, 0x04},
      {0x09, 0x09, 0x0f},  // only planes 0 and 3 count
      {0x00, 0x00, 0xff},  // nothing counts: every pixel matches
      {0x00, 0x08, 0x00},
  };
  // Bit 3 selects read mode 1, the colour compare; the write mode in the low bits stays 0.
  WriteIndexed(io, 0x3ce, 0x05, 0x08);
  for (const Case& c : cases) {
    WriteIndexed(io, 0x3ce, 0x02, c.compare);
    WriteIndexed(io, 0x3ce, 0x07, c.dont_care);
    EXPECT_EQ(int(vga.read_memory(0xa1234)), int(c.expected))
        << "compare " << int(c.compare) << " don't care " << int(c.dont_care);
  }
  // The read loaded all four latches.
  for (int p = 0; p < 4; ++p) EXPECT_EQ(vga.latch(p), planes[p]);
}

TEST(Dac, WriteAndReadIndicesAutoIncrementPerThreeBytes) {
  Vga vga;
  VgaPorts io{vga};
  io.out8(0x3c8, 0xff);
  for (int v : {1, 2, 3, 0xc4, 5, 6}) io.out8(0x3c9, static_cast<std::uint8_t>(v));  // FFh, then 00h
  EXPECT_EQ(vga.dac().entry(0xff), (pc::Dac::Entry{1, 2, 3}));
  EXPECT_EQ(vga.dac().entry(0x00), (pc::Dac::Entry{4, 5, 6}));  // six bits kept
  EXPECT_EQ(io.in8(0x3c8), 0x01);
  // Reading 3C7h returns the DAC state and not an index: 0 after a write index was set, 3 after a
  // read index was set.
  EXPECT_EQ(io.in8(0x3c7), 0x00);
  io.out8(0x3c7, 0xff);
  EXPECT_EQ(io.in8(0x3c7), 0x03);
  std::array<std::uint8_t, 6> read{};
  for (auto& b : read) b = io.in8(0x3c9);
  EXPECT_EQ(read, (std::array<std::uint8_t, 6>{1, 2, 3, 4, 5, 6}));
}

// Register details as a VGA and an 8259 have them, seen through the ports of a whole machine.
TEST(RegisterDetails, AsAVgaAndAn8259BehaveThem) {
  struct Op {
    bool write;  // else a read whose value does not matter
    std::uint16_t port;
    std::uint8_t value;
  };
  struct Case {
    const char* what;
    bool key_waiting;  // a byte in the keyboard controller that nobody has read
    std::vector<Op> ops;
    std::uint16_t read_port;
    std::uint8_t expected;
  };
  // Each list of operations ends with whatever makes the final read see the right register. For
  // the palette rows that is an index write, as 3C1h shows the register last selected. Bit 5 of
  // the index gives the palette to the display: 05h leaves register 5 writable, 25h locks it. For
  // the 8259, ICW1 decides how many ICWs follow: 11h takes three, 13h (single) skips ICW3, and 10h
  // skips ICW4. The next write to 21h is the mask.
  const Case cases[] = {
      {"palette register written while the processor owns it", false,
       {{false, 0x3da, 0}, {true, 0x3c0, 0x05}, {true, 0x3c0, 0x11}, {true, 0x3c0, 0x05}}, 0x3c1, 0x11},
      {"palette register ignores writes while the display owns it", false,
       {{false, 0x3da, 0}, {true, 0x3c0, 0x05}, {true, 0x3c0, 0x11},
        {true, 0x3c0, 0x25}, {true, 0x3c0, 0x3f}, {true, 0x3c0, 0x25}}, 0x3c1, 0x11},
      {"mode control stays writable while the display owns the palette", false,
       {{false, 0x3da, 0}, {true, 0x3c0, 0x30}, {true, 0x3c0, 0x09}, {true, 0x3c0, 0x30}}, 0x3c1, 0x09},
      {"DAC read index moves the write index after it", false,
       {{true, 0x3c8, 0x10}, {true, 0x3c7, 0x20}}, 0x3c8, 0x21},
      {"a whole entry read moves both on", false,
       {{true, 0x3c7, 0x20}, {false, 0x3c9, 0}, {false, 0x3c9, 0}, {false, 0x3c9, 0}}, 0x3c8, 0x22},
      {"a write after the read index goes to the entry after it", false,
       {{true, 0x3c7, 0x20}, {true, 0x3c9, 0x2a}, {true, 0x3c9, 0x15}, {true, 0x3c9, 0x3f},
        {true, 0x3c7, 0x21}}, 0x3c9, 0x2a},
      {"the write index alone leaves the read index", false,
       {{true, 0x3c7, 0x05}, {true, 0x3c8, 0x40}}, 0x3c8, 0x40},
      {"graphics controller index keeps four bits", false, {{true, 0x3ce, 0x18}}, 0x3ce, 0x08},
      {"index 18h reaches the bit mask", false,
       {{true, 0x3ce, 0x18}, {true, 0x3cf, 0x55}, {true, 0x3ce, 0x08}}, 0x3cf, 0x55},
      {"8259 port 20h reads the request register by default", false, {}, 0x20, 0x00},
      {"a byte waiting raises IRQ1 in the request register", true, {}, 0x20, 0x02},
      {"OCW3 selects the in-service register", true, {{true, 0x20, 0x0b}}, 0x20, 0x00},
      {"OCW3 back to the request register", true, {{true, 0x20, 0x0b}, {true, 0x20, 0x0a}}, 0x20, 0x02},
      {"OCW3 without RR keeps the selection", true, {{true, 0x20, 0x0b}, {true, 0x20, 0x08}}, 0x20, 0x00},
      {"an EOI changes neither", true, {{true, 0x20, 0x20}}, 0x20, 0x02},
      {"the request drops once the byte is read", true, {{false, 0x60, 0}}, 0x20, 0x00},
      {"ICW1 clears the mask and ICW2-ICW4 do not set it", false,
       {{true, 0x20, 0x11}, {true, 0x21, 0x08}, {true, 0x21, 0x04}, {true, 0x21, 0x01}}, 0x21, 0x00},
      {"after the ICWs port 21h is the mask again", false,
       {{true, 0x20, 0x11}, {true, 0x21, 0x08}, {true, 0x21, 0x04}, {true, 0x21, 0x01}, {true, 0x21, 0xb8}},
       0x21, 0xb8},
      {"single, with ICW4: two ICWs", false,
       {{true, 0x20, 0x13}, {true, 0x21, 0x08}, {true, 0x21, 0x01}, {true, 0x21, 0xfa}}, 0x21, 0xfa},
      {"ICW1 sends reads back to the request register", true,
       {{true, 0x20, 0x0b}, {true, 0x20, 0x10}, {true, 0x21, 0x08}, {true, 0x21, 0x04}}, 0x20, 0x02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pc::Machine m(pc::MachineConfig{});
    // Ends on a lone index write to 3C0h, so the flip-flop is waiting for data. That is why the
    // attribute rows begin with a read of 3DAh. It also leaves palette register 5 holding 05h, so
    // an 11h there can only come from the row itself.
    pc_test::ProgramMode12(m);
    // No processor runs in this test, so the interrupt is never acknowledged: the request stays in
    // the request register until port 60h is read.
    if (c.key_waiting) m.kbc().receive(0x1e);
    for (const Op& op : c.ops) {
      if (op.write) {
        m.out8(op.port, op.value);
      } else {
        (void)m.in8(op.port);
      }
    }
    EXPECT_EQ(m.in8(c.read_port), c.expected) << std::hex << c.read_port;
  }
}

TEST(AttributeController, InputStatusReadResetsFlipFlop) {
  Vga vga;
  VgaPorts io{vga};
  io.in8(0x3da);
  io.out8(0x3c0, 0x01);  // index (palette source cleared: screen blanked)
  EXPECT_FALSE(vga.attribute().palette_address_source());
  // Interrupted after the index: the status read sends the next write to the index again.
  io.in8(0x3da);
  io.out8(0x3c0, 0x02);
  io.out8(0x3c0, 0x2a);
  // Had 02h been taken as data, it would have landed in this register.
  EXPECT_EQ(vga.attribute().palette(1), 0x01);
  EXPECT_EQ(vga.attribute().palette(2), 0x2a);
  EXPECT_EQ(io.in8(0x3c1), 0x2a);
  // The flip-flop is back at the index after a full index and data pair, and the read of 3C1h did
  // not move it, so 20h is taken as an index with the palette source bit set.
  io.out8(0x3c0, 0x20);
  EXPECT_TRUE(vga.attribute().palette_address_source());
  EXPECT_EQ(io.in8(0x3c0), 0x20);
}

TEST(VideoMemory, WindowsFollowMemoryMap) {
  Vga vga;
  VgaPorts io{vga};
  ProgramMode(io, pc::kMode03);
  EXPECT_FALSE(vga.maps(0xa0000));
  EXPECT_TRUE(vga.maps(0xb8000));
  EXPECT_TRUE(vga.maps(0xbffff));
  // In text mode even addresses go to plane 0 and odd ones to plane 1, so character and attribute
  // of cell 81 share plane offset 81.
  vga.write_memory(0xb8000 + 2 * 81, 'A');
  vga.write_memory(0xb8000 + 2 * 81 + 1, 0x1e);
  EXPECT_EQ(vga.plane(0)[81], 'A');
  EXPECT_EQ(vga.plane(1)[81], 0x1e);
  EXPECT_EQ(vga.read_memory(0xb8000 + 2 * 81 + 1), 0x1e);

  // The font is loaded through the planar window with only plane 2 enabled.
  WriteIndexed(io, 0x3c4, 0x02, 0x04);
  // Turns off odd/even addressing in the sequencer. Otherwise the address would still choose
  // between planes and the font bytes would not lie one after another in plane 2.
  WriteIndexed(io, 0x3c4, 0x04, 0x06);
  WriteIndexed(io, 0x3ce, 0x05, 0x00);
  // Moves the window to the 64 KB at A0000h, which unmaps B8000h; text writes are impossible until
  // it is moved back.
  WriteIndexed(io, 0x3ce, 0x06, 0x04);
  EXPECT_TRUE(vga.maps(0xa0000));
  EXPECT_FALSE(vga.maps(0xb8000));
  vga.write_memory(0xa0000 + 'A' * 32 + 3, 0x7e);
  EXPECT_EQ(vga.plane(2)['A' * 32 + 3], 0x7e);
  EXPECT_EQ(vga.plane(0)['A' * 32 + 3], 0x00);
}

TEST(VideoMemory, GenerationMovesOnlyWhenThePictureCan) {
  Vga vga;
  VgaPorts io{vga};
  ProgramMode(io, pc::kMode12);
  // Taken after the mode set, whose own writes may move the counter.
  auto g = vga.generation();
  vga.write_memory(0xa0000, 0x00);  // already zero
  WriteIndexed(io, 0x3c4, 0x02, 0x0f);
  // The map mask and bit mask steer later writes but are not displayed, so they must not count as
  // a change. With 80h the FFh written below changes just the leftmost pixel, and that is enough
  // to move the counter.
  WriteIndexed(io, 0x3ce, 0x08, 0x80);
  EXPECT_EQ(vga.generation(), g);
  vga.write_memory(0xa0000, 0xff);
  EXPECT_GT(vga.generation(), g);
  g = vga.generation();
  pc_test::SetDac(io, 3, 1, 2, 3);
  EXPECT_GT(vga.generation(), g);
  g = vga.generation();
  pc_test::SetStartAddress(io, 80);
  EXPECT_GT(vga.generation(), g);
}

}  // namespace
