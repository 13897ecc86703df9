// lystran [options] [FILE]: the viewer in a window, showing nolt.txt of the current folder or a
// person's file prepared in memory. The rest of the command line is the window's options.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/common/console_font.h"
#include "host/common/folder_files.h"
#include "host/common/leave_signals.h"
#include "host/common/memory_files.h"
#include "host/common/program_info.h"
#include "host/common/terminal_echo.h"
#include "host/common/window_settings.h"
#include "host/document/document_prep.h"
#include "host/window/sdl_frontend.h"
#include "pc/machine.h"
#include "runtime/runtime.h"
#include "viewer/document_check.h"
#include "viewer/viewer.h"

int main(int argc, char** argv) {
  // The window's options, --help, --version and FILE; the program itself reads no command line.
  const host::WindowArguments window_arguments = host::TakeWindowArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!window_arguments.error.empty()) {
    std::fprintf(stderr, "lystran: %s (see lystran --help)\n", window_arguments.error.c_str());
    return 2;
  }
  const host::ArgumentsAnswer answer = host::AnswerViewerArguments(window_arguments.rest);
  if (!answer.run) return host::PrintAnswer(answer);
  // The settings file, what the command line does not say.
  host::WindowSettings window_settings;
  try {
    window_settings = host::ReadWindowSettings(host::WindowSettingsFile()).overridden_by(window_arguments.settings);
  } catch (const host::SettingsError& e) {
    std::fprintf(stderr, "lystran: %s\n", e.what());
    return 2;
  }

  // A person's file is read and prepared before anything opens: a path that names no readable
  // file is one line and status 1.
  std::optional<document_prep::PreparedPersonsFile> prepared;
  if (answer.file) {
    prepared = document_prep::PreparePersonsFile(*answer.file);
    if (!prepared->ok()) {
      std::fprintf(stderr, "lystran: %s\n", prepared->error.c_str());
      return 1;
    }
    if (const std::string note = document_prep::ShownLinesNote(prepared->document); !note.empty()) {
      std::fprintf(stderr, "lystran: %s: %s\n", answer.file->c_str(), note.c_str());
    }
  }

  std::string font_error;
  const std::optional<pc::Font> font = host::LoadConsoleFont(font_error);
  if (!font) {
    std::fprintf(stderr, "lystran: %s\n", font_error.c_str());
    return 1;
  }

  std::optional<host::SdlFrontend> window;
  try {
    // The window names the file shown, as an editor's does: its name, not the path.
    window.emplace(window_settings, prepared ? "Lystran - " + std::filesystem::path(*answer.file).filename().string()
                                             : std::string("Lystran"));
  } catch (const host::WindowError& e) {
    std::fprintf(stderr, "lystran: cannot open a window: %s\n", e.what());
    return 1;
  }

  // After the window, whose SDL handlers turn SIGINT and SIGTERM into a quit: ours pass them on,
  // add SIGHUP, and end the process if the program does not leave within a second.
  host::CatchLeaveSignals("lystran", "", /*chain=*/true);

  // The folder it was started in, or one held in memory with the prepared file as nolt.txt.
  std::optional<host::FolderFileSource> folder;
  host::MemoryFileSource memory;
  if (prepared) {
    memory.put(document_prep::kDocumentName, prepared->document.bytes);
  } else {
    folder.emplace(".");
  }
  pc::MachineConfig config;
  config.real_time = true;
  config.files = prepared ? static_cast<pc::FileSource*>(&memory) : &*folder;
  config.font = &*font;
  pc::Machine machine(config, &*window, &*window);
  window->attach(machine);

  const viewer::DocumentCheck check =
      prepared ? prepared->document.check
               : viewer::DocumentCheck{static_cast<std::int16_t>(LYSTRAN_CHECK_ITEMS),
                                       static_cast<std::int16_t>(LYSTRAN_CHECK_TOTAL)};
  const rt::ProgramOutcome outcome =
      rt::RunProgram(machine, [&check](rt::Runtime& runtime) { viewer::RunViewer(runtime, check); });
  host::LeaveAnswered();

  // The window goes, the farewell stays on the terminal as it would at a DOS prompt.
  // Started from a desktop launcher there is no prompt to keep it, so the window does.
  if (!host::StartedFromTerminal()) window->hold_final_screen();
  const host::TextScreen screen = host::ReadTextScreen(machine);
  window->close();
  if (window->left_on_signal() && isatty(STDOUT_FILENO) == 1) std::fputc('\n', stdout);  // after the ^C echoed
  std::fputs(host::EchoText(screen, isatty(STDOUT_FILENO) == 1).c_str(), stdout);
  std::fflush(stdout);
  if (const auto note = prepared ? std::nullopt : host::MissingDocumentNote(outcome.trapped)) {
    std::fprintf(stderr, "%s\n", note->c_str());
  }
  return outcome.exit_code;
}
