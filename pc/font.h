// The 8x16 code-page-437 character font of the video BIOS. It is not part of the program: it is
// loaded at run time from a PSF console font (gzip-compressed or plain), whose Unicode table maps
// its glyphs to the 256 code-page-437 characters.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pc {

class Font {
 public:
  static constexpr int kHeight = 16;
  static constexpr const char* kEnvVar = "LYSTRAN_FONT";

  // Loads a PSF1 or PSF2 font with 8-pixel-wide, 16-line glyphs. Throws std::runtime_error with a
  // clear message when the file is missing, unreadable or of another kind.
  static Font load(const std::filesystem::path& path);
  // $LYSTRAN_FONT, else the usual places of the console font (console-data, kbd).
  static std::optional<std::filesystem::path> find_default();
  static std::vector<std::filesystem::path> default_places();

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
