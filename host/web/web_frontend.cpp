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
void lystran_frame(const std::uint32_t* rgba, int width, int height, double number);
void lystran_trace(const char* lines, int size, int count);  // `count` trace lines, each ending in a newline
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
// Trace lines go to the page in chunks of about this size: a buffer that grew with a long run
// would be copied again and again as it grew.
constexpr std::size_t kTraceChunk = 32 * 1024;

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

void Draw(const host::Picture& picture, std::uint64_t number) {
  lystran_frame(picture.rgba.data(), picture.width, picture.height, static_cast<double>(number));
}

// What the page sees of a run: every frame's trace line, pictures on the canvas, the beeps.
class PageObserver : public host::SessionObserver {
 public:
  PageObserver(bool realtime, const pc::Font& font)
      : realtime_(realtime), readout_(font), last_yield_(Clock::now()) {}

  void on_start(pc::Machine& machine) override {
    machine.set_beeper([] { lystran_beep(); });
  }

  void on_frame(const pc::Frame& frame, const host::FrameRecord& record) override {
    {
      // Copied into a buffer that never grows: appending to a string costs a call that may throw,
      // and each of those goes out to JavaScript and back.
      const std::string line = host::TraceLine(record);
      if (trace_size_ + line.size() + 1 > sizeof trace_) hand_over();  // never with today's lines
      std::memcpy(trace_ + trace_size_, line.data(), line.size());
      trace_size_ += line.size();
      trace_[trace_size_++] = '\n';
      ++trace_lines_;
    }
    if (trace_size_ >= kTraceChunk) hand_over();
    if (const host::ScreenPage* page = readout_.on_frame(frame)) {
      lystran_page_text(page->text().c_str());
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

  // The trace lines since the last time go to the page, which sees them whenever it has control:
  // here, before every wait, and at the end.
  void hand_over() {
    if (trace_size_ == 0) return;
    lystran_trace(trace_, static_cast<int>(trace_size_), trace_lines_);
    trace_size_ = 0;
    trace_lines_ = 0;
  }

  void on_picture(std::uint64_t number, const host::Picture& picture) override {
    Draw(picture, number);
    drawn_generation_ = 0;
    lystran_shot(static_cast<double>(number));
  }

  // Every wait of the program. On the virtual clock (no deadline) the page gets control when it
  // is due; on the real clock until the deadline or a key, and idle until a key.
  void wait(const pc::Wait& wait, pc::Kbc& kbc) override {
    if (!wait.deadline) {
      if (!yield_due_) return;
      yield_due_ = false;
      hand_over();
      lystran_wait(0, 0);
      last_yield_ = Clock::now();
      return;
    }
    if (DeliverKeys(kbc)) return;
    hand_over();
    if (wait.idle) {
      lystran_wait(kIdleSleepMs, 1);
    } else {
      const double ms = std::chrono::duration<double, std::milli>(*wait.deadline - Clock::now()).count();
      if (ms > 0) lystran_wait(ms, 1);
    }
    DeliverKeys(kbc);
  }

 private:
  void draw(const pc::Frame& frame) {
    picture_.width = frame.width;
    picture_.height = frame.height;
    picture_.rgba.resize(static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height));
    frame.render(picture_.rgba);
    Draw(picture_, frame.number);
    drawn_generation_ = frame.generation;
  }

  bool realtime_;
  host::PageReadout readout_;
  host::Picture picture_;
  std::uint64_t drawn_generation_ = 0;
  bool yield_due_ = false;
  Clock::time_point last_yield_;
  // A chunk and room for one more line (a line is well under 256 bytes).
  char trace_[kTraceChunk + 256];
  std::size_t trace_size_ = 0;
  int trace_lines_ = 0;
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

int main(int argc, char** argv) {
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
    observer.hand_over();
    lystran_failed("The program ran out of memory and stopped.");
    return 1;
  } catch (const std::exception& e) {
    observer.hand_over();
    lystran_failed((std::string("The program stopped unexpectedly (") + e.what() + ").").c_str());
    return 1;
  }
  observer.hand_over();
  // Like the recorder's last shot: the run's final frame stays on the canvas.
  if (result.final_picture) Draw(*result.final_picture, result.frames);
  lystran_ended(host::ReportJson(result, shown ? &*shown : nullptr).c_str());
  return 0;
}
