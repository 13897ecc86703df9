// Just enough JSON writing for the recorder's report and trace: strings are UTF-8 on the way in.
#pragma once

#include <string>
#include <string_view>

namespace host {

// `text` as a JSON string literal, quotes included.
std::string JsonString(std::string_view text);

inline std::string JsonBool(bool value) { return value ? "true" : "false"; }

}  // namespace host
