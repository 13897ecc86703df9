#include "host/recorder.h"

#include <time.h>

#include <charconv>
#include <chrono>
#include <map>
#include <system_error>

#include "host/frame_trace.h"
#include "host/gif_recording.h"
#include "host/json_text.h"
#include "host/leave_signals.h"
#include "host/png_writer.h"
#include "runtime/pc/dos.h"
#include "runtime/pc/kbc.h"
#include "runtime/pc/machine.h"
#include "runtime/pc/pic.h"

namespace host {

const char* const kRecorderUsage =
    "usage: lystran-record [options]\n"
    "Runs the viewer headless and prints one JSON object describing how it ended.\n"
    "  --dir DIR              run in DIR (default: the current directory)\n"
    "  --keys \"F:ITEM[,ITEM...] ...\"\n"
    "                         at the start of frame F the keyboard sends the items, in order;\n"
    "                         may be given more than once. An item is a hex byte HH (a set-1\n"
    "                         scan code: 50, D0, E0) or a key NAME[/N]: its make code at frame F,\n"
    "                         its break code N frames later (default 1), with E0 for grey keys.\n"
    "                         A single letter is a key: write bytes 0A-0F with two digits.\n"
    "                         Names: a-z esc enter space tab backspace up down left right\n"
    "                         pgup pgdn home end ins del kp0-kp9 kp+ kp- kp* kp/ kp. kpenter\n"
    "                         shift rshift ctrl rctrl alt ralt\n"
    "                         Example: \"60:down/2 300:kp+ 400:r/30 600:esc\" or \"60:E0,50\"\n"
    "  --frames N             stop after N frames if the program has not ended (default 100000)\n"
    "  --trace FILE           one JSON line per frame (mode, display start, split line, DAC 7)\n"
    "  --shot F:FILE.png      write frame F as a PNG picture; last:FILE.png for the final frame;\n"
    "                         may be given more than once\n"
    "  --gif FILE.gif         write the frames as an animated GIF, 640x480 (text frames scaled),\n"
    "                         at the emulated frame rate\n"
    "  --gif-every K          keep only every K-th frame in the GIF, each shown K times as long\n"
    "  --integrity N:T        the integrity test reads N items and expects the total T\n"
    "  --dos-version X.Y      the DOS version the program sees (default 5.0)\n"
    "  --stdout-file PATH     the program's standard output goes to PATH\n"
    "  --realtime             run on the real clock (adds \"t_ns\" to the trace)\n";

namespace {

constexpr std::uint8_t kEscMake = 0x01;

template <typename T>
bool ParseDecimal(std::string_view text, T& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

std::uint64_t ParseFrameNumber(const std::string& option, std::string_view text) {
  std::uint64_t n = 0;
  if (!ParseDecimal(text, n) || n == 0) {
    throw UsageError(option + ": \"" + std::string(text) + "\" is not a frame number (1, 2, ...)");
  }
  return n;
}

std::uint64_t ParseCount(const std::string& option, std::string_view text) {
  std::uint64_t n = 0;
  if (!ParseDecimal(text, n) || n == 0) {
    throw UsageError(option + ": \"" + std::string(text) + "\" is not a count (1, 2, ...)");
  }
  return n;
}

Shot ParseShot(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon + 1 == text.size()) {
    throw UsageError("--shot: expected F:FILE.png or last:FILE.png, got \"" + std::string(text) + "\"");
  }
  Shot shot;
  const std::string_view when = text.substr(0, colon);
  if (when != "last") shot.frame = ParseFrameNumber("--shot", when);
  shot.file = std::string(text.substr(colon + 1));
  return shot;
}

viewer::DocumentCheck ParseIntegrity(std::string_view text) {
  const auto colon = text.find(':');
  int items = 0, total = 0;
  if (colon == std::string_view::npos || !ParseDecimal(text.substr(0, colon), items) ||
      !ParseDecimal(text.substr(colon + 1), total) || items < 0 || items > 32767 ||
      total < -32768 || total > 32767) {
    throw UsageError("--integrity: expected N:T (N items 0 to 32767, total -32768 to 32767), got \"" +
                     std::string(text) + "\"");
  }
  return {static_cast<std::int16_t>(items), static_cast<std::int16_t>(total)};
}

// "X.Y" the way DOS counts: the minor version is in hundredths, so 3.3 is 3.30 and 2.1 is 2.10.
std::pair<std::uint8_t, std::uint8_t> ParseDosVersion(std::string_view text) {
  const auto dot = text.find('.');
  unsigned major = 0, minor = 0;
  const std::string_view fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  if (dot == std::string_view::npos || !ParseDecimal(text.substr(0, dot), major) || major > 255 ||
      fraction.size() > 2 || !ParseDecimal(fraction, minor)) {
    throw UsageError("--dos-version: expected X.Y (for example 5.0 or 3.30), got \"" +
                     std::string(text) + "\"");
  }
  if (fraction.size() == 1) minor *= 10;
  return {static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor)};
}

// The scripted keyboard. A leave request (SIGINT, SIGTERM) holds the Esc make code in the data
// port from then on and lets time run without pacing, so a page turn in progress ends at once.
class ScriptedKeyboard final : public pc::KeySource {
 public:
  explicit ScriptedKeyboard(const KeyScript& script) : script_(script) {}
  void attach(pc::Machine& machine) { machine_ = &machine; }

  void on_frame(std::uint64_t number, pc::Kbc& kbc) override {
    if (!leaving_ && LeaveRequested()) leave(kbc);
    if (leaving_) return;
    for (std::uint8_t byte : script_.at(number)) kbc.receive(byte);
  }

  void wait(std::chrono::steady_clock::time_point deadline, pc::Kbc& kbc) override {
    if (!leaving_ && !LeaveRequested()) {
      // The steady clock is CLOCK_MONOTONIC; a signal ends the sleep early.
      const auto since_epoch = deadline.time_since_epoch();
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
      timespec until{};
      until.tv_sec = static_cast<time_t>(seconds.count());
      until.tv_nsec = static_cast<long>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count());
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
    }
    if (!leaving_ && LeaveRequested()) leave(kbc);
  }

 private:
  void leave(pc::Kbc& kbc) {
    leaving_ = true;
    kbc.receive(kEscMake);
    if (machine_) machine_->stop_pacing();
  }

  const KeyScript& script_;
  pc::Machine* machine_ = nullptr;
  bool leaving_ = false;
};

// Frames as they come: trace lines, the pictures asked for, and the frame limit.
class RecordingSink final : public pc::FrameSink {
 public:
  RecordingSink(const RecorderOptions& options, FrameTrace* trace, GifRecording* gif)
      : limit_(options.frames), trace_(trace), gif_(gif), realtime_(options.realtime),
        host_start_(std::chrono::steady_clock::now()) {
    for (const Shot& shot : options.shots) {
      if (shot.frame) {
        shots_[*shot.frame].push_back(shot.file);
      } else {
        want_final_ = true;
      }
    }
  }

  void on_frame(const pc::Frame& frame) override {
    ++frames_;
    if (trace_) {
      std::optional<std::int64_t> host_ns;
      if (realtime_) host_ns = (std::chrono::steady_clock::now() - host_start_).count();
      trace_->write(frame, host_ns);
    }
    if (gif_) record_gif(frame);
    const bool at_limit = running_ && frame.number >= limit_;
    const bool final_frame = at_limit || capturing_final_;
    auto shots = shots_.find(frame.number);
    if (shots != shots_.end() || (final_frame && want_final_)) {
      picture_.width = frame.width;
      picture_.height = frame.height;
      picture_.rgba.resize(static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height));
      frame.render(picture_.rgba);
      if (final_frame && want_final_) final_ = picture_;
      if (shots != shots_.end()) {
        for (const auto& file : shots->second) write(file, picture_);
      }
    }
    if (at_limit) throw pc::PowerOff{};
  }

  // The program has returned (or was switched off): the frame limit no longer applies.
  void program_stopped() { running_ = false; }
  // Keep the frames delivered from now on as the final one.
  void capture_final() { capturing_final_ = true; }

  void write_final_shots(const RecorderOptions& options) {
    if (!final_) return;
    for (const Shot& shot : options.shots) {
      if (!shot.frame) write(shot.file, *final_);
    }
  }

  std::uint64_t frames() const { return frames_; }
  const std::string& error() const { return error_; }

 private:
  struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgba;
  };

  // A picture that cannot be written stops the run: its file was asked for, the rest is moot.
  void write(const std::filesystem::path& file, const Picture& picture) {
    try {
      WritePng(file, picture.width, picture.height, picture.rgba);
    } catch (const std::exception& e) {
      failed(e);
    }
  }

  void record_gif(const pc::Frame& frame) {
    if (!error_.empty()) return;
    try {
      gif_->on_frame(frame);
    } catch (const std::exception& e) {
      failed(e);
    }
  }

  void failed(const std::exception& e) {
    if (error_.empty()) error_ = e.what();
    if (running_) throw pc::PowerOff{};
  }

  std::uint64_t limit_;
  FrameTrace* trace_;
  GifRecording* gif_;
  bool realtime_;
  std::chrono::steady_clock::time_point host_start_;
  std::map<std::uint64_t, std::vector<std::filesystem::path>> shots_;
  bool want_final_ = false;
  bool running_ = true;
  bool capturing_final_ = false;
  std::uint64_t frames_ = 0;
  Picture picture_;
  std::optional<Picture> final_;
  std::string error_;
};

std::filesystem::path Absolute(const std::filesystem::path& p) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(p, ec);
  return ec ? p : absolute;
}

}  // namespace

RecorderOptions ParseRecorderOptions(const std::vector<std::string>& args) {
  RecorderOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError(option + " needs a value");
      return args[++i];
    };
    if (option == "--dir") {
      options.dir = value();
      std::error_code ec;
      if (!std::filesystem::is_directory(options.dir, ec)) {
        throw UsageError("--dir: " + options.dir.string() + " is not a folder");
      }
    } else if (option == "--keys") {
      try {
        options.keys.parse(value());
      } catch (const KeyScriptError& e) {
        throw UsageError(std::string("--keys: ") + e.what());
      }
    } else if (option == "--frames") {
      options.frames = ParseFrameNumber(option, value());
    } else if (option == "--trace") {
      options.trace = value();
    } else if (option == "--shot") {
      options.shots.push_back(ParseShot(value()));
    } else if (option == "--gif") {
      options.gif = value();
    } else if (option == "--gif-every") {
      options.gif_every = ParseCount(option, value());
    } else if (option == "--integrity") {
      options.integrity = ParseIntegrity(value());
    } else if (option == "--dos-version") {
      options.dos_version = ParseDosVersion(value());
    } else if (option == "--stdout-file") {
      options.stdout_file = value();
    } else if (option == "--realtime") {
      options.realtime = true;
    } else if (option.starts_with("-")) {
      throw UsageError("unknown option " + option);
    } else {
      throw UsageError("unexpected argument \"" + option + "\"");
    }
  }
  if (options.gif_every != 1 && !options.gif) throw UsageError("--gif-every needs --gif FILE.gif");
  return options;
}

RecorderResult Record(const RecorderOptions& options, const pc::Font& font,
                      const viewer::DocumentCheck& built_in) {
  std::optional<FrameTrace> trace;
  if (options.trace) trace.emplace(*options.trace);

  std::optional<GifRecording> gif;
  if (options.gif) gif.emplace(*options.gif, options.gif_every);

  RecordingSink sink(options, trace ? &*trace : nullptr, gif ? &*gif : nullptr);
  ScriptedKeyboard keyboard(options.keys);

  pc::MachineConfig config;
  config.real_time = options.realtime;
  config.current_dir = Absolute(options.dir);
  if (options.dos_version) std::tie(config.dos_major, config.dos_minor) = *options.dos_version;
  if (options.stdout_file) config.stdout_file = Absolute(*options.stdout_file);
  config.font = &font;

  pc::Machine machine(config, &sink, &keyboard);
  keyboard.attach(machine);

  const viewer::DocumentCheck check = options.integrity.value_or(built_in);
  RecorderResult result;
  result.outcome = rt::RunProgram(machine, [&check](rt::Runtime& runtime) { viewer::RunViewer(runtime, check); });
  sink.program_stopped();
  if (result.outcome.ended && sink.error().empty()) {
    // The frame after the end shows the screen the program left.
    sink.capture_final();
    machine.run_to_next_frame();
  }
  sink.write_final_shots(options);
  if (!sink.error().empty()) throw std::runtime_error(sink.error());
  if (trace) trace->close();
  if (gif) gif->finish();

  result.frames = sink.frames();
  result.irq1_masked = machine.pic().irq_masked(1);
  result.ctrl_break = machine.dos().get_ctrl_break();
  result.vectors_restored = machine.dos().vectors_as_at_start();
  result.beeps = machine.beeps();
  result.screen = ReadTextScreen(machine);
  return result;
}

std::string ReportJson(const RecorderResult& r) {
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
  for (int row = 0; row < TextScreen::kRows; ++row) {
    if (row) json += ',';
    json += std::to_string(r.screen.attrs[static_cast<std::size_t>(row)][0]);
  }
  json += "],\"beeps\":" + std::to_string(r.beeps) + "}";
  return json;
}

}  // namespace host
