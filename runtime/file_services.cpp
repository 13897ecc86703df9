// Channels for sequential input: open, the byte reader behind the item and line reads, the
// end-of-file test, the length and the close, all on DOS handles.
#include <string>
#include <vector>

#include "pc/dos.h"
#include "pc/machine.h"
#include "runtime/runtime.h"
#include "runtime/runtime_state.h"

namespace rt {

namespace {

constexpr std::uint8_t kCtrlZ = 0x1a, kReturn = 0x0d, kLineFeed = 0x0a, kBlank = 0x20,
                       kTab = 0x09, kQuote = 0x22, kComma = 0x2c, kNul = 0x00;

bool ValidChannel(int channel) { return channel >= 1 && channel <= Runtime::kMaxChannels; }

// The run-time error a failed open stands for, from DOS's extended error code.
ErrorNumber OpenError(std::uint16_t dos_error) {
  switch (static_cast<pc::DosError>(dos_error)) {
    case pc::DosError::kFileNotFound: return ErrorNumber::kFileNotFound;
    case pc::DosError::kPathNotFound: return ErrorNumber::kPathNotFound;
    case pc::DosError::kAccessDenied: return ErrorNumber::kPathFileAccessError;
    case pc::DosError::kSharingViolation:
    case pc::DosError::kLockViolation: return ErrorNumber::kPermissionDenied;
    default: return ErrorNumber::kFileNotFound;
  }
}

void Trim(std::string& item) {
  const auto first = item.find_first_not_of(" \t");
  item.erase(0, first == std::string::npos ? item.size() : first);
  if (!item.empty() && static_cast<std::uint8_t>(item.front()) == kQuote) {
    const auto close = item.find('"', 1);
    item = item.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    return;
  }
  const auto last = item.find_last_not_of(' ');
  item.erase(last == std::string::npos ? 0 : last + 1);
}

// The bytes a read will store. Beyond the longest string nothing more is kept, since such a read
// ends in error 14 whatever follows, so one endless line in a file costs no memory. Two bytes over
// the limit are kept because the trim may still drop the first (an opening quote).
//
// Bytes go into a vector, whose append is compiled in place; a string's append is a call into the
// C++ library, once for every byte read.
class ReadBytes {
 public:
  static constexpr std::size_t kKept = StringStore::kMaxLength + 2;

  void add(std::uint8_t b) {
    if (b != kNul && bytes_.size() < kKept) bytes_.push_back(static_cast<char>(b));
  }
  // An unquoted item: the blanks and tabs the trim would remove in front are never kept, and
  // blanks are held back until something follows them.
  void add_to_item(std::uint8_t b) {
    if (b == kNul) return;
    if (bytes_.empty() && (b == kBlank || b == kTab)) return;
    if (b == kBlank) {
      ++held_blanks_;
      return;
    }
    for (; held_blanks_ > 0 && bytes_.size() < kKept; --held_blanks_) bytes_.push_back(' ');
    held_blanks_ = 0;
    add(b);
  }
  // The item as the trim sees it: held blanks at its end stay only after an opening quote.
  std::string item() {
    if (!bytes_.empty() && static_cast<std::uint8_t>(bytes_.front()) == kQuote) {
      for (; held_blanks_ > 0 && bytes_.size() < kKept; --held_blanks_) bytes_.push_back(' ');
    }
    held_blanks_ = 0;
    return bytes();
  }
  std::string bytes() const { return std::string(bytes_.data(), bytes_.size()); }

 private:
  std::vector<char> bytes_;
  std::size_t held_blanks_ = 0;
};

}  // namespace

Runtime::Channel& Runtime::OpenChannel(int channel, std::string_view where) {
  if (!ValidChannel(channel) || !impl_->channels[static_cast<std::size_t>(channel)]) {
    throw RuntimeError(ErrorNumber::kBadFileNameOrNumber, where);
  }
  return *impl_->channels[static_cast<std::size_t>(channel)];
}

Runtime::Channel& Runtime::SelectedChannel(std::string_view where) {
  return OpenChannel(impl_->selected, where);
}

// The next byte of the file, or nothing at its end. A Ctrl-Z is the end as well, and stays unread.
// Most bytes come straight from the buffer; the rest (a refill, the end) take the long way.
inline std::optional<std::uint8_t> Runtime::NextByte(Channel& c, std::string_view where) {
  if (c.data_may_remain && c.position < c.fill && c.buffer[c.position] != kCtrlZ) return c.buffer[c.position++];
  return NextByteOrEnd(c, where);
}

std::optional<std::uint8_t> Runtime::NextByteOrEnd(Channel& c, std::string_view where) {
  if (!c.data_may_remain) return std::nullopt;
  if (c.position == c.fill) {
    m_.firmware_call();
    const pc::DosResult r = m_.dos().read(c.handle, c.buffer);
    if (r.carry) throw RuntimeError(ErrorNumber::kDeviceIoError, where);
    c.fill = r.value;
    c.position = 0;
    if (c.fill == 0) {
      c.data_may_remain = false;
      return std::nullopt;
    }
  }
  const std::uint8_t byte = c.buffer[c.position];
  if (byte == kCtrlZ) {
    c.data_may_remain = false;
    return std::nullopt;
  }
  ++c.position;
  return byte;
}

void Runtime::StoreRead(RtString& target, const std::string& bytes, std::string_view where) {
  if (bytes.size() > StringStore::kMaxLength) throw RuntimeError(ErrorNumber::kOutOfStringSpace, where);
  RtString value(store_, bytes, where);
  target = std::move(value);
}

void Runtime::OpenForInput(std::string_view name, int channel) {
  constexpr std::string_view kWhere = "OpenForInput";
  if (!ValidChannel(channel) || name.empty()) throw RuntimeError(ErrorNumber::kBadFileNameOrNumber, kWhere);
  auto& slot = impl_->channels[static_cast<std::size_t>(channel)];
  if (slot) throw RuntimeError(ErrorNumber::kFileAlreadyOpen, kWhere);

  m_.firmware_call();
  const pc::DosResult r = m_.dos().open(name, 0);
  if (r.carry) {
    m_.firmware_call();
    throw RuntimeError(OpenError(m_.dos().extended_error()), kWhere);
  }
  slot = std::make_unique<Channel>();
  slot->handle = static_cast<std::uint16_t>(r.value);
}

void Runtime::SelectChannel(int channel) {
  OpenChannel(channel, "SelectChannel");
  impl_->selected = channel;
}

void Runtime::EndRead() { impl_->selected = 0; }

void Runtime::ReadLine(RtString& target) {
  constexpr std::string_view kWhere = "ReadLine";
  Channel& c = SelectedChannel(kWhere);
  std::optional<std::uint8_t> b = NextByte(c, kWhere);
  if (!b) throw RuntimeError(ErrorNumber::kInputPastEnd, kWhere);

  ReadBytes line;
  bool after_line_feed = false;
  for (; b; b = NextByte(c, kWhere)) {
    if (*b == kReturn && !after_line_feed) {
      if (auto next = NextByte(c, kWhere); next && *next != kLineFeed) c.put_back();
      break;
    }
    after_line_feed = *b == kLineFeed;
    line.add(*b);
  }
  StoreRead(target, line.bytes(), kWhere);
  EndRead();
}

void Runtime::ReadItem(RtString& target) {
  constexpr std::string_view kWhere = "ReadItem";
  Channel& c = SelectedChannel(kWhere);
  std::optional<std::uint8_t> b = NextByte(c, kWhere);
  while (b && *b == kBlank) b = NextByte(c, kWhere);
  if (!b) throw RuntimeError(ErrorNumber::kInputPastEnd, kWhere);

  ReadBytes item;
  if (*b == kQuote) {
    for (b = NextByte(c, kWhere); b && *b != kQuote; b = NextByte(c, kWhere)) item.add(*b);
    // After the closing quote: blanks, then the separator, if any, is consumed.
    if (b) {
      do {
        b = NextByte(c, kWhere);
      } while (b && *b == kBlank);
      if (b && *b == kReturn) {
        if (auto next = NextByte(c, kWhere); next && *next != kLineFeed) c.put_back();
      } else if (b && *b != kComma) {
        c.put_back();
      }
    }
    StoreRead(target, item.bytes(), kWhere);
    return;
  }

  bool after_line_feed = false;
  for (; b; b = NextByte(c, kWhere)) {
    if (*b == kComma) break;
    if (*b == kLineFeed || (*b == kReturn && after_line_feed)) {
      after_line_feed = *b == kLineFeed;
      continue;
    }
    if (*b == kReturn) {
      if (auto next = NextByte(c, kWhere); next && *next != kLineFeed) c.put_back();
      break;
    }
    after_line_feed = false;
    item.add_to_item(*b);
  }
  std::string text = item.item();
  Trim(text);
  StoreRead(target, text, kWhere);
}

std::int16_t Runtime::AtEndOfFile(int channel) {
  constexpr std::string_view kWhere = "AtEndOfFile";
  Channel& c = OpenChannel(channel, kWhere);
  if (!NextByte(c, kWhere)) return -1;
  c.put_back();
  return 0;
}

std::int32_t Runtime::FileLength(int channel) {
  constexpr std::string_view kWhere = "FileLength";
  Channel& c = OpenChannel(channel, kWhere);
  m_.firmware_call();
  const pc::DosResult here = m_.dos().seek(c.handle, 0, 1);
  if (here.carry) throw RuntimeError(ErrorNumber::kDeviceIoError, kWhere);
  m_.firmware_call();
  const pc::DosResult end = m_.dos().seek(c.handle, 0, 2);
  if (end.carry) throw RuntimeError(ErrorNumber::kDeviceIoError, kWhere);
  m_.firmware_call();
  const pc::DosResult back = m_.dos().seek(c.handle, static_cast<std::int32_t>(here.value), 0);
  if (back.carry) throw RuntimeError(ErrorNumber::kDeviceIoError, kWhere);
  return static_cast<std::int32_t>(end.value);
}

// Forgets a channel, then closes its handle; a failed close is still a closed channel.
void Runtime::DropChannel(int channel) {
  auto& slot = impl_->channels[static_cast<std::size_t>(channel)];
  const std::uint16_t handle = slot->handle;
  slot.reset();
  if (impl_->selected == channel) impl_->selected = 0;
  m_.firmware_call();
  if (m_.dos().close(handle).carry) throw RuntimeError(ErrorNumber::kDeviceIoError, "CloseChannel");
}

void Runtime::CloseChannel(int channel) {
  if (!ValidChannel(channel)) throw RuntimeError(ErrorNumber::kBadFileNameOrNumber, "CloseChannel");
  if (impl_->channels[static_cast<std::size_t>(channel)]) DropChannel(channel);
}

}  // namespace rt
