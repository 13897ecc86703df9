#include "host/common/scancodes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Of(const host::ScanBytes& s) { return Bytes(s.view().begin(), s.view().end()); }

// USB HID usages (= SDL scancodes) of the keys the viewer reacts to, and a few of the rest.
TEST(Scancodes, MakeAndBreakBytes) {
  struct Case {
    const char* key;
    int usage;
    Bytes make, release;
  } cases[] = {
      {"Esc", 0x29, {0x01}, {0x81}},
      {"F", 0x09, {0x21}, {0xa1}},
      {"R", 0x15, {0x13}, {0x93}},
      {"G", 0x0a, {0x22}, {0xa2}},
      {"B", 0x05, {0x30}, {0xb0}},
      {"keypad +", 0x57, {0x4e}, {0xce}},
      {"keypad -", 0x56, {0x4a}, {0xca}},
      {"keypad 8", 0x60, {0x48}, {0xc8}},
      {"keypad 2", 0x5a, {0x50}, {0xd0}},
      {"cursor up", 0x52, {0xe0, 0x48}, {0xe0, 0xc8}},
      {"cursor down", 0x51, {0xe0, 0x50}, {0xe0, 0xd0}},
      {"main-block -", 0x2d, {0x0c}, {0x8c}},
      {"main-block =", 0x2e, {0x0d}, {0x8d}},
      {"Enter", 0x28, {0x1c}, {0x9c}},
      {"keypad Enter", 0x58, {0xe0, 0x1c}, {0xe0, 0x9c}},
      {"keypad /", 0x54, {0xe0, 0x35}, {0xe0, 0xb5}},
      {"right Ctrl", 0xe4, {0xe0, 0x1d}, {0xe0, 0x9d}},
      {"right Alt", 0xe6, {0xe0, 0x38}, {0xe0, 0xb8}},
      {"left Alt", 0xe2, {0x38}, {0xb8}},
      {"Delete", 0x4c, {0xe0, 0x53}, {0xe0, 0xd3}},
      {"F11", 0x44, {0x57}, {0xd7}},
      {"Print Screen", 0x46, {0xe0, 0x2a, 0xe0, 0x37}, {0xe0, 0xb7, 0xe0, 0xaa}},
      {"Pause", 0x48, {0xe1, 0x1d, 0x45, 0xe1, 0x9d, 0xc5}, {}},
      {"no such key", 0x00, {}, {}},
      {"F13", 0x68, {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Of(host::PcScanMake(c.usage)), c.make) << c.key;
    EXPECT_EQ(Of(host::PcScanBreak(c.usage)), c.release) << c.key;
  }
}

// Every letter and digit has its own make code, and a release is always the make code with bit 7.
TEST(Scancodes, MainBlockIsComplete) {
  std::vector<bool> seen(0x80);
  for (int usage = 0x04; usage <= 0x27; ++usage) {
    const Bytes make = Of(host::PcScanMake(usage));
    ASSERT_EQ(make.size(), 1u) << usage;
    EXPECT_LT(make[0], 0x80) << usage;
    EXPECT_FALSE(seen[make[0]]) << "usage " << usage << " repeats a code";
    seen[make[0]] = true;
    EXPECT_EQ(Of(host::PcScanBreak(usage)), Bytes{static_cast<std::uint8_t>(make[0] | 0x80)});
  }
}

// A keyboard without a keypad: the main-row - and =/+ send their own code and then the keypad
// code, which is the byte left in the data port. Every other key sends what the PC sends,
// including the keys the program ignores (PgDn, Space, Q).
TEST(Scancodes, InteractiveKeyboardAddsKeypadCodesToTheMainRowPlusAndMinus) {
  struct Case {
    const char* key;
    int usage;
    Bytes make, release;
  } cases[] = {
      {"main-row -", 0x2d, {0x0c, 0x4a}, {0x8c, 0xca}},
      {"main-row =/+", 0x2e, {0x0d, 0x4e}, {0x8d, 0xce}},
      {"keypad -", 0x56, {0x4a}, {0xca}},
      {"keypad +", 0x57, {0x4e}, {0xce}},
      {"Page Down", 0x4e, {0xe0, 0x51}, {0xe0, 0xd1}},
      {"Space", 0x2c, {0x39}, {0xb9}},
      {"Q", 0x14, {0x10}, {0x90}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Of(host::KeyboardMake(c.usage)), c.make) << c.key;
    EXPECT_EQ(Of(host::KeyboardBreak(c.usage)), c.release) << c.key;
  }
  for (int usage = 0; usage < 0x100; ++usage) {
    if (usage == 0x2d || usage == 0x2e) continue;
    EXPECT_EQ(Of(host::KeyboardMake(usage)), Of(host::PcScanMake(usage))) << usage;
    EXPECT_EQ(Of(host::KeyboardBreak(usage)), Of(host::PcScanBreak(usage))) << usage;
  }
}

}  // namespace
