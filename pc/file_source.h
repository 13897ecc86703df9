// How the emulated DOS reaches the files of its current folder, and where its standard output
// goes when it is redirected: small interfaces the front end hands the machine. The DOS keeps its
// own rules (the name rule, one file per name for the whole run and the bytes first read from it,
// read-only access, its error numbers); a source only lists its folder, opens an entry and reads
// it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

// Which file a host file is: two open files with equal identities are the same file (on POSIX the
// device and inode numbers).
struct FileIdentity {
  std::uint64_t volume = 0, file = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A file open for reading, with a position of its own.
class HostFile {
 public:
  virtual ~HostFile() = default;
  // Fills `buffer` from the position on, as far as the file goes: the count (less only at the
  // end), or nullopt when the host could not read.
  virtual std::optional<std::size_t> read(std::span<std::uint8_t> buffer) = 0;
  virtual std::optional<std::uint64_t> size() = 0;
  // A position beyond the end is allowed: reads there find nothing. False when the host refused.
  virtual bool seek(std::uint64_t position) = 0;
  virtual FileIdentity identity() const = 0;
  // Another handle on the same file. Held, it keeps the identity from passing to a file made
  // later (a POSIX inode number is given out again once its file is gone). Null when the host has
  // no room for another open file.
  virtual std::unique_ptr<HostFile> duplicate() = 0;
};

// Why an entry could not be opened.
enum class OpenError {
  kNotFound,      // no entry of that name (any more)
  kPathNotFound,  // the folder is not there
  kTooManyOpen,   // the host has no room for another open file
  kAccessDenied,  // not a regular file (a folder, a FIFO, a device, a symbolic link), or unreadable
};

struct OpenResult {
  std::unique_ptr<HostFile> file;  // null on failure
  OpenError error = OpenError::kNotFound;
};

// The DOS current folder.
class FileSource {
 public:
  virtual ~FileSource() = default;
  // The names of its entries, in no particular order; nullopt when the folder cannot be read.
  virtual std::optional<std::vector<std::string>> names() = 0;
  // Opens the entry `name`, spelt as names() gives it, for reading. Only a regular file opens,
  // and nothing may wait for a writer or a device on the way.
  virtual OpenResult open(std::string_view name) = 0;
};

// The redirected standard output: a file the front end opened before the machine started.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // 0, or the host's error number when the byte could not be written.
  virtual int put(std::uint8_t byte) = 0;
  // The end of the output: 0, or the host's error number. Nothing is put after it.
  virtual int close() = 0;
};

}  // namespace pc
