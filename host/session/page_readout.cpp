#include "host/session/page_readout.h"

#include <charconv>
#include <string_view>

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

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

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

GlyphReader::GlyphReader(const pc::Font& font) {
  for (const bool printable : {true, false}) {
    for (int ch = 0x20; ch < 0x120; ++ch) {  // from the space on, NUL late, round to 1Fh
      const int c = ch & 0xff;
      if (Printable(c) != printable) continue;
      std::array<std::uint8_t, 16> bits{};
      const auto glyph = font.glyph(static_cast<std::uint8_t>(c));
      std::copy(glyph.begin(), glyph.end(), bits.begin());
      glyphs_.emplace(bits, static_cast<char>(c));
    }
  }
}

char GlyphReader::cell(const pc::Vga& vga, int row, int column) const {
  std::array<std::uint8_t, 16> bits{};
  const auto planes = vga.planes();
  for (int line = 0; line < kCellLines; ++line) {
    const std::size_t offset =
        static_cast<std::size_t>((row * kCellLines + line) * kBytesPerLine + column);
    if (offset >= planes.size()) return '?';
    const std::uint32_t w = planes[offset];
    bits[static_cast<std::size_t>(line)] =
        static_cast<std::uint8_t>(w | w >> 8 | w >> 16 | w >> 24);
  }
  const auto found = glyphs_.find(bits);
  return found == glyphs_.end() ? '?' : found->second;
}

std::string GlyphReader::row_utf8(const pc::Vga& vga, int row, int column, int count) const {
  std::string cp437(static_cast<std::size_t>(count), ' ');
  for (int i = 0; i < count; ++i) cp437[static_cast<std::size_t>(i)] = cell(vga, row, column + i);
  return pc::Font::cp437_to_utf8(Trimmed(cp437));
}

std::string ScreenPage::text() const {
  std::string out = "Page " + std::to_string(page) + " of " + std::to_string(pages);
  for (const std::string& line : lines) {
    out += '\n';
    out += line;
  }
  return out;
}

std::optional<ScreenPage> ReadScreenPage(const pc::Frame& frame, const GlyphReader& glyphs) {
  if (!frame.graphics || !frame.vga) return std::nullopt;
  // The screen shows video memory from the display start down to the split line: the page's
  // rows must all lie in that part.
  const int first_line = static_cast<int>(frame.start_address / kBytesPerLine);
  const int shown_lines = frame.line_compare + 1;
  const int page_top = kFirstPageRow * kCellLines;
  const int page_bottom = (kFirstPageRow + viewer::kRowsPerPage) * kCellLines;
  if (first_line > page_top || first_line + shown_lines < page_bottom) return std::nullopt;

  const pc::Vga& vga = *frame.vga;
  const std::string status = glyphs.row_utf8(vga, kStatusRow, 0, kColumns);
  const std::optional<int> page = NumberAfter(status, "PAGE:"), pages = NumberAfter(status, " OF ");
  if (!page || !pages) return std::nullopt;
  ScreenPage out;
  out.page = *page;
  out.pages = *pages;
  for (int i = 0; i < viewer::kRowsPerPage; ++i) {
    out.lines[static_cast<std::size_t>(i)] = glyphs.row_utf8(vga, kFirstPageRow + i, 0, kColumns);
  }
  return out;
}

const ScreenPage* PageReadout::on_frame(const pc::Frame& frame) {
  const std::uint64_t now = frame.vga ? frame.vga->generation() : 0;
  const bool settled = now == generations_[0] && now == generations_[1];
  generations_[1] = generations_[0];
  generations_[0] = now;
  if (!settled || now == read_generation_ || !frame.graphics) return nullptr;
  read_generation_ = now;
  std::optional<ScreenPage> page = ReadScreenPage(frame, glyphs_);
  if (!page || page == page_) return nullptr;
  page_ = std::move(page);
  return &*page_;
}

}  // namespace host
