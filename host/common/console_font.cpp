#include "host/common/console_font.h"

#include <cstdlib>
#include <exception>

namespace host {

std::optional<pc::Font> LoadConsoleFont(std::string& error) {
  const auto path = pc::Font::find_default();
  if (!path) {
    error = "no 8x16 console font found; looked for $" + std::string(pc::Font::kEnvVar);
    for (const auto& place : pc::Font::default_places()) error += ", " + place.string();
    error += " (install the Debian package console-data, or set " + std::string(pc::Font::kEnvVar) +
             " to a PSF font)";
    return std::nullopt;
  }
  try {
    return pc::Font::load(*path);
  } catch (const std::exception& e) {
    error = e.what();
    if (const char* chosen = std::getenv(pc::Font::kEnvVar); chosen && *chosen) error += " (chosen by $" + std::string(pc::Font::kEnvVar) + ")";
    return std::nullopt;
  }
}

}  // namespace host
