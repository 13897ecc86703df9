// The VGA and interrupt-controller routines: port access only, no BIOS or DOS, no state.
#pragma once

#include <cstdint>

namespace pc {
class Machine;
}

namespace vga {

// Returns at the moment a vertical retrace ends (Input Status 1, port 3DAh, bit 3).
void WaitVerticalRetrace(pc::Machine& io);
// Programs the 10-bit line compare (CRTC 18h, 07h bit 4, 09h bit 6); bits 10-15 are ignored.
void SetSplitLine(pc::Machine& io, std::uint16_t lineCompare);
// Masks (Off) or unmasks (On) IRQ1, the keyboard interrupt, in the 8259 mask register (port 21h).
void KeyboardIrqOff(pc::Machine& io);
void KeyboardIrqOn(pc::Machine& io);

}  // namespace vga
