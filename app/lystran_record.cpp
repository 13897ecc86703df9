// lystran-record: the viewer headless, on the virtual clock, with a scripted keyboard.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "host/console_font.h"
#include "host/leave_signals.h"
#include "host/program_info.h"
#include "host/recorder.h"
#include "viewer/document_check.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const host::ArgumentsAnswer answer = host::AnswerRecorderArguments(args);
  if (!answer.run) return host::PrintAnswer(answer);

  host::RecorderOptions options;
  try {
    options = host::ParseRecorderOptions(args);
  } catch (const host::UsageError& e) {
    std::fprintf(stderr, "lystran-record: %s\n%s", e.what(), host::kRecorderUsage);
    return 2;
  }

  std::string font_error;
  const auto font = host::LoadConsoleFont(font_error);
  if (!font) {
    std::fprintf(stderr, "lystran-record: %s\n", font_error.c_str());
    return 1;
  }

  host::CatchLeaveSignals();
  const viewer::DocumentCheck built_in{static_cast<std::int16_t>(LYSTRAN_CHECK_ITEMS),
                                       static_cast<std::int16_t>(LYSTRAN_CHECK_TOTAL)};
  try {
    const host::RecorderResult result = host::Record(options, *font, built_in);
    std::printf("%s\n", host::ReportJson(result).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lystran-record: %s\n", e.what());
    return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
