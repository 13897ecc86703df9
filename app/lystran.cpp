// lystran: the viewer in a window. The command line holds only the window's options.
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/common/console_font.h"
#include "host/common/folder_files.h"
#include "host/common/leave_signals.h"
#include "host/common/program_info.h"
#include "host/common/terminal_echo.h"
#include "host/common/window_settings.h"
#include "host/window/sdl_frontend.h"
#include "pc/machine.h"
#include "runtime/runtime.h"
#include "viewer/document_check.h"
#include "viewer/viewer.h"

int main(int argc, char** argv) {
  // The window's options, --help and --version; the program itself reads no command line.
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

  std::string font_error;
  const std::optional<pc::Font> font = host::LoadConsoleFont(font_error);
  if (!font) {
    std::fprintf(stderr, "lystran: %s\n", font_error.c_str());
    return 1;
  }

  std::optional<host::SdlFrontend> window;
  try {
    window.emplace(window_settings);
  } catch (const host::WindowError& e) {
    std::fprintf(stderr, "lystran: cannot open a window: %s\n", e.what());
    return 1;
  }

  // After the window, whose SDL handlers turn SIGINT and SIGTERM into a quit: ours pass them on,
  // add SIGHUP, and end the process if the program does not leave within a second.
  host::CatchLeaveSignals("lystran", "", /*chain=*/true);

  host::FolderFileSource files(".");  // the folder it was started in
  pc::MachineConfig config;
  config.real_time = true;
  config.files = &files;
  config.font = &*font;
  pc::Machine machine(config, &*window, &*window);
  window->attach(machine);

  const viewer::DocumentCheck check{static_cast<std::int16_t>(LYSTRAN_CHECK_ITEMS),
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
  if (const auto note = host::MissingDocumentNote(outcome.trapped)) std::fprintf(stderr, "%s\n", note->c_str());
  return outcome.exit_code;
}
