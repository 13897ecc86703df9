// The emulated DOS's files on a POSIX host: its current folder is a folder of the host.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace host
