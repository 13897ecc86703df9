#include "host/common/leave_signals.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "host/common/output_file.h"

namespace host {

namespace {

constexpr int kLeaveSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t g_leave_requested = 0;
std::atomic<int> g_first_signal{0};
const char* g_program = "lystran";
const char* g_lost = "";
bool g_chain = false;
struct sigaction g_previous_int {}, g_previous_term {};

const char* SignalName(int number) {
  switch (number) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    default: return "a signal";
  }
}

// Everything here is async-signal-safe: unlink, memcpy, write, _exit. The line goes out in one
// write, so nothing else on standard error can come between its parts.
[[noreturn]] void EndAtOnce(int number, const char* why) {
  RemoveTemporaries();
  char line[512];
  std::size_t length = 0;
  for (const char* part : {g_program, ": ", SignalName(number), why, g_lost, "\n"}) {
    const std::size_t n = std::min(std::strlen(part), sizeof line - length);
    std::memcpy(line + length, part, n);
    length += n;
  }
  if (::write(STDERR_FILENO, line, length) < 0) { /* nowhere left to say it */ }
  _exit(128 + number);
}

void OnLeaveSignal(int number);

void Install(int number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a sleep the signal interrupts returns at once
  sigaction(number, &action, nullptr);
}

// The front end's own handler for the request, which may well put itself back in our place.
void PassOn(int number) {
  const struct sigaction& previous = number == SIGINT ? g_previous_int : g_previous_term;
  const int as = number == SIGINT ? SIGINT : SIGTERM;
  if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL &&
      previous.sa_handler != SIG_IGN && previous.sa_handler != OnLeaveSignal) {
    previous.sa_handler(as);
  }
  Install(as, OnLeaveSignal);
}

void OnLeaveSignal(int number) {
  int none = 0;
  if (!g_first_signal.compare_exchange_strong(none, number)) {
    EndAtOnce(number, " again: ended at once");
  }
  g_leave_requested = 1;
  alarm(1);
  if (g_chain) PassOn(number);
}

void OnLeaveTimeout(int) {
  EndAtOnce(g_first_signal.load(), " and the program had not left a second later: ended at once");
}

void OnQuit(int number) { EndAtOnce(number, ": ended at once"); }

}  // namespace

void CatchLeaveSignals(const char* program, const char* lost, bool chain) {
  g_program = program;
  g_lost = lost;
  g_chain = chain;
  sigaction(SIGINT, nullptr, &g_previous_int);
  sigaction(SIGTERM, nullptr, &g_previous_term);
  for (int number : kLeaveSignals) {
    // Started under nohup, SIGHUP is ignored on purpose: the run is to outlive its terminal.
    struct sigaction now {};
    if (number == SIGHUP && sigaction(SIGHUP, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    Install(number, OnLeaveSignal);
  }
  Install(SIGALRM, OnLeaveTimeout);
  Install(SIGQUIT, OnQuit);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

bool LeaveRequested() { return g_leave_requested != 0; }

void LeaveAnswered() { alarm(0); }

}  // namespace host
