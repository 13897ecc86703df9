/*
 * Lists a host folder and opens its regular files for reading through plain descriptors. An open
 * is checked twice, by the flags given to the kernel and by the type of what was actually opened;
 * then a file object takes the descriptor over and closes it when destroyed. Reads and sizes come
 * from the kernel at each call, so a file that grows on disk shows it.
 */
#include "host/common/folder_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace host {

namespace {

class DescriptorFile final : public pc::HostFile {
 public:
  DescriptorFile(int fd, pc::FileIdentity identity) : fd_(fd), identity_(identity) {}
  ~DescriptorFile() override { ::close(fd_); }
  DescriptorFile(const DescriptorFile&) = delete;
  DescriptorFile& operator=(const DescriptorFile&) = delete;

  // Loops because the kernel may hand over less than was asked, so a count below the buffer's size
  // means the end of the file. An error gives nullopt even when some bytes had already arrived.
  std::optional<std::size_t> read(std::span<std::uint8_t> buffer) override {
    std::size_t got = 0;
    while (got < buffer.size()) {
      const ssize_t n = ::read(fd_, buffer.data() + got, buffer.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::nullopt;
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    return got;
  }

  std::optional<std::uint64_t> size() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || st.st_size < 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
  }

  bool seek(std::uint64_t position) override {
    return ::lseek(fd_, static_cast<off_t>(position), SEEK_SET) >= 0;
  }

  pc::FileIdentity identity() const override { return identity_; }

  std::unique_ptr<pc::HostFile> duplicate() override {
    // The new descriptor shares its offset with the old one: a read or seek through either moves
    // both.
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    return std::make_unique<DescriptorFile>(fd, identity_);
  }

 private:
  int fd_;
  pc::FileIdentity identity_;
};

}  // namespace

std::optional<std::vector<std::string>> FolderFileSource::names() {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder_, ec);
  if (ec) return std::nullopt;
  // An entry that cannot be read past ends the listing with what was found before it.
  std::vector<std::string> names;
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

pc::OpenResult FolderFileSource::open(std::string_view name) {
  const std::filesystem::path path = folder_ / std::string(name);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // A symbolic link fails with ELOOP under O_NOFOLLOW and so comes out as access denied.
    switch (errno) {
      case ENOENT: return {nullptr, pc::OpenError::kNotFound};
      case ENOTDIR: return {nullptr, pc::OpenError::kPathNotFound};
      case EMFILE:
      case ENFILE: return {nullptr, pc::OpenError::kTooManyOpen};
      default: return {nullptr, pc::OpenError::kAccessDenied};
    }
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return {nullptr, pc::OpenError::kAccessDenied};
  }
  // Non-blocking mode was wanted only for the open; if it cannot be cleared, the file is used all
  // the same.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return {std::make_unique<DescriptorFile>(
              fd, pc::FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}),
          pc::OpenError::kNotFound};
}

}  // namespace host
