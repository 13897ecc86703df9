// One scripted run of the viewer: the emulated PC on the virtual (or real) clock, a keyboard that
// sends the bytes of a key script at the start of their frames, a record of every frame's
// registers, and pictures of the frames asked for. The recorder, the browser's deterministic mode
// and the test harnesses are all this core with different things done with the frames.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/session/key_script.h"
#include "host/common/terminal_echo.h"
#include "pc/frame.h"
#include "runtime/runtime.h"
#include "viewer/viewer.h"

namespace pc {
class ByteSink;
class FileSource;
class Font;
class Kbc;
class Machine;
}  // namespace pc

namespace host {

// A frame as shown, one 32-bit RGBA pixel a dot (bytes R, G, B, A in memory order).
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgba;
  std::uint32_t at(int x, int y) const { return rgba[static_cast<std::size_t>(y * width + x)]; }
};

// The registers a frame was scanned from.
struct FrameRecord {
  std::uint64_t number = 0;
  bool graphics = false;
  std::uint8_t mode = 0;     // BIOS video mode (12h, 03h)
  std::uint32_t start = 0;   // display start address
  std::uint16_t split = 0;   // line compare
  std::array<std::uint8_t, 3> dac7{};
  std::optional<std::int64_t> t_ns;  // real clock: host time since the run began
};

FrameRecord RecordOf(const pc::Frame& frame);

// What a front end does with the frames of a run. An observer may end the run early (a failed
// output) by throwing pc::PowerOff from on_frame while the program is still running.
class SessionObserver {
 public:
  virtual ~SessionObserver() = default;
  // The machine, before the program's first step (it lives until after on_end).
  virtual void on_start(pc::Machine& machine) { (void)machine; }
  // Every frame, in order, while it can still be rendered.
  virtual void on_frame(const pc::Frame& frame, const FrameRecord& record) {
    (void)frame;
    (void)record;
  }
  // A frame of SessionOptions::capture (or the final one) as a picture.
  virtual void on_picture(std::uint64_t frame, const Picture& picture) {
    (void)frame;
    (void)picture;
  }
  // The machine as the program left it, after the final frame.
  virtual void on_end(pc::Machine& machine, const rt::ProgramOutcome& outcome) {
    (void)machine;
    (void)outcome;
  }
  // Every wait of the program (see pc::KeySource::wait), with any host input going to `kbc`. By
  // default the thread sleeps until the deadline; a front end whose host owns the event loop (the
  // browser) hands control back to it here. Not called once the run is leaving.
  virtual void wait(const pc::Wait& wait, pc::Kbc& kbc);
};

struct SessionOptions {
  pc::FileSource* files = nullptr;  // the DOS current folder (none: an empty one)
  KeyScript keys;
  // Called at the start of every frame after the script's bytes, for keys that are not scripted.
  std::function<void(std::uint64_t frame, pc::Kbc& kbc)> key_feed;
  std::uint64_t frames = 100000;  // the machine is switched off after this frame if still running
  bool realtime = false;
  std::optional<std::pair<std::uint8_t, std::uint8_t>> dos_version;
  pc::ByteSink* stdout_sink = nullptr;  // the program's standard output redirected to it
  viewer::DocumentCheck check;
  // The program to run; unset: the viewer with `check`.
  std::function<void(rt::Runtime& runtime)> program;
  const pc::Font* font = nullptr;  // required
  std::set<std::uint64_t> capture;  // frames to keep as pictures
  // Whether the captured frames stay in the result as well; an observer that takes each picture
  // as it comes (the browser) turns this off, so a long list of them costs one picture at a time.
  bool keep_captures = true;
  bool capture_final = false;       // keep the final frame (the one after the end, or the last)
  bool keep_records = false;        // keep every frame's record in the result
  // Polled at each frame start and, on the real clock, each wait: when it turns true the keyboard
  // holds Esc from then on and time runs unpaced, so the viewer leaves the way Esc makes it leave.
  std::function<bool()> leave_requested;
};

struct SessionResult {
  rt::ProgramOutcome outcome;
  std::uint64_t frames = 0;
  bool irq1_masked = false;
  bool ctrl_break = false;
  bool vectors_restored = false;
  std::uint64_t beeps = 0;
  TextScreen screen;
  std::vector<FrameRecord> records;             // with keep_records: records[i].number == i + 1
  std::map<std::uint64_t, Picture> pictures;    // the captured frames that came (keep_captures)
  std::optional<Picture> final_picture;         // with capture_final
};

SessionResult RunSession(const SessionOptions& options, SessionObserver* observer = nullptr);

// The person's file a run showed in place of the document in a folder.
struct ShownDocument {
  std::string file;  // as the person named it (a path, an address, a dropped file's name)
  std::size_t lines = 0;  // the lines the file makes (of its start only, unless whole_file)
  std::size_t shown = 0;  // the lines the program got, at most 501
  bool whole_file = true;
};

// The recorder's one-line JSON report of a run; with `document`, a "document" object saying which
// file was shown and how many of its lines.
std::string ReportJson(const SessionResult& result, const ShownDocument* document = nullptr);
// The recorder's trace line of a frame, without the line end.
std::string TraceLine(const FrameRecord& record);

}  // namespace host
