/*
 * Waits on the display's retrace flag, sets the split line and switches the keyboard interrupt,
 * all through the ports of the machine passed in. Registers that also hold other settings are
 * read, changed in one bit and written back. A CRTC register is selected through the index port
 * before its data is touched, so that order must stay.
 */
#include "vga/vga_routines.h"

#include "pc/machine.h"
#include "pc/ports.h"

namespace vga {

namespace {
using pc::kCrtcData;
using pc::kCrtcIndex;
using pc::kCrtcLineCompare;
using pc::kCrtcLineCompareBit8;
using pc::kCrtcLineCompareBit9;
using pc::kCrtcMaximumScanLine;
using pc::kCrtcOverflow;
using pc::kInputStatus1;
using pc::kInputStatus1VerticalRetrace;
using pc::kPicIrq1;
using pc::kPicMask;
}  // namespace

void WaitVerticalRetrace(pc::Machine& io) {
  // A call made during a retrace falls straight through this loop and returns when that same
  // retrace ends.
  while ((io.in8(kInputStatus1) & kInputStatus1VerticalRetrace) == 0) {
  }
  while ((io.in8(kInputStatus1) & kInputStatus1VerticalRetrace) != 0) {
  }
}

// The value is spread over three registers: 366 is 16Eh, so 6Eh goes out here, bit 8 is set and
// bit 9 cleared.
void SetSplitLine(pc::Machine& io, std::uint16_t lineCompare) {
  io.out8(kCrtcIndex, kCrtcLineCompare);
  io.out8(kCrtcData, static_cast<std::uint8_t>(lineCompare & 0xff));

  io.out8(kCrtcIndex, kCrtcOverflow);
  std::uint8_t overflow = io.in8(kCrtcData);
  overflow = static_cast<std::uint8_t>((lineCompare & 0x100) ? (overflow | kCrtcLineCompareBit8)
                                                             : (overflow & ~kCrtcLineCompareBit8));
  io.out8(kCrtcData, overflow);

  io.out8(kCrtcIndex, kCrtcMaximumScanLine);
  std::uint8_t max_scan = io.in8(kCrtcData);
  max_scan = static_cast<std::uint8_t>((lineCompare & 0x200) ? (max_scan | kCrtcLineCompareBit9)
                                                             : (max_scan & ~kCrtcLineCompareBit9));
  io.out8(kCrtcData, max_scan);
}

void KeyboardIrqOff(pc::Machine& io) {
  // A set bit blocks its interrupt line.
  io.out8(kPicMask, static_cast<std::uint8_t>(io.in8(kPicMask) | kPicIrq1));
}

void KeyboardIrqOn(pc::Machine& io) {
  io.out8(kPicMask, io.in8(kPicMask) & static_cast<std::uint8_t>(~kPicIrq1));
}

}  // namespace vga
