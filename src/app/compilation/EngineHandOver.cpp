#include "app/compilation/EngineHandOver.h"

#include <QFile>
#include <sys/stat.h>

#include <ctime>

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

Result<void> HandOver(const TQueueNode* node, image::TDirEntry& directory, image::VOVIRavadeZer& engine,
                      THandOverCounts& counts, const std::function<void()>& folderDone) {
  for (int row = 0; row < node->ChildCount(); ++row) {
    const TQueueNode* child = node->Child(row);
    const TQueueNodeData& data = child->Data;
    if (data.IsFolder) {
      auto created = engine.Table().CreateDir(directory, Wide(data.Name), FolderTime(data));
      if (!created) return created.GetError();
      ++counts.Folders;
      if (auto below = HandOver(child, **created, engine, counts, folderDone); !below) return below;
      if (folderDone) folderDone();
    } else {
      auto inserted = engine.Table().InsertFile(directory, QFile::encodeName(data.SourcePath).toStdString(), u"",
                                                Wide(data.Name));
      if (!inserted) return inserted.GetError();
      ++counts.Files;
    }
  }
  return {};
}

}  // namespace

Result<THandOverCounts> HandOverToEngine(const TCompilationTree& tree, image::VOVIRavadeZer& engine,
                                         const std::function<void()>& folderDone) {
  THandOverCounts counts;
  if (auto done = HandOver(tree.Root(), engine.Table().Root(), engine, counts, folderDone); !done) return done.GetError();
  return counts;
}

}  // namespace velmarond::app
