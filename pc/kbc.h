// The 8042 keyboard controller's data port (60h) and status port (64h). The data port holds the
// latest byte the keyboard sent and returns it again and again until a newer byte replaces it; a
// byte that nobody read before the next one arrived is lost.
#pragma once

#include <cstdint>

#include "pc/ports.h"

namespace pc {

class Kbc {
 public:
  static constexpr std::uint16_t kDataPort = kKbcData;
  static constexpr std::uint16_t kStatusPort = kKbcStatus;

  // The keyboard sends a byte (scan-code set 1).
  void receive(std::uint8_t byte) {
    latch_ = byte;
    full_ = true;
    ++received_;
  }

  std::uint8_t read(std::uint16_t port) {
    if (port == kStatusPort) return full_ ? 0x1d : 0x1c;  // system flag, command/data, unlocked
    full_ = false;
    return latch_;
  }

  std::uint8_t latch() const { return latch_; }
  // A byte not yet read: the controller raises IRQ1 for it.
  bool output_full() const { return full_; }
  std::uint64_t received() const { return received_; }

 private:
  std::uint8_t latch_ = 0x9c;  // the release of the Enter key that started the program
  bool full_ = false;
  std::uint64_t received_ = 0;
};

}  // namespace pc
