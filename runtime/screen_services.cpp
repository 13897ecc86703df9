// Video modes, the text grid, the cursor, text colours and the palette, all through the video BIOS.
#include <array>

#include "pc/bios.h"
#include "pc/machine.h"
#include "runtime/runtime.h"
#include "runtime/runtime_state.h"

namespace rt {

namespace {

// Attribute palette of the two modes, 16 registers and the overscan.
constexpr std::array<std::uint8_t, 17> kGraphicsPalette{0, 1, 2,  3,  4,  5,  6,  7, 8,
                                                        9, 10, 11, 12, 13, 14, 15, 0};
// Attribute and DAC register differ in text mode: attribute 6 shows register 0x14, and attributes
// 8 to 15 show 0x38 to 0x3f. SetPaletteColour must look the register up here, or it would change
// one that the attribute does not show.
constexpr std::array<std::uint8_t, 17> kTextPalette{0x00, 0x01, 0x02, 0x03, 0x04, 0x05,
                                                    0x14, 0x07, 0x38, 0x39, 0x3a, 0x3b,
                                                    0x3c, 0x3d, 0x3e, 0x3f, 0x00};
// Each byte of the field covers eight modes, so bit 2 of byte 2 stands for mode 2 * 8 + 2 = 18,
// which is 12h.
constexpr std::uint8_t kGraphicsModeBit = 0x04;  // byte 2 of the supported-modes field
constexpr std::uint8_t kScanLines400 = 2;
constexpr std::uint8_t kOverscanDac = 16;

}  // namespace

std::uint8_t Runtime::Fill() const { return impl_->graphics ? 0 : impl_->attribute; }

// The rows a line end scrolls: all but the last row of the grid.
int Runtime::WindowBottom() const { return impl_->rows - 1; }

// row_ and column_ count from 1, the BIOS from 0. After a glyph in column 80, column_ is 81 until
// the next glyph wraps; the cursor meanwhile waits on the last column.
void Runtime::PlaceCursor() {
  m_.firmware_call();
  m_.bios().set_cursor(0, static_cast<std::uint8_t>(row_ - 1),
                       static_cast<std::uint8_t>((column_ > kColumns ? kColumns : column_) - 1));
}

// Scrolling by 0 lines makes the BIOS blank the whole window, here rows 0 to last_row - 1.
void Runtime::ClearRows(int last_row) {
  m_.firmware_call();
  m_.bios().scroll_up(0, Fill(), 0, 0, static_cast<std::uint8_t>(last_row - 1), kColumns - 1);
}

void Runtime::SetScreenMode(int mode) {
  if (mode == 12) {
    m_.firmware_call();
    if ((m_.bios().supported_modes()[2] & kGraphicsModeBit) == 0) {
      throw RuntimeError(ErrorNumber::kInvalidArgument, "SetScreenMode");
    }
    // Asking for the current mode leaves the picture and the cursor alone.
    if (impl_->graphics) return;
    m_.firmware_call();
    m_.bios().set_mode(kBiosGraphicsMode);
    m_.firmware_call();
    // The mode set loads the BIOS's own palette, so this has to follow it. With attribute n on DAC
    // register n, the sixteen colours loaded below land where the attributes look.
    m_.bios().set_all_palette_registers(kGraphicsPalette);
    m_.firmware_call();
    m_.bios().set_dac_register(kOverscanDac, 0, 0, 0);
    m_.firmware_call();
    m_.bios().set_dac_block(0, kStandardColours);
    impl_->graphics = true;
    impl_->rows = kGraphicsRows;
    foreground_ = 15;
  } else if (mode == 0) {
    if (!impl_->graphics) return;
    m_.firmware_call();
    // The BIOS applies a scan-line choice at the next mode set, so it has to be made first.
    m_.bios().select_scan_lines(kScanLines400);
    m_.firmware_call();
    m_.bios().set_mode(kBiosTextMode);
    m_.firmware_call();
    m_.bios().set_all_palette_registers(kTextPalette);
    impl_->graphics = false;
    impl_->rows = kTextRows;
    impl_->attribute = kTextAttribute;
    foreground_ = 7;
  } else {
    throw RuntimeError(ErrorNumber::kInvalidArgument, "SetScreenMode");
  }
  row_ = column_ = 1;
  PlaceCursor();
}

void Runtime::SetTextSize(int columns, std::optional<int> rows) {
  // Only the grid each mode gives exists; asking for it again changes nothing.
  if (columns != kColumns || (rows && *rows != impl_->rows)) {
    throw RuntimeError(ErrorNumber::kInvalidArgument, "SetTextSize");
  }
}

void Runtime::ClearScreen() {
  ClearRows(impl_->rows);
  row_ = column_ = 1;
  PlaceCursor();
}

void Runtime::SetTextColour(int colour) {
  if (colour < 0 || colour > (impl_->graphics ? 15 : 31)) {
    throw RuntimeError(ErrorNumber::kInvalidArgument, "SetTextColour");
  }
  foreground_ = colour;
  if (!impl_->graphics) {
    // The background stays and the old blink bit goes. From attribute 0x07, colour 20 gives 0 * 16
    // + 4 + 0x80 = 0x84: red, blinking.
    const int background = (impl_->attribute >> 4) & 7;
    impl_->attribute =
        static_cast<std::uint8_t>(background * 16 + colour % 16 + (colour >= 16 ? 0x80 : 0));
  }
}

void Runtime::MoveCursor(int row, int column) {
  if (row < 1 || row > impl_->rows || column < 1 || column > kColumns) {
    throw RuntimeError(ErrorNumber::kInvalidArgument, "MoveCursor");
  }
  row_ = row;
  column_ = column;
  PlaceCursor();
}

void Runtime::SetPaletteColour(int attribute, std::int32_t colour) {
  if (attribute < 0 || attribute > 15) throw RuntimeError(ErrorNumber::kInvalidArgument, "SetPaletteColour");
  // -1 means no change, so it must leave before the test for negative colours.
  if (colour == -1) return;
  const auto value = static_cast<std::uint32_t>(colour);
  // Blue is not masked: a bit set above its byte makes it exceed 63 and the colour is refused.
  const std::uint32_t red = value & 0xff, green = (value >> 8) & 0xff, blue = value >> 16;
  if (colour < 0 || red > 63 || green > 63 || blue > 63) {
    throw RuntimeError(ErrorNumber::kInvalidArgument, "SetPaletteColour");
  }
  // The DAC register that attribute shows: itself in mode 12h, through the text palette otherwise.
  const std::uint8_t dac = impl_->graphics ? kGraphicsPalette[static_cast<std::size_t>(attribute)]
                                           : kTextPalette[static_cast<std::size_t>(attribute)];
  m_.firmware_call();
  m_.bios().set_dac_register(dac, static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                             static_cast<std::uint8_t>(blue));
}

}  // namespace rt
