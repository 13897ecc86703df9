// The error trap: the first run-time error goes to the program's target, silently; an error the
// trap does not take is reported through DOS and ends the program.
#include <string>

#include "pc/machine.h"
#include "runtime/runtime.h"
#include "runtime/runtime_state.h"

namespace rt {

void Runtime::InstallErrorTrap(std::string_view target) { trap_target_ = target; }

bool Runtime::TakeError(const RuntimeError& error) {
  if (trap_target_.empty() || inside_trap_) return false;
  inside_trap_ = true;
  trapped_ = error.number();
  impl_->selected = 0;  // the read statement that failed is over
  return true;
}

void Runtime::UncaughtError(const RuntimeError& error) {
  auto write = [this](std::string_view text) {
    for (char c : text) ConsoleByte(static_cast<std::uint8_t>(c));
  };
  write("\r\n");
  const std::string_view message = ErrorMessage(error.number());
  write(message.empty() ? std::to_string(error.number()) : message);
  write(" in ");
  write(error.where());
  write("\r\n");
  EndProgram();
}

}  // namespace rt
