// The host's side of a person's file: the one place the preparation touches the file system.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "host/document/document_prep.h"

namespace document_prep {

namespace {

constexpr std::size_t kChunk = std::size_t{64} << 10;

std::string WhatItIs(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a folder, not a file";
  if (S_ISFIFO(mode)) return "it is a named pipe, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a file";
  if (S_ISSOCK(mode)) return "it is a socket, not a file";
  return "it is not a regular file";
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Up to `size` more bytes at the end of `bytes`; 0 at the end of the file, -1 with errno set.
ssize_t ReadMore(int fd, std::vector<std::uint8_t>& bytes, std::size_t size) {
  const std::size_t had = bytes.size();
  bytes.resize(had + size);
  ssize_t n;
  do {
    n = ::read(fd, bytes.data() + had, size);
  } while (n < 0 && errno == EINTR);
  bytes.resize(had + static_cast<std::size_t>(n > 0 ? n : 0));
  return n;
}

}  // namespace

PersonsFile ReadPersonsFile(const std::filesystem::path& path) {
  PersonsFile file;
  const auto fail = [&](const std::string& reason) {
    file.error = "cannot read " + path.string() + ": " + reason;
    file.bytes.clear();
    return file;
  };
  if (path.empty()) {
    file.error = "cannot read a file without a name";
    return file;
  }

  // A folder, pipe or device is turned away before it is opened, and the open does not wait for
  // a pipe's writer in case one took the file's place since.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return fail(WhatItIs(info.st_mode));
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return fail(std::strerror(errno));
  if (::fstat(fd.get(), &info) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return fail(WhatItIs(info.st_mode));

  // A large file is read only until the lines shown are complete, looked for each time the
  // bytes have doubled, so the looking costs about as much as one pass.
  const bool large = static_cast<std::uintmax_t>(info.st_size) > kWholeFileLimit;
  std::size_t next_look = kChunk;
  while (file.bytes.size() < kWholeFileLimit) {
    const ssize_t n =
        ReadMore(fd.get(), file.bytes, std::min(kChunk, kWholeFileLimit - file.bytes.size()));
    if (n < 0) return fail(std::strerror(errno));
    if (n == 0) return file;
    if (large && file.bytes.size() >= next_look) {
      if (PrepareText(file.bytes, false).file_lines > kShownLines) break;
      next_look *= 2;
    }
  }
  // At the limit, or the shown lines complete: the whole file only if nothing follows.
  std::vector<std::uint8_t> probe;
  const ssize_t n = ReadMore(fd.get(), probe, 1);
  if (n < 0) return fail(std::strerror(errno));
  file.whole_file = n == 0;
  return file;
}

PreparedPersonsFile PreparePersonsFile(const std::filesystem::path& path,
                                       const PrepareOptions& options) {
  PreparedPersonsFile prepared;
  PersonsFile file = ReadPersonsFile(path);
  if (!file.ok()) {
    prepared.error = file.error;
    return prepared;
  }
  PrepareOptions read_options = options;
  read_options.whole_file = file.whole_file;
  try {
    prepared.document = PrepareDocument(file.bytes, read_options);
  } catch (const std::exception& e) {
    prepared.error = "cannot prepare " + path.string() + ": " + e.what();
  }
  return prepared;
}

}  // namespace document_prep
