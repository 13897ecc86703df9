/*
 * Emulates the register and memory side of the VGA: port accesses are routed to the register
 * blocks, bytes from the CPU are merged into the four planes, and the planes are expanded to one
 * byte per pixel on demand. The memory paths work from two digests of the registers, the window
 * and the write plan, so these must be recomputed when a register behind them changes. Stale bits
 * link memory to picture: a marked offset is expanded by the next pixels() call. Beam position
 * comes from the caller, while a serial number counts writes that can alter the display timing.
 */
#include "pc/vga.h"

#include <bit>
#include <cstring>

#include "pc/vga_modes.h"

namespace pc {

namespace {
constexpr std::uint32_t kWindowA0000 = 0xa0000;
constexpr std::uint32_t kWindowB0000 = 0xb0000;
constexpr std::uint32_t kWindowB8000 = 0xb8000;

std::uint8_t Expand(int bit) { return bit ? 0xff : 0x00; }

// One plane byte spread to eight bytes, pixel k (k = 0 leftmost) in bit 0 of byte k.
constexpr std::array<std::uint64_t, 256> kSpreadBytes = [] {
  std::array<std::uint64_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b) {
    for (unsigned k = 0; k < 8; ++k) t[b] |= static_cast<std::uint64_t>((b >> (7 - k)) & 1u) << (8 * k);
  }
  return t;
}();
}  // namespace

Vga::Vga() {
  planes_.assign(kPlaneSize, 0);
  pixels_.assign(kPlaneSize * 8, 0);
  // One bit per plane offset. All clear is right at the start: zeroed planes and zeroed pixels
  // already agree.
  stale_.assign(kPlaneSize / 64, 0);
  const VgaModeRegisters& m = kMode03;
  misc_output_ = m.misc_output;
  for (std::uint8_t i = 0; i < m.sequencer.size(); ++i) {
    sequencer_.select(i);
    sequencer_.write(m.sequencer[i]);
  }
  // Ascending order puts 00h-07h in before index 11h, whose bit 7 makes them read only.
  for (std::uint8_t i = 0; i < m.crtc.size(); ++i) {
    crtc_.select(i);
    crtc_.write(m.crtc[i]);
  }
  for (std::uint8_t i = 0; i < m.graphics.size(); ++i) {
    graphics_.select(i);
    graphics_.write(m.graphics[i]);
  }
  // Each pair relies on the flip-flop: the first write is taken as the index, the second as its
  // data.
  for (std::uint8_t i = 0; i < m.attribute.size(); ++i) {
    attribute_.write(i);
    attribute_.write(m.attribute[i]);
  }
  // The indices above had bit 5 clear, which keeps the palette with the processor; this hands it
  // back to the display.
  attribute_.write(kAttributePaletteSource);
  dac_.set_write_index(0);
  for (int i = 0; i < 256; ++i) {
    // The 64 default colours repeat four times, so entry 65 equals entry 1. The DAC index is set
    // once and moves on after each three components.
    auto rgb = DefaultDacEntry(i & 0x3f);
    for (auto c : rgb) dac_.write_data(c);
  }
  // The loops wrote the register blocks directly, so both digests are derived here, once all the
  // registers hold their values.
  update_window();
  update_write_plan();
  sequencer_.select(0);
  crtc_.select(0);
  graphics_.select(0);
}

std::span<const std::uint8_t, Vga::kPlaneSize * 8> Vga::pixels() const {
  for (std::size_t word = 0; word < stale_.size(); ++word) {
    // Each pass clears the lowest set bit, so the cost follows the number of changed offsets. Bit
    // 5 of word 2 is offset 133, whose pixels start at 1064.
    for (std::uint64_t bits = stale_[word]; bits != 0; bits &= bits - 1) {
      const std::size_t offset = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
      const std::uint32_t cell = planes_[offset];
      // Plane p supplies bit p of each pixel; the shifts cannot spill over, as each spread byte is
      // only 0 or 1. Plane 0 = 80h and plane 1 = 01h give the pixels 1,0,0,0,0,0,0,2.
      const std::uint64_t eight = kSpreadBytes[cell & 0xff] | kSpreadBytes[(cell >> 8) & 0xff] << 1 |
                                  kSpreadBytes[(cell >> 16) & 0xff] << 2 | kSpreadBytes[cell >> 24] << 3;
      std::uint8_t bytes[8];
      for (int k = 0; k < 8; ++k) bytes[k] = static_cast<std::uint8_t>(eight >> (8 * k));
      std::memcpy(&pixels_[offset * 8], bytes, sizeof bytes);
    }
    stale_[word] = 0;
  }
  return std::span<const std::uint8_t, kPlaneSize * 8>(pixels_.data(), kPlaneSize * 8);
}

void Vga::update_write_plan() {
  using Function = GraphicsController::Function;
  constexpr std::uint32_t kAll = 0xffffffff;
  WritePlan& w = plan_;
  const int mode = graphics_.write_mode();
  w.rotate = graphics_.rotate_count();
  w.colour_bits = mode == 2;
  update_set_reset();
  const Function f = graphics_.function();
  // The three masks choose which of value AND latch, value, and latch are XORed together. OR takes
  // all three, since v | l = (v & l) ^ v ^ l; replace takes the value alone.
  w.function_and = f == Function::kAnd || f == Function::kOr ? kAll : 0;
  w.function_xor = f == Function::kAnd ? 0 : kAll;
  w.function_latch = f == Function::kOr || f == Function::kXor ? kAll : 0;
  // Write mode 1 copies the latches: with a zero mask no bit comes from the CPU byte.
  w.bit_mask = mode == 1 ? 0 : graphics_.bit_mask() * kEveryByte;
  // In write mode 3 the rotated CPU byte acts as a further bit mask, so it must not be let through
  // whole.
  w.value_unmasked = mode == 3 ? 0 : kAll;
  w.map_mask = kNibbleToBytes[sequencer_.map_mask()];
}

std::int64_t Vga::dot_clock_hz() const {
  // Only clock select 1 gives the faster clock; 0, 2 and 3 all run at 25.175 MHz. Misc output 67h
  // selects 1, E3h selects 0.
  return ((misc_output_ >> 2) & 3) == 1 ? 28'322'000 : 25'175'000;
}

std::uint8_t Vga::read_port(std::uint16_t port) {
  switch (port) {
    case AttributeController::kWritePort: return attribute_.read_index();
    case AttributeController::kReadPort: return attribute_.read_data();
    case kInputStatus0: return 0x00;  // no switch sense, no CRT interrupt
    case Sequencer::kIndexPort: return sequencer_.index();
    case Sequencer::kDataPort: return sequencer_.read();
    case Dac::kPixelMaskPort: return dac_.pixel_mask();
    case Dac::kReadIndexPort: return dac_.state();
    case Dac::kWriteIndexPort: return dac_.write_index();
    case Dac::kDataPort: return dac_.read_data();
    case kFeatureControlRead: return 0x00;
    case kMiscOutputReadPort: return misc_output_;
    case GraphicsController::kIndexPort: return graphics_.index();
    case GraphicsController::kDataPort: return graphics_.read();
    case Crtc::kIndexPort: return crtc_.index();
    case Crtc::kDataPort: return crtc_.read();
    default: return 0xff;
  }
}

void Vga::write_other_port(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case AttributeController::kWritePort: changed(attribute_.write(value)); break;
    case kMiscOutputWritePort:
      // Compared before the store, or the difference would be lost.
      changed(misc_output_ != value);
      misc_output_ = value;
      ++timing_serial_;
      break;
    case Dac::kPixelMaskPort: changed(dac_.set_pixel_mask(value)); break;
    case Dac::kReadIndexPort: dac_.set_read_index(value); break;
    case Dac::kWriteIndexPort: dac_.set_write_index(value); break;
    case Dac::kDataPort: changed(dac_.write_data(value)); break;
    case Crtc::kIndexPort: crtc_.select(value); break;
    case Crtc::kDataPort: {
      changed(crtc_.write(value));
      std::uint8_t i = crtc_.index();
      // Only the horizontal, vertical total, overflow, retrace and display end registers count as
      // timing. A new start address (0Ch, 0Dh) changes the picture but leaves the serial alone.
      if (i <= kCrtcOverflow || (i >= kCrtcVerticalRetraceStart && i <= kCrtcVerticalDisplayEnd)) {
        ++timing_serial_;
      }
      break;
    }
    default: break;
  }
}

void Vga::write_other_port16(std::uint16_t port, std::uint8_t low, std::uint8_t high) {
  // Low byte first: it selects the index that the high byte, going to the data port, is then
  // written to.
  write_port(port, low);
  write_port(static_cast<std::uint16_t>(port + 1), high);
}

std::uint8_t Vga::read_input_status(bool vertical_retrace, bool display_disabled) {
  // Reading this port makes the next write to 3C0h an index, which programs use to get the
  // flip-flop into a known state.
  attribute_.reset_flip_flop();
  return static_cast<std::uint8_t>((vertical_retrace ? kVerticalRetrace : 0) |
                                   (display_disabled ? kDisplayDisabled : 0));
}

void Vga::update_window() {
  switch (graphics_.memory_map()) {
    case GraphicsController::MemoryMap::kA0000_128K:
      window_start_ = kWindowA0000, window_size_ = 0x20000, window_planar_ = true;
      break;
    case GraphicsController::MemoryMap::kA0000_64K:
      window_start_ = kWindowA0000, window_size_ = 0x10000, window_planar_ = true;
      break;
    case GraphicsController::MemoryMap::kB0000_32K:
      window_start_ = kWindowB0000, window_size_ = 0x8000, window_planar_ = false;
      break;
    case GraphicsController::MemoryMap::kB8000_32K:
      window_start_ = kWindowB8000, window_size_ = 0x8000, window_planar_ = false;
      break;
  }
}

// The planar path checks no bounds: offsets wrap at 64K, so in the 128K window B0000h reaches the
// same cell as A0000h.
void Vga::write_memory_strided(std::uint32_t address, std::uint32_t stride, std::span<const std::uint8_t> bytes,
                               bool read_first) {
  if (!window_planar_) {
    for (const std::uint8_t byte : bytes) {
      if (read_first) (void)read_memory(address);
      write_memory(address, byte);
      address += stride;
    }
    return;
  }
  // Nothing in a run of writes changes the plan: a copy of it stays in registers.
  const WritePlan plan = plan_;
  std::uint32_t offset = address - window_start_;
  // A fresh latch load per byte, or colours taken from the low nibble, rules out the shortcut
  // below, so each byte gets the full computation.
  if (read_first || plan.colour_bits) {
    for (const std::uint8_t byte : bytes) {
      const std::uint32_t at = offset & 0xffff;
      if (read_first) latches_ = gather(at);
      store_planes(at, planar_result(plan, latches_, byte), plan.map_mask);
      offset += stride;
    }
    return;
  }
  // With the latches fixed too, every bit of the result is 0, 1, the rotated byte's bit in its
  // place or its complement (write mode 2 aside, whose bits come from the byte's low nibble):
  // the result is (rotated & flip) ^ base, with base what a byte of 00h gives and flip where FFh
  // gives otherwise.
  const std::uint32_t base = planar_result(plan, latches_, 0x00);
  // With replace, no set/reset, bit mask 0Fh and latches of F0h, base is F0h and flip 0Fh per
  // plane; byte 35h unrotated then stores F5h.
  const std::uint32_t flip = planar_result(plan, latches_, 0xff) ^ base;
  for (const std::uint8_t byte : bytes) {
    // The rotation relies on the 8-bit type of byte: 01h rotated by 1 is 80h. The product repeats
    // it in all four planes.
    const std::uint32_t rotated = std::rotr(byte, plan.rotate) * kEveryByte;
    store_planes(offset & 0xffff, (rotated & flip) ^ base, plan.map_mask);
    offset += stride;
  }
}

// A result bit is 1 where every plane selected by colour don't care equals its compare bit; with
// none selected the result is FFh. With care 3, compare 1, plane 0 = F0h and plane 1 = 30h, it is
// F0h & CFh = C0h.
std::uint8_t Vga::compare_latches() const {
  std::uint8_t match = 0xff;
  std::uint8_t compare = graphics_.colour_compare();
  std::uint8_t care = graphics_.colour_dont_care();
  for (int p = 0; p < 4; ++p) {
    if ((care >> p) & 1) match &= static_cast<std::uint8_t>(~(latch(p) ^ Expand((compare >> p) & 1)));
  }
  return match;
}

}  // namespace pc
