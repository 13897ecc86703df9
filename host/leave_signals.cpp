/*
 * Turns the first leave signal into a flag that the front end polls through LeaveRequested, and a
 * second one into an immediate exit. The first also starts a one-second alarm. The front end must
 * call LeaveAnswered within that second, or OnLeaveTimeout ends the process.
 */
#include "host/leave_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "host/output_file.h"

namespace host {

namespace {

constexpr int kLeaveSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t g_leave_requested = 0;
// Zero means that no leave signal has come yet; OnLeaveSignal sets it once and OnLeaveTimeout
// reports it.
std::atomic<int> g_first_signal{0};
const char* g_program = "lystran";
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

void Say(const char* text) {
  const std::size_t length = std::strlen(text);
  if (::write(STDERR_FILENO, text, length) < 0) { /* nowhere left to say it */ }
}

// Everything here is async-signal-safe: unlink, write, _exit.
[[noreturn]] void EndAtOnce(int number, const char* why) {
  RemoveTemporaries();
  Say(g_program);
  Say(": ");
  Say(SignalName(number));
  Say(why);
  // The status follows the shell's convention: SIGINT, number 2, gives 130.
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
  // SIGHUP has no saved handler of its own, so it is passed on as SIGTERM.
  const struct sigaction& previous = number == SIGINT ? g_previous_int : g_previous_term;
  const int as = number == SIGINT ? SIGINT : SIGTERM;
  if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL &&
      previous.sa_handler != SIG_IGN && previous.sa_handler != OnLeaveSignal) {
    previous.sa_handler(as);
  }
  // Without this a handler that reinstalled itself would receive the second signal, and the
  // immediate exit would be lost.
  Install(as, OnLeaveSignal);
}

void OnLeaveSignal(int number) {
  int none = 0;
  // The exchange succeeds only while the value is zero, so a SIGTERM after a SIGINT counts as the
  // second request too.
  if (!g_first_signal.compare_exchange_strong(none, number)) {
    EndAtOnce(number, " again: ended at once, unfinished output files abandoned\n");
  }
  g_leave_requested = 1;
  alarm(1);
  if (g_chain) PassOn(number);
}

void OnLeaveTimeout(int) {
  EndAtOnce(g_first_signal.load(),
            " and the program had not left a second later: ended at once, unfinished output files "
            "abandoned\n");
}

void OnQuit(int number) { EndAtOnce(number, ": ended at once, unfinished output files abandoned\n"); }

}  // namespace

void CatchLeaveSignals(const char* program, bool chain) {
  g_program = program;
  g_chain = chain;
  // The old handlers are read first, because Install discards what it replaces.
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
  // With SIGPIPE ignored, writing to a closed pipe fails with an error instead of killing the
  // process.
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

bool LeaveRequested() { return g_leave_requested != 0; }

void LeaveAnswered() { alarm(0); }

}  // namespace host
