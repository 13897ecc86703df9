/*
 * Keeps named byte arrays in a map and serves them as open files. The map and the open files share
 * ownership of an entry, while each open file has a read position of its own. Whether a change
 * reaches files already open depends on whether the map gets a new entry or the present one is
 * altered.
 */
#include "host/common/memory_files.h"

#include <algorithm>
#include <cstring>

namespace host {

struct MemoryFileEntry {
  std::uint64_t serial = 0;
  std::vector<std::uint8_t> bytes;
};

namespace {

class MemoryFile final : public pc::HostFile {
 public:
  explicit MemoryFile(std::shared_ptr<const MemoryFileEntry> entry) : entry_(std::move(entry)) {}

  std::optional<std::size_t> read(std::span<std::uint8_t> buffer) override {
    const std::vector<std::uint8_t>& bytes = entry_->bytes;
    // Must come before the subtraction below, which would wrap around if the position lay past the
    // end, as after a far seek or an overwrite with fewer bytes. With 10 bytes, position 8 and a
    // buffer of 4, the read gives 2.
    if (position_ >= bytes.size()) return 0;
    const std::size_t n = std::min<std::size_t>(buffer.size(), bytes.size() - static_cast<std::size_t>(position_));
    std::memcpy(buffer.data(), bytes.data() + position_, n);
    position_ += n;
    return n;
  }
  std::optional<std::uint64_t> size() override { return entry_->bytes.size(); }
  bool seek(std::uint64_t position) override {
    position_ = position;
    return true;
  }
  pc::FileIdentity identity() const override { return {0, entry_->serial}; }
  std::unique_ptr<pc::HostFile> duplicate() override { return std::make_unique<MemoryFile>(entry_); }

 private:
  std::shared_ptr<const MemoryFileEntry> entry_;
  std::uint64_t position_ = 0;
};

}  // namespace

void MemoryFileSource::put(std::string name, std::vector<std::uint8_t> bytes) {
  auto entry = std::make_shared<MemoryFileEntry>();
  entry->serial = next_serial_++;
  entry->bytes = std::move(bytes);
  // Only the map lets go of an entry replaced here; it lives on until the last file open on it is
  // gone.
  entries_[std::move(name)] = std::move(entry);
}

void MemoryFileSource::put(std::string name, std::string_view bytes) {
  put(std::move(name), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

void MemoryFileSource::overwrite(const std::string& name, std::string_view bytes) {
  auto it = entries_.find(name);
  if (it == entries_.end()) {
    put(name, bytes);
    return;
  }
  // Altered inside the shared entry, so the serial, and with it the identity, stays the same.
  it->second->bytes.assign(bytes.begin(), bytes.end());
}

void MemoryFileSource::remove(const std::string& name) { entries_.erase(name); }

std::optional<std::vector<std::string>> MemoryFileSource::names() {
  std::vector<std::string> names;
  names.reserve(entries_.size());
  for (const auto& [name, entry] : entries_) names.push_back(name);
  return names;
}

pc::OpenResult MemoryFileSource::open(std::string_view name) {
  auto it = entries_.find(name);
  if (it == entries_.end()) return {nullptr, pc::OpenError::kNotFound};
  return {std::make_unique<MemoryFile>(it->second), pc::OpenError::kNotFound};
}

}  // namespace host
