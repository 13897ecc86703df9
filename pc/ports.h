// The I/O ports of this PC and the registers behind the VGA's index ports, by the names the
// hardware's own reference gives them. Firmware, the program's libraries and the devices all take
// their numbers from here, so a port or an index is written down once.
#pragma once

#include <cstdint>

namespace pc {

// --- 8259 interrupt controller (master) ---------------------------------------------------------

inline constexpr std::uint16_t kPicCommand = 0x20;  // ICW1, OCW2, OCW3; reads IRR or ISR
inline constexpr std::uint16_t kPicMask = 0x21;     // the interrupt mask register; ICW2-ICW4
inline constexpr std::uint8_t kPicIrq1 = 0x02;      // the keyboard's line in the mask

// --- 8042 keyboard controller -------------------------------------------------------------------

inline constexpr std::uint16_t kKbcData = 0x60;
inline constexpr std::uint16_t kKbcStatus = 0x64;

// --- VGA ports ----------------------------------------------------------------------------------

inline constexpr std::uint16_t kAttributeWrite = 0x3c0;  // index and data in turn
inline constexpr std::uint16_t kAttributeRead = 0x3c1;
inline constexpr std::uint16_t kMiscOutputWrite = 0x3c2;
inline constexpr std::uint16_t kInputStatus0 = 0x3c2;  // the same port, read
inline constexpr std::uint16_t kSequencerIndex = 0x3c4;
inline constexpr std::uint16_t kSequencerData = 0x3c5;
inline constexpr std::uint16_t kDacPixelMask = 0x3c6;
inline constexpr std::uint16_t kDacReadIndex = 0x3c7;  // reads as the DAC state
inline constexpr std::uint16_t kDacWriteIndex = 0x3c8;
inline constexpr std::uint16_t kDacData = 0x3c9;
inline constexpr std::uint16_t kFeatureControlRead = 0x3ca;
inline constexpr std::uint16_t kMiscOutputRead = 0x3cc;
inline constexpr std::uint16_t kGcIndex = 0x3ce;
inline constexpr std::uint16_t kGcData = 0x3cf;
inline constexpr std::uint16_t kCrtcIndex = 0x3d4;  // the colour addresses: misc output bit 0 set
inline constexpr std::uint16_t kCrtcData = 0x3d5;
inline constexpr std::uint16_t kInputStatus1 = 0x3da;

// Input Status 1.
inline constexpr std::uint8_t kInputStatus1DisplayDisabled = 0x01;
inline constexpr std::uint8_t kInputStatus1VerticalRetrace = 0x08;

// --- Sequencer indices --------------------------------------------------------------------------

inline constexpr std::uint8_t kSequencerReset = 0x00;
inline constexpr std::uint8_t kSequencerClockingMode = 0x01;
inline constexpr std::uint8_t kSequencerMapMask = 0x02;
inline constexpr std::uint8_t kSequencerCharacterMapSelect = 0x03;
inline constexpr std::uint8_t kSequencerMemoryMode = 0x04;

// --- Graphics controller indices ----------------------------------------------------------------

inline constexpr std::uint8_t kGcSetReset = 0x00;
inline constexpr std::uint8_t kGcEnableSetReset = 0x01;
inline constexpr std::uint8_t kGcColourCompare = 0x02;
inline constexpr std::uint8_t kGcDataRotate = 0x03;
inline constexpr std::uint8_t kGcReadMapSelect = 0x04;
inline constexpr std::uint8_t kGcMode = 0x05;
inline constexpr std::uint8_t kGcMisc = 0x06;
inline constexpr std::uint8_t kGcColourDontCare = 0x07;
inline constexpr std::uint8_t kGcBitMask = 0x08;

// --- CRT controller indices ---------------------------------------------------------------------

inline constexpr std::uint8_t kCrtcHorizontalTotal = 0x00;
inline constexpr std::uint8_t kCrtcHorizontalDisplayEnd = 0x01;
inline constexpr std::uint8_t kCrtcStartHorizontalBlanking = 0x02;
inline constexpr std::uint8_t kCrtcEndHorizontalBlanking = 0x03;
inline constexpr std::uint8_t kCrtcStartHorizontalRetrace = 0x04;
inline constexpr std::uint8_t kCrtcEndHorizontalRetrace = 0x05;
inline constexpr std::uint8_t kCrtcVerticalTotal = 0x06;
inline constexpr std::uint8_t kCrtcOverflow = 0x07;
inline constexpr std::uint8_t kCrtcPresetRowScan = 0x08;
inline constexpr std::uint8_t kCrtcMaximumScanLine = 0x09;
inline constexpr std::uint8_t kCrtcCursorStart = 0x0a;
inline constexpr std::uint8_t kCrtcCursorEnd = 0x0b;
inline constexpr std::uint8_t kCrtcStartAddressHigh = 0x0c;
inline constexpr std::uint8_t kCrtcStartAddressLow = 0x0d;
inline constexpr std::uint8_t kCrtcCursorLocationHigh = 0x0e;
inline constexpr std::uint8_t kCrtcCursorLocationLow = 0x0f;
inline constexpr std::uint8_t kCrtcVerticalRetraceStart = 0x10;
inline constexpr std::uint8_t kCrtcVerticalRetraceEnd = 0x11;
inline constexpr std::uint8_t kCrtcVerticalDisplayEnd = 0x12;
inline constexpr std::uint8_t kCrtcOffset = 0x13;
inline constexpr std::uint8_t kCrtcUnderlineLocation = 0x14;
inline constexpr std::uint8_t kCrtcStartVerticalBlanking = 0x15;
inline constexpr std::uint8_t kCrtcEndVerticalBlanking = 0x16;
inline constexpr std::uint8_t kCrtcModeControl = 0x17;
inline constexpr std::uint8_t kCrtcLineCompare = 0x18;

// Where the line compare keeps its bit 8 (in the overflow register) and its bit 9 (in the maximum
// scan line register).
inline constexpr std::uint8_t kCrtcLineCompareBit8 = 0x10;
inline constexpr std::uint8_t kCrtcLineCompareBit9 = 0x40;
// Vertical retrace end bit 7: indices 00h-07h read only, but for the line compare's bit 8.
inline constexpr std::uint8_t kCrtcProtect = 0x80;

// --- Attribute controller indices ---------------------------------------------------------------

// 00h-0Fh are the palette.
inline constexpr std::uint8_t kAttributeModeControl = 0x10;
inline constexpr std::uint8_t kAttributeOverscan = 0x11;
inline constexpr std::uint8_t kAttributeColourPlaneEnable = 0x12;
inline constexpr std::uint8_t kAttributeHorizontalPanning = 0x13;
inline constexpr std::uint8_t kAttributeColourSelect = 0x14;
// In the byte written as an index: the display reads the palette (the screen shows) rather than
// the processor writing it.
inline constexpr std::uint8_t kAttributePaletteSource = 0x20;

}  // namespace pc
