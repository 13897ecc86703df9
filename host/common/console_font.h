// Finding and loading the video BIOS's console font before the machine starts.
#pragma once

#include <optional>
#include <string>

#include "pc/font.h"

namespace host {

// The console font, or nullopt with `error` set to a message that says where it looked (or why
// the font found could not be used) and how to get one.
std::optional<pc::Font> LoadConsoleFont(std::string& error);

}  // namespace host
