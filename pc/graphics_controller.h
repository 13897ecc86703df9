// The VGA graphics controller (ports 3CEh/3CFh), indices 00h-08h: how the processor's reads and
// writes of the planar window meet the four planes and their latches.
#pragma once

#include <array>
#include <cstdint>

#include "pc/indexed_registers.h"
#include "pc/ports.h"

namespace pc {

class GraphicsController : public IndexedRegisters<9> {
 public:
  static constexpr std::uint16_t kIndexPort = kGcIndex;
  static constexpr std::uint16_t kDataPort = kGcData;

  enum class Function : std::uint8_t { kReplace = 0, kAnd = 1, kOr = 2, kXor = 3 };

  // The index register has four bits: 18h selects 08h, the bit mask.
  void select(std::uint8_t index) { index_ = index & 0x0f; }
  // Where the processor sees video memory (misc register bits 2-3).
  enum class MemoryMap : std::uint8_t { kA0000_128K = 0, kA0000_64K = 1, kB0000_32K = 2, kB8000_32K = 3 };

  std::uint8_t set_reset() const { return regs_[kGcSetReset] & 0x0f; }
  std::uint8_t enable_set_reset() const { return regs_[kGcEnableSetReset] & 0x0f; }
  std::uint8_t colour_compare() const { return regs_[kGcColourCompare] & 0x0f; }
  int rotate_count() const { return regs_[kGcDataRotate] & 0x07; }
  Function function() const { return static_cast<Function>((regs_[kGcDataRotate] >> 3) & 3); }
  int read_map() const { return regs_[kGcReadMapSelect] & 0x03; }
  int write_mode() const { return regs_[kGcMode] & 0x03; }
  int read_mode() const { return (regs_[kGcMode] >> 3) & 1; }
  bool graphics() const { return (regs_[kGcMisc] & 0x01) != 0; }
  MemoryMap memory_map() const { return static_cast<MemoryMap>((regs_[kGcMisc] >> 2) & 3); }
  std::uint8_t colour_dont_care() const { return regs_[kGcColourDontCare] & 0x0f; }
  std::uint8_t bit_mask() const { return regs_[kGcBitMask]; }
};

}  // namespace pc
