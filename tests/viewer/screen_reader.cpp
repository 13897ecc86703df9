/*
 * Turns a captured picture back into characters and colours by matching 8 by 16 pixel cells
 * against the console font. Text and Colour build on At, which decodes one cell; LineColour reads
 * pixels directly. Tops are pixel lines, columns count from 1, and a returned colour of 0 means
 * none or mixed.
 */
#include "viewer/screen_reader.h"

#include <array>
#include <map>

#include "support/test_support.h"

namespace viewer_testing {

namespace {

using Pattern = std::array<std::uint8_t, 16>;

// Glyph patterns to characters; printable characters win over control-code look-alikes.
const std::map<Pattern, char>& Glyphs() {
  static const std::map<Pattern, char> glyphs = [] {
    std::map<Pattern, char> m;
    const pc::Font& font = testing_support::ConsoleFont();
    auto add = [&](int ch) {
      Pattern p{};
      auto g = font.glyph(static_cast<std::uint8_t>(ch));
      for (int k = 0; k < 16; ++k) p[static_cast<std::size_t>(k)] = g[static_cast<std::size_t>(k)];
      m.emplace(p, static_cast<char>(ch));
    };
    // emplace keeps the first entry for a pattern, so this order decides which character a shared
    // glyph reads as.
    for (int ch = 0x20; ch < 0x7f; ++ch) add(ch);
    for (int ch = 0x80; ch <= 0xff; ++ch) add(ch);
    for (int ch = 0; ch < 0x20; ++ch) add(ch);
    return m;
  }();
  return glyphs;
}

constexpr std::uint32_t kBlack = 0xff000000u;

}  // namespace

std::uint32_t Rgba(int r6, int g6, int b6) {
  // The top two of the six bits fill the low end, so 63 becomes 255 and 30 becomes 121.
  auto eight = [](int v) { return static_cast<std::uint32_t>((v << 2) | (v >> 4)); };
  return eight(r6) | (eight(g6) << 8) | (eight(b6) << 16) | 0xff000000u;
}

Cell ScreenReader::At(int top, int column) const {
  Cell cell;
  Pattern pattern{};
  const int x0 = (column - 1) * 8;
  for (int k = 0; k < 16; ++k) {
    for (int bit = 0; bit < 8; ++bit) {
      const std::uint32_t px = p_.at(x0 + bit, top + k);
      if (px == kBlack) continue;
      // Zero means no lit pixel so far. A second colour clears matched but still adds to the
      // pattern, so the character can be recognised.
      if (cell.colour == 0) cell.colour = px;
      if (px != cell.colour) cell.matched = false;
      pattern[static_cast<std::size_t>(k)] |= static_cast<std::uint8_t>(0x80 >> bit);
    }
  }
  auto it = Glyphs().find(pattern);
  if (it == Glyphs().end()) {
    cell.matched = false;
    cell.ch = '?';
  } else {
    cell.ch = it->second;
  }
  return cell;
}

std::string ScreenReader::Text(int top, int first, int last) const {
  std::string s;
  for (int c = first; c <= last; ++c) s.push_back(At(top, c).ch);
  return s;
}

std::uint32_t ScreenReader::Colour(int top, int first, int last) const {
  std::uint32_t colour = 0;
  for (int c = first; c <= last; ++c) {
    const Cell cell = At(top, c);
    // Blank cells have no colour and are skipped, so spaces inside a text do not spoil the result.
    if (cell.colour == 0) continue;
    if (colour == 0) colour = cell.colour;
    if (cell.colour != colour || !cell.matched) return 0;
  }
  return colour;
}

std::uint32_t ScreenReader::LineColour(int y, int x0, int x1) const {
  const std::uint32_t colour = p_.at(x0, y);
  for (int x = x0; x <= x1; ++x)
    if (p_.at(x, y) != colour) return 0;
  return colour;
}

}  // namespace viewer_testing
