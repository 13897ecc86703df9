// The VGA graphics controller (ports 3CEh/3CFh), indices 00h-08h: how the processor's reads and
// writes of the planar window meet the four planes and their latches.
#pragma once

#include <array>
#include <cstdint>

#include "pc/indexed_registers.h"

namespace pc {

class GraphicsController : public IndexedRegisters<9> {
 public:
  static constexpr std::uint16_t kIndexPort = 0x3ce;
  static constexpr std::uint16_t kDataPort = 0x3cf;
  static constexpr std::uint8_t kSetReset = 0x00;
  static constexpr std::uint8_t kEnableSetReset = 0x01;
  static constexpr std::uint8_t kColourCompare = 0x02;
  static constexpr std::uint8_t kDataRotate = 0x03;
  static constexpr std::uint8_t kReadMapSelect = 0x04;
  static constexpr std::uint8_t kMode = 0x05;
  static constexpr std::uint8_t kMisc = 0x06;
  static constexpr std::uint8_t kColourDontCare = 0x07;
  static constexpr std::uint8_t kBitMask = 0x08;

  enum class Function : std::uint8_t { kReplace = 0, kAnd = 1, kOr = 2, kXor = 3 };

  // The index register has four bits: 18h selects 08h, the bit mask.
  void select(std::uint8_t index) { index_ = index & 0x0f; }
  // Where the processor sees video memory (misc register bits 2-3).
  enum class MemoryMap : std::uint8_t { kA0000_128K = 0, kA0000_64K = 1, kB0000_32K = 2, kB8000_32K = 3 };

  std::uint8_t set_reset() const { return regs_[kSetReset] & 0x0f; }
  std::uint8_t enable_set_reset() const { return regs_[kEnableSetReset] & 0x0f; }
  std::uint8_t colour_compare() const { return regs_[kColourCompare] & 0x0f; }
  int rotate_count() const { return regs_[kDataRotate] & 0x07; }
  Function function() const { return static_cast<Function>((regs_[kDataRotate] >> 3) & 3); }
  int read_map() const { return regs_[kReadMapSelect] & 0x03; }
  int write_mode() const { return regs_[kMode] & 0x03; }
  int read_mode() const { return (regs_[kMode] >> 3) & 1; }
  bool graphics() const { return (regs_[kMisc] & 0x01) != 0; }
  MemoryMap memory_map() const { return static_cast<MemoryMap>((regs_[kMisc] >> 2) & 3); }
  std::uint8_t colour_dont_care() const { return regs_[kColourDontCare] & 0x0f; }
  std::uint8_t bit_mask() const { return regs_[kBitMask]; }
};

}  // namespace pc
