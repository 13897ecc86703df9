// lystran-record: the viewer headless, on the virtual clock, with a scripted keyboard.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/console_font.h"
#include "host/common/leave_signals.h"
#include "host/common/program_info.h"
#include "host/document/document_prep.h"
#include "host/recorder/recorder.h"
#include "viewer/document_check.h"

namespace {

// The report goes out with write(2) so that a closed or full standard output is an error we see.
int WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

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

  // A closed standard output or error would hand its number to the next file opened, and the
  // report would land in an output. Held by /dev/null instead; the report then fails as it should.
  const bool stdout_closed = ::fcntl(STDOUT_FILENO, F_GETFD) < 0;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) < 0 && ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd) return 1;
  }

  // The person's file is read and prepared before anything else is done: a path that names no
  // readable file is one line and status 1, and the file is never opened again.
  std::optional<document_prep::PreparedPersonsFile> prepared;
  std::optional<host::ShownDocument> shown;
  if (options.document) {
    prepared = document_prep::PreparePersonsFile(*options.document);
    if (!prepared->ok()) {
      std::fprintf(stderr, "lystran-record: %s\n", prepared->error.c_str());
      return 1;
    }
    const document_prep::PreparedDocument& document = prepared->document;
    if (const std::string note = document_prep::ShownLinesNote(document); !note.empty()) {
      std::fprintf(stderr, "lystran-record: %s: %s\n", options.document->c_str(), note.c_str());
    }
    shown = host::ShownDocument{options.document->string(), document.file_lines,
                                document.shown_lines, document.whole_file};
  }

  std::string font_error;
  const auto font = host::LoadConsoleFont(font_error);
  if (!font) {
    std::fprintf(stderr, "lystran-record: %s\n", font_error.c_str());
    return 1;
  }

  host::CatchLeaveSignals("lystran-record", ", unfinished outputs abandoned");
  const viewer::DocumentCheck built_in{static_cast<std::int16_t>(LYSTRAN_CHECK_ITEMS),
                                       static_cast<std::int16_t>(LYSTRAN_CHECK_TOTAL)};
  std::string report;
  try {
    report = host::ReportJson(
                 host::Record(options, *font, built_in, prepared ? &prepared->document : nullptr),
                 shown ? &*shown : nullptr) +
             "\n";
  } catch (const host::UsageError& e) {
    std::fprintf(stderr, "lystran-record: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lystran-record: %s\n", e.what());
    return 1;
  }
  std::fflush(stdout);  // nothing should be waiting there, but the report must come after it
  if (const int error = stdout_closed ? EBADF : WriteAll(STDOUT_FILENO, report); error != 0) {
    std::fprintf(stderr, "lystran-record: cannot write the report to standard output: %s\n",
                 std::strerror(error));
    return 1;
  }
  host::RunComplete();
  return 0;
}
