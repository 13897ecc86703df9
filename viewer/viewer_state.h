// The one record of the viewer's state, alive for the whole run. Fields are kept in this order;
// all numbers are 16-bit signed and wrap on overflow.
#pragma once

#include <cstdint>

#include "runtime/strings.h"

namespace viewer {

struct ViewerState {
  std::int16_t checkTotal = 0;    // running sum of the integrity test
  rt::RtString checkItem;         // working: the item just read by the integrity test
  std::int16_t loopIndex = 0;     // working: integrity loop, frame loops of a page turn
  rt::StringTable LineTable;      // the document's lines, indices 0 to 500
  rt::RtString fileName;          // the name as opened the second time and as shown
  std::int16_t lineCount = 0;     // lines loaded
  std::int16_t lastPage = 0;      // highest page index, (lineCount + 1) \ 19
  std::int16_t textRed = 0;       // text colour components, 0 to 63
  std::int16_t textBlue = 0;
  std::int16_t textGreen = 0;
  std::int16_t splitLine = 0;     // line compare of the split screen
  std::int16_t startHigh = 0;     // display start, CRTC 0Ch
  std::int16_t startLow = 0;      // display start, CRTC 0Dh, 0 to 255 between steps
  std::int16_t currentPage = 0;   // page shown, 0-based
  std::int16_t lineIndex = 0;     // working: LineTable index of the row being printed
  std::int16_t textFormat = 0;    // +1 left-aligned, -1 centred
  std::int16_t scrollSpeed = 0;   // page-turn speed, 1 to 4
  std::int16_t redStep = 0;       // direction of the next change of each component
  std::int16_t blueStep = 0;
  std::int16_t greenStep = 0;
  std::int16_t colourChanged = 0;  // 1 when a colour key acted in this pass of the key loop
  std::int16_t stepIndex = 0;     // working: 160-byte steps within one frame of a page turn
  rt::RtString fillBlanks;        // working: the blanks built for one row of a page turn
};

// 16-bit signed arithmetic as the fields do it.
constexpr std::int16_t Wrap16(int value) { return static_cast<std::int16_t>(value); }

}  // namespace viewer
