#include "viewer/viewer_harness.h"

#include <stdexcept>

#include "runtime/pc/dos.h"
#include "runtime/pc/frame.h"
#include "runtime/pc/kbc.h"
#include "runtime/pc/machine.h"
#include "runtime/pc/pic.h"
#include "support/test_support.h"

namespace viewer_testing {

namespace {

class Recorder : public pc::FrameSink, public pc::KeySource {
 public:
  explicit Recorder(ViewerRun& run) : run_(run) {}

  void on_frame(const pc::Frame& frame) override {
    FrameRecord r;
    r.number = frame.number;
    r.graphics = frame.graphics;
    r.start = frame.start_address;
    r.split = frame.line_compare;
    for (int i = 0; i < 3; ++i) r.dac7[i] = frame.dac7[static_cast<std::size_t>(i)];
    run_.frames.push_back(r);
    if (run_.capture.count(frame.number)) {
      Picture& p = run_.pictures[frame.number];
      p.width = frame.width;
      p.height = frame.height;
      p.rgba.assign(static_cast<std::size_t>(frame.width * frame.height), 0);
      frame.render(p.rgba);
    }
    if (frame.number >= run_.max_frames && !stopping_) {
      stopping_ = true;
      throw pc::PowerOff{};
    }
  }

  void on_frame(std::uint64_t number, pc::Kbc& kbc) override {
    auto it = run_.keys.find(number);
    if (it == run_.keys.end()) return;
    for (std::uint8_t byte : it->second) kbc.receive(byte);
  }

  void wait(std::chrono::steady_clock::time_point, pc::Kbc&) override {}

 private:
  ViewerRun& run_;
  bool stopping_ = false;
};

}  // namespace

ViewerRun& ViewerRun::Press(std::uint64_t at, std::uint8_t code, std::uint64_t hold) {
  keys[at].push_back(code);
  keys[at + hold].push_back(static_cast<std::uint8_t>(code | 0x80));
  return *this;
}

ViewerRun& ViewerRun::Run() {
  testing_support::ScratchDir dir;
  if (document) dir.write(document_name, *document);
  const viewer::DocumentCheck used =
      check ? *check : (document ? ComputeCheck(*document, 20) : viewer::DocumentCheck{20, 0});

  Recorder recorder(*this);
  pc::MachineConfig config;
  config.current_dir = dir.path();
  config.font = &testing_support::ConsoleFont();
  pc::Machine machine(config, &recorder, &recorder);
  outcome = rt::RunProgram(machine, [&](rt::Runtime& runtime) { viewer::RunViewer(runtime, used); });
  if (outcome.ended && frames.size() < max_frames) machine.run_to_next_frame();

  text_rows.clear();
  text_attrs.clear();
  for (int row = 0; row < 25; ++row) {
    std::string line;
    for (int col = 0; col < 80; ++col) {
      const std::uint32_t cell = 0xb8000u + static_cast<std::uint32_t>((row * 80 + col) * 2);
      line.push_back(static_cast<char>(machine.bus_read8(cell)));
      if (col == 0) text_attrs.push_back(machine.bus_read8(cell + 1));
    }
    text_rows.push_back(line);
  }
  irq1_masked = machine.pic().irq_masked(1);
  return *this;
}

viewer::DocumentCheck ComputeCheck(const std::string& document, int items) {
  return document_tools::DocumentCheckOf(document, items);
}

std::string Lines(int lines) {
  std::string out;
  for (int i = 0; i < lines; ++i) out += "LINE " + std::to_string(i) + "\r\n";
  return out;
}

}  // namespace viewer_testing
