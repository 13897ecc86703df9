// The emulated DOS's redirected standard output on a POSIX host: one of the run's output files.
#pragma once

#include <cstdint>

#include "host/common/output_file.h"
#include "pc/file_source.h"

namespace host {

// A redirected standard output written through an output file's own descriptor: the temporary
// that replaces the target at the end, or, for a stream the run inherited (/dev/stdout, /dev/fd/N)
// or a device, the very descriptor the output holds, so nothing is opened a second time (a second
// open would truncate the file behind an inherited stream, or start at its beginning). Each byte
// goes out at once, so a failed write is seen when it happens (the program writes a few bytes).
class OutputByteSink final : public pc::ByteSink {
 public:
  explicit OutputByteSink(OutputFile& out) : out_(out) {}

  int put(std::uint8_t byte) override;
  int close() override;

 private:
  OutputFile& out_;
  bool closed_ = false;
};

}  // namespace host
