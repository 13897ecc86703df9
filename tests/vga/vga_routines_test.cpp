// The four VGA routines, register by register, on the emulated PC.
#include "vga/vga_routines.h"

#include <gtest/gtest.h>

#include "pc/machine.h"
#include "pc/vga_modes.h"
#include "support/test_support.h"

namespace {

class VgaRoutines : public ::testing::Test {
 protected:
  VgaRoutines() : machine_(Config()) { ProgramMode12(); }

  static pc::MachineConfig Config() {
    pc::MachineConfig config;
    config.font = &testing_support::ConsoleFont();
    return config;
  }

  // The standard mode 12h register file, written the way a BIOS would.
  void ProgramMode12() {
    const pc::VgaModeRegisters& r = pc::kMode12;
    machine_.bus_out8(0x3c2, r.misc_output);
    for (std::uint8_t i = 0; i < r.sequencer.size(); ++i) {
      machine_.bus_out8(0x3c4, i);
      machine_.bus_out8(0x3c5, r.sequencer[i]);
    }
    machine_.bus_out8(0x3d4, 0x11);
    machine_.bus_out8(0x3d5, 0x00);
    for (std::uint8_t i = 0; i < r.crtc.size(); ++i) {
      machine_.bus_out8(0x3d4, i);
      machine_.bus_out8(0x3d5, r.crtc[i]);
    }
    for (std::uint8_t i = 0; i < r.graphics.size(); ++i) {
      machine_.bus_out8(0x3ce, i);
      machine_.bus_out8(0x3cf, r.graphics[i]);
    }
  }

  std::uint8_t Crtc(std::uint8_t index) {
    machine_.bus_out8(0x3d4, index);
    return machine_.bus_in8(0x3d5);
  }
  void SetCrtc(std::uint8_t index, std::uint8_t value) {
    machine_.bus_out8(0x3d4, index);
    machine_.bus_out8(0x3d5, value);
  }
  bool InRetrace() { return machine_.bus_in8(0x3da) & 0x08; }

  pc::Machine machine_;
};

TEST_F(VgaRoutines, SplitLineProgramsTheTenBitsAndKeepsTheOtherBits) {
  struct Case {
    std::uint16_t line_compare;
    std::uint8_t reg18, bit8, bit9;
  };
  const Case cases[] = {
      {366, 0x6e, 1, 0},          // the viewer's split
      {0x3ff, 0xff, 1, 1},        // no split
      {366 + 0x400, 0x6e, 1, 0},  // bit 10 has no effect
      {0, 0x00, 0, 0},
      {0x200, 0x00, 0, 1},
      {0xffff, 0xff, 1, 1},       // a negative word: only bits 0-9 count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line_compare);
    // Start from the opposite of the expected high bits so every change is visible.
    SetCrtc(0x11, 0x0c);
    SetCrtc(0x07, static_cast<std::uint8_t>(c.bit8 ? 0x2e : 0x3e));
    SetCrtc(0x09, static_cast<std::uint8_t>(c.bit9 ? 0x00 : 0x40));
    SetCrtc(0x11, 0x8c);  // protect 00h-07h again, as after a mode set
    const std::uint8_t overflow_before = Crtc(0x07), max_scan_before = Crtc(0x09);

    vga::SetSplitLine(machine_, c.line_compare);

    EXPECT_EQ(Crtc(0x18), c.reg18);
    EXPECT_EQ((Crtc(0x07) >> 4) & 1, c.bit8);
    EXPECT_EQ((Crtc(0x09) >> 6) & 1, c.bit9);
    EXPECT_EQ(Crtc(0x07) & ~0x10, overflow_before & ~0x10);
    EXPECT_EQ(Crtc(0x09) & ~0x40, max_scan_before & ~0x40);
    EXPECT_EQ(Crtc(0x11), 0x8c);
  }
}

TEST_F(VgaRoutines, SplitLineOnTheStandardModeRegisters) {
  vga::SetSplitLine(machine_, 366);
  EXPECT_EQ(Crtc(0x07), 0x3e);
  EXPECT_EQ(Crtc(0x09), 0x00);
  EXPECT_EQ(Crtc(0x18), 0x6e);
}

TEST_F(VgaRoutines, RetraceWaitReturnsAtTheEndOfARetrace) {
  vga::WaitVerticalRetrace(machine_);
  EXPECT_FALSE(InRetrace());
  const pc::Nanos first = machine_.now();

  // Two calls in immediate succession return one frame apart.
  vga::WaitVerticalRetrace(machine_);
  const pc::Nanos period = machine_.now() - first;
  EXPECT_NEAR(static_cast<double>(period), 16'683'217.0, 5'000.0);

  // Entered during a retrace, it waits only for that retrace to end.
  while (!InRetrace()) machine_.in8(0x3da);
  const pc::Nanos inside = machine_.now();
  vga::WaitVerticalRetrace(machine_);
  EXPECT_LT(machine_.now() - inside, 70'000);
  EXPECT_FALSE(InRetrace());
}

TEST_F(VgaRoutines, KeyboardMaskTouchesOnlyBitOne) {
  for (std::uint8_t start : {std::uint8_t{0x00}, std::uint8_t{0xb8}, std::uint8_t{0xfd},
                             std::uint8_t{0xff}}) {
    SCOPED_TRACE(static_cast<int>(start));
    machine_.bus_out8(0x21, start);
    vga::KeyboardIrqOff(machine_);
    EXPECT_EQ(machine_.bus_in8(0x21), start | 0x02);
    vga::KeyboardIrqOff(machine_);
    EXPECT_EQ(machine_.bus_in8(0x21), start | 0x02);
    vga::KeyboardIrqOn(machine_);
    EXPECT_EQ(machine_.bus_in8(0x21), start & 0xfd);
    vga::KeyboardIrqOn(machine_);
    EXPECT_EQ(machine_.bus_in8(0x21), start & 0xfd);
  }
}

}  // namespace
