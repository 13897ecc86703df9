// Shared by the build-time tool, the tests, the benchmarks and the fuzzers: the integrity pair of
// a document read with the program's own item reader, and scratch folders to run the viewer in.
#pragma once

#include <filesystem>
#include <string>

#include "viewer/viewer.h"

namespace pc {
class FileSource;
}

namespace document_tools {

// The name the program opens its document by.
inline constexpr const char* kDocumentName = "nolt.txt";

// The integrity pair of a document: the 16-bit wrapping sum of the lengths of the first `items`
// items of kDocumentName in `folder`, read with the run-time's ReadItem on the emulated PC.
// Throws rt::RuntimeError (53 without the document, 62 when it holds fewer items).
viewer::DocumentCheck ReadDocumentCheck(pc::FileSource& folder, int items);
// The same for a document file on the host, staged in a scratch folder under kDocumentName (as
// the build reads it); also std::runtime_error (or std::filesystem::filesystem_error) when it
// cannot be staged.
viewer::DocumentCheck ReadDocumentCheck(const std::filesystem::path& document, int items);
// The same for document bytes, held in memory: no disk is touched.
viewer::DocumentCheck DocumentCheckOf(const std::string& bytes, int items);

// Writes the pair as the header the viewer is built with (LYSTRAN_CHECK_ITEMS, LYSTRAN_CHECK_TOTAL),
// creating the folders on its way; a bare name is a file in the current folder. `document` names
// the source in the header's first line. Throws std::runtime_error when it cannot be written.
void WriteDocumentCheckHeader(const viewer::DocumentCheck& check, const std::filesystem::path& document,
                              const std::filesystem::path& header);

// A fresh empty folder under the system's temporary directory, removed with all it holds by the
// destructor.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes `bytes` to a file in the folder and returns its path.
  std::filesystem::path write(const std::string& name, const std::string& bytes) const;

 private:
  std::filesystem::path path_;
};

}  // namespace document_tools
