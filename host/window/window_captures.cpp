/*
 * Writes a still picture to a PNG in one call, and a recording frame by frame into an OutputFile
 * that gets its final name only when published. A recording runs while gif_ is set: starting fills
 * gif_file_ and gif_, each frame goes to the encoder and updates the times, and stopping finishes
 * the encoder before it publishes the file. A std::exception on the way ends as one line on
 * standard error, not in the caller.
 */
#include "host/window/window_captures.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string>
#include <system_error>

#include "host/common/output_file.h"
#include "host/common/user_folders.h"
#include "host/formats/gif_recording.h"
#include "host/formats/png_writer.h"

namespace host {

namespace {

// A mode 12h frame: how long the last frame of a recording lasts when it is the only one.
constexpr pc::Nanos kFramePeriod = 16'683'217;

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// Uses lstat, so a symbolic link that leads nowhere still counts as taken.
bool Taken(const std::filesystem::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// A free name in the folder `key` names, the folder made if it is missing (xdg-user-dirs names
// folders it may not have made yet). Throws std::runtime_error saying why there is none.
std::filesystem::path CapturePath(const char* key, const char* extension) {
  const std::filesystem::path folder = UserFolder(key);
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (ec)
      throw std::runtime_error("cannot make the folder " + folder.string() + ": " + ec.message());
  }
  return FreeCapturePath(folder, LocalNow(), extension, Taken);
}

}  // namespace

WindowCaptures::WindowCaptures() = default;

WindowCaptures::~WindowCaptures() {
  // stop_recording catches write errors itself, so a failed save does not throw out of the
  // destructor.
  if (recording()) stop_recording();
}

void WindowCaptures::save_picture(int width, int height, std::span<const std::uint32_t> rgba) {
  try {
    const std::filesystem::path file = CapturePath("XDG_PICTURES_DIR", "png");
    WritePng(file, width, height, rgba);
    std::fprintf(stderr, "lystran: picture saved to %s\n", file.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lystran: no picture saved: %s\n", e.what());
  }
}

void WindowCaptures::start_recording() {
  if (recording()) return;
  try {
    const std::filesystem::path file = CapturePath("XDG_VIDEOS_DIR", "gif");
    auto out = std::make_unique<OutputFile>(file);
    // The encoder is built on the OutputFile, whose address stays the same when the pointer moves
    // into gif_file_ below. If this throws, gif_file_ is never set.
    gif_ = std::make_unique<GifRecording>(*out, 1, 1);
    gif_file_ = std::move(out);
    frames_ = 0;
    std::fprintf(stderr, "lystran: recording to %s (Ctrl+Alt+F5 stops)\n", file.c_str());
  } catch (const std::exception& e) {
    gif_.reset();
    std::fprintf(stderr, "lystran: no recording: %s\n", e.what());
  }
}

void WindowCaptures::on_frame(const pc::Frame& frame) {
  if (!recording()) return;
  try {
    gif_->on_frame(frame);
  } catch (const std::exception& e) {
    abandon_recording("the recording stopped", e);
    return;
  }
  // Counted only after the encoder took the frame, so a frame that failed leaves the times alone.
  if (frames_ == 0) first_ns_ = frame.time_ns;
  if (frames_ > 0) last_period_ns_ = frame.time_ns - last_ns_;
  last_ns_ = frame.time_ns;
  ++frames_;
}

void WindowCaptures::stop_recording() {
  if (!recording()) return;
  try {
    gif_->finish();
    gif_file_->publish();
  } catch (const std::exception& e) {
    abandon_recording("the recording was not saved", e);
    return;
  }
  // The last frame is given the length of the one before it: frames at 0, 20 and 50 ms last 50 +
  // 30 = 80 ms.
  const pc::Nanos lasted =
      frames_ == 0 ? 0
                   : last_ns_ - first_ns_ + (last_period_ns_ > 0 ? last_period_ns_ : kFramePeriod);
  std::fprintf(stderr, "lystran: recording saved to %s (%llu frames, %.1f s)\n",
               gif_file_->target().c_str(), static_cast<unsigned long long>(frames_),
               static_cast<double>(lasted) / 1e9);
  // The encoder goes before the file it was built on.
  gif_.reset();
  gif_file_.reset();
}

void WindowCaptures::abandon_recording(const char* what, const std::exception& e) {
  std::fprintf(stderr, "lystran: %s: %s\n", what, e.what());
  gif_.reset();
  if (gif_file_) gif_file_->abandon();
  gif_file_.reset();
}

}  // namespace host
