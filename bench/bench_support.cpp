/*
 * Gives the benchmarks repeatable inputs and one complete run of the viewer. RunViewerOnce builds
 * a new machine over a folder for each call, so no machine state passes from one run to the next.
 * The font and the picture buffer are instead made at first use and shared from then on, so the
 * first caller pays for them. A missing font ends the process, while an unreadable file throws.
 */
#include "bench_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "host/common/console_font.h"
#include "host/common/folder_files.h"
#include "pc/font.h"
#include "pc/machine.h"
#include "viewer/document_check.h"

namespace bench {

const pc::Font& ConsoleFont() {
  static const pc::Font font = [] {
    const auto path = host::FindConsoleFont();
    if (!path) {
      std::fprintf(stderr,
                   "lystran-bench: no console font found; install console-data or set %s\n",
                   host::kFontVariable);
      std::exit(1);
    }
    try {
      return host::ReadConsoleFont(*path);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "lystran-bench: %s\n", e.what());
      std::exit(1);
    }
  }();
  return font;
}

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string ProseDocument(int lines) {
  static const char* const kWords[] = {
      "the",   "screen", "slides", "upward", "while", "a",      "new",    "page",  "is",
      "drawn", "out",    "of",     "view",   "and",   "comes",  "back",   "down",  "in",
      "step",  "with",   "each",   "frame",  "that",  "retrace", "paces", "turn",  "text"};
  constexpr std::size_t kWordCount = sizeof kWords / sizeof kWords[0];
  // The fixed seed gives the same text on each call, so timings compare. Plain remainders are used
  // because the standard library's distributions may differ between implementations.
  std::mt19937 random(1994);
  std::string out;
  for (int i = 0; i < lines; ++i) {
    const std::size_t length = 60 + random() % 20;
    std::string line;
    while (line.size() < length) {
      if (!line.empty()) line += ' ';
      line += kWords[random() % kWordCount];
    }
    // The loop stops at or past length, so this only shortens, often in the middle of a word.
    line.resize(length);
    out += line + "\r\n";
  }
  return out;
}

viewer::DocumentCheck ComputeCheck(const std::filesystem::path& dir, int items) {
  return document_tools::ReadDocumentCheck(dir / "nolt.txt", items);
}

std::filesystem::path ShippedDocument() { return LYSTRAN_SHIPPED_DOCUMENT; }

viewer::DocumentCheck BuiltInCheck() {
  return {static_cast<std::int16_t>(LYSTRAN_CHECK_ITEMS), static_cast<std::int16_t>(LYSTRAN_CHECK_TOTAL)};
}

rt::ProgramOutcome RunViewerOnce(const std::filesystem::path& dir, const viewer::DocumentCheck& check,
                                 pc::FrameSink& sink, pc::KeySource& keys) {
  host::FolderFileSource folder(dir);
  pc::MachineConfig config;
  config.files = &folder;
  config.font = &ConsoleFont();
  // The machine is given pointers to folder and config.font, so both must outlive it; folder is
  // declared first and destroyed last.
  pc::Machine machine(config, &sink, &keys);
  return rt::RunProgram(machine, [&check](rt::Runtime& runtime) { viewer::RunViewer(runtime, check); });
}

std::vector<std::uint32_t>& PictureBuffer() {
  static std::vector<std::uint32_t> buffer(720 * 480);
  return buffer;
}

}  // namespace bench
