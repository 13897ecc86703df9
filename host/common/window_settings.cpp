/*
 * Turns the text of a settings file and the command line into WindowSettings, leaving a field
 * unset where nothing names it. ReadWindowSettings loads the whole file and hands it to
 * ParseWindowSettings, which goes line by line and throws at the first bad one.
 * TakeWindowArguments reports a bad option in its `error` string instead of throwing. Both check a
 * scale with ParseScale, so one range holds for either source, and overridden_by then lays one
 * result over the other.
 */
#include "host/common/window_settings.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "host/common/user_folders.h"

namespace host {

namespace {

constexpr std::string_view kBooleanValues = "true or false (also yes/no, on/off, 1/0)";

// The result is a view into `s`, so the text behind it must outlive it. Counting '\r' as blank
// lets files with CRLF line ends parse.
std::string_view Trimmed(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

std::optional<bool> ParseBoolean(std::string_view text) {
  const std::string value = Lower(text);
  if (value == "true" || value == "yes" || value == "on" || value == "1") return true;
  if (value == "false" || value == "no" || value == "off" || value == "0") return false;
  return std::nullopt;
}

// from_chars skips no blanks and takes no plus sign, and `end` must reach the end of the text, so
// "+3" and "3x" are refused. Overflow comes back in `ec`, and "-1" parses but fails the range.
std::optional<int> ParseScale(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < 1 || value > kLargestWindowScale) return std::nullopt;
  return value;
}

std::string ScaleRange() {
  return "a whole number from 1 to " + std::to_string(kLargestWindowScale);
}

}  // namespace

// Each test asks whether the field is set, not what it holds, so a `crt` of false in `over` still
// replaces true here.
WindowSettings WindowSettings::overridden_by(const WindowSettings& over) const {
  WindowSettings merged = *this;
  if (over.fill) merged.fill = over.fill;
  if (over.crt) merged.crt = over.crt;
  if (over.scale) merged.scale = over.scale;
  return merged;
}

WindowSettings ParseWindowSettings(std::string_view text, const std::string& file) {
  WindowSettings settings;
  // A byte-order mark, as some editors write one.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  int number = 0;
  while (!text.empty()) {
    // Counted before blank and comment lines are skipped, so errors give the line number an editor
    // shows.
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // A '#' anywhere starts a comment, even after a value: "scale = 3 # big" becomes "scale = 3".
    line = Trimmed(line.substr(0, line.find('#')));
    if (line.empty()) continue;

    const std::string where = file + ":" + std::to_string(number) + ": ";
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      throw SettingsError(where + "\"" + std::string(line) +
                          "\" is not a setting: write name = value");
    }
    const std::string_view name = Trimmed(line.substr(0, equals));
    const std::string_view value = Trimmed(line.substr(equals + 1));
    const std::string said = value.empty() ? std::string(name) + " has no value"
                                           : std::string(name) + " = " + std::string(value);
    // Names must match in case, though boolean values need not. A name given twice keeps its later
    // value.
    if (name == "fill" || name == "crt") {
      const std::optional<bool> on = ParseBoolean(value);
      if (!on)
        throw SettingsError(where + said + ": " + std::string(name) + " is " +
                            std::string(kBooleanValues));
      (name == "fill" ? settings.fill : settings.crt) = on;
    } else if (name == "scale") {
      const std::optional<int> scale = ParseScale(value);
      if (!scale) throw SettingsError(where + said + ": scale is " + ScaleRange());
      settings.scale = scale;
    } else {
      throw SettingsError(where + "unknown setting \"" + std::string(name) +
                          "\" (the settings are fill, crt and scale)");
    }
  }
  return settings;
}

std::filesystem::path WindowSettingsFile() {
  return ConfigHome(std::getenv("XDG_CONFIG_HOME"), HomeFolder()) / "lystran" / "lystran.conf";
}

WindowSettings ReadWindowSettings(const std::filesystem::path& file) {
  std::error_code ec;
  // With `ec` passed, a failure here does not throw. Failures other than a missing file go on to
  // the open below, which reports them.
  const std::filesystem::file_status status = std::filesystem::status(file, ec);
  if (status.type() == std::filesystem::file_type::not_found) return {};
  auto unreadable = [&file](const std::string& why) {
    return SettingsError("cannot read " + file.string() + ": " + why);
  };
  if (std::filesystem::is_directory(status)) throw unreadable("it is a folder");
  // Cleared so that a stale code from an earlier call is not reported; EIO stands in when the open
  // sets none.
  errno = 0;
  std::ifstream in(file, std::ios::binary);
  if (!in) throw unreadable(std::strerror(errno != 0 ? errno : EIO));
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw unreadable(std::strerror(errno != 0 ? errno : EIO));
  return ParseWindowSettings(text, file.string());
}

WindowArguments TakeWindowArguments(const std::vector<std::string>& args) {
  WindowArguments taken;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      // Copies the "--" too: from "--crt -- --fill", crt is set and `rest` is "-- --fill".
      taken.rest.insert(taken.rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i),
                        args.end());
      break;
    }
    if (a == "--fill" || a == "--no-fill") {
      taken.settings.fill = a == "--fill";
    } else if (a == "--crt" || a == "--no-crt") {
      taken.settings.crt = a == "--crt";
    } else if (a == "--scale" || a.starts_with("--scale=")) {
      std::string value;
      if (a == "--scale") {
        if (i + 1 >= args.size()) {
          taken.error = "--scale needs a value, " + ScaleRange();
          // Arguments not yet reached are missing from `rest`, so check `error` before using the
          // result.
          return taken;
        }
        // Takes the next argument whatever it is, so "--scale --crt" is an error about the value
        // "--crt".
        value = args[++i];
      } else {
        value = a.substr(std::strlen("--scale="));
      }
      const std::optional<int> scale = ParseScale(value);
      if (!scale) {
        taken.error = "--scale: \"" + value + "\" is not " + ScaleRange();
        return taken;
      }
      taken.settings.scale = scale;
    } else {
      taken.rest.push_back(a);
    }
  }
  return taken;
}

}  // namespace host
