/*
 * Reads the emulated screen back for the tests and fills cell rows with a colour. In mode 12h a
 * cell's colour is the set of planes that have a bit in it; the pattern in those planes is then
 * looked up in the console font to give a character. Text mode is read over the bus from the text
 * buffer instead. Rows and columns count from 1, pixels from 0, and the machine must have been
 * built first.
 */
#include "runtime/runtime_fixture.h"

#include "pc/font.h"

namespace runtime_testing {

namespace {
constexpr std::uint32_t kText = 0xb8000;

std::uint32_t CellByte(int row, int column, int k) {
  return static_cast<std::uint32_t>(((row - 1) * 16 + k) * 80 + (column - 1));
}
}  // namespace

int RuntimeTest::Pixel(int x, int y) const {
  const auto offset = static_cast<std::uint32_t>(y * 80 + x / 8);
  int colour = 0;
  // The leftmost pixel is a byte's top bit: x = 10 is bit 5 of byte 1. Plane p supplies bit p of
  // the colour.
  for (int p = 0; p < 4; ++p) colour |= ((Plane(p, offset) >> (7 - x % 8)) & 1) << p;
  return colour;
}

int RuntimeTest::CellColour(int row, int column) const {
  int colour = 0;
  for (int p = 0; p < 4; ++p) {
    for (int k = 0; k < 16; ++k) {
      if (Plane(p, CellByte(row, column, k)) != 0) colour |= 1 << p;
    }
  }
  return colour;
}

char RuntimeTest::CellChar(int row, int column) const {
  const int colour = CellColour(row, column);
  if (colour == 0) return ' ';
  std::array<std::uint8_t, 16> pattern{};
  for (int k = 0; k < 16; ++k) {
    for (int p = 0; p < 4; ++p) {
      const std::uint8_t bits = Plane(p, CellByte(row, column, k));
      if ((colour >> p) & 1) {
        if (pattern[static_cast<std::size_t>(k)] == 0) pattern[static_cast<std::size_t>(k)] = bits;
        if (bits != pattern[static_cast<std::size_t>(k)]) return '?';
      }
    }
  }
  const pc::Font& font = testing_support::ConsoleFont();
  auto matches = [&](int ch) {
    auto glyph = font.glyph(static_cast<std::uint8_t>(ch));
    for (std::size_t k = 0; k < 16; ++k) {
      if (glyph[k] != pattern[k]) return false;
    }
    return true;
  };
  // Printable ASCII first: some fonts draw other code points with the same picture.
  for (int ch = 0x21; ch < 0x7f; ++ch) {
    if (matches(ch)) return static_cast<char>(ch);
  }
  for (int ch = 0; ch < 256; ++ch) {
    if ((ch < 0x21 || ch >= 0x7f) && matches(ch)) return static_cast<char>(ch);
  }
  return '?';
}

std::string RuntimeTest::GraphicsRow(int row, int first, int last) const {
  std::string s;
  for (int c = first; c <= last; ++c) s.push_back(CellChar(row, c));
  return s;
}

std::string RuntimeTest::TextRow(int row, int first, int last) {
  std::string s;
  for (int c = first; c <= last; ++c) {
    s.push_back(static_cast<char>(
        machine_->bus_read8(kText + 2u * static_cast<std::uint32_t>((row - 1) * 80 + c - 1))));
  }
  return s;
}

std::uint8_t RuntimeTest::TextAttribute(int row, int column) {
  return machine_->bus_read8(kText + 2u * static_cast<std::uint32_t>((row - 1) * 80 + column - 1) +
                             1);
}

void RuntimeTest::Paint(int row, std::uint8_t colour) {
  for (int p = 0; p < 4; ++p) {
    machine_->bus_out8(0x3c4, 0x02);
    // Opens one plane at a time, so each can get its own value: colour 6 puts FFh in planes 1 and
    // 2 and 00h in the others.
    machine_->bus_out8(0x3c5, static_cast<std::uint8_t>(1 << p));
    const std::uint8_t value = ((colour >> p) & 1) ? 0xff : 0x00;
    for (int k = 0; k < 16; ++k) {
      for (int c = 1; c <= 80; ++c) machine_->bus_write8(0xa0000 + CellByte(row, c, k), value);
    }
  }
  machine_->bus_out8(0x3c4, 0x02);
  // Opens all four planes again; a mask left at plane 3 would restrict later writes to that plane.
  machine_->bus_out8(0x3c5, 0x0f);
}

}  // namespace runtime_testing
