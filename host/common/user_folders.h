// Where a person's files go: the configuration folder, and the pictures and videos folders as
// xdg-user-dirs records them in user-dirs.dirs, with the names the window gives its captures.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// $XDG_CONFIG_HOME when it is an absolute path (the base directory rules ignore a relative one),
// else HOME/.config.
std::filesystem::path ConfigHome(const char* xdg_config_home, const std::filesystem::path& home);

// The folder `key` (XDG_PICTURES_DIR, XDG_VIDEOS_DIR) names in the text of a user-dirs.dirs file:
// KEY="$HOME/rest" or KEY="/absolute", backslash escaping the next character, the last such line
// winning. nullopt where no line gives one.
std::optional<std::filesystem::path> UserDirFromText(std::string_view text, std::string_view key,
                                                     const std::filesystem::path& home);

// The host's: $HOME, or the account's home folder when HOME is unset or empty.
std::filesystem::path HomeFolder();
// The folder `key` names in CONFIG_HOME/user-dirs.dirs, else the home folder.
std::filesystem::path UserFolder(std::string_view key);

// "lystran-20240131-235959.png" for `when`; `number` 2, 3, ... adds "-2", "-3"...
std::string CaptureName(const std::tm& when, int number, std::string_view extension);
// The first of those names in `folder` that `taken` does not refuse.
std::filesystem::path FreeCapturePath(
    const std::filesystem::path& folder, const std::tm& when, std::string_view extension,
    const std::function<bool(const std::filesystem::path&)>& taken);

}  // namespace host
