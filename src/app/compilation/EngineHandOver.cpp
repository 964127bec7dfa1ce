#include "app/compilation/EngineHandOver.h"

#include <QFile>
#include <sys/stat.h>

#include <ctime>
#include <utility>

#include "image/VOVIRavadeZer.h"

namespace velmarond::app {
namespace {

std::u16string Wide(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

// A folder takes its source's date on the disc, a folder made in the compilation the time of now.
std::time_t FolderTime(const TQueueNodeData& data) {
  struct stat info {};
  if (!data.SourcePath.isEmpty() && ::stat(QFile::encodeName(data.SourcePath).constData(), &info) == 0) return info.st_mtime;
  return std::time(nullptr);
}

// The engine's add handler for the time of a hand-over: it remembers whether the handler refused the
// entry last offered, which is not an error of the hand-over.
class TSkipWatch {
 public:
  explicit TSkipWatch(image::VOVIRavadeZer& engine) : Table(engine.Table()), Before(Table.OnAddFile) {
    Table.OnAddFile = [this, handler = engine.OnAddFile](const std::string* path, image::TFindData& fd, bool& skip) {
      if (handler) handler(path, fd, skip);
      LastSkipped = skip;
    };
  }
  ~TSkipWatch() { Table.OnAddFile = std::move(Before); }
  TSkipWatch(const TSkipWatch&) = delete;
  TSkipWatch& operator=(const TSkipWatch&) = delete;
  // Clears the mark for the next entry.
  bool TakeSkipped() { return std::exchange(LastSkipped, false); }

 private:
  image::TFileTable& Table;
  image::TAddFileEvent Before;
  bool LastSkipped = false;
};

Result<void> HandOver(const TQueueNode* node, image::TDirEntry& directory, image::VOVIRavadeZer& engine,
                      THandOverCounts& counts, const std::function<void()>& folderDone, TSkipWatch& skips) {
  for (int row = 0; row < node->ChildCount(); ++row) {
    const TQueueNode* child = node->Child(row);
    const TQueueNodeData& data = child->Data;
    if (data.IsFolder) {
      auto created = engine.Table().CreateDir(directory, Wide(data.Name), FolderTime(data));
      if (!created) {
        if (skips.TakeSkipped()) continue;  // the folder and everything in it stay out
        return created.GetError();
      }
      ++counts.Folders;
      if (auto below = HandOver(child, **created, engine, counts, folderDone, skips); !below) return below;
      if (folderDone) folderDone();
    } else {
      auto inserted = engine.Table().InsertFile(directory, QFile::encodeName(data.SourcePath).toStdString(), u"",
                                                Wide(data.Name));
      if (!inserted) {
        if (skips.TakeSkipped()) continue;
        return inserted.GetError();
      }
      ++counts.Files;
    }
  }
  return {};
}

}  // namespace

Result<THandOverCounts> HandOverToEngine(const TCompilationTree& tree, image::VOVIRavadeZer& engine,
                                         const std::function<void()>& folderDone) {
  THandOverCounts counts;
  TSkipWatch skips(engine);
  if (auto done = HandOver(tree.Root(), engine.Table().Root(), engine, counts, folderDone, skips); !done)
    return done.GetError();
  return counts;
}

}  // namespace velmarond::app
