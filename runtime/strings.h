// Counted byte strings in one string store. Every string the program holds, the whole document
// included, lives in the store of the program's single data area; a string that does not fit
// raises the out-of-string-space error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

class StringStore {
 public:
  // The data area is 64 KB; the program's variables, descriptors, channel buffers and stack take
  // the rest, so strings get what remains.
  static constexpr std::size_t kDataArea = 65536;
  static constexpr std::size_t kReserved = 6144;
  static constexpr std::size_t kCapacity = kDataArea - kReserved;
  static constexpr std::size_t kPerString = 4;  // descriptor back-pointer and length word
  static constexpr std::size_t kMaxLength = 32767;

  explicit StringStore(std::size_t capacity = kCapacity) : capacity_(capacity) {}
  std::size_t used() const { return used_; }
  std::size_t capacity() const { return capacity_; }
  // Charges `bytes` of string data (plus the per-string cost) or raises error 14.
  void take(std::size_t bytes, std::string_view where);
  void give(std::size_t bytes);

 private:
  std::size_t capacity_;
  std::size_t used_ = 0;
};

class RtString {
 public:
  RtString() = default;  // the empty string, which takes no space
  RtString(StringStore& store, std::string_view bytes, std::string_view where);
  RtString(RtString&& other) noexcept;
  RtString& operator=(RtString&& other) noexcept;
  RtString(const RtString&) = delete;
  RtString& operator=(const RtString&) = delete;
  ~RtString();

  std::string_view view() const { return bytes_; }
  operator std::string_view() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }

 private:
  void release();
  StringStore* store_ = nullptr;
  std::string bytes_;
};

// A table of strings with indices lower..upper, all empty when created.
class StringTable {
 public:
  StringTable() = default;
  StringTable(int lower, int upper) : lower_(lower), entries_(static_cast<std::size_t>(upper - lower + 1)) {}
  int lower() const { return lower_; }
  int upper() const { return lower_ + static_cast<int>(entries_.size()) - 1; }
  bool contains(int index) const { return index >= lower_ && index <= upper(); }
  // The caller stays within the bounds; an index outside them is a program fault (throws).
  RtString& operator()(int index) { return entries_.at(static_cast<std::size_t>(index - lower_)); }
  const RtString& operator()(int index) const {
    return entries_.at(static_cast<std::size_t>(index - lower_));
  }

 private:
  int lower_ = 0;
  std::vector<RtString> entries_;
};

}  // namespace rt
