// Start-up and program end: what the run-time takes over from DOS before the program's first
// statement, and gives back before it returns to DOS.
#include <algorithm>
#include <initializer_list>
#include <utility>

#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/pic.h"
#include "runtime/runtime.h"
#include "runtime/runtime_state.h"

namespace rt {

namespace {

constexpr std::uint8_t kDivideError = 0x00, kOverflow = 0x04, kCriticalError = 0x24,
                       kTimer = 0x08, kKeyboard = 0x09;
// Code and the 64 KB data area; the rest of conventional memory goes back to DOS.
constexpr std::uint16_t kProgramParagraphs = 0x2000;
// The run-time's own handlers, in its code segment just above the program segment prefix.
constexpr std::uint16_t kCodeSegment = pc::Dos::kProgramSegment + 0x10;
constexpr pc::FarPtr kDivideHandler{kCodeSegment, 0x0010};
constexpr pc::FarPtr kOverflowHandler{kCodeSegment, 0x0030};
constexpr pc::FarPtr kCriticalHandler{kCodeSegment, 0x0050};

// Linear addresses in the PC memory layout: the equipment word at 0040:0010 and the machine model
// byte at F000:FFFE.
constexpr std::uint32_t kEquipmentWord = 0x410;
constexpr std::uint32_t kModelByte = 0xffffe;
constexpr std::uint16_t kDeviceBit = 0x80, kStdoutDeviceBit = 0x02;
constexpr std::uint8_t kIrq0 = 0x01;

}  // namespace

void Runtime::StartUp() {
  pc::Dos& dos = m_.dos();
  // firmware_call() goes before each DOS or BIOS service called directly here and in EndProgram;
  // keep the pairing when adding one.
  m_.firmware_call();
  const auto [major, minor] = dos.version();
  if (major < 2) {
    m_.firmware_call();
    // terminate throws, so control leaves StartUp here with started still false and no vector
    // changed.
    dos.terminate(0);
  }
  if (major == 2 && minor < 10) {
    // The hex escape ends after 94 because the following h is not a hex digit; a letter from a to
    // f there would be absorbed into it.
    for (char c : std::string_view("DOS 2.10 oder h\x94here Version erforderlich\r\n")) {
      ConsoleByte(static_cast<std::uint8_t>(c));
    }
    m_.firmware_call();
    dos.terminate(0);
  }

  m_.firmware_call();
  (void)dos.resize_memory(pc::Dos::kProgramSegment, kProgramParagraphs);

  struct Takeover {
    std::uint8_t vector;
    pc::FarPtr* saved;
    pc::FarPtr handler;
  };
  for (const Takeover& t : {Takeover{kDivideError, &impl_->divide_error, kDivideHandler},
                            Takeover{kOverflow, &impl_->overflow, kOverflowHandler},
                            Takeover{kCriticalError, &impl_->critical_error, kCriticalHandler}}) {
    m_.firmware_call();
    *t.saved = dos.get_vector(t.vector);
    // The old vector has to be read before this call, or EndProgram would later restore the
    // run-time's own handler.
    m_.firmware_call();
    dos.set_vector(t.vector, t.handler);
  }
  m_.firmware_call();
  // Timer and keyboard vectors are noted here but not replaced; EndProgram writes them back.
  impl_->timer = dos.get_vector(kTimer);
  m_.firmware_call();
  impl_->keyboard = dos.get_vector(kKeyboard);

  impl_->equipment_word = static_cast<std::uint16_t>(m_.read8(kEquipmentWord) |
                                                     m_.read8(kEquipmentWord + 1) << 8);
  impl_->model_byte = m_.read8(kModelByte);

  m_.firmware_call();
  const pc::DosResult info = dos.device_info(pc::Dos::kStdout);
  // A failed query counts as console. Otherwise both bits must be set, as in 80D3h; a value with
  // bit 80h clear means a file.
  impl_->console =
      info.carry || ((info.value & kDeviceBit) != 0 && (info.value & kStdoutDeviceBit) != 0);

  m_.firmware_call();
  // The setting is saved before it is switched off, for EndProgram to restore.
  impl_->ctrl_break = dos.get_ctrl_break();
  m_.firmware_call();
  dos.set_ctrl_break(false);

  pc::Bios& bios = m_.bios();
  m_.firmware_call();
  impl_->start_mode = bios.mode_info().mode;
  m_.firmware_call();
  impl_->start_rows = bios.font_info().rows_minus_one + 1;
  m_.firmware_call();
  const pc::CursorState cursor = bios.cursor(0);
  impl_->cursor_start = cursor.start_line;
  impl_->cursor_end = cursor.end_line;

  // The services carry on from the screen as DOS left it.
  impl_->graphics = impl_->start_mode == kBiosGraphicsMode;
  impl_->rows = impl_->graphics ? kGraphicsRows : impl_->start_rows;
  // The BIOS counts from 0 and the run-time from 1; the limits keep a cursor beyond the expected
  // screen inside it.
  row_ = std::min<int>(cursor.row + 1, impl_->rows);
  column_ = std::min<int>(cursor.column + 1, kColumns);
  // Set last, since it tells EndProgram that all the saved values are valid.
  impl_->started = true;
}

void Runtime::EndProgram() {
  pc::Dos& dos = m_.dos();
  for (int channel = 1; channel <= kMaxChannels; ++channel) {
    auto& slot = impl_->channels[static_cast<std::size_t>(channel)];
    if (!slot) continue;
    // The handle is copied out first because reset() destroys the channel that holds it.
    const std::uint16_t handle = slot->handle;
    slot.reset();
    m_.firmware_call();
    (void)dos.close(handle);  // nothing is left to report a failure to
  }
  impl_->selected = 0;

  // Without a completed start-up there is nothing saved to give back, and the program just ends.
  if (impl_->started) {
    for (const auto& [vector, saved] : {std::pair{kDivideError, impl_->divide_error},
                                        std::pair{kOverflow, impl_->overflow},
                                        std::pair{kCriticalError, impl_->critical_error}}) {
      m_.firmware_call();
      dos.set_vector(vector, saved);
    }

    // No timer tick may arrive while its vector is half written.
    const std::uint8_t mask = m_.in8(pc::Pic::kMaskPort);
    // Sets just the timer's bit: B8h becomes B9h while the vectors are written.
    m_.out8(pc::Pic::kMaskPort, static_cast<std::uint8_t>(mask | kIrq0));
    m_.firmware_call();
    dos.set_vector(kTimer, impl_->timer);
    m_.firmware_call();
    dos.set_vector(kKeyboard, impl_->keyboard);
    const std::uint8_t now = m_.in8(pc::Pic::kMaskPort);
    // Puts back the timer bit as it was found and takes the other bits from a fresh read, so
    // changes made to them in between survive.
    m_.out8(pc::Pic::kMaskPort, static_cast<std::uint8_t>((now & ~kIrq0) | (mask & kIrq0)));

    m_.firmware_call();
    dos.set_ctrl_break(impl_->ctrl_break);

    pc::Bios& bios = m_.bios();
    m_.firmware_call();
    const std::uint8_t mode = bios.mode_info().mode;
    m_.firmware_call();
    const int rows = bios.font_info().rows_minus_one + 1;
    m_.firmware_call();
    // A different row count also calls for a mode set, for example mode 3 left with 50 rows
    // instead of 25. With both unchanged, restoring the cursor shape is enough.
    if (mode != impl_->start_mode || rows != impl_->start_rows) {
      bios.set_mode(impl_->start_mode);
    } else {
      bios.set_cursor_shape(impl_->cursor_start, impl_->cursor_end);
    }
  }

  m_.firmware_call();
  // Ends by throwing ProcessExit, which RunProgram catches; that is how this function keeps its
  // promise not to return.
  dos.terminate(0);
}

}  // namespace rt
