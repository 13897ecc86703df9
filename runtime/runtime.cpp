// The run-time object and the program runner: start-up, the program, the program end, the way DOS
// runs a program and gets control back.
#include "runtime/runtime.h"

#include "pc/dos.h"
#include "pc/machine.h"
#include "runtime/runtime_state.h"

namespace rt {

Runtime::Runtime(pc::Machine& machine) : m_(machine), impl_(std::make_unique<Impl>()) {}

Runtime::~Runtime() = default;

bool Runtime::console_output() const { return impl_->console; }

ProgramOutcome RunProgram(pc::Machine& machine, const std::function<void(Runtime&)>& body) {
  ProgramOutcome outcome;
  Runtime rt(machine);
  try {
    rt.StartUp();
    try {
      body(rt);
    } catch (const RuntimeError& error) {
      rt.UncaughtError(error);
    }
    rt.EndProgram();
  } catch (const pc::ProcessExit& exit) {
    outcome.ended = true;
    outcome.exit_code = machine.dos().exit_code().value_or(exit.code);
  } catch (const pc::PowerOff&) {
    outcome.ended = false;
  }
  outcome.trapped = rt.trapped();
  return outcome;
}

}  // namespace rt
