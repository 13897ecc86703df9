/*
 * Turns the recorder's command line into options, checks the requested outputs, runs one session
 * and publishes the files together at the end. ParseRecorderOptions judges the arguments; Record
 * then calls CheckRecorderOutputs and ReserveDescriptors before it opens one OutputFile for each
 * output. During the run a RecordingObserver feeds the trace, the GIF and the numbered shots, and
 * keeps the first failure as text, since it stops the session by throwing a PowerOff without a
 * message. Only when the session has ended and each output has its content does Record reach
 * PublishAll; an exception before that skips it.
 */
#include "host/recorder/recorder.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <system_error>

#include "host/common/folder_files.h"
#include "host/common/output_byte_sink.h"
#include "host/common/memory_files.h"
#include "host/document/document_prep.h"
#include "host/common/leave_signals.h"
#include "host/common/output_file.h"
#include "host/formats/gif_recording.h"
#include "host/formats/png_writer.h"
#include "host/recorder/frame_trace.h"
#include "pc/dos.h"
#include "pc/machine.h"

namespace host {

const char* const kRecorderUsage =
    "usage: lystran-record [options]\n"
    "Runs the viewer headless and prints one JSON object describing how it ended.\n"
    "  --dir DIR              run in DIR (default: the current directory)\n"
    "  --document FILE        show FILE instead of DIR's nolt.txt: any text file, prepared for\n"
    "                         the viewer in memory (code page 437, lines wrapped at 79 columns,\n"
    "                         the first 501 kept) and let in with the integrity pair a build\n"
    "                         for it would have; the report then says which file and how many\n"
    "                         of its lines were shown. Not with --dir\n"
    "  --keys \"F:ITEM[,ITEM...] ...\"\n"
    "                         at the start of frame F the keyboard sends the items, in order;\n"
    "                         may be given more than once. An item is a hex byte HH (a set-1\n"
    "                         scan code: 50, D0, E0) or a key NAME[/N]: its make code at frame F,\n"
    "                         its break code N frames later (default 1), with E0 for grey keys;\n"
    "                         N follows the last slash: kp//3 holds keypad / for 3 frames.\n"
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
    "  --gif-start F          the GIF begins with frame F (default 1): frames F, F+K, F+2K, ...\n"
    "  --integrity N:T        the integrity test reads N items and expects the total T\n"
    "  --dos-version X.Y      the DOS version the program sees (default 5.0)\n"
    "  --stdout-file PATH     the program's standard output goes to PATH\n"
    "  --realtime             run on the real clock (adds \"t_ns\" to the trace)\n"
    "Output files replace their targets only when the run is over and they are complete.\n"
    "Exit status: 0 it ran, 1 an output could not be written (or the font is missing, or the\n"
    "--document FILE cannot be read: a message names it and says why), 2 a bad command line,\n"
    "an output on the document or on another output, a file this run cannot replace keeping\n"
    "its owner and group, or more outputs than files may be open,\n"
    "128+N ended at once by signal N (a second SIGINT/SIGTERM/SIGHUP, SIGQUIT, or another\n"
    "signal that would end the process).\n";

// A new option without a value has to be entered in kFlags as well as in ParseRecorderOptions,
// where each known option but --realtime consumes the argument after it.
ArgumentsAnswer AnswerRecorderArguments(std::span<const std::string> args) {
  static constexpr std::string_view kFlags[] = {"--realtime"};  // the options without a value
  return AnswerOptionArguments(args, "lystran-record", kRecorderUsage, kFlags);
}

namespace {

// The end pointer must reach the end of the text, so "12x" fails even though from_chars reads 12
// from it. A number too large for T fails through ec.
template <typename T>
bool ParseDecimal(std::string_view text, T& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// Shared by --frames, --gif-start and --shot. Zero is refused, which lets the code below rely on
// frame numbers starting at 1.
std::uint64_t ParseFrameNumber(const std::string& option, std::string_view text) {
  std::uint64_t n = 0;
  if (!ParseDecimal(text, n) || n == 0) {
    throw UsageError(option + ": \"" + std::string(text) + "\" is not a frame number (1, 2, ...)");
  }
  return n;
}

// Differs from ParseFrameNumber only in its message; a count of zero would keep no frame at all.
std::uint64_t ParseCount(const std::string& option, std::string_view text) {
  std::uint64_t n = 0;
  if (!ParseDecimal(text, n) || n == 0) {
    throw UsageError(option + ": \"" + std::string(text) + "\" is not a count (1, 2, ...)");
  }
  return n;
}

// Text without a colon or with nothing after it is refused. "last:end.png" leaves the frame empty,
// and Record later sorts shots by whether it is set.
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

// The range test comes before the casts to 16 bits: "501:-32768" passes, while "501:40000" is
// refused and not wrapped.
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
  // The empty fraction is only a placeholder, since a missing dot is refused just below.
  const std::string_view fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  if (dot == std::string_view::npos || !ParseDecimal(text.substr(0, dot), major) || major > 255 ||
      fraction.size() > 2 || !ParseDecimal(fraction, minor)) {
    throw UsageError("--dos-version: expected X.Y (for example 5.0 or 3.30), got \"" +
                     std::string(text) + "\"");
  }
  // A single digit counts tenths: "2.1" becomes 10 hundredths, the same as "2.10", and "5.0" stays
  // 0.
  if (fraction.size() == 1) minor *= 10;
  return {static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor)};
}

// What the recorder does with the frames: trace lines, the GIF and the numbered pictures. An
// output that cannot be written stops the run: its file was asked for, the rest is moot.
class RecordingObserver final : public SessionObserver {
 public:
  // The observer owns none of these. Null means that the output was not asked for, and the map
  // holds plain pointers to files that Record keeps until after the run.
  RecordingObserver(FrameTrace* trace, GifRecording* gif,
                    std::map<std::uint64_t, std::vector<OutputFile*>> shots)
      : trace_(trace), gif_(gif), shots_(std::move(shots)) {}

  // Once a failure is noted, further frames are ignored. The trace goes first, so a frame that the
  // GIF cannot take still has its trace line.
  void on_frame(const pc::Frame& frame, const FrameRecord& record) override {
    if (!error_.empty()) return;
    try {
      if (trace_) trace_->write(record);
      if (gif_) gif_->on_frame(frame);
    } catch (const std::exception& e) {
      failed(e);
    }
  }

  // Called with the frames put into session.capture. The first file that fails ends the loop,
  // because failed throws out of it.
  void on_picture(std::uint64_t frame, const Picture& picture) override {
    auto files = shots_.find(frame);
    if (files == shots_.end() || !error_.empty()) return;
    for (OutputFile* file : files->second) {
      try {
        WritePng(*file, picture.width, picture.height, picture.rgba);
      } catch (const std::exception& e) {
        failed(e);
      }
    }
  }

  // Copies the error number out while the machine is at hand; Record asks for it once the session
  // has returned.
  void on_end(pc::Machine& machine, const rt::ProgramOutcome&) override {
    stdout_error_ = machine.dos().stdout_error();
  }

  const std::string& error() const { return error_; }
  int stdout_error() const { return stdout_error_; }

 private:
  // Keeps the first message only, then unwinds the session. Record tells a failed output from a
  // normal end by whether error_ is empty.
  void failed(const std::exception& e) {
    if (error_.empty()) error_ = e.what();
    throw pc::PowerOff{};
  }

  FrameTrace* trace_;
  GifRecording* gif_;
  std::map<std::uint64_t, std::vector<OutputFile*>> shots_;
  std::string error_;
  // Zero means that the program's standard output met no error.
  int stdout_error_ = 0;
};

// The name the viewer opens its document by.
constexpr std::string_view kDocumentName = "nolt.txt";

// Whether DOS could take `name` for the document. Wider than this DOS's own lookup on purpose:
// trailing blanks and a final dot, blanks before the dot, and the 8.3 cut a real DOS makes of a
// longer name all count, so no spelling of it can slip through.
bool SpellsDocumentName(std::string name) {
  auto trim = [](std::string& s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
  };
  // Traced for "NOLT.TXT. ": the blank goes, then one final dot, the rest splits into "NOLT" and
  // "TXT", and lower case makes it a match.
  trim(name);
  if (!name.empty() && name.back() == '.') name.pop_back();
  const auto dot = name.find('.');
  std::string base = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  // A second dot rules the name out, so "nolt.txt.bak" is an ordinary file.
  if (ext.find('.') != std::string::npos) return false;
  trim(base);
  trim(ext);
  if (base.size() > 8) base.resize(8);
  // The cut makes "nolt.txt2" count as the document, because its extension shrinks to "txt".
  if (ext.size() > 3) ext.resize(3);
  // Only A to Z are changed, so the result does not depend on the locale.
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
  };
  return lower(base) + "." + lower(ext) == kDocumentName;
}

// Device and inode together identify a file whatever path leads to it, so hard links and
// differently spelled paths compare equal.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};

// With follow a symbolic link gives the identity of its target, without it that of the link
// itself. A path that cannot be examined, such as a file not yet created, gives nullopt. Two empty
// results compare equal, so callers must rule that case out first.
std::optional<FileId> IdOf(const std::filesystem::path& p, bool follow = true) {
  struct stat st {};
  if ((follow ? ::stat(p.c_str(), &st) : ::lstat(p.c_str(), &st)) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

// A bare name such as "out.gif" has an empty parent path, which stat would refuse; "." stands for
// the same folder.
std::filesystem::path FolderOf(const std::filesystem::path& p) {
  return p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
}

// Falls back to the path as given when no absolute form can be made.
std::filesystem::path Absolute(const std::filesystem::path& p) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(p, ec);
  return ec ? p : absolute;
}

// Every output holds a descriptor from before the run to its end. The soft limit is raised as far
// as the hard one allows; beyond that the run is refused before it begins.
void ReserveDescriptors(std::size_t outputs) {
  constexpr rlim_t kOwnFiles = 16;  // the standard streams, the document, the font, the program's own
  // Three outputs, for example, need a limit of 19.
  const rlim_t wanted = static_cast<rlim_t>(outputs) + kOwnFiles;
  rlimit files {};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY || files.rlim_cur >= wanted) return;
  // Raises the soft limit no further than needed, and never above the hard one.
  files.rlim_cur = files.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, files.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &files);
  // The limit is read back, so what the system really granted decides. With 300 outputs and a hard
  // limit of 256, 316 are wanted, 256 are granted and the run is refused.
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < wanted) {
    throw UsageError(std::to_string(outputs) + " output files, but this process may have only " +
                     std::to_string(files.rlim_cur) + " files open at once (ulimit -n), " +
                     std::to_string(kOwnFiles) + " of them its own: ask for fewer outputs or raise the limit");
  }
}

}  // namespace

// Compares files in two ways, because neither is enough alone: by normalised path, which also
// works for files that do not exist yet, and by device and inode, which sees through hard links. A
// conflict is thrown as UsageError quoting the option as it was typed.
void CheckRecorderOutputs(const RecorderOptions& options) {
  struct Output {
    std::string option;  // as the user wrote it: "--trace x.jsonl"
    // Here given is the path from the command line, resolved is what ResolveOutputTarget makes of
    // it, and key is the form used for comparing.
    std::filesystem::path given, resolved, key;
    std::optional<FileId> id;
  };
  std::vector<Output> outputs;
  // The option text ends in its separator, so that the path can be appended: "--shot 60:" and
  // "a.png" give "--shot 60:a.png".
  auto add = [&](const std::string& option, const std::filesystem::path& path) {
    Output o{option + path.string(), path, ResolveOutputTarget(path), {}, {}};
    std::error_code ec;
    // Links in the part of the path that exists are resolved and the rest is tidied, so
    // "x/../a.gif" and "a.gif" get the same key before either file is there.
    o.key = std::filesystem::weakly_canonical(std::filesystem::absolute(o.resolved, ec), ec);
    if (ec) o.key = o.resolved.lexically_normal();
    o.id = IdOf(o.resolved);
    outputs.push_back(std::move(o));
  };
  if (options.trace) add("--trace ", *options.trace);
  if (options.gif) add("--gif ", *options.gif);
  for (const Shot& shot : options.shots) {
    add("--shot " + (shot.frame ? std::to_string(*shot.frame) : std::string("last")) + ":", shot.file);
  }
  if (options.stdout_file) add("--stdout-file ", *options.stdout_file);

  for (std::size_t i = 0; i < outputs.size(); ++i) {
    for (std::size_t j = i + 1; j < outputs.size(); ++j) {
      const Output &a = outputs[i], &b = outputs[j];
      // Both identities must be present, or two files not yet created would pass for the same one.
      if (a.key == b.key || (a.id && b.id && *a.id == *b.id)) {
        throw UsageError(a.option + " and " + b.option + " are the same file: give each output a file of its own");
      }
    }
  }

  if (options.document) {
    // The person's file is only ever read: an output replacing it would lose it.
    std::error_code ec;
    auto key = std::filesystem::weakly_canonical(std::filesystem::absolute(*options.document, ec), ec);
    if (ec) key = options.document->lexically_normal();
    // The same two tests as between outputs, so a hard link to the document is recognised under
    // another name.
    const std::optional<FileId> id = IdOf(*options.document);
    for (const Output& o : outputs) {
      if (o.key == key || (o.id && id && *o.id == *id)) {
        throw UsageError(o.option + " is the file shown (--document " + options.document->string() +
                         "): write the output elsewhere");
      }
    }
    return;
  }

  // The files the program could open as its document: every entry of --dir DOS would take for
  // it, followed through a link or not.
  const std::optional<FileId> dir = IdOf(options.dir);
  // An entry that is a link adds two identities, its own and its target's, since replacing either
  // would change what the program reads.
  std::vector<FileId> documents;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(options.dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!SpellsDocumentName(it->path().filename().string())) continue;
    for (bool follow : {true, false}) {
      if (auto id = IdOf(it->path(), follow)) documents.push_back(*id);
    }
  }
  for (const Output& o : outputs) {
    bool document = false;
    // Judges by name and folder, which also catches an output that does not exist yet: "--trace
    // NOLT.TXT" would create the document in the folder. The test of dir keeps two unreadable
    // folders from counting as equal.
    for (const auto& p : {o.given, o.resolved}) {
      if (dir && SpellsDocumentName(p.filename().string()) && IdOf(FolderOf(p)) == dir) document = true;
    }
    // Judges by identity, which catches an existing document reached under some other name.
    for (const FileId& d : documents) {
      if (o.id == d || IdOf(o.given, false) == d) document = true;
    }
    if (document) {
      throw UsageError(o.option + " is the document the program reads (" + std::string(kDocumentName) +
                       " in --dir " + options.dir.string() + "): write the output elsewhere");
    }
  }

  // A replaced file keeps its owner and group; where this run could not keep them it is refused
  // now, not found out at the end (a sticky folder refuses the rename itself).
  for (const Output& o : outputs) {
    if (const std::string problem = ReplacementProblem(o.given); !problem.empty()) {
      throw UsageError(o.option + ": " + problem + ": write the output elsewhere, or run as its owner");
    }
  }
}

// Checks each option as it comes, and leaves rules that join two options until after the loop, so
// their order on the command line does not matter.
RecorderOptions ParseRecorderOptions(const std::vector<std::string>& args) {
  RecorderOptions options;
  // The path alone cannot show whether --dir was given, because the user may name the default
  // folder explicitly.
  bool dir_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    // Takes the next argument as it stands, even one that begins with a dash, and advances i past
    // it. The reference in option is bound to the element, so it still names the option
    // afterwards.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError(option + " needs a value");
      return args[++i];
    };
    if (option == "--dir") {
      options.dir = value();
      dir_given = true;
      std::error_code ec;
      if (!std::filesystem::is_directory(options.dir, ec)) {
        throw UsageError("--dir: " + options.dir.string() + " is not a folder");
      }
    } else if (option == "--document") {
      options.document = value();
    } else if (option == "--keys") {
      try {
        // Each --keys adds to the script built so far, and --shot appends likewise; the other
        // options that take a value keep the last one given.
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
    } else if (option == "--gif-start") {
      options.gif_start = ParseFrameNumber(option, value());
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
  if (dir_given && options.document) {
    throw UsageError("--dir and --document: the viewer shows one document, give one of them");
  }
  // The value 1 stands for not given here, so "--gif-every 1" and "--gif-start 1" pass without
  // --gif.
  if (options.gif_every != 1 && !options.gif) throw UsageError("--gif-every needs --gif FILE.gif");
  if (options.gif_start != 1 && !options.gif) throw UsageError("--gif-start needs --gif FILE.gif");
  return options;
}

RecorderResult Record(const RecorderOptions& options, const pc::Font& font,
                      const viewer::DocumentCheck& built_in,
                      const document_prep::PreparedDocument* document) {
  // A logic_error, because this is a mistake in the calling code and not in the command line. The
  // uses of document further down rely on this test.
  if (options.document && !document) {
    throw std::logic_error("host::Record: --document given without the prepared document");
  }
  CheckRecorderOutputs(options);
  // The sum has to match the calls of open below, one for each output; a new kind of output must
  // be added in both places.
  ReserveDescriptors((options.trace ? 1 : 0) + (options.gif ? 1 : 0) + options.shots.size() +
                     (options.stdout_file ? 1 : 0));

  // Every output is opened before the run, so a folder that is missing or closed to us fails it
  // before it has begun; a failure from here on leaves all the targets as they were.
  std::vector<std::unique_ptr<OutputFile>> files;
  // The files are held by unique_ptr, so the plain pointers given out here stay valid while the
  // vector grows.
  auto open = [&files](const std::filesystem::path& target) {
    files.push_back(std::make_unique<OutputFile>(target));
    return files.back().get();
  };
  OutputFile* trace_file = options.trace ? open(*options.trace) : nullptr;
  OutputFile* gif_file = options.gif ? open(*options.gif) : nullptr;
  // Shots are sorted by when they can be written: numbered ones during the run, grouped by frame,
  // and those of the last frame after it.
  std::map<std::uint64_t, std::vector<OutputFile*>> numbered_shots;
  std::vector<OutputFile*> last_shots;
  for (const Shot& shot : options.shots) {
    OutputFile* file = open(shot.file);
    if (shot.frame) {
      numbered_shots[*shot.frame].push_back(file);
    } else {
      last_shots.push_back(file);
    }
  }
  OutputFile* stdout_file = options.stdout_file ? open(*options.stdout_file) : nullptr;

  std::optional<FrameTrace> trace;
  if (trace_file) trace.emplace(*trace_file);
  std::optional<GifRecording> gif;
  if (gif_file) gif.emplace(*gif_file, options.gif_every, options.gif_start);

  // Both sources are declared out here because the session keeps a pointer to one of them until
  // RunSession returns.
  std::optional<FolderFileSource> folder;
  MemoryFileSource memory;
  SessionOptions session;
  if (options.document) {
    // With --document the program gets a file source into which only the prepared bytes are put;
    // the folder source is not created.
    memory.put(document_prep::kDocumentName, document->bytes);
    session.files = &memory;
  } else {
    folder.emplace(Absolute(options.dir));
    session.files = &*folder;
  }
  session.keys = options.keys;
  session.frames = options.frames;
  session.realtime = options.realtime;
  session.dos_version = options.dos_version;
  // The integrity pair comes from --integrity if given, else from the prepared document, else from
  // the build.
  session.check = options.integrity.value_or(options.document ? document->check : built_in);
  session.font = &font;
  for (const auto& [frame, shot_files] : numbered_shots) session.capture.insert(frame);
  session.capture_final = !last_shots.empty();
  session.leave_requested = LeaveRequested;

  // The observer gets a copy of the map, since the original is needed again after the run to find
  // shots that never came.
  RecordingObserver observer(trace ? &*trace : nullptr, gif ? &*gif : nullptr, numbered_shots);
  // The program's standard output is the temporary, opened (and emptied) as the machine starts.
  std::optional<OutputByteSink> stdout_sink;
  if (stdout_file) {
    stdout_sink.emplace(*stdout_file);
    session.stdout_sink = &*stdout_sink;
  }
  RecorderResult result = RunSession(session, &observer);
  // The sink ends before its file is examined and published. From here session.stdout_sink must
  // not be used.
  stdout_sink.reset();
  // Cancels the one-second alarm that a leave signal started. Otherwise it could end the process
  // while the last pictures and the GIF are still being written.
  LeaveAnswered();
  // This comes before the checks for missing frames, because a run cut short by a failed output
  // would otherwise be reported as a frame that never came.
  if (!observer.error().empty()) throw OutputError(observer.error());

  // The program's own run may have ended normally although its output was lost, so the error
  // number is handed to the file and reported as that file's failure.
  if (stdout_file && observer.stdout_error() != 0) {
    stdout_file->fail(observer.stdout_error());
    stdout_file->check();
  }
  const std::string ran = " (the run ended at frame " + std::to_string(result.frames) + ")";
  // A run that ends at frame 400 cannot satisfy "--shot 600:a.png". The earliest such frame is
  // reported with the first file asked for it, and nothing is published.
  for (const auto& [frame, shot_files] : numbered_shots) {
    if (result.pictures.count(frame)) continue;
    throw OutputError("cannot write " + shot_files.front()->target().string() + ": frame " +
                      std::to_string(frame) + " never came" + ran);
  }
  // All shots of the last frame get the same picture, which is known only now.
  for (OutputFile* file : last_shots) {
    if (!result.final_picture) throw OutputError("cannot write " + file->target().string() + ": no frame came");
    const Picture& picture = *result.final_picture;
    WritePng(*file, picture.width, picture.height, picture.rgba);
  }
  if (gif) {
    // A run of 400 frames with --gif-start 500 has no frame for the GIF. Ending exactly at frame
    // 500 is enough.
    if (result.frames < options.gif_start) {
      throw OutputError("cannot write " + gif_file->target().string() + ": --gif-start frame " +
                        std::to_string(options.gif_start) + " never came" + ran);
    }
    gif->finish();
  }

  // Reached only when no output has failed. The list holds the files in the order they were
  // opened, and they are published in one call, not one by one as they are completed.
  std::vector<OutputFile*> all;
  for (const auto& file : files) all.push_back(file.get());
  PublishAll(all);
  return result;
}

}  // namespace host
