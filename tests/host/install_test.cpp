// `cmake --install` of this build tree into a scratch prefix: every file in its usual place, and
// the desktop entry's command line, run with the recorder in place of the viewer, starts it in
// the document's folder, where it runs the document to the end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "json_reader.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// NAME:TYPE=VALUE lines of the build's cache.
std::map<std::string, std::string> ReadCache(const fs::path& file) {
  std::map<std::string, std::string> values;
  std::istringstream in(ReadFile(file));
  std::string line;
  while (std::getline(in, line)) {
    const auto colon = line.find(':'), equals = line.find('=');
    if (line.empty() || line[0] == '#' || line[0] == '/' || colon == std::string::npos || equals == std::string::npos ||
        colon > equals) {
      continue;
    }
    values[line.substr(0, colon)] = line.substr(equals + 1);
  }
  return values;
}

// The value of `key` in a desktop entry, or "" when it has none.
std::string DesktopValue(const std::string& entry, const std::string& key) {
  std::istringstream in(entry);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return "";
}

TEST(InstallTree, HoldsEveryFileAndRunsFromTheDocumentsFolder) {
  if (!testing_support::HaveConsoleFont()) GTEST_SKIP() << "no console font installed";
  const fs::path build = fs::path(LYSTRAN_RECORDER).parent_path().parent_path();
  auto cache = ReadCache(build / "CMakeCache.txt");
  if (cache.empty()) GTEST_SKIP() << "the recorder is not in a CMake build tree: " << build;
  const bool with_viewer = cache["LYSTRAN_BUILD_HOST"] == "ON";
  if (with_viewer && !fs::exists(build / "app" / "lystran")) GTEST_SKIP() << "the viewer is not built";
  // GNUInstallDirs leaves a directory empty in the cache until someone sets it.
  auto dir = [&](const char* name, const char* usual) { return cache[name].empty() ? fs::path(usual) : fs::path(cache[name]); };

  testing_support::ScratchDir scratch;
  const fs::path prefix = scratch.path() / "prefix with space";
  const auto installed = testing_support::RunCommand(Quote(cache["CMAKE_COMMAND"]) + " --install " + Quote(build.string()) +
                                                     " --prefix " + Quote(prefix.string()));
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;

  const fs::path bin = prefix / dir("CMAKE_INSTALL_BINDIR", "bin");
  const fs::path data = prefix / dir("CMAKE_INSTALL_DATADIR", "share");
  const fs::path man = prefix / dir("CMAKE_INSTALL_MANDIR", "share/man");
  struct Case {
    fs::path file;
    bool executable;
    std::string begins;  // the file's first bytes
  } cases[] = {
      {bin / "lystran-record", true, "\x7f" "ELF"},
      {data / "lystran" / "nolt.txt", false, ReadFile(LYSTRAN_DOCUMENT_FILE)},
      {man / "man1" / "lystran-record.1", false, ".TH LYSTRAN-RECORD 1 "},
      {bin / "lystran", true, "\x7f" "ELF"},
      {man / "man6" / "lystran.6", false, ".TH LYSTRAN 6 "},
      {data / "applications" / "lystran.desktop", false, "[Desktop Entry]\n"},
  };
  for (const Case& c : cases) {
    if (!with_viewer && c.file.filename() != "lystran-record" && c.file.filename() != "nolt.txt" &&
        c.file.filename() != "lystran-record.1") {
      continue;
    }
    ASSERT_TRUE(fs::is_regular_file(c.file)) << c.file;
    EXPECT_EQ(ReadFile(c.file).substr(0, c.begins.size()), c.begins) << c.file;
    struct stat st {};
    ASSERT_EQ(stat(c.file.c_str(), &st), 0);
    EXPECT_EQ((st.st_mode & S_IXOTH) != 0, c.executable) << c.file;
    EXPECT_NE(st.st_mode & S_IROTH, 0u) << c.file << " is not readable by everyone";
  }
  if (!with_viewer) return;

  const std::string entry = ReadFile(data / "applications" / "lystran.desktop");
  EXPECT_EQ(DesktopValue(entry, "Type"), "Application");
  EXPECT_EQ(DesktopValue(entry, "Name"), "Lystran");
  EXPECT_EQ(DesktopValue(entry, "Terminal"), "false");
  const std::string viewer = Quote((bin / "lystran").string());
  const std::string exec = DesktopValue(entry, "Exec");
  const std::string expected = "sh -c \"cd " + Quote((data / "lystran").string()) + " && exec " + viewer + "\"";
  ASSERT_EQ(exec, expected);

  // The same command line with the recorder, leaving at frame 60.
  std::string command = exec;
  command.replace(command.find(viewer), viewer.size(), Quote((bin / "lystran-record").string()) + " --keys 60:esc");
  const auto run = testing_support::RunCommand(command);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto report = json_reader::Parse(run.out);
  ASSERT_TRUE(report && report->has("ended")) << run.out;
  EXPECT_TRUE((*report)["ended"].boolean());
  EXPECT_EQ((*report)["exit_code"].integer(), 0);
  EXPECT_TRUE((*report)["trapped"].is_null());  // the document was found and passed its test
  EXPECT_GT((*report)["frames"].integer(), 60);
}

}  // namespace
