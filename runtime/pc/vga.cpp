/*
 * Models the adapter's port and memory accesses on four bit planes and offers the planes as packed
 * pixels. Port writes go to the selected register group and then refresh what is derived from it:
 * the memory window, the write plan and the two change counters. Processor reads in a planar
 * window fill the latches, which later planar writes combine with their data. A write that alters
 * a plane byte marks its offset stale, and pixels() converts just the stale offsets when asked.
 */
#include "runtime/pc/vga.h"

#include <bit>
#include <cstring>

#include "runtime/pc/vga_modes.h"

namespace pc {

namespace {
constexpr std::uint32_t kWindowA0000 = 0xa0000;
constexpr std::uint32_t kWindowB0000 = 0xb0000;
constexpr std::uint32_t kWindowB8000 = 0xb8000;

std::uint8_t Expand(int bit) { return bit ? 0xff : 0x00; }

// Multiplying a byte by this copies it to all four planes of a word: 5Ah becomes 5A5A5A5Ah, with
// no carry between bytes.
constexpr std::uint32_t kEveryByte = 0x01010101;

// Bit p of a nibble to all of byte p.
constexpr std::array<std::uint32_t, 16> kNibbleToBytes = [] {
  std::array<std::uint32_t, 16> t{};
  for (unsigned n = 0; n < 16; ++n) {
    // Nibble 5 has bits 0 and 2 set and gives 00FF00FFh, a full mask for planes 0 and 2.
    for (unsigned p = 0; p < 4; ++p) t[n] |= ((n >> p) & 1u) ? 0xffu << (8 * p) : 0u;
  }
  return t;
}();


// One plane byte spread to eight bytes, pixel k (k = 0 leftmost) in bit 0 of byte k.
constexpr std::array<std::uint64_t, 256> kSpreadBytes = [] {
  std::array<std::uint64_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b) {
    // Bit 7 is the leftmost pixel, so 81h sets byte 0 and byte 7 to 1 and leaves the six between
    // at 0.
    for (unsigned k = 0; k < 8; ++k) t[b] |= static_cast<std::uint64_t>((b >> (7 - k)) & 1u) << (8 * k);
  }
  return t;
}();
}  // namespace

Vga::Vga() {
  for (auto& p : planes_) p.assign(kPlaneSize, 0);
  pixels_.assign(kPlaneSize * 8, 0);
  // One bit per plane offset, 1,024 words in all. Planes and pixels both start as zeros, so
  // nothing is stale yet.
  stale_.assign(kPlaneSize / 64, 0);
  const VgaModeRegisters& m = kMode03;
  misc_output_ = m.misc_output;
  for (std::uint8_t i = 0; i < m.sequencer.size(); ++i) {
    sequencer_.select(i);
    sequencer_.write(m.sequencer[i]);
  }
  for (std::uint8_t i = 0; i < m.crtc.size(); ++i) {
    crtc_.select(i);
    crtc_.write(m.crtc[i]);
  }
  for (std::uint8_t i = 0; i < m.graphics.size(); ++i) {
    graphics_.select(i);
    graphics_.write(m.graphics[i]);
  }
  for (std::uint8_t i = 0; i < m.attribute.size(); ++i) {
    // Index and data go through the same write, as at port 3C0h, so the two calls must stay paired
    // and in this order.
    attribute_.write(i);
    attribute_.write(m.attribute[i]);
  }
  // An index with bit 5 set hands the palette back to the display, which on a VGA stays blank
  // while that bit is clear.
  attribute_.write(0x20);
  dac_.set_write_index(0);
  // The write index is set once and moves on after three components. The first 64 colours repeat
  // four times, so entry 64 equals entry 0.
  for (int i = 0; i < 256; ++i) {
    auto rgb = DefaultDacEntry(i & 0x3f);
    for (auto c : rgb) dac_.write_data(c);
  }
  // The loops above write to the register groups directly and bypass write_port, so the derived
  // window and write plan have to be built here.
  update_window();
  update_write_plan();
  sequencer_.select(0);
  crtc_.select(0);
  graphics_.select(0);
}

std::span<const std::uint8_t, Vga::kPlaneSize * 8> Vga::pixels() const {
  for (std::size_t word = 0; word < stale_.size(); ++word) {
    // Visits the set bits from lowest to highest; bits & (bits - 1) drops the one just handled, so
    // an unchanged word costs a single test.
    for (std::uint64_t bits = stale_[word]; bits != 0; bits &= bits - 1) {
      const std::size_t offset = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
      // Plane p supplies bit p of the colour. The spread bytes are 0 or 1, so shifts up to 3 stay
      // within their byte; a pixel set in planes 0 and 2 becomes 5.
      const std::uint64_t eight = kSpreadBytes[planes_[0][offset]] | kSpreadBytes[planes_[1][offset]] << 1 |
                                  kSpreadBytes[planes_[2][offset]] << 2 | kSpreadBytes[planes_[3][offset]] << 3;
      std::uint8_t bytes[8];
      // Taking the bytes out by shifting keeps pixel 0 first whatever the byte order of the host.
      for (int k = 0; k < 8; ++k) bytes[k] = static_cast<std::uint8_t>(eight >> (8 * k));
      std::memcpy(&pixels_[offset * 8], bytes, sizeof bytes);
    }
    stale_[word] = 0;
  }
  return std::span<const std::uint8_t, kPlaneSize * 8>(pixels_.data(), kPlaneSize * 8);
}

// Has to run after a change to the map mask or to a graphics register used here, since
// write_planar reads the plan and not the registers.
void Vga::update_write_plan() {
  plan_.mode = graphics_.write_mode();
  plan_.rotate = graphics_.rotate_count();
  plan_.function = graphics_.function();
  plan_.set_reset = kNibbleToBytes[graphics_.set_reset()];
  plan_.enable = kNibbleToBytes[graphics_.enable_set_reset()];
  plan_.bit_mask = graphics_.bit_mask() * kEveryByte;
  plan_.map_mask = kNibbleToBytes[sequencer_.map_mask()];
  // With no plane enabled for set/reset, the set_reset value has no effect and need not be tested.
  plan_.plain = plan_.mode == 0 && plan_.rotate == 0 && plan_.enable == 0 &&
                plan_.function == GraphicsController::Function::kReplace;
}

std::int64_t Vga::dot_clock_hz() const {
  // Clock select 1 is the faster clock: 67h shifted right by two ends in binary 01. The other
  // three values all give 25.175 MHz.
  return ((misc_output_ >> 2) & 3) == 1 ? 28'322'000 : 25'175'000;
}

std::uint8_t Vga::read_port(std::uint16_t port) {
  switch (port) {
    case AttributeController::kWritePort: return attribute_.read_index();
    case AttributeController::kReadPort: return attribute_.read_data();
    case 0x3c2: return 0x00;  // Input Status 0: no switch sense, no CRT interrupt
    case Sequencer::kIndexPort: return sequencer_.index();
    case Sequencer::kDataPort: return sequencer_.read();
    case Dac::kPixelMaskPort: return dac_.pixel_mask();
    case Dac::kReadIndexPort: return dac_.state();
    case Dac::kWriteIndexPort: return dac_.write_index();
    case Dac::kDataPort: return dac_.read_data();
    case 0x3ca: return 0x00;  // feature control
    case kMiscOutputReadPort: return misc_output_;
    case GraphicsController::kIndexPort: return graphics_.index();
    case GraphicsController::kDataPort: return graphics_.read();
    case Crtc::kIndexPort: return crtc_.index();
    case Crtc::kDataPort: return crtc_.read();
    // Port 3DAh also ends here, because Input Status 1 needs the beam state and is served by
    // read_input_status.
    default: return 0xff;
  }
}

void Vga::write_port(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case AttributeController::kWritePort: changed(attribute_.write(value)); break;
    case kMiscOutputWritePort:
      // The comparison must come before the assignment, or no change would be seen.
      changed(misc_output_ != value);
      misc_output_ = value;
      // Counts rewrites of the same value too; Crt::retime compares the resulting timing and
      // ignores those that alter nothing.
      ++timing_serial_;
      break;
    case Sequencer::kIndexPort: sequencer_.select(value); break;
    case Sequencer::kDataPort: {
      bool c = sequencer_.write(value);
      if (c && sequencer_.index() == Sequencer::kMapMask) update_write_plan();
      // Clocking mode bit 0 sets the character width, from which the horizontal timing is
      // computed.
      if (sequencer_.index() == Sequencer::kClockingMode) {
        changed(c);
        ++timing_serial_;
      }
      break;
    }
    case Dac::kPixelMaskPort: changed(dac_.set_pixel_mask(value)); break;
    case Dac::kReadIndexPort: dac_.set_read_index(value); break;
    case Dac::kWriteIndexPort: dac_.set_write_index(value); break;
    case Dac::kDataPort: changed(dac_.write_data(value)); break;
    case GraphicsController::kIndexPort: graphics_.select(value); break;
    case GraphicsController::kDataPort: {
      bool c = graphics_.write(value);
      if (c) update_write_plan();
      if (graphics_.index() == GraphicsController::kMisc) {
        changed(c);
        // The misc register selects the memory map, so the processor's window may have moved.
        update_window();
      }
      break;
    }
    case Crtc::kIndexPort: crtc_.select(value); break;
    case Crtc::kDataPort: {
      changed(crtc_.write(value));
      std::uint8_t i = crtc_.index();
      if (i <= Crtc::kOverflow || (i >= Crtc::kVerticalRetraceStart && i <= Crtc::kVerticalDisplayEnd)) {
        ++timing_serial_;
      }
      break;
    }
    default: break;
  }
}

std::uint8_t Vga::read_input_status(bool vertical_retrace, bool display_disabled) {
  // After this read the next write to port 3C0h is taken as an index, which is how programs bring
  // the flip-flop to a known state.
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

// In the text windows even bytes are the characters of plane 0 and odd bytes the attributes of
// plane 1, cell i at offset i of both.
std::uint8_t Vga::read_memory(std::uint32_t address) {
  // The address must already have passed maps(): in the text windows the offset indexes the plane
  // without a further check.
  const std::uint32_t offset = address - window_start_;
  // The mask folds the 128 KB window onto the 64 KB planes: B0010h reaches offset 0010h, as A0010h
  // does.
  if (window_planar_) return read_planar(offset & 0xffff);
  // B8003h is offset 3, hence plane 1 at cell 1, the attribute of the second character.
  return planes_[address & 1][offset >> 1];
}

void Vga::write_memory(std::uint32_t address, std::uint8_t value) {
  const std::uint32_t offset = address - window_start_;
  if (window_planar_) {
    write_planar(offset & 0xffff, value);
    return;
  }
  int p = static_cast<int>(address & 1);
  // Text writes obey the map mask alone; the write plan and the latches play no part.
  if ((sequencer_.map_mask() >> p) & 1) store(p, offset >> 1, value);
}

std::uint8_t Vga::read_planar(std::uint32_t offset) {
  // The latches are loaded in both read modes, before the mode is looked at, because programs also
  // read just to fill them for a following write.
  latches_ = planes_[0][offset] | static_cast<std::uint32_t>(planes_[1][offset]) << 8 |
             static_cast<std::uint32_t>(planes_[2][offset]) << 16 |
             static_cast<std::uint32_t>(planes_[3][offset]) << 24;
  if (graphics_.read_mode() == 0) return latch(graphics_.read_map());
  std::uint8_t match = 0xff;
  std::uint8_t compare = graphics_.colour_compare();
  std::uint8_t care = graphics_.colour_dont_care();
  for (int p = 0; p < 4; ++p) {
    // Clears the pixels whose bit in this plane differs from the wanted colour. Planes outside the
    // care mask are skipped, so a care mask of 0 yields FFh.
    if ((care >> p) & 1) match &= static_cast<std::uint8_t>(~(latch(p) ^ Expand((compare >> p) & 1)));
  }
  return match;
}

void Vga::write_planar(std::uint32_t offset, std::uint8_t value) {
  const std::uint32_t latch = latches_;
  std::uint32_t result;
  if (plan_.plain) {
    result = (value * kEveryByte & plan_.bit_mask) | (latch & ~plan_.bit_mask);
  } else if (plan_.mode == 1) {
    // Mode 1 copies the latched bytes of all planes at once; the processor's value, the bit mask
    // and the function are ignored, but the map mask below still applies.
    result = latch;
  } else {
    const std::uint8_t rotated = std::rotr(value, plan_.rotate);
    std::uint32_t mask = plan_.bit_mask;
    std::uint32_t data;
    switch (plan_.mode) {
      // Enabled planes take their set/reset bit and the others the rotated byte. With set/reset 4
      // and all planes enabled, plane 2 gets FFh and the rest 00h.
      case 0: data = (plan_.set_reset & plan_.enable) | (rotated * kEveryByte & ~plan_.enable); break;
      // Mode 2 takes the low four bits of the value as a colour for all eight pixels.
      case 2: data = kNibbleToBytes[value & 0x0f]; break;
      default:
        data = plan_.set_reset;
        // In mode 3 the rotated value narrows the bit mask, so it picks the pixels while set/reset
        // gives the colour, whatever the enable register says.
        mask &= rotated * kEveryByte;
        break;
    }
    switch (plan_.function) {
      case GraphicsController::Function::kReplace: break;
      case GraphicsController::Function::kAnd: data &= latch; break;
      case GraphicsController::Function::kOr: data |= latch; break;
      case GraphicsController::Function::kXor: data ^= latch; break;
    }
    // Pixels outside the mask come from the latches, not from the plane, so they keep their old
    // contents only if this offset was the last one read.
    result = (data & mask) | (latch & ~mask);
  }
  bool changed_any = false;
  for (int p = 0; p < 4; ++p) {
    // Map mask bytes are 00h or FFh, so their lowest bit is enough to test.
    if (!((plan_.map_mask >> (8 * p)) & 1)) continue;
    std::uint8_t& cell = planes_[p][offset];
    const std::uint8_t next = static_cast<std::uint8_t>(result >> (8 * p));
    changed_any |= next != cell;
    cell = next;
  }
  // Called once for all four planes, so one write raises the generation by at most one.
  if (changed_any) touched(offset);
}

}  // namespace pc
