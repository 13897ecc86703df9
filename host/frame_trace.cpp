/*
 * Appends one JSON line per frame through a buffered C stream; a failed write is reported by
 * close(), not by write().
 */
#include "host/frame_trace.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace host {

FrameTrace::FrameTrace(const std::filesystem::path& file) : path_(file) {
  file_ = std::fopen(file.c_str(), "w");
  if (!file_) throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(errno));
}

FrameTrace::~FrameTrace() {
  if (file_) std::fclose(file_);
}

void FrameTrace::write(const FrameRecord& record) {
  if (!file_) return;
  const std::string line = TraceLine(record) + "\n";
  std::fwrite(line.data(), 1, line.size(), file_);
}

void FrameTrace::close() {
  if (!file_) return;
  // Read before fclose() ends the stream: the flag remembers an earlier failed fwrite(), while
  // fclose() can itself fail flushing buffered lines.
  const bool failed = std::ferror(file_) != 0;
  const bool close_failed = std::fclose(file_) != 0;
  file_ = nullptr;
  if (failed || close_failed) throw std::runtime_error("cannot write " + path_.string());
}

}  // namespace host
