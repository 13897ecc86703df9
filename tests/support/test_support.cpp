/*
 * Loads the console font once per test process and runs shell commands with their two output
 * streams caught in scratch files, which are read back whole.
 */
#include "support/test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>

#include "host/common/console_font.h"

namespace testing_support {

namespace {
std::optional<pc::Font>& FontSlot() {
  // The initializer runs on first use only. A font that is missing or cannot be read leaves the
  // slot empty for the rest of the process, and no second attempt is made.
  static std::optional<pc::Font> font = []() -> std::optional<pc::Font> {
    auto path = host::FindConsoleFont();
    if (!path) return std::nullopt;
    try {
      return host::ReadConsoleFont(*path);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }();
  return font;
}

}  // namespace

bool HaveConsoleFont() { return FontSlot().has_value(); }

const pc::Font& ConsoleFont() {
  // Callers get a valid reference even without a font, since a default one stands in.
  static const pc::Font blank{};
  return FontSlot() ? *FontSlot() : blank;
}

CommandResult RunCommand(const std::string& command_line) {
  ScratchDir tmp;
  auto out = tmp.path() / "out", err = tmp.path() / "err";
  std::string full = command_line + " >'" + out.string() + "' 2>'" + err.string() + "' </dev/null";
  int raw = std::system(full.c_str());
  CommandResult r;
  // The status stays -1 unless the shell ran and exited normally.
  if (raw != -1 && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  return r;
}

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace testing_support
