// The VGA sequencer (ports 3C4h/3C5h): reset, clocking mode, map mask, character map select and
// memory mode, indices 00h-04h.
#pragma once

#include <array>
#include <cstdint>

#include "pc/indexed_registers.h"

namespace pc {

class Sequencer : public IndexedRegisters<5> {
 public:
  static constexpr std::uint16_t kIndexPort = 0x3c4;
  static constexpr std::uint16_t kDataPort = 0x3c5;
  static constexpr std::uint8_t kClockingMode = 0x01;
  static constexpr std::uint8_t kMapMask = 0x02;
  static constexpr std::uint8_t kMemoryMode = 0x04;

  std::uint8_t map_mask() const { return regs_[kMapMask] & 0x0f; }
  int character_width() const { return (regs_[kClockingMode] & 0x01) ? 8 : 9; }
  bool screen_off() const { return (regs_[kClockingMode] & 0x20) != 0; }
};

}  // namespace pc
