// Output files that appear whole or not at all.
//
// The bytes go to a temporary file beside the target (".NAME.XXXXXX" in the target's folder, so
// the rename stays on one file system), and the target is replaced by it only when the file is
// complete and synced to the disk. Until then the target keeps what it held; a failure, a signal
// that ends the process at once, or an OutputFile destroyed without being published removes the
// temporary.
//
// What a target is decides how it is written, not how its path is spelled: a regular file is
// replaced whole wherever it lives (/dev/shm/x, /proc/self/cwd/x); a device, a FIFO or a socket,
// and the standard streams by their names (/dev/stdout, /dev/fd/N), are written in place; a file of
// the kernel's own file systems (/proc, /sys) and a loop of symbolic links are refused.
//
// A new file gets the mode a plain create would give it (0666 less the umask); a replaced file
// keeps its owner, its group and its mode, set-user and set-group bits included (see
// ReplacementProblem for the files where that cannot be done). A symbolic link to a regular file
// stays a link: the file it names is replaced.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace host {

// "cannot write FILE: reason".
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where writing to `target` really lands: for a link to a regular file, the file it names.
std::filesystem::path ResolveOutputTarget(const std::filesystem::path& target);

// Why `target`, an existing regular file, cannot be replaced keeping its owner and group by this
// process (it is another user's, or of a group the user is not in); "" when it can, or when it is
// not there to replace. Asked before a run, so that the run is refused rather than failed at its end.
std::string ReplacementProblem(const std::filesystem::path& target);

class OutputFile {
 public:
  // Creates the temporary (or opens the target itself when it is written directly). Throws
  // OutputError naming `target`: a missing folder, no permission, a folder as target...
  explicit OutputFile(const std::filesystem::path& target);
  ~OutputFile();  // not published: the temporary goes, the target stays as it was
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::filesystem::path& target() const { return target_; }
  // The file the bytes go to: the temporary, or the target when it is written directly.
  const std::filesystem::path& path() const { return path_; }
  bool direct() const { return direct_; }

  // Buffered. The first failure is kept and every later write does nothing, so a writer that
  // cannot take exceptions (a C library's callback) can report it through ok(); check() throws it.
  bool write(const void* data, std::size_t size) noexcept;
  bool write(std::string_view bytes) noexcept { return write(bytes.data(), bytes.size()); }
  bool flush() noexcept;
  bool ok() const { return error_ == 0 && message_.empty(); }
  int error_number() const { return error_; }  // the errno of the first failed write, or 0
  void check() const;  // throws OutputError when a write has failed
  // A failure found by someone who wrote the file without write() (errno, or a message).
  void fail(int error_number) noexcept;
  void fail(const std::string& message);
  std::string failure() const;  // "cannot write FILE: reason"

  // Flushes, gives the temporary its final mode, syncs and closes: after it the temporary holds the
  // whole file on the disk. Throws OutputError.
  void finish();
  // Renames the finished temporary over the target, as PublishAll does for one file.
  void publish();
  // The temporary goes; the target stays as it was.
  void abandon() noexcept;

 private:
  friend void PublishAll(const std::vector<OutputFile*>& files);
  void write_out(const char* data, std::size_t size) noexcept;
  void rename_over_target();

  std::filesystem::path target_;  // as given, for messages
  std::filesystem::path final_;   // the file replaced at the end
  std::filesystem::path path_;
  bool direct_ = false;
  int fd_ = -1;
  void* slot_ = nullptr;  // in the table of temporaries a sudden end removes
  mode_t mode_ = 0;       // the published file's
  bool counted_ = false;  // among the unfinished outputs
  bool finished_ = false, published_ = false, abandoned_ = false;
  int error_ = 0;
  std::string message_;
  std::vector<char> buffer_;
};

// Finishes every file, then publishes them all: with the folders they go to locked (flock), so two
// runs publishing into one folder publish one set after the other, never a mixture; with the leave
// signals held back, so an end at once cannot come between two renames; and with each folder synced
// after its renames. On a failure nothing is published and all are abandoned.
void PublishAll(const std::vector<OutputFile*>& files);

// Async-signal-safe: removes every temporary not yet published or abandoned.
void RemoveTemporaries() noexcept;

// Async-signal-safe: how many outputs are open and not yet published or abandoned, and how many
// have been published, so that a sudden end can say which of the two it cut short.
int UnfinishedOutputs() noexcept;
int PublishedOutputs() noexcept;

// For tests: called at each step that decides what a crash or a signal leaves behind, with the
// file concerned. kCreated comes between the creation of a temporary and its entry in the table a
// sudden end walks, with the signals held back.
enum class OutputStep { kCreated, kSynced, kRenamed, kFolderLocked, kFolderSynced };
using OutputStepHook = void (*)(OutputStep step, const std::filesystem::path& file);
void SetOutputStepHook(OutputStepHook hook);

}  // namespace host
