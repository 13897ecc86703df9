#include "host/common/leave_signals.h"

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "host/common/output_file.h"

namespace host {

namespace {

constexpr int kLeaveSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Their default ends the process, and nothing in the program uses them: each ends the run at once,
// so that it is the program, not the kernel, that ends it and leaves no temporary behind.
constexpr int kStraySignals[] = {SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGSTKFLT, SIGIO, SIGPWR};

enum Phase : int { kRunning, kAnswered, kComplete };

volatile sig_atomic_t g_leave_requested = 0;
std::atomic<int> g_first_signal{0};
std::atomic<int> g_phase{kRunning};
const char* g_program = "lystran";
const char* g_lost = "";
bool g_chain = false;
struct sigaction g_previous_int {}, g_previous_term {};
// "SIGUSR1", "SIGRTMIN+3": written before any handler is in place, read by the handlers.
char g_names[_NSIG][16] = {};

void NameSignals() {
  for (int n = 1; n < _NSIG; ++n) {
    std::string name;
    if (n >= SIGRTMIN && n <= SIGRTMAX) {
      name = n == SIGRTMIN ? "SIGRTMIN" : n == SIGRTMAX ? "SIGRTMAX" : "SIGRTMIN+" + std::to_string(n - SIGRTMIN);
    } else if (n == SIGIO) {
      name = "SIGIO";  // as kill -l names it; SIGPOLL is the same number
    } else if (const char* abbreviation = ::sigabbrev_np(n)) {
      name = std::string("SIG") + abbreviation;
    } else {
      name = "signal " + std::to_string(n);
    }
    name.resize(std::min(name.size(), sizeof g_names[n] - 1));
    std::memcpy(g_names[n], name.c_str(), name.size() + 1);
  }
}

// Everything here is async-signal-safe: unlink, memcpy, write, _exit. The line goes out in one
// write, so nothing else on standard error can come between its parts.
[[noreturn]] void EndAtOnce(int number, const char* why) {
  if (g_phase.load() == kComplete) _exit(0);  // nothing left undone
  RemoveTemporaries();
  const char* outcome = UnfinishedOutputs() > 0   ? g_lost
                        : PublishedOutputs() > 0 ? "; the outputs were already complete and are in place"
                                                 : "";
  const char* name = number > 0 && number < _NSIG && g_names[number][0] ? g_names[number] : "a signal";
  char line[512];
  std::size_t length = 0;
  for (const char* part : {g_program, ": ", name, why, outcome, "\n"}) {
    const std::size_t n = std::min(std::strlen(part), sizeof line - length);
    std::memcpy(line + length, part, n);
    length += n;
  }
  if (::write(STDERR_FILENO, line, length) < 0) { /* nowhere left to say it */ }
  _exit(128 + number);
}

void OnLeaveSignal(int number, siginfo_t*, void*);

void Install(int number, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;  // no SA_RESTART: a sleep the signal interrupts returns at once
  sigaction(number, &action, nullptr);
}

// Only where the signal still does what it does by default: one ignored on purpose (nohup, a
// parent's SIG_IGN) stays ignored, and one another part of the program handles stays its.
void InstallIfDefault(int number, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction now {};
  if (sigaction(number, nullptr, &now) != 0) return;
  if ((now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_DFL) Install(number, handler);
}

// The front end's own handler for the request, which may well put itself back in our place.
void PassOn(int number) {
  const struct sigaction& previous = number == SIGINT ? g_previous_int : g_previous_term;
  const int as = number == SIGINT ? SIGINT : SIGTERM;
  if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL &&
      previous.sa_handler != SIG_IGN) {
    previous.sa_handler(as);
  }
  Install(as, OnLeaveSignal);
}

void OnLeaveSignal(int number, siginfo_t*, void*) {
  int none = 0;
  if (!g_first_signal.compare_exchange_strong(none, number)) {
    EndAtOnce(number, " again: ended at once");
  }
  g_leave_requested = 1;
  // A program that has already left has nothing to answer: what it still does is finish the outputs.
  if (g_phase.load() == kRunning) alarm(1);
  if (g_chain) PassOn(number);
}

// The second's timer is alarm(2), whose SIGALRM the kernel marks as its own (SI_KERNEL), a code no
// other process can give a signal it sends. Any other SIGALRM is a stray one.
void OnAlarm(int number, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code == SI_KERNEL && g_first_signal.load() != 0) {
    if (g_phase.load() != kRunning) return;  // answered just before it rang
    EndAtOnce(g_first_signal.load(), " and the program had not left a second later: ended at once");
  }
  EndAtOnce(number, ": ended at once");
}

void OnStraySignal(int number, siginfo_t* info, void*) {
  // The file-size limit: the kernel sends SIGXFSZ as if the process had sent it to itself, which no
  // other process can fake. The write that went past the limit then fails with EFBIG.
  if (number == SIGXFSZ && info != nullptr && info->si_code == SI_USER && info->si_pid == ::getpid()) return;
  EndAtOnce(number, ": ended at once");
}

}  // namespace

void CatchLeaveSignals(const char* program, const char* lost, bool chain) {
  g_program = program;
  g_lost = lost;
  g_chain = chain;
  NameSignals();
  // SIGPIPE first: whoever sees the leave handlers in place may take it that a broken pipe no
  // longer ends the process either.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGINT, nullptr, &g_previous_int);
  sigaction(SIGTERM, nullptr, &g_previous_term);
  for (int number : kLeaveSignals) {
    // Started under nohup, SIGHUP is ignored on purpose: the run is to outlive its terminal.
    struct sigaction now {};
    if (number == SIGHUP && sigaction(SIGHUP, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    Install(number, OnLeaveSignal);
  }
  Install(SIGALRM, OnAlarm);
  Install(SIGQUIT, OnStraySignal);
  for (int number : kStraySignals) InstallIfDefault(number, OnStraySignal);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) InstallIfDefault(number, OnStraySignal);
}

bool LeaveRequested() { return g_leave_requested != 0; }

void LeaveAnswered() {
  int running = kRunning;
  g_phase.compare_exchange_strong(running, kAnswered);
  alarm(0);
}

void RunComplete() {
  g_phase.store(kComplete);
  alarm(0);
}

}  // namespace host
