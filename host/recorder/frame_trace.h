// The recorder's trace: one JSON line per frame with the registers the frame was scanned from.
#pragma once

#include <filesystem>

#include "host/common/output_file.h"
#include "host/session/scripted_session.h"

namespace host {

class FrameTrace {
 public:
  // Writes into `out`, which the caller publishes when the run is over.
  explicit FrameTrace(OutputFile& out) : out_(out) {}

  // {"frame":F,"mode":"12h","start":S,"split":L,"dac7":[R,G,B]} plus "t_ns" on the real clock.
  // Throws OutputError when the file cannot take it (a full disk, /dev/full, a closed pipe).
  void write(const FrameRecord& record);

 private:
  OutputFile& out_;
};

}  // namespace host
