// The firmware's block accesses (bus_out16, bus_write8_strided) and the VGA write pipeline behind
// them, judged against a plain model of the graphics controller and against byte-by-byte access.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "pc/font.h"
#include "pc/machine.h"
#include "pc/vga.h"

namespace {

constexpr std::uint32_t kPlanar = 0xa0000;
constexpr std::uint32_t kPlaneSize = pc::Vga::kPlaneSize;

pc::MachineConfig Config() {
  static const pc::Font font{};
  pc::MachineConfig config;
  config.font = &font;
  return config;
}

// The graphics controller as the VGA's documentation describes it, one plane at a time.
struct ModelVga {
  std::array<std::uint8_t, 9> gc{};
  std::uint8_t map_mask = 0x0f;
  std::array<std::uint8_t, 4> latch{};
  std::vector<std::array<std::uint8_t, 4>> planes = std::vector<std::array<std::uint8_t, 4>>(kPlaneSize);

  void read(std::uint32_t offset) { latch = planes[offset]; }
  void write(std::uint32_t offset, std::uint8_t value) {
    const auto rotated = std::rotr(value, gc[3] & 7);
    const int function = (gc[3] >> 3) & 3, mode = gc[5] & 3;
    for (int p = 0; p < 4; ++p) {
      const auto bit = [p](std::uint8_t v) { return static_cast<std::uint8_t>((v >> p) & 1 ? 0xff : 0x00); };
      std::uint8_t data = 0, mask = gc[8], result;
      switch (mode) {
        case 0: data = (gc[1] >> p) & 1 ? bit(gc[0]) : rotated; break;
        case 2: data = bit(value); break;
        case 3:
          data = bit(gc[0]);
          mask &= rotated;
          break;
        default: break;
      }
      switch (function) {
        case 1: data &= latch[p]; break;
        case 2: data |= latch[p]; break;
        case 3: data ^= latch[p]; break;
        default: break;
      }
      result = mode == 1 ? latch[p] : static_cast<std::uint8_t>((data & mask) | (latch[p] & ~mask));
      if ((map_mask >> p) & 1) planes[offset][p] = result;
    }
  }
};

// Random register settings, reads and writes, single and in strided runs, in the 64 KB and the
// 128 KB planar windows: after each step the touched bytes of every plane match the model. The
// registers change in every order, so a write plan that misses a register change shows.
TEST(BusBlock, PlanarWritesFollowTheGraphicsControllerModel) {
  for (const std::uint8_t misc : {std::uint8_t{0x05}, std::uint8_t{0x01}}) {
    SCOPED_TRACE(misc == 0x05 ? "A0000h 64 KB" : "A0000h 128 KB");
    const std::uint32_t window = misc == 0x05 ? 0x10000 : 0x20000;
    pc::Machine machine(Config());
    ModelVga model;
    for (std::uint32_t i = 0; i < kPlaneSize; ++i) {
      for (int p = 0; p < 4; ++p) model.planes[i][p] = machine.vga().plane(p)[i];
    }
    machine.bus_out16(0x3ce, 0x06 | misc << 8);
    for (std::uint8_t i : std::initializer_list<std::uint8_t>{0, 1, 2, 3, 4, 5, 7}) machine.bus_out16(0x3ce, i);
    machine.bus_out16(0x3ce, 0xff08);
    model.gc[8] = 0xff;
    machine.bus_out16(0x3c4, 0x0f02);

    std::mt19937 random(12345);
    auto pick = [&random](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    constexpr std::array<std::uint8_t, 5> kWriteRegisters = {0, 1, 3, 5, 8};
    for (int step = 0; step < 20000; ++step) {
      const auto byte = static_cast<std::uint8_t>(random());
      switch (pick(6)) {
        case 0: {
          const std::uint8_t index = kWriteRegisters[pick(kWriteRegisters.size())];
          const auto value = static_cast<std::uint8_t>(index == 5 ? byte & 0x0b : byte);
          if (pick(2)) {
            machine.bus_out16(0x3ce, static_cast<std::uint16_t>(index | value << 8));
          } else {
            machine.bus_out8(0x3ce, index);
            machine.bus_out8(0x3cf, value);
          }
          model.gc[index] = value;
          break;
        }
        case 1:
          machine.bus_out16(0x3c4, static_cast<std::uint16_t>(0x02 | (byte & 0x0f) << 8));
          model.map_mask = byte & 0x0f;
          break;
        case 2: {
          const std::uint32_t address = pick(window);
          (void)machine.bus_read8(kPlanar + address);
          model.read(address & 0xffff);
          break;
        }
        default: {
          const std::uint32_t first = pick(window);
          const std::uint32_t stride = std::array<std::uint32_t, 4>{0, 1, 80, 4093}[pick(4)];
          const bool read_first = pick(4) == 0;
          std::vector<std::uint8_t> bytes(1 + pick(20));
          for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
          if (bytes.size() == 1 && !read_first) {
            machine.bus_write8(kPlanar + first, bytes[0]);
          } else {
            machine.bus_write8_strided(kPlanar + first, stride, bytes, read_first);
          }
          // Bytes past the window's end are RAM; the model's planes see only the window.
          std::vector<std::uint32_t> touched;
          for (std::size_t i = 0; i < bytes.size(); ++i) {
            const std::uint32_t at = first + static_cast<std::uint32_t>(i) * stride;
            if (at >= window) {
              ASSERT_EQ(machine.bus_read8(kPlanar + at), bytes[i]) << "RAM at step " << step;
              continue;
            }
            if (read_first) model.read(at & 0xffff);
            model.write(at & 0xffff, bytes[i]);
            touched.push_back(at & 0xffff);
          }
          for (std::uint32_t at : touched) {
            for (int p = 0; p < 4; ++p) {
              ASSERT_EQ(machine.vga().plane(p)[at], model.planes[at][p])
                  << "step " << step << " offset " << at << " plane " << p;
            }
          }
          break;
        }
      }
      for (int p = 0; p < 4; ++p) ASSERT_EQ(machine.vga().latch(p), model.latch[p]) << "step " << step;
    }
    for (std::uint32_t i = 0; i < kPlaneSize; ++i) {
      for (int p = 0; p < 4; ++p) ASSERT_EQ(machine.vga().plane(p)[i], model.planes[i][p]) << i;
    }
  }
}

// A strided run leaves the machine exactly as the same bytes written one by one would: planes,
// latches, RAM and the picture's generation, in the planar and the text windows and across the
// window's end.
TEST(BusBlock, StridedRunEqualsByteByByteWrites) {
  struct Case {
    const char* name;
    std::uint8_t misc;  // graphics controller misc: the memory map
    std::uint32_t address, stride;
    bool read_first;
  };
  const Case cases[] = {
      {"planar glyph column", 0x05, kPlanar + 5 * 1280 + 10, 80, false},
      {"planar with reads (XOR)", 0x05, kPlanar + 7, 80, true},
      {"planar across the end into RAM", 0x05, kPlanar + 0xffb0, 16, true},
      {"text window", 0x0e, 0xb8000 + 160, 2, false},
      {"text window across the end", 0x0e, 0xbfff0, 3, true},
      {"from RAM into the window", 0x05, 0x9ffe0, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::Machine one_by_one(Config()), strided(Config());
    std::vector<std::uint8_t> bytes(24);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0x3c + 37 * i);
    for (pc::Machine* m : {&one_by_one, &strided}) {
      m->bus_out16(0x3ce, static_cast<std::uint16_t>(0x06 | c.misc << 8));
      m->bus_out16(0x3ce, 0x1803);  // XOR, so the latches matter
      m->bus_out16(0x3ce, 0x0501);  // set/reset for planes 0 and 2
      m->bus_out16(0x3ce, 0x0f00);
      m->bus_out16(0x3c4, 0x0b02);
      (void)m->bus_read8(kPlanar + 0x1234);
    }
    std::uint32_t at = c.address;
    for (std::uint8_t b : bytes) {
      if (c.read_first) (void)one_by_one.bus_read8(at);
      one_by_one.bus_write8(at, b);
      at += c.stride;
    }
    strided.bus_write8_strided(c.address, c.stride, bytes, c.read_first);
    EXPECT_EQ(strided.vga().generation(), one_by_one.vga().generation());
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(strided.vga().latch(p), one_by_one.vga().latch(p));
      for (std::uint32_t i = 0; i < kPlaneSize; ++i) {
        ASSERT_EQ(strided.vga().plane(p)[i], one_by_one.vga().plane(p)[i]) << "plane " << p << " offset " << i;
      }
    }
    for (std::uint32_t i = 0; i < bytes.size(); ++i) {
      const std::uint32_t a = c.address + i * c.stride;
      if (!strided.vga().maps(a)) { EXPECT_EQ(strided.bus_read8(a), one_by_one.bus_read8(a)) << a; }
    }
  }
}

// A 16-bit OUT is its low byte to the port and its high byte to the next one, whatever the pair:
// index and data, or two unrelated ports.
TEST(BusBlock, Out16IsTwoByteOutsInOrder) {
  pc::Machine pairs(Config()), bytes(Config());
  const std::array<std::pair<std::uint16_t, std::uint16_t>, 7> outs = {{
      {0x3c4, 0x0302},  // map mask
      {0x3ce, 0x4205},  // graphics mode
      {0x3d4, 0x2a0c},  // start address high
      {0x3c8, 0x1107},  // DAC write index, then 3C9h data
      {0x3c0, 0x3f05},  // attribute index 5, then 3C1h (read only)
      {0x3cf, 0x0101},  // graphics data, then 3D0h (no device)
      {0x20, 0x0a20},   // PIC command, then its mask register
  }};
  for (const auto& [port, value] : outs) {
    pairs.bus_out16(port, value);
    bytes.bus_out8(port, static_cast<std::uint8_t>(value & 0xff));
    bytes.bus_out8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
  }
  for (std::uint8_t i = 0; i < 5; ++i) EXPECT_EQ(pairs.vga().sequencer().reg(i), bytes.vga().sequencer().reg(i));
  for (std::uint8_t i = 0; i < 9; ++i) {
    EXPECT_EQ(pairs.vga().graphics_controller().reg(i), bytes.vga().graphics_controller().reg(i));
  }
  EXPECT_EQ(pairs.vga().sequencer().index(), bytes.vga().sequencer().index());
  EXPECT_EQ(pairs.vga().graphics_controller().index(), bytes.vga().graphics_controller().index());
  EXPECT_EQ(pairs.vga().crtc().start_address(), bytes.vga().crtc().start_address());
  EXPECT_EQ(pairs.vga().dac().entry(7), bytes.vga().dac().entry(7));
  EXPECT_EQ(pairs.vga().generation(), bytes.vga().generation());
  for (std::uint16_t port : std::initializer_list<std::uint16_t>{0x3c1, 0x3c4, 0x3c7, 0x3c8, 0x3cc, 0x3ce, 0x3d4, 0x21}) {
    EXPECT_EQ(pairs.bus_in8(port), bytes.bus_in8(port)) << std::hex << port;
  }
}

}  // namespace
