// `cmake --install` of this build tree into a scratch prefix: every file in its usual place, and
// the desktop entry's command line, run with the recorder in place of the viewer, starts it in
// the document's folder, where it runs the document to the end. The Debian package made by cpack
// holds the same files under /usr, depends on what the executables link, and runs unpacked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "json_reader.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

using testing_support::ReadFile;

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

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Width and height from a PNG's header chunk.
std::pair<int, int> PngSize(const fs::path& file) {
  const std::string bytes = ReadFile(file);
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  auto be32 = [&](std::size_t at) {
    int v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  return {be32(16), be32(20)};
}

bool OnPath(const std::string& tool) { return testing_support::RunCommand("command -v " + tool).status == 0; }

// The files a desktop reads besides the executables, under `data` of an install whose document
// folder is `document_folder`; every path they name is that install's.
void ExpectDesktopFiles(const fs::path& data, const fs::path& man, const fs::path& document_folder) {
  for (const int size : {48, 128, 256}) {
    const fs::path icon = data / "icons" / "hicolor" / (std::to_string(size) + "x" + std::to_string(size)) / "apps" / "lystran.png";
    EXPECT_EQ(PngSize(icon), std::make_pair(size, size)) << icon;
  }
  const std::string entry = ReadFile(data / "applications" / "lystran.desktop");
  EXPECT_EQ(DesktopValue(entry, "Icon"), "lystran");
  const fs::path metainfo = data / "metainfo" / "io.github.lystran.lystran.metainfo.xml";
  ASSERT_TRUE(fs::is_regular_file(metainfo));
  EXPECT_TRUE(Contains(ReadFile(metainfo), "<launchable type=\"desktop-id\">lystran.desktop</launchable>"));
  if (OnPath("appstreamcli")) {
    const auto valid = testing_support::RunCommand("appstreamcli validate --no-net " + Quote(metainfo.string()));
    EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
  }
  if (OnPath("desktop-file-validate")) {
    const auto valid = testing_support::RunCommand("desktop-file-validate " + Quote((data / "applications" / "lystran.desktop").string()));
    EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
  }
  // The manual pages name this install's document and never the folder of another prefix.
  for (const fs::path& page : {man / "man6" / "lystran.6", man / "man1" / "lystran-record.1"}) {
    const std::string text = ReadFile(page);
    EXPECT_TRUE(Contains(text, document_folder.string() + "/nolt.txt")) << page;
    for (const char* other : {"/usr/share/lystran", "/usr/local/share/lystran"}) {
      if (document_folder != other) { EXPECT_FALSE(Contains(text, other)) << page << " names " << other; }
    }
    EXPECT_FALSE(Contains(text, "@LYSTRAN")) << page;
  }
  // The recorder's examples write into a folder of the user's, never into the document's.
  const std::string record_page = ReadFile(man / "man1" / "lystran-record.1");
  EXPECT_FALSE(Contains(record_page, "\ncd " + document_folder.string()));
  EXPECT_TRUE(Contains(record_page, "mktemp"));
}

// The shell lines of a manual page's EXAMPLES (its .nf ... .fi blocks), with the roff escapes
// the pages use turned back into what a reader types.
std::string ExampleScript(const std::string& page) {
  std::istringstream in(page);
  std::string script, line;
  bool examples = false, literal = false;
  while (std::getline(in, line)) {
    if (line.rfind(".SH ", 0) == 0) examples = line == ".SH EXAMPLES";
    if (!examples) continue;
    if (line == ".nf") literal = true;
    else if (line == ".fi") literal = false;
    else if (literal) {
      for (const auto& [escape, typed] : {std::pair{std::string("\\-"), std::string("-")}, std::pair{std::string("\\e"), std::string("\\")}}) {
        for (std::size_t at = line.find(escape); at != std::string::npos; at = line.find(escape, at + typed.size())) {
          line.replace(at, escape.size(), typed);
        }
      }
      script += line + "\n";
    }
  }
  return script;
}

std::vector<std::string> FolderListing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(folder)) names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  return names;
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
      {data / "doc" / "lystran" / "LICENSE", false, "MIT License\n"},
  };
  for (const Case& c : cases) {
    if (!with_viewer && c.file.filename() != "lystran-record" && c.file.filename() != "nolt.txt" &&
        c.file.filename() != "lystran-record.1" && c.file.filename() != "LICENSE") {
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

  ExpectDesktopFiles(data, man, data / "lystran");

  // The recorder's manual page's examples run as written, for a user with a home of their own,
  // and write nothing into the installed document's folder.
  const std::string examples = ExampleScript(ReadFile(man / "man1" / "lystran-record.1"));
  ASSERT_NE(examples.find("lystran-record"), std::string::npos) << examples;
  const fs::path home = scratch.path() / "home", tmp = scratch.path() / "tmp";
  fs::create_directories(home);
  fs::create_directories(tmp);
  std::ofstream(scratch.path() / "examples.sh") << examples;
  const auto before = FolderListing(data / "lystran");
  const auto ran = testing_support::RunCommand("cd " + Quote(home.string()) + " && env HOME=" + Quote(home.string()) +
                                               " TMPDIR=" + Quote(tmp.string()) + " PATH=" + Quote(bin.string()) +
                                               ":\"$PATH\" bash -eo pipefail " + Quote((scratch.path() / "examples.sh").string()));
  EXPECT_EQ(ran.status, 0) << examples << ran.out << ran.err;
  EXPECT_EQ(FolderListing(data / "lystran"), before) << "the examples wrote into the installed document's folder";
  EXPECT_TRUE(fs::is_regular_file(home / "farewell.png"));

  // The installed executables answer --help and --version, and the viewer names the document of
  // the install it belongs to (here the scratch prefix, not the prefix the build was made for).
  struct Answer {
    std::string command;
    int status;
    std::string out_has, err_has;
  } answers[] = {
      {Quote((bin / "lystran").string()) + " --version", 0, "lystran 0.9\n", ""},
      {Quote((bin / "lystran").string()) + " --help", 0, "The installed document is in " + (data / "lystran").string() + ":", ""},
      {Quote((bin / "lystran").string()) + " nolt.txt", 2, "", "lystran: unexpected argument \"nolt.txt\""},
      {Quote((bin / "lystran-record").string()) + " --version", 0, "lystran-record 0.9\n", ""},
      {Quote((bin / "lystran-record").string()) + " --help", 0, "usage: lystran-record [options]\n", ""},
      {Quote((bin / "lystran-record").string()) + " --bogus", 2, "", "lystran-record: "},
  };
  for (const Answer& a : answers) {
    const auto r = testing_support::RunCommand(a.command);
    EXPECT_EQ(r.status, a.status) << a.command;
    EXPECT_TRUE(Contains(r.out, a.out_has)) << a.command << "\n" << r.out;
    EXPECT_TRUE(Contains(r.err, a.err_has)) << a.command << "\n" << r.err;
    if (a.out_has.empty()) { EXPECT_EQ(r.out, "") << a.command; }
    if (a.err_has.empty()) { EXPECT_EQ(r.err, "") << a.command; }
  }
}

// `cpack -G DEB` in the build tree: the package's files under /usr, its dependencies from the
// libraries the executables link plus the console font, and, unpacked anywhere, the recorder runs
// the unpacked document to the end.
TEST(DebianPackage, HoldsTheInstallUnderUsrAndRunsUnpacked) {
  if (!testing_support::HaveConsoleFont()) GTEST_SKIP() << "no console font installed";
  if (!OnPath("dpkg-deb") || !OnPath("dpkg-shlibdeps")) GTEST_SKIP() << "dpkg-deb or dpkg-shlibdeps is not installed";
  const fs::path build = fs::path(LYSTRAN_RECORDER).parent_path().parent_path();
  auto cache = ReadCache(build / "CMakeCache.txt");
  if (cache.empty()) GTEST_SKIP() << "the recorder is not in a CMake build tree: " << build;
  const bool with_viewer = cache["LYSTRAN_BUILD_HOST"] == "ON";
  if (with_viewer && !fs::exists(build / "app" / "lystran")) GTEST_SKIP() << "the viewer is not built";
  const fs::path cpack = fs::path(cache["CMAKE_COMMAND"]).parent_path() / "cpack";

  // The package goes into a folder of the test's own, so the build tree's own package stays.
  testing_support::ScratchDir scratch;
  const auto packed = testing_support::RunCommand("cd " + Quote(build.string()) + " && " + Quote(cpack.string()) +
                                                  " -G DEB -B " + Quote((scratch.path() / "out").string()));
  ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
  const fs::path deb = scratch.path() / "out" / "lystran_0.9_amd64.deb";
  ASSERT_TRUE(fs::is_regular_file(deb)) << packed.out;

  const auto info = testing_support::RunCommand("dpkg-deb -f " + Quote(deb.string()) + " Package Version Depends");
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_TRUE(Contains(info.out, "Package: lystran\n")) << info.out;
  EXPECT_TRUE(Contains(info.out, "Version: 0.9\n")) << info.out;
  // What dpkg-shlibdeps finds in the executables, and the font read at run time.
  std::vector<std::string> depends = {"console-data", "libc6 (>=", "libstdc++6", "libpng16-16", "libgif7"};
  if (with_viewer) depends.push_back("libsdl2-2.0-0");
  for (const std::string& d : depends) EXPECT_TRUE(Contains(info.out, d)) << d << " missing in " << info.out;

  const auto listing = testing_support::RunCommand("dpkg-deb -c " + Quote(deb.string()));
  ASSERT_EQ(listing.status, 0) << listing.err;
  std::vector<std::string> files = {"./usr/bin/lystran-record", "./usr/share/lystran/nolt.txt",
                                    "./usr/share/man/man1/lystran-record.1", "./usr/share/doc/lystran/LICENSE"};
  if (with_viewer) {
    for (const char* f : {"./usr/bin/lystran", "./usr/share/man/man6/lystran.6", "./usr/share/applications/lystran.desktop",
                          "./usr/share/metainfo/io.github.lystran.lystran.metainfo.xml",
                          "./usr/share/icons/hicolor/48x48/apps/lystran.png",
                          "./usr/share/icons/hicolor/128x128/apps/lystran.png",
                          "./usr/share/icons/hicolor/256x256/apps/lystran.png"}) {
      files.push_back(f);
    }
  }
  for (const std::string& f : files) EXPECT_TRUE(Contains(listing.out, " " + f + "\n")) << f << " missing in\n" << listing.out;
  EXPECT_FALSE(Contains(listing.out, "/usr/local")) << listing.out;
  EXPECT_FALSE(Contains(listing.out, build.string())) << listing.out;

  const fs::path root = scratch.path() / "unpacked";
  const auto unpacked = testing_support::RunCommand("dpkg-deb -x " + Quote(deb.string()) + " " + Quote(root.string()));
  ASSERT_EQ(unpacked.status, 0) << unpacked.err;
  if (with_viewer) {
    // Written for /usr, wherever the package was made.
    const std::string entry = ReadFile(root / "usr/share/applications/lystran.desktop");
    EXPECT_EQ(DesktopValue(entry, "Exec"), "sh -c \"cd '/usr/share/lystran' && exec '/usr/bin/lystran'\"");
    ExpectDesktopFiles(root / "usr/share", root / "usr/share/man", "/usr/share/lystran");
  }
  const auto run = testing_support::RunCommand(Quote((root / "usr/bin/lystran-record").string()) + " --dir " +
                                               Quote((root / "usr/share/lystran").string()) + " --keys 60:esc");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto report = json_reader::Parse(run.out);
  ASSERT_TRUE(report && report->has("ended")) << run.out;
  EXPECT_TRUE((*report)["ended"].boolean());
  EXPECT_EQ((*report)["exit_code"].integer(), 0);
  EXPECT_TRUE((*report)["trapped"].is_null());  // found, and passed its test
}

}  // namespace
