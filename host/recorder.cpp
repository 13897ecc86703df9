/*
 * Turns the command line of the headless recorder into options, then runs one session and writes
 * the outputs asked for. Record copies the options into a SessionOptions and gives the session a
 * RecordingObserver, which receives frames and captured pictures while the program runs. The
 * observer keeps the first failure as text, because it stops the run with a PowerOff that carries
 * no message. Record looks at that text after the session and throws it as a runtime_error before
 * the trace is closed and the GIF finished.
 */
#include "host/recorder.h"

#include <charconv>
#include <map>
#include <system_error>

#include "host/frame_trace.h"
#include "host/gif_recording.h"
#include "host/leave_signals.h"
#include "host/png_writer.h"
#include "runtime/pc/machine.h"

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

// Succeeds only when the whole text is one number that fits T. Blanks, a plus sign and trailing
// characters all fail, and so does a minus sign when T is unsigned.
template <typename T>
bool ParseDecimal(std::string_view text, T& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// Zero is refused because frames count from 1; the option's name goes into the message so that
// several options can share this check.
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

// The first colon splits the text, so the file name may hold further ones: "60:a:b.png" is frame
// 60 and file "a:b.png". For "last" the frame stays empty, which marks the final picture.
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

// Both numbers are read as int and checked before they are narrowed, so 40000 is refused instead
// of wrapping to a negative 16-bit value.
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
  // Without a dot the fraction is empty, but the first test below has then already refused the
  // text.
  const std::string_view fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  if (dot == std::string_view::npos || !ParseDecimal(text.substr(0, dot), major) || major > 255 ||
      fraction.size() > 2 || !ParseDecimal(fraction, minor)) {
    throw UsageError("--dos-version: expected X.Y (for example 5.0 or 3.30), got \"" +
                     std::string(text) + "\"");
  }
  // One digit means tenths: "3.3" gives 30, as "3.30" does, while "3.05" gives 5. Two digits at
  // most keep the minor version below 100, so it fits its byte.
  if (fraction.size() == 1) minor *= 10;
  return {static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor)};
}

// What the recorder does with the frames: trace lines, the GIF and the numbered pictures. A picture
// that cannot be written stops the run: its file was asked for, the rest is moot.
class RecordingObserver final : public SessionObserver {
 public:
  // Only shots with a frame number are entered here; those of the final frame are left to Record,
  // since no one knows which frame is last until the run is over.
  RecordingObserver(const RecorderOptions& options, FrameTrace* trace, GifRecording* gif)
      : trace_(trace), gif_(gif) {
    for (const Shot& shot : options.shots) {
      if (shot.frame) shots_[*shot.frame].push_back(shot.file);
    }
  }

  // The trace call stands outside the try, so what it throws goes on to the session as it is; only
  // a GIF failure is noted in error_.
  void on_frame(const pc::Frame& frame, const FrameRecord& record) override {
    if (trace_) trace_->write(record);
    if (gif_ && error_.empty()) {
      try {
        gif_->on_frame(frame);
      } catch (const std::exception& e) {
        failed(e);
      }
    }
  }

  // Pictures of frames that no shot names are passed over. One frame may have several files,
  // written in command-line order until one fails.
  void on_picture(std::uint64_t frame, const Picture& picture) override {
    auto files = shots_.find(frame);
    if (files == shots_.end()) return;
    for (const auto& file : files->second) write(file, picture);
  }

  void write(const std::filesystem::path& file, const Picture& picture) {
    try {
      WritePng(file, picture.width, picture.height, picture.rgba);
    } catch (const std::exception& e) {
      failed(e);
    }
  }

  const std::string& error() const { return error_; }

 private:
  // A later failure does not overwrite the first message, which is the one that tells why the run
  // stopped.
  void failed(const std::exception& e) {
    if (error_.empty()) error_ = e.what();
    throw pc::PowerOff{};
  }

  // Either pointer is null when that output was not asked for. Both point into objects that Record
  // keeps alive for longer than the observer.
  FrameTrace* trace_;
  GifRecording* gif_;
  std::map<std::uint64_t, std::vector<std::filesystem::path>> shots_;
  std::string error_;
};

}  // namespace

// Goes through the arguments once. Repeated --keys and --shot add up, while for the other options
// that take a value the last one given wins.
RecorderOptions ParseRecorderOptions(const std::vector<std::string>& args) {
  RecorderOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    // Moves i on, so the loop does not see the value as an option. The name in option stays right
    // because it refers to the element itself and not to i.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError(option + " needs a value");
      return args[++i];
    };
    if (option == "--dir") {
      options.dir = value();
      std::error_code ec;
      // With the error_code form a path that cannot be examined counts as no folder, and no
      // filesystem exception escapes.
      if (!std::filesystem::is_directory(options.dir, ec)) {
        throw UsageError("--dir: " + options.dir.string() + " is not a folder");
      }
    } else if (option == "--keys") {
      try {
        options.keys.parse(value());
      } catch (const KeyScriptError& e) {
        // The script's own error type is turned into UsageError, so a caller has one type to catch
        // for a bad command line.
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
  // Tested after the loop so that --gif may follow --gif-every. A value of 1 passes without a GIF,
  // as it cannot be told from the default.
  if (options.gif_every != 1 && !options.gif) throw UsageError("--gif-every needs --gif FILE.gif");
  return options;
}

RecorderResult Record(const RecorderOptions& options, const pc::Font& font,
                      const viewer::DocumentCheck& built_in) {
  // Trace and GIF are set up before the session starts and must outlive it, because the observer
  // holds plain pointers to them.
  std::optional<FrameTrace> trace;
  if (options.trace) trace.emplace(*options.trace);

  std::optional<GifRecording> gif;
  if (options.gif) gif.emplace(*options.gif, options.gif_every);

  SessionOptions session;
  session.dir = options.dir;
  session.keys = options.keys;
  session.frames = options.frames;
  session.realtime = options.realtime;
  session.dos_version = options.dos_version;
  session.stdout_file = options.stdout_file;
  // A pair given with --integrity takes precedence over the built-in one.
  session.check = options.integrity.value_or(built_in);
  session.font = &font;
  // The session has to know beforehand which pictures to keep: numbered frames go into a set, so
  // two shots of frame 60 ask for one capture.
  for (const Shot& shot : options.shots) {
    if (shot.frame) {
      session.capture.insert(*shot.frame);
    } else {
      session.capture_final = true;
    }
  }
  // The function itself is handed over, not its result, so the session can ask again and again
  // while it runs.
  session.leave_requested = LeaveRequested;

  RecordingObserver observer(options, trace ? &*trace : nullptr, gif ? &*gif : nullptr);
  RecorderResult result = RunSession(session, &observer);
  if (observer.error().empty() && result.final_picture) {
    for (const Shot& shot : options.shots) {
      if (!shot.frame) observer.write(shot.file, *result.final_picture);
    }
  }
  if (!observer.error().empty()) throw std::runtime_error(observer.error());
  if (trace) trace->close();
  if (gif) gif->finish();
  return result;
}

}  // namespace host
