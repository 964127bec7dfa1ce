#pragma once
// Small helpers the compilation tests share: real files and folders under a temporary folder, and
// a log that keeps the lines the tree writes.

#include <QDir>
#include <QFile>
#include <QStringList>
#include <sys/stat.h>
#include <unistd.h>

#include "app/compilation/CompilationTree.h"

namespace velmarond::app::testing {

inline QString MakeFile(const QString& path, qint64 size = 0) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return {};
  if (size > 0) file.resize(size);  // sparse: a 4 GiB file costs nothing
  return path;
}

struct TLogLines {
  QList<std::pair<int, QStringList>> Lines;
  TTreeLog Sink() {
    return [this](int number, const QStringList& placeholders) { Lines.append({number, placeholders}); };
  }
  QList<int> Numbers() const {
    QList<int> numbers;
    for (const auto& line : Lines) numbers.append(line.first);
    return numbers;
  }
};

inline QStringList ChildNames(const TQueueNode* node) {
  QStringList names;
  for (int row = 0; row < node->ChildCount(); ++row) names.append(node->Child(row)->Data.Name);
  return names;
}

inline TQueueNodeData FileData(const QString& name, const QString& source, qint64 size = 1) {
  TQueueNodeData data;
  data.Name = name;
  data.SourcePath = source;
  data.Size = size;
  return data;
}

inline TQueueNodeData FolderData(const QString& name, const QString& source = {}) {
  TQueueNodeData data;
  data.Name = name;
  data.SourcePath = source;
  data.IsFolder = true;
  return data;
}

}  // namespace velmarond::app::testing

Q_DECLARE_METATYPE(velmarond::app::TQueueNodeData)
