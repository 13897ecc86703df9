// DOS on the host: the name rule, read-only files, error codes, devices and the program end.
#include "pc/dos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "pc/bios.h"
#include "pc/machine.h"
#include "support/test_support.h"

namespace {

using testing_support::ScratchDir;

pc::MachineConfig ConfigIn(const std::filesystem::path& dir) {
  pc::MachineConfig config;
  config.current_dir = dir;
  config.font = &testing_support::ConsoleFont();
  return config;
}

std::string ReadAll(pc::Dos& dos, std::uint16_t handle) {
  std::string out;
  std::array<std::uint8_t, 7> chunk{};
  for (;;) {
    pc::DosResult r = dos.read(handle, chunk);
    EXPECT_FALSE(r.carry);
    if (r.carry || r.value == 0) return out;
    out.append(reinterpret_cast<const char*>(chunk.data()), r.value);
  }
}

struct NameCase {
  const char* what;
  const char* name;
  std::uint16_t error;  // 0 = opens nolt.txt
};

TEST(DosOpen, NameRule) {
  ScratchDir dir;
  dir.write("nolt.txt", "the document");
  std::filesystem::create_directory(dir.path() / "sub");
  dir.write("sub/nolt.txt", "elsewhere");
  pc::Machine machine(ConfigIn(dir.path()));
  pc::Dos& dos = machine.dos();

  const NameCase cases[] = {
      {"as spelt on disk", "nolt.txt", 0},
      {"upper case", "NOLT.TXT", 0},
      {"trailing blanks", "NOLT.TXT    ", 0},
      {"mixed case", "nOlT.TxT", 0},
      {"empty", "", pc::kFileNotFound},
      {"only blanks", "    ", pc::kFileNotFound},
      {"missing", "gone.txt", pc::kFileNotFound},
      {"leading blank", " nolt.txt", pc::kFileNotFound},
      {"wildcard", "nolt.*", pc::kFileNotFound},
      {"question mark", "nol?.txt", pc::kFileNotFound},
      {"two dots", "nolt.t.xt", pc::kFileNotFound},
      {"blank inside", "no lt.txt", pc::kFileNotFound},
      {"control byte", "nolt.txt\x01", pc::kFileNotFound},
      {"host path", "sub/nolt.txt", pc::kPathNotFound},
      {"DOS path", "SUB\\NOLT.TXT", pc::kPathNotFound},
      {"relative to here", ".\\nolt.txt", pc::kPathNotFound},
      {"drive", "C:NOLT.TXT", pc::kPathNotFound},
      {"parent", "../nolt.txt", pc::kPathNotFound},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    pc::DosResult r = dos.open(c.name, 0);
    if (c.error == 0) {
      ASSERT_FALSE(r.carry) << r.value;
      EXPECT_GE(r.value, 5u);
      EXPECT_EQ(ReadAll(dos, static_cast<std::uint16_t>(r.value)), "the document");
      EXPECT_FALSE(dos.close(static_cast<std::uint16_t>(r.value)).carry);
    } else {
      EXPECT_TRUE(r.carry);
      EXPECT_EQ(r.value, c.error);
      EXPECT_EQ(dos.extended_error(), c.error);
    }
  }
  EXPECT_EQ(dos.open_files(), 0u);
}

// Every spelling of a name opens the same entry: of those that differ only in case, the first in
// byte order, so a name that is opened twice in different spellings is one file.
TEST(DosOpen, EverySpellingFindsTheSameEntry) {
  ScratchDir dir;
  dir.write("nolt.txt", "lower");
  dir.write("Nolt.txt", "capital");
  dir.write("NOLT.TXT", "upper");
  pc::Machine machine(ConfigIn(dir.path()));
  pc::Dos& dos = machine.dos();
  for (const char* name : {"nolt.txt", "Nolt.txt", "NOLT.TXT   ", "nolT.txt"}) {
    pc::DosResult r = dos.open(name, 0);
    ASSERT_FALSE(r.carry) << name;
    EXPECT_EQ(ReadAll(dos, static_cast<std::uint16_t>(r.value)), "upper") << name;
    dos.close(static_cast<std::uint16_t>(r.value));
  }
}

// Everything that is not a regular file is refused with "access denied", and none of it may hang.
TEST(DosOpen, OnlyRegularFilesOpen) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;  // creates dir/nolt.txt
    bool root_skips;
  };
  const Case cases[] = {
      {"directory", [](const auto& p) { std::filesystem::create_directory(p); }, false},
      {"FIFO", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false},
      {"symlink to /dev/zero",
       [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); }, false},
      {"unreadable file",
       [](const auto& p) {
         std::ofstream(p) << "secret";
         std::filesystem::permissions(p, std::filesystem::perms::none);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.root_skips && ::geteuid() == 0) continue;  // root reads everything
    ScratchDir dir;
    c.make(dir.path() / "nolt.txt");
    pc::Machine machine(ConfigIn(dir.path()));
    pc::DosResult r = machine.dos().open("NOLT.TXT", 0);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.value, pc::kAccessDenied);
    EXPECT_EQ(machine.dos().open_files(), 0u);
  }
}

// The program tests the document through its first open and reads it through the second: what
// happens to the directory in between decides whether the second open may succeed.
TEST(DosOpen, ASecondOpenOfANameReachesTheFileTheFirstReached) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    bool keep_first_open;
    std::function<void(const fs::path& dir)> between;
    const char* second_name;
    std::uint16_t error;   // 0: the second open succeeds
    const char* content;   // what it then reads
  };
  auto write = [](const fs::path& p, const char* text) { std::ofstream(p, std::ios::binary) << text; };
  const Case cases[] = {
      {"nothing", false, [](const fs::path&) {}, "NOLT.TXT    ", 0, "tested"},
      {"nothing, first still open", true, [](const fs::path&) {}, "NOLT.TXT    ", 0, "tested"},
      {"rewritten in place", false, [&](const fs::path& d) { write(d / "nolt.txt", "edited"); },
       "NOLT.TXT    ", 0, "edited"},
      {"another file moved over it", false,
       [&](const fs::path& d) {
         write(d / "rogue.txt", "rogue");
         fs::rename(d / "rogue.txt", d / "nolt.txt");
       },
       "NOLT.TXT    ", pc::kFileNotFound, nullptr},
      {"another file moved over it, first still open", true,
       [&](const fs::path& d) {
         write(d / "rogue.txt", "rogue");
         fs::rename(d / "rogue.txt", d / "nolt.txt");
       },
       "nolt.txt", pc::kFileNotFound, nullptr},
      {"deleted and written anew", false,
       [&](const fs::path& d) {
         fs::remove(d / "nolt.txt");
         write(d / "nolt.txt", "tested");
       },
       "NOLT.TXT", pc::kFileNotFound, nullptr},
      {"a spelling that sorts first appears", false, [&](const fs::path& d) { write(d / "NOLT.TXT", "rogue"); },
       "nolt.txt", pc::kFileNotFound, nullptr},
      {"renamed away, a hard link of it left under the name", false,
       [](const fs::path& d) {
         fs::rename(d / "nolt.txt", d / "old.txt");
         fs::create_hard_link(d / "old.txt", d / "nolt.txt");
       },
       "NOLT.TXT", 0, "tested"},
      {"removed", false, [](const fs::path& d) { fs::remove(d / "nolt.txt"); }, "NOLT.TXT", pc::kFileNotFound,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.write("nolt.txt", "tested");
    dir.write("other.txt", "other");
    pc::Machine machine(ConfigIn(dir.path()));
    pc::Dos& dos = machine.dos();
    pc::DosResult first = dos.open("nolt.txt", 0);
    ASSERT_FALSE(first.carry);
    EXPECT_EQ(ReadAll(dos, static_cast<std::uint16_t>(first.value)), "tested");
    if (!c.keep_first_open) dos.close(static_cast<std::uint16_t>(first.value));
    ASSERT_FALSE(dos.open("other.txt", 0).carry);
    c.between(dir.path());
    // Another name is not concerned.
    dir.write("other.txt", "");
    fs::remove(dir.path() / "other.txt");
    dir.write("other.txt", "new other");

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

TEST(DosOpen, WriteAccessIsRefusedAndCreatesNothing) {
  ScratchDir dir;
  dir.write("nolt.txt", "x");
  pc::Machine machine(ConfigIn(dir.path()));
  for (std::uint8_t access : std::initializer_list<std::uint8_t>{1, 2, 0x41, 0x22}) {
    for (const char* name : {"nolt.txt", "new.txt"}) {
      pc::DosResult r = machine.dos().open(name, access);
      EXPECT_TRUE(r.carry);
      EXPECT_EQ(r.value, pc::kInvalidAccess) << name << " access " << int(access);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "new.txt"));
  // Sharing bits alone still mean "read".
  EXPECT_FALSE(machine.dos().open("nolt.txt", 0x40).carry);
}

TEST(DosOpen, TwentyHandlesIncludingTheFiveStandardOnes) {
  ScratchDir dir;
  dir.write("nolt.txt", "x");
  pc::Machine machine(ConfigIn(dir.path()));
  std::set<std::uint32_t> handles;
  for (int i = 0; i < 15; ++i) {
    pc::DosResult r = machine.dos().open("nolt.txt", 0);
    ASSERT_FALSE(r.carry) << i;
    handles.insert(r.value);
  }
  EXPECT_EQ(*handles.begin(), 5u);
  EXPECT_EQ(*handles.rbegin(), 19u);
  pc::DosResult r = machine.dos().open("nolt.txt", 0);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.value, pc::kTooManyOpenFiles);
  // A freed handle is given out again.
  EXPECT_FALSE(machine.dos().close(7).carry);
  EXPECT_EQ(machine.dos().open("nolt.txt", 0).value, 7u);
}

TEST(DosFile, ReadSeekClose) {
  ScratchDir dir;
  dir.write("data.bin", "0123456789");
  pc::Machine machine(ConfigIn(dir.path()));
  pc::Dos& dos = machine.dos();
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
      {-1, 0, true, pc::kSeekError},
      {-11, 2, true, pc::kSeekError},
      {0, 3, true, pc::kInvalidFunction},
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
    EXPECT_EQ(after.value, pc::kInvalidHandle);
  }
  EXPECT_EQ(dos.extended_error(), pc::kInvalidHandle);
}

TEST(DosDevices, DeviceInfoOfConsoleAndFiles) {
  ScratchDir dir;
  dir.write("nolt.txt", "x");
  pc::Machine machine(ConfigIn(dir.path()));
  pc::Dos& dos = machine.dos();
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
  EXPECT_EQ(dos.device_info(12).value, pc::kInvalidHandle);
}

TEST(DosDevices, ConsoleOutputGoesToTheScreen) {
  ScratchDir dir;
  pc::Machine machine(ConfigIn(dir.path()));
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
  pc::MachineConfig config = ConfigIn(dir.path());
  config.stdout_file = dir.path() / "out.txt";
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
  std::ifstream in(*config.stdout_file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), "ok\a\r\n");
}

TEST(DosProcess, TerminateRecordsTheCodeAndClosesFiles) {
  ScratchDir dir;
  dir.write("nolt.txt", "x");
  pc::Machine machine(ConfigIn(dir.path()));
  pc::Dos& dos = machine.dos();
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

TEST(DosProcess, StartUpState) {
  ScratchDir dir;
  pc::MachineConfig config = ConfigIn(dir.path());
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
  ScratchDir dir;
  pc::Machine machine(ConfigIn(dir.path()));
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
  ScratchDir dir;
  pc::Machine machine(ConfigIn(dir.path()));
  pc::Dos& dos = machine.dos();
  const auto largest =
      static_cast<std::uint16_t>(pc::Dos::kMemoryTop + 1 - pc::Dos::kProgramSegment);
  EXPECT_FALSE(dos.resize_memory(pc::Dos::kProgramSegment, 0x1000).carry);
  EXPECT_FALSE(dos.resize_memory(pc::Dos::kProgramSegment, largest).carry);
  pc::DosResult r =
      dos.resize_memory(pc::Dos::kProgramSegment, static_cast<std::uint16_t>(largest + 1));
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.value, pc::kInsufficientMemory);
  EXPECT_EQ(r.bx, largest);
  EXPECT_EQ(dos.extended_error(), pc::kInsufficientMemory);
  r = dos.resize_memory(0x2000, 0x10);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.value, pc::kInvalidBlock);
}

}  // namespace
