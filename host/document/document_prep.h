// A person's text file made into a document the program shows well: code page 437 bytes in lines
// of at most 79 characters ending in CR LF, nothing in them the program would act on instead of
// drawing, no more lines than its line table holds, and the integrity pair that lets it in.
//
// The same preparation for every front end. PrepareText is pure (bytes in, bytes out); the
// integrity pair is read with the program's own item reader on an emulated PC; the host's file
// access is ReadPersonsFile, apart from both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "viewer/viewer.h"

namespace document_prep {

inline constexpr std::size_t kShownLines = 501;  // the program's line table, 0 to 500
inline constexpr std::size_t kLineWidth = 79;    // the characters a page row shows
inline constexpr std::size_t kTabStop = 8;
// The name the program opens its document by: a front end hands it the prepared bytes under it.
inline constexpr const char* kDocumentName = "nolt.txt";

enum class SourceEncoding {
  kAscii,  // nothing above 7Fh: the same bytes in code page 437
  kUtf8,   // valid UTF-8 with something above 7Fh: converted
  kCp437,  // anything else, taken as code page 437 bytes as they are
};

struct PreparedText {
  std::string bytes;  // the document: code page 437, every line ending in CR LF
  SourceEncoding encoding = SourceEncoding::kAscii;
  std::size_t shown_lines = 0;  // lines in `bytes`, at most kShownLines
  std::size_t file_lines = 0;   // lines the file makes once wrapped
  // False when the bytes were only the start of the file: file_lines then counts only the
  // lines of that start.
  bool whole_file = true;
};

struct PreparedDocument : PreparedText {
  viewer::DocumentCheck check;  // the integrity pair for `bytes`
};

struct PrepareOptions {
  bool whole_file = true;  // see PreparedText::whole_file
  // The most items the integrity test is to read; unset: the build's LYSTRAN_CHECK_ITEMS.
  std::optional<int> check_items;
};

// The text, as the program is to show it:
// - A file that is valid UTF-8 and not plain ASCII is converted to code page 437 (its byte-order
//   mark dropped); any other file is taken as code page 437 bytes as they are. When the bytes are
//   not the whole file, a UTF-8 sequence cut off at their end does not count against UTF-8.
// - CR LF, LF and a lone CR each end a line (in UTF-8 also NEL, U+2028 and U+2029). Ctrl-Z
//   bytes that end the file are the old DOS end-of-file mark and are dropped.
// - Tabs reach the next multiple of 8 columns of their line.
// - A line longer than 79 characters wraps at its last blank at or before column 80 that follows
//   something other than blanks, the blanks there dropped, or else after column 79. No character
//   other than those blanks is lost.
// - Bytes the program would act on instead of drawing become a blank or a look-alike (see
//   DrawableByte in cp437_conversion.h).
// - The first kShownLines lines are kept.
PreparedText PrepareText(std::span<const std::uint8_t> bytes, bool whole_file = true);

// PrepareText, and the integrity pair of the result (IntegrityPairFor).
PreparedDocument PrepareDocument(std::span<const std::uint8_t> bytes,
                                 const PrepareOptions& options = {});

// The pair a build for `document` bakes in with LYSTRAN_CHECK_ITEMS=`most_items`, read with the
// program's own item reader. Where such a build could not be made or would not run, the pair it
// would bake in with the largest item count that works:
// - a document of fewer items (the build stops at error 62) is read to its last item, an empty
//   one gives (0, 0);
// - an item too long for a string (error 14) ends the reading before it;
// - the last item read stays in the program's string space while the lines load, so a long one
//   (a quote opened and never closed) that would leave too little room for them is not read.
// The reader runs on the document held in memory: nothing is written anywhere.
viewer::DocumentCheck IntegrityPairFor(const std::string& document, int most_items);

// What a front end tells the person when not every line is shown, e.g. "showing the first 501
// of 1200 lines"; empty when all are.
std::string ShownLinesNote(const PreparedText& text);

// The bytes of a person's file, or why there are none.
struct PersonsFile {
  std::string error;  // one line naming the file and the reason; empty when it was read
  std::vector<std::uint8_t> bytes;
  bool whole_file = true;  // false: only its start was read (see ReadPersonsFile)
  bool ok() const { return error.empty(); }
};

// Files up to this size are read whole, so the note can count their lines; of a larger one only
// enough for the shown lines, and never more than this.
inline constexpr std::size_t kWholeFileLimit = std::size_t{8} << 20;

// Reads a regular file without blocking on it and without changing it (no write, no lock): a
// missing or unreadable path, a folder, a named pipe, a device or a socket is an error.
PersonsFile ReadPersonsFile(const std::filesystem::path& path);

struct PreparedPersonsFile {
  std::string error;  // as PersonsFile::error
  PreparedDocument document;
  bool ok() const { return error.empty(); }
};

// ReadPersonsFile, then PrepareDocument.
PreparedPersonsFile PreparePersonsFile(const std::filesystem::path& path,
                                       const PrepareOptions& options = {});

}  // namespace document_prep
