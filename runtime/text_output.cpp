// Text and numbers at the text cursor: the fit rule, the control bytes, the pending wrap and the
// line end that scrolls the text window. On the console every glyph is one BIOS character write;
// with standard output redirected the same bytes go to DOS instead.
#include <cstdlib>
#include <string>

#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "runtime/runtime.h"
#include "runtime/runtime_state.h"

namespace rt {

namespace {
constexpr std::uint8_t kBell = 0x07, kTab = 0x09, kLineFeed = 0x0a, kHome = 0x0b,
                       kFormFeed = 0x0c, kReturn = 0x0d, kRight = 0x1c, kLeft = 0x1d,
                       kUp = 0x1e, kDown = 0x1f;
constexpr std::size_t kLongString = 255;
}  // namespace

void Runtime::ConsoleByte(std::uint8_t ch) {
  m_.firmware_call();
  m_.dos().direct_console_output(ch);
}

void Runtime::LineEnd() {
  column_ = 1;
  const int bottom = WindowBottom();
  if (row_ > bottom) row_ = bottom;
  const bool scroll = row_ == bottom;
  if (!scroll) ++row_;
  if (!impl_->console) {
    ConsoleByte(kReturn);
    ConsoleByte(kLineFeed);
    return;
  }
  if (scroll) {
    m_.firmware_call();
    m_.bios().scroll_up(1, Fill(), 0, 0, static_cast<std::uint8_t>(bottom - 1), kColumns - 1);
  }
  PlaceCursor();
}

void Runtime::PutGlyph(std::uint8_t ch) {
  if (column_ > kColumns) LineEnd();
  if (impl_->console) {
    m_.firmware_call();
    const std::uint8_t colour =
        impl_->graphics ? static_cast<std::uint8_t>(foreground_ & 0x7f) : impl_->attribute;
    m_.bios().write_char_attr(ch, 0, colour, 1);
    ++column_;
    PlaceCursor();
  } else {
    ConsoleByte(ch);
    ++column_;
  }
}

void Runtime::PutByte(std::uint8_t ch) {
  const int bottom = WindowBottom();
  switch (ch) {
    case kBell: ConsoleByte(kBell); return;
    case kTab:
      PutGlyph(' ');
      while ((column_ - 1) % 8 != 0) PutGlyph(' ');
      return;
    case kLineFeed:
    case kReturn: LineEnd(); return;
    case kHome: row_ = column_ = 1; break;
    case kFormFeed:
      if (impl_->console) ClearRows(bottom);
      row_ = column_ = 1;
      break;
    case kRight:
      if (column_ < kColumns) {
        ++column_;
      } else if (row_ < bottom) {
        ++row_;
        column_ = 1;
      }
      break;
    case kLeft:
      if (column_ > 1) {
        column_ = column_ > kColumns ? kColumns - 1 : column_ - 1;
      } else if (row_ > 1) {
        row_ = row_ > bottom ? bottom : row_ - 1;
        column_ = kColumns;
      }
      break;
    case kUp:
      if (row_ > 1 && row_ <= bottom) --row_;
      break;
    case kDown:
      if (row_ < bottom) ++row_;
      break;
    default: PutGlyph(ch); return;
  }
  if (impl_->console) PlaceCursor();
}

void Runtime::PrintText(std::string_view s) {
  // The fit rule: a string that would not end on this row starts on the next.
  if (column_ > 1 && (s.size() > static_cast<std::size_t>(kColumns + 1 - column_) ||
                      s.size() > kLongString)) {
    LineEnd();
  }
  for (char c : s) PutByte(static_cast<std::uint8_t>(c));
}

void Runtime::PrintTextLine(std::string_view s) {
  PrintText(s);
  LineEnd();
}

void Runtime::PrintNumberUsing(std::string_view format, std::int32_t value, bool line_end) {
  if (format.empty() || format.find_first_not_of('#') != std::string_view::npos) {
    throw RuntimeError(ErrorNumber::kInvalidArgument, "PrintNumberUsing");
  }
  const std::int64_t v = value;
  std::string text = std::to_string(v < 0 ? -v : v);
  if (v < 0) text.insert(0, 1, '-');
  if (text.size() <= format.size()) {
    text.insert(0, format.size() - text.size(), ' ');
  } else {
    text.insert(0, 1, '%');  // does not fit: written whole, flagged
  }
  for (char c : text) PutByte(static_cast<std::uint8_t>(c));
  if (line_end) LineEnd();
}

}  // namespace rt
