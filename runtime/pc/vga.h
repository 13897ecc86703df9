// The VGA adapter: four 64 KB planes with their latches, the misc output register and the five
// register groups, reached through ports 3C0h-3CFh, 3D4h/3D5h and 3DAh and through the video
// memory window. The beam position is the CRT's business: Input Status 1 takes it as an argument.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "runtime/pc/attribute_controller.h"
#include "runtime/pc/crtc.h"
#include "runtime/pc/dac.h"
#include "runtime/pc/graphics_controller.h"
#include "runtime/pc/sequencer.h"

namespace pc {

class Vga {
 public:
  static constexpr std::size_t kPlaneSize = 0x10000;
  static constexpr std::uint16_t kMiscOutputWritePort = 0x3c2;
  static constexpr std::uint16_t kMiscOutputReadPort = 0x3cc;
  static constexpr std::uint16_t kInputStatus1Port = 0x3da;
  static constexpr std::uint8_t kVerticalRetrace = 0x08;
  static constexpr std::uint8_t kDisplayDisabled = 0x01;

  // Registers as a VGA BIOS leaves them after its self test: mode 03h, default colours.
  Vga();

  static bool handles_port(std::uint16_t port) {
    return (port >= 0x3c0 && port <= 0x3cf) || port == Crtc::kIndexPort ||
           port == Crtc::kDataPort || port == kInputStatus1Port;
  }
  std::uint8_t read_port(std::uint16_t port);
  void write_port(std::uint16_t port, std::uint8_t value);
  // Input Status 1, given what the beam is doing; resets the attribute flip-flop.
  std::uint8_t read_input_status(bool vertical_retrace, bool display_disabled);

  // The processor's window on video memory, per the graphics controller's memory map.
  bool maps(std::uint32_t address) const { return address - window_start_ < window_size_; }
  std::uint8_t read_memory(std::uint32_t address);
  void write_memory(std::uint32_t address, std::uint8_t value);

  std::span<const std::uint8_t, kPlaneSize> plane(int p) const {
    return std::span<const std::uint8_t, kPlaneSize>(planes_[p & 3].data(), kPlaneSize);
  }
  // The planes seen as packed pixels: byte 8 * offset + k is the 4-bit colour number of pixel k
  // (k = 0 leftmost) of plane offset `offset`. Brought up to date on demand, for the scanout.
  std::span<const std::uint8_t, kPlaneSize * 8> pixels() const;
  std::uint8_t latch(int p) const { return static_cast<std::uint8_t>(latches_ >> (8 * (p & 3))); }
  std::uint8_t misc_output() const { return misc_output_; }
  // Dot clock selected by misc output bits 2-3, in Hz.
  std::int64_t dot_clock_hz() const;

  const Sequencer& sequencer() const { return sequencer_; }
  const GraphicsController& graphics_controller() const { return graphics_; }
  const Crtc& crtc() const { return crtc_; }
  const AttributeController& attribute() const { return attribute_; }
  const Dac& dac() const { return dac_; }
  // Planar graphics (graphics controller misc bit 0) or text.
  bool graphics() const { return graphics_.graphics(); }

  // Bumps whenever something that can change the picture changes.
  std::uint64_t generation() const { return generation_; }
  // Bumps whenever a register the CRT timing is derived from is written.
  std::uint64_t timing_serial() const { return timing_serial_; }

 private:
  void write_planar(std::uint32_t offset, std::uint8_t value);
  std::uint8_t read_planar(std::uint32_t offset);
  void store(int p, std::uint32_t offset, std::uint8_t value) {
    std::uint8_t& cell = planes_[p][offset];
    if (cell != value) {
      cell = value;
      touched(offset);
    }
  }
  void touched(std::uint32_t offset) {
    ++generation_;
    stale_[offset / 64] |= std::uint64_t{1} << (offset % 64);
  }
  void update_window();
  void update_write_plan();
  void changed(bool c) { generation_ += c ? 1 : 0; }

  std::array<std::vector<std::uint8_t>, 4> planes_;
  std::uint32_t latches_ = 0;  // plane p in byte p
  // The packed-pixel view and which plane offsets changed since it was last brought up to date.
  mutable std::vector<std::uint8_t> pixels_;
  mutable std::vector<std::uint64_t> stale_;
  // What a processor write does, as the graphics controller and map mask say; kept in step with
  // their registers, planes side by side as the bytes of a 32-bit word.
  struct WritePlan {
    int mode = 0;
    int rotate = 0;
    GraphicsController::Function function = GraphicsController::Function::kReplace;
    std::uint32_t set_reset = 0, enable = 0, bit_mask = 0xffffffff, map_mask = 0xffffffff;
    bool plain = true;  // mode 0, nothing rotated, combined or set: the byte goes through the bit mask
  } plan_;
  std::uint8_t misc_output_ = 0;
  // The processor's window as the memory map sets it; the text maps interleave planes 0 and 1.
  std::uint32_t window_start_ = 0, window_size_ = 0;
  bool window_planar_ = false;
  Sequencer sequencer_;
  GraphicsController graphics_;
  Crtc crtc_;
  AttributeController attribute_;
  Dac dac_;
  std::uint64_t generation_ = 1;
  std::uint64_t timing_serial_ = 0;
};

}  // namespace pc
