// Host key positions to the bytes a PC/AT keyboard sends in scan-code set 1.
//
// Key positions are USB HID keyboard usages (page 07h), which is also what SDL scancodes are, so
// this table needs no SDL. A make code is sent on press, make + 80h on release; the grey keys of
// the enhanced keyboard are prefixed with E0h.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace host {

struct ScanBytes {
  std::array<std::uint8_t, 6> bytes{};
  std::uint8_t count = 0;
  std::span<const std::uint8_t> view() const { return {bytes.data(), count}; }
};

// Empty for keys a US 102-key keyboard does not have.
ScanBytes PcScanMake(int usb_usage);
ScanBytes PcScanBreak(int usb_usage);

// What an interactive front end (the window, a browser page) sends for a host key: the PC's own
// bytes, and for the main-row - and =/+ keys after them the keypad - and + codes as well, so a
// keyboard without a keypad can change the speed. The key's own code goes first, so the keypad
// code is the latest byte in the data port, the one the program reads. Scripted keys do not go
// through this: a script's key name sends exactly the key it names.
ScanBytes KeyboardMake(int usb_usage);
ScanBytes KeyboardBreak(int usb_usage);

}  // namespace host
