// Placeholder bodies; the font loader is being written.
#include "runtime/pc/font.h"

#include <stdexcept>

namespace pc {

// Reports failure by exception with the path in the message, so a caller gets no Font to test;
// find_default signals absence with nullopt instead.
Font Font::load(const std::filesystem::path& path) {
  throw std::runtime_error("cannot load font " + path.string());
}
std::optional<std::filesystem::path> Font::find_default() { return std::nullopt; }
std::vector<std::filesystem::path> Font::default_places() { return {}; }
char32_t Font::cp437_to_unicode(std::uint8_t ch) { return ch; }
std::string Font::cp437_to_utf8(std::string_view bytes) { return std::string(bytes); }

}  // namespace pc
