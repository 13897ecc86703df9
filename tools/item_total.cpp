// lystran-item-total DOCUMENT ITEMS HEADER
//
// Computes the integrity total of a document: the 16-bit wrapping sum of the lengths of its first
// ITEMS items, read with the program's own item reader on the emulated PC, and writes the pair as
// a header the viewer is built with. The viewer and its document can therefore never drift apart.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "runtime/errors.h"
#include "tools/document_tools.h"

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "lystran-item-total: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Fail("usage: lystran-item-total DOCUMENT ITEMS HEADER");
  const std::filesystem::path document = argv[1];
  char* end = nullptr;
  const long items = std::strtol(argv[2], &end, 10);
  if (*argv[2] == '\0' || *end != '\0' || items < 1 || items > 32767)
    return Fail("ITEMS must be a number from 1 to 32767, not '" + std::string(argv[2]) + "'");
  const std::filesystem::path header = argv[3];

  try {
    if (!std::filesystem::is_regular_file(document))
      return Fail("cannot read the document " + document.string());
    const viewer::DocumentCheck check =
        document_tools::ReadDocumentCheck(document, static_cast<int>(items));

    document_tools::WriteDocumentCheckHeader(check, document, header);
    return 0;
  } catch (const rt::RuntimeError& error) {
    if (error.number() == static_cast<int>(rt::ErrorNumber::kInputPastEnd))
      return Fail(document.string() + " has fewer than " + std::to_string(items) + " items");
    return Fail("reading " + document.string() + " failed with run-time error " +
                std::to_string(error.number()));
  } catch (const std::exception& error) {
    return Fail(error.what());
  }
}
