#include "pc/machine.h"

#include <algorithm>
#include <thread>

#include "pc/bios.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/font.h"
#include "pc/kbc.h"
#include "pc/pic.h"
#include "pc/vga.h"

namespace pc {

namespace {
constexpr std::uint32_t kAddressMask = 0xfffff;
constexpr std::uint32_t kBiosModeByte = 0x449;
// Two passes of a nine-read key loop that found nothing new.
constexpr int kIdleKeyboardReads = 18;
// Real clock: a wait that ends no further than this ahead of the host is not slept; time goes
// straight to its end, as on the virtual clock, and the next wait that is slept lets the host catch
// up. The longest such wait is the one from the retrace, where the program sets the display start,
// to the start of the frame it shows (35 lines, 1.1 ms): sleeping it cost a sleep and a wake-up a
// frame, a third of the window's while turning pages. The frame reaches the sink up to this much
// before its time on the host clock, every frame alike, so the frames keep their spacing.
constexpr Nanos kRunAhead = 1'500'000;
// Waits in a row for the next frame with nothing changing before the program counts as idle in
// its key loop.
constexpr int kQuietWaitsBeforeIdle = 3;

const Font& BlankFont() {
  static const Font font{};
  return font;
}
}  // namespace

Machine::Machine(const MachineConfig& config, FrameSink* sink, KeySource* keys)
    : config_(config),
      sink_(sink),
      keys_(keys),
      real_time_(config.real_time),
      host_epoch_(std::chrono::steady_clock::now()),
      ram_(kAddressMask + 1, 0),
      vga_(std::make_unique<Vga>()),
      crt_(std::make_unique<Crt>(*vga_)),
      pic_(std::make_unique<Pic>()),
      kbc_(std::make_unique<Kbc>()) {
  timing_serial_ = vga_->timing_serial();
  bios_ = std::make_unique<Bios>(*this, config.font ? *config.font : BlankFont());
  dos_ = std::make_unique<Dos>(*this);
  bios_->power_on();
  dos_->power_on();
}

Machine::~Machine() = default;

// ---- Program accesses -------------------------------------------------------------------------

std::uint8_t Machine::in8(std::uint16_t port) {
  charge(kPortCost);
  std::uint8_t value = bus_in8(port);
  if (port == Vga::kInputStatus1Port) {
    keyboard_polls_ = 0;
    on_status_read(value);
  } else if (port == Kbc::kDataPort) {
    last_was_retrace_read_ = false;
    on_keyboard_poll(value);
  } else {
    other_access();
  }
  return value;
}

void Machine::out8(std::uint16_t port, std::uint8_t value) {
  charge(kPortCost);
  other_access();
  bus_out8(port, value);
}

std::uint8_t Machine::read8(std::uint32_t address) {
  charge(kPortCost);
  other_access();
  return bus_read8(address);
}

void Machine::write8(std::uint32_t address, std::uint8_t value) {
  charge(kPortCost);
  other_access();
  bus_write8(address, value);
}

void Machine::firmware_call() {
  charge(kFirmwareCallCost);
  other_access();
}

void Machine::other_access() {
  keyboard_polls_ = 0;
  last_was_retrace_read_ = false;
}

// ---- Firmware-internal accesses ---------------------------------------------------------------

std::uint8_t Machine::bus_in8(std::uint16_t port) {
  if (port == Vga::kInputStatus1Port) {
    update_timing();
    status_bits(now_);
    return vga_->read_input_status(status_span_.vertical_retrace, status_span_.display_disabled);
  }
  if (Vga::handles_port(port)) return vga_->read_port(port);
  if (port == Pic::kCommandPort || port == Pic::kMaskPort) {
    pic_->set_request(1, kbc_->output_full());
    return pic_->read(port);
  }
  if (port == Kbc::kDataPort || port == Kbc::kStatusPort) return kbc_->read(port);
  return 0xff;
}

void Machine::bus_out8(std::uint16_t port, std::uint8_t value) {
  if (Vga::handles_port(port)) {
    vga_->write_port(port, value);
    if (vga_->timing_serial() != timing_serial_) {
      timing_serial_ = vga_->timing_serial();
      timing_written_at_ = now_;
      timing_pending_ = true;
    }
  } else if (port == Pic::kCommandPort || port == Pic::kMaskPort) {
    pic_->write(port, value);
  }
}

// Conventional memory (the BIOS data area among it) lies below every video window.
std::uint8_t Machine::bus_read8(std::uint32_t address) {
  address &= kAddressMask;
  if (address >= Vga::kLowestWindow && vga_->maps(address)) return vga_->read_memory(address);
  return ram_[address];
}

void Machine::bus_write8(std::uint32_t address, std::uint8_t value) {
  address &= kAddressMask;
  if (address >= Vga::kLowestWindow && vga_->maps(address)) {
    vga_->write_memory(address, value);
  } else {
    ram_[address] = value;
  }
}

std::uint16_t Machine::bus_read16(std::uint32_t address) {
  address &= kAddressMask;
  if (address + 1 < Vga::kLowestWindow) return static_cast<std::uint16_t>(ram_[address] | ram_[address + 1] << 8);
  return static_cast<std::uint16_t>(bus_read8(address) | bus_read8(address + 1) << 8);
}

void Machine::bus_write16(std::uint32_t address, std::uint16_t value) {
  address &= kAddressMask;
  if (address + 1 < Vga::kLowestWindow) {
    ram_[address] = static_cast<std::uint8_t>(value & 0xff);
    ram_[address + 1] = static_cast<std::uint8_t>(value >> 8);
    return;
  }
  bus_write8(address, static_cast<std::uint8_t>(value & 0xff));
  bus_write8(address + 1, static_cast<std::uint8_t>(value >> 8));
}

void Machine::bus_out16(std::uint16_t port, std::uint16_t value) {
  const auto low = static_cast<std::uint8_t>(value & 0xff), high = static_cast<std::uint8_t>(value >> 8);
  const auto next = static_cast<std::uint16_t>(port + 1);
  if (!Vga::handles_port_pair(port)) {
    bus_out8(port, low);
    bus_out8(next, high);
    return;
  }
  vga_->write_port16(port, low, high);
  if (vga_->timing_serial() != timing_serial_) {
    timing_serial_ = vga_->timing_serial();
    timing_written_at_ = now_;
    timing_pending_ = true;
  }
}

// A run that lies wholly in the video window goes to the VGA in one piece.
void Machine::bus_write8_strided(std::uint32_t address, std::uint32_t stride, std::span<const std::uint8_t> bytes,
                                 bool read_first) {
  if (bytes.empty()) return;
  const std::uint64_t last = address + std::uint64_t{stride} * (bytes.size() - 1);
  if (last <= kAddressMask && vga_->maps(address) && vga_->maps(static_cast<std::uint32_t>(last))) {
    vga_->write_memory_strided(address, stride, bytes, read_first);
    return;
  }
  for (const std::uint8_t byte : bytes) {
    if (read_first) (void)bus_read8(address);
    bus_write8(address, byte);
    address += stride;
  }
}

// ---- Time -------------------------------------------------------------------------------------

Nanos Machine::host_now() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              host_epoch_)
      .count();
}

std::chrono::steady_clock::time_point Machine::host_time(Nanos t) const {
  return host_epoch_ + std::chrono::nanoseconds(t);
}

// A real-clock access follows the host, but a late host catches up in steps: never more than
// kMaxStep an access, and while the program may be polling the status port never past the next
// change of its value, from where time goes on at the bus's own pace until the program reads the
// port again. So whatever else a wait loop does between its reads, it sees every horizontal blank
// and every retrace pulse, one after the other.
void Machine::charge(Nanos cost) {
  if (paced()) {
    Nanos to = std::min(host_now(), now_ + kMaxStep);
    if (to > status_guard_ && now_ < status_read_at_ + kStatusWatch) {
      to = std::max(status_guard_, std::min(to, now_ + cost));
    }
    now_ = std::max(now_, to);
  } else {
    now_ += cost;
  }
  // Most accesses find no frame due and no timing to take up.
  if (!timing_pending_ && now_ < crt_->next_frame_start()) return;
  advance_to(now_);
}

// A mode set writes many timing registers in one firmware call; only the timing it leaves
// behind counts, at the time it was written.
void Machine::update_timing() {
  if (!timing_pending_) return;
  timing_pending_ = false;
  crt_->retime(*vga_, timing_written_at_);
}

void Machine::advance_to(Nanos t) {
  update_timing();
  if (delivering_) return;  // a sink touching the machine from on_frame
  while (crt_->next_frame_start() <= t) {
    now_ = std::max(now_, crt_->next_frame_start());
    Frame frame = build_frame();
    crt_->frame_started();
    ++frames_shown_;
    delivering_ = true;
    try {
      deliver(frame);
    } catch (...) {
      delivering_ = false;
      throw;
    }
    delivering_ = false;
  }
  now_ = std::max(now_, t);
}

void Machine::deliver(const Frame& frame) {
  if (sink_) sink_->on_frame(frame);
  if (keys_) keys_->on_frame(frame.number, *kbc_);
}

Frame Machine::build_frame() {
  const CrtTiming& timing = crt_->timing();
  Frame f;
  f.number = crt_->next_frame_number();
  f.time_ns = crt_->next_frame_start();
  f.graphics = vga_->graphics();
  f.bios_mode = ram_[kBiosModeByte];
  f.start_address = vga_->crtc().start_address();
  f.line_compare = vga_->crtc().line_compare();
  f.dac7 = vga_->dac().entry(7);
  f.width = timing.horizontal_display;
  f.height = timing.vertical_display;
  f.vga = vga_.get();
  f.blink_counter = f.number;
  // Text blinks by itself: its phase is part of the picture.
  std::uint64_t phase = f.graphics ? 0 : f.blink_counter / 8;
  if (frames_shown_ == 0 || vga_->generation() != shown_vga_generation_ || phase != shown_phase_ ||
      f.width != shown_width_ || f.height != shown_height_) {
    ++frame_generation_;
  }
  shown_vga_generation_ = vga_->generation();
  shown_graphics_ = f.graphics;
  shown_phase_ = phase;
  shown_width_ = f.width;
  shown_height_ = f.height;
  f.generation = frame_generation_;
  return f;
}

// A read of the status port that finds what the read before it found is a wait: time goes
// straight to the next moment the value read changes, never further. Display enable changes twice
// a scan line, so a wait for the vertical retrace would crawl through a frame line by line; a run
// of reads that has gone on through bit 0 going both ways is not waiting for bit 0, and then only
// bit 3's edges count. Once bit 3 changes under it the run is judged afresh.
void Machine::on_status_read(std::uint8_t value) {
  const bool same_run = last_was_retrace_read_;
  const std::uint8_t changed = static_cast<std::uint8_t>(value ^ last_retrace_value_);
  last_was_retrace_read_ = true;
  last_retrace_value_ = value;
  status_read_at_ = now_;
  status_guard_ = status_span_.until;
  if (!same_run || (changed & Vga::kVerticalRetrace) != 0) {
    display_changes_ = 0;
  } else if ((changed & Vga::kDisplayDisabled) != 0) {
    ++display_changes_;
  }
  if (!same_run || changed != 0) return;
  const Nanos edge =
      display_changes_ >= kDisplayChangesIgnored ? crt_->next_retrace_edge(now_) : status_guard_;
  if (paced()) {
    // Sleep no further than the next frame start, so every frame reaches the sink on time; the
    // program polls again and the next sleep takes it on to the edge.
    const Nanos target = std::min(edge, crt_->next_frame_start());
    if (host_now() + kRunAhead < target) {
      host_wait(target);
      now_ = std::max(now_, std::min(host_now(), target));
    } else {
      now_ = std::max(now_, target);
    }
  } else {
    host_wait(std::nullopt);
    now_ = edge;
  }
  advance_to(now_);
  // Nothing changed on the way, as if the program had read the port up to here; a change reached
  // here it has yet to see, one still ahead stays the limit.
  status_read_at_ = now_;
  status_guard_ = std::max(status_guard_, now_);
}

std::uint8_t Machine::status_bits(Nanos t) {
  StatusSpan& s = status_span_;
  if (s.schedule != crt_->schedule_serial() || t < s.from || t >= s.until) {
    s.schedule = crt_->schedule_serial();
    const Crt::Status now = crt_->status(t);
    s.from = t;
    s.until = now.next_change;
    s.vertical_retrace = now.vertical_retrace;
    s.display_disabled = now.display_disabled;
  }
  return static_cast<std::uint8_t>((s.vertical_retrace ? Vga::kVerticalRetrace : 0) |
                                   (s.display_disabled ? Vga::kDisplayDisabled : 0));
}

Nanos Machine::keyboard_idle_target() const {
  // A program that read the status port a moment ago may read it again after its key reads.
  const Nanos frame = crt_->next_frame_start();
  return now_ < status_read_at_ + kStatusWatch ? std::min(frame, std::max(now_, status_guard_)) : frame;
}

void Machine::on_keyboard_poll(std::uint8_t value) {
  std::uint64_t received = kbc_->received();
  if (keyboard_polls_ > 0 && value == last_keyboard_ && received == last_received_) {
    ++keyboard_polls_;
  } else {
    keyboard_polls_ = 1;
  }
  last_keyboard_ = value;
  last_received_ = received;
  if (keyboard_polls_ >= kIdleKeyboardReads) {
    keyboard_polls_ = 0;
    wait_until(keyboard_idle_target());
  }
}

void Machine::wait_until(Nanos t) {
  if (!paced()) {
    host_wait(std::nullopt);
    advance_to(std::max(now_, t));
    return;
  }
  if (host_now() < t) host_wait(t);
  // The front end may have slept past the deadline on purpose; every frame in between is shown.
  now_ = std::max(now_, host_now());
  advance_to(now_);
}

void Machine::host_wait(std::optional<Nanos> target) {
  Wait wait;
  if (target) {
    wait.deadline = host_time(*target);
    wait.idle = idle_in_key_loop(*target);
  }
  if (keys_) {
    keys_->wait(wait, *kbc_);
  } else if (wait.deadline) {
    std::this_thread::sleep_until(*wait.deadline);
  }
}

// The program waits for the next frame (not for a retrace edge, as a retrace wait would), the VGA
// holds exactly the picture last shown and no key came since the last wait, for a few waits in a
// row: it is polling the keyboard, and only a key can change anything.
bool Machine::idle_in_key_loop(Nanos target) {
  if (kbc_->received() != received_at_wait_) {
    received_at_wait_ = kbc_->received();
    quiet_waits_ = 0;
  }
  const bool quiet = shown_graphics_ && target == crt_->next_frame_start() &&
                     vga_->generation() == shown_vga_generation_;
  quiet_waits_ = quiet ? quiet_waits_ + 1 : 0;
  return quiet_waits_ >= kQuietWaitsBeforeIdle;
}

void Machine::sync() {
  if (paced()) {
    advance_to(std::max(now_, host_now()));
  } else {
    advance_to(now_);
  }
}

void Machine::run_to_next_frame() {
  const std::uint64_t target = frames_shown_ + 1;
  while (frames_shown_ < target) {
    Nanos start = crt_->next_frame_start();
    if (paced()) {
      if (host_now() < start) host_wait(start);
      now_ = std::max(now_, std::min(host_now(), start));
      advance_to(now_);
    } else {
      host_wait(std::nullopt);
      advance_to(std::max(now_, start));
    }
  }
}

std::uint64_t Machine::frames_shown() const { return frames_shown_; }

void Machine::beep() {
  ++beeps_;
  if (beeper_) beeper_();
}

}  // namespace pc
