/*
 * Copies the emulated text page into a TextScreen and turns it into UTF-8 lines for a terminal,
 * with or without ANSI colours. ReadTextScreen takes the snapshot, and EchoText works from that
 * alone, without the machine. Characters stay CP437 bytes, one per column, until the last step, so
 * that they line up with their attributes.
 */
#include "host/common/terminal_echo.h"

#include <string_view>

#include "pc/bios.h"
#include "pc/font.h"
#include "pc/machine.h"

namespace host {

namespace {

constexpr std::uint32_t kColourTextBuffer = 0xb8000;

// Cells that show nothing: space and the NUL a cleared buffer may hold.
bool IsBlank(char c) { return c == ' ' || c == '\0'; }

std::size_t TrimmedLength(std::string_view row) {
  std::size_t n = row.size();
  while (n > 0 && IsBlank(row[n - 1])) --n;
  return n;
}

std::string ToUtf8(std::string_view cp437) {
  std::string bytes(cp437);
  for (char& c : bytes) {
    if (c == '\0') c = ' ';
  }
  return pc::Font::cp437_to_utf8(bytes);
}

// VGA colour order (black, blue, green, cyan, red, magenta, brown, grey) to ANSI order.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Starts with 0 (reset), so nothing carries over from the previous run and a black background
// needs no code. 1Fh, white on blue, gives "0;97;44". Bit 7 of the attribute is dropped.
std::string Sgr(std::uint8_t attribute) {
  const int fg = attribute & 0x0f, bg = (attribute >> 4) & 0x07;
  if (fg == 7 && bg == 0) return "\x1b[0m";
  std::string s = "\x1b[0;" + std::to_string((fg & 8 ? 90 : 30) + kAnsiColour[fg & 7]);
  if (bg != 0) s += ";" + std::to_string(40 + kAnsiColour[bg]);
  return s + "m";
}

}  // namespace

std::string TextScreen::row_utf8(int r) const {
  std::string_view row = chars[static_cast<std::size_t>(r)];
  return ToUtf8(row.substr(0, TrimmedLength(row)));
}

bool TextScreen::row_blank(int r) const { return TrimmedLength(chars[static_cast<std::size_t>(r)]) == 0; }

TextScreen ReadTextScreen(pc::Machine& machine) {
  // Bit 7 of the mode number is masked off, so 83h counts as mode 03h.
  TextScreen screen;
  // Colour text modes 00h-03h keep their page 0 at B8000h; any other mode has no text to show.
  screen.text_mode = (machine.bios().current_mode() & 0x7f) <= 0x03;
  for (int r = 0; r < TextScreen::kRows; ++r) {
    std::string& row = screen.chars[static_cast<std::size_t>(r)];
    row.assign(TextScreen::kColumns, ' ');
    // The row keeps its 80 spaces, so outside text mode each row is blank and EchoText returns an
    // empty string.
    if (!screen.text_mode) continue;
    for (int c = 0; c < TextScreen::kColumns; ++c) {
      // Two bytes a cell, character then attribute: row 1, column 2 is cell 82, at B80A4h.
      const auto cell = kColourTextBuffer + 2u * static_cast<std::uint32_t>(r * TextScreen::kColumns + c);
      row[static_cast<std::size_t>(c)] = static_cast<char>(machine.bus_read8(cell));
      screen.attrs[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = machine.bus_read8(cell + 1);
    }
  }
  return screen;
}

std::string EchoText(const TextScreen& screen, bool colour) {
  int last = TextScreen::kRows - 1;
  while (last >= 0 && screen.row_blank(last)) --last;

  std::string out;
  for (int r = 0; r <= last; ++r) {
    const std::string& row = screen.chars[static_cast<std::size_t>(r)];
    const std::size_t length = TrimmedLength(row);
    if (!colour) {
      out += ToUtf8(std::string_view(row).substr(0, length));
      out += '\n';
      continue;
    }
    const auto& attrs = screen.attrs[static_cast<std::size_t>(r)];
    std::size_t run = 0;
    // One escape sequence per run of equal attributes. The runs are cut from the CP437 bytes,
    // because a character may take several bytes in UTF-8 and columns would no longer match.
    while (run < length) {
      std::size_t end = run;
      while (end < length && attrs[end] == attrs[run]) ++end;
      out += Sgr(attrs[run]);
      out += ToUtf8(std::string_view(row).substr(run, end - run));
      run = end;
    }
    // Resets before the newline, so a coloured background does not spill into the next line.
    out += length > 0 ? "\x1b[0m\n" : "\n";
  }
  return out;
}

}  // namespace host
