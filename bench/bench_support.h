// What the benchmarks share: the console font, a scratch folder holding a document, the integrity
// pair of a document, and a run of the viewer on the virtual clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/frame.h"
#include "runtime/runtime.h"
#include "tools/document_tools.h"
#include "viewer/viewer.h"

namespace pc {
class Font;
}

namespace bench {

using Clock = std::chrono::steady_clock;

// The console font the video BIOS draws with, loaded once. Exits with a message when there is none.
const pc::Font& ConsoleFont();

using ScratchDir = document_tools::ScratchDir;

std::string ReadFile(const std::filesystem::path& file);

// A document of `lines` CR LF lines of ordinary prose, each 60 to 79 characters long.
std::string ProseDocument(int lines);

// The integrity pair of the document nolt.txt in `dir`: its first `items` items, read with the
// run-time's own item reader.
viewer::DocumentCheck ComputeCheck(const std::filesystem::path& dir, int items);

// The shipped document and the integrity constants the viewer is built with.
std::filesystem::path ShippedDocument();
viewer::DocumentCheck BuiltInCheck();

// Runs the viewer once on the virtual clock in `dir` until it ends or `sink`/`keys` switch the
// machine off (pc::PowerOff).
rt::ProgramOutcome RunViewerOnce(const std::filesystem::path& dir, const viewer::DocumentCheck& check,
                                 pc::FrameSink& sink, pc::KeySource& keys);

// Seconds between two clock readings.
inline double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// A picture buffer large enough for any frame either mode shows.
std::vector<std::uint32_t>& PictureBuffer();

}  // namespace bench
