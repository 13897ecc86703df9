// The recorder's trace: one JSON line per frame with the registers the frame was scanned from.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "host/scripted_session.h"

namespace host {

class FrameTrace {
 public:
  // Opens (truncates) `file`; throws std::runtime_error when it cannot.
  explicit FrameTrace(const std::filesystem::path& file);
  ~FrameTrace();
  FrameTrace(const FrameTrace&) = delete;
  FrameTrace& operator=(const FrameTrace&) = delete;

  // {"frame":F,"mode":"12h","start":S,"split":L,"dac7":[R,G,B]} plus "t_ns" on the real clock.
  void write(const FrameRecord& record);
  // Flushes and closes; throws std::runtime_error when the file could not be written completely.
  void close();

 private:
  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
};

}  // namespace host
