// The emulated DOS's current folder held in memory: names and their bytes, for a front end
// without a file system of its own (the browser) and for tests. Each file put in is a file of its
// own, with an identity no other file gets.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/file_source.h"

namespace host {

struct MemoryFileEntry;

class MemoryFileSource final : public pc::FileSource {
 public:
  // A new file under `name`, in place of any file that had it, as a file moved over it would be:
  // files already open keep what they read.
  void put(std::string name, std::vector<std::uint8_t> bytes);
  void put(std::string name, std::string_view bytes);
  // New bytes for the file under `name`, which stays the same file (as one written in place):
  // open files read them too. Puts a new file when there is none of that name.
  void overwrite(const std::string& name, std::string_view bytes);
  void remove(const std::string& name);

  std::optional<std::vector<std::string>> names() override;
  pc::OpenResult open(std::string_view name) override;

 private:
  std::map<std::string, std::shared_ptr<MemoryFileEntry>, std::less<>> entries_;
  std::uint64_t next_serial_ = 1;
};

}  // namespace host
