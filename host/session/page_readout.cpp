#include "host/session/page_readout.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <tuple>

#include "pc/font.h"
#include "pc/frame.h"
#include "pc/vga.h"

namespace host {

namespace {

constexpr int kBytesPerLine = 80;  // mode 12h: 640 pixels, 8 to a byte of each plane
constexpr int kCellLines = pc::Font::kHeight;
constexpr int kColumns = 80;
// Where the viewer puts things, as 0-based BIOS text rows of video memory: the page from row 7
// (LOCATE 8), the status panel's "PAGE: n OF m" in row 1 (LOCATE 2).
constexpr int kFirstPageRow = 7;
constexpr int kStatusRow = 1;

// Preferred first where glyphs look alike: the printable characters, then the rest.
constexpr bool Printable(int ch) { return ch >= 0x20 && ch < 0x7f; }

// The number after `label` in `text` (blanks between), or nullopt.
std::optional<int> NumberAfter(std::string_view text, std::string_view label) {
  std::size_t at = text.find(label);
  if (at == std::string_view::npos) return std::nullopt;
  at += label.size();
  while (at < text.size() && text[at] == ' ') ++at;
  int n = 0;
  const auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), n);
  if (ec != std::errc() || end == text.data() + at) return std::nullopt;
  return n;
}

}  // namespace

namespace {

std::uint64_t Lines(const std::uint8_t* bits) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | bits[i];
  return v;
}

std::size_t Hash(std::uint64_t top, std::uint64_t bottom, std::size_t slots) {
  const std::uint64_t h = (top * 0x9e3779b97f4a7c15u) ^ (bottom * 0xc2b2ae3d27d4eb4fu);
  return static_cast<std::size_t>(h >> 40) & (slots - 1);
}

}  // namespace

GlyphReader::GlyphReader(const pc::Font& font) {
  for (const bool printable : {true, false}) {
    for (int ch = 0x20; ch < 0x120; ++ch) {  // from the space on, NUL late, round to 1Fh
      const int c = ch & 0xff;
      if (Printable(c) != printable) continue;
      const auto glyph = font.glyph(static_cast<std::uint8_t>(c));
      const std::uint64_t top = Lines(glyph.data()), bottom = Lines(glyph.data() + 8);
      std::size_t i = Hash(top, bottom, kSlots);
      while (slots_[i].ch >= 0 && (slots_[i].top != top || slots_[i].bottom != bottom))
        i = (i + 1) & (kSlots - 1);
      if (slots_[i].ch < 0) slots_[i] = {top, bottom, c};  // the first of those alike stays
    }
  }
}

const GlyphReader::Slot& GlyphReader::find(std::uint64_t top, std::uint64_t bottom) const {
  std::size_t i = Hash(top, bottom, kSlots);
  while (slots_[i].ch >= 0 && (slots_[i].top != top || slots_[i].bottom != bottom))
    i = (i + 1) & (kSlots - 1);
  return slots_[i];
}

char GlyphReader::cell(const pc::Vga& vga, int row, int column) const {
  std::uint8_t bits[16];
  const auto planes = vga.planes();
  for (int line = 0; line < kCellLines; ++line) {
    const std::size_t offset =
        static_cast<std::size_t>((row * kCellLines + line) * kBytesPerLine + column);
    if (offset >= planes.size()) return '?';
    const std::uint32_t w = planes[offset];
    bits[line] = static_cast<std::uint8_t>(w | w >> 8 | w >> 16 | w >> 24);
  }
  const std::uint64_t top = Lines(bits), bottom = Lines(bits + 8);
  if ((top | bottom) == 0) return ' ';
  const Slot& slot = find(top, bottom);
  return slot.ch < 0 ? '?' : static_cast<char>(slot.ch);
}

std::size_t GlyphReader::row(const pc::Vga& vga, int row, int column, int count, char* out) const {
  std::size_t n = 0;
  for (int i = 0; i < count; ++i) {
    out[i] = cell(vga, row, column + i);
    if (out[i] != ' ') n = static_cast<std::size_t>(i) + 1;
  }
  return n;
}

std::string GlyphReader::row_utf8(const pc::Vga& vga, int row, int column, int count) const {
  // One string, made once: the characters as UTF-8, at most 3 bytes each (all of code page 437
  // lies in the Basic Multilingual Plane).
  char cp437[kColumns];
  char utf8[3 * kColumns];
  std::size_t size = 0;
  const std::size_t n = this->row(vga, row, column, std::min(count, kColumns), cp437);
  for (std::size_t i = 0; i < n; ++i) {
    const auto byte = static_cast<std::uint8_t>(cp437[i]);
    const char32_t c = byte >= 0x20 && byte < 0x7f ? byte : pc::Font::cp437_to_unicode(byte);
    if (c < 0x80) {
      utf8[size++] = static_cast<char>(c);
    } else if (c < 0x800) {
      utf8[size++] = static_cast<char>(0xc0 | c >> 6);
      utf8[size++] = static_cast<char>(0x80 | (c & 0x3f));
    } else {
      utf8[size++] = static_cast<char>(0xe0 | c >> 12);
      utf8[size++] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      utf8[size++] = static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return std::string(utf8, size);
}

std::string ScreenPage::text() const {
  std::string out;
  out.reserve(32 + lines.size() * (viewer::kRowWidth + 1));
  out += "Page " + std::to_string(page) + " of " + std::to_string(pages);
  for (const std::string& line : lines) {
    out += '\n';
    out += line;
  }
  return out;
}

std::optional<std::pair<int, int>> ReadPageNumber(const pc::Frame& frame,
                                                  const GlyphReader& glyphs) {
  if (!frame.graphics || !frame.vga) return std::nullopt;
  // The screen shows video memory from the display start down to the split line: the page's
  // rows must all lie in that part.
  const int first_line = static_cast<int>(frame.start_address / kBytesPerLine);
  const int shown_lines = frame.line_compare + 1;
  const int page_top = kFirstPageRow * kCellLines;
  const int page_bottom = (kFirstPageRow + viewer::kRowsPerPage) * kCellLines;
  if (first_line > page_top || first_line + shown_lines < page_bottom) return std::nullopt;

  char cells[kColumns];
  const std::string_view status(cells, glyphs.row(*frame.vga, kStatusRow, 0, kColumns, cells));
  const std::optional<int> page = NumberAfter(status, "PAGE:"), pages = NumberAfter(status, " OF ");
  if (!page || !pages) return std::nullopt;
  return std::pair{*page, *pages};
}

std::optional<ScreenPage> ReadScreenPage(const pc::Frame& frame, const GlyphReader& glyphs) {
  const std::optional<std::pair<int, int>> number = ReadPageNumber(frame, glyphs);
  if (!number) return std::nullopt;
  ScreenPage out;
  std::tie(out.page, out.pages) = *number;
  for (int i = 0; i < viewer::kRowsPerPage; ++i) {
    out.lines[static_cast<std::size_t>(i)] =
        glyphs.row_utf8(*frame.vga, kFirstPageRow + i, 0, kColumns);
  }
  return out;
}

const ScreenPage* PageReadout::read(const pc::Frame& frame) {
  // The rows change only in a turn, and every turn changes the page number: while it stays, so do
  // they, and the status row is all there is to read.
  const std::optional<std::pair<int, int>> number = ReadPageNumber(frame, glyphs_);
  if (!number || (page_ && std::pair{page_->page, page_->pages} == *number)) return nullptr;
  std::optional<ScreenPage> page = ReadScreenPage(frame, glyphs_);
  if (!page || page == page_) return nullptr;
  page_ = std::move(page);
  return &*page_;
}

}  // namespace host
