// Signals that end a run.
//
// SIGINT, SIGTERM and SIGHUP (the terminal went away) ask the program to leave: the handler only
// notes it, and the front end leaves the way Esc does. A program that cannot listen (the emulated
// DOS reading a huge or growing document does not look at signals) is not waited for: a second
// such signal, or the first one still unanswered a second later, ends the process at once.
//
// Every other signal whose default is to end the process and that nothing here uses (SIGQUIT,
// SIGUSR1, SIGUSR2, SIGALRM sent from outside, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ sent from
// outside, SIGIO, SIGPWR, SIGSTKFLT, the real-time signals) ends the process at once, and so does
// each of the above when it must. Then the output files not yet complete are abandoned (their
// temporaries removed, the targets as they were), one line on standard error says why, and the
// exit status is 128 + the signal's number. A signal that was ignored when the program started
// stays ignored (nohup), and one another part of the program handles (a profiler's SIGPROF) stays
// its.
//
// The file-size limit (ulimit -f) is not a signal to end on: its SIGXFSZ is let by, and the write
// that went past the limit fails with EFBIG like any other write error. SIGPIPE is ignored: a write
// to a reader that went away fails with EPIPE and is reported like any other write error.
#pragma once

namespace host {

// `program` prefixes the line said at a sudden end ("lystran-record"), `lost` ends it
// (", unfinished outputs abandoned"); both must outlive the run. With `chain`, the
// handlers that were in place before (SDL's, which turn SIGINT and SIGTERM into a quit event)
// still run for each leave request; SIGHUP is passed on to them as SIGTERM.
void CatchLeaveSignals(const char* program, const char* lost = "", bool chain = false);
bool LeaveRequested();
// The program has ended on its own: a late first signal no longer ends the process at once (a
// second one still does).
void LeaveAnswered();

}  // namespace host
