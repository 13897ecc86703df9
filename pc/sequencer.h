// The VGA sequencer (ports 3C4h/3C5h): reset, clocking mode, map mask, character map select and
// memory mode, indices 00h-04h.
#pragma once

#include <array>
#include <cstdint>

#include "pc/indexed_registers.h"
#include "pc/ports.h"

namespace pc {

class Sequencer : public IndexedRegisters<5> {
 public:
  static constexpr std::uint16_t kIndexPort = kSequencerIndex;
  static constexpr std::uint16_t kDataPort = kSequencerData;

  std::uint8_t map_mask() const { return regs_[kSequencerMapMask] & 0x0f; }
  int character_width() const { return (regs_[kSequencerClockingMode] & 0x01) ? 8 : 9; }
  bool screen_off() const { return (regs_[kSequencerClockingMode] & 0x20) != 0; }
};

}  // namespace pc
