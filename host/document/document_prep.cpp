#include "host/document/document_prep.h"

#include <algorithm>
#include <string_view>

#include "host/document/cp437_conversion.h"
#include "runtime/errors.h"
#include "runtime/strings.h"
#include "tools/document_tools.h"
#include "viewer/document_check.h"

namespace document_prep {

namespace {

constexpr std::uint8_t kCtrlZ = 0x1a, kReturn = 0x0d, kLineFeed = 0x0a, kTab = 0x09;

// Lines as the program is to get them: a source line's characters go in one column each and come
// out wrapped. Only the first kShownLines are kept; the rest are counted.
class LineBuilder {
 public:
  explicit LineBuilder(std::string& out) : out_(out) {}

  void Put(std::uint8_t cell) {
    open_ = true;
    ++column_;
    if (dropping_blanks_ && cell == ' ') return;
    dropping_blanks_ = false;
    current_.push_back(static_cast<char>(cell));
    if (current_.size() > kLineWidth) Wrap();
  }
  void Put(std::string_view cells) {
    open_ = true;
    for (char c : cells) Put(static_cast<std::uint8_t>(c));
  }
  void Tab() {
    Put(' ');
    while (column_ % kTabStop != 0) Put(' ');
  }
  // Something of the line was read that shows nothing.
  void Touch() { open_ = true; }
  // The last character put, made another of one column (a letter given its accent).
  void ReplaceLast(std::uint8_t cell) {
    if (!current_.empty()) current_.back() = static_cast<char>(cell);
  }

  void EndLine() {
    // A wrap whose rest was only blanks leaves no line behind.
    if (!(continued_ && current_.empty())) Emit(current_);
    current_.clear();
    column_ = 0;
    open_ = continued_ = dropping_blanks_ = false;
  }
  void Finish() {
    if (open_) EndLine();
  }
  std::size_t lines() const { return lines_; }

 private:
  // current_ holds kLineWidth + 1 characters.
  void Wrap() {
    const std::string_view line = current_;
    const std::size_t text = line.find_first_not_of(' ');
    const std::size_t blank = line.rfind(' ');
    std::string rest;
    if (text != std::string_view::npos && blank != std::string_view::npos && blank > text) {
      const std::string_view first = line.substr(0, line.find_last_not_of(' ', blank) + 1);
      rest = std::string(line.substr(blank + 1));  // holds no blank: `blank` is the last
      dropping_blanks_ = rest.empty();
      Emit(first);
    } else {
      rest = std::string(line.substr(kLineWidth));
      Emit(line.substr(0, kLineWidth));
    }
    current_ = std::move(rest);
    continued_ = true;
  }

  void Emit(std::string_view line) {
    if (++lines_ > kShownLines) return;
    out_.append(line);
    out_.append("\r\n");
  }

  std::string& out_;
  std::string current_;
  std::size_t column_ = 0;  // of the source line, for the tab stops
  std::size_t lines_ = 0;
  bool open_ = false;             // the source line has begun
  bool continued_ = false;        // current_ is the rest of a wrapped line
  bool dropping_blanks_ = false;  // the blanks a wrap broke at are still coming
};

// The length of the UTF-8 sequence that `lead` starts, or 0 when no sequence starts with it.
int SequenceLength(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

enum class Decoded { kCodePoint, kInvalid, kCutOff };

// The code point at bytes[i], in `cp` with its length in `length`. No overlong forms, no
// surrogates, nothing above U+10FFFF.
Decoded DecodeAt(std::span<const std::uint8_t> bytes, std::size_t i, char32_t& cp, int& length) {
  const std::uint8_t lead = bytes[i];
  length = SequenceLength(lead);
  if (length == 0) return Decoded::kInvalid;
  if (length == 1) {
    cp = lead;
    return Decoded::kCodePoint;
  }
  cp = lead & (0x7f >> length);
  for (int k = 1; k < length; ++k) {
    if (i + static_cast<std::size_t>(k) >= bytes.size()) return Decoded::kCutOff;
    const std::uint8_t next = bytes[i + static_cast<std::size_t>(k)];
    // The second byte also rules out the overlong, surrogate and too-large forms.
    std::uint8_t low = 0x80, high = 0xbf;
    if (k == 1) {
      if (lead == 0xe0) low = 0xa0;
      if (lead == 0xed) high = 0x9f;
      if (lead == 0xf0) low = 0x90;
      if (lead == 0xf4) high = 0x8f;
    }
    if (next < low || next > high) return Decoded::kInvalid;
    cp = (cp << 6) | (next & 0x3f);
  }
  return Decoded::kCodePoint;
}

SourceEncoding EncodingOf(std::span<const std::uint8_t> bytes, bool whole_file) {
  const auto first_high =
      std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b >= 0x80; });
  if (first_high == bytes.end()) return SourceEncoding::kAscii;
  char32_t cp = 0;
  int length = 0;
  for (std::size_t i = static_cast<std::size_t>(first_high - bytes.begin()); i < bytes.size();
       i += static_cast<std::size_t>(length)) {
    if (bytes[i] < 0x80) {
      length = 1;
      continue;
    }
    switch (DecodeAt(bytes, i, cp, length)) {
      case Decoded::kCodePoint: break;
      case Decoded::kInvalid: return SourceEncoding::kCp437;
      case Decoded::kCutOff: return whole_file ? SourceEncoding::kCp437 : SourceEncoding::kUtf8;
    }
  }
  return SourceEncoding::kUtf8;
}

void PrepareCp437(std::span<const std::uint8_t> bytes, LineBuilder& lines) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t b = bytes[i];
    if (b == kReturn) {
      if (i + 1 < bytes.size() && bytes[i + 1] == kLineFeed) ++i;
      lines.EndLine();
    } else if (b == kLineFeed) {
      lines.EndLine();
    } else if (b == kTab) {
      lines.Tab();
    } else {
      lines.Put(DrawableByte(b));
    }
  }
}

bool IsAsciiLetter(char32_t cp) { return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z'); }

void PrepareUtf8(std::span<const std::uint8_t> bytes, LineBuilder& lines) {
  static constexpr std::uint8_t kByteOrderMark[] = {0xef, 0xbb, 0xbf};
  std::size_t i = 0;
  if (bytes.size() >= 3 &&
      std::equal(std::begin(kByteOrderMark), std::end(kByteOrderMark), bytes.begin())) {
    i = 3;
  }
  char letter = 0;  // the ASCII letter just put, which a combining mark may accent
  char32_t cp = 0;
  int length = 0;
  for (; i < bytes.size(); i += static_cast<std::size_t>(length)) {
    if (DecodeAt(bytes, i, cp, length) != Decoded::kCodePoint) break;  // cut off: the end
    const char previous_letter = letter;
    letter = 0;
    if (cp == kReturn) {
      if (i + 1 < bytes.size() && bytes[i + 1] == kLineFeed) ++i;
      lines.EndLine();
    } else if (cp == kLineFeed || cp == 0x85 || cp == 0x2028 || cp == 0x2029) {
      lines.EndLine();
    } else if (cp == kTab) {
      lines.Tab();
    } else if (IsCombiningMark(cp)) {
      if (const std::uint8_t accented = previous_letter ? Compose(previous_letter, cp) : 0) {
        lines.ReplaceLast(accented);
      } else {
        lines.Touch();
      }
    } else {
      const std::string_view cells = Cp437For(cp);
      if (cells.empty()) {
        lines.Touch();
      } else {
        lines.Put(cells);
      }
      if (IsAsciiLetter(cp)) letter = static_cast<char>(cp);
    }
  }
}

// The most string space the program's other strings take beside the loaded lines and the last
// item of the integrity test, while the pages show and turn: the file's name, the blanks and joins
// of a centred row, the status panel's numbers. Some 270 bytes were seen; the rest is to spare.
constexpr std::size_t kStringsBesideTheLines = 1024;

std::size_t StringCost(std::size_t length) {
  return length == 0 ? 0 : length + rt::StringStore::kPerString;
}

std::size_t LinesCost(std::string_view document) {
  std::size_t cost = 0;
  for (std::size_t start = 0; start < document.size();) {
    const std::size_t end = document.find("\r\n", start);
    const std::size_t stop = end == std::string_view::npos ? document.size() : end;
    cost += StringCost(stop - start);
    start = stop + 2;
  }
  return cost;
}

// No item is longer than this: one without a quote ends with its line, a quoted one at the next
// quote (or the end of the file).
std::size_t LongestItemBound(std::string_view document) {
  std::size_t longest = kLineWidth;
  for (std::size_t quote = document.find('"'); quote != std::string_view::npos;) {
    const std::size_t next = document.find('"', quote + 1);
    longest = std::max(longest, (next == std::string_view::npos ? document.size() : next) - quote);
    quote = next;
  }
  return longest;
}

int BuildCheckItems() { return LYSTRAN_CHECK_ITEMS; }

}  // namespace

PreparedText PrepareText(std::span<const std::uint8_t> bytes, bool whole_file) {
  PreparedText text;
  text.whole_file = whole_file;
  if (whole_file) {
    while (!bytes.empty() && bytes.back() == kCtrlZ) bytes = bytes.first(bytes.size() - 1);
  }
  text.encoding = EncodingOf(bytes, whole_file);
  LineBuilder lines(text.bytes);
  if (text.encoding == SourceEncoding::kUtf8) {
    PrepareUtf8(bytes, lines);
  } else {
    PrepareCp437(bytes, lines);
  }
  lines.Finish();
  text.file_lines = lines.lines();
  text.shown_lines = std::min(text.file_lines, kShownLines);
  return text;
}

viewer::DocumentCheck IntegrityPairFor(const std::string& document, int most_items) {
  const auto read = [&document](int items) -> std::optional<viewer::DocumentCheck> {
    if (items == 0) return viewer::DocumentCheck{0, 0};
    try {
      return document_tools::DocumentCheckOf(document, items);
    } catch (const rt::RuntimeError&) {
      return std::nullopt;  // past the end (62), or an item too long for a string (14)
    }
  };

  // The reading of n items fails exactly when one of them does, so the largest n that works is
  // found by halving.
  int items = std::clamp(most_items, 0, 32767);
  std::optional<viewer::DocumentCheck> check = read(items);
  if (!check) {
    int works = 0, fails = items;
    check = read(works);
    while (fails - works > 1) {
      const int middle = works + (fails - works) / 2;
      if (auto at = read(middle)) {
        works = middle;
        check = at;
      } else {
        fails = middle;
      }
    }
    items = works;
  }

  const std::size_t room =
      rt::StringStore::kCapacity - kStringsBesideTheLines - LinesCost(document);
  if (StringCost(LongestItemBound(document)) <= room) return *check;
  while (items > 0) {
    const viewer::DocumentCheck before = read(items - 1).value();  // fewer items read as well
    // Every item is shorter than 32768 bytes, so the 16-bit difference is its length.
    const auto last = static_cast<std::uint16_t>(check->total - before.total);
    if (StringCost(last) <= room) break;
    --items;
    check = before;
  }
  return *check;
}

PreparedDocument PrepareDocument(std::span<const std::uint8_t> bytes,
                                 const PrepareOptions& options) {
  PreparedDocument document;
  static_cast<PreparedText&>(document) = PrepareText(bytes, options.whole_file);
  document.check =
      IntegrityPairFor(document.bytes, options.check_items.value_or(BuildCheckItems()));
  return document;
}

std::string ShownLinesNote(const PreparedText& text) {
  if (text.whole_file && text.shown_lines == text.file_lines) return {};
  const std::string shown = "showing the first " + std::to_string(text.shown_lines);
  if (!text.whole_file) {
    return shown + (text.shown_lines == 1 ? " line" : " lines") + " of a longer file";
  }
  return shown + " of " + std::to_string(text.file_lines) + " lines";
}

}  // namespace document_prep
