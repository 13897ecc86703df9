// Fuzz target: the whole viewer, headless on the virtual clock, on arbitrary document bytes and
// arbitrary key bytes. The integrity pair is made to fit the document (N from the input, T from
// the reading model), so that most documents pass the test and reach the screen and the key loop.
// Every frame is watched (reliability::WatchViewer): the key loop's invariants, the display start
// resting between page turns and following their shape, and at the end the farewell, exit code 0,
// IRQ1 unmasked and everything given back.
//
// Input: byte 0: N - 1; byte 1: bit 0 makes T wrong by one, bits 1-2 pick the spelling of the
// document's name; byte 2: the number k of key events (k & 15); then k pairs (frames to wait,
// byte the keyboard sends); the rest is the document. Esc follows the last event and stays held.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "reliability/reading_model.h"
#include "reliability/viewer_watch.h"
#include "pc/kbc.h"

namespace {

constexpr const char* kNames[4] = {"nolt.txt", "NOLT.TXT", "Nolt.Txt", "nOLT.tXT"};
constexpr std::uint64_t kLeaveFrames = 1500;  // compose, one turn at speed 1, the farewell

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "viewer: %s\n", what.c_str());
  std::abort();
}

reliability::RunFolder& Folder() {
  static reliability::RunFolder folder;
  return folder;
}

struct KeyEvent {
  std::uint64_t frame;
  std::uint8_t byte;
};

// The lines the load must hold: the first 501 lines of the document as the model reads them.
std::vector<std::string> ModelLines(const std::string& document) {
  reliability::ReadingModel model(document);
  std::vector<std::string> lines;
  while (lines.size() < 501 && !model.AtEnd()) lines.push_back(*model.ReadLine());
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int items = data[0] + 1;
  const bool wrong_total = data[1] & 1;
  const char* name = kNames[(data[1] >> 1) & 3];
  const std::size_t key_count = std::min<std::size_t>(data[2] & 15, (size - 3) / 2);

  std::vector<KeyEvent> events;
  std::uint64_t frame = 1;
  for (std::size_t i = 0; i < key_count; ++i) {
    frame += data[3 + 2 * i];
    events.push_back({frame, data[4 + 2 * i]});
  }
  events.push_back({frame + 1, 0x01});
  const std::size_t doc_at = 3 + 2 * key_count;
  const std::string document(reinterpret_cast<const char*>(data + doc_at), size - doc_at);

  const reliability::ModelCheck model = reliability::ModelIntegrity(document, items);
  viewer::DocumentCheck check{static_cast<std::int16_t>(items), 0};
  if (model.total) check.total = static_cast<std::int16_t>(*model.total + (wrong_total ? 1 : 0));

  reliability::RunFolder& folder = Folder();
  folder.put_document(name, document);

  std::size_t next = 0;
  reliability::WatchOptions options;
  options.dir = folder.path();
  options.check = check;
  options.max_frames = events.back().frame + kLeaveFrames;
  options.keys = [&](std::uint64_t at, pc::Kbc& kbc) {
    for (; next < events.size() && events[next].frame == at; ++next) kbc.receive(events[next].byte);
  };
  const reliability::WatchResult run = reliability::WatchViewer(options);
  if (!run.ok()) Fail(run.faults_text());

  // Documents far larger than the fuzzer's inputs may fill the string space (error 14) instead.
  if (run.outcome.trapped == 14 && document.size() > 20000) return 0;
  const bool shown = model.total && !wrong_total;
  if (!model.total && run.outcome.trapped != 62) {
    Fail("fewer than N items, yet trapped " +
         (run.outcome.trapped ? std::to_string(*run.outcome.trapped) : std::string("nothing")));
  }
  if (model.total && run.outcome.trapped) Fail("trapped error " + std::to_string(*run.outcome.trapped));
  if (run.composed != shown) Fail(shown ? "a document that passes was not shown" : "a refused document was shown");
  if (shown) {
    const reliability::Loaded& loaded = *run.loaded;
    const std::vector<std::string> lines = ModelLines(document);
    if (loaded.checkTotal != check.total) Fail("checkTotal " + std::to_string(loaded.checkTotal));
    if (loaded.lineCount != static_cast<int>(lines.size())) {
      Fail("lineCount " + std::to_string(loaded.lineCount) + ", want " + std::to_string(lines.size()));
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (loaded.lines[i] != lines[i]) Fail("LineTable entry " + std::to_string(i) + " differs from the document");
    }
    if (loaded.fileName != "NOLT.TXT    ") Fail("fileName \"" + loaded.fileName + "\"");
  }
  return 0;
}
