/*
 * Reads scripted keystrokes from text into a map from frame number to the bytes sent at that
 * frame. The parse method cuts the text at blanks and hands each group to ParseGroup, which checks
 * the frame and all its bytes before it adds one. The first fault leaves through Fail as an
 * exception that quotes the group.
 */
#include "host/key_script.h"

#include <charconv>
#include <string>

namespace host {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

[[noreturn]] void Fail(std::string_view group, const std::string& why) {
  throw KeyScriptError("key group \"" + std::string(group) + "\": " + why);
}

// The end test refuses text that goes on after the digits, so "12a" fails although 12 was read.
std::uint64_t ParseFrame(std::string_view group, std::string_view text) {
  std::uint64_t frame = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), frame);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    Fail(group, "\"" + std::string(text) + "\" is not a frame number");
  }
  if (frame == 0) Fail(group, "frames are numbered from 1");
  return frame;
}

// Two digits at most keep the value within 0 to 255, so the cast loses nothing: "E0" gives 224,
// "050" is refused.
std::uint8_t ParseByte(std::string_view group, std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (text.empty() || text.size() > 2 || ec != std::errc() || end != text.data() + text.size()) {
    Fail(group, "\"" + std::string(text) + "\" is not a hexadecimal byte");
  }
  return static_cast<std::uint8_t>(value);
}

// One "F:HH[,HH...]" group; nothing is added unless the whole group is valid.
void ParseGroup(std::string_view group, KeyScript& script) {
  const auto colon = group.find(':');
  if (colon == std::string_view::npos) Fail(group, "expected F:HH[,HH...]");
  const std::uint64_t frame = ParseFrame(group, group.substr(0, colon));

  std::vector<std::uint8_t> bytes;
  std::string_view rest = group.substr(colon + 1);
  for (;;) {
    const auto comma = rest.find(',');
    bytes.push_back(ParseByte(group, rest.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    // After a trailing comma the rest is empty, and ParseByte refuses it on the next round.
    rest.remove_prefix(comma + 1);
  }
  for (std::uint8_t b : bytes) script.add(frame, b);
}

}  // namespace

void KeyScript::parse(std::string_view text) {
  KeyScript parsed = *this;  // all or nothing
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && IsBlank(text[at])) ++at;
    std::size_t end = at;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    if (end > at) ParseGroup(text.substr(at, end - at), parsed);
    at = end;
  }
  *this = std::move(parsed);
}

// The reference lasts only until the next parse, which replaces the whole map.
const std::vector<std::uint8_t>& KeyScript::at(std::uint64_t frame) const {
  static const std::vector<std::uint8_t> kNone;
  auto it = bytes_.find(frame);
  return it == bytes_.end() ? kNone : it->second;
}

}  // namespace host
