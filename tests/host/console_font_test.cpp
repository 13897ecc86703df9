// Finding and reading the console font: gzip-compressed or plain, only a regular file, the
// environment variable, and messages that name the file.
#include "host/common/console_font.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/psf_fonts.h"
#include "support/test_support.h"

namespace {

using testing_support::Marker;
using testing_support::MarkerOf;
using testing_support::Psf1;
using testing_support::Psf2;
using testing_support::ScratchDir;

std::string ReadError(const std::filesystem::path& path) {
  try {
    host::ReadConsoleFont(path);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(loaded)";
}

// $LYSTRAN_FONT set for the life of the object, as it was before afterwards.
class FontVariable {
 public:
  explicit FontVariable(const char* value) {
    if (const char* before = std::getenv(host::kFontVariable)) saved_ = before;
    ::setenv(host::kFontVariable, value, 1);
  }
  ~FontVariable() {
    if (saved_) {
      ::setenv(host::kFontVariable, saved_->c_str(), 1);
    } else {
      ::unsetenv(host::kFontVariable);
    }
  }

 private:
  std::optional<std::string> saved_;
};

TEST(ConsoleFontFile, PlainAndGzipCompressed) {
  ScratchDir dir;
  std::vector<std::vector<unsigned>> table(256);
  table[65] = {'A'};
  const std::string bytes = Psf1(256, 16, &table);
  EXPECT_EQ(MarkerOf(host::ReadConsoleFont(dir.write("f.psf", bytes)), 'A'), Marker(65));

  auto path = dir.path() / "f.psf.gz";
  gzFile out = gzopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size()));
  gzclose(out);
  EXPECT_EQ(MarkerOf(host::ReadConsoleFont(path), 'A'), Marker(65));
}

TEST(ConsoleFontFile, ErrorsNameTheFile) {
  ScratchDir dir;
  struct Case {
    const char* what;
    std::optional<std::string> file;  // nullopt: does not exist
    std::string message;
  };
  const Case cases[] = {
      {"missing", std::nullopt, "cannot open font"},
      {"not a font", "hello, world\n", "not a PSF font"},
      {"empty", "", "not a PSF font"},
      {"truncated PSF1", Psf1(256, 16, nullptr).substr(0, 1000), "not a PSF font"},
      {"over the size limit", std::string(pc::Font::kMaxBytes + 1, 'x'), "not a PSF font (too large)"},
      {"8x14 PSF1", Psf1(256, 14, nullptr), "glyphs are 8x14, need 8x16"},
      {"9x16 PSF2", Psf2(256, 9, 16, nullptr), "glyphs are 9x16, need 8x16"},
      {"8x8 PSF2", Psf2(256, 8, 8, nullptr), "glyphs are 8x8, need 8x16"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto path = dir.path() / ("font" + std::to_string(n++));
    if (c.file) dir.write(path.filename().string(), *c.file);
    std::string message = ReadError(path);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_NE(message.find(path.string()), std::string::npos) << message;
  }
}

// Only a regular file can be a font: anything else is refused at once, before a byte is read,
// by the reader and so by both programs, which print its message and end with status 1.
TEST(ConsoleFontFile, OnlyARegularFileIsOpened) {
  ScratchDir dir;
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);  // no writer: a blocking open would hang
  std::filesystem::create_directory(dir.path() / "fonts");
  std::filesystem::create_symlink(dir.path() / "fifo", dir.path() / "link.psf");
  struct Case {
    const char* what;
    std::filesystem::path path;
    std::string kind;
  };
  const Case cases[] = {
      {"FIFO", dir.path() / "fifo", "a FIFO"},
      {"symlink to a FIFO", dir.path() / "link.psf", "a FIFO"},
      {"/dev/zero", "/dev/zero", "a character device"},
      {"directory", dir.path() / "fonts", "a directory"},
  };
  const std::filesystem::path recorder = LYSTRAN_RECORDER;
  const std::filesystem::path window = recorder.parent_path() / "lystran";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = ReadError(c.path);
    EXPECT_NE(message.find(c.path.string()), std::string::npos) << message;
    EXPECT_NE(message.find("it is " + c.kind + ", not a regular file"), std::string::npos) << message;

    for (const std::filesystem::path& program : {recorder, window}) {
      if (!std::filesystem::exists(program)) continue;  // the window program is not built everywhere
      const testing_support::CommandResult r = testing_support::RunCommand(
          "cd '" + dir.path().string() + "' && timeout 20 env " + host::kFontVariable + "='" + c.path.string() +
          "' '" + program.string() + "'" + (program == recorder ? " --keys 1:esc" : ""));
      EXPECT_EQ(r.status, 1) << program << ": " << r.err;
      EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << program << ": " << r.err;
    }
  }
}

TEST(ConsoleFontFile, EnvironmentVariableChoosesTheFont) {
  {
    FontVariable chosen("/nowhere/font.psf");
    EXPECT_EQ(host::FindConsoleFont(), std::filesystem::path("/nowhere/font.psf"));
    // Loading then names the file and the variable that chose it.
    std::string error;
    EXPECT_FALSE(host::LoadConsoleFont(error));
    EXPECT_NE(error.find("cannot open font /nowhere/font.psf: "), std::string::npos) << error;
    EXPECT_NE(error.find("(chosen by $LYSTRAN_FONT)"), std::string::npos) << error;
  }
  auto places = host::ConsoleFontPlaces();
  EXPECT_NE(std::find(places.begin(), places.end(), "/usr/share/consolefonts/default8x16.psf.gz"),
            places.end());
}

}  // namespace
