/*
 * Runs a program on the emulated machine from start to final frame and writes its results as JSON
 * text. RunSession builds a keyboard and a frame sink around one set of options, then hands both
 * to the machine. The machine calls back into them: the keyboard feeds bytes and paces waits, the
 * sink counts frames, takes pictures and stops the run at the frame limit. Once the program is
 * over, RunSession reads the machine's state into the result. ReportJson and TraceLine only format
 * what was gathered.
 */
#include "host/session/scripted_session.h"

#include <charconv>
#include <chrono>
#include <cstring>
#include <string_view>

#include "host/common/key_source.h"
#include "host/session/json_text.h"
#include "pc/dos.h"
#include "pc/kbc.h"
#include "pc/machine.h"
#include "pc/pic.h"

namespace host {

namespace {

// The scripted keyboard. A leave request holds Esc from then on (see LeaveAsEsc); it is looked at
// at frame starts and around each wait on the real clock.
class ScriptedKeyboard final : public pc::KeySource {
 public:
  // Keeps a reference to the options, so they must outlive the keyboard.
  ScriptedKeyboard(const SessionOptions& options, SessionObserver* observer)
      : options_(options), observer_(observer) {}
  // Separate from the constructor because the machine is itself constructed with a pointer to this
  // keyboard.
  void attach(pc::Machine& machine) { machine_ = &machine; }

  // The leave check comes first, so the frame that notices the request sends neither scripted nor
  // fed keys, and no later frame does.
  void on_frame(std::uint64_t number, pc::Kbc& kbc) override {
    if (!leaving_ && leave_requested()) leave();
    if (leaving_) return;
    for (std::uint8_t byte : options_.keys.at(number)) kbc.receive(byte);
    if (options_.key_feed) options_.key_feed(number, kbc);
  }

  // Once leaving, returns at once, which is what makes the rest of the run unpaced. A wait without
  // a deadline belongs to the virtual clock and does not poll for a leave request.
  void wait(const pc::Wait& wait, pc::Kbc& kbc) override {
    if (leaving_) return;
    const bool timed = wait.deadline.has_value();
    if (timed && leave_requested()) {
      leave();
      return;
    }
    // An observer takes over the pacing entirely: nothing here sleeps after its wait returns.
    if (observer_) {
      observer_->wait(wait, kbc);
    } else if (timed) {
      SleepUntil(*wait.deadline);
    }
    // Asked again because the request may have come during the wait; otherwise it would go
    // unnoticed until the next frame or timed wait.
    if (timed && leave_requested()) leave();
  }

 private:
  bool leave_requested() const { return options_.leave_requested && options_.leave_requested(); }

  // Runs at most once, since both callers return early when leaving_ is set, and nothing clears
  // the flag.
  void leave() {
    leaving_ = true;
    if (machine_) LeaveAsEsc(*machine_);
  }

  const SessionOptions& options_;
  SessionObserver* observer_;
  pc::Machine* machine_ = nullptr;
  bool leaving_ = false;
};

// Frames as they come: records, the pictures asked for, the observer, and the frame limit.
class SessionSink final : public pc::FrameSink {
 public:
  SessionSink(const SessionOptions& options, SessionObserver* observer, SessionResult& result)
      : options_(options), observer_(observer), result_(result),
        host_start_(std::chrono::steady_clock::now()) {}

  // Order matters: the record is complete before anyone sees it, a picture reaches the observer
  // before its frame, and the limit is applied last, so the frame at the limit is still recorded
  // and shown.
  void on_frame(const pc::Frame& frame) override {
    ++result_.frames;
    FrameRecord record = RecordOf(frame);
    if (options_.realtime) record.t_ns = (std::chrono::steady_clock::now() - host_start_).count();
    if (options_.keep_records) result_.records.push_back(record);

    // With frames = 3, frame 3 is delivered in full and then ends the run.
    const bool at_limit = running_ && frame.number >= options_.frames;
    const bool final_frame = options_.capture_final && (at_limit || capturing_final_);
    const bool captured = options_.capture.count(frame.number) != 0;
    if (captured || final_frame) {
      Picture picture;
      picture.width = frame.width;
      picture.height = frame.height;
      picture.rgba.resize(static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height));
      frame.render(picture.rgba);
      // A final frame that is not also in the capture set goes only into the result, not to the
      // observer.
      if (observer_ && captured) notify([&] { observer_->on_picture(frame.number, picture); });
      // Copied, not moved, because the same picture may also go into the pictures map below.
      if (final_frame) result_.final_picture = picture;
      if (captured && options_.keep_captures) result_.pictures[frame.number] = std::move(picture);
    }
    if (observer_) notify([&] { observer_->on_frame(frame, record); });
    if (at_limit) throw pc::PowerOff{};
  }

  // The program has returned (or was switched off): the frame limit no longer applies.
  void program_stopped() { running_ = false; }
  // Keep the frames delivered from now on as the final one.
  void capture_final() { capturing_final_ = true; }

 private:
  // The observer may switch the machine off (a failed output), but only while the program runs.
  template <typename F>
  void notify(F&& call) {
    // While the program runs, PowerOff must pass through to stop it. Afterwards there is nothing
    // left to stop, and it would escape from RunSession and lose the result, so it is swallowed;
    // other exceptions still pass.
    if (running_) {
      call();
      return;
    }
    try {
      call();
    } catch (const pc::PowerOff&) {
    }
  }

  const SessionOptions& options_;
  SessionObserver* observer_;
  SessionResult& result_;
  std::chrono::steady_clock::time_point host_start_;
  bool running_ = true;
  bool capturing_final_ = false;
};

}  // namespace

void SessionObserver::wait(const pc::Wait& wait, pc::Kbc& kbc) {
  (void)kbc;
  // Without a deadline there is nothing to sleep for, and the wait returns immediately.
  if (wait.deadline) SleepUntil(*wait.deadline);
}

FrameRecord RecordOf(const pc::Frame& frame) {
  FrameRecord record;
  record.number = frame.number;
  record.graphics = frame.graphics;
  // Drops bit 7, the BIOS flag for keeping video memory on a mode set: 92h is recorded as 12h.
  record.mode = static_cast<std::uint8_t>(frame.bios_mode & 0x7f);
  record.start = frame.start_address;
  record.split = frame.line_compare;
  record.dac7 = frame.dac7;
  return record;
}

SessionResult RunSession(const SessionOptions& options, SessionObserver* observer) {
  SessionResult result;
  SessionSink sink(options, observer, result);
  ScriptedKeyboard keyboard(options, observer);

  pc::MachineConfig config;
  config.real_time = options.realtime;
  config.files = options.files;
  if (options.dos_version) std::tie(config.dos_major, config.dos_minor) = *options.dos_version;
  config.stdout_sink = options.stdout_sink;
  config.font = options.font;

  // Declared after the sink and the keyboard, so it is destroyed before the objects it points to.
  pc::Machine machine(config, &sink, &keyboard);
  keyboard.attach(machine);

  if (observer) observer->on_start(machine);
  const viewer::DocumentCheck check = options.check;
  if (options.program) {
    result.outcome = rt::RunProgram(machine, options.program);
  } else {
    result.outcome =
        rt::RunProgram(machine, [&check](rt::Runtime& runtime) { viewer::RunViewer(runtime, check); });
  }
  // Must precede the extra frame below: its number may be at or past the limit, and the sink would
  // then throw PowerOff outside RunProgram.
  sink.program_stopped();
  // A run cut off by the frame limit needs no extra frame; the sink has already taken its final
  // picture.
  if (result.outcome.ended) {
    // The frame after the end shows the screen the program left.
    sink.capture_final();
    machine.run_to_next_frame();
  }

  result.irq1_masked = machine.pic().irq_masked(1);
  result.ctrl_break = machine.dos().get_ctrl_break();
  result.vectors_restored = machine.dos().vectors_as_at_start();
  result.beeps = machine.beeps();
  result.screen = ReadTextScreen(machine);
  if (observer) observer->on_end(machine, result.outcome);
  return result;
}

// Builds the object by hand in a fixed key order; "trapped" is null when there is no trapped
// error.
std::string ReportJson(const SessionResult& r, const ShownDocument* document) {
  std::string json = "{\"ended\":" + JsonBool(r.outcome.ended) +
                     ",\"exit_code\":" + std::to_string(r.outcome.exit_code) +
                     ",\"frames\":" + std::to_string(r.frames) +
                     ",\"irq1_masked\":" + JsonBool(r.irq1_masked) +
                     ",\"ctrl_break\":" + JsonBool(r.ctrl_break) +
                     ",\"vectors_restored\":" + JsonBool(r.vectors_restored) + ",\"trapped\":" +
                     (r.outcome.trapped ? std::to_string(*r.outcome.trapped) : "null") + ",\"text\":[";
  for (int row = 0; row < TextScreen::kRows; ++row) {
    if (row) json += ',';
    json += JsonString(r.screen.row_utf8(row));
  }
  json += "],\"attrs\":[";
  // One number a row: the attribute of its first column only.
  for (int row = 0; row < TextScreen::kRows; ++row) {
    if (row) json += ',';
    json += std::to_string(r.screen.attrs[static_cast<std::size_t>(row)][0]);
  }
  json += "],\"beeps\":" + std::to_string(r.beeps);
  if (document) {
    json += ",\"document\":{\"file\":" + JsonString(document->file) +
            ",\"lines\":" + std::to_string(document->lines) +
            ",\"shown\":" + std::to_string(document->shown) +
            ",\"whole_file\":" + JsonBool(document->whole_file) + "}";
  }
  return json + "}";
}

std::string TraceLine(const FrameRecord& r) {
  // Once a frame, in every front end: written into one buffer with no allocation but the result's.
  // The longest line (every number at its widest) fits.
  static constexpr char kHex[] = "0123456789abcdef";
  // The longest line is 125 characters: 20 digits for the frame, 10 for the start, 5 for the
  // split, 3 for each colour part, 20 for the time with its sign, and the fixed text. A new field
  // must be added to this sum, as nothing checks the room.
  char buffer[192];
  char* out = buffer;
  const auto text = [&out](std::string_view s) {
    std::memcpy(out, s.data(), s.size());
    out += s.size();
  };
  // No value here needs more than 20 characters, so the bound of 24 cannot make to_chars fail. The
  // 8-bit colour values come out as decimal numbers, not as characters.
  const auto number = [&out](auto value) { out = std::to_chars(out, out + 24, value).ptr; };
  text("{\"frame\":");
  number(r.number);
  text(",\"mode\":\"");
  *out++ = kHex[r.mode >> 4];
  *out++ = kHex[r.mode & 15];
  text("h\",\"start\":");
  number(r.start);
  text(",\"split\":");
  number(r.split);
  text(",\"dac7\":[");
  number(r.dac7[0]);
  *out++ = ',';
  number(r.dac7[1]);
  *out++ = ',';
  number(r.dac7[2]);
  *out++ = ']';
  // Present only for real-clock runs, so virtual-clock traces carry no host timing.
  if (r.t_ns) {
    text(",\"t_ns\":");
    number(*r.t_ns);
  }
  *out++ = '}';
  return std::string(buffer, out);
}

}  // namespace host
