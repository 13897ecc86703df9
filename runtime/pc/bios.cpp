// Placeholder bodies; the video BIOS is being written.
#include "runtime/pc/bios.h"

#include "runtime/pc/font.h"
#include "runtime/pc/machine.h"

namespace pc {

// Sets up the two members and nothing more; no mode is set at construction.
Bios::Bios(Machine& machine, const Font& font) : m_(machine), font_(font) {}
void Bios::power_on() {}
void Bios::set_mode(std::uint8_t) {}
void Bios::set_cursor_shape(std::uint8_t, std::uint8_t) {}
void Bios::set_cursor(std::uint8_t, std::uint8_t, std::uint8_t) {}
// A value-initialised state, the same whichever page is asked for.
CursorState Bios::cursor(std::uint8_t) const { return {}; }
void Bios::scroll_up(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) {}
void Bios::write_char_attr(std::uint8_t, std::uint8_t, std::uint8_t, std::uint16_t) {}
void Bios::teletype(std::uint8_t, std::uint8_t) {}
ModeInfo Bios::mode_info() const { return {}; }
void Bios::set_palette_register(std::uint8_t, std::uint8_t) {}
void Bios::set_overscan(std::uint8_t) {}
void Bios::set_all_palette_registers(std::span<const std::uint8_t, 17>) {}
void Bios::set_dac_register(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) {}
void Bios::set_dac_block(std::uint8_t, std::span<const std::uint8_t>) {}
FontInfo Bios::font_info() const { return {}; }
void Bios::select_scan_lines(std::uint8_t) {}
// A constant answer that depends on neither the current mode nor the machine's state.
std::array<std::uint8_t, 3> Bios::supported_modes() const { return {0xff, 0xe0, 0x0f}; }
// Stays 3 whatever number set_mode is given, because set_mode records nothing.
std::uint8_t Bios::current_mode() const { return 3; }
// Fixed in the same way: neither set_mode nor select_scan_lines alters the 25, so it does not tell
// a caller that the text height changed.
std::uint8_t Bios::text_rows() const { return 25; }

}  // namespace pc
