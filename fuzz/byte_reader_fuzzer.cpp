// Fuzz target: a channel's byte reader under ReadItem, ReadLine, AtEndOfFile and FileLength, on
// arbitrary file bytes and in an arbitrary order of reads, compared read by read with the
// unbuffered reading model.
//
// Input: byte 0 sets how often the file body is repeated ((b & 7) + 1 times, so that short inputs
// cross several 512-byte buffer boundaries); byte 1 is the number k of operation bytes that
// follow; the rest is the file body. The operations are taken in turn, over and over, until the
// file has been read to its end: b % 4 is 0 ReadItem, 1 ReadLine, 2 AtEndOfFile, 3 FileLength
// (in the first round only).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/folder_files.h"
#include "reliability/reading_model.h"
#include "reliability/viewer_watch.h"
#include "pc/dos.h"
#include "pc/font.h"
#include "pc/machine.h"
#include "runtime/runtime.h"
#include "runtime/strings.h"

namespace {

constexpr int kInputPastEnd = 62, kOutOfStringSpace = 14;

[[noreturn]] void Fail(std::size_t step, const std::string& what) {
  std::fprintf(stderr, "byte reader: step %zu: %s\n", step, what.c_str());
  std::abort();
}

std::string Show(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes.substr(0, 60)) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out + (bytes.size() > 60 ? "...\"" : "\"");
}

reliability::RunFolder& Folder() {
  static reliability::RunFolder folder;
  return folder;
}

enum class Read { kItem, kLine };

// One read through the run-time: the bytes it stored, or the error it raised.
struct Got {
  std::string bytes;
  int error = 0;
};

Got RuntimeRead(rt::Runtime& runtime, Read kind) {
  Got got;
  rt::RtString target;
  try {
    runtime.SelectChannel(1);
    if (kind == Read::kItem) {
      runtime.ReadItem(target);
      runtime.EndRead();
    } else {
      runtime.ReadLine(target);
    }
    got.bytes = std::string(target.view());
  } catch (const rt::RuntimeError& e) {
    got.error = e.number();
  }
  return got;
}

void CompareRead(std::size_t step, Read kind, const std::optional<std::string>& want, const Got& got) {
  const char* name = kind == Read::kItem ? "ReadItem" : "ReadLine";
  if (!want) {
    if (got.error != kInputPastEnd) {
      Fail(step, std::string(name) + " at the end gave " +
                     (got.error ? "error " + std::to_string(got.error) : Show(got.bytes)) +
                     ", not error 62");
    }
    return;
  }
  if (want->size() > rt::StringStore::kMaxLength) {
    if (got.error != kOutOfStringSpace) Fail(step, std::string(name) + " of a string over 32767 bytes");
    return;
  }
  if (got.error) Fail(step, std::string(name) + " raised " + std::to_string(got.error) + ", want " + Show(*want));
  if (got.bytes != *want) Fail(step, std::string(name) + " gave " + Show(got.bytes) + ", want " + Show(*want));
  // The rules' own promises, whatever the model says.
  if (got.bytes.find('\0') != std::string::npos) Fail(step, std::string(name) + " stored a 00h byte");
  if (got.bytes.find('\x1a') != std::string::npos) Fail(step, std::string(name) + " read past a Ctrl-Z");
  for (std::size_t i = 0; i < got.bytes.size(); ++i) {
    // A CR stays in a line only right after an LF; one ends an unquoted item only outside it.
    if (kind == Read::kLine && got.bytes[i] == '\r' && (i == 0 || got.bytes[i - 1] != '\n')) {
      Fail(step, "ReadLine kept its ending CR: " + Show(got.bytes));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int repeat = (data[0] & 7) + 1;
  const std::size_t op_count = std::min<std::size_t>(data[1], size - 2);
  std::vector<std::uint8_t> ops(data + 2, data + 2 + op_count);
  if (ops.empty()) ops = {0, 2, 1, 3};
  const std::string body(reinterpret_cast<const char*>(data + 2 + op_count), size - 2 - op_count);
  std::string file;
  for (int i = 0; i < repeat; ++i) file += body;

  reliability::RunFolder& folder = Folder();
  folder.put_document("nolt.txt", file);

  // A machine for each input: its DOS keeps what it read of a name for the rest of its run, so
  // the next input's document, written under the same name, is for a DOS of its own.
  static const pc::Font blank{};
  static host::FolderFileSource files(folder.path());
  pc::MachineConfig config;
  config.files = &files;
  config.font = &blank;
  pc::Machine machine(config);
  {
    rt::Runtime runtime(machine);
    runtime.OpenForInput("nolt.txt", 1);
    reliability::ReadingModel model(file);

    // Each read takes at least one byte unless it is at the end, and each round of the operations
    // holds a read, so this many steps read it all; once at the end, one more round sees that every
    // read stays there.
    const std::size_t steps = (file.size() + 2) * ops.size();
    std::size_t after_end = 0;
    for (std::size_t step = 0; step < steps && after_end <= ops.size(); ++step) {
      if (model.AtEnd()) ++after_end;
      switch (ops[step % ops.size()] % 4) {
        case 0: CompareRead(step, Read::kItem, model.ReadItem(), RuntimeRead(runtime, Read::kItem)); break;
        case 1: CompareRead(step, Read::kLine, model.ReadLine(), RuntimeRead(runtime, Read::kLine)); break;
        case 2: {
          const std::int16_t end = runtime.AtEndOfFile(1);
          if (end != (model.AtEnd() ? -1 : 0)) {
            Fail(step, "AtEndOfFile " + std::to_string(end) + " at byte " + std::to_string(model.position()) +
                           " of " + std::to_string(model.text_size()));
          }
          break;
        }
        case 3: {
          // Three system calls each: after the first round of operations they add nothing new.
          if (step >= ops.size()) break;
          const std::int32_t length = runtime.FileLength(1);
          if (length != static_cast<std::int32_t>(file.size())) {
            Fail(step, "FileLength " + std::to_string(length) + " of a file of " + std::to_string(file.size()));
          }
          break;
        }
      }
      if (runtime.store().used() != 0) {
        Fail(step, std::to_string(runtime.store().used()) + " bytes of string space still taken");
      }
    }
    if (runtime.FileLength(1) != static_cast<std::int32_t>(file.size())) Fail(steps, "FileLength at the end");
    const bool reads = std::any_of(ops.begin(), ops.end(), [](std::uint8_t op) { return op % 4 < 2; });
    if (reads && !model.AtEnd()) Fail(steps, "the file was not read to its end");
    if (reads && runtime.AtEndOfFile(1) != -1) Fail(steps, "AtEndOfFile 0 after the last byte");
    runtime.CloseChannel(1);
  }
  if (machine.dos().open_files() != 0) Fail(0, "a file handle was left open");
  return 0;
}
