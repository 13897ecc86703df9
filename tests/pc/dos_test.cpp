// DOS on the emulated PC: the name rule, read-only files, error codes, devices and the program end.
// The rules of the folder run on both kinds of folder a front end hands in: a host folder and one
// held in memory.
#include "pc/dos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/common/folder_files.h"
#include "host/common/output_byte_sink.h"
#include "host/common/memory_files.h"
#include "pc/bios.h"
#include "pc/machine.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScratchDir;

constexpr std::uint32_t Code(pc::DosError error) { return static_cast<std::uint32_t>(error); }

// The DOS's folder in a test, and the changes a test makes to it behind the program's back.
class TestFolder {
 public:
  virtual ~TestFolder() = default;
  virtual pc::FileSource& source() = 0;
  // Written in place: a file already under the name stays the same file.
  virtual void write(const std::string& name, const std::string& bytes) = 0;
  // Another file moved over the name.
  virtual void replace(const std::string& name, const std::string& bytes) = 0;
  virtual void remove(const std::string& name) = 0;
};

class HostFolder final : public TestFolder {
 public:
  pc::FileSource& source() override { return source_; }
  void write(const std::string& name, const std::string& bytes) override { dir_.write(name, bytes); }
  void replace(const std::string& name, const std::string& bytes) override {
    dir_.write(".incoming", bytes);
    fs::rename(dir_.path() / ".incoming", dir_.path() / name);
  }
  void remove(const std::string& name) override { fs::remove(dir_.path() / name); }
  const fs::path& path() const { return dir_.path(); }

 private:
  ScratchDir dir_;
  host::FolderFileSource source_{dir_.path()};
};

class MemoryFolder final : public TestFolder {
 public:
  pc::FileSource& source() override { return source_; }
  void write(const std::string& name, const std::string& bytes) override { source_.overwrite(name, bytes); }
  void replace(const std::string& name, const std::string& bytes) override { source_.put(name, bytes); }
  void remove(const std::string& name) override { source_.remove(name); }

 private:
  host::MemoryFileSource source_;
};

enum class FolderKind { kHost, kMemory };

void PrintTo(FolderKind kind, std::ostream* out) { *out << (kind == FolderKind::kHost ? "host" : "memory"); }

std::unique_ptr<TestFolder> MakeFolder(FolderKind kind) {
  if (kind == FolderKind::kHost) return std::make_unique<HostFolder>();
  return std::make_unique<MemoryFolder>();
}

pc::MachineConfig ConfigOn(pc::FileSource* files) {
  pc::MachineConfig config;
  config.files = files;
  config.font = &testing_support::ConsoleFont();
  return config;
}

std::string ReadAll(pc::Dos& dos, std::uint16_t handle, std::size_t chunk_size = 7) {
  std::string out;
  std::vector<std::uint8_t> chunk(chunk_size);
  for (;;) {
    pc::DosResult r = dos.read(handle, chunk);
    EXPECT_FALSE(r.carry);
    if (r.carry || r.value == 0) return out;
    out.append(reinterpret_cast<const char*>(chunk.data()), r.value);
  }
}

// A machine on a fresh folder of each kind.
class DosFolder : public testing::TestWithParam<FolderKind> {
 protected:
  TestFolder& folder() { return *folder_; }
  pc::Machine& machine() {
    if (!machine_) machine_ = std::make_unique<pc::Machine>(ConfigOn(&folder_->source()));
    return *machine_;
  }
  pc::Dos& dos() { return machine().dos(); }

 private:
  std::unique_ptr<TestFolder> folder_ = MakeFolder(GetParam());
  std::unique_ptr<pc::Machine> machine_;
};

struct NameCase {
  const char* what;
  const char* name;
  std::uint32_t error;  // 0 = opens nolt.txt
};

TEST_P(DosFolder, NameRule) {
  folder().write("nolt.txt", "the document");
  const NameCase cases[] = {
      {"as spelt in the folder", "nolt.txt", 0},
      {"upper case", "NOLT.TXT", 0},
      {"trailing blanks", "NOLT.TXT    ", 0},
      {"mixed case", "nOlT.TxT", 0},
      {"empty", "", Code(pc::DosError::kFileNotFound)},
      {"only blanks", "    ", Code(pc::DosError::kFileNotFound)},
      {"missing", "gone.txt", Code(pc::DosError::kFileNotFound)},
      {"leading blank", " nolt.txt", Code(pc::DosError::kFileNotFound)},
      {"wildcard", "nolt.*", Code(pc::DosError::kFileNotFound)},
      {"question mark", "nol?.txt", Code(pc::DosError::kFileNotFound)},
      {"two dots", "nolt.t.xt", Code(pc::DosError::kFileNotFound)},
      {"blank inside", "no lt.txt", Code(pc::DosError::kFileNotFound)},
      {"control byte", "nolt.txt\x01", Code(pc::DosError::kFileNotFound)},
      {"host path", "sub/nolt.txt", Code(pc::DosError::kPathNotFound)},
      {"DOS path", "SUB\\NOLT.TXT", Code(pc::DosError::kPathNotFound)},
      {"relative to here", ".\\nolt.txt", Code(pc::DosError::kPathNotFound)},
      {"drive", "C:NOLT.TXT", Code(pc::DosError::kPathNotFound)},
      {"parent", "../nolt.txt", Code(pc::DosError::kPathNotFound)},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    pc::DosResult r = dos().open(c.name, 0);
    if (c.error == 0) {
      ASSERT_FALSE(r.carry) << r.value;
      EXPECT_GE(r.value, 5u);
      EXPECT_EQ(ReadAll(dos(), static_cast<std::uint16_t>(r.value)), "the document");
      EXPECT_FALSE(dos().close(static_cast<std::uint16_t>(r.value)).carry);
    } else {
      EXPECT_TRUE(r.carry);
      EXPECT_EQ(r.value, c.error);
      EXPECT_EQ(dos().extended_error(), c.error);
    }
  }
  EXPECT_EQ(dos().open_files(), 0u);
}

// A path is refused by the name rule whatever the host folder holds: a subfolder with the file is
// not searched.
TEST(DosOpen, NoPathReachesASubfolder) {
  HostFolder folder;
  fs::create_directory(folder.path() / "sub");
  folder.write("sub/nolt.txt", "elsewhere");
  pc::Machine machine(ConfigOn(&folder.source()));
  for (const char* name : {"sub/nolt.txt", "SUB\\NOLT.TXT"}) {
    pc::DosResult r = machine.dos().open(name, 0);
    EXPECT_TRUE(r.carry) << name;
    EXPECT_EQ(r.value, Code(pc::DosError::kPathNotFound)) << name;
  }
}

// Every spelling of a name opens the same entry: of those that differ only in case, the first in
// byte order, so a name that is opened twice in different spellings is one file.
TEST_P(DosFolder, EverySpellingFindsTheSameEntry) {
  folder().write("nolt.txt", "lower");
  folder().write("Nolt.txt", "capital");
  folder().write("NOLT.TXT", "upper");
  for (const char* name : {"nolt.txt", "Nolt.txt", "NOLT.TXT   ", "nolT.txt"}) {
    pc::DosResult r = dos().open(name, 0);
    ASSERT_FALSE(r.carry) << name;
    EXPECT_EQ(ReadAll(dos(), static_cast<std::uint16_t>(r.value)), "upper") << name;
    dos().close(static_cast<std::uint16_t>(r.value));
  }
}

// Everything that is not a regular file is refused with "access denied", and none of it may hang.
TEST(DosOpen, OnlyRegularFilesOpen) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;  // creates dir/nolt.txt
    bool root_skips;
  };
  const Case cases[] = {
      {"directory", [](const auto& p) { fs::create_directory(p); }, false},
      {"FIFO", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false},
      {"symlink to /dev/zero", [](const auto& p) { fs::create_symlink("/dev/zero", p); }, false},
      {"unreadable file",
       [](const auto& p) {
         std::ofstream(p) << "secret";
         fs::permissions(p, fs::perms::none);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.root_skips && ::geteuid() == 0) continue;  // root reads everything
    HostFolder folder;
    c.make(folder.path() / "nolt.txt");
    pc::Machine machine(ConfigOn(&folder.source()));
    pc::DosResult r = machine.dos().open("NOLT.TXT", 0);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.value, Code(pc::DosError::kAccessDenied));
    EXPECT_EQ(machine.dos().open_files(), 0u);
  }
}

// A current folder that is not there: no name can be looked up in it. A machine handed no folder
// at all has an empty one.
TEST(DosOpen, MissingFolderAndNoFolder) {
  ScratchDir dir;
  host::FolderFileSource gone(dir.path() / "gone");
  pc::Machine machine(ConfigOn(&gone));
  pc::DosResult r = machine.dos().open("NOLT.TXT", 0);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.value, Code(pc::DosError::kPathNotFound));

  pc::Machine bare(ConfigOn(nullptr));
  r = bare.dos().open("NOLT.TXT", 0);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.value, Code(pc::DosError::kFileNotFound));
}

// The program tests the document through its first open and reads it through the second: what
// happens to the folder in between decides whether the second open may succeed.
TEST_P(DosFolder, ASecondOpenOfANameReachesTheFileTheFirstReached) {
  struct Case {
    const char* what;
    bool keep_first_open;
    std::function<void(TestFolder& folder)> between;
    const char* second_name;
    std::uint32_t error;   // 0: the second open succeeds
    const char* content;   // what it then reads
    bool host_only = false;
  };
  const std::uint32_t kNotFound = Code(pc::DosError::kFileNotFound);
  const Case cases[] = {
      {"nothing", false, [](TestFolder&) {}, "NOLT.TXT    ", 0, "tested"},
      {"nothing, first still open", true, [](TestFolder&) {}, "NOLT.TXT    ", 0, "tested"},
      // The same file, so it opens; what the first open read is what it reads (see below).
      {"rewritten in place", false, [](TestFolder& f) { f.write("nolt.txt", "edited"); }, "NOLT.TXT    ", 0,
       "tested"},
      {"another file moved over it", false, [](TestFolder& f) { f.replace("nolt.txt", "rogue"); }, "NOLT.TXT    ",
       kNotFound, nullptr},
      {"another file moved over it, first still open", true,
       [](TestFolder& f) { f.replace("nolt.txt", "rogue"); }, "nolt.txt", kNotFound, nullptr},
      {"deleted and written anew", false,
       [](TestFolder& f) {
         f.remove("nolt.txt");
         f.write("nolt.txt", "tested");
       },
       "NOLT.TXT", kNotFound, nullptr},
      {"a spelling that sorts first appears", false, [](TestFolder& f) { f.write("NOLT.TXT", "rogue"); },
       "nolt.txt", kNotFound, nullptr},
      {"renamed away, a hard link of it left under the name", false,
       [](TestFolder& f) {
         const fs::path& d = static_cast<HostFolder&>(f).path();
         fs::rename(d / "nolt.txt", d / "old.txt");
         fs::create_hard_link(d / "old.txt", d / "nolt.txt");
       },
       "NOLT.TXT", 0, "tested", true},
      {"removed", false, [](TestFolder& f) { f.remove("nolt.txt"); }, "NOLT.TXT", kNotFound, nullptr},
  };
  for (const Case& c : cases) {
    if (c.host_only && GetParam() != FolderKind::kHost) continue;
    SCOPED_TRACE(c.what);
    std::unique_ptr<TestFolder> folder = MakeFolder(GetParam());
    folder->write("nolt.txt", "tested");
    folder->write("other.txt", "other");
    pc::Machine machine(ConfigOn(&folder->source()));
    pc::Dos& dos = machine.dos();
    pc::DosResult first = dos.open("nolt.txt", 0);
    ASSERT_FALSE(first.carry);
    EXPECT_EQ(ReadAll(dos, static_cast<std::uint16_t>(first.value)), "tested");
    if (!c.keep_first_open) dos.close(static_cast<std::uint16_t>(first.value));
    ASSERT_FALSE(dos.open("other.txt", 0).carry);
    c.between(*folder);
    // Another name is not concerned.
    folder->write("other.txt", "");
    folder->remove("other.txt");
    folder->write("other.txt", "new other");

    pc::DosResult second = dos.open(c.second_name, 0);
    if (c.error == 0) {
      ASSERT_FALSE(second.carry) << second.value;
      EXPECT_EQ(ReadAll(dos, static_cast<std::uint16_t>(second.value)), c.content);
    } else {
      EXPECT_TRUE(second.carry);
      EXPECT_EQ(second.value, c.error);
      EXPECT_EQ(dos.extended_error(), c.error);
      // And it stays refused: the name keeps standing for the file first opened.
      EXPECT_TRUE(dos.open("Nolt.Txt", 0).carry);
    }
    EXPECT_EQ(dos.open_files(), (c.keep_first_open ? 2u : 1u) + (c.error == 0 ? 1u : 0u));
  }
}

// A file written in place between the opens (`cat other > nolt.txt`, a writer with `dd
// conv=notrunc`) is still the same file, so the second open succeeds: of the bytes the first open
// read it must read those and no others, and its size must not end before them.
TEST_P(DosFolder, ASecondOpenReadsTheBytesTheFirstRead) {
  constexpr std::size_t kToTheEnd = std::string::npos;
  struct Case {
    const char* what;
    std::uint32_t first_seek;          // where the first open starts to read
    std::size_t first_reads;           // how much it reads
    std::optional<std::string> after;  // written in place over "0123456789" then (nullopt: nothing)
    std::string second;                // all the second open reads
    bool first_stays_open = false;     // read on through the first handle after the second
  };
  const Case cases[] = {
      {"read whole, untouched", 0, kToTheEnd, std::nullopt, "0123456789"},
      {"read whole, same length", 0, kToTheEnd, "abcdefghij", "0123456789"},
      {"read whole, shorter", 0, kToTheEnd, "abc", "0123456789"},
      {"read whole, emptied", 0, kToTheEnd, "", "0123456789"},
      {"read whole, longer", 0, kToTheEnd, "abcdefghijKLMN", "0123456789KLMN"},
      {"read in part, same length", 0, 4, "abcdefghij", "0123efghij"},
      {"read in part, shorter than what was read", 0, 6, "ab", "012345"},
      {"read in part, shorter, ending past what was read", 0, 4, "abcdef", "0123ef"},
      {"read in part, emptied", 0, 4, "", "0123"},
      {"read in part, longer", 0, 4, "abcdefghijKLMN", "0123efghijKLMN"},
      {"read in part, first handle read on after the second", 0, 4, "abcdefghij", "0123efghij", true},
      {"not read at all", 0, 0, "abc", "abc"},
      {"read after a seek: the bytes before it are kept too", 4, 3, "abcdefghij", "0123456hij"},
      {"seek past the end, nothing there to read", 20, 3, "abc", "0123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<TestFolder> folder = MakeFolder(GetParam());
    const std::string before = "0123456789";
    folder->write("nolt.txt", before);
    pc::Machine machine(ConfigOn(&folder->source()));
    pc::Dos& dos = machine.dos();
    const auto first = static_cast<std::uint16_t>(dos.open("nolt.txt", 0).value);
    ASSERT_EQ(dos.seek(first, static_cast<std::int32_t>(c.first_seek), 0).value, c.first_seek);
    std::string read;
    if (c.first_reads == kToTheEnd) {
      read = ReadAll(dos, first);
    } else {
      std::vector<std::uint8_t> buffer(c.first_reads);
      const pc::DosResult r = dos.read(first, buffer);
      ASSERT_FALSE(r.carry);
      read.assign(buffer.begin(), buffer.begin() + r.value);
    }
    EXPECT_EQ(read, before.substr(std::min<std::size_t>(c.first_seek, before.size()), c.first_reads));
    if (!c.first_stays_open) dos.close(first);
    if (c.after) folder->write("nolt.txt", *c.after);

    const pc::DosResult second = dos.open("NOLT.TXT", 0);
    ASSERT_FALSE(second.carry) << second.value;
    const auto h = static_cast<std::uint16_t>(second.value);
    EXPECT_EQ(ReadAll(dos, h), c.second);
    // The size is where its reads end, and they are the same read again.
    EXPECT_EQ(dos.seek(h, 0, 2).value, c.second.size());
    EXPECT_EQ(dos.seek(h, 0, 1).value, c.second.size());
    dos.seek(h, 0, 0);
    EXPECT_EQ(ReadAll(dos, h, 3), c.second);
    dos.close(h);
    const auto third = static_cast<std::uint16_t>(dos.open("nolt.txt", 0).value);
    EXPECT_EQ(ReadAll(dos, third), c.second);
    if (c.first_stays_open) {
      EXPECT_EQ(ReadAll(dos, first), c.second.substr(c.first_seek + read.size()));
    }
  }
}

// What the DOS keeps is bounded, per name and for all names together; past that a read goes to
// the file as it is then, and the size still covers what was kept.
TEST_P(DosFolder, WhatIsKeptIsBounded) {
  constexpr std::size_t kPerName = pc::Dos::kKeptBytesPerName;
  constexpr std::size_t kNames = pc::Dos::kKeptBytesInAll / kPerName + 1;
  static_assert(pc::Dos::kKeptBytesInAll % kPerName == 0);
  const std::size_t tail = 1000;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < kNames; ++i) names.push_back("file" + std::to_string(i) + ".txt");
  for (const std::string& name : names) folder().write(name, std::string(kPerName + tail, 'a'));
  for (const std::string& name : names) {
    const auto h = static_cast<std::uint16_t>(dos().open(name, 0).value);
    ASSERT_EQ(ReadAll(dos(), h, 0xffff).size(), kPerName + tail);
    dos().close(h);
  }
  for (const std::string& name : names) folder().write(name, std::string(kPerName + tail, 'b'));
  for (std::size_t i = 0; i < kNames; ++i) {
    SCOPED_TRACE(names[i]);
    const auto h = static_cast<std::uint16_t>(dos().open(names[i], 0).value);
    const std::string read = ReadAll(dos(), h, 0xffff);
    // The last name found no room left.
    const std::string want =
        i + 1 < kNames ? std::string(kPerName, 'a') + std::string(tail, 'b') : std::string(kPerName + tail, 'b');
    EXPECT_TRUE(read == want) << "read " << read.size() << " bytes, " << std::count(read.begin(), read.end(), 'a')
                              << " of them as first read";
    dos().close(h);
  }
  folder().write(names[0], "short");
  const auto h = static_cast<std::uint16_t>(dos().open(names[0], 0).value);
  EXPECT_EQ(dos().seek(h, 0, 2).value, kPerName);
  dos().seek(h, 0, 0);
  EXPECT_TRUE(ReadAll(dos(), h, 0xffff) == std::string(kPerName, 'a'));
}

TEST_P(DosFolder, WriteAccessIsRefusedAndCreatesNothing) {
  folder().write("nolt.txt", "x");
  for (std::uint8_t access : std::initializer_list<std::uint8_t>{1, 2, 0x41, 0x22}) {
    for (const char* name : {"nolt.txt", "new.txt"}) {
      pc::DosResult r = dos().open(name, access);
      EXPECT_TRUE(r.carry);
      EXPECT_EQ(r.value, Code(pc::DosError::kInvalidAccess)) << name << " access " << int(access);
    }
  }
  EXPECT_EQ(folder().source().names(), std::vector<std::string>{"nolt.txt"});
  // Sharing bits alone still mean "read".
  EXPECT_FALSE(dos().open("nolt.txt", 0x40).carry);
}

TEST_P(DosFolder, TwentyHandlesIncludingTheFiveStandardOnes) {
  folder().write("nolt.txt", "x");
  std::set<std::uint32_t> handles;
  for (int i = 0; i < 15; ++i) {
    pc::DosResult r = dos().open("nolt.txt", 0);
    ASSERT_FALSE(r.carry) << i;
    handles.insert(r.value);
  }
  EXPECT_EQ(*handles.begin(), 5u);
  EXPECT_EQ(*handles.rbegin(), 19u);
  pc::DosResult r = dos().open("nolt.txt", 0);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.value, Code(pc::DosError::kTooManyOpenFiles));
  // A freed handle is given out again.
  EXPECT_FALSE(dos().close(7).carry);
  EXPECT_EQ(dos().open("nolt.txt", 0).value, 7u);
}

TEST_P(DosFolder, ReadSeekClose) {
  folder().write("data.bin", "0123456789");
  pc::Dos& dos = this->dos();
  auto h = static_cast<std::uint16_t>(dos.open("DATA.BIN", 0).value);

  std::array<std::uint8_t, 4> four{};
  EXPECT_EQ(dos.read(h, four).value, 4u);
  EXPECT_EQ(std::string(four.begin(), four.end()), "0123");
  EXPECT_EQ(dos.seek(h, 2, 1).value, 6u);
  std::array<std::uint8_t, 10> ten{};
  pc::DosResult r = dos.read(h, ten);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.value, 4u);  // short read at the end
  EXPECT_EQ(std::string(ten.begin(), ten.begin() + 4), "6789");
  EXPECT_EQ(dos.read(h, ten).value, 0u);  // at the end

  struct SeekCase {
    std::int32_t offset;
    std::uint8_t whence;
    bool carry;
    std::uint32_t value;
  };
  const SeekCase seeks[] = {
      {0, 2, false, 10},  // the file length
      {-3, 2, false, 7},
      {-2, 1, false, 5},
      {3, 0, false, 3},
      {20, 0, false, 20},  // beyond the end is allowed; reads then find nothing
      {-1, 0, true, Code(pc::DosError::kSeekError)},
      {-11, 2, true, Code(pc::DosError::kSeekError)},
      {0, 3, true, Code(pc::DosError::kInvalidFunction)},
  };
  dos.seek(h, 0, 0);
  for (const SeekCase& c : seeks) {
    r = dos.seek(h, c.offset, c.whence);
    EXPECT_EQ(r.carry, c.carry) << c.offset << "/" << int(c.whence);
    EXPECT_EQ(r.value, c.value) << c.offset << "/" << int(c.whence);
    if (c.carry) { EXPECT_EQ(dos.extended_error(), c.value); }
  }
  EXPECT_EQ(dos.read(h, ten).value, 0u);  // still 20: the failed seeks did not move it
  EXPECT_EQ(dos.seek(h, 8, 0).value, 8u);
  EXPECT_EQ(dos.read(h, ten).value, 2u);

  EXPECT_FALSE(dos.close(h).carry);
  for (pc::DosResult after : {dos.read(h, ten), dos.seek(h, 0, 0), dos.close(h), dos.close(99)}) {
    EXPECT_TRUE(after.carry);
    EXPECT_EQ(after.value, Code(pc::DosError::kInvalidHandle));
  }
  EXPECT_EQ(dos.extended_error(), Code(pc::DosError::kInvalidHandle));
}

TEST_P(DosFolder, DeviceInfoOfConsoleAndFiles) {
  folder().write("nolt.txt", "x");
  pc::Dos& dos = this->dos();
  for (std::uint16_t h : std::initializer_list<std::uint16_t>{0, 1, 2}) {
    pc::DosResult r = dos.device_info(h);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.value & 0x80, 0x80u) << h;  // a device
    EXPECT_EQ(r.value & 0x03, 0x03u) << h;  // the console: standard input and output
  }
  EXPECT_TRUE(dos.stdout_is_console());
  auto h = static_cast<std::uint16_t>(dos.open("nolt.txt", 0).value);
  EXPECT_EQ(dos.device_info(h).value & 0x80, 0u);
  EXPECT_TRUE(dos.device_info(12).carry);
  EXPECT_EQ(dos.device_info(12).value, Code(pc::DosError::kInvalidHandle));
}

TEST_P(DosFolder, TerminateRecordsTheCodeAndClosesFiles) {
  folder().write("nolt.txt", "x");
  pc::Dos& dos = this->dos();
  dos.open("nolt.txt", 0);
  dos.open("nolt.txt", 0);
  EXPECT_FALSE(dos.terminated());
  try {
    dos.terminate(3);
    FAIL() << "terminate returned";
  } catch (const pc::ProcessExit& e) {
    EXPECT_EQ(e.code, 3);
  }
  EXPECT_TRUE(dos.terminated());
  EXPECT_EQ(dos.exit_code(), 3);
  EXPECT_EQ(dos.open_files(), 0u);
}

std::string FolderName(const testing::TestParamInfo<FolderKind>& kind) {
  return kind.param == FolderKind::kHost ? "HostFolder" : "MemoryFolder";
}
INSTANTIATE_TEST_SUITE_P(HostAndMemory, DosFolder, testing::Values(FolderKind::kHost, FolderKind::kMemory),
                         FolderName);

TEST(DosDevices, ConsoleOutputGoesToTheScreen) {
  pc::Machine machine(ConfigOn(nullptr));
  machine.dos().direct_console_output('H');
  machine.dos().direct_console_output('i');
  EXPECT_EQ(machine.bus_read8(0xb8000), 'H');
  EXPECT_EQ(machine.bus_read8(0xb8002), 'i');
  EXPECT_EQ(machine.bios().cursor(0).column, 2);
  auto beeps = machine.beeps();
  machine.dos().direct_console_output(0x07);
  EXPECT_EQ(machine.beeps(), beeps + 1);
  EXPECT_EQ(machine.bus_read8(0xb8004), 0x20);
}

TEST(DosDevices, RedirectedStdoutGoesToTheFile) {
  ScratchDir dir;
  host::OutputFile file(dir.path() / "out.txt");
  host::OutputByteSink out(file);
  pc::MachineConfig config = ConfigOn(nullptr);
  config.stdout_sink = &out;
  pc::Machine machine(config);
  pc::Dos& dos = machine.dos();
  EXPECT_FALSE(dos.stdout_is_console());
  EXPECT_EQ(dos.device_info(1).value & 0x80, 0u);
  EXPECT_EQ(dos.device_info(0).value & 0x80, 0x80u);  // input is still the console
  auto beeps = machine.beeps();
  for (char c : std::string("ok\a\r\n")) dos.direct_console_output(static_cast<std::uint8_t>(c));
  EXPECT_EQ(machine.beeps(), beeps);
  EXPECT_EQ(machine.bus_read8(0xb8000), 0x20);
  EXPECT_THROW(dos.terminate(0), pc::ProcessExit);
  EXPECT_EQ(dos.stdout_error(), 0);
  file.publish();
  std::ifstream in(dir.path() / "out.txt", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), "ok\a\r\n");
}

// The first failed write is what DOS reports, by the host's error number; the output is a full
// device here.
TEST(DosDevices, RedirectedStdoutKeepsTheFirstError) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  host::OutputFile device("/dev/full");
  host::OutputByteSink full(device);
  pc::MachineConfig config = ConfigOn(nullptr);
  config.stdout_sink = &full;
  pc::Machine machine(config);
  machine.dos().direct_console_output('x');
  EXPECT_EQ(machine.dos().stdout_error(), ENOSPC);
  EXPECT_THROW(machine.dos().terminate(0), pc::ProcessExit);
  EXPECT_EQ(machine.dos().stdout_error(), ENOSPC);
}

TEST(DosDevices, AStdoutFileThatCannotBeOpenedSaysWhy) {
  ScratchDir dir;
  const fs::path path = dir.path() / "no" / "out.txt";
  try {
    host::OutputFile file(path);
    FAIL() << "opened";
  } catch (const host::OutputError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot write " + path.string() + ": no such folder");
  }
}

TEST(DosProcess, StartUpState) {
  pc::MachineConfig config = ConfigOn(nullptr);
  config.ctrl_break_initial = false;
  pc::Machine machine(config);
  pc::Dos& dos = machine.dos();
  EXPECT_EQ(dos.version(), (std::pair<std::uint8_t, std::uint8_t>{5, 0}));
  dos.set_version(2, 10);
  EXPECT_EQ(dos.version(), (std::pair<std::uint8_t, std::uint8_t>{2, 10}));
  EXPECT_FALSE(dos.get_ctrl_break());
  dos.set_ctrl_break(true);
  EXPECT_TRUE(dos.get_ctrl_break());

  EXPECT_EQ(machine.bus_read8(0xffffe), 0xfc);
  EXPECT_EQ(machine.bus_read16(0x410) & 0x30, 0x20);  // 80-column colour video
}

TEST(DosProcess, VectorTable) {
  pc::Machine machine(ConfigOn(nullptr));
  pc::Dos& dos = machine.dos();
  std::set<std::pair<std::uint16_t, std::uint16_t>> seen;
  for (int n = 0; n < 256; ++n) {
    pc::FarPtr v = dos.get_vector(static_cast<std::uint8_t>(n));
    EXPECT_NE(v, (pc::FarPtr{0, 0})) << n;
    seen.insert({v.segment, v.offset});
    EXPECT_EQ(machine.bus_read16(4u * n), v.offset);
    EXPECT_EQ(machine.bus_read16(4u * n + 2), v.segment);
  }
  EXPECT_EQ(seen.size(), 256u);
  EXPECT_TRUE(dos.vectors_as_at_start());

  const pc::FarPtr old = dos.get_vector(0x24), mine{0x1234, 0x0042};
  dos.set_vector(0x24, mine);
  EXPECT_EQ(dos.get_vector(0x24), mine);
  EXPECT_FALSE(dos.vectors_as_at_start());
  dos.set_vector(0x24, old);
  EXPECT_TRUE(dos.vectors_as_at_start());
}

TEST(DosProcess, ResizeMemory) {
  pc::Machine machine(ConfigOn(nullptr));
  pc::Dos& dos = machine.dos();
  const auto largest =
      static_cast<std::uint16_t>(pc::Dos::kMemoryTop + 1 - pc::Dos::kProgramSegment);
  EXPECT_FALSE(dos.resize_memory(pc::Dos::kProgramSegment, 0x1000).carry);
  EXPECT_FALSE(dos.resize_memory(pc::Dos::kProgramSegment, largest).carry);
  pc::DosResult r =
      dos.resize_memory(pc::Dos::kProgramSegment, static_cast<std::uint16_t>(largest + 1));
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.value, Code(pc::DosError::kInsufficientMemory));
  EXPECT_EQ(r.bx, largest);
  EXPECT_EQ(dos.extended_error(), Code(pc::DosError::kInsufficientMemory));
  r = dos.resize_memory(0x2000, 0x10);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.value, Code(pc::DosError::kInvalidBlock));
}

}  // namespace
