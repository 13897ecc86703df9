/*
 * Locates a console font on the host and turns it into a pc::Font, from a plain or gzip-compressed
 * file. The path comes from an environment variable if that is set and not empty, otherwise from
 * the first regular file in a fixed list of places; the file is then opened, inflated whole into
 * memory and parsed. Failures on the way travel as exceptions up to LoadConsoleFont, which turns
 * them into an error text and an empty result.
 */
#include "host/common/console_font.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <system_error>

namespace host {

namespace {

const char* FileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Checked before a byte is read; see ReadConsoleFont.
int OpenRegularFile(const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before fstat could
  // reveal what it is.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw std::runtime_error("cannot open font " + path.string() + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first, since close may overwrite errno.
    const int e = errno;
    ::close(fd);
    throw std::runtime_error("cannot open font " + path.string() + ": " + std::strerror(e));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw std::runtime_error("cannot use font " + path.string() + ": it is " + FileKind(st.st_mode) +
                             ", not a regular file");
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// zlib reads a plain file as it is, so one path serves both kinds.
std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path) {
  const int fd = OpenRegularFile(path);
  // gzdopen can fail for lack of memory without setting errno; clearing it keeps a stale error out
  // of the message.
  errno = 0;
  gzFile file = gzdopen(fd, "rb");
  if (!file) {
    // A failed gzdopen leaves the descriptor with the caller; after a successful one, gzclose
    // closes it.
    std::string reason = errno ? std::strerror(errno) : "out of memory";
    ::close(fd);
    throw std::runtime_error("cannot open font " + path.string() + ": " + reason);
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[8192];
  for (;;) {
    int n = gzread(file, chunk, sizeof chunk);
    if (n < 0) {
      int code = 0;
      // The text belongs to the gzFile, so it is copied before gzclose; Z_ERRNO means the real
      // cause is in errno.
      std::string reason = gzerror(file, &code);
      if (code == Z_ERRNO) reason = std::strerror(errno);
      gzclose(file);
      throw std::runtime_error("cannot read font " + path.string() + ": " + reason);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
    // Counts inflated bytes, so a small file that expands enormously is stopped at most one
    // 8192-byte chunk past the limit.
    if (bytes.size() > pc::Font::kMaxBytes) {
      gzclose(file);
      throw std::runtime_error(path.string() + ": not a PSF font (too large)");
    }
  }
  gzclose(file);
  return bytes;
}

}  // namespace

std::vector<std::filesystem::path> ConsoleFontPlaces() {
  std::vector<std::filesystem::path> places;
  for (const char* dir :
       {"/usr/share/consolefonts", "/usr/share/kbd/consolefonts", "/usr/lib/kbd/consolefonts"}) {
    for (const char* name :
         {"default8x16.psf.gz", "default8x16.psfu.gz", "default8x16.psf", "default8x16.psfu"}) {
      places.push_back(std::filesystem::path(dir) / name);
    }
  }
  return places;
}

std::optional<std::filesystem::path> FindConsoleFont() {
  // Returned unchecked: a wrong choice then fails in ReadConsoleFont instead of being silently
  // replaced by a listed font.
  if (const char* chosen = std::getenv(kFontVariable); chosen && *chosen) {
    return std::filesystem::path(chosen);
  }
  for (const auto& place : ConsoleFontPlaces()) {
    // With an error code the test does not throw, so a place that cannot be examined is skipped.
    std::error_code ec;
    if (std::filesystem::is_regular_file(place, ec)) return place;
  }
  return std::nullopt;
}

pc::Font ReadConsoleFont(const std::filesystem::path& path) {
  return pc::Font::parse(ReadAll(path), path.string());
}

std::optional<pc::Font> LoadConsoleFont(std::string& error) {
  const auto path = FindConsoleFont();
  if (!path) {
    error = "no 8x16 console font found; looked for $" + std::string(kFontVariable);
    for (const auto& place : ConsoleFontPlaces()) error += ", " + place.string();
    error += " (install the Debian package console-data, or set " + std::string(kFontVariable) +
             " to a PSF font)";
    return std::nullopt;
  }
  try {
    return ReadConsoleFont(*path);
  } catch (const std::exception& e) {
    error = e.what();
    if (const char* chosen = std::getenv(kFontVariable); chosen && *chosen) error += " (chosen by $" + std::string(kFontVariable) + ")";
    return std::nullopt;
  }
}

}  // namespace host
