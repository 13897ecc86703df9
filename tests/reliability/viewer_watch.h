// Runs the viewer in-process on a virtual-clock machine and watches every frame: the state record
// against the key loop's invariants, the display start against the shape of a page turn, and the
// machine after the end against what the program must give back. Used by the reliability tests and
// by the whole-viewer fuzz target, so it keeps no per-frame history and stops at the first faults.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "viewer/viewer.h"

namespace pc {
class FileSource;
class Font;
class Kbc;
}  // namespace pc

namespace reliability {

struct WatchOptions {
  std::filesystem::path dir;  // the DOS current directory the viewer runs in
  pc::FileSource* files = nullptr;  // the DOS's folder in place of `dir`, when set
  viewer::DocumentCheck check;
  // Called at the start of every frame; sends the bytes due then.
  std::function<void(std::uint64_t frame, pc::Kbc& kbc)> keys;
  // A run still going after this many frames has hung (a fault).
  std::uint64_t max_frames = 100000;
  const pc::Font* font = nullptr;  // the glyphs do not matter to any check; blank when null
};

// The text store as the key loop found it.
struct Loaded {
  std::int16_t lineCount = 0;
  std::int16_t lastPage = 0;
  std::int16_t checkTotal = 0;
  std::string fileName;
  std::vector<std::string> lines;  // LineTable entries 0 to lineCount - 1
};

struct WatchResult {
  rt::ProgramOutcome outcome;
  std::uint64_t frames = 0;
  bool composed = false;           // the screen was composed and the key loop reached
  std::optional<Loaded> loaded;    // set when composed
  std::uint64_t turns = 0;         // complete page turns seen in the frames
  std::uint64_t colour_steps = 0;  // frames whose DAC register 7 differed from the one before
  std::vector<std::string> faults;  // broken properties, the first few in the order seen

  bool ok() const { return faults.empty(); }
  std::string faults_text() const;
};

WatchResult WatchViewer(const WatchOptions& options);

// A scratch folder for runs; removed with everything in it by the destructor.
class RunFolder {
 public:
  RunFolder();
  ~RunFolder();
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Replaces the folder's only document by `bytes` under `name`.
  void put_document(const std::string& name, const std::string& bytes);

 private:
  std::filesystem::path path_;
  std::string current_;
};

}  // namespace reliability
