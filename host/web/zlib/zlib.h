// The few gz* calls the font loader makes, for the browser build, where no zlib can be had: the
// site ships the console font already decompressed, so a plain read is all that is needed, the
// way zlib itself reads a file that is not compressed. A compressed file is refused with a reason
// rather than parsed as garbage.
#pragma once

#include <cerrno>
#include <cstdio>

#include <stdio.h>  // fdopen

inline constexpr int Z_ERRNO = -1;
inline constexpr int Z_DATA_ERROR = -3;

struct LystranPlainGz {
  std::FILE* file;
  bool checked_magic;
  int error;
};
using gzFile = LystranPlainGz*;

inline gzFile gzopen(const char* path, const char* mode) {
  std::FILE* file = std::fopen(path, mode);
  if (!file) return nullptr;
  return new LystranPlainGz{file, false, 0};
}

inline gzFile gzdopen(int fd, const char* mode) {
  std::FILE* file = ::fdopen(fd, mode);
  if (!file) return nullptr;
  return new LystranPlainGz{file, false, 0};
}

inline int gzread(gzFile gz, void* buffer, unsigned size) {
  const std::size_t n = std::fread(buffer, 1, size, gz->file);
  if (std::ferror(gz->file)) {
    gz->error = Z_ERRNO;
    return -1;
  }
  if (!gz->checked_magic && n > 0) {
    gz->checked_magic = true;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    if (n >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b) {
      gz->error = Z_DATA_ERROR;
      return -1;
    }
  }
  return static_cast<int>(n);
}

inline const char* gzerror(gzFile gz, int* code) {
  *code = gz->error;
  return gz->error == Z_DATA_ERROR ? "gzip-compressed (this build reads only decompressed fonts)"
                                   : "read error";
}

inline int gzclose(gzFile gz) {
  const int result = std::fclose(gz->file);
  delete gz;
  return result;
}
