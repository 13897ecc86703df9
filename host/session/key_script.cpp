/*
 * Turns script text such as "10:down/3,1c 20:esc" into scan code bytes filed under the frame they
 * belong to. KeyScript::parse() splits the text at blanks, ParseGroup() splits a group at commas
 * and tells raw bytes from keys, and ParseKey() expands a key into its press and release bytes.
 * Bad input leaves through Fail() as a KeyScriptError that quotes the group. at() then looks up
 * the bytes of one frame.
 */
#include "host/session/key_script.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>

#include "host/session/key_names.h"
#include "host/common/scancodes.h"

namespace host {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

[[noreturn]] void Fail(std::string_view group, const std::string& why) {
  throw KeyScriptError("key group \"" + std::string(group) + "\": " + why);
}

template <typename T>
bool ParseNumber(std::string_view text, T& value, int base = 10) {
  // from_chars stops at the first character it cannot use, so the end pointer must be checked too:
  // "12x" would otherwise pass as 12. A value too large for T is reported through ec.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

std::uint64_t ParseFrame(std::string_view group, std::string_view text) {
  std::uint64_t frame = 0;
  if (!ParseNumber(text, frame)) Fail(group, "\"" + std::string(text) + "\" is not a frame number");
  if (frame == 0) Fail(group, "frames are numbered from 1");
  return frame;
}

// One or two hex digits, but not a lone letter: that is a key name.
bool IsByte(std::string_view item) {
  if (item.empty() || item.size() > 2) return false;
  for (char c : item) {
    if (!IsHexDigit(c)) return false;
  }
  return item.size() == 2 || (item[0] >= '0' && item[0] <= '9');
}

struct Event {
  std::uint64_t frame;
  std::uint8_t byte;
};

bool IsDecimal(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "NAME[/N]": the make bytes at `frame`, the break bytes N (default 1) frames later. A name may hold
// a slash itself (kp/), so the hold time is what follows the last slash, when that is a number.
void ParseKey(std::string_view group, std::string_view item, std::uint64_t frame, std::vector<Event>& events) {
  // In "kp/" nothing follows the slash, so the whole item is the name. In "kp//3" the last slash
  // is followed by a number, which gives the name "kp/" and a hold of 3.
  auto slash = item.rfind('/');
  if (slash != std::string_view::npos && !IsDecimal(item.substr(slash + 1))) slash = std::string_view::npos;
  const std::string_view name = item.substr(0, slash);
  const std::optional<int> usage = KeyUsageByName(name);
  if (!usage) {
    // "down/x", "kp//": a key with a hold time that is not one.
    for (auto at = item.rfind('/'); at != std::string_view::npos && at > 0; at = item.rfind('/', at - 1)) {
      // Tries shorter and shorter prefixes: for "down/x" the prefix "down" is a key, so the
      // message can blame "x" instead of the whole item.
      if (KeyUsageByName(item.substr(0, at))) {
        Fail(group, "\"" + std::string(item.substr(at + 1)) + "\" is not a hold time in frames (1, 2, ...)");
      }
    }
    Fail(group, "\"" + std::string(item) + "\" is neither a hexadecimal byte nor a key name (" +
                    KeyNamesSummary() + ")");
  }
  std::uint64_t hold = 1;
  if (slash != std::string_view::npos) {
    const std::string_view frames = item.substr(slash + 1);
    if (!ParseNumber(frames, hold) || hold == 0) {
      Fail(group, "\"" + std::string(frames) + "\" is not a hold time in frames (1, 2, ...)");
    }
  }
  // Keeps frame + hold from wrapping round to an early frame. "10:down/3" has its make bytes at
  // frame 10 and its break bytes at 13.
  if (hold > std::numeric_limits<std::uint64_t>::max() - frame) Fail(group, "the release is beyond the last frame");
  const ScanBytes make = PcScanMake(*usage), release = PcScanBreak(*usage);
  for (std::uint8_t b : make.view()) events.push_back({frame, b});
  for (std::uint8_t b : release.view()) events.push_back({frame + hold, b});
}

// One "F:ITEM[,ITEM...]" group; nothing is added unless the whole group is valid.
void ParseGroup(std::string_view group, KeyScript& script) {
  const auto colon = group.find(':');
  if (colon == std::string_view::npos) Fail(group, "expected F:HH[,HH...] or F:NAME[/N]");
  const std::uint64_t frame = ParseFrame(group, group.substr(0, colon));

  std::vector<Event> events;
  std::string_view rest = group.substr(colon + 1);
  for (;;) {
    const auto comma = rest.find(',');
    // Without a comma, substr takes all that is left. A trailing comma leaves an empty rest, which
    // the next pass refuses.
    const std::string_view item = rest.substr(0, comma);
    if (item.empty()) Fail(group, "an empty item");
    // Bytes are tried before names, and longer runs of hex digits are refused before ParseKey()
    // sees them. A new key name made only of hex digits would therefore be unreachable unless it
    // is a single letter.
    if (IsByte(item)) {
      unsigned value = 0;
      ParseNumber(item, value, 16);
      events.push_back({frame, static_cast<std::uint8_t>(value)});
    } else if (item.size() > 2 && std::all_of(item.begin(), item.end(), IsHexDigit)) {
      Fail(group, "\"" + std::string(item) + "\" is more than a byte");
    } else {
      ParseKey(group, item, frame, events);
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  for (const Event& e : events) script.add(e.frame, e.byte);
}

}  // namespace

void KeyScript::parse(std::string_view text) {
  // Groups are added to a copy that starts with the events already held, so a second call extends
  // the script, and a bad group anywhere leaves it unchanged.
  KeyScript parsed = *this;  // all or nothing
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && IsBlank(text[at])) ++at;
    std::size_t end = at;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    // Blanks at the end of the text leave end equal to at, and no group is parsed; empty text is
    // therefore valid and adds nothing.
    if (end > at) ParseGroup(text.substr(at, end - at), parsed);
    at = end;
  }
  *this = std::move(parsed);
}

// Frames without bytes share one static empty vector, so the returned reference never points to a
// temporary.
const std::vector<std::uint8_t>& KeyScript::at(std::uint64_t frame) const {
  static const std::vector<std::uint8_t> kNone;
  auto it = bytes_.find(frame);
  return it == bytes_.end() ? kNone : it->second;
}

}  // namespace host
