// The integrity pair read with the program's own item reader, from any folder the emulated DOS
// can be given. Apart from the scratch folders in document_tools.cpp: this half touches no disk,
// so the browser build compiles it too.
#include <utility>
#include <vector>

#include "host/common/memory_files.h"
#include "pc/font.h"
#include "pc/machine.h"
#include "runtime/runtime.h"
#include "tools/document_tools.h"

namespace document_tools {

viewer::DocumentCheck ReadDocumentCheck(pc::FileSource& folder, int items) {
  const pc::Font blank;
  pc::MachineConfig config;
  config.files = &folder;
  config.font = &blank;
  pc::Machine machine(config);
  rt::Runtime runtime(machine);

  runtime.OpenForInput(kDocumentName, 1);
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
  host::MemoryFileSource folder;
  folder.put(kDocumentName, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  return ReadDocumentCheck(folder, items);
}

}  // namespace document_tools
