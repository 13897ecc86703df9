// The emulated DOS's files on a POSIX host: its current folder is a folder of the host, and a
// redirected standard output one of the run's output files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/output_file.h"
#include "pc/file_source.h"

namespace host {

// The entries of a host folder. A file's identity is its device and inode; an entry is opened
// without blocking and without following a symbolic link, so no FIFO can hang the open and
// nothing but a plain file (no device behind a link) is reachable.
class FolderFileSource final : public pc::FileSource {
 public:
  explicit FolderFileSource(std::filesystem::path folder) : folder_(std::move(folder)) {}
  const std::filesystem::path& folder() const { return folder_; }

  std::optional<std::vector<std::string>> names() override;
  pc::OpenResult open(std::string_view name) override;

 private:
  std::filesystem::path folder_;
};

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
