// The final 80x25 text screen, read from the colour text buffer at B8000h, and its echo on the
// host terminal, so the farewell stays visible as it would at a DOS prompt.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace pc {
class Machine;
}

namespace host {

struct TextScreen {
  static constexpr int kRows = 25, kColumns = 80;
  std::array<std::string, kRows> chars;               // CP437 bytes, kColumns per row
  std::array<std::array<std::uint8_t, kColumns>, kRows> attrs{};

  // An empty screen is what a graphics mode leaves: no text buffer in use.
  bool text_mode = false;

  // Row `r` in UTF-8 with trailing blanks removed.
  std::string row_utf8(int r) const;
  bool row_blank(int r) const;
};

// The screen as the program left it (firmware-internal reads, no emulated time passes).
TextScreen ReadTextScreen(pc::Machine& machine);

// Rows up to the last non-blank one, one line each; with ANSI colours from the attributes when
// `colour` is set (light grey on black stays in the terminal's own colours).
std::string EchoText(const TextScreen& screen, bool colour);

}  // namespace host
