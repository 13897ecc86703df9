#include "host/leave_signals.h"

#include <csignal>

namespace host {

namespace {

volatile std::sig_atomic_t g_leave_requested = 0;

void NoteLeave(int) { g_leave_requested = 1; }

}  // namespace

void CatchLeaveSignals() {
  struct sigaction action {};
  action.sa_handler = NoteLeave;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool LeaveRequested() { return g_leave_requested != 0; }

}  // namespace host
