// The VGA adapter: four 64 KB planes with their latches, the misc output register and the five
// register groups, reached through ports 3C0h-3CFh, 3D4h/3D5h and 3DAh and through the video
// memory window. The beam position is the CRT's business: Input Status 1 takes it as an argument.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "pc/attribute_controller.h"
#include "pc/crtc.h"
#include "pc/dac.h"
#include "pc/graphics_controller.h"
#include "pc/ports.h"
#include "pc/sequencer.h"

namespace pc {

class Vga {
 public:
  static constexpr std::size_t kPlaneSize = 0x10000;
  static constexpr std::uint16_t kMiscOutputWritePort = kMiscOutputWrite;
  static constexpr std::uint16_t kMiscOutputReadPort = kMiscOutputRead;
  static constexpr std::uint16_t kInputStatus1Port = kInputStatus1;
  static constexpr std::uint8_t kVerticalRetrace = kInputStatus1VerticalRetrace;
  static constexpr std::uint8_t kDisplayDisabled = kInputStatus1DisplayDisabled;

  // Registers as a VGA BIOS leaves them after its self test: mode 03h, default colours.
  Vga();

  static bool handles_port(std::uint16_t port) {
    return (port >= kAttributeWrite && port <= kGcData) || port == Crtc::kIndexPort ||
           port == Crtc::kDataPort || port == kInputStatus1Port;
  }
  // Whether `port` and `port + 1` are both the VGA's, as for a 16-bit OUT to an index port.
  static bool handles_port_pair(std::uint16_t port) {
    return (port >= kAttributeWrite && port < kGcData) || port == Crtc::kIndexPort;
  }
  std::uint8_t read_port(std::uint16_t port);
  // The index and data ports of the sequencer and graphics controller are what drawing code
  // writes most; they are handled here, every other port out of line.
  void write_port(std::uint16_t port, std::uint8_t value) {
    switch (port) {
      case Sequencer::kIndexPort: sequencer_.select(value); break;
      case Sequencer::kDataPort: write_sequencer(value); break;
      case GraphicsController::kIndexPort: graphics_.select(value); break;
      case GraphicsController::kDataPort: write_graphics(value); break;
      default: write_other_port(port, value); break;
    }
  }
  // A 16-bit OUT to an index port: the low byte selects, the high byte goes to the data port.
  void write_port16(std::uint16_t port, std::uint8_t low, std::uint8_t high) {
    switch (port) {
      case Sequencer::kIndexPort:
        sequencer_.select(low);
        write_sequencer(high);
        break;
      case GraphicsController::kIndexPort:
        graphics_.select(low);
        write_graphics(high);
        break;
      default: write_other_port16(port, low, high); break;
    }
  }
  // Input Status 1, given what the beam is doing; resets the attribute flip-flop.
  std::uint8_t read_input_status(bool vertical_retrace, bool display_disabled);

  // The processor's window on video memory, per the graphics controller's memory map; no map
  // puts it below A0000h.
  static constexpr std::uint32_t kLowestWindow = 0xa0000;
  bool maps(std::uint32_t address) const { return address - window_start_ < window_size_; }
  // In the text windows even bytes are the characters of plane 0 and odd bytes the attributes
  // of plane 1, cell i at offset i of both.
  std::uint8_t read_memory(std::uint32_t address) {
    const std::uint32_t offset = address - window_start_;
    if (window_planar_) return read_planar(offset & 0xffff);
    return plane_byte(address & 1, offset >> 1);
  }
  void write_memory(std::uint32_t address, std::uint8_t value) {
    const std::uint32_t offset = address - window_start_;
    if (window_planar_) {
      write_planar(offset & 0xffff, value);
      return;
    }
    const unsigned p = address & 1;
    if ((sequencer_.map_mask() >> p) & 1) store(p, offset >> 1, value);
  }
  // Byte i of `bytes` to `address + i * stride`, as write_memory would write it, each address
  // read first (loading the latches) when `read_first`. The whole run lies in the window.
  void write_memory_strided(std::uint32_t address, std::uint32_t stride, std::span<const std::uint8_t> bytes,
                            bool read_first);

  // One plane's bytes. The planes are stored side by side, offset i of plane p in byte p of
  // word i (see planes()), so a plane is read through this view.
  class PlaneView {
   public:
    PlaneView(const std::uint32_t* words, unsigned plane) : words_(words), shift_(8 * plane) {}
    std::uint8_t operator[](std::size_t offset) const { return static_cast<std::uint8_t>(words_[offset] >> shift_); }
    static constexpr std::size_t size() { return kPlaneSize; }

   private:
    const std::uint32_t* words_;
    unsigned shift_;
  };
  PlaneView plane(int p) const { return PlaneView(planes_.data(), static_cast<unsigned>(p & 3)); }
  // Word i holds offset i of the four planes, plane p in bits 8p to 8p + 7.
  std::span<const std::uint32_t, kPlaneSize> planes() const {
    return std::span<const std::uint32_t, kPlaneSize>(planes_.data(), kPlaneSize);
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
  // Bumps whenever video memory changes (not the registers that say which part is shown).
  std::uint64_t memory_generation() const { return memory_generation_; }
  // Bumps whenever a register the CRT timing is derived from is written.
  std::uint64_t timing_serial() const { return timing_serial_; }

 private:
  static constexpr std::uint32_t kEveryByte = 0x01010101;
  // Bit p of a nibble to all of byte p.
  static constexpr std::array<std::uint32_t, 16> kNibbleToBytes = [] {
    std::array<std::uint32_t, 16> t{};
    for (unsigned n = 0; n < 16; ++n) {
      for (unsigned p = 0; p < 4; ++p) t[n] |= ((n >> p) & 1u) ? 0xffu << (8 * p) : 0u;
    }
    return t;
  }();

  // What a processor write does, as the graphics controller and map mask say, kept in step with
  // their registers; planes side by side as the bytes of a 32-bit word. The data is
  //   write mode 2: the colour's bits (colour_bits);
  //   otherwise: fixed where set/reset is enabled, the rotated byte elsewhere (mode 3: fixed is
  //   all of set/reset, enable all set),
  // then combined with the latches as (data & ((latch & function_and) ^ function_xor)) ^
  // (latch & function_latch): replace 0/~0/0, AND ~0/0/0, OR ~0/~0/~0 (d | l = (d & ~l) ^ l),
  // XOR 0/~0/~0. The bit mask picks the result over the latches, ANDed in mode 3 with the rotated
  // byte (value_unmasked clear) and zero in mode 1, which so writes the latches back.
  struct WritePlan {
    int rotate = 0;
    bool colour_bits = false;
    std::uint32_t fixed = 0, enable = 0;
    std::uint32_t function_and = 0, function_xor = 0xffffffff, function_latch = 0;
    std::uint32_t bit_mask = 0xffffffff, value_unmasked = 0xffffffff, map_mask = 0xffffffff;
  };

  void write_other_port(std::uint16_t port, std::uint8_t value);
  void write_other_port16(std::uint16_t port, std::uint8_t low, std::uint8_t high);
  void write_sequencer(std::uint8_t value) {
    const bool c = sequencer_.write(value);
    switch (sequencer_.index()) {
      case kSequencerMapMask:
        if (c) plan_.map_mask = kNibbleToBytes[sequencer_.map_mask()];
        break;
      case kSequencerClockingMode:
        changed(c);
        ++timing_serial_;
        break;
      default: break;
    }
  }
  void write_graphics(std::uint8_t value) {
    if (!graphics_.write(value)) return;
    switch (graphics_.index()) {
      case kGcSetReset:
      case kGcEnableSetReset: update_set_reset(); break;
      case kGcDataRotate:
      case kGcMode:
      case kGcBitMask: update_write_plan(); break;
      case kGcMisc:
        changed(true);
        update_window();
        break;
      default: break;  // colour compare, don't care and read map: reads only
    }
  }

  // The four planes' bytes at `offset`, plane p in byte p.
  std::uint32_t gather(std::uint32_t offset) const { return planes_[offset]; }
  std::uint8_t plane_byte(unsigned p, std::uint32_t offset) const {
    return static_cast<std::uint8_t>(planes_[offset] >> (8 * p));
  }
  std::uint8_t read_planar(std::uint32_t offset) {
    latches_ = gather(offset);
    if (graphics_.read_mode() == 0) return latch(graphics_.read_map());
    return compare_latches();
  }
  std::uint8_t compare_latches() const;
  // Every write mode and logical function in one branch-free form (see WritePlan): what the four
  // planes would take from a processor byte, before the map mask.
  static std::uint32_t planar_result(const WritePlan& w, std::uint32_t latch, std::uint8_t value);
  void write_planar(std::uint32_t offset, std::uint8_t value) {
    store_planes(offset, planar_result(plan_, latches_, value), plan_.map_mask);
  }
  // Stores the planes the map mask enables; the picture changes only if a byte does.
  void store_planes(std::uint32_t offset, std::uint32_t result, std::uint32_t map_mask) {
    const std::uint32_t before = gather(offset);
    const std::uint32_t after = (before & ~map_mask) | (result & map_mask);
    if (after == before) return;
    planes_[offset] = after;
    touched(offset);
  }
  void store(unsigned p, std::uint32_t offset, std::uint8_t value) {
    const std::uint32_t before = planes_[offset];
    const std::uint32_t after = (before & ~(0xffu << (8 * p))) | static_cast<std::uint32_t>(value) << (8 * p);
    if (after == before) return;
    planes_[offset] = after;
    touched(offset);
  }
  void touched(std::uint32_t offset) {
    ++generation_;
    ++memory_generation_;
    stale_[offset / 64] |= std::uint64_t{1} << (offset % 64);
  }
  void update_window();
  void update_write_plan();
  void update_set_reset() {
    plan_.enable = graphics_.write_mode() == 3 ? 0xffffffff : kNibbleToBytes[graphics_.enable_set_reset()];
    plan_.fixed = kNibbleToBytes[graphics_.set_reset()] & plan_.enable;
  }
  void changed(bool c) { generation_ += c ? 1 : 0; }

  // Offset i of the four planes in word i, plane p in byte p: a processor access reaches all
  // four in one load or store, as it reaches them at once on the card.
  std::vector<std::uint32_t> planes_;
  std::uint32_t latches_ = 0;  // plane p in byte p
  // The packed-pixel view and which plane offsets changed since it was last brought up to date.
  mutable std::vector<std::uint8_t> pixels_;
  mutable std::vector<std::uint64_t> stale_;
  WritePlan plan_;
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
  std::uint64_t memory_generation_ = 1;
  std::uint64_t timing_serial_ = 0;
};

inline std::uint32_t Vga::planar_result(const WritePlan& w, std::uint32_t latch, std::uint8_t value) {
  const std::uint32_t rotated = std::rotr(value, w.rotate) * kEveryByte;
  std::uint32_t data = w.colour_bits ? kNibbleToBytes[value & 0x0f] : w.fixed | (rotated & ~w.enable);
  data = (data & ((latch & w.function_and) ^ w.function_xor)) ^ (latch & w.function_latch);
  const std::uint32_t mask = w.bit_mask & (rotated | w.value_unmasked);
  return (data & mask) | (latch & ~mask);
}

}  // namespace pc
