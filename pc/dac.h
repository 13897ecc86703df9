// The VGA DAC: 256 colour registers of 6-bit red, green and blue, written and read three bytes at
// a time through auto-incrementing indices (3C8h write, 3C7h read, 3C9h data), and the pixel mask
// at 3C6h.
#pragma once

#include <array>
#include <cstdint>

#include "pc/ports.h"

namespace pc {

class Dac {
 public:
  static constexpr std::uint16_t kPixelMaskPort = kDacPixelMask;
  static constexpr std::uint16_t kReadIndexPort = kDacReadIndex;
  static constexpr std::uint16_t kWriteIndexPort = kDacWriteIndex;
  static constexpr std::uint16_t kDataPort = kDacData;

  using Entry = std::array<std::uint8_t, 3>;

  void set_write_index(std::uint8_t index) {
    write_index_ = index;
    component_ = 0;
    reading_ = false;
  }
  // The DAC has one address counter for both directions: setting the read index fetches that
  // entry and moves the counter on, so the write index (3C8h) then reads as the entry after it.
  void set_read_index(std::uint8_t index) {
    read_index_ = index;
    write_index_ = static_cast<std::uint8_t>(index + 1);
    component_ = 0;
    reading_ = true;
  }
  std::uint8_t write_index() const { return write_index_; }
  // 3C7h read: 00h after a write index was set, 03h after a read index.
  std::uint8_t state() const { return reading_ ? 0x03 : 0x00; }

  // Returns whether a colour changed.
  bool write_data(std::uint8_t value) {
    Entry& e = entries_[write_index_];
    std::uint8_t v = value & 0x3f;
    bool changed = e[component_] != v;
    e[component_] = v;
    if (++component_ == 3) {
      component_ = 0;
      ++write_index_;
    }
    return changed;
  }
  std::uint8_t read_data() {
    std::uint8_t v = entries_[read_index_][component_];
    if (++component_ == 3) {
      component_ = 0;
      ++read_index_;
      write_index_ = static_cast<std::uint8_t>(read_index_ + 1);
    }
    return v;
  }

  const Entry& entry(int index) const { return entries_[index & 0xff]; }
  std::uint8_t pixel_mask() const { return pixel_mask_; }
  bool set_pixel_mask(std::uint8_t mask) {
    bool changed = mask != pixel_mask_;
    pixel_mask_ = mask;
    return changed;
  }

 private:
  std::array<Entry, 256> entries_{};
  std::uint8_t write_index_ = 0, read_index_ = 0;
  int component_ = 0;
  bool reading_ = false;
  std::uint8_t pixel_mask_ = 0xff;
};

}  // namespace pc
