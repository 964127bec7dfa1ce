#pragma once
// Copies the compilation into the data engine's file table: folders as folders, files with their
// sources, in tree order.

#include <functional>

#include "app/compilation/CompilationTree.h"
#include "device/Result.h"

namespace velmarond::image {
class VOVIRavadeZer;
}

namespace velmarond::app {

struct THandOverCounts {
  int Files = 0;
  int Folders = 0;
};

// The caller empties the table first (ClearAll). `folderDone` runs after each folder, so a caller on
// the window's thread can let the event loop run. An entry that the engine's add handler (OnAddFile)
// skips stays out, and is not counted; the hand-over goes on. Fails on the first entry the engine
// refuses for any other reason.
Result<THandOverCounts> HandOverToEngine(const TCompilationTree& tree, image::VOVIRavadeZer& engine,
                                         const std::function<void()>& folderDone = {});

}  // namespace velmarond::app
