// The BIOS font from the bytes of a PSF1 or PSF2 console font.
#include "pc/font.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <unordered_map>

namespace pc {

namespace {

using Bytes = std::span<const std::uint8_t>;

std::uint32_t Le32(Bytes b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

// The parts of a PSF file the BIOS font is built from.
struct PsfFont {
  std::size_t glyph_count = 0;
  std::size_t glyph_offset = 0;  // 16 bytes per glyph from here
  bool has_table = false;
  std::unordered_map<char32_t, std::size_t> glyph_of;  // code point -> first glyph that shows it
};

[[noreturn]] void NotPsf(std::string_view name, const char* detail = nullptr) {
  std::string message = std::string(name) + ": not a PSF font";
  if (detail) message += std::string(" (") + detail + ")";
  throw std::runtime_error(message);
}

void RequireSize(std::string_view name, unsigned width, unsigned height) {
  if (width != 8 || height != static_cast<unsigned>(Font::kHeight)) {
    throw std::runtime_error("font " + std::string(name) + ": glyphs are " + std::to_string(width) +
                             "x" + std::to_string(height) + ", need 8x16");
  }
}

// PSF1 table: per glyph, 16-bit code points up to FFFFh; FFFEh starts the combining sequences,
// which a single-cell BIOS font cannot use.
void ReadPsf1Table(Bytes b, std::size_t at, PsfFont& font) {
  for (std::size_t glyph = 0; glyph < font.glyph_count && at + 1 < b.size(); ++glyph) {
    bool in_sequences = false;
    while (at + 1 < b.size()) {
      char32_t v = char32_t{b[at]} | char32_t{b[at + 1]} << 8;
      at += 2;
      if (v == 0xffff) break;
      if (v == 0xfffe) in_sequences = true;
      if (!in_sequences) font.glyph_of.try_emplace(v, glyph);
    }
  }
}

// PSF2 table: per glyph, UTF-8 code points up to FFh; FEh starts the sequences.
void ReadPsf2Table(Bytes b, std::size_t at, PsfFont& font) {
  for (std::size_t glyph = 0; glyph < font.glyph_count && at < b.size(); ++glyph) {
    bool in_sequences = false;
    while (at < b.size()) {
      std::uint8_t lead = b[at];
      if (lead == 0xff) {
        ++at;
        break;
      }
      if (lead == 0xfe) {
        in_sequences = true;
        ++at;
        continue;
      }
      int extra = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc0 ? 1 : 0;
      char32_t v = extra == 0 ? lead : static_cast<char32_t>(lead & (0x3f >> extra));
      ++at;
      for (int i = 0; i < extra && at < b.size(); ++i, ++at) v = v << 6 | (b[at] & 0x3fu);
      if (!in_sequences) font.glyph_of.try_emplace(v, glyph);
    }
  }
}

PsfFont ParsePsf(std::string_view name, Bytes b) {
  if (b.size() > Font::kMaxBytes) NotPsf(name, "too large");
  PsfFont font;
  if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {
    std::uint8_t mode = b[2];
    RequireSize(name, 8, b[3]);
    font.glyph_count = (mode & 0x01) ? 512 : 256;
    font.glyph_offset = 4;
    font.has_table = (mode & 0x06) != 0;
    std::size_t table = font.glyph_offset + font.glyph_count * Font::kHeight;
    if (b.size() < table) NotPsf(name, "truncated");
    if (font.has_table) ReadPsf1Table(b, table, font);
    return font;
  }
  if (b.size() >= 32 && Le32(b, 0) == 0x864ab572u) {
    std::uint32_t header_size = Le32(b, 8), flags = Le32(b, 12), count = Le32(b, 16),
                  char_size = Le32(b, 20), height = Le32(b, 24), width = Le32(b, 28);
    RequireSize(name, width, height);
    if (char_size != static_cast<std::uint32_t>(Font::kHeight)) NotPsf(name, "bad glyph size");
    font.glyph_count = count;
    font.glyph_offset = header_size;
    font.has_table = (flags & 1) != 0;
    if (header_size < 32 || count > Font::kMaxBytes / Font::kHeight) NotPsf(name, "bad header");
    std::size_t table = font.glyph_offset + font.glyph_count * Font::kHeight;
    if (b.size() < table) NotPsf(name, "truncated");
    if (font.has_table) ReadPsf2Table(b, table, font);
    return font;
  }
  NotPsf(name);
}

// Code points some fonts list instead of the usual one for the same CP437 glyph.
char32_t Alternate(std::uint8_t ch) {
  switch (ch) {
    case 0xe1: return 0x03b2;  // sharp s drawn as beta
    case 0xe6: return 0x03bc;  // micro sign as mu
    case 0xea: return 0x2126;  // ohm sign
    case 0xed: return 0x03d5;  // phi symbol
    case 0xee: return 0x2208;  // element of
    case 0xf9: return 0x2022;  // bullet
    default: return 0;
  }
}

}  // namespace

Font Font::parse(std::span<const std::uint8_t> bytes, std::string_view name) {
  PsfFont psf = ParsePsf(name, bytes);
  Font font;
  for (int ch = 0; ch < 256; ++ch) {
    auto code = static_cast<std::uint8_t>(ch);
    std::optional<std::size_t> glyph;
    for (char32_t cp : {cp437_to_unicode(code), Alternate(code)}) {
      if (cp == 0) continue;  // NUL shows blank
      if (auto it = psf.glyph_of.find(cp); it != psf.glyph_of.end()) {
        glyph = it->second;
        break;
      }
    }
    if (!glyph && !psf.has_table && static_cast<std::size_t>(ch) < psf.glyph_count) glyph = ch;
    if (!glyph) continue;  // blank
    const std::uint8_t* rows = bytes.data() + psf.glyph_offset + *glyph * kHeight;
    std::copy(rows, rows + kHeight, font.glyphs_[ch].begin());
  }
  return font;
}

}  // namespace pc
