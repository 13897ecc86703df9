#include "host/common/scancodes.h"

#include <initializer_list>

namespace host {

namespace {

struct Key {
  int usage;
  std::uint8_t code;
  bool grey;  // E0h prefix
};

// USB HID usage -> set-1 make code, for every key of a US keyboard (and the ISO/JIS extras).
constexpr Key kKeys[] = {
    {0x04, 0x1e, false}, {0x05, 0x30, false}, {0x06, 0x2e, false}, {0x07, 0x20, false},  // A B C D
    {0x08, 0x12, false}, {0x09, 0x21, false}, {0x0a, 0x22, false}, {0x0b, 0x23, false},  // E F G H
    {0x0c, 0x17, false}, {0x0d, 0x24, false}, {0x0e, 0x25, false}, {0x0f, 0x26, false},  // I J K L
    {0x10, 0x32, false}, {0x11, 0x31, false}, {0x12, 0x18, false}, {0x13, 0x19, false},  // M N O P
    {0x14, 0x10, false}, {0x15, 0x13, false}, {0x16, 0x1f, false}, {0x17, 0x14, false},  // Q R S T
    {0x18, 0x16, false}, {0x19, 0x2f, false}, {0x1a, 0x11, false}, {0x1b, 0x2d, false},  // U V W X
    {0x1c, 0x15, false}, {0x1d, 0x2c, false},                                            // Y Z
    {0x1e, 0x02, false}, {0x1f, 0x03, false}, {0x20, 0x04, false}, {0x21, 0x05, false},  // 1 2 3 4
    {0x22, 0x06, false}, {0x23, 0x07, false}, {0x24, 0x08, false}, {0x25, 0x09, false},  // 5 6 7 8
    {0x26, 0x0a, false}, {0x27, 0x0b, false},                                            // 9 0
    {0x28, 0x1c, false},  // Enter
    {0x29, 0x01, false},  // Esc
    {0x2a, 0x0e, false},  // Backspace
    {0x2b, 0x0f, false},  // Tab
    {0x2c, 0x39, false},  // Space
    {0x2d, 0x0c, false},  // - _
    {0x2e, 0x0d, false},  // = +
    {0x2f, 0x1a, false},  // [ {
    {0x30, 0x1b, false},  // ] }
    {0x31, 0x2b, false},  // \ |
    {0x32, 0x2b, false},  // ISO # ~, the same position
    {0x33, 0x27, false},  // ; :
    {0x34, 0x28, false},  // ' "
    {0x35, 0x29, false},  // ` ~
    {0x36, 0x33, false},  // , <
    {0x37, 0x34, false},  // . >
    {0x38, 0x35, false},  // / ?
    {0x39, 0x3a, false},  // Caps Lock
    {0x3a, 0x3b, false}, {0x3b, 0x3c, false}, {0x3c, 0x3d, false}, {0x3d, 0x3e, false},  // F1-F4
    {0x3e, 0x3f, false}, {0x3f, 0x40, false}, {0x40, 0x41, false}, {0x41, 0x42, false},  // F5-F8
    {0x42, 0x43, false}, {0x43, 0x44, false}, {0x44, 0x57, false}, {0x45, 0x58, false},  // F9-F12
    {0x47, 0x46, false},  // Scroll Lock
    {0x49, 0x52, true},   // Insert
    {0x4a, 0x47, true},   // Home
    {0x4b, 0x49, true},   // Page Up
    {0x4c, 0x53, true},   // Delete
    {0x4d, 0x4f, true},   // End
    {0x4e, 0x51, true},   // Page Down
    {0x4f, 0x4d, true},   // Right
    {0x50, 0x4b, true},   // Left
    {0x51, 0x50, true},   // Down
    {0x52, 0x48, true},   // Up
    {0x53, 0x45, false},  // Num Lock
    {0x54, 0x35, true},   // keypad /
    {0x55, 0x37, false},  // keypad *
    {0x56, 0x4a, false},  // keypad -
    {0x57, 0x4e, false},  // keypad +
    {0x58, 0x1c, true},   // keypad Enter
    {0x59, 0x4f, false}, {0x5a, 0x50, false}, {0x5b, 0x51, false},  // keypad 1 2 3
    {0x5c, 0x4b, false}, {0x5d, 0x4c, false}, {0x5e, 0x4d, false},  // keypad 4 5 6
    {0x5f, 0x47, false}, {0x60, 0x48, false}, {0x61, 0x49, false},  // keypad 7 8 9
    {0x62, 0x52, false},  // keypad 0
    {0x63, 0x53, false},  // keypad .
    {0x64, 0x56, false},  // ISO \ |, left of Z
    {0x65, 0x5d, true},   // Application (menu)
    {0x85, 0x7e, false},  // keypad , (Brazilian)
    {0x87, 0x73, false},  // JIS Ro
    {0x88, 0x70, false},  // JIS Katakana/Hiragana
    {0x89, 0x7d, false},  // JIS Yen
    {0x8a, 0x79, false},  // JIS Henkan
    {0x8b, 0x7b, false},  // JIS Muhenkan
    {0xe0, 0x1d, false},  // left Ctrl
    {0xe1, 0x2a, false},  // left Shift
    {0xe2, 0x38, false},  // left Alt
    {0xe3, 0x5b, true},   // left Windows
    {0xe4, 0x1d, true},   // right Ctrl
    {0xe5, 0x36, false},  // right Shift
    {0xe6, 0x38, true},   // right Alt
    {0xe7, 0x5c, true},   // right Windows
};

constexpr int kPrintScreen = 0x46;
constexpr int kPause = 0x48;

ScanBytes Bytes(std::initializer_list<std::uint8_t> list) {
  ScanBytes s;
  for (std::uint8_t b : list) s.bytes[s.count++] = b;
  return s;
}

const Key* Find(int usage) {
  for (const Key& k : kKeys) {
    if (k.usage == usage) return &k;
  }
  return nullptr;
}

// Main-row keys that also stand for a keypad key, with that key's make code.
struct KeypadStandIn {
  int usage;
  std::uint8_t keypad_make;
};
constexpr KeypadStandIn kKeypadStandIns[] = {
    {0x2d, 0x4a},  // - _   as keypad -
    {0x2e, 0x4e},  // = +   as keypad +
};

ScanBytes WithKeypadCode(ScanBytes own, int usage, bool released) {
  for (const KeypadStandIn& k : kKeypadStandIns) {
    if (k.usage != usage) continue;
    own.bytes[own.count++] = static_cast<std::uint8_t>(released ? k.keypad_make | 0x80 : k.keypad_make);
  }
  return own;
}

}  // namespace

ScanBytes PcScanMake(int usb_usage) {
  // Print Screen sends a fake left Shift around its code; Pause sends Ctrl+Num Lock with E1h.
  if (usb_usage == kPrintScreen) return Bytes({0xe0, 0x2a, 0xe0, 0x37});
  if (usb_usage == kPause) return Bytes({0xe1, 0x1d, 0x45, 0xe1, 0x9d, 0xc5});
  const Key* k = Find(usb_usage);
  if (!k) return {};
  return k->grey ? Bytes({0xe0, k->code}) : Bytes({k->code});
}

ScanBytes PcScanBreak(int usb_usage) {
  if (usb_usage == kPrintScreen) return Bytes({0xe0, 0xb7, 0xe0, 0xaa});
  if (usb_usage == kPause) return {};  // its make sequence already holds the releases
  const Key* k = Find(usb_usage);
  if (!k) return {};
  const auto released = static_cast<std::uint8_t>(k->code | 0x80);
  return k->grey ? Bytes({0xe0, released}) : Bytes({released});
}

ScanBytes KeyboardMake(int usb_usage) { return WithKeypadCode(PcScanMake(usb_usage), usb_usage, false); }

ScanBytes KeyboardBreak(int usb_usage) { return WithKeypadCode(PcScanBreak(usb_usage), usb_usage, true); }

}  // namespace host
