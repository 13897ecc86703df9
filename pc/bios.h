// The video BIOS (INT 10h). Each method is one BIOS function and reads like the call it models;
// the function number is in its comment. Like real firmware it programs the VGA through its ports
// and video memory (firmware-internal accesses of the Machine) and keeps its state in the BIOS data
// area (mode 0449h, columns 044Ah, page size 044Ch, cursor 0450h, cursor shape 0460h, CRTC base
// 0463h, rows - 1 0484h, character height 0485h, VGA flags 0489h).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace pc {

class Machine;
class Font;
struct VgaModeRegisters;

struct CursorState {
  std::uint8_t row = 0, column = 0;  // 0-based
  std::uint8_t start_line = 0, end_line = 0;
};

struct ModeInfo {
  std::uint8_t mode = 0;     // AL of function 0Fh (bit 7 clear)
  std::uint8_t columns = 0;  // AH
  std::uint8_t page = 0;     // BH
};

struct FontInfo {  // function 1130h
  std::uint16_t bytes_per_char = 0;  // CX
  std::uint8_t rows_minus_one = 0;   // DL
};

class Bios {
 public:
  static constexpr std::uint32_t kBda = 0x400;

  Bios(Machine& machine, const Font& font);

  // Power-on state: mode 03h, 80x25, blank screen, cursor at the top left, BDA filled in.
  void power_on();

  void set_mode(std::uint8_t al);                                   // 00h (bit 7: keep memory)
  void set_cursor_shape(std::uint8_t start, std::uint8_t end);      // 01h
  void set_cursor(std::uint8_t page, std::uint8_t row, std::uint8_t column);  // 02h
  CursorState cursor(std::uint8_t page) const;                      // 03h
  // 06h: scroll rows top..bottom, columns left..right (0-based, inclusive) up by `lines`
  // (0 = clear the window), filling with `fill` (attribute in text mode, colour in graphics).
  void scroll_up(std::uint8_t lines, std::uint8_t fill, std::uint8_t top, std::uint8_t left,
                 std::uint8_t bottom, std::uint8_t right);
  // 09h: write character and attribute at the cursor, `count` times; the cursor does not move.
  // In mode 12h `attribute` is the colour; bit 7 set XORs the glyph into the cell.
  void write_char_attr(std::uint8_t ch, std::uint8_t page, std::uint8_t attribute,
                       std::uint16_t count);
  // 0Eh: teletype output in the current mode (BEL beeps, BS, CR, LF, wrap and scroll).
  void teletype(std::uint8_t ch, std::uint8_t colour);
  ModeInfo mode_info() const;                                       // 0Fh
  void set_palette_register(std::uint8_t index, std::uint8_t value);  // 1000h
  void set_overscan(std::uint8_t value);                            // 1001h
  void set_all_palette_registers(std::span<const std::uint8_t, 17> values);  // 1002h
  void set_dac_register(std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b);  // 1010h
  // 1012h: `rgb` holds 3 bytes per register, starting at register `first`.
  void set_dac_block(std::uint8_t first, std::span<const std::uint8_t> rgb);
  FontInfo font_info() const;                                       // 1130h
  // 12h BL = 30h: AL = 0, 1, 2 for 200, 350, 400 scan lines in the next text mode set (kept in the
  // VGA flags; the text mode set here always has 400).
  void select_scan_lines(std::uint8_t al);
  // 1Bh: functionality/state information. The static functionality table's first three bytes
  // are the supported-modes bit field (byte 2 bit 2 = mode 12h).
  std::array<std::uint8_t, 3> supported_modes() const;

  // The mode byte of the BIOS data area and the text rows in effect.
  std::uint8_t current_mode() const;
  std::uint8_t text_rows() const;

 private:
  void sequencer(std::uint8_t index, std::uint8_t value);
  void graphics(std::uint8_t index, std::uint8_t value);
  void crtc(std::uint8_t index, std::uint8_t value);
  std::uint8_t crtc_read(std::uint8_t index);
  void attribute(std::uint8_t index, std::uint8_t value);
  std::uint8_t bda8(std::uint32_t offset) const;
  std::uint16_t bda16(std::uint32_t offset) const;
  void set_bda8(std::uint32_t offset, std::uint8_t value);
  void set_bda16(std::uint32_t offset, std::uint16_t value);

  bool in_graphics() const;
  std::uint8_t columns() const;
  std::uint8_t char_height() const;
  std::uint32_t text_page_base(std::uint8_t page) const;

  void planar_defaults();
  void program_registers(const VgaModeRegisters& regs);
  void load_default_dac();
  void clear_planes();
  void clear_text_window();
  void load_text_font();
  void draw_glyph(int cell, std::uint8_t ch, std::uint8_t colour);

  Machine& m_;
  const Font& font_;
};

}  // namespace pc
