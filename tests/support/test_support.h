// Helpers shared by the tests: the console font, scratch folders, running the recorder.
#pragma once

#include <filesystem>
#include <string>

#include "pc/font.h"
#include "tools/document_tools.h"

namespace testing_support {

// The console font, loaded once; tests that need glyphs skip when it is not installed.
const pc::Font& ConsoleFont();
bool HaveConsoleFont();

using ScratchDir = document_tools::ScratchDir;

struct CommandResult {
  int status = -1;  // exit status, or -1 when the command could not run or was killed
  std::string out;
  std::string err;
};

// The whole file, bytes as they are; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& p);

// Runs a shell command line, capturing standard output and standard error.
CommandResult RunCommand(const std::string& command_line);

}  // namespace testing_support
