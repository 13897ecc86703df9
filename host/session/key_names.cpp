#include "host/session/key_names.h"

namespace host {

namespace {

struct Name {
  const char* name;
  int usage;
};

// The letters a-z are their own names (usages 04h-1Dh) and are not listed. The top-row digits
// and the function keys have no names: "1" and "f1" already are hexadecimal bytes.
constexpr Name kNames[] = {
    {"esc", 0x29},    {"enter", 0x28},  {"space", 0x2c},   {"tab", 0x2b},     {"backspace", 0x2a},
    {"up", 0x52},     {"down", 0x51},   {"left", 0x50},    {"right", 0x4f},   {"pgup", 0x4b},
    {"pgdn", 0x4e},   {"home", 0x4a},   {"end", 0x4d},     {"ins", 0x49},     {"del", 0x4c},
    {"kp0", 0x62},    {"kp1", 0x59},    {"kp2", 0x5a},     {"kp3", 0x5b},     {"kp4", 0x5c},
    {"kp5", 0x5d},    {"kp6", 0x5e},    {"kp7", 0x5f},     {"kp8", 0x60},     {"kp9", 0x61},
    {"kp+", 0x57},    {"kp-", 0x56},    {"kp*", 0x55},     {"kp/", 0x54},     {"kp.", 0x63},
    {"kpenter", 0x58}, {"shift", 0xe1}, {"rshift", 0xe5},  {"ctrl", 0xe0},    {"rctrl", 0xe4},
    {"alt", 0xe2},    {"ralt", 0xe6},
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != b[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<int> KeyUsageByName(std::string_view name) {
  if (name.size() == 1 && Lower(name[0]) >= 'a' && Lower(name[0]) <= 'z') return 0x04 + (Lower(name[0]) - 'a');
  for (const Name& n : kNames) {
    if (SameName(name, n.name)) return n.usage;
  }
  return std::nullopt;
}

std::string KeyNamesSummary() {
  std::string summary = "a-z";
  for (const Name& n : kNames) {
    summary += ' ';
    summary += n.name;
  }
  return summary;
}

}  // namespace host
