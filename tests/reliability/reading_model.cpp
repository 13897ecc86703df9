/*
 * Reads a file's bytes as lines or as comma-separated items, the text ending before its first
 * Ctrl-Z. Both readers advance one shared position, so calls may be mixed and each starts where
 * the last stopped; NUL bytes are dropped from what they return. ModelIntegrity draws items
 * through ReadItem and adds up their lengths in 16 bits.
 */
#include "reliability/reading_model.h"

#include <algorithm>
#include <cstdint>

namespace reliability {

namespace {
constexpr char kCtrlZ = 0x1a, kReturn = 0x0d, kLineFeed = 0x0a, kBlank = ' ', kTab = 0x09,
               kQuote = '"', kComma = ',', kNul = 0x00;
constexpr char kLeading[] = {kBlank, kTab};
}  // namespace

ReadingModel::ReadingModel(std::string_view file) : text_(file.substr(0, file.find(kCtrlZ))) {}

std::optional<std::string> ReadingModel::ReadLine() {
  if (AtEnd()) return std::nullopt;
  std::string line;
  bool after_line_feed = false;
  while (!AtEnd()) {
    const char b = text_[pos_++];
    // A line feed is data, and so is a return right after one: a, LF, CR, b, CR, LF is a single
    // line of four bytes.
    if (b == kReturn && !after_line_feed) {
      if (At(kLineFeed)) ++pos_;
      break;
    }
    after_line_feed = b == kLineFeed;
    if (b != kNul) line.push_back(b);
  }
  return line;
}

std::optional<std::string> ReadingModel::ReadItem() {
  while (At(kBlank)) ++pos_;
  if (AtEnd()) return std::nullopt;

  std::string item;
  if (At(kQuote)) {
    ++pos_;
    while (!AtEnd() && !At(kQuote)) {
      if (text_[pos_] != kNul) item.push_back(text_[pos_]);
      ++pos_;
    }
    if (AtEnd()) return item;
    ++pos_;  // the closing quote
    while (At(kBlank)) ++pos_;
    // Any other byte stays for the next call: "a"b,c gives a, then b, then c.
    if (At(kComma)) {
      ++pos_;
    } else if (At(kReturn)) {
      ++pos_;
      if (At(kLineFeed)) ++pos_;
    }
    return item;
  }

  bool after_line_feed = false;
  while (!AtEnd()) {
    const char b = text_[pos_++];
    if (b == kComma) break;
    if (b == kLineFeed) {
      after_line_feed = true;
      continue;
    }
    if (b == kReturn) {
      // LF then CR vanishes as a pair, so a, LF, CR, b gives ab.
      if (after_line_feed) {
        after_line_feed = false;
        continue;
      }
      if (At(kLineFeed)) ++pos_;
      break;
    }
    after_line_feed = false;
    if (b != kNul) item.push_back(b);
  }

  // Leading blanks and tabs go; a quote then first takes what lies up to the next quote, otherwise
  // trailing blanks (not tabs) go.
  const std::size_t first = item.find_first_not_of(std::string_view(kLeading, 2));
  item.erase(0, std::min(first, item.size()));
  if (!item.empty() && item.front() == kQuote) {
    // Commas have already split the text here: a tab, then "a,b" gives a, then b".
    const std::size_t close = item.find(kQuote, 1);
    return item.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  const std::size_t last = item.find_last_not_of(kBlank);
  item.erase(last == std::string::npos ? 0 : last + 1);
  return item;
}

ModelCheck ModelIntegrity(std::string_view file, int items) {
  ReadingModel model(file);
  ModelCheck check;
  std::int16_t total = 0;
  for (int i = 0; i < items; ++i) {
    const auto item = model.ReadItem();
    // Too few items leaves total unassigned, though longest_item covers those read.
    if (!item) return check;
    check.longest_item = std::max(check.longest_item, item->size());
    // The sum wraps: 32767 plus 1 gives -32768.
    total = static_cast<std::int16_t>(total + static_cast<int>(item->size()));
  }
  check.total = total;
  return check;
}

}  // namespace reliability
