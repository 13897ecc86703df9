// Names of keys for people writing key scripts by hand: "down", "kp+", "esc", "r", ...
//
// A name stands for a key position (a USB HID keyboard usage), so its bytes come from the same
// set-1 table the window uses. Names are matched without regard to case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host {

// The USB usage of the key called `name`, if there is one.
std::optional<int> KeyUsageByName(std::string_view name);

// Every name, for usage texts: "a-z esc enter ..." in one line.
std::string KeyNamesSummary();

}  // namespace host
