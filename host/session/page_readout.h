// The page of the document on screen as text, for a reader that cannot see the picture: read back
// from video memory, cell by cell, by matching each 8x16 cell against the BIOS font's glyphs. It
// is the text the program drew, as it drew it (its wrapping, its alignment), not the document
// read again.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "pc/frame.h"
#include "pc/vga.h"
#include "viewer/viewer_program.h"

namespace pc {
class Font;
}  // namespace pc

namespace host {

// Mode 12h cells back to code-page-437 characters. A pattern several characters share (blank:
// space, NUL, FFh) reads as the printable one; a cell no glyph matches reads as '?'. A cell is a
// probe of a small hash table, a blank one not even that: reading a page costs microseconds.
class GlyphReader {
 public:
  explicit GlyphReader(const pc::Font& font);
  // The cell at 0-based text row `row`, column `column` of page 0, any colour on black.
  char cell(const pc::Vga& vga, int row, int column) const;
  // `count` cells from `column` on into `out`; returns how many are left without the trailing
  // blanks.
  std::size_t row(const pc::Vga& vga, int row, int column, int count, char* out) const;
  // The same as UTF-8, at most one row (80 cells).
  std::string row_utf8(const pc::Vga& vga, int row, int column, int count) const;

 private:
  struct Slot {
    std::uint64_t top = 0, bottom = 0;  // the glyph's lines 0-7 and 8-15, line 0 lowest
    int ch = -1;                        // -1: empty
  };
  static constexpr std::size_t kSlots = 1024;  // a power of two, four times the glyphs
  const Slot& find(std::uint64_t top, std::uint64_t bottom) const;
  std::array<Slot, kSlots> slots_{};
};

struct ScreenPage {
  int page = 0, pages = 0;                              // as the status panel shows them, 1-based
  std::array<std::string, viewer::kRowsPerPage> lines;  // UTF-8, trailing blanks dropped
  // "Page N of M" and the lines, one a line.
  std::string text() const;
  friend bool operator==(const ScreenPage&, const ScreenPage&) = default;
};

// Watches the frames of a run and reads the page whenever it has come to rest: the viewer's
// screen with its page rows in view, and nothing in the VGA changed over the last two frames (the
// program draws between retraces; a frame with nothing new after one with nothing new is past
// any such burst). Cheap per frame; a read happens once per change, an announcement once per new
// page.
class PageReadout {
 public:
  explicit PageReadout(const pc::Font& font) : glyphs_(font) {}
  // The page, when it differs from the one last returned; nullptr otherwise. Inline: in most
  // frames it is two comparisons.
  const ScreenPage* on_frame(const pc::Frame& frame) {
    const std::uint64_t now = frame.vga ? frame.vga->generation() : 0;
    const bool settled = now == generations_[0] && now == generations_[1];
    generations_[1] = generations_[0];
    generations_[0] = now;
    if (!settled || now == read_generation_ || !frame.graphics) return nullptr;
    read_generation_ = now;
    return read(frame);
  }

 private:
  const ScreenPage* read(const pc::Frame& frame);

  GlyphReader glyphs_;
  std::uint64_t generations_[2] = {0, 0};  // the VGA's at the frame before and the one before it
  std::uint64_t read_generation_ = 0;
  std::optional<ScreenPage> page_;
};

// The page in view in a frame of the viewer's screen, or nullopt when the frame shows something
// else (text mode, the start-up, a slide).
std::optional<ScreenPage> ReadScreenPage(const pc::Frame& frame, const GlyphReader& glyphs);
// Only its number and the page count, as ReadScreenPage would give them.
std::optional<std::pair<int, int>> ReadPageNumber(const pc::Frame& frame,
                                                  const GlyphReader& glyphs);

}  // namespace host
