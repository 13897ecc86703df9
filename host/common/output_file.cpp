#include "host/common/output_file.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/magic.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <random>
#include <tuple>

namespace host {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBufferSize = 4096;  // as stdio would: a trace on the real clock shows up soon

// The temporaries a sudden end must remove. A signal handler walks this table, so it only ever
// grows, a chunk at a time, each chunk linked in whole with an atomic pointer; a slot's path is
// written before the slot is marked live. Claiming and giving back a slot is for the threads
// themselves, under a mutex the handler never takes.
constexpr int kChunkSlots = 64;
struct Slot {
  std::atomic<bool> live{false};
  bool claimed = false;  // guarded by g_table_mutex
  char path[PATH_MAX] = {};
};
struct Chunk {
  Slot slots[kChunkSlots];
  std::atomic<Chunk*> next{nullptr};
};
Chunk g_first_chunk;
std::mutex g_table_mutex;

std::atomic<int> g_unfinished{0};
std::atomic<int> g_published{0};
std::atomic<OutputStepHook> g_hook{nullptr};

void Notify(OutputStep step, const fs::path& file) {
  if (const OutputStepHook hook = g_hook.load()) hook(step, file);
}

Slot* ClaimSlot() {
  std::lock_guard lock(g_table_mutex);
  for (Chunk* chunk = &g_first_chunk;;) {
    for (Slot& slot : chunk->slots) {
      if (!slot.claimed) {
        slot.claimed = true;
        return &slot;
      }
    }
    Chunk* next = chunk->next.load(std::memory_order_acquire);
    if (!next) {
      next = new Chunk;
      chunk->next.store(next, std::memory_order_release);
    }
    chunk = next;
  }
}

void ReleaseSlot(Slot* slot) {
  slot->live.store(false, std::memory_order_release);
  std::lock_guard lock(g_table_mutex);
  slot->claimed = false;
}

// Holds back every signal but those of a fault in this thread, for a step that must not be cut in
// two: creating a temporary and entering it in the table, or the renames of one set of outputs.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t all;
    sigfillset(&all);
    for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&all, s);
    pthread_sigmask(SIG_BLOCK, &all, &before_);
  }
  ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t before_;
};

std::string Reason(int error_number) {
  switch (error_number) {
    case ENOSPC: return "no space left on the device";
    case EDQUOT: return "disk quota exceeded";
    case EACCES:
    case EPERM: return "permission denied";
    case EROFS: return "read-only file system";
    case ENOENT: return "no such folder";
    case ENOTDIR: return "a part of the path is not a folder";
    case EISDIR: return "it is a folder";
    case EPIPE: return "nothing reads from it any more (broken pipe)";
    case ENXIO: return "no device or reader behind it";
    case EFBIG: return "file too large";
    case ENAMETOOLONG: return "name too long";
    case ELOOP: return "a loop of symbolic links";
    case EMFILE:
    case ENFILE: return "too many files open at once";
    case EINTR: return "interrupted";
    default: return std::strerror(error_number);
  }
}

// Names of the standard streams that must be written through the descriptor the process already
// has: opening them again would start a regular file behind them at offset 0.
int InheritedDescriptorName(const std::string& t) {
  if (t == "/dev/stdout") return STDOUT_FILENO;
  if (t == "/dev/stderr") return STDERR_FILENO;
  const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
  for (const std::string& prefix : {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
                                    std::string("/proc/thread-self/fd/"), own}) {
    const std::size_t n = prefix.size();
    if (t.size() > n && t.compare(0, n, prefix) == 0 &&
        t.find_first_not_of("0123456789", n) == std::string::npos && t.size() - n < 6) {
      return std::stoi(t.substr(n));
    }
  }
  return -1;
}

// The same, through any spelling (/dev/./stdout) and any link on the way (/dev/stdout itself is a
// link to /proc/self/fd/1).
int InheritedDescriptor(const fs::path& target) {
  fs::path p = target;
  for (int hops = 0; hops < 40; ++hops) {
    if (const int fd = InheritedDescriptorName(p.lexically_normal().native()); fd >= 0) return fd;
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return -1;
    std::error_code ec;
    const fs::path link = fs::read_symlink(p, ec);
    if (ec) return -1;
    p = link.is_absolute() ? link : p.parent_path() / link;
  }
  return -1;
}

// The kernel's own file systems: their "regular files" are settings and triggers, not storage, and
// nothing can be renamed over them.
bool OnKernelFileSystem(const fs::path& p) {
  struct statfs fs_info {};
  if (::statfs(p.c_str(), &fs_info) != 0) return false;
  switch (static_cast<unsigned long>(fs_info.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC:
    case PSTOREFS_MAGIC:
      return true;
    default:
      return false;
  }
}

fs::path FolderOf(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : fs::path("."); }

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

bool InMyGroups(gid_t gid) {
  if (gid == ::getegid()) return true;
  const int n = ::getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  const int got = ::getgroups(n, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

std::string UserName(uid_t uid) {
  const passwd* pw = ::getpwuid(uid);
  return pw ? std::string(pw->pw_name) + " (uid " + std::to_string(uid) + ")" : "uid " + std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  const group* gr = ::getgrgid(gid);
  return gr ? std::string(gr->gr_name) + " (gid " + std::to_string(gid) + ")" : "gid " + std::to_string(gid);
}

std::string RandomSuffix() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::mt19937_64 generator{std::random_device{}() ^ (static_cast<std::uint64_t>(::getpid()) << 32)};
  std::string s(6, 'x');
  for (char& c : s) c = kChars[generator() % (sizeof kChars - 1)];
  return s;
}

// The folders a set of outputs is renamed into, each opened and locked with flock for as long as
// the object lives, in the order of their device and inode so that two runs cannot each hold one
// the other waits for. A folder that cannot be opened (no read permission) goes unlocked.
class FolderLocks {
 public:
  explicit FolderLocks(const std::vector<fs::path>& folders) {
    for (const fs::path& path : folders) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) continue;
      struct stat st {};
      if (::fstat(fd, &st) != 0 || std::any_of(held_.begin(), held_.end(), [&](const Folder& f) {
            return f.dev == st.st_dev && f.ino == st.st_ino;
          })) {
        ::close(fd);
        continue;
      }
      held_.push_back({fd, st.st_dev, st.st_ino, path});
    }
    std::sort(held_.begin(), held_.end(),
              [](const Folder& a, const Folder& b) { return std::tie(a.dev, a.ino) < std::tie(b.dev, b.ino); });
    for (const Folder& f : held_) {
      while (::flock(f.fd, LOCK_EX) != 0 && errno == EINTR) {
      }
      Notify(OutputStep::kFolderLocked, f.path);
    }
  }
  ~FolderLocks() {
    for (const Folder& f : held_) ::close(f.fd);
  }
  FolderLocks(const FolderLocks&) = delete;
  FolderLocks& operator=(const FolderLocks&) = delete;

  // The renames themselves on the disk. Where the file system cannot sync a folder the files are
  // there all the same, so a failure here is not the run's.
  void sync() const {
    for (const Folder& f : held_) {
      ::fsync(f.fd);
      Notify(OutputStep::kFolderSynced, f.path);
    }
  }

 private:
  struct Folder {
    int fd;
    dev_t dev;
    ino_t ino;
    fs::path path;
  };
  std::vector<Folder> held_;
};

}  // namespace

fs::path ResolveOutputTarget(const fs::path& target) {
  fs::path p = target;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::error_code ec;
    const fs::path link = fs::read_symlink(p, ec);
    if (ec) return p;
    p = link.is_absolute() ? link : p.parent_path() / link;
  }
  return p;
}

std::string ReplacementProblem(const fs::path& target) {
  if (InheritedDescriptor(target) >= 0) return "";
  struct stat st {};
  if (::stat(ResolveOutputTarget(target).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  if (::geteuid() == 0) return "";  // may give any file to anyone
  if (st.st_uid != ::geteuid()) {
    return "it belongs to " + UserName(st.st_uid) + "; replaced by this run it would belong to you";
  }
  if (!InMyGroups(st.st_gid)) {
    return "its group, " + GroupName(st.st_gid) + ", is not one of yours; replaced by this run it would be in yours";
  }
  return "";
}

OutputFile::OutputFile(const fs::path& target) : target_(target) {
  buffer_.reserve(kBufferSize);
  const auto refuse_because = [&](const std::string& why) { throw OutputError("cannot write " + target_.string() + ": " + why); };
  const auto refuse = [&](int error_number) { refuse_because(Reason(error_number)); };

  if (const int inherited = InheritedDescriptor(target); inherited >= 0) {
    fd_ = ::fcntl(inherited, F_DUPFD_CLOEXEC, 3);
    if (fd_ < 0) refuse(errno == EBADF ? ENXIO : errno);
    direct_ = true;
    path_ = target;
    counted_ = true;
    g_unfinished.fetch_add(1);
    return;
  }

  final_ = ResolveOutputTarget(target);
  const fs::path folder = FolderOf(final_);
  struct stat st {};
  const bool exists = ::stat(final_.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) refuse(errno);  // a loop of links, a folder closed to us...
  if (exists && S_ISDIR(st.st_mode)) refuse(EISDIR);
  if (exists && !S_ISREG(st.st_mode)) {
    // A device, a FIFO or a socket: written as it is, never replaced. No O_TRUNC, nothing there to keep.
    do {
      fd_ = ::open(final_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) refuse(errno);
    direct_ = true;
    path_ = target;
    counted_ = true;
    g_unfinished.fetch_add(1);
    return;
  }
  if (OnKernelFileSystem(exists ? final_ : folder)) {
    refuse_because("it is on one of the kernel's own file systems (/proc, /sys), where no output can be stored");
  }
  // Replacing a file this user could not write would be more than a plain create allows.
  if (exists && ::access(final_.c_str(), W_OK) != 0) refuse(errno);
  mode_ = exists ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());

  // Until it is finished the temporary is for this process alone (0600); it gets its mode at the end.
  std::string base = final_.filename().string();
  if (base.size() > 200) base.resize(200);  // room for the suffix within NAME_MAX
  Slot* slot = ClaimSlot();
  int error_number = EEXIST;
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    fs::path candidate = folder / ("." + base + "." + RandomSuffix());
    std::error_code ec;
    const fs::path absolute = fs::absolute(candidate, ec);
    const std::string entry = ec ? candidate.native() : absolute.native();  // what a handler unlinks
    if (entry.size() >= PATH_MAX) {
      error_number = ENAMETOOLONG;
      break;
    }
    // Created and entered in the table as one step: a signal that ends the process at once finds
    // either no file or a file it removes.
    HeldSignals held;
    fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    error_number = errno;
    if (fd_ >= 0) {
      path_ = std::move(candidate);
      Notify(OutputStep::kCreated, path_);
      std::memcpy(slot->path, entry.c_str(), entry.size() + 1);
      slot->live.store(true, std::memory_order_release);
      slot_ = slot;
      counted_ = true;
      g_unfinished.fetch_add(1);
    } else if (error_number != EEXIST) {
      break;
    }
  }
  if (fd_ < 0) {
    ReleaseSlot(slot);
    refuse(error_number);
  }

  if (exists) {
    // The owner and group now, while the temporary holds nothing: refused here (root without the
    // right to give files away), the run has not begun.
    struct stat mine {};
    if (::fstat(fd_, &mine) == 0 && (mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) &&
        ::fchown(fd_, mine.st_uid != st.st_uid ? st.st_uid : static_cast<uid_t>(-1),
                 mine.st_gid != st.st_gid ? st.st_gid : static_cast<gid_t>(-1)) != 0) {
      const int e = errno;
      abandon();
      refuse_because("it cannot be replaced keeping its owner and group (" + UserName(st.st_uid) + ", " +
                     GroupName(st.st_gid) + "): " + Reason(e));
    }
  }
}

OutputFile::~OutputFile() {
  if (!published_) abandon();
}

void OutputFile::write_out(const char* data, std::size_t size) noexcept {
  while (size > 0 && ok()) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

bool OutputFile::write(const void* data, std::size_t size) noexcept {
  if (!ok() || fd_ < 0) return false;
  const char* bytes = static_cast<const char*>(data);
  if (buffer_.size() + size > kBufferSize) {
    if (!flush()) return false;
    if (size >= kBufferSize) {
      write_out(bytes, size);
      return ok();
    }
  }
  buffer_.insert(buffer_.end(), bytes, bytes + size);
  return true;
}

bool OutputFile::flush() noexcept {
  if (!ok() || fd_ < 0) return false;
  write_out(buffer_.data(), buffer_.size());
  buffer_.clear();
  return ok();
}

void OutputFile::fail(int error_number) noexcept {
  if (ok()) error_ = error_number ? error_number : EIO;
}

void OutputFile::fail(const std::string& message) {
  if (ok()) message_ = message;
}

std::string OutputFile::failure() const {
  return "cannot write " + target_.string() + ": " + (message_.empty() ? Reason(error_) : message_);
}

void OutputFile::check() const {
  if (!ok()) throw OutputError(failure());
}

void OutputFile::finish() {
  if (finished_) return;
  if (abandoned_) fail("it was given up before it was complete");
  flush();
  check();
  if (!direct_) {
    // The mode after the last byte: a write by anyone but root clears the set-user and set-group bits.
    if (::fchmod(fd_, mode_) != 0) fail(errno);
    if (ok() && ::fsync(fd_) != 0 && errno != EINVAL) fail(errno);
    if (ok()) Notify(OutputStep::kSynced, path_);
  }
  if (::close(fd_) != 0 && errno != EINTR) fail(errno);
  fd_ = -1;
  check();
  finished_ = true;
}

void OutputFile::rename_over_target() {
  if (published_) return;
  if (!direct_) {
    if (::rename(path_.c_str(), final_.c_str()) != 0) {
      fail(errno);
      abandon();
      check();
    }
    Notify(OutputStep::kRenamed, final_);
    ReleaseSlot(static_cast<Slot*>(slot_));
    slot_ = nullptr;
  }
  published_ = true;
  if (counted_) {
    counted_ = false;
    g_unfinished.fetch_sub(1);
  }
  g_published.fetch_add(1);
}

void OutputFile::publish() { PublishAll({this}); }

void OutputFile::abandon() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  abandoned_ = true;
  if (slot_) {
    ::unlink(path_.c_str());
    ReleaseSlot(static_cast<Slot*>(slot_));
    slot_ = nullptr;
  }
  if (counted_) {
    counted_ = false;
    g_unfinished.fetch_sub(1);
  }
}

void PublishAll(const std::vector<OutputFile*>& files) {
  const auto abandon_all = [&files] {
    for (OutputFile* f : files) {
      if (!f->published_) f->abandon();
    }
  };
  try {
    for (OutputFile* f : files) f->finish();
  } catch (...) {
    abandon_all();
    throw;
  }
  std::vector<fs::path> folders;
  for (const OutputFile* f : files) {
    if (!f->direct_ && !f->published_) folders.push_back(FolderOf(f->final_));
  }
  // Waited for with the signals let through: a lock someone else holds must not make the run
  // deaf to a second Ctrl+C.
  const FolderLocks locks(folders);
  try {
    const HeldSignals held;
    for (OutputFile* f : files) f->rename_over_target();
  } catch (...) {
    abandon_all();
    throw;
  }
  locks.sync();
}

void RemoveTemporaries() noexcept {
  for (Chunk* chunk = &g_first_chunk; chunk; chunk = chunk->next.load(std::memory_order_acquire)) {
    for (Slot& slot : chunk->slots) {
      if (slot.live.load(std::memory_order_acquire)) ::unlink(slot.path);
    }
  }
}

int UnfinishedOutputs() noexcept { return g_unfinished.load(); }
int PublishedOutputs() noexcept { return g_published.load(); }

void SetOutputStepHook(OutputStepHook hook) { g_hook.store(hook); }

}  // namespace host
