// The video BIOS. It reaches the VGA only the way firmware on the adapter's ROM would: through
// its ports and its memory windows, and keeps what it must remember in the BIOS data area.
#include "pc/bios.h"

#include <algorithm>

#include "pc/font.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/vga_modes.h"

namespace pc {

namespace {

// Memory windows.
constexpr std::uint32_t kPlanarWindow = 0xa0000;
constexpr std::uint32_t kTextWindow = 0xb8000;
// Room for eight text pages of 1000h bytes.
constexpr std::uint32_t kTextWindowBytes = 0x8000;
constexpr std::uint32_t kPlaneBytes = 0x10000;

// BIOS data area offsets from 0400h.
constexpr std::uint32_t kBdaMode = 0x49;
constexpr std::uint32_t kBdaColumns = 0x4a;
// In bytes, as is the page start below.
constexpr std::uint32_t kBdaPageSize = 0x4c;
constexpr std::uint32_t kBdaPageStart = 0x4e;
constexpr std::uint32_t kBdaCursorPos = 0x50;  // 8 pages x (column, row)
// The end line lies below the start line, so a word read here has the start in its high byte.
constexpr std::uint32_t kBdaCursorEnd = 0x60;
constexpr std::uint32_t kBdaCursorStart = 0x61;
constexpr std::uint32_t kBdaActivePage = 0x62;
constexpr std::uint32_t kBdaCrtcBase = 0x63;
constexpr std::uint32_t kBdaModeControl = 0x65;
constexpr std::uint32_t kBdaRowsMinusOne = 0x84;
constexpr std::uint32_t kBdaCharHeight = 0x85;
constexpr std::uint32_t kBdaVideoControl = 0x87;
constexpr std::uint32_t kBdaSwitches = 0x88;
constexpr std::uint32_t kBdaVgaFlags = 0x89;
constexpr std::uint32_t kBdaDisplayCombination = 0x8a;

// VGA flags (0489h): bit 4 = 400 lines, bit 7 = 200 lines, neither = 350; bit 0 = VGA active.
constexpr std::uint8_t kFlagVgaActive = 0x01;
constexpr std::uint8_t kFlag400Lines = 0x10;
constexpr std::uint8_t kFlag200Lines = 0x80;
// Video control (0487h): bit 7 = memory kept at the last mode set; bits 5-6 = 256 KB.
constexpr std::uint8_t kVideoControl256K = 0x60;
constexpr std::uint8_t kVideoControlKept = 0x80;

constexpr std::uint8_t kTextMode = 0x03;
constexpr std::uint8_t kGraphicsMode = 0x12;
constexpr std::uint8_t kBlank = 0x20;
constexpr std::uint8_t kDefaultAttribute = 0x07;

constexpr std::uint8_t kFontBytesPerChar = 32;  // plane 2 holds 32 lines per character

}  // namespace

// Writes no register and no BIOS data; that is left to power_on.
Bios::Bios(Machine& machine, const Font& font) : m_(machine), font_(font) {}

// --- Port and BIOS data helpers -----------------------------------------------------------------

// Index and data in one 16-bit OUT, as VGA firmware writes them.
void Bios::sequencer(std::uint8_t index, std::uint8_t value) {
  // The low byte reaches the index port and the high byte the data port after it: index 02h with
  // value 0Fh goes out as 0F02h.
  m_.bus_out16(kSequencerIndex, static_cast<std::uint16_t>(index | value << 8));
}

void Bios::graphics(std::uint8_t index, std::uint8_t value) {
  m_.bus_out16(kGcIndex, static_cast<std::uint16_t>(index | value << 8));
}

void Bios::crtc(std::uint8_t index, std::uint8_t value) {
  m_.bus_out16(kCrtcIndex, static_cast<std::uint16_t>(index | value << 8));
}

std::uint8_t Bios::crtc_read(std::uint8_t index) {
  // Leaves the CRTC index on this register.
  m_.bus_out8(kCrtcIndex, index);
  return m_.bus_in8(kCrtcData);
}

void Bios::attribute(std::uint8_t index, std::uint8_t value) {
  (void)m_.bus_in8(kInputStatus1);  // flip-flop to "index"
  // The index goes out with the palette source bit clear, which blanks the screen and lets the
  // palette registers be written. The closing write below is an index again, so the flip-flop is
  // left waiting for data and the next user must reset it first.
  m_.bus_out8(kAttributeWrite, index);
  m_.bus_out8(kAttributeWrite, value);
  m_.bus_out8(kAttributeWrite, kAttributePaletteSource);  // the screen shows again
}

std::uint8_t Bios::bda8(std::uint32_t offset) const { return m_.bus_read8(kBda + offset); }
std::uint16_t Bios::bda16(std::uint32_t offset) const { return m_.bus_read16(kBda + offset); }
void Bios::set_bda8(std::uint32_t offset, std::uint8_t value) {
  m_.bus_write8(kBda + offset, value);
}
void Bios::set_bda16(std::uint32_t offset, std::uint16_t value) {
  m_.bus_write16(kBda + offset, value);
}

// Goes by the mode byte in the BIOS data area, not by the registers, so a program that reprograms
// the VGA directly is not noticed.
bool Bios::in_graphics() const { return bda8(kBdaMode) == kGraphicsMode; }
std::uint8_t Bios::columns() const { return static_cast<std::uint8_t>(bda16(kBdaColumns)); }
std::uint8_t Bios::char_height() const { return static_cast<std::uint8_t>(bda16(kBdaCharHeight)); }

std::uint32_t Bios::text_page_base(std::uint8_t page) const {
  // Page 2 with pages of 1000h bytes starts at BA000h; page numbers wrap at eight.
  return kTextWindow + std::uint32_t{bda16(kBdaPageSize)} * (page & 7u);
}

// The graphics controller and map mask as the mode set leaves them, so every drawing routine
// starts from a known state whatever the program left behind.
void Bios::planar_defaults() {
  // All four planes take writes. With the registers below, a byte written then reaches every plane
  // unchanged: write mode 0, no rotation or logic, no set/reset and all eight bits open.
  sequencer(kSequencerMapMask, 0x0f);
  constexpr std::array<std::uint8_t, 5> kCleared = {kGcSetReset, kGcEnableSetReset, kGcDataRotate,
                                                    kGcReadMapSelect, kGcMode};
  for (std::uint8_t index : kCleared) graphics(index, 0x00);
  graphics(kGcBitMask, 0xff);
}

// --- 00h set mode -------------------------------------------------------------------------------

void Bios::program_registers(const VgaModeRegisters& regs) {
  sequencer(kSequencerReset, 0x01);  // synchronous reset while the clocks change
  m_.bus_out8(kMiscOutputWrite, regs.misc_output);
  // Starts at 1 because register 0 holds the reset, which is lifted only after the clocks and the
  // other sequencer registers are in.
  for (std::uint8_t i = 1; i < regs.sequencer.size(); ++i) sequencer(i, regs.sequencer[i]);
  sequencer(kSequencerReset, regs.sequencer[kSequencerReset]);

  // CRTC 00h-07h are write-protected while 11h bit 7 is set.
  auto unprotected = [](std::uint8_t v) { return static_cast<std::uint8_t>(v & ~kCrtcProtect); };
  // Clears the protection the previous mode may have left, keeping the register's other bits;
  // otherwise the writes to 00h-07h would be ignored.
  crtc(kCrtcVerticalRetraceEnd, unprotected(crtc_read(kCrtcVerticalRetraceEnd)));
  for (std::uint8_t i = 0; i < regs.crtc.size(); ++i) {
    crtc(i, i == kCrtcVerticalRetraceEnd ? unprotected(regs.crtc[i]) : regs.crtc[i]);
  }
  // Now with the protection bit as the table has it: a table value of 8Ch goes in as 0Ch in the
  // loop and as 8Ch here.
  crtc(kCrtcVerticalRetraceEnd, regs.crtc[kCrtcVerticalRetraceEnd]);

  for (std::uint8_t i = 0; i < regs.graphics.size(); ++i) graphics(i, regs.graphics[i]);

  (void)m_.bus_in8(kInputStatus1);
  // One flip-flop reset serves the whole loop, since index and data strictly alternate. The
  // indexes have the palette source bit clear, so the palette entries are writable.
  for (std::uint8_t i = 0; i < regs.attribute.size(); ++i) {
    m_.bus_out8(kAttributeWrite, i);
    m_.bus_out8(kAttributeWrite, regs.attribute[i]);
  }
  m_.bus_out8(kAttributeWrite, kAttributePaletteSource);
}

void Bios::load_default_dac() {
  m_.bus_out8(kDacPixelMask, 0xff);
  // The DAC moves to the next entry after three components, so the index is set once for all 256
  // colours.
  m_.bus_out8(kDacWriteIndex, 0);
  for (int i = 0; i < 256; ++i) {
    // Entries from 64 up are black.
    auto rgb = i < 64 ? DefaultDacEntry(i) : std::array<std::uint8_t, 3>{};
    for (std::uint8_t component : rgb) m_.bus_out8(kDacData, component);
  }
}

void Bios::clear_planes() {
  // Set/reset alone is not enough: the map mask, write mode and bit mask must also let every bit
  // of every plane through.
  planar_defaults();
  graphics(kGcEnableSetReset, 0x0f);  // set/reset enabled with colour 0 in every plane
  // Each write clears one byte in four planes, so 65536 writes clear 256 KB. The data written does
  // not matter while set/reset is on.
  for (std::uint32_t i = 0; i < kPlaneBytes; ++i) m_.bus_write8(kPlanarWindow + i, 0);
  // Processor data counts again.
  graphics(kGcEnableSetReset, 0x00);
}

void Bios::clear_text_window() {
  // Covers the whole window, so all eight pages are blanked, not just the first.
  for (std::uint32_t i = 0; i < kTextWindowBytes; i += 2) {
    m_.bus_write8(kTextWindow + i, kBlank);
    m_.bus_write8(kTextWindow + i + 1, kDefaultAttribute);
  }
}

// The character generator reads plane 2; reaching it needs a flat 64 KB window on that plane
// only, after which the text mode's odd/even addressing returns.
void Bios::load_text_font() {
  // From here until the registers are put back, processor writes go to plane 2 alone and the text
  // window at B8000h is not mapped.
  sequencer(kSequencerMapMask, 0x04);
  sequencer(kSequencerMemoryMode, 0x06);
  graphics(kGcReadMapSelect, 0x02);
  graphics(kGcMode, 0x00);
  graphics(kGcMisc, 0x04);
  for (int ch = 0; ch < 256; ++ch) {
    auto rows = font_.glyph(static_cast<std::uint8_t>(ch));
    // Character 41h starts at 41h x 32 = 820h, so at A0820h.
    std::uint32_t at = kPlanarWindow + static_cast<std::uint32_t>(ch) * kFontBytesPerChar;
    for (std::uint32_t k = 0; k < kFontBytesPerChar; ++k) {
      // Lines past the glyph's own are cleared, so nothing left in plane 2 shows up in taller
      // cells.
      m_.bus_write8(at + k, k < rows.size() ? rows[k] : 0);
    }
  }
  // Puts back the five registers changed above, from the table of the mode being set.
  sequencer(kSequencerMapMask, kMode03.sequencer[kSequencerMapMask]);
  sequencer(kSequencerMemoryMode, kMode03.sequencer[kSequencerMemoryMode]);
  graphics(kGcReadMapSelect, kMode03.graphics[kGcReadMapSelect]);
  graphics(kGcMode, kMode03.graphics[kGcMode]);
  graphics(kGcMisc, kMode03.graphics[kGcMisc]);
}

void Bios::power_on() {
  // The VGA flags must be there before set_mode, which keeps their other bits and changes only the
  // line count. The switches and the display combination are not written by set_mode at all.
  set_bda16(kBdaCrtcBase, kCrtcIndex);
  set_bda8(kBdaSwitches, 0xf9);
  set_bda8(kBdaVgaFlags, kFlagVgaActive | kFlag400Lines);
  set_bda8(kBdaDisplayCombination, 0x08);  // VGA with colour display
  set_mode(kTextMode);
}

void Bios::set_mode(std::uint8_t al) {
  // Bit 7 asks for the memory to be kept: 92h is mode 12h without clearing.
  const std::uint8_t mode = al & 0x7f;
  const bool keep_memory = (al & 0x80) != 0;
  // An unsupported mode changes nothing, neither registers nor BIOS data.
  if (mode != kTextMode && mode != kGraphicsMode) return;
  const bool graphics_mode = mode == kGraphicsMode;
  const VgaModeRegisters& regs = graphics_mode ? kMode12 : kMode03;

  // Comes before the clearing, which needs the new mode's memory window.
  program_registers(regs);
  load_default_dac();
  if (graphics_mode) {
    if (!keep_memory) clear_planes();
  } else {
    if (!keep_memory) clear_text_window();
    // Loaded even when the memory is kept, because mode 12h draws its picture in plane 2 as well,
    // over the font.
    load_text_font();
  }

  set_bda8(kBdaMode, mode);
  set_bda16(kBdaColumns, 80);
  // Mode 12h takes 80 x 480 = 9600h bytes a plane; a text page needs 80 x 25 x 2 = 4000 bytes and
  // gets 4096.
  set_bda16(kBdaPageSize, graphics_mode ? 0x9600 : 0x1000);
  set_bda16(kBdaPageStart, 0);
  // The cursor of all eight pages goes to the top left corner.
  for (std::uint32_t i = 0; i < 16; ++i) set_bda8(kBdaCursorPos + i, 0);
  set_bda8(kBdaActivePage, 0);
  set_bda16(kBdaCrtcBase, kCrtcIndex);
  if (!graphics_mode) set_bda8(kBdaModeControl, 0x29);
  // One less than the rows: 480 / 16 = 30 and 400 / 16 = 25.
  set_bda8(kBdaRowsMinusOne, graphics_mode ? 29 : 24);
  set_bda16(kBdaCharHeight, Font::kHeight);
  set_bda8(kBdaVideoControl,
           static_cast<std::uint8_t>(kVideoControl256K | (keep_memory ? kVideoControlKept : 0)));
  // The shape the CRTC was just given, so that cursor() reports what is on screen.
  set_bda8(kBdaCursorStart, regs.crtc[kCrtcCursorStart]);
  set_bda8(kBdaCursorEnd, regs.crtc[kCrtcCursorEnd]);
  if (!graphics_mode) {
    // The text mode set here always has 400 lines; the flag follows what the mode has.
    auto flags = static_cast<std::uint8_t>((bda8(kBdaVgaFlags) & ~(kFlag200Lines | kFlag400Lines)) |
                                           kFlag400Lines);
    set_bda8(kBdaVgaFlags, flags);
  }
}

// --- Cursor -------------------------------------------------------------------------------------

void Bios::set_cursor_shape(std::uint8_t start, std::uint8_t end) {
  // The BIOS data keeps the values as passed, in graphics too; only what goes to the CRTC is
  // masked.
  set_bda8(kBdaCursorStart, start);
  set_bda8(kBdaCursorEnd, end);
  if (in_graphics()) return;  // no hardware cursor in graphics
  // The mask leaves bit 5 in, which turns the cursor off, so a start of 20h hides it.
  crtc(kCrtcCursorStart, static_cast<std::uint8_t>(start & 0x3f));
  crtc(kCrtcCursorEnd, static_cast<std::uint8_t>(end & 0x7f));
}

void Bios::set_cursor(std::uint8_t page, std::uint8_t row, std::uint8_t column) {
  page &= 7;
  // One word with the column low and the row high, the order in which cursor() and write_char_attr
  // read it back.
  set_bda16(kBdaCursorPos + 2u * page, static_cast<std::uint16_t>(column | row << 8));
  // The position of a page not on screen is only remembered; the hardware cursor belongs to the
  // active page.
  if (in_graphics() || page != bda8(kBdaActivePage)) return;
  // The CRTC counts cells, not bytes, hence the halved page start. Row 2, column 5 of page 0 is
  // cell 165, sent as 00h and A5h.
  auto at = static_cast<std::uint16_t>(bda16(kBdaPageStart) / 2 + row * columns() + column);
  crtc(kCrtcCursorLocationHigh, static_cast<std::uint8_t>(at >> 8));
  crtc(kCrtcCursorLocationLow, static_cast<std::uint8_t>(at));
}

CursorState Bios::cursor(std::uint8_t page) const {
  page &= 7;
  CursorState c;
  c.column = bda8(kBdaCursorPos + 2u * page);
  c.row = bda8(kBdaCursorPos + 2u * page + 1);
  // The shape is one for all pages; only the position is kept per page.
  c.start_line = bda8(kBdaCursorStart);
  c.end_line = bda8(kBdaCursorEnd);
  return c;
}

// --- 06h scroll ---------------------------------------------------------------------------------

void Bios::scroll_up(std::uint8_t lines, std::uint8_t fill, std::uint8_t top, std::uint8_t left,
                     std::uint8_t bottom, std::uint8_t right) {
  const int rows = text_rows(), cols = columns();
  // Bottom and right are inclusive and cut to the screen, so a caller may pass FFh for "to the
  // edge". A window that is then empty is left alone.
  const int last_row = std::min<int>(bottom, rows - 1), last_col = std::min<int>(right, cols - 1);
  if (top > last_row || left > last_col) return;
  const int height = last_row - top + 1;
  // 0 lines, or as many as the window has, clears it all. Scrolling rows 5 to 9 by 2 moves rows
  // 7-9 to 5-7 and blanks 8 and 9.
  const int shift = (lines == 0 || lines >= height) ? height : lines;

  if (!in_graphics()) {
    const std::uint32_t base = text_page_base(bda8(kBdaActivePage));
    auto cell = [&](int r, int c) { return base + 2u * static_cast<std::uint32_t>(r * cols + c); };
    // Goes from the top down, so each row is read before it is overwritten.
    for (int r = top; r <= last_row; ++r) {
      for (int c = left; c <= last_col; ++c) {
        if (r + shift <= last_row) {
          m_.bus_write8(cell(r, c), m_.bus_read8(cell(r + shift, c)));
          m_.bus_write8(cell(r, c) + 1, m_.bus_read8(cell(r + shift, c) + 1));
        } else {
          m_.bus_write8(cell(r, c), kBlank);
          // In text, `fill` is the whole attribute byte of the new blanks; in graphics its low
          // four bits are the colour.
          m_.bus_write8(cell(r, c) + 1, fill);
        }
      }
    }
    return;
  }

  // Mode 12h: whole cells, one pixel line at a time. Write mode 1 copies the four latched planes
  // in one access; the freed lines are then filled through set/reset.
  const int h = char_height();
  auto byte = [&](int pixel_line, int c) {
    return kPlanarWindow + static_cast<std::uint32_t>(pixel_line * cols + c);
  };
  planar_defaults();
  // Each write stores what the read just before it latched, so the read and write must stay paired
  // and in this order.
  graphics(kGcMode, 0x01);
  for (int line = top * h; line < (last_row + 1 - shift) * h; ++line) {
    for (int c = left; c <= last_col; ++c) {
      (void)m_.bus_read8(byte(line + shift * h, c));
      m_.bus_write8(byte(line, c), 0);
    }
  }
  // Write mode 1 ignores set/reset, so the fill needs write mode 0 again.
  graphics(kGcMode, 0x00);
  graphics(kGcSetReset, static_cast<std::uint8_t>(fill & 0x0f));
  graphics(kGcEnableSetReset, 0x0f);
  for (int line = (last_row + 1 - shift) * h; line < (last_row + 1) * h; ++line) {
    for (int c = left; c <= last_col; ++c) m_.bus_write8(byte(line, c), 0);
  }
  // Leaves set/reset off, so later writes carry processor data.
  planar_defaults();
}

// --- 09h write character and attribute ----------------------------------------------------------

void Bios::draw_glyph(int cell, std::uint8_t ch, std::uint8_t colour) {
  const int cols = columns(), h = char_height();
  // `cell` counts along the rows: with 80 columns, cell 165 is row 2, column 5.
  const int row = cell / cols, column = cell % cols;
  // Bit 7 of the colour draws the glyph by XOR with what is on screen.
  const bool xor_in = (colour & 0x80) != 0;
  // The glyph's lines, blank below the font's 16 if the character height is more.
  std::span<const std::uint8_t> bits = font_.glyph(ch);
  // Large enough for every height, since char_height() is a single byte. Filled only when the
  // height is not the font's own.
  std::array<std::uint8_t, 256> lines;
  if (h != Font::kHeight) {
    lines.fill(0);
    // A smaller character height cuts the glyph off at the bottom.
    std::copy_n(bits.begin(), std::min(h, Font::kHeight), lines.begin());
    bits = std::span<const std::uint8_t>(lines.data(), static_cast<std::size_t>(h));
  }
  // The caller has set/reset at 0, so the planes named here receive 0 and the others the glyph's
  // bits. Colour 0Eh enables plane 0 only: set pixels become 0Eh, clear ones 0. Under XOR the
  // planes receiving 0 stay as they were.
  graphics(kGcEnableSetReset, static_cast<std::uint8_t>(~colour & 0x0f));
  // Selects XOR with the latches, so the result depends on the old byte having been read first.
  if (xor_in) graphics(kGcDataRotate, 0x18);
  // One byte per pixel line, a screen line apart. Row 2, column 5 with 16-line cells starts at 2 x
  // 16 x 80 + 5 = 2565, so at A0A05h.
  m_.bus_write8_strided(kPlanarWindow + static_cast<std::uint32_t>(row * h * cols + column),
                        static_cast<std::uint32_t>(cols), bits, xor_in);
}

void Bios::write_char_attr(std::uint8_t ch, std::uint8_t page, std::uint8_t attribute,
                           std::uint16_t count) {
  const std::uint16_t position = bda16(kBdaCursorPos + 2u * (page & 7u));  // column, then row
  const int cols = columns(), cells = cols * text_rows();
  const int first = (position >> 8) * cols + (position & 0xff);
  if (in_graphics()) {
    // The state draw_glyph relies on, set once for the whole run of characters; draw_glyph itself
    // changes only the set/reset enable and, for XOR, the data rotate register.
    sequencer(kSequencerMapMask, 0x0f);
    graphics(kGcMode, 0x00);
    graphics(kGcBitMask, 0xff);
    graphics(kGcSetReset, 0x00);
    // Runs on into the following rows and stops at the last cell of the screen; nothing scrolls
    // and the cursor stays.
    for (int i = 0; i < count && first + i < cells; ++i) draw_glyph(first + i, ch, attribute);
    // Takes back the registers draw_glyph changed, so the next drawing does not inherit a colour
    // or the XOR.
    graphics(kGcEnableSetReset, 0x00);
    graphics(kGcDataRotate, 0x00);
    return;
  }
  const std::uint32_t base = text_page_base(page);
  for (int i = 0; i < count; ++i) {
    std::uint32_t offset = 2u * static_cast<std::uint32_t>(first + i);
    // The limit is the end of the text window, not of the page.
    if (base + offset + 1 >= kTextWindow + kTextWindowBytes) break;
    m_.bus_write8(base + offset, ch);
    m_.bus_write8(base + offset + 1, attribute);
  }
}

// --- 0Eh teletype -------------------------------------------------------------------------------

void Bios::teletype(std::uint8_t ch, std::uint8_t colour) {
  const std::uint8_t page = bda8(kBdaActivePage);
  // Works on the active page, from the position kept in the BIOS data.
  CursorState at = cursor(page);
  const int cols = columns(), rows = text_rows();
  int row = at.row, column = at.column;
  bool line_feed = false;

  switch (ch) {
    // Returns at once: the bell leaves the cursor alone.
    case 0x07: m_.beep(); return;
    case 0x08:
      // Only moves; the character stays, and at column 0 the cursor does not go up a row.
      if (column > 0) --column;
      break;
    case 0x0d: column = 0; break;
    // The column is kept; going to the start of the line takes a 0Dh as well.
    case 0x0a: line_feed = true; break;
    default:
      if (in_graphics()) {
        // Finds its cell from the stored cursor, which still equals row and column here because it
        // is updated only at the end.
        write_char_attr(ch, page, colour, 1);
      } else {
        // Writes the character alone: in text the attribute already in the cell stays and `colour`
        // is not used.
        m_.bus_write8(text_page_base(page) + 2u * static_cast<std::uint32_t>(row * cols + column),
                      ch);
      }
      // After column 79 of 80 the cursor wraps to column 0 and takes the line feed path below.
      if (++column >= cols) {
        column = 0;
        line_feed = true;
      }
      break;
  }

  // The row goes up only on a line feed. On a 25-row screen, row 24 becomes 25, is set back to 24,
  // and the screen scrolls by one.
  if (line_feed && ++row >= rows) {
    row = rows - 1;
    // The new line takes the attribute found at the cursor, as on a DOS prompt.
    std::uint8_t fill = 0;
    if (!in_graphics()) {
      // Read before the scroll, which moves this cell up and puts a blank in its place.
      fill = m_.bus_read8(text_page_base(page) +
                          2u * static_cast<std::uint32_t>(row * cols + column) + 1);
    }
    scroll_up(1, fill, 0, 0, static_cast<std::uint8_t>(rows - 1),
              static_cast<std::uint8_t>(cols - 1));
  }
  set_cursor(page, static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column));
}

// --- 0Fh, 10h palette, 11h, 12h, 1Bh ------------------------------------------------------------

ModeInfo Bios::mode_info() const { return {bda8(kBdaMode), columns(), bda8(kBdaActivePage)}; }

void Bios::set_palette_register(std::uint8_t index, std::uint8_t value) {
  // The mask drops the palette source bit, which would otherwise make a palette register refuse
  // the value.
  attribute(static_cast<std::uint8_t>(index & 0x1f), value);
}

void Bios::set_overscan(std::uint8_t value) { attribute(kAttributeOverscan, value); }

void Bios::set_all_palette_registers(std::span<const std::uint8_t, 17> values) {
  (void)m_.bus_in8(kInputStatus1);
  for (std::uint8_t i = 0; i < 17; ++i) {
    // The seventeenth value is the overscan colour, which does not directly follow the palette:
    // the mode control register lies between.
    m_.bus_out8(kAttributeWrite, i < 16 ? i : kAttributeOverscan);
    m_.bus_out8(kAttributeWrite, values[i]);
  }
  m_.bus_out8(kAttributeWrite, kAttributePaletteSource);
}

void Bios::set_dac_register(std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // Selects the entry; the three writes that follow are red, green and blue, each cut to the DAC's
  // six bits.
  m_.bus_out8(kDacWriteIndex, index);
  for (std::uint8_t component : {r, g, b})
    m_.bus_out8(kDacData, static_cast<std::uint8_t>(component & 0x3f));
}

void Bios::set_dac_block(std::uint8_t first, std::span<const std::uint8_t> rgb) {
  m_.bus_out8(kDacWriteIndex, first);
  // Whole triples only: 7 bytes set two colours and the last byte is ignored.
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    for (std::size_t k = 0; k < 3; ++k)
      m_.bus_out8(kDacData, static_cast<std::uint8_t>(rgb[i + k] & 0x3f));
  }
}

FontInfo Bios::font_info() const { return {char_height(), bda8(kBdaRowsMinusOne)}; }

void Bios::select_scan_lines(std::uint8_t al) {
  // Clearing both flags first makes 350 lines, which has no flag of its own, the starting case.
  auto flags = static_cast<std::uint8_t>(bda8(kBdaVgaFlags) & ~(kFlag200Lines | kFlag400Lines));
  switch (al) {
    case 0: flags |= kFlag200Lines; break;
    case 1: break;
    case 2: flags |= kFlag400Lines; break;
    // An unknown value leaves before the write, so the flags stay as they were.
    default: return;
  }
  // Only the flag changes here; the screen does not.
  set_bda8(kBdaVgaFlags, flags);
}

std::array<std::uint8_t, 3> Bios::supported_modes() const {
  // One bit per mode, eight modes a byte: mode 03h is bit 3 of the first byte (08h), mode 12h bit
  // 2 of the third (04h).
  return {static_cast<std::uint8_t>(1u << kTextMode), 0x00,
          static_cast<std::uint8_t>(1u << (kGraphicsMode - 0x10))};
}

std::uint8_t Bios::current_mode() const { return bda8(kBdaMode); }
std::uint8_t Bios::text_rows() const {
  // The BIOS data holds one less than the number of rows: 24 stands for 25.
  return static_cast<std::uint8_t>(bda8(kBdaRowsMinusOne) + 1);
}

}  // namespace pc
