// The VGA CRT controller (ports 3D4h/3D5h), indices 00h-18h. Reads return the register, so the
// read-modify-write of the overflow and maximum scan line registers is honest.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

class Crtc {
 public:
  static constexpr std::uint16_t kIndexPort = 0x3d4;
  static constexpr std::uint16_t kDataPort = 0x3d5;
  static constexpr std::uint8_t kHorizontalTotal = 0x00;
  static constexpr std::uint8_t kHorizontalDisplayEnd = 0x01;
  static constexpr std::uint8_t kVerticalTotal = 0x06;
  static constexpr std::uint8_t kOverflow = 0x07;
  static constexpr std::uint8_t kMaximumScanLine = 0x09;
  static constexpr std::uint8_t kCursorStart = 0x0a;
  static constexpr std::uint8_t kCursorEnd = 0x0b;
  static constexpr std::uint8_t kStartAddressHigh = 0x0c;
  static constexpr std::uint8_t kStartAddressLow = 0x0d;
  static constexpr std::uint8_t kCursorLocationHigh = 0x0e;
  static constexpr std::uint8_t kCursorLocationLow = 0x0f;
  static constexpr std::uint8_t kVerticalRetraceStart = 0x10;
  static constexpr std::uint8_t kVerticalRetraceEnd = 0x11;
  static constexpr std::uint8_t kVerticalDisplayEnd = 0x12;
  static constexpr std::uint8_t kOffset = 0x13;
  static constexpr std::uint8_t kLineCompare = 0x18;
  static constexpr std::uint8_t kCount = 0x19;

  std::uint8_t index() const { return index_; }
  void select(std::uint8_t index) { index_ = index; }
  std::uint8_t read() const { return index_ < kCount ? regs_[index_] : 0xff; }

  // Bit 7 of the vertical retrace end register guards indices 00h-07h, except the line compare's
  // bit 8 in the overflow register, which stays writable. Returns whether the register changed.
  bool write(std::uint8_t value) {
    if (index_ >= kCount) return false;
    std::uint8_t next = value;
    if (protected_registers() && index_ <= kOverflow) {
      if (index_ != kOverflow) return false;
      next = static_cast<std::uint8_t>((regs_[kOverflow] & ~0x10) | (value & 0x10));
    }
    if (regs_[index_] == next) return false;
    regs_[index_] = next;
    return true;
  }

  std::uint8_t reg(std::uint8_t index) const { return regs_[index]; }
  bool protected_registers() const { return (regs_[kVerticalRetraceEnd] & 0x80) != 0; }

  std::uint32_t start_address() const {
    return static_cast<std::uint32_t>(regs_[kStartAddressHigh]) << 8 | regs_[kStartAddressLow];
  }
  std::uint16_t line_compare() const {
    return static_cast<std::uint16_t>(regs_[kLineCompare] | bit(kOverflow, 4) << 8 |
                                      bit(kMaximumScanLine, 6) << 9);
  }
  std::uint32_t cursor_location() const {
    return static_cast<std::uint32_t>(regs_[kCursorLocationHigh]) << 8 | regs_[kCursorLocationLow];
  }
  bool cursor_off() const { return (regs_[kCursorStart] & 0x20) != 0; }
  int cursor_start() const { return regs_[kCursorStart] & 0x1f; }
  int cursor_end() const { return regs_[kCursorEnd] & 0x1f; }
  int character_height() const { return (regs_[kMaximumScanLine] & 0x1f) + 1; }
  // Bytes (graphics) or character cells (text) from one display row to the next.
  int row_pitch() const { return regs_[kOffset] * 2; }

  // Timing, in characters and scan lines.
  int horizontal_total() const { return regs_[kHorizontalTotal] + 5; }
  int horizontal_display() const { return regs_[kHorizontalDisplayEnd] + 1; }
  int vertical_total() const {
    return (regs_[kVerticalTotal] | bit(kOverflow, 0) << 8 | bit(kOverflow, 5) << 9) + 2;
  }
  int vertical_display() const {
    return (regs_[kVerticalDisplayEnd] | bit(kOverflow, 1) << 8 | bit(kOverflow, 6) << 9) + 1;
  }
  int vertical_retrace_start() const {
    return regs_[kVerticalRetraceStart] | bit(kOverflow, 2) << 8 | bit(kOverflow, 7) << 9;
  }
  // The retrace ends when the low four bits of the line counter equal these.
  int vertical_retrace_end() const { return regs_[kVerticalRetraceEnd] & 0x0f; }

 private:
  int bit(std::uint8_t index, int n) const { return (regs_[index] >> n) & 1; }

  std::uint8_t index_ = 0;
  std::array<std::uint8_t, kCount> regs_{};
};

}  // namespace pc
