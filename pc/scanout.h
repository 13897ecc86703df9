// The planar scanout comes in a portable form and in vector forms chosen by the CPU once. Tests
// pin each form in turn to hold them to the same picture.
#pragma once

#include <optional>

namespace pc {

enum class PlanarScanner { kPortable, kSsse3, kAvx2 };

bool planar_scanner_available(PlanarScanner scanner);
// Renders mode-12h frames with `scanner` from now on; nullopt returns to the CPU's best.
void use_planar_scanner(std::optional<PlanarScanner> scanner);

}  // namespace pc
