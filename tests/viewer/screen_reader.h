// Reads text cells back out of a captured mode-12h picture: which character stands in a cell and
// in which colour, by matching its pixels against the console font.
#pragma once

#include <cstdint>
#include <string>

#include "viewer/viewer_harness.h"

namespace viewer_testing {

struct Cell {
  char ch = ' ';
  std::uint32_t colour = 0;  // RGBA of the glyph's pixels; 0 when the cell is blank
  bool matched = true;       // false when the pixels match no glyph of the font
};

class ScreenReader {
 public:
  explicit ScreenReader(const Picture& picture) : p_(picture) {}

  // The 8x16 cell whose top pixel line is screen line `top`, text column `column` (1-based).
  Cell At(int top, int column) const;
  // Characters of columns first..last of the cell row at `top`.
  std::string Text(int top, int first, int last) const;
  // The colour every lit pixel of columns first..last has, or 0 when they differ.
  std::uint32_t Colour(int top, int first, int last) const;
  // Every pixel of screen line y from x0 to x1 has this colour (or 0 when they differ).
  std::uint32_t LineColour(int y, int x0 = 0, int x1 = 639) const;

 private:
  const Picture& p_;
};

// RGBA as the scanout writes it for 6-bit DAC components.
std::uint32_t Rgba(int r6, int g6, int b6);

}  // namespace viewer_testing
