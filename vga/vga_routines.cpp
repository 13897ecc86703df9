#include "vga/vga_routines.h"

#include "pc/machine.h"

namespace vga {

namespace {
constexpr std::uint16_t kInputStatus1 = 0x3da;
constexpr std::uint8_t kVerticalRetrace = 0x08;
constexpr std::uint16_t kCrtcIndex = 0x3d4;
constexpr std::uint16_t kCrtcData = 0x3d5;
constexpr std::uint16_t kPicMask = 0x21;
constexpr std::uint8_t kIrq1 = 0x02;
}  // namespace

void WaitVerticalRetrace(pc::Machine& io) {
  while ((io.in8(kInputStatus1) & kVerticalRetrace) == 0) {
  }
  while ((io.in8(kInputStatus1) & kVerticalRetrace) != 0) {
  }
}

void SetSplitLine(pc::Machine& io, std::uint16_t lineCompare) {
  io.out8(kCrtcIndex, 0x18);
  io.out8(kCrtcData, static_cast<std::uint8_t>(lineCompare & 0xff));

  io.out8(kCrtcIndex, 0x07);
  std::uint8_t overflow = io.in8(kCrtcData);
  overflow = static_cast<std::uint8_t>((lineCompare & 0x100) ? (overflow | 0x10) : (overflow & ~0x10));
  io.out8(kCrtcData, overflow);

  io.out8(kCrtcIndex, 0x09);
  std::uint8_t max_scan = io.in8(kCrtcData);
  max_scan = static_cast<std::uint8_t>((lineCompare & 0x200) ? (max_scan | 0x40) : (max_scan & ~0x40));
  io.out8(kCrtcData, max_scan);
}

void KeyboardIrqOff(pc::Machine& io) {
  io.out8(kPicMask, static_cast<std::uint8_t>(io.in8(kPicMask) | kIrq1));
}

void KeyboardIrqOn(pc::Machine& io) {
  io.out8(kPicMask, io.in8(kPicMask) & static_cast<std::uint8_t>(~kIrq1));
}

}  // namespace vga
