// Being written.
#include "viewer/viewer.h"

#include "runtime/runtime.h"

namespace viewer {

void RunViewer(rt::Runtime& runtime, const DocumentCheck&) { runtime.EndProgram(); }

}  // namespace viewer
