#include "tools/document_tools.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#include "host/common/folder_files.h"
#include "pc/font.h"
#include "pc/machine.h"
#include "runtime/runtime.h"

namespace document_tools {

viewer::DocumentCheck ReadDocumentCheck(const std::filesystem::path& document, int items) {
  // The emulated DOS finds the document under the name the viewer opens, in a folder of its own.
  ScratchDir staging;
  std::filesystem::copy_file(document, staging.path() / "nolt.txt");

  const pc::Font blank;
  host::FolderFileSource folder(staging.path());
  pc::MachineConfig config;
  config.files = &folder;
  config.font = &blank;
  pc::Machine machine(config);
  rt::Runtime runtime(machine);

  runtime.OpenForInput("nolt.txt", 1);
  std::int16_t total = 0;
  rt::RtString item;
  for (int i = 1; i <= items; ++i) {
    runtime.SelectChannel(1);
    runtime.ReadItem(item);
    runtime.EndRead();
    total = static_cast<std::int16_t>(total + runtime.Length(item));
  }
  runtime.CloseChannel(1);
  return {static_cast<std::int16_t>(items), total};
}

viewer::DocumentCheck DocumentCheckOf(const std::string& bytes, int items) {
  ScratchDir dir;
  return ReadDocumentCheck(dir.write("document.txt", bytes), items);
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
