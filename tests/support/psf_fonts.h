// Small PSF fonts built for the tests. Glyph i has every row equal to the byte `i + 1` (glyph 255
// wraps to 0), so a looked-up glyph shows which position it came from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pc/font.h"

namespace testing_support {

inline std::uint8_t Marker(std::size_t glyph) { return static_cast<std::uint8_t>(glyph + 1); }

inline void Put16(std::string& s, unsigned v) {
  s.push_back(static_cast<char>(v & 0xff));
  s.push_back(static_cast<char>(v >> 8));
}
inline void Put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// PSF1; `table[i]` lists the 16-bit entries of glyph i before its FFFFh terminator.
inline std::string Psf1(int glyphs, int height, const std::vector<std::vector<unsigned>>* table) {
  std::string s = {0x36, 0x04};
  s.push_back(static_cast<char>((glyphs == 512 ? 1 : 0) | (table ? 2 : 0)));
  s.push_back(static_cast<char>(height));
  for (int g = 0; g < glyphs; ++g)
    s.append(static_cast<std::size_t>(height), static_cast<char>(Marker(g)));
  if (table) {
    for (int g = 0; g < glyphs; ++g) {
      if (g < static_cast<int>(table->size())) {
        for (unsigned v : (*table)[g]) Put16(s, v);
      }
      Put16(s, 0xffff);
    }
  }
  return s;
}

// PSF2 with a UTF-8 table; `table[i]` is the raw bytes of glyph i's entry before FFh.
inline std::string Psf2(int glyphs, int width, int height, const std::vector<std::string>* table) {
  std::string s;
  Put32(s, 0x864ab572);
  Put32(s, 0);
  Put32(s, 32);
  Put32(s, table ? 1 : 0);
  Put32(s, static_cast<std::uint32_t>(glyphs));
  const int bytes = height * ((width + 7) / 8);
  Put32(s, static_cast<std::uint32_t>(bytes));
  Put32(s, static_cast<std::uint32_t>(height));
  Put32(s, static_cast<std::uint32_t>(width));
  for (int g = 0; g < glyphs; ++g)
    s.append(static_cast<std::size_t>(bytes), static_cast<char>(Marker(g)));
  if (table) {
    for (int g = 0; g < glyphs; ++g) {
      if (g < static_cast<int>(table->size())) s += (*table)[g];
      s.push_back(static_cast<char>(0xff));
    }
  }
  return s;
}

// The marker of the glyph a character got; nullopt for a blank glyph.
inline std::optional<std::uint8_t> MarkerOf(const pc::Font& font, std::uint8_t ch) {
  auto rows = font.glyph(ch);
  for (std::uint8_t r : rows) {
    if (r != rows[0]) return std::nullopt;
  }
  if (rows[0] == 0) return std::nullopt;
  return rows[0];
}

}  // namespace testing_support
