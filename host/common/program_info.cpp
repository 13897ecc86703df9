#include "host/common/program_info.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <system_error>

#include "host/common/window_settings.h"

#ifndef LYSTRAN_VERSION
#error "LYSTRAN_VERSION must be defined by the build"
#endif
#ifndef LYSTRAN_DOCUMENT_FOLDER
#error "LYSTRAN_DOCUMENT_FOLDER (the installed document's folder) must be defined by the build"
#endif
#ifndef LYSTRAN_DOCUMENT_FOLDER_FROM_BIN
#error "LYSTRAN_DOCUMENT_FOLDER_FROM_BIN (that folder relative to the installed bin folder) must be defined"
#endif

namespace host {

namespace {

constexpr int kFileNotFound = 53;

// A path as a shell command line needs it.
std::string ShellWord(const std::string& path) {
  if (path.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+") == std::string::npos) {
    return path;
  }
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ViewerHelp() {
  const std::string installed = InstalledDocumentFolder().string();
  return std::string(
             "usage: lystran [--fill] [--crt] [--scale N] | --help | --version\n"
             "Shows nolt.txt of the current folder full screen, as it ran on a DOS PC with a VGA card,\n"
             "in a window. The program reads no command line of its own; the window's options are:\n"
             "  --fill      the picture fills the window at any size, 4:3, smoothly (--no-fill: the\n"
             "              largest whole multiple of 640x480 that fits, the default)\n"
             "  --crt       dark scan lines between the picture's rows, from twice the size up\n"
             "              (--no-crt: none, the default)\n"
             "  --scale N   the window opens at N times 640x480, 1 to 25 (default: the largest that\n"
             "              fits the screen)\n"
             "The same can stand in the settings file, one \"name = value\" a line (fill = true,\n"
             "crt = yes, scale = 3; # comments), the command line winning:\n"
             "  " +
         WindowSettingsFile().string() +
         "\n"
         "\n"
         "Keys: cursor down or keypad 2 next page, cursor up or keypad 8 previous page,\n"
         "keypad + and - (or + and - of the main row) page-turn speed 1 to 4, F left-aligned or\n"
         "centred lines, R, G, B held down sweep the text colour, Esc leave. Alt+Enter switches\n"
         "between the window and the whole screen. Ctrl+F5 keeps the picture as a PNG in the\n"
         "pictures folder, Ctrl+Alt+F5 (or Ctrl+Shift+F5) starts and stops a GIF recording into\n"
         "the videos folder (XDG_PICTURES_DIR, XDG_VIDEOS_DIR, else the home folder).\n"
         "\n"
             "The installed document is in ") +
         installed +
         ":\n"
         "  cd " +
         ShellWord(installed) +
         " && lystran\n"
         "The font is the console's 8x16 font (package console-data), or the PSF file LYSTRAN_FONT names.\n"
         "Exit status: 0 when it ran, 1 when no font or no window could be had, 2 for a bad command line\n"
         "or settings file.\n"
         "More in man 6 lystran.\n";
}

bool IsHelp(const std::string& a) { return a == "--help" || a == "-h"; }
bool IsVersion(const std::string& a) { return a == "--version"; }

}  // namespace

int PrintAnswer(const ArgumentsAnswer& answer) {
  std::fputs(answer.err.c_str(), stderr);
  std::fputs(answer.out.c_str(), stdout);
  return std::fflush(stdout) == 0 ? answer.status : 1;
}

bool StartedFromTerminal() {
  return isatty(STDIN_FILENO) == 1 || isatty(STDOUT_FILENO) == 1 || isatty(STDERR_FILENO) == 1;
}

std::string VersionLine(std::string_view program) { return std::string(program) + " " LYSTRAN_VERSION; }

ArgumentsAnswer AnswerViewerArguments(std::span<const std::string> args) {
  if (args.empty()) return {};
  if (args.size() == 1 && IsHelp(args[0])) return {false, 0, ViewerHelp(), ""};
  if (args.size() == 1 && IsVersion(args[0])) return {false, 0, VersionLine("lystran") + "\n", ""};
  // The first argument that cannot stand: after --help or --version, whatever follows it.
  const std::string& wrong = (IsHelp(args[0]) || IsVersion(args[0])) ? args[1] : args[0];
  const bool known = IsHelp(wrong) || IsVersion(wrong);
  const std::string what = wrong.rfind('-', 0) == 0 && !known ? "unknown option \"" + wrong + "\""
                                                               : "unexpected argument \"" + wrong + "\"";
  return {false, 2, "",
          "lystran: " + what + ": the viewer takes only the window's options and shows nolt.txt of the current folder (see lystran --help)\n"};
}

ArgumentsAnswer AnswerOptionArguments(std::span<const std::string> args, std::string_view program,
                                      std::string_view usage, std::span<const std::string_view> flags) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (IsHelp(a)) return {false, 0, std::string(usage), ""};
    if (IsVersion(a)) return {false, 0, VersionLine(program) + "\n", ""};
    bool flag = false;
    for (std::string_view f : flags) flag |= a == f;
    if (a.rfind("--", 0) == 0 && !flag) ++i;  // its value
  }
  return {};
}

std::filesystem::path InstalledDocumentFolder() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::filesystem::path beside = self.parent_path() / LYSTRAN_DOCUMENT_FOLDER_FROM_BIN;
    if (std::filesystem::is_regular_file(beside / "nolt.txt", ec)) {
      std::filesystem::path folder = std::filesystem::weakly_canonical(beside, ec);
      if (!ec) return folder;
    }
  }
  return LYSTRAN_DOCUMENT_FOLDER;
}

std::optional<std::string> MissingDocumentNote(std::optional<int> trapped, const std::filesystem::path& looked_in,
                                               const std::filesystem::path& installed_folder) {
  if (trapped != kFileNotFound) return std::nullopt;
  return "lystran: no nolt.txt in " + looked_in.string() + "; the installed document is in " +
         installed_folder.string();
}

std::optional<std::string> MissingDocumentNote(std::optional<int> trapped) {
  if (trapped != kFileNotFound) return std::nullopt;
  std::error_code ec;
  std::filesystem::path here = std::filesystem::current_path(ec);
  if (ec) here = ".";
  return MissingDocumentNote(trapped, here, InstalledDocumentFolder());
}

}  // namespace host
