// What every Unix program answers at its command line (--help, --version, the viewer's FILE), and
// the one-line notes the viewer leaves on standard error. The program itself reads no command
// line: these are answered by the host before the emulated PC is built.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace host {

// What main() does with its arguments.
struct ArgumentsAnswer {
  bool run = true;   // false: leave at once with `status`
  int status = 0;
  std::string out;   // for standard output
  std::string err;   // for standard error
  std::optional<std::string> file;  // the viewer's FILE, when one was named
};

// `lystran`: --help, --version, one FILE (after "--" it may begin with "-"), or nothing at all;
// anything else is a mistake (status 2).
ArgumentsAnswer AnswerViewerArguments(std::span<const std::string> args);
// A program whose options are followed by a value, but for the `flags`: --help (answered with
// `usage`) or --version where an option may stand; everything else is left to its own parser.
// A value may itself begin with "--" (a file name) and is not read as an option.
ArgumentsAnswer AnswerOptionArguments(std::span<const std::string> args, std::string_view program,
                                      std::string_view usage, std::span<const std::string_view> flags);

// Writes the answer's texts; returns its status (1 when standard output could not be written).
int PrintAnswer(const ArgumentsAnswer& answer);

// Standard input, output or error is a terminal: someone started the program from a shell, where
// the farewell stays on the screen. Without any (a desktop launcher) the window keeps it.
bool StartedFromTerminal();

// "lystran 0.9"
std::string VersionLine(std::string_view program);

// The folder the installed document is in: next to this executable's own bin folder when the
// install is there (any prefix, or an unpacked package), else the folder the build was configured
// to install into.
std::filesystem::path InstalledDocumentFolder();

// The note for a run that found no document (error 53 trapped), or nothing for any other run:
// "lystran: no nolt.txt in /home/ann; the installed document is in /usr/local/share/lystran".
std::optional<std::string> MissingDocumentNote(std::optional<int> trapped, const std::filesystem::path& looked_in,
                                               const std::filesystem::path& installed_folder);
// The same for the current folder and this executable's installed document.
std::optional<std::string> MissingDocumentNote(std::optional<int> trapped);

}  // namespace host
