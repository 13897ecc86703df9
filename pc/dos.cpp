// DOS on the emulated PC: the interrupt vector table and BIOS data in the emulated RAM, files
// taken from the current folder the front end supplies, read-only.
#include "pc/dos.h"

#include <algorithm>
#include <cstring>

#include "pc/bios.h"
#include "pc/machine.h"

namespace pc {

namespace {

constexpr std::uint32_t kVectorTableBytes = 256 * 4;
constexpr std::uint32_t kEquipmentWord = 0x410;
constexpr std::uint32_t kMemorySizeKb = 0x413;
constexpr std::uint32_t kModelByte = 0xffffe;

constexpr std::uint16_t kFirstFileHandle = 5;  // 0-4: CON, CON, CON, AUX, PRN
constexpr std::size_t kMaxHandles = 20;

// Device information words (function 4400h).
constexpr std::uint16_t kConsoleDevice = 0x80d3;  // device, stdin, stdout, special, not at EOF
constexpr std::uint16_t kAuxDevice = 0x80c0;
constexpr std::uint16_t kPrinterDevice = 0xa0c0;
constexpr std::uint16_t kFileOnDriveC = 0x0002;
constexpr std::uint16_t kFileNotWritten = 0x0040;

// Where the vectors point when the machine starts: the system ROM at F000h, the VGA ROM at C000h
// for its video services and fonts, the DOS kernel at 0070h for the DOS interrupts. Every vector
// gets its own address, so a vector left pointing at the wrong handler shows.
FarPtr InitialVector(int n) {
  constexpr std::uint16_t kRom = 0xf000, kVgaRom = 0xc000, kDosKernel = 0x0070;
  switch (n) {
    case 0x08: return {kRom, 0xfea5};  // timer
    case 0x09: return {kRom, 0xe987};  // keyboard
    case 0x0e: return {kRom, 0xef57};  // diskette
    case 0x10: return {kVgaRom, 0x0130};
    case 0x11: return {kRom, 0xf84d};
    case 0x12: return {kRom, 0xf841};
    case 0x13: return {kRom, 0xec59};
    case 0x14: return {kRom, 0xe739};
    case 0x15: return {kRom, 0xf859};
    case 0x16: return {kRom, 0xe82e};
    case 0x17: return {kRom, 0xefd2};
    case 0x19: return {kRom, 0xe6f2};
    case 0x1a: return {kRom, 0xfe6e};
    case 0x1b: return {kDosKernel, 0x0140};  // DOS's Ctrl-Break handler
    case 0x1d: return {kRom, 0xf0a4};
    case 0x1e: return {0x0000, 0x0522};   // diskette parameters, copied low by DOS
    case 0x1f: return {kVgaRom, 0x3f00};  // 8x8 font, upper half
    case 0x40: return {kRom, 0xec5a};     // diskette, moved by the disk BIOS
    case 0x41: return {kRom, 0xe401};
    case 0x42: return {kRom, 0xf065};     // the system ROM's video, moved by the VGA ROM
    case 0x43: return {kVgaRom, 0x3b00};  // 8x8 font
    default: break;
  }
  if (n < 0x20) return {kRom, static_cast<std::uint16_t>(0xff40 + n)};  // stubs ending in IRET
  if (n < 0x40) return {kDosKernel, static_cast<std::uint16_t>(0x0400 + 8 * (n - 0x20))};
  return {kRom, static_cast<std::uint16_t>(0xf100 + n)};
}

bool AsciiIEqual(std::string_view a, std::string_view b) {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y));
         });
}

bool DosAllowsInName(unsigned char c) {
  if (c >= 0x80) return true;  // code-page letters
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

}  // namespace

Dos::Dos(Machine& machine)
    : m_(machine),
      major_(machine.config().dos_major),
      minor_(machine.config().dos_minor),
      ctrl_break_(machine.config().ctrl_break_initial),
      folder_(machine.config().files),
      stdout_sink_(machine.config().stdout_sink),
      stdout_redirected_(stdout_sink_ != nullptr) {}

Dos::~Dos() = default;

void Dos::power_on() {
  for (int n = 0; n < 256; ++n) set_vector(static_cast<std::uint8_t>(n), InitialVector(n));
  m_.bus_write16(kEquipmentWord, 0x0021);  // one diskette drive, 80x25 colour video
  m_.bus_write16(kMemorySizeKb, 640);
  m_.bus_write8(kModelByte, 0xfc);  // AT class
  vectors_at_start_.resize(kVectorTableBytes);
  for (std::uint32_t i = 0; i < kVectorTableBytes; ++i) vectors_at_start_[i] = m_.bus_read8(i);
  program_paragraphs_ = static_cast<std::uint16_t>(kMemoryTop + 1 - kProgramSegment);
}

bool Dos::vectors_as_at_start() const {
  if (vectors_at_start_.size() != kVectorTableBytes) return false;
  for (std::uint32_t i = 0; i < kVectorTableBytes; ++i) {
    if (m_.bus_read8(i) != vectors_at_start_[i]) return false;
  }
  return true;
}

std::pair<std::uint8_t, std::uint8_t> Dos::version() const { return {major_, minor_}; }

DosResult Dos::resize_memory(std::uint16_t segment, std::uint16_t paragraphs) {
  if (segment != kProgramSegment) return fail(DosError::kInvalidBlock);
  const auto largest = static_cast<std::uint16_t>(kMemoryTop + 1 - kProgramSegment);
  if (paragraphs > largest) {
    DosResult r = fail(DosError::kInsufficientMemory);
    r.bx = largest;
    return r;
  }
  program_paragraphs_ = paragraphs;
  return {false, segment};
}

FarPtr Dos::get_vector(std::uint8_t number) const {
  std::uint32_t at = 4u * number;
  return {m_.bus_read16(at + 2), m_.bus_read16(at)};
}

void Dos::set_vector(std::uint8_t number, FarPtr handler) {
  std::uint32_t at = 4u * number;
  m_.bus_write16(at, handler.offset);
  m_.bus_write16(at + 2, handler.segment);
}

DosResult Dos::device_info(std::uint16_t handle) const {
  switch (handle) {
    case 0:
    case 2: return {false, kConsoleDevice};
    case kStdout:
      if (!stdout_redirected_) return {false, kConsoleDevice};
      return {false,
              static_cast<std::uint32_t>(kFileOnDriveC | (stdout_written_ ? 0 : kFileNotWritten))};
    case 3: return {false, kAuxDevice};
    case 4: return {false, kPrinterDevice};
    default:
      if (files_.contains(handle)) return {false, kFileOnDriveC | kFileNotWritten};
      return fail(DosError::kInvalidHandle);
  }
}

bool Dos::get_ctrl_break() const { return ctrl_break_; }
void Dos::set_ctrl_break(bool on) { ctrl_break_ = on; }

// The DOS name rule on the folder's entries: trailing blanks and letter case do not count, the
// name is looked up in the current folder only.
std::optional<std::string> Dos::resolve(std::string_view name, DosError& error, std::string& dos_name) const {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (name.empty()) {
    error = DosError::kFileNotFound;
    return std::nullopt;
  }
  if (name.find_first_of("/\\:") != std::string_view::npos) {
    error = DosError::kPathNotFound;  // this DOS has only the current directory
    return std::nullopt;
  }
  // One dot between a name and an extension; a dot at the end means "no extension".
  if (name.back() == '.') name.remove_suffix(1);
  const auto dot = name.find('.');
  const bool bad_dots =
      name.empty() || dot == 0 ||
      (dot != std::string_view::npos && name.find('.', dot + 1) != std::string_view::npos);
  const bool bad_chars = std::any_of(name.begin(), name.end(), [](char c) {
    return c != '.' && !DosAllowsInName(static_cast<unsigned char>(c));
  });
  if (bad_dots || bad_chars) {
    error = DosError::kFileNotFound;
    return std::nullopt;
  }
  dos_name.clear();
  for (const char c : name) dos_name += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;

  std::optional<std::vector<std::string>> entries;
  if (folder_) {
    entries = folder_->names();
  } else {
    entries.emplace();
  }
  if (!entries) {
    error = DosError::kPathNotFound;
    return std::nullopt;
  }
  // Every spelling of a name must lead to the same entry, or a program that opens "nolt.txt" and
  // then "NOLT.TXT" could test one file and show another: of the entries that differ only in case
  // the first in byte order is the file, whatever the spelling asked for.
  std::optional<std::string> best;
  for (std::string& entry : *entries) {
    if (AsciiIEqual(entry, name) && (!best || entry < *best)) best = std::move(entry);
  }
  if (!best) error = DosError::kFileNotFound;
  return best;
}

DosResult Dos::open(std::string_view name, std::uint8_t access) {
  if ((access & 0x07) != 0) return fail(DosError::kInvalidAccess);  // read-only DOS
  DosError error = DosError::kFileNotFound;
  std::string dos_name;
  const std::optional<std::string> entry = resolve(name, error, dos_name);
  if (!entry) return fail(error);
  if (files_.size() + kFirstFileHandle >= kMaxHandles) return fail(DosError::kTooManyOpenFiles);

  OpenResult opened = folder_->open(*entry);
  if (!opened.file) {
    switch (opened.error) {
      case OpenError::kNotFound: return fail(DosError::kFileNotFound);
      case OpenError::kPathNotFound: return fail(DosError::kPathNotFound);
      case OpenError::kTooManyOpen: return fail(DosError::kTooManyOpenFiles);
      case OpenError::kAccessDenied: break;
    }
    return fail(DosError::kAccessDenied);
  }
  // The identity is taken from the open file, so no rename between the lookup and the open can
  // slip another file in.
  const FileIdentity identity = opened.file->identity();
  auto known = opened_names_.find(dos_name);
  if (known == opened_names_.end()) {
    std::unique_ptr<HostFile> pin = opened.file->duplicate();
    if (!pin) return fail(DosError::kTooManyOpenFiles);
    known = opened_names_.emplace(dos_name, NamedFile{identity, std::move(pin), {}}).first;
  } else if (known->second.identity != identity) {
    return fail(DosError::kFileNotFound);  // the file this name stood for is no longer under it
  }

  std::uint16_t handle = kFirstFileHandle;
  while (files_.contains(handle)) ++handle;
  files_[handle] = OpenFile{std::move(opened.file), &known->second};
  return {false, handle};
}

std::optional<std::size_t> Dos::read_host(OpenFile& file, std::uint64_t at, std::span<std::uint8_t> into) {
  if (file.host_position != at) {
    if (!file.file->seek(at)) return std::nullopt;
    file.host_position = at;
  }
  const std::optional<std::size_t> got = file.file->read(into);
  if (got) file.host_position += *got;
  return got;
}

std::size_t Dos::keep_room(const NamedFile& name) const {
  return std::min(kKeptBytesPerName - name.kept.size(), kKeptBytesInAll - kept_in_all_);
}

void Dos::keep(NamedFile& name, std::span<const std::uint8_t> bytes) {
  const std::size_t n = std::min(bytes.size(), keep_room(name));
  if (n == 0) return;
  std::vector<std::uint8_t>& kept = name.kept;
  // Grown by hand so that what is held for a name never goes past its share, as doubling would.
  if (kept.capacity() < kept.size() + n) {
    kept.reserve(std::min(kKeptBytesPerName, std::max(kept.size() + n, 2 * kept.capacity())));
  }
  kept.insert(kept.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
  kept_in_all_ += n;
}

// The kept bytes first, then the file. Bytes read from the file right after the kept ones join
// them while there is room, so they stay one run from the start of the file; a read beyond their
// end (after a seek) first takes in the bytes between, when they fit.
DosResult Dos::read(std::uint16_t handle, std::span<std::uint8_t> buffer) {
  auto it = files_.find(handle);
  if (it == files_.end()) return fail(DosError::kInvalidHandle);
  OpenFile& file = it->second;
  NamedFile& name = *file.name;
  const std::span<std::uint8_t> wanted = buffer.first(std::min<std::size_t>(buffer.size(), 0xffff));  // CX

  std::size_t done = 0;
  if (file.position < name.kept.size()) {
    done = static_cast<std::size_t>(std::min<std::uint64_t>(wanted.size(), name.kept.size() - file.position));
    std::memcpy(wanted.data(), name.kept.data() + file.position, done);
  }
  if (done < wanted.size()) {
    const std::uint64_t at = file.position + done;
    if (at > name.kept.size() && at - name.kept.size() <= keep_room(name)) {
      std::vector<std::uint8_t> between(static_cast<std::size_t>(at - name.kept.size()));
      const std::optional<std::size_t> got = read_host(file, name.kept.size(), between);
      if (!got) return fail(DosError::kReadFault);
      keep(name, std::span(between).first(*got));
    }
    const std::span<std::uint8_t> rest = wanted.subspan(done);
    const std::optional<std::size_t> got = read_host(file, at, rest);
    if (!got) return fail(DosError::kReadFault);
    if (at == name.kept.size()) keep(name, rest.first(*got));
    done += *got;
  }
  file.position += done;
  return {false, static_cast<std::uint32_t>(done)};
}

DosResult Dos::seek(std::uint16_t handle, std::int32_t offset, std::uint8_t whence) {
  auto it = files_.find(handle);
  if (it == files_.end()) return fail(DosError::kInvalidHandle);
  OpenFile& file = it->second;
  std::optional<std::uint64_t> base = 0;
  switch (whence) {
    case 0: break;
    case 1: base = file.position; break;
    case 2:
      // The end of what is served: a file shrunk in place is still read up to the end of the
      // kept bytes.
      base = file.file->size();
      if (base) base = std::max<std::uint64_t>(*base, file.name->kept.size());
      break;
    default: return fail(DosError::kInvalidFunction);
  }
  if (!base) return fail(DosError::kSeekError);
  const std::int64_t target = static_cast<std::int64_t>(*base) + offset;
  if (target < 0 || target > 0xffffffffLL) return fail(DosError::kSeekError);
  if (!file.file->seek(static_cast<std::uint64_t>(target))) return fail(DosError::kSeekError);
  file.position = file.host_position = static_cast<std::uint64_t>(target);
  return {false, static_cast<std::uint32_t>(target)};
}

DosResult Dos::close(std::uint16_t handle) {
  auto it = files_.find(handle);
  if (it == files_.end()) return fail(DosError::kInvalidHandle);
  files_.erase(it);
  return {false, 0};
}

std::uint16_t Dos::extended_error() const { return last_error_; }

void Dos::direct_console_output(std::uint8_t ch) {
  if (!stdout_redirected_) {
    m_.bios().teletype(ch, 7);
    return;
  }
  if (stdout_sink_) {
    if (const int error = stdout_sink_->put(ch); error != 0 && stdout_error_ == 0) stdout_error_ = error;
    stdout_written_ = true;
  }
}

void Dos::close_all() {
  files_.clear();
  if (stdout_sink_) {
    if (const int error = stdout_sink_->close(); error != 0 && stdout_error_ == 0) stdout_error_ = error;
    stdout_sink_ = nullptr;
  }
}

void Dos::terminate(std::uint8_t code) {
  exit_code_ = code;
  close_all();
  throw ProcessExit{code};
}

DosResult Dos::fail(DosError code) const {
  last_error_ = static_cast<std::uint16_t>(code);
  return {true, static_cast<std::uint32_t>(code)};
}

}  // namespace pc
