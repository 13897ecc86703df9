// The run-time's own state behind rt::Runtime: the screen it writes to, the open channels, and
// what start-up took over so that the program end can give it back. Private to runtime/*.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "pc/dos.h"
#include "runtime/runtime.h"

namespace rt {

inline constexpr int kColumns = 80;
inline constexpr int kGraphicsRows = 30;
inline constexpr int kTextRows = 25;
inline constexpr std::uint8_t kTextAttribute = 0x07;
inline constexpr std::uint8_t kBiosTextMode = 0x03;
inline constexpr std::uint8_t kBiosGraphicsMode = 0x12;

// One numbered file opened for sequential input.
struct Runtime::Channel {
  std::uint16_t handle = 0;
  std::array<std::uint8_t, kChannelBuffer> buffer{};
  std::size_t fill = 0;      // bytes in the buffer
  std::size_t position = 0;  // next byte to hand out
  // Set at open; cleared when the byte reader meets the end of the file or a Ctrl-Z.
  bool data_may_remain = true;

  // The byte the reader just handed out goes back for the next read; it is still in the buffer.
  void put_back() { --position; }
};

struct Runtime::Impl {
  // The screen as the services see it.
  bool graphics = false;  // mode 12h, else 80-column colour text
  int rows = kTextRows;
  std::uint8_t attribute = kTextAttribute;  // text mode: colour of text and of the fill
  bool console = true;                      // standard output is the screen

  // Channels 1..255; index 0 stays empty.
  std::array<std::unique_ptr<Channel>, kMaxChannels + 1> channels;
  int selected = 0;  // channel of the pending read statement, 0 when none

  // Taken over at start-up, given back by the program end.
  bool started = false;
  pc::FarPtr divide_error, overflow, critical_error, timer, keyboard;
  bool ctrl_break = true;
  std::uint8_t start_mode = kBiosTextMode;
  int start_rows = kTextRows;
  std::uint8_t cursor_start = 0, cursor_end = 0;
  std::uint16_t equipment_word = 0;
  std::uint8_t model_byte = 0;
};

// 0..15 in 6-bit components, red, green, blue.
inline constexpr std::array<std::uint8_t, 48> kStandardColours{
    0,  0,  0,  0,  0,  42, 0,  42, 0,  0,  42, 42, 42, 0,  0,  42, 0,  42, 42, 21, 0,  42, 42, 42,
    21, 21, 21, 21, 21, 63, 21, 63, 21, 21, 63, 63, 63, 21, 21, 63, 21, 63, 63, 63, 21, 63, 63, 63};

}  // namespace rt
