// SIGINT and SIGTERM as a request to leave: the handler only notes it, the front end then leaves
// the way Esc does.
#pragma once

namespace host {

// Installs the handlers (without SA_RESTART, so a sleep they interrupt returns at once).
void CatchLeaveSignals();
bool LeaveRequested();

}  // namespace host
