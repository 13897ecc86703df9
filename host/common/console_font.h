// Finding, reading and decompressing the video BIOS's console font before the machine starts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pc/font.h"

namespace host {

// The environment variable that chooses the font file.
inline constexpr const char* kFontVariable = "LYSTRAN_FONT";

// The usual places of the console font (console-data, kbd), in the order they are tried.
std::vector<std::filesystem::path> ConsoleFontPlaces();
// $LYSTRAN_FONT (even when no such file exists, so that loading names it), else the first of the
// usual places that holds a regular file.
std::optional<std::filesystem::path> FindConsoleFont();

// Reads a PSF font file, gzip-compressed or plain, and parses it. Only a regular file is read,
// and it is opened without blocking, so a FIFO or a device cannot hold the program before it has
// said a word. Throws std::runtime_error naming the file when it is missing, unreadable or no font.
pc::Font ReadConsoleFont(const std::filesystem::path& path);

// The console font, or nullopt with `error` set to a message that says where it looked (or why
// the font found could not be used) and how to get one.
std::optional<pc::Font> LoadConsoleFont(std::string& error);

}  // namespace host
