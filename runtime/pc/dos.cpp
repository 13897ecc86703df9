// Placeholder bodies; DOS is being written.
#include "runtime/pc/dos.h"

#include "runtime/pc/machine.h"

namespace pc {

Dos::Dos(Machine& machine) : m_(machine), major_(machine.config().dos_major),
    minor_(machine.config().dos_minor), ctrl_break_(machine.config().ctrl_break_initial) {}
Dos::~Dos() = default;
void Dos::power_on() {}
std::pair<std::uint8_t, std::uint8_t> Dos::version() const { return {major_, minor_}; }
DosResult Dos::resize_memory(std::uint16_t, std::uint16_t) { return {}; }
FarPtr Dos::get_vector(std::uint8_t) const { return {}; }
void Dos::set_vector(std::uint8_t, FarPtr) {}
// Carry is clear and bits 80h and 02h are both set in 80D3h, which Runtime::StartUp reads as
// standard output being the console.
DosResult Dos::device_info(std::uint16_t) const { return {false, 0x80d3}; }
bool Dos::get_ctrl_break() const { return ctrl_break_; }
void Dos::set_ctrl_break(bool on) { ctrl_break_ = on; }
DosResult Dos::open(std::string_view, std::uint8_t) { return fail(kFileNotFound); }
DosResult Dos::read(std::uint16_t, std::span<std::uint8_t>) { return fail(kInvalidHandle); }
DosResult Dos::seek(std::uint16_t, std::int32_t, std::uint8_t) { return fail(kInvalidHandle); }
DosResult Dos::close(std::uint16_t) { return fail(kInvalidHandle); }
std::uint16_t Dos::extended_error() const { return last_error_; }
void Dos::direct_console_output(std::uint8_t) {}
void Dos::terminate(std::uint8_t code) {
  // The code is stored before the throw because RunProgram, which catches ProcessExit, asks
  // exit_code() first and falls back on the exception's own code.
  exit_code_ = code;
  throw ProcessExit{code};
}
bool Dos::vectors_as_at_start() const { return true; }
std::optional<std::filesystem::path> Dos::resolve(std::string_view, std::uint16_t& error) const {
  // The reason goes back through the reference; last_error_ stays as it was, unlike with fail().
  error = kFileNotFound;
  return std::nullopt;
}
// Builds the carry-set result and also remembers the code, which extended_error() returns until
// another failure replaces it.
DosResult Dos::fail(std::uint16_t code) const {
  last_error_ = code;
  return {true, code};
}

}  // namespace pc
