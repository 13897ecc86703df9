// DOS (INT 21h), the services a program of this kind calls. Each method is one DOS function; the
// function number is in its comment. Results come back the way DOS gives them: a carry flag and
// AX (a value, or the error code when carry is set).
//
// Files are those of the current folder the front end hands the machine (pc::FileSource), found by
// the DOS name rule: letter case and trailing blanks are not significant, no path is searched.
// Only regular files can be opened (a directory, a FIFO, a device node or a symbolic link is
// refused with "access denied"), only for reading: this DOS has no way to create or write a file.
// Handles 0-4 are the standard devices; the program reads only files it opened (handles 5-19).
//
// A name stands for one file for the whole run: the first open of a DOS name notes the file it
// reached (its identity), and a later open of that name that would reach another file (one
// renamed, moved or written anew over it in between) fails with "file not found", so what a
// program tested on its first open is what it reads on the next.
//
// The name also stands for the bytes read from it, which an identity cannot guard (a file written
// in place stays the same file): the DOS keeps the file's first bytes as they are read through any
// handle of the name and serves every later read of them from what it kept, so a second open reads
// exactly what the first read, whatever was written into the file in between. It keeps at most
// kKeptBytesPerName bytes of a name and kKeptBytesInAll of all names together; a read beyond the
// kept bytes goes to the file as it is then. The size (a seek to the end) is the larger of the
// file's size and the kept bytes', so a file shrunk in place still ends where its reads end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/file_source.h"

namespace pc {

class Machine;

struct FarPtr {
  std::uint16_t segment = 0, offset = 0;
  friend bool operator==(FarPtr, FarPtr) = default;
};

struct DosResult {
  bool carry = false;
  std::uint32_t value = 0;  // AX (DX:AX for seeks), or the error code when carry is set
  std::uint16_t bx = 0;     // BX where the function returns one (4Ah failure: largest block)
};

// Thrown by function 4Ch to leave the program; caught by the program runner only.
struct ProcessExit {
  std::uint8_t code = 0;
};

// DOS error codes used here.
enum class DosError : std::uint16_t {
  kInvalidFunction = 1,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kInsufficientMemory = 8,
  kInvalidBlock = 9,
  kInvalidAccess = 12,
  kSeekError = 25,
  kReadFault = 30,
  kGeneralFailure = 31,
  kSharingViolation = 32,
  kLockViolation = 33,
};

class Dos {
 public:
  static constexpr std::uint16_t kProgramSegment = 0x0a00;  // PSP of the running program
  static constexpr std::uint16_t kMemoryTop = 0x9fff;       // last paragraph of conventional memory
  static constexpr std::uint16_t kStdout = 1;
  // What the DOS keeps of the files it read: far more than a program reads to test a file before
  // it opens it again (the viewer's integrity test takes 1.5 KB of its document).
  static constexpr std::size_t kKeptBytesPerName = std::size_t{4} << 20;
  static constexpr std::size_t kKeptBytesInAll = std::size_t{16} << 20;

  explicit Dos(Machine& machine);
  ~Dos();

  // Boot: interrupt vector table, BIOS data words, the standard handles.
  void power_on();

  std::pair<std::uint8_t, std::uint8_t> version() const;                 // 30h: AL major, AH minor
  DosResult resize_memory(std::uint16_t segment, std::uint16_t paragraphs);  // 4Ah
  FarPtr get_vector(std::uint8_t number) const;                           // 35h
  void set_vector(std::uint8_t number, FarPtr handler);                   // 25h
  DosResult device_info(std::uint16_t handle) const;                      // 4400h: DX in value
  bool get_ctrl_break() const;                                            // 3300h
  void set_ctrl_break(bool on);                                           // 3301h
  DosResult open(std::string_view name, std::uint8_t access);             // 3Dh
  DosResult read(std::uint16_t handle, std::span<std::uint8_t> buffer);   // 3Fh: AX = bytes read
  DosResult seek(std::uint16_t handle, std::int32_t offset, std::uint8_t whence);  // 42h
  DosResult close(std::uint16_t handle);                                  // 3Eh
  std::uint16_t extended_error() const;                                   // 59h: AX
  void direct_console_output(std::uint8_t ch);                            // 06h (DL != FFh)
  [[noreturn]] void terminate(std::uint8_t code);                         // 4Ch

  // State seen from outside the program (recorder, tests).
  bool terminated() const { return exit_code_.has_value(); }
  std::optional<std::uint8_t> exit_code() const { return exit_code_; }
  bool stdout_is_console() const { return !stdout_redirected_; }
  // The host's error number of the first write to the redirected standard output that failed (or
  // of its close), or 0.
  int stdout_error() const { return stdout_error_; }
  std::size_t open_files() const { return files_.size(); }
  // The vector table as it was when the program was started.
  bool vectors_as_at_start() const;
  void set_version(std::uint8_t major, std::uint8_t minor) { major_ = major, minor_ = minor; }

 private:
  // The folder entry a DOS name leads to; `dos_name` gets the name as DOS sees it (upper case, no
  // trailing blanks or dot), whichever spelling was asked for.
  std::optional<std::string> resolve(std::string_view name, DosError& error, std::string& dos_name) const;
  DosResult fail(DosError code) const;
  void close_all();

  // A DOS name opened in this run. A handle on the file is kept with its identity: while it is
  // open the identity cannot pass to a file written later.
  struct NamedFile {
    FileIdentity identity;
    std::unique_ptr<HostFile> pin;
    std::vector<std::uint8_t> kept;  // the file's bytes from its start on, as first read
  };
  struct OpenFile {
    std::unique_ptr<HostFile> file;
    NamedFile* name = nullptr;
    std::uint64_t position = 0;       // the DOS's file pointer
    std::uint64_t host_position = 0;  // where `file` stands: reads from the kept bytes leave it
  };
  // Reads `into` from the host file at `at`; nullopt when the host could not seek or read.
  static std::optional<std::size_t> read_host(OpenFile& file, std::uint64_t at, std::span<std::uint8_t> into);
  // How many more bytes the name may keep.
  std::size_t keep_room(const NamedFile& name) const;
  void keep(NamedFile& name, std::span<const std::uint8_t> bytes);

  Machine& m_;
  std::uint8_t major_, minor_;
  bool ctrl_break_;
  std::uint16_t program_paragraphs_ = 0;
  mutable std::uint16_t last_error_ = 0;
  FileSource* folder_;
  std::map<std::uint16_t, OpenFile> files_;
  std::map<std::string, NamedFile> opened_names_;  // every DOS name opened in this run
  std::size_t kept_in_all_ = 0;
  ByteSink* stdout_sink_ = nullptr;
  bool stdout_redirected_ = false;
  bool stdout_written_ = false;
  int stdout_error_ = 0;
  std::vector<std::uint8_t> vectors_at_start_;
  std::optional<std::uint8_t> exit_code_;
};

}  // namespace pc
