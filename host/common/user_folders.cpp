/*
 * Finds the user's folders and makes names for captures stored there. UserFolder ties the lookup
 * together: HomeFolder gives the base, ConfigHome the place of user-dirs.dirs, and UserDirFromText
 * the entry for one key; the home folder stands in when the file or the entry is absent.
 * FreeCapturePath then tries the names CaptureName builds until one is free.
 */
#include "host/common/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace host {

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::filesystem::path ConfigHome(const char* xdg_config_home, const std::filesystem::path& home) {
  // A relative value is ignored like an unset or empty one.
  if (xdg_config_home && xdg_config_home[0] == '/') return xdg_config_home;
  return home / ".config";
}

// Reads lines of the form KEY="value" without running a shell. A line that does not fit is
// skipped, and when a key occurs more than once the last valid line wins.
std::optional<std::filesystem::path> UserDirFromText(std::string_view text, std::string_view key,
                                                     const std::filesystem::path& home) {
  std::optional<std::filesystem::path> found;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);

    std::size_t i = 0;
    auto skip_blanks = [&] {
      while (i < line.size() && Blank(line[i])) ++i;
    };
    skip_blanks();
    if (line.substr(i, key.size()) != key) continue;
    i += key.size();
    skip_blanks();
    // Requiring "=" right after the key and blanks also rejects longer names that begin with the
    // key.
    if (i >= line.size() || line[i] != '=') continue;
    ++i;
    skip_blanks();
    if (i >= line.size() || line[i] != '"') continue;
    ++i;
    const std::string_view value = line.substr(i);
    bool relative = false;
    if (value.substr(0, 5) == "$HOME") {
      // "$HOME" itself or "$HOME/...": a name that merely begins with it is no folder of ours.
      if (value.size() > 5 && value[5] != '/' && value[5] != '"') continue;
      relative = true;
      i += 5;
    } else if (value.empty() || value[0] != '/') {
      continue;
    }
    std::string path;
    for (; i < line.size() && line[i] != '"'; ++i) {
      // A backslash stands for the character after it, so \" puts a quote into the path instead of
      // ending it.
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      path += line[i];
    }
    if (relative) {
      std::filesystem::path full = home;
      // The leading slash must go, since appending an absolute path would replace the home folder.
      // "$HOME/Pictures" leaves "/Pictures" here and gives Pictures under home; "$HOME/" gives
      // home itself.
      const std::size_t from = path.find_first_not_of('/');
      if (from != std::string::npos) full /= path.substr(from);
      found = full;
    } else {
      found = std::filesystem::path(path);
    }
  }
  return found;
}

std::filesystem::path HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* result = nullptr;
  // A user without an entry yields 0 with a null result, so both are checked. pw_dir points into
  // the buffer, and the returned path copies it before the buffer goes.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
      result->pw_dir) {
    return result->pw_dir;
  }
  return "/";
}

std::filesystem::path UserFolder(std::string_view key) {
  const std::filesystem::path home = HomeFolder();
  std::ifstream in(ConfigHome(std::getenv("XDG_CONFIG_HOME"), home) / "user-dirs.dirs",
                   std::ios::binary);
  if (!in) return home;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return UserDirFromText(text, key, home).value_or(home);
}

std::string CaptureName(const std::tm& when, int number, std::string_view extension) {
  // tm_year counts from 1900 and tm_mon from 0. The fields run from year to second at fixed
  // widths, so names sort by time.
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", when.tm_year + 1900,
                when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
  std::string name = "lystran-";
  name += stamp;
  // The first capture of a second has no number; the next ends in "-2".
  if (number > 1) name += "-" + std::to_string(number);
  name += ".";
  name += extension;
  return name;
}

std::filesystem::path FreeCapturePath(
    const std::filesystem::path& folder, const std::tm& when, std::string_view extension,
    const std::function<bool(const std::filesystem::path&)>& taken) {
  std::filesystem::path candidate = folder / CaptureName(when, 1, extension);
  // The limit keeps the search finite if `taken` accepts no name: the candidate ending in -999999
  // is then returned.
  for (int number = 2; taken(candidate) && number < 1'000'000; ++number) {
    candidate = folder / CaptureName(when, number, extension);
  }
  return candidate;
}

}  // namespace host
