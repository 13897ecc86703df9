// A scripted keyboard: which scan-code bytes the keyboard sends at the start of which frame.
//
// The text form is space-separated groups "F:HH[,HH...]": at the start of frame F (1, 2, ...) the
// bytes HH (hexadecimal, set-1 scan codes) are sent in the order given. Groups may repeat a frame;
// their bytes then follow each other in the order the groups were given.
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
