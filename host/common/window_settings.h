// How the window shows the picture: --fill, --crt and --scale N on the command line, or the same
// names in the settings file CONFIG_HOME/lystran/lystran.conf, one "name = value" a line:
//
//   # the picture as large as the window, with scan lines
//   fill = true
//   crt = yes
//   scale = 3
//
// The command line wins over the file. Unset, the window shows the picture as it always has: the
// largest whole multiple that fits, without scan lines, at the largest first size that fits.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// No window side is ever larger than 16384, so no first size is larger than 25 times 640.
inline constexpr int kLargestWindowScale = 25;

struct WindowSettings {
  // The picture fills the window at any size, 4:3, a whole-multiple nearest upscale followed by
  // one linear step (default: the largest whole multiple, black around it).
  std::optional<bool> fill;
  // Dark scan lines between the picture's rows from scale 2 up.
  std::optional<bool> crt;
  // The window's first size, in multiples of 640x480 (default: the largest that fits the screen).
  std::optional<int> scale;

  // What `over` sets replaces what is set here.
  WindowSettings overridden_by(const WindowSettings& over) const;
  friend bool operator==(const WindowSettings&, const WindowSettings&) = default;
};

// A settings file that cannot be taken: "FILE:LINE: what is wrong".
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The settings in `text`, read from `file` (named in errors). Throws SettingsError for a name that
// is not a setting, a value the setting cannot take, or a line that is no "name = value".
WindowSettings ParseWindowSettings(std::string_view text, const std::string& file);

// CONFIG_HOME/lystran/lystran.conf.
std::filesystem::path WindowSettingsFile();
// The file's settings; none when it does not exist. Throws SettingsError, also when it cannot be
// read.
WindowSettings ReadWindowSettings(const std::filesystem::path& file);

struct WindowArguments {
  WindowSettings settings;
  std::vector<std::string> rest;  // the arguments that are not the window's, in order
  std::string error;              // "--scale: ..." for a window option that cannot be taken
};

// Takes the window's options (--fill, --no-fill, --crt, --no-crt, --scale N, --scale=N) out of
// `args`, up to a "--", which stays with the rest.
WindowArguments TakeWindowArguments(const std::vector<std::string>& args);

}  // namespace host
