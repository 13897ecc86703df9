// The master 8259 interrupt controller, as far as a polling program sees it: the interrupt mask
// register at port 21h, the request and in-service registers read at port 20h as OCW3 selects,
// and the initialisation sequence that sends the next bytes at port 21h to ICW2-ICW4 instead of
// the mask. No interrupt is ever delivered to the program, so nothing is ever in service; a
// request stays in the request register for as long as its line is raised.
#pragma once

#include <cstdint>

#include "pc/ports.h"

namespace pc {

class Pic {
 public:
  static constexpr std::uint16_t kCommandPort = kPicCommand;
  static constexpr std::uint16_t kMaskPort = kPicMask;

  std::uint8_t read(std::uint16_t port) const {
    if (port == kMaskPort) return mask_;
    return read_in_service_ ? in_service_ : requests_;
  }

  void write(std::uint16_t port, std::uint8_t value) {
    if (port == kMaskPort) {
      write_mask_port(value);
      return;
    }
    if (value & 0x10) {
      // ICW1: the mask is cleared, reads go to the request register, ICW2 (and ICW3 unless
      // single, ICW4 if asked for) follow at port 21h.
      mask_ = 0;
      read_in_service_ = false;
      init_words_left_ = 1 + ((value & 0x02) ? 0 : 1) + ((value & 0x01) ? 1 : 0);
      return;
    }
    // OCW3 (bit 3 set): with RR set, RIS picks the register port 20h reads. OCW2 (EOI and
    // rotation) changes nothing here: nothing is in service.
    if ((value & 0x08) && (value & 0x02)) read_in_service_ = (value & 0x01) != 0;
  }

  // An interrupt line as the device behind it drives it.
  void set_request(int irq, bool raised) {
    const auto bit = static_cast<std::uint8_t>(1u << irq);
    requests_ = static_cast<std::uint8_t>(raised ? requests_ | bit : requests_ & ~bit);
  }

  std::uint8_t mask() const { return mask_; }
  bool irq_masked(int irq) const { return (mask_ >> irq) & 1; }

 private:
  void write_mask_port(std::uint8_t value) {
    if (init_words_left_ > 0) {
      --init_words_left_;  // ICW2-ICW4: vector base, cascade, mode; none of them shows here
      return;
    }
    mask_ = value;
  }

  // As DOS leaves it: timer (IRQ0), keyboard (IRQ1), cascade (IRQ2) and floppy (IRQ6)
  // unmasked; COM2 (IRQ3), COM1 (IRQ4), IRQ5 and LPT1 (IRQ7) masked.
  std::uint8_t mask_ = 0xb8;
  std::uint8_t requests_ = 0;
  std::uint8_t in_service_ = 0;
  bool read_in_service_ = false;
  int init_words_left_ = 0;
};

}  // namespace pc
