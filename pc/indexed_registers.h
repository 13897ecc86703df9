// The register file behind an index port and a data port, as the VGA's sequencer and graphics
// controller have it: the index port selects, the data port reads and writes the selected one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pc {

template <std::size_t N>
class IndexedRegisters {
 public:
  std::uint8_t index() const { return index_; }
  void select(std::uint8_t index) { index_ = index; }
  // An index beyond the file reads as an open bus.
  std::uint8_t read() const { return index_ < regs_.size() ? regs_[index_] : 0xff; }
  // Returns whether the selected register changed.
  bool write(std::uint8_t value) {
    if (index_ >= regs_.size() || regs_[index_] == value) return false;
    regs_[index_] = value;
    return true;
  }
  std::uint8_t reg(std::uint8_t index) const { return regs_[index]; }

 protected:
  std::uint8_t index_ = 0;
  std::array<std::uint8_t, N> regs_{};
};

}  // namespace pc
