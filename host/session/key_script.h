// A scripted keyboard: which scan-code bytes the keyboard sends at the start of which frame.
//
// The text form is space-separated groups "F:ITEM[,ITEM...]": at the start of frame F (1, 2, ...)
// the items are sent in the order given. An item is either
//   - a byte: one or two hexadecimal digits (a set-1 scan code), for example 50, D0, E0, 1; or
//   - a key name (see key_names.h) with an optional hold time: "down/2" presses cursor down at
//     frame F and releases it at frame F + 2; "down" alone releases it at F + 1. The bytes are the
//     key's make code and its break code, each with the E0h prefix of a grey key.
// A single letter is always a key name ("f" is the F key): write the bytes 0Ah-0Fh as 0A-0F.
// Groups may repeat a frame; its bytes then follow each other in the order they were given, a
// release counting where its key was named.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace host {

class KeyScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class KeyScript {
 public:
  // Adds the groups of `text` to the script; throws KeyScriptError naming the faulty group.
  void parse(std::string_view text);
  void add(std::uint64_t frame, std::uint8_t byte) { bytes_[frame].push_back(byte); }

  // The bytes sent at the start of `frame`, in order (empty when none).
  const std::vector<std::uint8_t>& at(std::uint64_t frame) const;
  bool empty() const { return bytes_.empty(); }
  const std::map<std::uint64_t, std::vector<std::uint8_t>>& by_frame() const { return bytes_; }

 private:
  std::map<std::uint64_t, std::vector<std::uint8_t>> bytes_;
};

}  // namespace host
