// Shared by the emulated-PC tests: programming a video mode through the ports, the way a BIOS
// does, onto either a bare Vga or a whole Machine.
#pragma once

#include <cstdint>
#include <cstring>

#include "pc/machine.h"
#include "pc/vga.h"
#include "pc/vga_modes.h"

namespace pc_test {

// Port access to a bare Vga; the beam is taken to be in the displayed part of a frame.
struct VgaPorts {
  pc::Vga& vga;
  std::uint8_t in8(std::uint16_t port) {
    return port == pc::Vga::kInputStatus1Port ? vga.read_input_status(false, false)
                                              : vga.read_port(port);
  }
  void out8(std::uint16_t port, std::uint8_t value) { vga.write_port(port, value); }
};

template <class Io>
void WriteIndexed(Io& io, std::uint16_t index_port, std::uint8_t index, std::uint8_t value) {
  io.out8(index_port, index);
  io.out8(static_cast<std::uint16_t>(index_port + 1), value);
}

template <class Io>
void ProgramMode(Io& io, const pc::VgaModeRegisters& m) {
  io.out8(0x3c2, m.misc_output);
  for (std::uint8_t i = 0; i < m.sequencer.size(); ++i) WriteIndexed(io, 0x3c4, i, m.sequencer[i]);
  WriteIndexed(io, 0x3d4, 0x11, static_cast<std::uint8_t>(m.crtc[0x11] & 0x7f));
  for (std::uint8_t i = 0; i < m.crtc.size(); ++i) WriteIndexed(io, 0x3d4, i, m.crtc[i]);
  for (std::uint8_t i = 0; i < m.graphics.size(); ++i) WriteIndexed(io, 0x3ce, i, m.graphics[i]);
  io.in8(0x3da);
  for (std::uint8_t i = 0; i < m.attribute.size(); ++i) {
    io.out8(0x3c0, i);
    io.out8(0x3c0, m.attribute[i]);
  }
  io.out8(0x3c0, 0x20);
}

// Mode 12h with the palette the BIOS sets, attribute a showing DAC register a.
template <class Io>
void ProgramMode12(Io& io) {
  ProgramMode(io, pc::kMode12);
  io.in8(0x3da);
  for (std::uint8_t i = 0; i < 16; ++i) {
    io.out8(0x3c0, i);
    io.out8(0x3c0, i);
  }
  io.out8(0x3c0, 0x20);
}

template <class Io>
void SetDac(Io& io, std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  io.out8(0x3c8, index);
  io.out8(0x3c9, r);
  io.out8(0x3c9, g);
  io.out8(0x3c9, b);
}

template <class Io>
void SetStartAddress(Io& io, std::uint16_t start) {
  WriteIndexed(io, 0x3d4, 0x0c, static_cast<std::uint8_t>(start >> 8));
  WriteIndexed(io, 0x3d4, 0x0d, static_cast<std::uint8_t>(start & 0xff));
}

// 0xAABBGGRR as it lies in memory: R, G, B, A.
inline std::uint32_t Rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const std::uint8_t bytes[4] = {r, g, b, 0xff};
  std::uint32_t v;
  std::memcpy(&v, bytes, 4);
  return v;
}
inline std::uint32_t Rgba6(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  auto eight = [](std::uint8_t v) { return static_cast<std::uint8_t>(v << 2 | v >> 4); };
  return Rgba(eight(r), eight(g), eight(b));
}

}  // namespace pc_test
