// lystran-bench: runs the benchmarks (Google Benchmark's own table first), then prints each figure
// beside its goal. Every benchmark runs five times and the median counts, unless the command line
// asks for something else. Missing a goal is reported, never an error: the exit status is 0.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// Collects one time per benchmark (the median of the repetitions when there are several) while the
// console shows everything as usual.
class CollectingReporter final : public benchmark::ConsoleReporter {
 public:
  // Entries are keyed by the function name alone, so the repetitions of one benchmark share an
  // entry and a later accepted run overwrites an earlier one.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string& name = run.run_name.function_name;
      // A failed run stores its message but no time, which is what lets GoalTable::missing tell a
      // failure from a benchmark that was not run.
      if (run.error_occurred) {
        errors_[name] = run.error_message;
        continue;
      }
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      // A median replaces the time of a plain run, and once single_ is false a later plain run
      // cannot replace it. With five plain runs and then their median, the fifth time stands until
      // the median overwrites it; the mean and the deviation are skipped.
      if (run.run_type == Run::RT_Iteration && seconds_.count(name) && !single_[name]) continue;
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      // The library gives the time per iteration in the benchmark's own unit, and a multiplier of
      // units per second: 40 in milliseconds becomes 40 / 1000 = 0.04 s.
      seconds_[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      single_[name] = run.run_type == Run::RT_Iteration;
      for (const auto& [counter, value] : run.counters) counters_[name][counter] = value;
    }
  }

  std::optional<double> seconds(const std::string& name) const {
    auto it = seconds_.find(name);
    if (it == seconds_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<double> counter(const std::string& name, const std::string& counter) const {
    auto it = counters_.find(name);
    if (it == counters_.end()) return std::nullopt;
    auto c = it->second.find(counter);
    if (c == it->second.end()) return std::nullopt;
    return c->second.value;
  }
  std::string error(const std::string& name) const {
    auto it = errors_.find(name);
    return it == errors_.end() ? std::string() : it->second;
  }

 private:
  std::map<std::string, double> seconds_;
  // True while the stored time is from a plain run, false once it is a median.
  std::map<std::string, bool> single_;
  std::map<std::string, std::map<std::string, benchmark::Counter>> counters_;
  std::map<std::string, std::string> errors_;
};

// The first matching line is enough. The text after its colon is taken without leading blanks;
// without the file or such a line the answer is "unknown".
std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) == 0) {
      auto colon = line.find(':');
      if (colon != std::string::npos) return line.substr(line.find_first_not_of(" \t", colon + 1));
    }
  }
  return "unknown";
}

std::string Format(double value, const char* unit) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f %s", value, unit);
  return text;
}

// A Markdown table cell: a bar would end it.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

struct Row {
  std::string figure;
  std::string measured;
  std::string goal;
  std::string verdict;
};

// Figures are looked up at the moment a row is asked for, so the table must be filled after the
// benchmarks have run, in the order it is to be shown. The reporter is held by reference and must
// outlive the table.
class GoalTable {
 public:
  explicit GoalTable(const CollectingReporter& reporter) : r_(reporter) {}

  // A time in milliseconds against an upper bound.
  void time(const std::string& figure, const std::string& name, double goal_ms) {
    auto s = r_.seconds(name);
    if (!s) return missing(figure, name, "< " + Format(goal_ms, "ms"));
    // The bound is strict here: exactly 40 ms against a goal of 40 is a miss, whereas ratio and
    // per_frame accept equality. The comparison uses the unrounded value.
    const double ms = *s * 1e3;
    add({figure, Format(ms, "ms"), "< " + Format(goal_ms, "ms"), verdict(ms < goal_ms)});
  }

  // There is no goal to miss, yet a benchmark that failed still counts as a miss through missing.
  void info(const std::string& figure, const std::string& name) {
    auto s = r_.seconds(name);
    if (!s) return missing(figure, name, "-");
    add({figure, Format(*s * 1e3, "ms"), "-", "info"});
  }

  // A ratio of two times; without a goal it is only shown.
  void ratio(const std::string& figure, const std::string& name, const std::string& limit,
             std::optional<double> goal) {
    const std::string goal_text = goal ? "<= " + Format(*goal, "x") : "-";
    auto a = r_.seconds(name);
    auto b = r_.seconds(limit);
    // The absent benchmark is the one named, the first if both are absent, because missing looks
    // up its error by that name.
    if (!a || !b) return missing(figure, a ? limit : name, goal_text);
    const double x = *a / *b;
    add({figure, Format(x, "x"), goal_text, goal ? verdict(x <= *goal) : "info"});
  }

  // What run `with` costs more than run `without`, a frame, in microseconds, against an upper bound.
  void per_frame(const std::string& figure, const std::string& with, const std::string& without, double frames,
                 double goal_us) {
    const std::string goal_text = "<= " + Format(goal_us, "us");
    auto a = r_.seconds(with);
    auto b = r_.seconds(without);
    if (!a || !b) return missing(figure, a ? without : with, goal_text);
    // The two runs should differ in the measured work alone. With 0.108 s against 0.100 s over
    // 2,000 frames, 0.008 / 2,000 * 1e6 gives 4 us; noise can make the result negative, which
    // passes.
    const double us = (*a - *b) / frames * 1e6;
    add({figure, Format(us, "us"), goal_text, verdict(us <= goal_us)});
  }

  void text(const std::string& figure, const std::string& measured) { add({figure, measured, "-", "info"}); }

  void write_markdown(const std::string& file) const {
    std::ofstream out(file, std::ios::trunc);
    out << "| Figure | Measured | Goal | |\n|---|---|---|---|\n";
    for (const Row& row : rows_) {
      std::string figure = row.figure;
      // Two leading spaces mark a figure as belonging to one above it. Markdown would drop them in
      // a cell, so they become entities there.
      if (figure.rfind("  ", 0) == 0) figure = "&nbsp;&nbsp;" + figure.substr(2);
      out << "| " << Escaped(figure) << " | " << Escaped(row.measured) << " | " << Escaped(row.goal) << " | "
          << Escaped(row.verdict) << " |\n";
    }
    if (!out) std::fprintf(stderr, "lystran-bench: cannot write %s\n", file.c_str());
  }

  void print() const {
    std::printf("\n%-58s %-20s %-14s %s\n", "Figure", "Measured", "Goal", "");
    std::printf("%s\n", std::string(102, '-').c_str());
    for (const Row& row : rows_) {
      std::printf("%-58s %-20s %-14s %s\n", row.figure.c_str(), row.measured.c_str(), row.goal.c_str(),
                  row.verdict.c_str());
    }
    if (missed_ > 0) {
      std::printf("\n%d goal(s) MISSED (see docs/PERFORMANCE.md for what holds them back).\n", missed_);
    } else {
      std::printf("\nEvery goal met.\n");
    }
  }

 private:
  // Counts the miss as a side effect, so it must be called once per row.
  std::string verdict(bool met) {
    if (!met) ++missed_;
    return met ? "ok" : "MISSED";
  }
  // A benchmark left out by a filter is not a miss; one that failed is.
  void missing(const std::string& figure, const std::string& name, const std::string& goal) {
    std::string why = r_.error(name);
    if (why.empty()) return add({figure, "not run", goal, ""});
    ++missed_;
    add({figure, "failed", goal, "MISSED: " + why});
  }
  void add(Row row) { rows_.push_back(std::move(row)); }

  const CollectingReporter& r_;
  std::vector<Row> rows_;
  int missed_ = 0;
};

bool Has(const std::vector<char*>& args, const std::string& prefix) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (std::string(args[i]).rfind(prefix, 0) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // --table_md=FILE is ours: the goal table as Markdown, for docs/PERFORMANCE.md.
  std::string markdown;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--table_md=", 0) == 0) {
      // 11 is the length of --table_md=. The argument is kept from the library, which would report
      // it as unrecognized; an empty name writes no file.
      markdown = arg.substr(11);
    } else {
      args.push_back(argv[i]);
    }
  }
  // args holds pointers into these two strings, so they are named variables that live until main
  // returns.
  std::string repetitions = "--benchmark_repetitions=5";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  // Our aggregates flag goes in only together with our repetitions: a caller who asks for a single
  // repetition gets no median, and the plain run's time is used.
  if (!Has(args, "--benchmark_repetitions")) {
    args.push_back(repetitions.data());
    if (!Has(args, "--benchmark_report_aggregates_only") &&
        !Has(args, "--benchmark_display_aggregates_only")) {
      args.push_back(aggregates.data());
    }
  }
  int count = static_cast<int>(args.size());
  // Removes the flags it knows from args and lowers count, so whatever remains after the program
  // name is an error.
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;

  std::printf("Machine: %ld cores, %s; build type %s\n", sysconf(_SC_NPROCESSORS_ONLN), CpuModel().c_str(),
              LYSTRAN_BENCH_BUILD_TYPE);
  if (std::string(LYSTRAN_BENCH_BUILD_TYPE) != "Release") {
    std::printf("Note: not a Release build; figures are only meaningful with -DCMAKE_BUILD_TYPE=Release.\n");
  }
  // Into a pipe or a file stdout is buffered; the flush brings the machine line out before the
  // long run starts.
  std::fflush(stdout);

  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  GoalTable table(reporter);
  // These rows are added only when there is a time; a benchmark left out or failed gives no row
  // here.
  if (auto s = reporter.seconds("BM_Scanout")) table.text("Scanout, 640x480 mode 12h frame with split", Format(*s * 1e6, "us"));
  if (auto s = reporter.seconds("BM_PictureMemset")) table.text("  memset of the 640x480x4 picture", Format(*s * 1e6, "us"));
  if (auto s = reporter.seconds("BM_PictureMemcpy")) table.text("  memcpy of the 640x480x4 picture", Format(*s * 1e6, "us"));
  if (auto s = reporter.seconds("BM_ScanoutAfterFullRewrite")) {
    table.text("  the same after rewriting all 38,400 visible bytes", Format(*s * 1e6, "us"));
  }
  table.ratio("  scanout / memset (memory-speed limit)", "BM_Scanout", "BM_PictureMemset", 2.0);
  table.ratio("  scanout / memcpy", "BM_Scanout", "BM_PictureMemcpy", std::nullopt);
  table.time("Page turn, speed 1, virtual clock, every frame scanned", "BM_PageTurnSpeed1", 40.0);
  if (auto f = reporter.counter("BM_PageTurnSpeed1", "frames")) {
    table.text("  frames in the turn", std::to_string(static_cast<long>(*f)) + " (338 expected)");
  }
  table.info("  the same turn without scanout", "BM_PageTurnSpeed1NoScanout");
  table.time("BIOS: one page of 19 x 79 characters in mode 12h", "BM_BiosPage", 0.2);
  table.time("Headless start to the key loop, shipped document", "BM_StartToKeyLoop", 5.0);
  table.info("  console font load (before the machine starts)", "BM_FontLoad");
  table.time("10,000 idle frames in the key loop", "BM_IdleFrames10000", 100.0);
  // The frame count must match the frames the benchmark records: 101 to 2,100 is 2,000 here, 101
  // to 700 is 600 below.
  table.per_frame("GIF of a still screen, cost a frame (2,000 frames)", "BM_StillRunGif", "BM_StillRun", 2000,
                  5.0);
  table.per_frame("GIF while turning pages, cost a frame (600 frames)", "BM_TurningRunGif", "BM_TurningRun", 600,
                  250.0);
  table.time("Preparing a person's file: the shipped document", "BM_PrepareShippedDocument", 20.0);
  table.time("  a 3 GB sparse file", "BM_PrepareSparse3GB", 20.0);
  table.ratio("  sparse / shipped", "BM_PrepareSparse3GB", "BM_PrepareShippedDocument", 2.0);
  table.print();
  if (!markdown.empty()) table.write_markdown(markdown);
  return 0;
}
