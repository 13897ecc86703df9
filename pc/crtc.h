// The VGA CRT controller (ports 3D4h/3D5h), indices 00h-18h. Reads return the register, so the
// read-modify-write of the overflow and maximum scan line registers is honest.
#pragma once

#include <array>
#include <cstdint>

#include "pc/ports.h"

namespace pc {

class Crtc {
 public:
  static constexpr std::uint16_t kIndexPort = kCrtcIndex;
  static constexpr std::uint16_t kDataPort = kCrtcData;
  static constexpr std::uint8_t kCount = 0x19;

  std::uint8_t index() const { return index_; }
  void select(std::uint8_t index) { index_ = index; }
  std::uint8_t read() const { return index_ < kCount ? regs_[index_] : 0xff; }

  // Bit 7 of the vertical retrace end register guards indices 00h-07h, except the line compare's
  // bit 8 in the overflow register, which stays writable. Returns whether the register changed.
  bool write(std::uint8_t value) {
    if (index_ >= kCount) return false;
    std::uint8_t next = value;
    if (protected_registers() && index_ <= kCrtcOverflow) {
      if (index_ != kCrtcOverflow) return false;
      next = static_cast<std::uint8_t>((regs_[kCrtcOverflow] & ~kCrtcLineCompareBit8) |
                                       (value & kCrtcLineCompareBit8));
    }
    if (regs_[index_] == next) return false;
    regs_[index_] = next;
    return true;
  }

  std::uint8_t reg(std::uint8_t index) const { return regs_[index]; }
  bool protected_registers() const { return (regs_[kCrtcVerticalRetraceEnd] & kCrtcProtect) != 0; }

  std::uint32_t start_address() const {
    return static_cast<std::uint32_t>(regs_[kCrtcStartAddressHigh]) << 8 |
           regs_[kCrtcStartAddressLow];
  }
  std::uint16_t line_compare() const {
    return static_cast<std::uint16_t>(regs_[kCrtcLineCompare] | overflow(4) << 8 |
                                      bit(kCrtcMaximumScanLine, 6) << 9);
  }
  std::uint32_t cursor_location() const {
    return static_cast<std::uint32_t>(regs_[kCrtcCursorLocationHigh]) << 8 |
           regs_[kCrtcCursorLocationLow];
  }
  bool cursor_off() const { return (regs_[kCrtcCursorStart] & 0x20) != 0; }
  int cursor_start() const { return regs_[kCrtcCursorStart] & 0x1f; }
  int cursor_end() const { return regs_[kCrtcCursorEnd] & 0x1f; }
  int character_height() const { return (regs_[kCrtcMaximumScanLine] & 0x1f) + 1; }
  // Bytes (graphics) or character cells (text) from one display row to the next.
  int row_pitch() const { return regs_[kCrtcOffset] * 2; }

  // Timing, in characters and scan lines.
  int horizontal_total() const { return regs_[kCrtcHorizontalTotal] + 5; }
  int horizontal_display() const { return regs_[kCrtcHorizontalDisplayEnd] + 1; }
  int vertical_total() const {
    return (regs_[kCrtcVerticalTotal] | overflow(0) << 8 | overflow(5) << 9) + 2;
  }
  int vertical_display() const {
    return (regs_[kCrtcVerticalDisplayEnd] | overflow(1) << 8 | overflow(6) << 9) + 1;
  }
  int vertical_retrace_start() const {
    return regs_[kCrtcVerticalRetraceStart] | overflow(2) << 8 | overflow(7) << 9;
  }
  // The retrace ends when the low four bits of the line counter equal these.
  int vertical_retrace_end() const { return regs_[kCrtcVerticalRetraceEnd] & 0x0f; }

 private:
  int bit(std::uint8_t index, int n) const { return (regs_[index] >> n) & 1; }
  // Bit n of the overflow register, where the vertical counts keep their bits 8 and 9 and the
  // line compare its bit 8.
  int overflow(int n) const { return bit(kCrtcOverflow, n); }

  std::uint8_t index_ = 0;
  std::array<std::uint8_t, kCount> regs_{};
};

}  // namespace pc
