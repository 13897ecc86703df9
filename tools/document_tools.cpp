#include "tools/document_tools.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#include "host/common/folder_files.h"

namespace document_tools {

viewer::DocumentCheck ReadDocumentCheck(const std::filesystem::path& document, int items) {
  // The build reads the file from a host folder, as the program will: the emulated DOS finds it
  // under the name the viewer opens, in a folder of its own.
  ScratchDir staging;
  std::filesystem::copy_file(document, staging.path() / kDocumentName);
  host::FolderFileSource folder(staging.path());
  return ReadDocumentCheck(folder, items);
}

ScratchDir::ScratchDir() {
  static std::atomic<unsigned> serial{0};
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("lystran-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) +
                      "-" + std::to_string(rd()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a scratch folder under " +
                           std::filesystem::temp_directory_path().string());
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // A test may have taken the owner's rights away from something inside.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path ScratchDir::write(const std::string& name, const std::string& bytes) const {
  auto p = path_ / name;
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
  return p;
}

}  // namespace document_tools
