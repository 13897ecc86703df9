// Helpers shared by the tests: the console font, scratch folders, running the recorder.
#pragma once

#include <filesystem>
#include <string>

#include "runtime/pc/font.h"

namespace testing_support {

// The console font, loaded once; tests that need glyphs skip when it is not installed.
const pc::Font& ConsoleFont();
bool HaveConsoleFont();

// A fresh empty folder under the system's temporary directory, removed by the destructor.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes `bytes` to a file in the folder and returns its path.
  std::filesystem::path write(const std::string& name, const std::string& bytes) const;

 private:
  std::filesystem::path path_;
};

struct CommandResult {
  int status = -1;  // exit status, or -1 when the command could not run or was killed
  std::string out;
  std::string err;
};

// Runs a shell command line, capturing standard output and standard error.
CommandResult RunCommand(const std::string& command_line);

}  // namespace testing_support
