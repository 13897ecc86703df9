/*
 * Turns command lines into texts and an exit status, and composes the note for a run that found no
 * document. The two functions that judge arguments print nothing: they return an ArgumentsAnswer,
 * whose default value means "go on and run", and PrintAnswer writes its texts and gives the status
 * to leave with. InstalledDocumentFolder supplies both the help text and the note, so the two name
 * the same folder. Nothing is remembered between calls; the folder is looked up anew each time.
 */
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

// Compared with an optional below, so a run that trapped nothing (nullopt) differs from it too and
// gets no note.
constexpr int kFileNotFound = 53;

// A path as a shell command line needs it.
std::string ShellWord(const std::string& path) {
  // A path made of these characters alone needs no quoting and is shown bare.
  if (path.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+") == std::string::npos) {
    return path;
  }
  std::string quoted = "'";
  // Within single quotes only the quote itself is special, so each one closes the string, adds an
  // escaped quote and opens the string again: it's becomes 'it'\''s'.
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Composed at run time because it names the folder InstalledDocumentFolder finds. That folder
// appears twice: plain in the sentence, and through ShellWord in the cd line, which can then be
// pasted into a shell even when the path holds spaces.
std::string ViewerHelp() {
  const std::string installed = InstalledDocumentFolder().string();
  return std::string(
             "usage: lystran [--fill] [--crt] [--scale N] [FILE]\n"
             "       lystran --help | --version\n"
             "Shows FILE, or without it nolt.txt of the current folder, full screen, as it ran on a DOS\n"
             "PC with a VGA card, in a window.\n"
             "\n"
             "FILE is any text file: UTF-8 or code page 437, lines ending in LF, CR LF or CR. It is\n"
             "prepared in memory as the program shows a document (tabs to 8 columns, lines wrapped at\n"
             "79, the first 501 kept: standard error says when some were left out) and only read,\n"
             "never changed. The program itself is the same: its panel still says NOLT.TXT.\n"
             "\n"
             "The window's options:\n"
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
         "Exit status: 0 when it ran, 1 when FILE could not be read or no font or no window could be\n"
         "had (a message says why), 2 for a bad command line or settings file.\n"
         "More in man 6 lystran.\n";
}

bool IsHelp(const std::string& a) { return a == "--help" || a == "-h"; }
bool IsVersion(const std::string& a) { return a == "--version"; }

}  // namespace

int PrintAnswer(const ArgumentsAnswer& answer) {
  std::fputs(answer.err.c_str(), stderr);
  std::fputs(answer.out.c_str(), stdout);
  // Standard output is buffered, so a failed write may show only at the flush; the status is then
  // 1, whatever the answer held.
  return std::fflush(stdout) == 0 ? answer.status : 1;
}

bool StartedFromTerminal() {
  // One terminal among the three is enough, so redirecting only the output of a shell command
  // still counts as started from a terminal.
  return isatty(STDIN_FILENO) == 1 || isatty(STDOUT_FILENO) == 1 || isatty(STDERR_FILENO) == 1;
}

// LYSTRAN_VERSION has to be a string literal, since it is joined to the " " before it at compile
// time. There is no newline at the end; callers that print the line add one.
std::string VersionLine(std::string_view program) { return std::string(program) + " " LYSTRAN_VERSION; }

ArgumentsAnswer AnswerViewerArguments(std::span<const std::string> args) {
  if (args.empty()) return {};
  // Answered only when it is the sole argument: "-- --help" has two and names a file called
  // --help.
  if (args.size() == 1 && IsHelp(args[0])) return {false, 0, ViewerHelp(), "", {}};
  if (args.size() == 1 && IsVersion(args[0])) return {false, 0, VersionLine("lystran") + "\n", "", {}};
  // "-" alone is a file name, as it is to most programs; after "--" anything is.
  const auto is_option = [](const std::string& a) { return a.size() > 1 && a[0] == '-'; };
  const bool marked = args[0] == "--";
  const std::span<const std::string> rest = marked ? args.subspan(1) : args;
  // A lone "--" names no file and counts as no arguments at all.
  if (marked && rest.empty()) return {};
  if (rest.size() == 1 && (marked || !is_option(rest[0]))) {
    ArgumentsAnswer answer;
    answer.file = rest[0];
    return answer;
  }
  // The first argument that cannot stand: an option other than the two, or one after the first.
  std::string wrong;
  if (rest.empty()) {
    wrong = args[0];
  } else if (!marked && is_option(rest[0]) && !IsHelp(rest[0]) && !IsVersion(rest[0])) {
    wrong = rest[0];
  } else {
    // At least two arguments remain here, so the index is in range: a single one has been answered
    // or refused above. The first was acceptable, which makes the second the one too many: "a b"
    // blames b, and "--help x" blames x.
    wrong = rest[1];
  }
  const bool known = IsHelp(wrong) || IsVersion(wrong);
  // Only a dashed word that is neither known nor "--" is called an unknown option. "a --foo" gives
  // that message, while "a --help" and "-- a --foo" report an unexpected argument.
  const std::string what = !marked && is_option(wrong) && !known && wrong != "--"
                               ? "unknown option \"" + wrong + "\""
                               : "unexpected argument \"" + wrong + "\"";
  return {false, 2, "",
          "lystran: " + what + ": the viewer shows one file, or nolt.txt of the current folder (usage: lystran [options] [FILE], see lystran --help)\n", {}};
}

// Looks only for help and version and judges nothing else. Without either, the default answer lets
// the program go on to its own parser, which sees the same arguments.
ArgumentsAnswer AnswerOptionArguments(std::span<const std::string> args, std::string_view program,
                                      std::string_view usage, std::span<const std::string_view> flags) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (IsHelp(a)) return {false, 0, std::string(usage), "", {}};
    if (IsVersion(a)) return {false, 0, VersionLine(program) + "\n", "", {}};
    bool flag = false;
    for (std::string_view f : flags) flag |= a == f;
    // An option that is not in `flags` takes the next argument with it, so in "--out --help" the
    // second word is a value and prints no help. At the last argument the extra step merely ends
    // the loop.
    if (a.rfind("--", 0) == 0 && !flag) ++i;  // its value
  }
  return {};
}

std::filesystem::path InstalledDocumentFolder() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // Relative to the executable rather than the current folder, so a moved install still finds
    // its document.
    const std::filesystem::path beside = self.parent_path() / LYSTRAN_DOCUMENT_FOLDER_FROM_BIN;
    if (std::filesystem::is_regular_file(beside / "nolt.txt", ec)) {
      // Resolves the ".." parts and links, so that messages show a plain path: /opt/x/bin/../share
      // becomes /opt/x/share.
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
  // Tested here as well, before the current folder and the installed one are looked up for
  // nothing.
  if (trapped != kFileNotFound) return std::nullopt;
  std::error_code ec;
  std::filesystem::path here = std::filesystem::current_path(ec);
  // The current folder may have been deleted or be unreadable; the note is still given, with "."
  // in its place.
  if (ec) here = ".";
  return MissingDocumentNote(trapped, here, InstalledDocumentFolder());
}

}  // namespace host
