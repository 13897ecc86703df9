/*
 * Turns each record into one line and passes a failed write on at once.
 */
#include "host/recorder/frame_trace.h"

#include <string>

namespace host {

void FrameTrace::write(const FrameRecord& record) {
  const std::string line = TraceLine(record) + "\n";
  if (!out_.write(line)) out_.check();
}

}  // namespace host
