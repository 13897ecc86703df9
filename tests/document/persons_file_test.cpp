// Reading a person's file: whatever the path names, one clear line or the bytes; a huge file
// read only as far as the shown lines need; the file left as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>

#include "host/document/document_prep.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using document_prep::PersonsFile;
using document_prep::ReadPersonsFile;

// The ids the forked child takes on when the tests run as root; 65534 is the usual number for
// nobody and nogroup on Linux.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

std::string Numbered(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

TEST(ReadPersonsFile, ABadPathIsOneLineNamingTheFileAndWhy) {
  testing_support::ScratchDir dir;
  const fs::path file = dir.write("notes.txt", "text\n");
  struct Case {
    const char* what;
    // A function rather than a path, so the link, pipe or socket is made inside the loop, where a
    // failure in making it is reported under the case's name.
    std::function<fs::path()> make;
    std::string reason;  // after "cannot read PATH: "
  };
  const Case cases[] = {
      {"missing", [&] { return dir.path() / "missing.txt"; }, "No such file or directory"},
      {"a link to nothing",
       [&] {
         fs::create_symlink(dir.path() / "gone.txt", dir.path() / "dangling.txt");
         return dir.path() / "dangling.txt";
       },
       "No such file or directory"},
      {"under a file", [&] { return file / "inside.txt"; }, "Not a directory"},
      {"a folder",
       [&] {
         fs::create_directory(dir.path() / "folder");
         return dir.path() / "folder";
       },
       "it is a folder, not a file"},
      {"a named pipe",
       [&] {
         const fs::path p = dir.path() / "pipe";
         EXPECT_EQ(::mkfifo(p.c_str(), 0644), 0) << std::strerror(errno);
         return p;
       },
       "it is a named pipe, not a file"},
      {"a device", [] { return fs::path("/dev/null"); }, "it is a device, not a file"},
      {"a link to a device",
       [&] {
         fs::create_symlink("/dev/zero", dir.path() / "zero.txt");
         return dir.path() / "zero.txt";
       },
       "it is a device, not a file"},
      {"a socket",
       [&] {
         const fs::path p = dir.path() / "socket";
         // Binding is what creates the socket's file. Closing the descriptor does not remove it,
         // so the path still names a socket when it is read.
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // The struct is zeroed and the copy stops one byte short of the array, so the path stays
         // terminated.
         std::strncpy(address.sun_path, p.c_str(), sizeof address.sun_path - 1);
         EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
             << std::strerror(errno);
         ::close(fd);
         return p;
       },
       "it is a socket, not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = c.make();
    const PersonsFile read = ReadPersonsFile(path);
    EXPECT_FALSE(read.ok());
    EXPECT_EQ(read.error, "cannot read " + path.string() + ": " + c.reason);
    EXPECT_EQ(read.error.find('\n'), std::string::npos);
    EXPECT_TRUE(read.bytes.empty());
    // Preparing has to pass the reader's error on unchanged. The path is made once per case, so
    // both calls meet the same object.
    EXPECT_EQ(document_prep::PreparePersonsFile(path).error, read.error);
  }
  // With an empty path there is no name to put in the usual message, so it has its own wording.
  EXPECT_EQ(ReadPersonsFile("").error, "cannot read a file without a name");
}

TEST(ReadPersonsFile, AFileThePersonMayNotReadIsPermissionDenied) {
  testing_support::ScratchDir dir;
  const fs::path file = dir.write("secret.txt", "text\n");
  ASSERT_EQ(::chmod(file.c_str(), 0), 0);
  // Lets nobody search the scratch folder, so that the refusal comes from the file's mode 0 and
  // not from this folder.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string expected = "cannot read " + file.string() + ": Permission denied";
  if (::geteuid() != 0) {
    EXPECT_EQ(ReadPersonsFile(file).error, expected);
    return;
  }
  // Root reads anything: the read runs as nobody, in a child, and reports over a pipe.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit on both paths, so it never goes on into the rest of the test or
  // runs the parent's exit handlers.
  if (child == 0) {
    ::close(pipe_fds[0]);
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups. Status 3 tells the parent that the switch failed.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0)
      ::_exit(3);
    const std::string error = ReadPersonsFile(file).error;
    (void)!::write(pipe_fds[1], error.data(), error.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string error;
  char buffer[512];
  // Reads until end of file, which comes only when no write end is open; that is why the parent
  // closes its own copy first. Draining the pipe before waitpid also keeps the child from blocking
  // on a full pipe.
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    error.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Checked before the text is compared, because a child that could not switch has written
  // nothing.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot become nobody";
  EXPECT_EQ(error, expected);
}

TEST(ReadPersonsFile, ARegularFileIsReadWhole) {
  testing_support::ScratchDir dir;
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(3);
  std::string binary(300 * 1024, '\0');
  for (char& c : binary) c = static_cast<char>(random());
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {{"empty", ""}, {"text", Numbered(1200)}, {"binary", binary}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = dir.write("file.txt", c.bytes);
    // The link is left over from the previous case, and create_symlink throws if the name exists.
    // In the first round there is nothing to remove, which fs::remove accepts.
    fs::remove(dir.path() / "link.txt");
    fs::create_symlink(file, dir.path() / "link.txt");
    for (const fs::path& path : {file, dir.path() / "link.txt"}) {
      const PersonsFile read = ReadPersonsFile(path);
      ASSERT_TRUE(read.ok()) << read.error;
      EXPECT_TRUE(read.whole_file);
      EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), c.bytes);
    }
  }
  // Read whole, a file's lines are all counted for the note.
  const auto prepared = document_prep::PreparePersonsFile(dir.write("lines.txt", Numbered(1200)));
  ASSERT_TRUE(prepared.ok()) << prepared.error;
  EXPECT_EQ(document_prep::ShownLinesNote(prepared.document),
            "showing the first 501 of 1200 lines");
  // An empty file is a success with no lines, not an error.
  const auto empty = document_prep::PreparePersonsFile(dir.write("empty.txt", ""));
  ASSERT_TRUE(empty.ok()) << empty.error;
  EXPECT_EQ(empty.document.bytes, "");
  EXPECT_EQ(empty.document.shown_lines, 0u);
}

TEST(ReadPersonsFile, AHugeFileIsReadOnlyAsFarAsTheShownLinesNeed) {
  testing_support::ScratchDir dir;
  const fs::path sparse = dir.path() / "sparse.txt";  // 3 GB of NUL bytes, stored as nothing
  {
    const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const bool made = ::ftruncate(fd, off_t{3} << 30) == 0;
    ::close(fd);
    // Some file systems cannot hold a file of this size; that says nothing about the reader, so
    // the test is skipped.
    if (!made) GTEST_SKIP() << "cannot make a 3 GB sparse file here: " << std::strerror(errno);
  }
  std::string text;  // real lines past the whole-file limit
  while (text.size() <= document_prep::kWholeFileLimit) text += Numbered(10000);
  const fs::path large = dir.write("large.txt", text);

  for (const fs::path& path : {sparse, large}) {
    SCOPED_TRACE(path.filename().string());
    const PersonsFile read = ReadPersonsFile(path);
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_FALSE(read.whole_file);
    // A loose bound of 1 MiB: the first 501 lines of the large file take only 4401 bytes.
    EXPECT_LE(read.bytes.size(), std::size_t{1} << 20);
    if (path == large) {
      // Fourteen bytes are the first two lines. Only the large file has them; the sparse one holds
      // NULs.
      EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.begin() + 14), "line 1\nline 2\n");
    }
    const auto prepared = document_prep::PreparePersonsFile(path);
    ASSERT_TRUE(prepared.ok()) << prepared.error;
    // Expected of the sparse file too, which has no newline at all, so shown lines cannot depend
    // on newlines alone.
    EXPECT_EQ(prepared.document.shown_lines, 501u);
    EXPECT_EQ(document_prep::ShownLinesNote(prepared.document),
              "showing the first 501 lines of a longer file");
  }
}

TEST(ReadPersonsFile, ReadsNoMoreThanTheLimitWhenTheLinesNeverComplete) {
  // Zero-width spaces only: the bytes go on and the first line never ends.
  testing_support::ScratchDir dir;
  // Each character takes three bytes. The loop ends more than 4096 bytes past the limit, so
  // stopping at the limit and reading to the end give different sizes.
  std::string nothing;
  while (nothing.size() <= document_prep::kWholeFileLimit + 4096) nothing += "\xe2\x80\x8b";
  const PersonsFile read = ReadPersonsFile(dir.write("nothing.txt", nothing));
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_FALSE(read.whole_file);
  // Exactly the limit, even if that cuts a three-byte character.
  EXPECT_EQ(read.bytes.size(), document_prep::kWholeFileLimit);
}

// What must be equal before and after a read. The access time is left out, since reading may move
// it.
struct FileState {
  ino_t inode;
  off_t size;
  mode_t mode;
  // The change time also moves on a chmod or rename, so it shows a change that was later undone.
  timespec modified, changed;
  std::string bytes;
  // Names of the entries beside the file, which would reveal a temporary file left behind.
  std::set<std::string> folder;
};

FileState StateOf(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0);
  FileState state{info.st_ino,
                  info.st_size,
                  info.st_mode,
                  info.st_mtim,
                  info.st_ctim,
                  testing_support::ReadFile(file),
                  {}};
  for (const auto& entry : fs::directory_iterator(file.parent_path()))
    state.folder.insert(entry.path().filename());
  return state;
}

TEST(ReadPersonsFile, LeavesTheFileAsItWas) {
  testing_support::ScratchDir dir;
  const fs::path file =
      dir.write("notes.txt", "caf\xc3\xa9\tand a line " + std::string(200, 'x') + "\n\x1a");
  // Done before the first snapshot, because chmod itself moves the change time compared below.
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  const FileState before = StateOf(file);
  const auto prepared = document_prep::PreparePersonsFile(file);
  ASSERT_TRUE(prepared.ok()) << prepared.error;
  const FileState after = StateOf(file);
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_EQ(after.size, before.size);
  EXPECT_EQ(after.mode, before.mode);
  EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec);
  EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec);
  EXPECT_EQ(after.changed.tv_sec, before.changed.tv_sec);
  EXPECT_EQ(after.changed.tv_nsec, before.changed.tv_nsec);
  EXPECT_EQ(after.bytes, before.bytes);
  EXPECT_EQ(after.folder, before.folder);
}

}  // namespace
