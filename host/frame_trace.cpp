#include "host/frame_trace.h"

#include <cerrno>
#include <cinttypes>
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

void FrameTrace::write(const pc::Frame& frame, std::optional<std::int64_t> host_ns) {
  if (!file_) return;
  std::fprintf(file_, "{\"frame\":%" PRIu64 ",\"mode\":\"%02xh\",\"start\":%" PRIu32
               ",\"split\":%u,\"dac7\":[%u,%u,%u]",
               frame.number, static_cast<unsigned>(frame.bios_mode & 0x7f), frame.start_address,
               static_cast<unsigned>(frame.line_compare), static_cast<unsigned>(frame.dac7[0]),
               static_cast<unsigned>(frame.dac7[1]), static_cast<unsigned>(frame.dac7[2]));
  if (host_ns) std::fprintf(file_, ",\"t_ns\":%" PRId64, *host_ns);
  std::fputs("}\n", file_);
}

void FrameTrace::close() {
  if (!file_) return;
  const bool failed = std::ferror(file_) != 0;
  const bool close_failed = std::fclose(file_) != 0;
  file_ = nullptr;
  if (failed || close_failed) throw std::runtime_error("cannot write " + path_.string());
}

}  // namespace host
