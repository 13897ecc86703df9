#include "host/formats/gif_recording.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

// A mode 12h frame, for a run that ends after its first frame.
constexpr pc::Nanos kFramePeriod = 16'683'217;
constexpr pc::Nanos kCentisecond = 10'000'000;

}  // namespace

GifRecording::GifRecording(OutputFile& out, std::uint64_t every, std::uint64_t first)
    : writer_(out, kScreenWidth, kScreenHeight), every_(std::max<std::uint64_t>(every, 1)),
      first_(std::max<std::uint64_t>(first, 1)),
      pending_(static_cast<std::size_t>(kScreenWidth) * kScreenHeight) {}

void GifRecording::on_frame(const pc::Frame& frame) {
  if (seen_ > 0) last_period_ = frame.time_ns - last_start_;
  last_start_ = frame.time_ns;
  ++seen_;  // frames count from 1
  const bool kept = seen_ >= first_ && (seen_ - first_) % every_ == 0;
  if (!kept) return;

  if (have_pending_) {
    write_pending(frame.time_ns);
  } else {
    first_start_ = frame.time_ns;
  }
  // Equal generations are equal pictures: the one kept last is still the picture, and the writer
  // is told so instead of being given it to compare.
  pending_repeats_ = have_kept_ && frame.generation == kept_generation_;
  have_pending_ = true;
  have_kept_ = true;
  kept_generation_ = frame.generation;
  if (pending_repeats_) return;
  pending_numbered_ = frame.graphics && frame.width == kScreenWidth && frame.height == kScreenHeight;
  if (pending_numbered_) {
    pending_colours_ = frame.colours();
    // The buffer still holds the picture written last: only the rows that differ from it are
    // copied, and the writer compares only those.
    const std::size_t size = static_cast<std::size_t>(kScreenWidth) * kScreenHeight;
    const bool compare = numbers_written_ && pending_numbers_.size() == size;
    pending_numbers_.resize(size);
    int first = kScreenHeight, end = 0;
    frame.scan_planar_lines([&](int y, const std::uint8_t* line) {
      std::uint8_t* row = &pending_numbers_[static_cast<std::size_t>(y) * kScreenWidth];
      if (compare && std::memcmp(row, line, kScreenWidth) == 0) return;
      std::memcpy(row, line, kScreenWidth);
      first = std::min(first, y);
      end = y + 1;
    });
    pending_rows_ = compare ? GifWriter::Rows{first, end} : GifWriter::Rows{};
  } else if (frame.width == kScreenWidth && frame.height == kScreenHeight) {
    frame.render(pending_);
  } else {
    frame_pixels_.resize(static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height));
    frame.render(frame_pixels_);
    scaler_.scale(frame_pixels_.data(), frame.width, frame.height, pending_.data(), kScreenWidth,
                  {0, 0, kScreenWidth, kScreenHeight});
  }
}

void GifRecording::write_pending(pc::Nanos until) {
  const std::int64_t end_cs = (until - first_start_ + kCentisecond / 2) / kCentisecond;
  const std::int64_t delay = std::max<std::int64_t>(end_cs - written_cs_, 1);
  const int delay_cs = static_cast<int>(std::min<std::int64_t>(delay, 65535));
  if (pending_repeats_) {
    writer_.repeat(delay_cs);
  } else if (pending_numbered_) {
    writer_.add(pending_numbers_, pending_colours_, delay_cs, pending_rows_);
    numbers_written_ = true;
  } else {
    writer_.add(pending_, delay_cs);
    numbers_written_ = false;
  }
  written_cs_ += delay;
}

void GifRecording::finish() {
  if (have_pending_) {
    write_pending(last_start_ + (last_period_ > 0 ? last_period_ : kFramePeriod));
    have_pending_ = false;
  }
  writer_.close();
}

}  // namespace host
