// Runs the viewer in-process on a virtual-clock machine with a scripted keyboard (the scripted-session
// core), recording each frame's registers and capturing chosen frames as pictures.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/session/scripted_session.h"
#include "runtime/runtime.h"
#include "viewer/viewer.h"

namespace viewer_testing {

using FrameRecord = host::FrameRecord;
using Picture = host::Picture;

struct ViewerRun {
  // Input.
  std::optional<std::string> document;  // bytes of nolt.txt; nullopt: no document
  std::string document_name = "nolt.txt";
  std::optional<viewer::DocumentCheck> check;  // default: computed for the document, 20 items
  std::map<std::uint64_t, std::vector<std::uint8_t>> keys;  // frame -> bytes sent at its start
  std::set<std::uint64_t> capture;  // frames to keep as pictures
  std::uint64_t max_frames = 20000;

  // Output.
  rt::ProgramOutcome outcome;
  std::vector<FrameRecord> frames;  // frames[i].number == i + 1
  std::map<std::uint64_t, Picture> pictures;
  std::vector<std::string> text_rows;  // final 80x25 text screen, CP437, trailing blanks kept
  std::vector<std::uint8_t> text_attrs;  // attribute of column 1 of each row
  bool irq1_masked = true;

  // Presses `code` at frame `at` and releases it `hold` frames later.
  ViewerRun& Press(std::uint64_t at, std::uint8_t code, std::uint64_t hold = 1);
  ViewerRun& Run();
};

// The integrity pair of a document: its first `items` items read with the run-time's reader.
viewer::DocumentCheck ComputeCheck(const std::string& document, int items);

// A document of `lines` CR LF lines; line i reads "LINE <i>" unless `text` says otherwise.
std::string Lines(int lines);

}  // namespace viewer_testing
