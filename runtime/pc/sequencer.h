// The VGA sequencer (ports 3C4h/3C5h): reset, clocking mode, map mask, character map select and
// memory mode, indices 00h-04h.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

class Sequencer {
 public:
  static constexpr std::uint16_t kIndexPort = 0x3c4;
  static constexpr std::uint16_t kDataPort = 0x3c5;
  static constexpr std::uint8_t kClockingMode = 0x01;
  static constexpr std::uint8_t kMapMask = 0x02;
  static constexpr std::uint8_t kMemoryMode = 0x04;

  std::uint8_t index() const { return index_; }
  void select(std::uint8_t index) { index_ = index; }
  std::uint8_t read() const { return index_ < regs_.size() ? regs_[index_] : 0xff; }
  // Returns whether the selected register changed.
  bool write(std::uint8_t value) {
    if (index_ >= regs_.size() || regs_[index_] == value) return false;
    regs_[index_] = value;
    return true;
  }

  std::uint8_t reg(std::uint8_t index) const { return regs_[index]; }
  std::uint8_t map_mask() const { return regs_[kMapMask] & 0x0f; }
  int character_width() const { return (regs_[kClockingMode] & 0x01) ? 8 : 9; }
  bool screen_off() const { return (regs_[kClockingMode] & 0x20) != 0; }

 private:
  std::uint8_t index_ = 0;
  std::array<std::uint8_t, 5> regs_{};
};

}  // namespace pc
