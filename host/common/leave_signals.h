// Signals that end a run.
//
// SIGINT, SIGTERM and SIGHUP (the terminal went away) ask the program to leave: the handler only
// notes it, and the front end leaves the way Esc does. A program that cannot listen (the emulated
// DOS reading a huge or growing document does not look at signals) is not waited for: a second
// such signal, or the first one still unanswered a second later, ends the process at once. Once
// the program has left, a first signal ends nothing: the outputs are completed as if it had not come.
//
// Every other signal whose default is to end the process and that nothing here uses (SIGQUIT,
// SIGUSR1, SIGUSR2, SIGALRM sent from outside, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ sent from
// outside, SIGIO, SIGPWR, SIGSTKFLT, the real-time signals) ends the process at once, and so does
// each of the above when it must. Then the output files not yet complete are abandoned (their
// temporaries removed, the targets as they were), one line on standard error says why and what
// became of the outputs, and the exit status is 128 + the signal's number. A signal that was
// ignored when the program started stays ignored (nohup), and one another part of the program
// handles (a profiler's SIGPROF) stays its.
//
// The file-size limit (ulimit -f) is not a signal to end on: its SIGXFSZ is let by, and the write
// that went past the limit fails with EFBIG like any other write error. SIGPIPE is ignored: a write
// to a reader that went away fails with EPIPE and is reported like any other write error.
#pragma once

namespace host {

// `program` prefixes the line said at a sudden end ("lystran-record"), `lost` ends it while outputs
// are unfinished (", unfinished outputs abandoned"); both must outlive the run. With `chain`, the
// handlers that were in place before (SDL's, which turn SIGINT and SIGTERM into a quit event)
// still run for each leave request; SIGHUP is passed on to them as SIGTERM.
void CatchLeaveSignals(const char* program, const char* lost = "", bool chain = false);
bool LeaveRequested();
// The program has ended on its own: from now on the first signal is only noted, never the reason
// to end at once (a second one still is).
void LeaveAnswered();
// Everything the run was to do is done (the outputs published, the report written): a signal that
// still comes ends the process with status 0, without a word.
void RunComplete();

}  // namespace host
