// The viewer: a full-screen reader for one fixed document, nolt.txt in the current directory.
#pragma once

#include <cstdint>

namespace rt {
class Runtime;
}

namespace viewer {

// The integrity test's item count N and expected total T, fixed for the document the program is
// built for.
struct DocumentCheck {
  std::int16_t items = 1;
  std::int16_t total = 0;
};

// The program: main sequence, key loop and exit sequence. Never returns: the program ends through
// the run-time's EndProgram.
[[noreturn]] void RunViewer(rt::Runtime& runtime, const DocumentCheck& check);

}  // namespace viewer
