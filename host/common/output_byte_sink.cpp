/*
 * Passes each byte to an output file it does not own and flushes it, reporting failure as an errno
 * value, EIO if none was recorded.
 */
#include "host/common/output_byte_sink.h"

#include <cerrno>

namespace host {

int OutputByteSink::put(std::uint8_t byte) {
  if (closed_) return EBADF;
  if (out_.write(&byte, 1) && out_.flush()) return 0;
  const int error = out_.error_number();
  return error != 0 ? error : EIO;
}

int OutputByteSink::close() {
  if (closed_) return 0;
  closed_ = true;
  if (out_.flush()) return 0;
  const int error = out_.error_number();
  return error != 0 ? error : EIO;
}

}  // namespace host
