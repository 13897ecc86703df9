// The 8x16 code-page-437 character font of the video BIOS. It is not part of the program: the
// front end hands over the bytes of a PSF console font, whose Unicode table maps its glyphs to the
// 256 code-page-437 characters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pc {

class Font {
 public:
  static constexpr int kHeight = 16;
  // A console font is a few kilobytes; anything far larger is not one.
  static constexpr std::size_t kMaxBytes = 1 << 20;

  // A PSF1 or PSF2 font with 8-pixel-wide, 16-line glyphs, from its (uncompressed) bytes. Throws
  // std::runtime_error with a clear message, naming the font by `name`, when it is of another kind.
  static Font parse(std::span<const std::uint8_t> bytes, std::string_view name);

  // Row k (0 = top) of the glyph of code-page-437 character `ch`, bit 7 = leftmost pixel.
  std::span<const std::uint8_t, kHeight> glyph(std::uint8_t ch) const {
    return std::span<const std::uint8_t, kHeight>(glyphs_[ch].data(), kHeight);
  }

  // Unicode code point of a code-page-437 character (the graphic forms for 00h-1Fh and 7Fh).
  static char32_t cp437_to_unicode(std::uint8_t ch);
  static std::string cp437_to_utf8(std::string_view bytes);

 private:
  std::array<std::array<std::uint8_t, kHeight>, 256> glyphs_{};
};

}  // namespace pc
