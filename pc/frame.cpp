// Scanout: how the attribute controller and the DAC turn the planes into pixels.
#include "pc/frame.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "pc/scanout.h"
#include "pc/vga.h"

namespace pc {

namespace {

// Packs one opaque pixel so that its bytes lie in memory as R, G, B, A on either byte order.
// Rgba(0x12, 0x34, 0x56) is 0xff563412 on a little-endian host and 0x123456ff on a big-endian one.
// ColourTables relies on this when it takes the bytes apart again.
constexpr std::uint32_t Rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return std::endian::native == std::endian::little ? 0xff000000u | std::uint32_t{b} << 16 | std::uint32_t{g} << 8 | r : std::uint32_t{r} << 24 | std::uint32_t{g} << 16 | std::uint32_t{b} << 8 | 0xffu;
}

// Widens a 6-bit DAC level to 8 bits by repeating its top two bits at the bottom, so both ends of
// the range are reached: 0 gives 0, 21 gives 85, 42 gives 170 and 63 gives 252 | 3 = 255. A plain
// shift would leave full white at 252.
constexpr std::uint8_t Eight(std::uint8_t six) {
  return static_cast<std::uint8_t>(six << 2 | six >> 4);
}

using Colours = std::array<std::uint32_t, 16>;

// The 16 colours a 4-bit pixel value (or text colour) shows in this frame.
Colours BuildColours(const Vga& vga) {
  Colours c{};
  const AttributeController& attr = vga.attribute();
  const Dac& dac = vga.dac();
  for (int i = 0; i < 16; ++i) {
    // The lookup has two stages: the attribute controller turns the colour number into a DAC
    // index, and the pixel mask is applied to that index, not to the colour number.
    const Dac::Entry& e = dac.entry(attr.dac_index(i) & dac.pixel_mask());
    c[i] = Rgba(Eight(e[0]), Eight(e[1]), Eight(e[2]));
  }
  return c;
}

// The frame's 16 colours in the forms the scanners look them up in.
struct ColourTables {
  explicit ColourTables(const Colours& c) {
    for (unsigned i = 0; i < 256; ++i) {
      // The low nibble is the left pixel and comes first in memory: entry 0xa3 holds colour 3
      // followed by colour 10.
      const std::uint32_t two[2] = {c[i & 15], c[i >> 4]};
      std::memcpy(&pairs[i], two, sizeof two);
    }
    for (int i = 0; i < 16; ++i) {
      std::uint8_t rgba[4];
      // Copying the bytes rather than shifting the word keeps red, green and blue right on either
      // byte order.
      std::memcpy(rgba, &c[i], 4);
      red[i] = rgba[0], green[i] = rgba[1], blue[i] = rgba[2];
    }
  }
  std::array<std::uint64_t, 256> pairs;  // two pixels' colours, in memory order
  // The vector scanners read these three tables with aligned 16-byte loads, which fault on a
  // misaligned address.
  alignas(16) std::uint8_t red[16];
  alignas(16) std::uint8_t green[16];
  alignas(16) std::uint8_t blue[16];
};

// Turns `count` colour numbers (see Vga::pixels) into RGBA.
using PlanarScanFn = void (*)(const std::uint8_t* pixels, int count, const ColourTables&, std::uint32_t*);

// Looks up two pixels at a time. It also finishes the tail of the vector scanners, so it has to
// accept any count, including 0 and odd ones. Values above 15 would spill into the neighbour's
// nibble or past the table.
void ScanPlanarPortable(const std::uint8_t* pixels, int count, const ColourTables& t, std::uint32_t* dst) {
  int i = 0;
  for (; i + 2 <= count; i += 2) {
    std::memcpy(dst + i, &t.pairs[pixels[i] | pixels[i + 1] << 4], 8);
  }
  if (i < count) {
    // With the high nibble zero, the first four bytes of the pair are this pixel's colour; storing
    // all eight would write past the last pixel.
    const std::uint64_t two = t.pairs[pixels[i]];
    std::memcpy(dst + i, &two, 4);
  }
}

#if defined(__x86_64__) || defined(__i386__)
// The vector scanners look the colour numbers up in the red, green and blue tables, one byte
// shuffle each, and interleave the three with a constant alpha into RGBA.
__attribute__((target("ssse3"))) void ScanPlanarSsse3(const std::uint8_t* pixels, int count,
                                                      const ColourTables& t, std::uint32_t* dst) {
  const __m128i r_table = _mm_load_si128(reinterpret_cast<const __m128i*>(t.red));
  const __m128i g_table = _mm_load_si128(reinterpret_cast<const __m128i*>(t.green));
  const __m128i b_table = _mm_load_si128(reinterpret_cast<const __m128i*>(t.blue));
  const __m128i alpha = _mm_set1_epi8(static_cast<char>(0xff));
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i index = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
    // The shuffle picks a table byte by the low four bits of each index and gives 0 where bit 7 is
    // set, so colour numbers must stay within 0-15.
    const __m128i r = _mm_shuffle_epi8(r_table, index);
    const __m128i g = _mm_shuffle_epi8(g_table, index);
    const __m128i b = _mm_shuffle_epi8(b_table, index);
    const __m128i rg_low = _mm_unpacklo_epi8(r, g), rg_high = _mm_unpackhi_epi8(r, g);
    const __m128i ba_low = _mm_unpacklo_epi8(b, alpha), ba_high = _mm_unpackhi_epi8(b, alpha);
    __m128i* out = reinterpret_cast<__m128i*>(dst + i);
    // Byte interleaving made pairs r0 g0 r1 g1 and b0 ff b1 ff; interleaving those as 16-bit units
    // yields r0 g0 b0 ff, one whole pixel per 32 bits, four pixels per store.
    _mm_storeu_si128(out + 0, _mm_unpacklo_epi16(rg_low, ba_low));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(rg_low, ba_low));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(rg_high, ba_high));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(rg_high, ba_high));
  }
  ScanPlanarPortable(pixels + i, count - i, t, dst + i);
}

// Thirty-two pixels per step; the shuffles work within 128-bit lanes, pixels 0-15 in the low lane
// and 16-31 in the high one, so the halves are paired up again before the stores.
__attribute__((target("avx2"))) void ScanPlanarAvx2(const std::uint8_t* pixels, int count,
                                                    const ColourTables& t, std::uint32_t* dst) {
  const __m256i r_table = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t.red)));
  const __m256i g_table = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t.green)));
  const __m256i b_table = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t.blue)));
  const __m256i alpha = _mm256_set1_epi8(static_cast<char>(0xff));
  int i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + i));
    const __m256i r = _mm256_shuffle_epi8(r_table, index);
    const __m256i g = _mm256_shuffle_epi8(g_table, index);
    const __m256i b = _mm256_shuffle_epi8(b_table, index);
    const __m256i rg_low = _mm256_unpacklo_epi8(r, g), rg_high = _mm256_unpackhi_epi8(r, g);
    const __m256i ba_low = _mm256_unpacklo_epi8(b, alpha), ba_high = _mm256_unpackhi_epi8(b, alpha);
    const __m256i p0 = _mm256_unpacklo_epi16(rg_low, ba_low);    // pixels 0-3, 16-19
    const __m256i p4 = _mm256_unpackhi_epi16(rg_low, ba_low);    // 4-7, 20-23
    const __m256i p8 = _mm256_unpacklo_epi16(rg_high, ba_high);  // 8-11, 24-27
    const __m256i p12 = _mm256_unpackhi_epi16(rg_high, ba_high);  // 12-15, 28-31
    __m256i* out = reinterpret_cast<__m256i*>(dst + i);
    // Selector 0x20 joins the low lanes of both operands and 0x31 the high lanes, so the four
    // stores receive pixels 0-7, 8-15, 16-23 and 24-31 in order.
    _mm256_storeu_si256(out + 0, _mm256_permute2x128_si256(p0, p4, 0x20));
    _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(p8, p12, 0x20));
    _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(p0, p4, 0x31));
    _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(p8, p12, 0x31));
  }
  ScanPlanarPortable(pixels + i, count - i, t, dst + i);
}
#endif

// Gives null for a scanner this processor cannot run. The check is made at run time because the
// vector functions are built with their own target attribute, whatever the processor turns out to
// be.
PlanarScanFn ScanFunction(PlanarScanner scanner) {
  switch (scanner) {
#if defined(__x86_64__) || defined(__i386__)
    case PlanarScanner::kAvx2: return __builtin_cpu_supports("avx2") ? ScanPlanarAvx2 : nullptr;
    case PlanarScanner::kSsse3: return __builtin_cpu_supports("ssse3") ? ScanPlanarSsse3 : nullptr;
#else
    case PlanarScanner::kAvx2:
    case PlanarScanner::kSsse3: return nullptr;
#endif
    case PlanarScanner::kPortable: return ScanPlanarPortable;
  }
  return nullptr;
}

PlanarScanFn BestScanFunction() {
  // Widest first, so the first one available wins.
  for (PlanarScanner s : {PlanarScanner::kAvx2, PlanarScanner::kSsse3}) {
    if (PlanarScanFn f = ScanFunction(s)) return f;
  }
  return ScanPlanarPortable;
}

// Holds the scanner in use. It is chosen on the first call, and the returned reference lets
// use_planar_scanner replace it for later frames.
PlanarScanFn& ActiveScanFunction() {
  static PlanarScanFn active = BestScanFunction();
  return active;
}

// Hands each line of a graphics frame to `line` as colour numbers (see Vga::pixels).
template <typename LineFn>
void ScanPlanarLines(const Frame& f, const Vga& vga, LineFn&& line) {
  const std::uint8_t* pixels = vga.pixels().data();
  const std::uint32_t pitch = static_cast<std::uint32_t>(vga.crtc().row_pitch());
  const std::uint32_t bytes = static_cast<std::uint32_t>(f.width / 8);
  const int lc = f.line_compare;
  std::vector<std::uint8_t> wrapped;  // a line that runs over the end of the planes
  for (int y = 0; y < f.height; ++y) {
    const std::uint32_t offset = (y <= lc ? f.start_address + static_cast<std::uint32_t>(y) * pitch
                                          : static_cast<std::uint32_t>(y - lc - 1) * pitch) & 0xffff;
    const std::uint8_t* at = pixels + std::size_t{offset} * 8;
    if (offset + bytes > Vga::kPlaneSize) {
      const std::size_t before_end = (Vga::kPlaneSize - offset) * 8;
      wrapped.resize(std::size_t{bytes} * 8);
      std::memcpy(wrapped.data(), at, before_end);
      std::memcpy(wrapped.data() + before_end, pixels, wrapped.size() - before_end);
      at = wrapped.data();
    }
    line(y, at);
  }
}

void RenderPlanar(const Frame& f, const Vga& vga, const Colours& colours, std::uint32_t* out) {
  const PlanarScanFn scan = ActiveScanFunction();
  const ColourTables tables(colours);
  const int count = f.width / 8 * 8;
  ScanPlanarLines(f, vga, [&](int y, const std::uint8_t* line) {
    scan(line, count, tables, out + static_cast<std::ptrdiff_t>(y) * f.width);
  });
}

bool Blanked(const Vga& vga) {
  return !vga.attribute().palette_address_source() || vga.sequencer().screen_off();
}

// One line of a character cell, `pattern`'s highest of `Width` bits leftmost.
template <int Width>
inline void PaintCell(std::uint32_t* dst, unsigned pattern, std::uint32_t fg, std::uint32_t bg) {
  for (int k = 0; k < Width; ++k) dst[k] = ((pattern >> (Width - 1 - k)) & 1u) ? fg : bg;
}

void RenderText(const Frame& f, const Vga& vga, const Colours& colours, std::uint32_t* out) {
  const Crtc& crtc = vga.crtc();
  const AttributeController& attr = vga.attribute();
  // Characters in plane 0, attributes in plane 1, the font in plane 2 (see Vga::planes).
  const std::uint32_t* planes = vga.planes().data();
  const int cell_width = vga.sequencer().character_width();
  const int cell_height = crtc.character_height();
  const int columns = f.width / cell_width;
  const std::uint32_t pitch = static_cast<std::uint32_t>(crtc.row_pitch());
  const bool blink = attr.blink_enabled();
  // Blinking characters show for 16 frames and hide for 16; the cursor below runs twice as fast, 8
  // and 8.
  const bool blink_on = (f.blink_counter / 16) % 2 == 0;
  const unsigned repeat_column = attr.line_graphics() ? 1u : 0u;
  const unsigned hide_blinking = blink && !blink_on ? 1u : 0u;
  const bool cursor_phase = (f.blink_counter / 8) % 2 == 0;
  const bool cursor_shown = cursor_phase && !crtc.cursor_off() && crtc.cursor_start() <= crtc.cursor_end();
  const std::uint32_t cursor = crtc.cursor_location() & 0xffff;
  const int lc = f.line_compare;
  for (int y = 0; y < f.height; ++y) {
    int scan = y <= lc ? y : y - lc - 1;
    std::uint32_t base = (y <= lc ? f.start_address : 0) + static_cast<std::uint32_t>(scan / cell_height) * pitch;
    int line = scan % cell_height;
    bool cursor_line = cursor_shown && line >= crtc.cursor_start() && line <= crtc.cursor_end();
    std::uint32_t* dst = out + static_cast<std::ptrdiff_t>(y) * f.width;
    for (int c = 0; c < columns; ++c) {
      std::uint32_t a = (base + static_cast<std::uint32_t>(c)) & 0xffff;
      const std::uint32_t cell = planes[a];
      const auto ch = static_cast<std::uint8_t>(cell);
      const auto at = static_cast<std::uint8_t>(cell >> 8);
      std::uint32_t fg = colours[at & 0x0f];
      // With blinking enabled, attribute bit 7 is the blink flag and leaves three bits of
      // background: 9eh is colour 14 on 1, blinking. Without it, the same byte is 14 on 9.
      std::uint32_t bg = colours[(at >> 4) & (blink ? 0x07 : 0x0f)];
      unsigned bits = (planes[ch * 32u + static_cast<unsigned>(line)] >> 16) & 0xffu;
      // A hidden blinking character turns the subtraction into all ones and so clears the pattern;
      // otherwise the mask keeps every bit. The ninth column is derived afterwards and vanishes
      // with it.
      bits &= ~(0u - ((at >> 7) & hide_blinking));
      // The ninth column repeats the eighth for the line-drawing characters.
      unsigned ninth = bits & repeat_column & static_cast<unsigned>((ch & 0xe0) == 0xc0);
      // Coming after the blink mask, the cursor stays solid over a character that is blinked out.
      if (cursor_line && a == cursor) bits = 0xff, ninth = 1;
      if (cell_width == 9) {
        PaintCell<9>(dst, bits << 1 | ninth, fg, bg);
      } else {
        PaintCell<8>(dst, bits, fg, bg);
      }
      dst += cell_width;
    }
  }
}

}  // namespace

bool planar_scanner_available(PlanarScanner scanner) { return ScanFunction(scanner) != nullptr; }

// No value, or a scanner this processor lacks, selects the best available one instead of failing.
void use_planar_scanner(std::optional<PlanarScanner> scanner) {
  PlanarScanFn f = scanner ? ScanFunction(*scanner) : nullptr;
  ActiveScanFunction() = f ? f : BestScanFunction();
}

void Frame::render(std::span<std::uint32_t> rgba) const {
  if (vga == nullptr || width <= 0 || height <= 0) return;
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (rgba.size() < pixels) return;
  // Blanking is tested before any colour lookup and gives opaque black, whatever the DAC holds.
  if (Blanked(*vga)) {
    std::fill_n(rgba.begin(), pixels, Rgba(0, 0, 0));
    return;
  }
  const Colours colours = BuildColours(*vga);
  if (graphics) {
    RenderPlanar(*this, *vga, colours, rgba.data());
  } else {
    RenderText(*this, *vga, colours, rgba.data());
  }
}

std::array<std::uint32_t, 16> Frame::colours() const {
  Colours c;
  c.fill(Rgba(0, 0, 0));
  if (vga != nullptr && !Blanked(*vga)) c = BuildColours(*vga);
  return c;
}

void Frame::scan_planar_lines(const std::function<void(int, const std::uint8_t*)>& line) const {
  // Blanking is not checked here: the lines still arrive, and it is colours() that turns them all
  // black.
  if (vga == nullptr || !graphics || width <= 0 || height <= 0) return;
  ScanPlanarLines(*this, *vga, line);
}

}  // namespace pc
