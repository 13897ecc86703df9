// The headless front end: runs the viewer on the emulated PC with a scripted keyboard, the virtual
// clock (or the real one), and writes what it saw as a trace, pictures and one JSON report.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/key_script.h"
#include "host/scripted_session.h"
#include "runtime/runtime.h"
#include "viewer/viewer.h"

namespace pc {
class Font;
}

namespace host {

// A bad command line; the message says what is wrong.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Shot {
  std::optional<std::uint64_t> frame;  // nullopt: the final frame
  std::filesystem::path file;
};

struct RecorderOptions {
  std::filesystem::path dir = ".";
  KeyScript keys;
  std::uint64_t frames = 100000;
  std::optional<std::filesystem::path> trace;
  std::vector<Shot> shots;
  std::optional<std::filesystem::path> gif;
  std::uint64_t gif_every = 1;  // keep every K-th frame in the GIF
  std::optional<viewer::DocumentCheck> integrity;
  std::optional<std::pair<std::uint8_t, std::uint8_t>> dos_version;
  std::optional<std::filesystem::path> stdout_file;
  bool realtime = false;
};

extern const char* const kRecorderUsage;

// Throws UsageError.
RecorderOptions ParseRecorderOptions(const std::vector<std::string>& args);

using RecorderResult = SessionResult;

// Runs the viewer once. Throws std::runtime_error when the trace or a picture cannot be written.
RecorderResult Record(const RecorderOptions& options, const pc::Font& font,
                      const viewer::DocumentCheck& built_in);

}  // namespace host
