// The master 8259 interrupt controller, as far as a polling program sees it: the interrupt mask
// register at port 21h. Command writes to port 20h (EOI, OCW3) are accepted and change nothing
// visible here, since no interrupt is ever delivered to the program.
#pragma once

#include <cstdint>

namespace pc {

class Pic {
 public:
  static constexpr std::uint16_t kCommandPort = 0x20;
  static constexpr std::uint16_t kMaskPort = 0x21;

  std::uint8_t read(std::uint16_t port) const { return port == kMaskPort ? mask_ : 0; }
  void write(std::uint16_t port, std::uint8_t value) {
    if (port == kMaskPort) mask_ = value;
  }

  std::uint8_t mask() const { return mask_; }
  bool irq_masked(int irq) const { return (mask_ >> irq) & 1; }

 private:
  // As DOS leaves it: timer, keyboard, cascade, COM1/COM2, floppy unmasked; LPT and IRQ5 masked.
  std::uint8_t mask_ = 0xb8;
};

}  // namespace pc
