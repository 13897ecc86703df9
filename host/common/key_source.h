// What the front ends' key sources share: the plain wait for a deadline, and leaving the way Esc
// does.
#pragma once

#include <chrono>

namespace pc {
class Machine;
}

namespace host {

// Sleeps until the host's steady clock reaches `deadline`; a signal ends the sleep early.
void SleepUntil(std::chrono::steady_clock::time_point deadline);

// Leaves the way Esc does (a closed window, SIGINT, SIGTERM): the keyboard sends the Esc make code
// and, as the caller sends nothing after it, the data port holds it from then on; time runs without
// pacing, so a page turn in progress ends at once and the key loop leaves through the exit
// sequence.
void LeaveAsEsc(pc::Machine& machine);

}  // namespace host
