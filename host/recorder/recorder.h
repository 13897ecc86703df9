// The headless front end: runs the viewer on the emulated PC with a scripted keyboard, the virtual
// clock (or the real one), and writes what it saw as a trace, pictures and one JSON report.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/common/program_info.h"
#include "host/session/key_script.h"
#include "host/session/scripted_session.h"
#include "runtime/runtime.h"
#include "viewer/viewer.h"

namespace document_prep {
struct PreparedDocument;
}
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
  // A person's file shown in place of --dir's nolt.txt (never with --dir).
  std::optional<std::filesystem::path> document;
  KeyScript keys;
  std::uint64_t frames = 100000;
  std::optional<std::filesystem::path> trace;
  std::vector<Shot> shots;
  std::optional<std::filesystem::path> gif;
  std::uint64_t gif_every = 1;  // keep every K-th frame in the GIF
  std::uint64_t gif_start = 1;  // from this frame on
  std::optional<viewer::DocumentCheck> integrity;
  std::optional<std::pair<std::uint8_t, std::uint8_t>> dos_version;
  std::optional<std::filesystem::path> stdout_file;
  bool realtime = false;
};

extern const char* const kRecorderUsage;

// --help or --version where an option may stand; everything else is left to ParseRecorderOptions.
ArgumentsAnswer AnswerRecorderArguments(std::span<const std::string> args);

// Throws UsageError.
RecorderOptions ParseRecorderOptions(const std::vector<std::string>& args);

// Refuses (UsageError naming both) an output that is the same file as another output, or that the
// program could open in --dir as its document: any spelling of its name by the DOS name rule, or
// the same file by device and inode (a hard or symbolic link to it). With --document, an output
// that is that file (by its path or by device and inode) is refused instead.
void CheckRecorderOutputs(const RecorderOptions& options);

using RecorderResult = SessionResult;

// Runs the viewer once. Every output is written to a temporary file and replaces its target only
// when the run is over and all of them are complete. Throws UsageError (see CheckRecorderOutputs)
// before the run, and OutputError (or std::runtime_error) when an output cannot be written or a
// --shot or --gif-start frame never came; the targets then hold what they held before.
// With options.document, `document` is that file prepared (document_prep::PreparePersonsFile):
// the DOS folder is then held in memory with it as nolt.txt, and its integrity pair stands in for
// the built-in one (--integrity still wins).
RecorderResult Record(const RecorderOptions& options, const pc::Font& font,
                      const viewer::DocumentCheck& built_in,
                      const document_prep::PreparedDocument* document = nullptr);

}  // namespace host
