// The reading rules of the item and line reads over a whole file held in memory, with no buffer
// and no put-back: what ReadItem, ReadLine and AtEndOfFile must give, whatever the channel's
// 512-byte buffer does. The fuzz targets compare the run-time's reads with it byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reliability {

class ReadingModel {
 public:
  // The readable text ends before the first Ctrl-Z; nothing after it is ever read.
  explicit ReadingModel(std::string_view file);

  bool AtEnd() const { return pos_ == text_.size(); }
  // nullopt: the read begins at the end of the file (error 62).
  std::optional<std::string> ReadItem();
  std::optional<std::string> ReadLine();

  std::size_t position() const { return pos_; }
  std::size_t text_size() const { return text_.size(); }

 private:
  bool At(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// The integrity test as the viewer makes it, over the model: the 16-bit sum of the lengths of the
// first `items` items, or nullopt when the file has fewer items (error 62).
struct ModelCheck {
  std::optional<std::int16_t> total;
  std::size_t longest_item = 0;
};
ModelCheck ModelIntegrity(std::string_view file, int items);

}  // namespace reliability
