/*
 * Turns the inputs of a ViewerRun into one scripted session and copies the results back into the
 * same object. Tests fill in the document, keys and frames to capture, then call Run, and only
 * after that read the outputs. The document lives in an in-memory folder, so no run touches the
 * disk for it.
 */
#include "viewer/viewer_harness.h"

#include "host/common/memory_files.h"
#include "support/test_support.h"

namespace viewer_testing {

// A release is the press code with bit 7 set: 0x4e goes up as 0xce. Bytes for the same frame are
// sent in the order they were added.
ViewerRun& ViewerRun::Press(std::uint64_t at, std::uint8_t code, std::uint64_t hold) {
  keys[at].push_back(code);
  keys[at + hold].push_back(static_cast<std::uint8_t>(code | 0x80));
  return *this;
}

ViewerRun& ViewerRun::Run() {
  host::MemoryFileSource folder;
  if (document) folder.put(document_name, *document);
  // Without a document there is nothing to compute a pair from, so a fixed one is passed.
  const viewer::DocumentCheck used =
      check ? *check : (document ? ComputeCheck(*document, 20) : viewer::DocumentCheck{20, 0});

  host::SessionOptions session;
  session.files = &folder;
  for (const auto& [frame, bytes] : keys) {
    for (std::uint8_t byte : bytes) session.keys.add(frame, byte);
  }
  session.frames = max_frames;
  session.check = used;
  session.font = &testing_support::ConsoleFont();
  session.capture = capture;
  session.keep_records = true;
  host::SessionResult result = host::RunSession(session);

  outcome = result.outcome;
  frames = std::move(result.records);
  pictures = std::move(result.pictures);
  text_rows.assign(result.screen.chars.begin(), result.screen.chars.end());
  text_attrs.clear();
  for (const auto& row : result.screen.attrs) text_attrs.push_back(row[0]);
  irq1_masked = result.irq1_masked;
  return *this;
}

viewer::DocumentCheck ComputeCheck(const std::string& document, int items) {
  return document_tools::DocumentCheckOf(document, items);
}

std::string Lines(int lines) {
  std::string out;
  for (int i = 0; i < lines; ++i) out += "LINE " + std::to_string(i) + "\r\n";
  return out;
}

}  // namespace viewer_testing
