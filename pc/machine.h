// The emulated PC: memory, the port bus, the devices, the firmware and the clock.
//
// Two kinds of access exist. Program accesses (`in8`, `out8`, `read8`, `write8`, and entering a
// BIOS or DOS service through `firmware_call`) cost emulated time and bring the CRT and the
// keyboard up to "now" first, so every frame is built from the state at the start of its active
// display. Firmware-internal accesses (`bus_in8`, ...) are free: they are the inside of a call
// that was already charged.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "pc/frame.h"

namespace pc {

class Vga;
class Crt;
class Pic;
class Kbc;
class Bios;
class Dos;
class Font;
class FileSource;
class ByteSink;

// Thrown out of a program when the machine is switched off (the recorder's frame limit). Nothing
// but the program runner catches it.
struct PowerOff {};

struct MachineConfig {
  bool real_time = false;                 // real clock (window, --realtime) or virtual clock
  FileSource* files = nullptr;             // the DOS current folder; none: an empty one
  std::uint8_t dos_major = 5, dos_minor = 0;
  ByteSink* stdout_sink = nullptr;          // standard output redirected to it (the front end's file)
  bool ctrl_break_initial = true;         // BREAK=ON at the DOS prompt before the program starts
  const Font* font = nullptr;             // the 8x16 CP437 font of the video BIOS (required)
};

class Machine {
 public:
  static constexpr Nanos kPortCost = 1000;         // one ISA port access, ~1 us
  static constexpr Nanos kFirmwareCallCost = 2000;  // entering a BIOS or DOS service
  static constexpr Nanos kMaxStep = 30000;          // real clock: the most one access moves time
  // Real clock: for this long after a read of the status port the program may still be polling
  // it, so catching up never moves time past the next change it could see (one retrace pulse:
  // a program that reads the port less often could miss a pulse on a real bus too).
  static constexpr Nanos kStatusWatch = 64000;
  // Bit-0 changes a polling run has gone on through before it counts as not waiting for bit 0:
  // both ways, so the usual pair of loops (wait out this blank, then wait for the next) still
  // ends at its edge.
  static constexpr int kDisplayChangesIgnored = 2;

  explicit Machine(const MachineConfig& config, FrameSink* sink = nullptr, KeySource* keys = nullptr);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Program accesses.
  std::uint8_t in8(std::uint16_t port);
  void out8(std::uint16_t port, std::uint8_t value);
  std::uint8_t read8(std::uint32_t address);   // 20-bit physical address
  void write8(std::uint32_t address, std::uint8_t value);
  void firmware_call();  // charge and sync for entering INT 10h / INT 21h

  // Firmware-internal accesses: no time, no sync.
  std::uint8_t bus_in8(std::uint16_t port);
  void bus_out8(std::uint16_t port, std::uint8_t value);
  std::uint8_t bus_read8(std::uint32_t address);
  void bus_write8(std::uint32_t address, std::uint8_t value);
  std::uint16_t bus_read16(std::uint32_t address);
  void bus_write16(std::uint32_t address, std::uint16_t value);
  // A 16-bit OUT to a pair of 8-bit ports: the low byte to `port`, then the high byte to
  // `port + 1` (an index register and its data register in one instruction).
  void bus_out16(std::uint16_t port, std::uint16_t value);
  // Byte i of `bytes` to `address + i * stride`, each exactly as bus_write8 writes it; with
  // `read_first` each address is read (bus_read8, loading the VGA latches) just before its write.
  void bus_write8_strided(std::uint32_t address, std::uint32_t stride, std::span<const std::uint8_t> bytes,
                          bool read_first = false);

  // Time.
  Nanos now() const { return now_; }
  bool real_time() const { return real_time_; }
  bool paced() const { return real_time_ && paced_; }
  // From now on let time run without pacing (leaving): waits jump instead of sleeping.
  void stop_pacing() { paced_ = false; }
  // Brings the CRT and keyboard up to date (used by front ends after the program has ended).
  void sync();
  // Lets emulated time run until the frame after the current one has been handed to the sink.
  void run_to_next_frame();
  // The host clock time that corresponds to emulated time `t` (real clock).
  std::chrono::steady_clock::time_point host_time(Nanos t) const;

  std::uint64_t frames_shown() const;
  void beep();
  std::uint64_t beeps() const { return beeps_; }
  // Called on every beep, for a front end that can sound it; it must not block.
  void set_beeper(std::function<void()> beeper) { beeper_ = std::move(beeper); }

  Vga& vga() { return *vga_; }
  const Vga& vga() const { return *vga_; }
  Crt& crt() { return *crt_; }
  Pic& pic() { return *pic_; }
  const Pic& pic() const { return *pic_; }
  Kbc& kbc() { return *kbc_; }
  const Kbc& kbc() const { return *kbc_; }
  Bios& bios() { return *bios_; }
  Dos& dos() { return *dos_; }
  const Dos& dos() const { return *dos_; }
  const MachineConfig& config() const { return config_; }
  FrameSink* sink() const { return sink_; }
  KeySource* keys() const { return keys_; }

 private:
  void advance_to(Nanos t);  // delivers frames and keys due up to t
  // A frame to the sink, then its keys: one call, not inlined, so that a build whose calls that
  // may throw are costly inside a try (WebAssembly with JavaScript exception handling: a trip out
  // to JavaScript and back each) makes one such call a frame.
  [[gnu::noinline]] void deliver(const Frame& frame);
  void charge(Nanos cost);
  void on_keyboard_poll(std::uint8_t value);
  void on_status_read(std::uint8_t value);
  void wait_until(Nanos t);  // idle: jump (virtual, unpaced) or block in the key source (paced)
  // Every wait of the program reaches the front end here, as one call of the key source: paced,
  // to block until the host time of `target`; where time jumps instead (no target), only to let
  // the front end know.
  void host_wait(std::optional<Nanos> target);
  bool idle_in_key_loop(Nanos target);
  void other_access();   // any program access but a poll: ends poll detection
  void update_timing();  // lets the CRT see timing registers written since it last looked
  Frame build_frame();
  Nanos host_now() const;

  MachineConfig config_;
  FrameSink* sink_;
  KeySource* keys_;
  bool real_time_;
  bool paced_ = true;
  Nanos now_ = 0;
  std::chrono::steady_clock::time_point host_epoch_;
  std::uint64_t beeps_ = 0;
  std::function<void()> beeper_;

  // The next moment a keyboard idle wait may jump to.
  Nanos keyboard_idle_target() const;

  // Input Status 1's bits 0 and 3 at `t`, and when they next change; kept for the stretch of
  // time in which they hold, so a wait loop's reads cost no beam arithmetic.
  std::uint8_t status_bits(Nanos t);
  struct StatusSpan {
    std::uint64_t schedule = ~std::uint64_t{0};
    Nanos from = 0, until = 0;
    bool vertical_retrace = false, display_disabled = false;
  };
  StatusSpan status_span_;

  // Poll detection.
  int keyboard_polls_ = 0;       // consecutive port 60h reads that saw nothing new
  std::uint8_t last_keyboard_ = 0;
  bool last_was_retrace_read_ = false;
  std::uint8_t last_retrace_value_ = 0;
  int display_changes_ = 0;      // bit-0 changes seen by the current run of status reads
  // The last program read of the status port and the next change of its value after it.
  Nanos status_read_at_ = -kStatusWatch;
  Nanos status_guard_ = 0;
  std::uint64_t last_received_ = 0;
  // Idle detection: consecutive waits for the next frame with nothing changing on screen, and the
  // keyboard's byte count at the last wait.
  int quiet_waits_ = 0;
  std::uint64_t received_at_wait_ = 0;

  // CRT bookkeeping.
  std::uint64_t timing_serial_ = 0;
  bool timing_pending_ = false;
  Nanos timing_written_at_ = 0;
  bool delivering_ = false;
  std::uint64_t frames_shown_ = 0;
  std::uint64_t frame_generation_ = 0;
  std::uint64_t shown_vga_generation_ = 0;
  bool shown_graphics_ = false;
  std::uint64_t shown_phase_ = 0;
  int shown_width_ = 0, shown_height_ = 0;

  std::vector<std::uint8_t> ram_;  // 1 MB of conventional and upper memory (video window excluded)
  std::unique_ptr<Vga> vga_;
  std::unique_ptr<Crt> crt_;
  std::unique_ptr<Pic> pic_;
  std::unique_ptr<Kbc> kbc_;
  std::unique_ptr<Bios> bios_;
  std::unique_ptr<Dos> dos_;
};

}  // namespace pc
