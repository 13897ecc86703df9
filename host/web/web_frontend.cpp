// lystran in a web browser: the viewer on the emulated PC, drawn into the page's canvas, with the
// page's keyboard (and its on-screen keys) as the PC keyboard, and the page on screen handed over
// as text for screen readers. The page (page.js) fetches the document and the font, which main()
// takes as bytes (the document into a DOS folder held in memory), and calls main():
//
//   main()                                    the real clock, keys from the page
//   main("--frames", N, "--keys", SCRIPT,     the virtual clock and a key script, as the recorder
//        "--shots", "F,F,...")                runs; the frames named are left on the canvas for
//                                             the page to read back
//   either with "--document", NAME            a person's file (the page's file "document", NAME
//                                             as the person knows it) in place of nolt.txt,
//                                             prepared here as every front end prepares one
//
// Both are one scripted session; the browser differs only in where a frame goes and in what a
// wait of the program does: control goes back to the page's event loop (Asyncify), which is also
// where key events come from. lystran_wait is the one call that hands control back, and
// PageObserver::wait, where every wait of the program arrives, the one place it is made.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/session/key_script.h"
#include "host/common/memory_files.h"
#include "host/common/scancodes.h"
#include "host/document/document_prep.h"
#include "host/session/page_readout.h"
#include "host/session/scripted_session.h"
#include "pc/font.h"
#include "pc/kbc.h"
#include "pc/machine.h"
#include "viewer/document_check.h"

// The page's side (library.js).
extern "C" {
// A picture for the page's screen: `pixels` holds all of it, `width` x `height`, as colour numbers
// (one byte a pixel, shown through the 16 RGBA `colours`) or as RGBA (four bytes a pixel, `colours`
// null). Only the rows of `runs` runs (first, end, first, end, ... at `rows`) differ from what the
// screen was last given. The bytes stay where they are until the next picture, so a screen that
// lost its contents can draw them again.
void lystran_frame(const void* pixels, const std::uint32_t* colours, int width, int height, const std::int32_t* rows,
                   int runs, double number);
// Whether the page's screen takes graphics frames as colour numbers (it does the colours itself);
// otherwise it gets them as RGBA.
int lystran_screen_takes_colour_numbers();
void lystran_shot(double number);
void lystran_ended(const char* report_json);
void lystran_failed(const char* message);
// Key events since the last call: a USB usage, plus kKeyReleased for a release. They go to the
// machine as the window sends them (the main row's - and + also as the keypad's).
int lystran_take_keys(int* events, int max);
// Hands control to the page for `ms` milliseconds, or until a key event when `wake_on_key`. The
// only import that returns to the page's event loop (Asyncify).
void lystran_wait(double ms, int wake_on_key);
void lystran_beep();
// The page on screen as text (UTF-8), each time it comes to rest showing something new.
void lystran_page_text(const char* text);
// A file the page fetched: its size, or -1 when the page has none of that name; then its bytes.
int lystran_page_file_size(const char* name);
void lystran_page_file_copy(const char* name, std::uint8_t* into);
// What the page tells the person about the file shown ("showing the first 501 of 1200 lines"),
// empty when all of it is shown.
void lystran_note(const char* note);
// The page wants the run over (to start another): the viewer then leaves as on Esc.
int lystran_leave_requested();
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kDocumentFile = "nolt.txt";          // goes into the DOS folder
constexpr const char* kFontFile = "default8x16.psf";       // as the page fetched it
constexpr const char* kPersonsFile = "document";           // a person's file, as the page read it
constexpr int kKeyReleased = 0x100;

// Idle in the key loop (pc::Wait::idle) the page sleeps until a key comes, but still wakes this
// often, so the trace and the frame count stay current.
constexpr double kIdleSleepMs = 250;
// The virtual clock runs as fast as it computes; the page gets control back this often, at the
// program's next wait, to paint and to stay responsive. The clock is read every few frames only:
// reading it costs a call out.
constexpr auto kYieldEvery = std::chrono::milliseconds(100);
constexpr std::uint64_t kFramesBetweenClockReads = 64;
// The newest trace records kept for the page while nobody reads them (the page keeps as many
// lines once read).
constexpr std::size_t kTraceKept = 200000;

bool DeliverKeys(pc::Kbc& kbc) {
  int events[32];
  bool sent = false;
  for (;;) {
    const int n = lystran_take_keys(events, static_cast<int>(std::size(events)));
    for (int i = 0; i < n; ++i) {
      const int usage = events[i] & 0xff;
      const host::ScanBytes bytes =
          (events[i] & kKeyReleased) ? host::KeyboardBreak(usage) : host::KeyboardMake(usage);
      for (std::uint8_t b : bytes.view()) kbc.receive(b);
      sent |= bytes.count > 0;
    }
    if (n < static_cast<int>(std::size(events))) return sent;
  }
}

// What the page's screen shows, kept here so that a frame hands over only the rows that changed
// and the screen can always draw the whole picture again. Static storage: the screen may draw the
// last picture again after the run ended.
class PageScreen {
 public:
  // A frame as the CRT shows it, while it can be scanned.
  void show(const pc::Frame& frame) {
    if (frame.graphics && frame.width % 2 == 0) {
      show_graphics(frame);
      return;
    }
    rgba_.resize(Pixels(frame.width, frame.height));
    frame.render(rgba_);
    show_rgba(frame.width, frame.height, frame.number);
  }

  // A picture the session captured, rendered as the recorder renders it.
  void show(const host::Picture& picture, std::uint64_t number) {
    rgba_.assign(picture.rgba.begin(), picture.rgba.end());
    show_rgba(picture.width, picture.height, number);
  }

 // The next picture goes whole.
  void reset() { current_ = false; }

 private:
  // Changed rows this close together go as one run: a run costs the page a call.
  static constexpr int kRowGap = 4;

  static std::size_t Pixels(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  }

  // Eight bytes a step: this libc's memcmp goes byte by byte, and every frame compares all rows.
  static bool SameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t x, y;
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      if (x != y) return false;
    }
    for (; i < n; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }

  void show_graphics(const pc::Frame& frame) {
    const int width = frame.width, height = frame.height;
    const std::array<std::uint32_t, 16> colours = frame.colours();
    const bool numbers = lystran_screen_takes_colour_numbers() != 0;
    // A screen that gets RGBA needs every row again for other colours; one that gets colour
    // numbers only the colours.
    const bool whole = !current_ || numbers != numbers_shown_ || width != width_ || height != height_ ||
                       (!numbers && colours != colours_);
    const bool new_colours = colours != colours_;
    size(width, height);
    numbers_.resize(Pixels(width, height));
    const std::size_t row = static_cast<std::size_t>(width);
    // Never more runs than every other row: the runs' room was made for that (no allocation, and
    // so no call that may throw, in the scan).
    std::int32_t* runs = rows_.data();
    int count = 0;
    frame.scan_planar_lines([&](int y, const std::uint8_t* line) {
      std::uint8_t* kept = numbers_.data() + static_cast<std::size_t>(y) * row;
      if (!whole && SameBytes(kept, line, row)) return;
      std::memcpy(kept, line, row);
      if (count > 0 && y - runs[2 * count - 1] <= kRowGap) {
        runs[2 * count - 1] = y + 1;
      } else {
        runs[2 * count] = y;
        runs[2 * count + 1] = y + 1;
        ++count;
      }
    });
    colours_ = colours;
    current_ = true;
    numbers_shown_ = numbers;
    if (numbers) {
      if (count > 0 || new_colours) {
        lystran_frame(numbers_.data(), colours_.data(), width, height, runs, count, static_cast<double>(frame.number));
      }
      return;
    }
    if (count == 0) return;
    // Two pixels a step, through a table of colour pairs.
    for (unsigned i = 0; i < 256; ++i) {
      const std::uint32_t two[2] = {colours_[i & 15], colours_[i >> 4]};
      std::memcpy(&pairs_[i], two, sizeof two);
    }
    rgba_.resize(Pixels(width, height));
    for (int r = 0; r < count; ++r) {
      const std::size_t from_pixel = static_cast<std::size_t>(runs[2 * r]) * row;
      const std::size_t end_pixel = static_cast<std::size_t>(runs[2 * r + 1]) * row;
      const std::uint8_t* from = numbers_.data();
      std::uint32_t* to = rgba_.data();
      for (std::size_t i = from_pixel; i < end_pixel; i += 2) {
        std::memcpy(to + i, &pairs_[from[i] | from[i + 1] << 4], sizeof pairs_[0]);
      }
    }
    lystran_frame(rgba_.data(), nullptr, width, height, runs, count, static_cast<double>(frame.number));
  }

  // A whole RGBA picture, from rgba_. What the screen shows now is not the colour numbers kept:
  // the next graphics frame hands over all of its rows.
  void show_rgba(int width, int height, std::uint64_t number) {
    current_ = false;
    size(width, height);
    rows_[0] = 0;
    rows_[1] = height;
    lystran_frame(rgba_.data(), nullptr, width, height, rows_.data(), 1, static_cast<double>(number));
  }

  void size(int width, int height) {
    width_ = width;
    height_ = height;
    rows_.resize(static_cast<std::size_t>(height) + 2);
  }

  bool current_ = false;        // the screen shows numbers_ through colours_
  bool numbers_shown_ = false;  // as colour numbers (else as RGBA)
  int width_ = 0, height_ = 0;
  std::array<std::uint32_t, 16> colours_{};
  std::vector<std::uint8_t> numbers_;  // the last graphics frame's colour numbers
  std::vector<std::uint32_t> rgba_;    // the last picture in RGBA
  std::vector<std::int32_t> rows_;     // the runs of rows handed over last
  std::array<std::uint64_t, 256> pairs_{};
};

PageScreen screen;

// The run's frame records, kept as they are until the page reads its trace (lystran_trace_take):
// only then are they written as trace lines, which most runs never need. Static storage: the
// trace of a run that has ended can still be read.
class TraceRecords {
 public:
  void start() {
    records_.clear();
    frames_ = 0;
    dropped_ = 0;
  }

  void add(const host::FrameRecord& record) {
    ++frames_;
    if (records_.size() >= kTraceKept + kTraceKept / 10) {
      const std::size_t drop = records_.size() - kTraceKept;
      records_.erase(records_.begin(), records_.begin() + static_cast<std::ptrdiff_t>(drop));
      dropped_ += drop;
    }
    records_.push_back(record);
  }

  // The lines of the records kept, each ending in a newline; the records go.
  const std::string& take() {
    text_.clear();
    text_.reserve(records_.size() * 96);
    for (const host::FrameRecord& record : records_) {
      text_ += host::TraceLine(record);
      text_ += '\n';
    }
    records_.clear();
    return text_;
  }

  const char* text() const { return text_.data(); }
  std::uint64_t frames() const { return frames_; }
  std::uint64_t dropped() const { return dropped_; }

 private:
  std::vector<host::FrameRecord> records_;
  std::uint64_t frames_ = 0;
  std::uint64_t dropped_ = 0;  // records that went before anybody read them
  std::string text_;
};

TraceRecords trace;

// What the page sees of a run: every frame's trace record, pictures on the canvas, the beeps.
class PageObserver : public host::SessionObserver {
 public:
  PageObserver(bool realtime, const pc::Font& font)
      : realtime_(realtime), readout_(font), last_yield_(Clock::now()) {}

  void on_start(pc::Machine& machine) override {
    machine.set_beeper([] { lystran_beep(); });
  }

  void on_frame(const pc::Frame& frame, const host::FrameRecord& record) override {
    trace.add(record);
    if (const host::ScreenPage* page = readout_.on_frame(frame)) {
      // On the virtual clock pages come faster than the page gets control: it is given the last
      // one when it does (the next wait, the end), which is all it could show anyway.
      page_due_ = page;
      if (realtime_) hand_over_page();
    }
    if (frame.number == shot_) {
      // The shot is what the screen shows of the frame, drawn the way every frame is drawn.
      draw(frame);
      lystran_shot(static_cast<double>(frame.number));
      return;
    }
    if (realtime_) {
      // The page paints at its own rate; a frame that looks like the one before costs nothing.
      if (frame.generation != drawn_generation_) draw(frame);
      return;
    }
    if (frame.number % kFramesBetweenClockReads == 0 && Clock::now() - last_yield_ >= kYieldEvery) {
      // Drawn now, while the frame can be scanned; the page gets it at the next wait.
      if (frame.generation != drawn_generation_) draw(frame);
      yield_due_ = true;
    }
  }

  // A frame to keep comes here just before the frame itself.
  void on_picture(std::uint64_t number, const host::Picture& picture) override {
    (void)picture;
    shot_ = number;
  }

  // Every wait of the program. On the virtual clock (no deadline) the page gets control when it
  // is due; on the real clock until the deadline or a key, and idle until a key.
  void wait(const pc::Wait& wait, pc::Kbc& kbc) override {
    if (!wait.deadline) {
      if (!yield_due_) return;
      yield_due_ = false;
      hand_over_page();
      lystran_wait(0, 0);
      last_yield_ = Clock::now();
      return;
    }
    if (DeliverKeys(kbc)) return;
    if (wait.idle) {
      lystran_wait(kIdleSleepMs, 1);
    } else {
      const double ms = std::chrono::duration<double, std::milli>(*wait.deadline - Clock::now()).count();
      if (ms > 0) lystran_wait(ms, 1);
    }
    DeliverKeys(kbc);
  }

  // The page on screen, when it is one the page has not been given yet.
  void hand_over_page() {
    if (!page_due_) return;
    lystran_page_text(page_due_->text().c_str());
    page_due_ = nullptr;
  }

 private:
  void draw(const pc::Frame& frame) {
    screen.show(frame);
    drawn_generation_ = frame.generation;
  }

  bool realtime_;
  host::PageReadout readout_;
  const host::ScreenPage* page_due_ = nullptr;  // the readout's, until handed over
  std::uint64_t shot_ = 0;  // the frame on_picture announced
  std::uint64_t drawn_generation_ = 0;
  bool yield_due_ = false;
  Clock::time_point last_yield_;
};

struct BadArgument {
  std::string message;
};

std::uint64_t ParseCount(std::string_view name, std::string_view text) {
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n == 0) {
    throw BadArgument{std::string(name) + ": \"" + std::string(text) + "\" is not a frame number (1, 2, ...)"};
  }
  return n;
}

// Page arguments; throws BadArgument with the reason.
host::SessionOptions ParseArguments(const std::vector<std::string_view>& args) {
  host::SessionOptions options;
  options.realtime = args.empty();
  for (std::size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) throw BadArgument{std::string(args[i]) + " needs a value"};
    const std::string_view name = args[i], value = args[i + 1];
    if (name == "--frames") {
      options.frames = ParseCount("frames", value);
    } else if (name == "--keys") {
      try {
        options.keys.parse(value);
      } catch (const host::KeyScriptError& e) {
        throw BadArgument{std::string("keys: ") + e.what()};
      }
    } else if (name == "--shots") {
      for (std::size_t at = 0; at <= value.size() && !value.empty();) {
        const std::size_t comma = std::min(value.find(',', at), value.size());
        options.capture.insert(ParseCount("shots", value.substr(at, comma - at)));
        at = comma + 1;
      }
    } else {
      throw BadArgument{"unknown setting " + std::string(name)};
    }
  }
  return options;
}

// The page's "--document NAME", taken out of the session's settings (it changes nothing of them).
std::optional<std::string> TakeDocumentName(std::vector<std::string_view>& args) {
  std::optional<std::string> name;
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] != "--document") continue;
    name = std::string(args[i + 1]);
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    break;
  }
  return name;
}

std::optional<std::vector<std::uint8_t>> PageFile(const char* name) {
  const int size = lystran_page_file_size(name);
  if (size < 0) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (size > 0) lystran_page_file_copy(name, bytes.data());
  return bytes;
}

// The site holds the font decompressed (there is no zlib here); a compressed one is refused with a
// reason rather than parsed as garbage. Throws std::runtime_error with a message for the person at
// the page, who can do nothing about the site but tell its owner.
pc::Font PageFont() {
  const std::string name = kFontFile;
  const std::string unusable = "The character font of this site (" + name + ") cannot be used: ";
  const std::string remedy = ". The site's owner can rebuild it with scripts/build-web.sh.";
  const std::optional<std::vector<std::uint8_t>> bytes = PageFile(kFontFile);
  if (!bytes) {
    throw std::runtime_error("The character font of this site (" + name + ") is missing" + remedy);
  }
  if (bytes->size() >= 2 && (*bytes)[0] == 0x1f && (*bytes)[1] == 0x8b) {
    throw std::runtime_error(
        unusable + "it is gzip-compressed, and the page reads only an uncompressed font" + remedy);
  }
  try {
    return pc::Font::parse(*bytes, name);
  } catch (const std::runtime_error& e) {
    // The parser names the file before its reason; the message above names it already.
    std::string reason = e.what();
    const std::size_t at = reason.find(name + ": ");
    if (at != std::string::npos) reason.erase(0, at + name.size() + 2);
    throw std::runtime_error(unusable + reason + remedy);
  }
}

}  // namespace

// The page's side of the trace (page.js reads it when lystran.trace is read): the lines of the
// frames since the last call, their bytes at lystran_trace_text(); how many frames the run has
// shown; how many records went unread (the oldest, beyond kTraceKept).
extern "C" EMSCRIPTEN_KEEPALIVE int lystran_trace_take() {
  return static_cast<int>(trace.take().size());
}
extern "C" EMSCRIPTEN_KEEPALIVE const char* lystran_trace_text() {
  return trace.text();
}
extern "C" EMSCRIPTEN_KEEPALIVE double lystran_trace_frames() {
  return static_cast<double>(trace.frames());
}
extern "C" EMSCRIPTEN_KEEPALIVE double lystran_trace_dropped() {
  return static_cast<double>(trace.dropped());
}

int main(int argc, char** argv) {
  // A run starts afresh: the records of the last one go, and the page's screen is given the
  // whole first picture (a run given up for another did not show its last frames).
  trace.start();
  screen.reset();
  host::SessionOptions options;
  std::vector<std::string_view> args(argv + 1, argv + argc);
  const std::optional<std::string> document_name = TakeDocumentName(args);
  try {
    options = ParseArguments(args);
  } catch (const BadArgument& e) {
    lystran_failed(e.message.c_str());
    return 2;
  }

  std::optional<pc::Font> font;
  try {
    font = PageFont();
  } catch (const std::exception& e) {
    lystran_failed(e.what());
    return 1;
  }

  // A document that is not there is the program's business: it traps the error, as on the PC.
  host::MemoryFileSource dos_folder;
  options.check = viewer::DocumentCheck{static_cast<std::int16_t>(LYSTRAN_CHECK_ITEMS),
                                        static_cast<std::int16_t>(LYSTRAN_CHECK_TOTAL)};
  std::optional<host::ShownDocument> shown;
  if (document_name) {
    // The page hands over at most one byte more than a file read whole, to tell a longer one.
    std::optional<std::vector<std::uint8_t>> bytes = PageFile(kPersonsFile);
    if (!bytes) {
      lystran_failed(("the page has no bytes for " + *document_name).c_str());
      return 1;
    }
    const bool whole_file = bytes->size() <= document_prep::kWholeFileLimit;
    if (!whole_file) bytes->resize(document_prep::kWholeFileLimit);
    const document_prep::PreparedDocument prepared =
        document_prep::PrepareDocument(*bytes, {.whole_file = whole_file});
    dos_folder.put(kDocumentFile, prepared.bytes);
    options.check = prepared.check;
    shown = host::ShownDocument{*document_name, prepared.file_lines, prepared.shown_lines,
                                prepared.whole_file};
    lystran_note(document_prep::ShownLinesNote(prepared).c_str());
  } else if (auto document = PageFile(kDocumentFile)) {
    dos_folder.put(kDocumentFile, std::move(*document));
  }
  options.files = &dos_folder;
  options.font = &*font;
  options.leave_requested = [] { return lystran_leave_requested() != 0; };
  options.capture_final = !options.realtime;
  options.keep_captures = false;  // the page keeps each one as it comes (on_picture)
  PageObserver observer(options.realtime, *font);
  if (options.realtime) {
    options.frames = std::numeric_limits<std::uint64_t>::max();
    options.key_feed = [](std::uint64_t, pc::Kbc& kbc) { DeliverKeys(kbc); };
  }

  host::SessionResult result;
  try {
    result = host::RunSession(options, &observer);
  } catch (const std::bad_alloc&) {
    lystran_failed("The program ran out of memory and stopped.");
    return 1;
  } catch (const std::exception& e) {
    lystran_failed((std::string("The program stopped unexpectedly (") + e.what() + ").").c_str());
    return 1;
  }
  observer.hand_over_page();
  // Like the recorder's last shot: the run's final frame stays on the canvas.
  if (result.final_picture) screen.show(*result.final_picture, result.frames);
  lystran_ended(host::ReportJson(result, shown ? &*shown : nullptr).c_str());
  return 0;
}
