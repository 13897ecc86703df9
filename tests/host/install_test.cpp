// `cmake --install` of this build tree into a scratch prefix: every file in its usual place, and
// the desktop entry's command line, run with the recorder in place of the viewer, starts it in
// the document's folder, where it runs the document to the end. The uninstall target removes
// exactly what an install wrote. The Debian package made by cpack holds the same files under
// /usr, as Debian's policy has them (compressed manual pages, changelog, copyright file), depends
// on what the executables link, runs unpacked, and lintian finds nothing in it but a placeholder
// maintainer address.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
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

// What is wrong with a file Debian wants compressed with gzip -9n, or "" when nothing is: the
// header of gzip -9 -n holds no file name and no time stamp, so the bytes are the same each build.
std::string GzipProblem(const fs::path& file) {
  const std::string bytes = ReadFile(file);
  if (bytes.size() < 18 || static_cast<unsigned char>(bytes[0]) != 0x1f || static_cast<unsigned char>(bytes[1]) != 0x8b) {
    return "not gzip";
  }
  if (bytes[3] & 0x08) return "holds the file's name (no -n)";
  if (bytes.compare(4, 4, std::string(4, '\0')) != 0) return "holds a time stamp (no -n)";
  if (bytes[8] != 2) return "not the best compression (no -9)";
  return "";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Gunzip(const fs::path& file) {
  const auto r = testing_support::RunCommand("gzip -dc " + Quote(file.string()));
  return r.status == 0 ? r.out : "";
}

// The build tree this test binary belongs to, with its cache; skips the test when there is none
// or a program the test runs is missing.
struct BuildTree {
  fs::path dir;
  std::map<std::string, std::string> cache;
  bool with_viewer = false;
  fs::path cmake() { return cache["CMAKE_COMMAND"]; }
  fs::path cpack() { return cmake().parent_path() / "cpack"; }
};

std::optional<BuildTree> FindBuildTree(std::string* why) {
  BuildTree tree;
  tree.dir = fs::path(LYSTRAN_RECORDER).parent_path().parent_path();
  tree.cache = ReadCache(tree.dir / "CMakeCache.txt");
  if (tree.cache.empty()) {
    *why = "the recorder is not in a CMake build tree: " + tree.dir.string();
    return std::nullopt;
  }
  tree.with_viewer = tree.cache["LYSTRAN_BUILD_HOST"] == "ON";
  if (tree.with_viewer && !fs::exists(tree.dir / "app" / "lystran")) {
    *why = "the viewer is not built";
    return std::nullopt;
  }
  return tree;
}

// Makes the build tree's Debian package into `out` (a folder of the test's own, so the build
// tree's package stays) and gives its path, or "" with the reason in `why`.
fs::path MakePackage(BuildTree& tree, const fs::path& out, std::string* why) {
  const auto packed = testing_support::RunCommand("cd " + Quote(tree.dir.string()) + " && " + Quote(tree.cpack().string()) +
                                                  " -G DEB -B " + Quote(out.string()));
  const fs::path deb = out / "lystran_0.9-1_amd64.deb";
  if (packed.status != 0 || !fs::is_regular_file(deb)) {
    *why = "cpack failed or made no " + deb.string() + ":\n" + packed.out + packed.err;
    return "";
  }
  return deb;
}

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
  // As its one component, which every rule belongs to: so the install writes a manifest of its own
  // (install_manifest_Unspecified.txt) and leaves the user's, the list `uninstall` removes, alone.
  const auto installed = testing_support::RunCommand(Quote(cache["CMAKE_COMMAND"]) + " --install " + Quote(build.string()) +
                                                     " --component Unspecified --prefix " + Quote(prefix.string()));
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
      {Quote((bin / "lystran").string()) + " nolt.txt more.txt", 2, "", "lystran: unexpected argument \"more.txt\""},
      {Quote((bin / "lystran").string()) + " missing.txt", 1, "", "lystran: cannot read missing.txt: No such file or directory\n"},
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

// `cmake --install` writes build/install_manifest.txt, the list `uninstall` removes; this test
// puts the one it found back afterwards (and the DESTDIR noted beside it), so running the tests
// never changes what the user's next uninstall removes.
class KeepFile {
 public:
  explicit KeepFile(fs::path file) : file_(std::move(file)), existed_(fs::exists(file_)), bytes_(ReadFile(file_)) {}
  ~KeepFile() {
    if (existed_) {
      std::ofstream(file_, std::ios::binary | std::ios::trunc) << bytes_;
    } else {
      std::error_code ignored;
      fs::remove(file_, ignored);
    }
  }
  KeepFile(const KeepFile&) = delete;
  KeepFile& operator=(const KeepFile&) = delete;

 private:
  fs::path file_;
  bool existed_;
  std::string bytes_;
};

std::vector<std::string> RegularFilesUnder(const fs::path& folder) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_directory()) files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Install, then `cmake --build build --target uninstall`: every file the install wrote is gone
// and named once in the output; files the install did not write stay, and so do the folders
// holding them; of the program's own folders, those left empty go. Also with DESTDIR, which the
// manifest's paths do not hold, and with a package made between the install and the uninstall
// (cpack stages an install of its own, which must not become the list).
TEST(Uninstall, RemovesWhatTheInstallWroteAndNothingElse) {
  std::string why;
  auto tree = FindBuildTree(&why);
  if (!tree) GTEST_SKIP() << why;
  const KeepFile manifest_kept(tree->dir / "install_manifest.txt");
  const KeepFile destdir_kept(tree->dir / "install_manifest_destdir.txt");
  testing_support::ScratchDir scratch;
  const fs::path data = tree->cache["CMAKE_INSTALL_DATADIR"].empty() ? "share" : tree->cache["CMAKE_INSTALL_DATADIR"];
  const fs::path bin = tree->cache["CMAKE_INSTALL_BINDIR"].empty() ? "bin" : tree->cache["CMAKE_INSTALL_BINDIR"];

  struct Case {
    std::string name;
    fs::path destdir;  // empty: none
    fs::path prefix;   // where the files go, under destdir when there is one
    bool package_between;
  } cases[] = {
      {"plain, with a package made in between", "", scratch.path() / "prefix with space", true},
      {"with DESTDIR", scratch.path() / "stage", "/opt/lystran-uninstall-test", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = c.destdir.empty() ? c.prefix : fs::path(c.destdir.string() + c.prefix.string());
    // Someone else's files, beside the install's and in the program's own folder.
    const fs::path others[] = {root / bin / "other-program", root / data / "lystran" / "my-notes.txt"};
    for (const fs::path& f : others) {
      fs::create_directories(f.parent_path());
      std::ofstream(f) << "not the install's\n";
    }
    const std::string env = c.destdir.empty() ? "" : "env DESTDIR=" + Quote(c.destdir.string()) + " ";
    const auto installed = testing_support::RunCommand(env + Quote(tree->cmake().string()) + " --install " +
                                                       Quote(tree->dir.string()) + " --prefix " + Quote(c.prefix.string()));
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    std::vector<std::string> listed = Lines(ReadFile(tree->dir / "install_manifest.txt"));
    ASSERT_GE(listed.size(), tree->with_viewer ? 11u : 4u);
    for (std::string& f : listed) {
      ASSERT_EQ(f.rfind(c.prefix.string() + "/", 0), 0u) << f << " is not under " << c.prefix;
      f = root.string() + f.substr(c.prefix.string().size());
      ASSERT_TRUE(fs::is_regular_file(f)) << f;
    }
    if (c.package_between) {
      ASSERT_NE(MakePackage(*tree, scratch.path() / "package", &why), "") << why;
    }

    const auto uninstall = testing_support::RunCommand(Quote(tree->cmake().string()) + " --build " + Quote(tree->dir.string()) +
                                                       " --target uninstall");
    ASSERT_EQ(uninstall.status, 0) << uninstall.out << uninstall.err;
    for (const std::string& f : listed) {
      EXPECT_FALSE(fs::exists(f)) << f;
      const std::string said = "-- Removed: " + f + "\n";
      const auto at = uninstall.out.find(said);
      EXPECT_NE(at, std::string::npos) << said << "not in\n" << uninstall.out;
      if (at != std::string::npos) { EXPECT_EQ(uninstall.out.find(said, at + 1), std::string::npos) << said << "said twice"; }
    }
    EXPECT_FALSE(Contains(uninstall.out, "/usr/bin")) << uninstall.out;
    EXPECT_EQ(RegularFilesUnder(root), std::vector<std::string>(std::begin(others), std::end(others)));
    EXPECT_FALSE(fs::exists(root / data / "doc" / "lystran")) << "the program's empty folder stayed";
    EXPECT_TRUE(fs::is_directory(root / bin));

    // Again: nothing is left to remove, and it says so.
    const auto again = testing_support::RunCommand(Quote(tree->cmake().string()) + " --build " + Quote(tree->dir.string()) +
                                                   " --target uninstall");
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_FALSE(Contains(again.out, "-- Removed: ")) << again.out;
    EXPECT_TRUE(Contains(again.out, "-- Already gone: " + listed.front() + "\n")) << again.out;
    EXPECT_EQ(RegularFilesUnder(root), std::vector<std::string>(std::begin(others), std::end(others)));
  }
}

// `cpack -G DEB` in the build tree: the package's files under /usr, as Debian's policy has them,
// its fields, its dependencies from the libraries the executables link plus the console font,
// and, unpacked anywhere, the recorder runs the unpacked document to the end.
TEST(DebianPackage, HoldsTheInstallUnderUsrAndRunsUnpacked) {
  if (!testing_support::HaveConsoleFont()) GTEST_SKIP() << "no console font installed";
  if (!OnPath("dpkg-deb") || !OnPath("dpkg-shlibdeps")) GTEST_SKIP() << "dpkg-deb or dpkg-shlibdeps is not installed";
  std::string why;
  auto tree = FindBuildTree(&why);
  if (!tree) GTEST_SKIP() << why;
  const bool with_viewer = tree->with_viewer;
  const std::string maintainer = tree->cache["LYSTRAN_PACKAGE_MAINTAINER"];
  ASSERT_FALSE(maintainer.empty());

  testing_support::ScratchDir scratch;
  const fs::path deb = MakePackage(*tree, scratch.path() / "out", &why);
  ASSERT_NE(deb, "") << why;

  const auto info = testing_support::RunCommand("dpkg-deb -f " + Quote(deb.string()) +
                                                " Package Version Section Maintainer Depends Description");
  ASSERT_EQ(info.status, 0) << info.err;
  for (const char* field : {"Package: lystran\n", "Version: 0.9-1\n", "Section: text\n"}) {
    EXPECT_TRUE(Contains(info.out, field)) << field << " missing in " << info.out;
  }
  EXPECT_TRUE(Contains(info.out, "Maintainer: " + maintainer + "\n")) << info.out;
  // What dpkg-shlibdeps finds in the executables, and the font read at run time.
  std::vector<std::string> depends = {"console-data", "libc6 (>=", "libstdc++6", "libpng16-16", "libgif7"};
  if (with_viewer) depends.push_back("libsdl2-2.0-0");
  for (const std::string& d : depends) EXPECT_TRUE(Contains(info.out, d)) << d << " missing in " << info.out;
  // The description, the last field asked for, fits 80 columns, and has more than its summary.
  const auto description = info.out.find("Description: ");
  ASSERT_NE(description, std::string::npos) << info.out;
  const std::vector<std::string> description_lines = Lines(info.out.substr(description));
  EXPECT_GE(description_lines.size(), 4u) << info.out;
  for (const std::string& line : description_lines) EXPECT_LE(line.size(), 80u) << line;

  const auto listing = testing_support::RunCommand("dpkg-deb -c " + Quote(deb.string()));
  ASSERT_EQ(listing.status, 0) << listing.err;
  std::vector<std::string> files = {"./usr/bin/lystran-record", "./usr/share/lystran/nolt.txt",
                                    "./usr/share/man/man1/lystran-record.1.gz", "./usr/share/doc/lystran/copyright",
                                    "./usr/share/doc/lystran/changelog.Debian.gz", "./usr/share/lintian/overrides/lystran"};
  if (with_viewer) {
    for (const char* f : {"./usr/bin/lystran", "./usr/share/man/man6/lystran.6.gz", "./usr/share/applications/lystran.desktop",
                          "./usr/share/metainfo/io.github.lystran.lystran.metainfo.xml",
                          "./usr/share/icons/hicolor/48x48/apps/lystran.png",
                          "./usr/share/icons/hicolor/128x128/apps/lystran.png",
                          "./usr/share/icons/hicolor/256x256/apps/lystran.png"}) {
      files.push_back(f);
    }
  }
  for (const std::string& f : files) EXPECT_TRUE(Contains(listing.out, " " + f + "\n")) << f << " missing in\n" << listing.out;
  EXPECT_FALSE(Contains(listing.out, "/usr/local")) << listing.out;
  EXPECT_FALSE(Contains(listing.out, tree->dir.string())) << listing.out;
  // The copyright file holds the licence; the manual pages are there compressed only.
  for (const char* absent : {"./usr/share/doc/lystran/LICENSE\n", "/lystran.6\n", "/lystran-record.1\n"}) {
    EXPECT_FALSE(Contains(listing.out, absent)) << absent << " in\n" << listing.out;
  }

  const fs::path root = scratch.path() / "unpacked";
  const auto unpacked = testing_support::RunCommand("dpkg-deb -x " + Quote(deb.string()) + " " + Quote(root.string()));
  ASSERT_EQ(unpacked.status, 0) << unpacked.err;
  const fs::path doc = root / "usr/share/doc/lystran";
  std::vector<fs::path> compressed = {root / "usr/share/man/man1/lystran-record.1.gz", doc / "changelog.Debian.gz"};
  if (with_viewer) compressed.push_back(root / "usr/share/man/man6/lystran.6.gz");
  for (const fs::path& f : compressed) EXPECT_EQ(GzipProblem(f), "") << f;

  // The changelog: an entry for this version, in Debian's format, by the maintainer.
  const std::vector<std::string> changelog = Lines(Gunzip(doc / "changelog.Debian.gz"));
  ASSERT_GE(changelog.size(), 5u);
  EXPECT_EQ(changelog.front(), "lystran (0.9-1) unstable; urgency=medium");
  EXPECT_TRUE(std::regex_match(changelog.back(), std::regex(" -- " + std::regex_replace(maintainer, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                                                                "  [A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9:]{8} [+-][0-9]{4}")))
      << changelog.back();
  // The copyright file: machine-readable, with the copyright line and every line of LICENSE's text.
  const std::string copyright = ReadFile(doc / "copyright");
  EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u) << copyright;
  EXPECT_TRUE(Contains(copyright, "\n\nFiles: *\n")) << copyright;
  EXPECT_TRUE(Contains(copyright, "\nLicense: Expat\n")) << copyright;
  bool after_copyright_line = false;
  for (const std::string& line : Lines(ReadFile(fs::path(LYSTRAN_SOURCE_DIR) / "LICENSE"))) {
    if (line.rfind("Copyright (c) ", 0) == 0) {
      EXPECT_TRUE(Contains(copyright, "\nCopyright: " + line.substr(14) + "\n")) << copyright;
      after_copyright_line = true;
    } else if (after_copyright_line) {
      EXPECT_TRUE(Contains(copyright, "\n " + (line.empty() ? std::string(".") : line) + "\n")) << line;
    }
  }
  EXPECT_TRUE(after_copyright_line) << "no copyright line in LICENSE";

  if (with_viewer) {
    // Written for /usr, wherever the package was made.
    const std::string entry = ReadFile(root / "usr/share/applications/lystran.desktop");
    EXPECT_EQ(DesktopValue(entry, "Exec"), "sh -c \"cd '/usr/share/lystran' && exec '/usr/bin/lystran'\"");
    for (const fs::path& f : compressed) {
      if (f.parent_path().filename().string().rfind("man", 0) == 0) {
        std::ofstream(fs::path(f).replace_extension(""), std::ios::binary) << Gunzip(f);
      }
    }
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

// lintian, Debian's policy checker, on the package: no error or warning but those about the
// maintainer's address, which is the packager's to give (LYSTRAN_PACKAGE_MAINTAINER) and by
// default a placeholder.
TEST(DebianPackage, LintianFindsNothingButThePlaceholderAddress) {
  if (!OnPath("lintian")) GTEST_SKIP() << "lintian is not installed (apt-get install lintian): the policy check is skipped";
  if (!OnPath("dpkg-shlibdeps")) GTEST_SKIP() << "dpkg-shlibdeps is not installed";
  std::string why;
  auto tree = FindBuildTree(&why);
  if (!tree) GTEST_SKIP() << why;
  testing_support::ScratchDir scratch;
  const fs::path deb = MakePackage(*tree, scratch.path() / "out", &why);
  ASSERT_NE(deb, "") << why;

  const auto lint = testing_support::RunCommand("lintian " + Quote(deb.string()));
  const std::set<std::string> about_the_address = {"bogus-mail-host", "bogus-mail-host-in-debian-changelog"};
  const std::regex tag_line(R"(^([A-Z]): lystran(?: [a-z]+)?: ([a-z0-9][a-z0-9+.-]*)(.*)$)");
  std::vector<std::string> others;
  int tags = 0;
  for (const std::string& line : Lines(lint.out)) {
    std::smatch m;
    if (!std::regex_match(line, m, tag_line)) continue;
    ++tags;
    // "N:" lines explain; "O:" tags are overridden, each with its reason in the package.
    if (m[1] == "N" || m[1] == "O") continue;
    if (about_the_address.count(m[2]) == 0) others.push_back(line);
  }
  EXPECT_TRUE(others.empty()) << lint.out << lint.err;
  // lintian's status is 0 when it found no error, and 1 or 2 (errors) otherwise: with no tag line
  // at all, a failing status means lintian itself failed.
  if (tags == 0) { EXPECT_EQ(lint.status, 0) << lint.out << lint.err; }
}

}  // namespace
