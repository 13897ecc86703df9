// The VGA attribute controller (port 3C0h write, 3C1h read): the 16-entry palette that turns a
// pixel's four plane bits into a DAC index, and the mode, overscan, plane enable, panning and
// colour select registers. Index and data share port 3C0h through a flip-flop that a read of
// Input Status 1 resets to "index".
#pragma once

#include <array>
#include <cstdint>

#include "pc/ports.h"

namespace pc {

class AttributeController {
 public:
  static constexpr std::uint16_t kWritePort = kAttributeWrite;
  static constexpr std::uint16_t kReadPort = kAttributeRead;
  static constexpr std::uint8_t kCount = 0x15;

  // Port 3C0h: an index (bits 0-4, bit 5 = palette address source) or data, alternately.
  // Returns whether anything that shows on screen changed.
  bool write(std::uint8_t value) {
    if (!expect_data_) {
      expect_data_ = true;
      bool source_changed = ((index_ ^ value) & kAttributePaletteSource) != 0;
      index_ = value & 0x3f;
      return source_changed;
    }
    expect_data_ = false;
    std::uint8_t i = index_ & 0x1f;
    if (i >= kCount || regs_[i] == value) return false;
    // While the display owns the palette (source bit set) the palette registers are read-only;
    // the mode, overscan and other registers above them stay writable.
    if (i < 0x10 && palette_address_source()) return false;
    regs_[i] = value;
    return true;
  }
  std::uint8_t read_index() const { return index_; }
  std::uint8_t read_data() const { return (index_ & 0x1f) < kCount ? regs_[index_ & 0x1f] : 0; }
  void reset_flip_flop() { expect_data_ = false; }

  std::uint8_t reg(std::uint8_t index) const { return regs_[index]; }
  std::uint8_t palette(int entry) const { return regs_[entry & 0x0f]; }
  // With the source bit clear the processor owns the palette and the screen is blank.
  bool palette_address_source() const { return (index_ & kAttributePaletteSource) != 0; }
  bool graphics() const { return (regs_[kAttributeModeControl] & 0x01) != 0; }
  bool line_graphics() const { return (regs_[kAttributeModeControl] & 0x04) != 0; }
  bool blink_enabled() const { return (regs_[kAttributeModeControl] & 0x08) != 0; }
  std::uint8_t colour_plane_enable() const { return regs_[kAttributeColourPlaneEnable] & 0x0f; }

  // The DAC index that a 4-bit pixel value (or text colour) selects.
  std::uint8_t dac_index(int pixel) const {
    std::uint8_t value = regs_[pixel & colour_plane_enable()];
    std::uint8_t select = regs_[kAttributeColourSelect];
    std::uint8_t low = (regs_[kAttributeModeControl] & 0x80)
                           ? static_cast<std::uint8_t>((value & 0x0f) | (select & 0x03) << 4)
                           : static_cast<std::uint8_t>(value & 0x3f);
    return static_cast<std::uint8_t>(low | (select & 0x0c) << 4);
  }

 private:
  bool expect_data_ = false;
  std::uint8_t index_ = 0;
  std::array<std::uint8_t, kCount> regs_{};
};

}  // namespace pc
