// The string store and the string services built on it.
#include "runtime/strings.h"

#include <algorithm>

#include "runtime/errors.h"
#include "runtime/runtime.h"

namespace rt {

// A string of 10 bytes costs 14. Comparing with the space left avoids a sum that could overflow,
// and a refusal leaves used_ as it was.
void StringStore::take(std::size_t bytes, std::string_view where) {
  const std::size_t cost = bytes + kPerString;
  if (cost > capacity_ - used_) throw RuntimeError(ErrorNumber::kOutOfStringSpace, where);
  used_ += cost;
}

// Capped at used_, so the unsigned count cannot wrap below zero.
void StringStore::give(std::size_t bytes) { used_ -= std::min(used_, bytes + kPerString); }

// An empty string keeps store_ null and is charged nothing, so release() has nothing to give back.
// The charge comes before the copy: if it throws, no object exists.
RtString::RtString(StringStore& store, std::string_view bytes, std::string_view where) {
  if (bytes.empty()) return;
  if (bytes.size() > StringStore::kMaxLength) throw RuntimeError(ErrorNumber::kOutOfStringSpace, where);
  store.take(bytes.size(), where);
  store_ = &store;
  bytes_.assign(bytes);
}

// The charge moves with the bytes. The source forgets its store, or its destructor would give the
// same space back twice.
RtString::RtString(RtString&& other) noexcept
    : store_(other.store_), bytes_(std::move(other.bytes_)) {
  other.store_ = nullptr;
  other.bytes_.clear();
}

RtString& RtString::operator=(RtString&& other) noexcept {
  if (this != &other) {
    release();
    store_ = other.store_;
    bytes_ = std::move(other.bytes_);
    other.store_ = nullptr;
    other.bytes_.clear();
  }
  return *this;
}

RtString::~RtString() { release(); }

void RtString::release() {
  // The size must be read before the bytes are cleared, since it decides how much is given back.
  if (store_) store_->give(bytes_.size());
  store_ = nullptr;
  bytes_.clear();
}

// ---- The string services ----

std::int16_t Runtime::Length(std::string_view s) const { return static_cast<std::int16_t>(s.size()); }

RtString Runtime::LeftPart(std::string_view s, int n) {
  if (n < 0) throw RuntimeError(ErrorNumber::kInvalidArgument, "LeftPart");
  return RtString(store_, s.substr(0, static_cast<std::size_t>(n)), "LeftPart");
}

RtString Runtime::RightPart(std::string_view s, int n) {
  if (n < 0) throw RuntimeError(ErrorNumber::kInvalidArgument, "RightPart");
  // Capping at the length keeps the subtraction below from wrapping: "hello" with n = 3 starts at
  // 2, with n = 9 at 0.
  const std::size_t keep = std::min(s.size(), static_cast<std::size_t>(n));
  return RtString(store_, s.substr(s.size() - keep), "RightPart");
}

RtString Runtime::Blanks(int n) {
  if (n < 0 || static_cast<std::size_t>(n) > StringStore::kMaxLength) {
    throw RuntimeError(ErrorNumber::kInvalidArgument, "Blanks");
  }
  return RtString(store_, std::string(static_cast<std::size_t>(n), ' '), "Blanks");
}

RtString Runtime::Join(std::string_view a, std::string_view b) {
  if (a.size() + b.size() > StringStore::kMaxLength) throw RuntimeError(ErrorNumber::kInvalidArgument, "Join");
  std::string joined;
  joined.reserve(a.size() + b.size());
  joined.append(a).append(b);
  return RtString(store_, joined, "Join");
}

RtString Runtime::Text(std::string_view s) { return RtString(store_, s, "Text"); }

void Runtime::AssignString(RtString& target, std::string_view source) {
  // The copy is made before the old content goes: the source may be the target itself.
  RtString copy(store_, source, "AssignString");
  // Old and new content are both charged until this move releases the old, so an assignment can
  // run out of space although the result alone would fit.
  target = std::move(copy);
}

StringTable Runtime::CreateStringTable(int lower, int upper) {
  if (upper < lower) throw RuntimeError(ErrorNumber::kInvalidArgument, "CreateStringTable");
  return StringTable(lower, upper);
}

}  // namespace rt
