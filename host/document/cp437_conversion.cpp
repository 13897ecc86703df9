#include "host/document/cp437_conversion.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "pc/font.h"

namespace document_prep {

namespace {

constexpr std::uint8_t kTab = 0x09, kLineFeed = 0x0a, kReturn = 0x0d;

constexpr std::string_view kUnknown = "?";

// All 256 bytes, so that a byte can be handed out as a view of one character.
constexpr std::array<char, 256> kEveryByte = [] {
  std::array<char, 256> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i);
  return bytes;
}();

std::string_view OneByte(std::uint8_t byte) { return {&kEveryByte[byte], 1}; }

// Characters code page 437 lacks, with their stand-ins; also the characters whose code page 437
// byte is one the program acts on (the glyphs DOS shows for 07h, 09h-0Dh, 1Ah, 1Ch-1Fh).
constexpr std::pair<char32_t, std::string_view> kStandIns[] = {
    // The glyphs of bytes the program would act on.
    {0x2022, "\xf9"},   // bullet (07h): the small dot
    {0x25cb, "o"},      // white circle (09h)
    {0x25d9, "\x08"},   // inverse white circle (0Ah): the inverse bullet
    {0x2642, "?"},      // male sign (0Bh)
    {0x2640, "?"},      // female sign (0Ch)
    {0x266a, "\x0e"},   // eighth note (0Dh): the beamed notes
    {0x2192, "->"},     // rightwards arrow (1Ah)
    {0x221f, "\xc0"},   // right angle (1Ch): the box corner
    {0x2194, "<->"},    // left right arrow (1Dh)
    {0x25b2, "^"},      // up-pointing triangle (1Eh)
    {0x25bc, "v"},      // down-pointing triangle (1Fh)
    // Latin-1 and Latin Extended-A beyond the letter tables.
    {0x00a4, "?"}, {0x00a6, "|"}, {0x00a8, "\""}, {0x00a9, "(C)"}, {0x00ae, "(R)"},
    {0x00af, "-"}, {0x00b3, "3"}, {0x00b4, "'"}, {0x00b8, ","}, {0x00b9, "1"},
    {0x00be, "3/4"}, {0x00d7, "x"}, {0x00de, "Th"}, {0x00fe, "th"}, {0x0132, "IJ"},
    {0x0133, "ij"}, {0x0149, "'n"}, {0x0152, "OE"}, {0x0153, "oe"},
    // Modifier letters and spacing accents.
    {0x02b9, "'"}, {0x02ba, "\""}, {0x02bc, "'"}, {0x02c6, "^"}, {0x02c7, "v"}, {0x02c8, "'"},
    {0x02d8, "?"}, {0x02d9, "\xfa"}, {0x02da, "\xf8"}, {0x02dc, "~"},
    // Greek letters drawn by their look-alikes in code page 437.
    {0x03b2, "\xe1"}, {0x03bc, "\xe6"}, {0x03d5, "\xed"},
    // Dashes, quotes and other punctuation.
    {0x2010, "-"}, {0x2011, "-"}, {0x2012, "-"}, {0x2013, "-"}, {0x2014, "--"},
    {0x2015, "--"}, {0x2016, "\xba"}, {0x2017, "_"}, {0x2018, "'"}, {0x2019, "'"},
    {0x201a, ","}, {0x201b, "'"}, {0x201c, "\""}, {0x201d, "\""}, {0x201e, "\""},
    {0x201f, "\""}, {0x2020, "+"}, {0x2021, "+"}, {0x2023, ">"}, {0x2024, "."},
    {0x2025, ".."}, {0x2026, "..."}, {0x2027, "\xfa"}, {0x2030, "?"}, {0x2032, "'"},
    {0x2033, "\""}, {0x2035, "'"}, {0x2036, "\""}, {0x2039, "<"}, {0x203a, ">"},
    {0x2043, "-"}, {0x2044, "/"}, {0x204e, "*"}, {0x2052, "%"},
    // Letter-like symbols, currency.
    {0x20ac, "EUR"}, {0x20a4, "\x9c"}, {0x2103, "\xf8" "C"}, {0x2116, "No"}, {0x2122, "TM"},
    {0x2126, "\xea"}, {0x212a, "K"}, {0x212b, "\x8f"},
    // Arrows.
    {0x21d0, "<="}, {0x21d2, "=>"}, {0x21d4, "<=>"}, {0x2794, "->"}, {0x27f6, "-->"},
    {0x27f5, "<--"},
    // Mathematics.
    {0x2202, "\xeb"}, {0x2205, "\xed"}, {0x2208, "\xee"}, {0x220a, "\xee"}, {0x2211, "\xe4"},
    {0x2212, "-"}, {0x2213, "-+"}, {0x2215, "/"}, {0x2216, "\\"}, {0x2217, "*"}, {0x2223, "|"},
    {0x2225, "||"}, {0x2236, ":"}, {0x223c, "~"}, {0x2260, "!="}, {0x226a, "<<"},
    {0x226b, ">>"}, {0x22c5, "\xfa"}, {0x2303, "^"},
    // Block elements and shapes code page 437 has no glyph for.
    {0x2581, "_"}, {0x2582, "\xdc"}, {0x2583, "\xdc"}, {0x2585, "\xdb"}, {0x2586, "\xdb"},
    {0x2587, "\xdb"}, {0x2589, "\xdb"}, {0x258a, "\xdb"}, {0x258b, "\xdd"}, {0x258d, "\xdd"},
    {0x258e, "\xdd"}, {0x258f, "\xdd"}, {0x2594, "\xdf"}, {0x2595, "\xde"}, {0x25aa, "\xfe"},
    {0x25b6, "\x10"}, {0x25b8, "\x10"}, {0x25b4, "^"}, {0x25b3, "^"}, {0x25be, "v"},
    {0x25bd, "v"}, {0x25c0, "\x11"}, {0x25c2, "\x11"}, {0x25cf, "o"}, {0x25e6, "o"},
    {0x2713, "\xfb"}, {0x2714, "\xfb"}, {0x2717, "x"}, {0x2718, "x"},
    {0xfffd, "?"},
};

// Latin letters with diacritics (Latin-1, Latin Extended-A and -B, Latin Extended Additional):
// the code page 437 letter where it has one (the same letter, or the same one with a diacritic
// it has), else the base letter; 00h where there is no obvious one. Made from the Unicode
// decompositions.
constexpr char kLatinFrom00C0[] =
    "AAAA\x8e\x8f\x92\x80" "E\x90" "EEIIII"  // U+00C0
    "D\xa5OOOO\x99\x00OUUU\x9aY\x00\xe1"  // U+00D0
    "\x85\xa0\x83" "a\x84\x86\x91\x87\x8a\x82\x88\x89\x8d\xa1\x8c\x8b"  // U+00E0
    "d\xa4\x95\xa2\x93o\x94\xf6o\x97\xa3\x96\x81y\x00\x98"  // U+00F0
    "AaAaAaCcCcCcCcDd"  // U+0100
    "DdEeEeEeEeEeGgGg"  // U+0110
    "GgGgHhHhIiIiIiIi"  // U+0120
    "Ii\x00\x00JjKkkLlLlLlL"  // U+0130
    "lLlNnNnNn\x00NnOoOo"  // U+0140
    "Oo\x00\x00RrRrRrSsSsSs"  // U+0150
    "SsTtTtTtUuUuUuUu"  // U+0160
    "UuUuWwYyYZzZzZzs"  // U+0170
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"  // U+0180
    "\x00\x00\x9f\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"  // U+0190
    "Oo\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00U"  // U+01A0
    "u\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"  // U+01B0
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00" "AaI"  // U+01C0
    "iOoUu\x9a\x81\x9a\x81\x9a\x81\x9a\x81\x00\x8e\x84"  // U+01D0
    "Aa\x92\x91\x00\x00GgKkOoOo\x00\x00"  // U+01E0
    "j\x00\x00\x00Gg\x00\x00Nn\x8f\x86\x92\x91\x00\x00"  // U+01F0
    "AaAaEeEeIiIiOoOo"  // U+0200
    "RrRrUuUuSsTt\x00\x00Hh"  // U+0210
    "\x00\x00\x00\x00\x00\x00" "AaEe\x99\x94OoOo"  // U+0220
    "OoYy\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"  // U+0230
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"  // U+0240
    "";
constexpr char kLatinFrom1E00[] =
    "AaBbBbBb\x80\x87" "DdDdDd"  // U+1E00
    "DdDdE\x8a\x90\x82" "EeEeEeFf"  // U+1E10
    "GgHhHhHhHhHhIiI\x8b"  // U+1E20
    "KkKkKkLlLlLlLlMm"  // U+1E30
    "MmMmNnNnNnNnO\xa2\x99\x94"  // U+1E40
    "O\x95O\xa2PpPpRrRrRrRr"  // U+1E50
    "SsSsSsSsSsTtTtTt"  // U+1E60
    "TtUuUuUuU\xa3\x9a\x81VvVv"  // U+1E70
    "WwWwWwWwWwXxXxYy"  // U+1E80
    "ZzZzZzhtwy\x00\x00\x00\x00\x00\x00"  // U+1E90
    "AaAaA\x83" "A\x83" "A\x83" "A\x83" "A\x83" "A\xa0"  // U+1EA0
    "A\x85" "AaAaAaEeEeEe\x90\x88"  // U+1EB0
    "E\x88" "E\x88" "E\x88" "E\x88IiIiOoOo"  // U+1EC0
    "O\x93O\x93O\x93O\x93O\x93O\xa2O\x95Oo"  // U+1ED0
    "OoOoUuUuU\xa3U\x97UuUu"  // U+1EE0
    "UuYyYyYyYy\x00\x00\x00\x00\x00\x00"  // U+1EF0
    "";

// Box drawing, U+2500-U+257F: heavy lines as double ones where code page 437 has the shape with
// the same mix of weights, else as light ones; dashed lines as solid, arcs as corners, half
// lines as whole ones. Made from the Unicode character names.
constexpr std::array<std::uint8_t, 128> kBoxDrawing = {
    0xc4, 0xcd, 0xb3, 0xba, 0xc4, 0xcd, 0xb3, 0xba, 0xc4, 0xcd, 0xb3, 0xba, 0xda, 0xd5, 0xd6, 0xc9,
    0xbf, 0xb8, 0xb7, 0xbb, 0xc0, 0xd4, 0xd3, 0xc8, 0xd9, 0xbe, 0xbd, 0xbc, 0xc3, 0xc6, 0xc3, 0xc3,
    0xc7, 0xc3, 0xc3, 0xcc, 0xb4, 0xb5, 0xb4, 0xb4, 0xb6, 0xb4, 0xb4, 0xb9, 0xc2, 0xc2, 0xc2, 0xd1,
    0xd2, 0xc2, 0xc2, 0xcb, 0xc1, 0xc1, 0xc1, 0xcf, 0xd0, 0xc1, 0xc1, 0xca, 0xc5, 0xc5, 0xc5, 0xd8,
    0xc5, 0xc5, 0xd7, 0xc5, 0xc5, 0xc5, 0xc5, 0xc5, 0xc5, 0xc5, 0xc5, 0xce, 0xc4, 0xcd, 0xb3, 0xba,
    0xcd, 0xba, 0xd5, 0xd6, 0xc9, 0xb8, 0xb7, 0xbb, 0xd4, 0xd3, 0xc8, 0xbe, 0xbd, 0xbc, 0xc6, 0xc7,
    0xcc, 0xb5, 0xb6, 0xb9, 0xd1, 0xd2, 0xcb, 0xcf, 0xd0, 0xca, 0xd8, 0xd7, 0xce, 0xda, 0xbf, 0xd9,
    0xc0, 0x2f, 0x5c, 0x58, 0xc4, 0xb3, 0xc4, 0xb3, 0xcd, 0xba, 0xcd, 0xba, 0xc4, 0xb3, 0xc4, 0xb3,
};

// The letters code page 437 has with a diacritic, as an ASCII letter and a combining mark.
struct Composition {
  char base;
  char32_t mark;
  std::uint8_t byte;
};
constexpr Composition kCompositions[] = {
    {'C', 0x0327, 0x80}, {'u', 0x0308, 0x81}, {'e', 0x0301, 0x82}, {'a', 0x0302, 0x83},
    {'a', 0x0308, 0x84}, {'a', 0x0300, 0x85}, {'a', 0x030a, 0x86}, {'c', 0x0327, 0x87},
    {'e', 0x0302, 0x88}, {'e', 0x0308, 0x89}, {'e', 0x0300, 0x8a}, {'i', 0x0308, 0x8b},
    {'i', 0x0302, 0x8c}, {'i', 0x0300, 0x8d}, {'A', 0x0308, 0x8e}, {'A', 0x030a, 0x8f},
    {'E', 0x0301, 0x90}, {'o', 0x0302, 0x93}, {'o', 0x0308, 0x94}, {'o', 0x0300, 0x95},
    {'u', 0x0302, 0x96}, {'u', 0x0300, 0x97}, {'y', 0x0308, 0x98}, {'O', 0x0308, 0x99},
    {'U', 0x0308, 0x9a}, {'a', 0x0301, 0xa0}, {'i', 0x0301, 0xa1}, {'o', 0x0301, 0xa2},
    {'u', 0x0301, 0xa3}, {'n', 0x0303, 0xa4}, {'N', 0x0303, 0xa5},
};

template <typename Entry>
std::vector<Entry> Sorted(std::vector<Entry> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.first < b.first; });
  return entries;
}

// Code page 437 read backwards, without ASCII and without the bytes the program acts on.
const std::vector<std::pair<char32_t, std::uint8_t>>& Cp437Bytes() {
  static const auto table = [] {
    std::vector<std::pair<char32_t, std::uint8_t>> entries;
    for (int byte = 0x01; byte <= 0xff; ++byte) {
      const auto b = static_cast<std::uint8_t>(byte);
      if ((b >= 0x20 && b < 0x7f) || IsActedOn(b)) continue;
      entries.emplace_back(pc::Font::cp437_to_unicode(b), b);
    }
    return Sorted(std::move(entries));
  }();
  return table;
}

const std::vector<std::pair<char32_t, std::string_view>>& StandIns() {
  static const auto table = Sorted(std::vector<std::pair<char32_t, std::string_view>>(
      std::begin(kStandIns), std::end(kStandIns)));
  return table;
}

// The entry for a code point in a sorted table, or null.
template <typename Entry>
const Entry* Find(const std::vector<Entry>& table, char32_t code_point) {
  const auto it = std::lower_bound(
      table.begin(), table.end(), code_point,
      [](const Entry& entry, char32_t cp) { return entry.first < cp; });
  return it != table.end() && it->first == code_point ? &*it : nullptr;
}

bool ShowsNothing(char32_t cp) {
  return cp == 0x00ad ||                   // soft hyphen
         (cp >= 0x200b && cp <= 0x200f) ||  // zero-width space, joiners, direction marks
         (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2060 && cp <= 0x2069) || cp == 0xfeff ||
         (cp >= 0xfe00 && cp <= 0xfe0f) || (cp >= 0xe0100 && cp <= 0xe01ef) ||  // variation
         (cp >= 0x1f3fb && cp <= 0x1f3ff);  // skin tones, which modify the emoji before them
}

bool IsSpace(char32_t cp) {
  return (cp >= 0x2000 && cp <= 0x200a) || cp == 0x202f || cp == 0x205f || cp == 0x3000 ||
         cp == 0x1680;
}

}  // namespace

bool IsActedOn(std::uint8_t byte) {
  switch (byte) {
    case 0x00: case 0x07: case kTab: case kLineFeed: case 0x0b: case 0x0c: case kReturn:
    case 0x1a: case 0x1c: case 0x1d: case 0x1e: case 0x1f:
      return true;
    default:
      return false;
  }
}

std::uint8_t DrawableByte(std::uint8_t byte) {
  switch (byte) {
    case 0x00: case 0x0b: case 0x0c: return ' ';
    case 0x07: return 0xf9;
    case 0x1a: return 0x10;
    case 0x1c: return 0xc0;
    case 0x1d: return '-';
    case 0x1e: return '^';
    case 0x1f: return 'v';
    default: return byte;
  }
}

std::string_view Cp437For(char32_t cp) {
  if (cp < 0x80) return OneByte(DrawableByte(static_cast<std::uint8_t>(cp)));
  if (const auto* own = Find(Cp437Bytes(), cp)) return OneByte(own->second);
  if (const auto* stand_in = Find(StandIns(), cp)) return stand_in->second;
  const auto from_block = [](const char* block, std::size_t size, char32_t offset) {
    return offset < size && block[offset] != '\0' ? std::string_view(&block[offset], 1)
                                                  : std::string_view();
  };
  if (cp >= 0x00c0 && cp < 0x0250) {
    if (auto s = from_block(kLatinFrom00C0, sizeof kLatinFrom00C0 - 1, cp - 0x00c0); !s.empty())
      return s;
  }
  if (cp >= 0x1e00 && cp < 0x1f00) {
    if (auto s = from_block(kLatinFrom1E00, sizeof kLatinFrom1E00 - 1, cp - 0x1e00); !s.empty())
      return s;
  }
  if (cp >= 0x2500 && cp < 0x2580) return OneByte(kBoxDrawing[cp - 0x2500]);
  if (cp >= 0xff01 && cp <= 0xff5e) return OneByte(static_cast<std::uint8_t>(cp - 0xfee0));
  if (IsSpace(cp)) return " ";
  if (ShowsNothing(cp)) return {};
  return kUnknown;
}

bool IsCombiningMark(char32_t cp) {
  return (cp >= 0x0300 && cp <= 0x036f) || (cp >= 0x1ab0 && cp <= 0x1aff) ||
         (cp >= 0x1dc0 && cp <= 0x1dff) || (cp >= 0x20d0 && cp <= 0x20ff) ||
         (cp >= 0xfe20 && cp <= 0xfe2f);
}

std::uint8_t Compose(char base, char32_t mark) {
  for (const Composition& c : kCompositions) {
    if (c.base == base && c.mark == mark) return c.byte;
  }
  return 0;
}

}  // namespace document_prep
