// Signals that end a run.
//
// SIGINT, SIGTERM and SIGHUP (the terminal went away) ask the program to leave: the handler only
// notes it, and the front end leaves the way Esc does. A program that cannot listen (the emulated
// DOS reading a huge or growing document does not look at signals) is not waited for: a second
// such signal, or the first one still unanswered a second later, ends the process at once. Then
// the output files not yet complete are abandoned (their temporaries removed, the targets as they
// were), one line on standard error says why, and the exit status is 128 + the signal's number.
// SIGQUIT ends the process that way at once. SIGPIPE is ignored: a write to a reader that went
// away fails with EPIPE and is reported like any other write error.
#pragma once

namespace host {

// `program` prefixes the line said at a sudden end ("lystran-record"), `lost` ends it (", unfinished
// outputs abandoned"); both must outlive the run. With `chain`, the handlers that were in place before (SDL's, which turn SIGINT and SIGTERM into
// a quit event) still run for each leave request; SIGHUP is passed on to them as SIGTERM.
void CatchLeaveSignals(const char* program, const char* lost = "", bool chain = false);
bool LeaveRequested();
// The program has ended on its own: a late first signal no longer ends the process at once (a
// second one still does).
void LeaveAnswered();

}  // namespace host
