#pragma once
// One entry of the compilation: a file or a folder with the record the tree, the columns and the
// project files share. Nodes own their children; the root stands for the disc's root folder.

#include <QDateTime>
#include <QHash>
#include <QString>
#include <memory>
#include <vector>

namespace velmarond::app {

inline constexpr quint32 AttributeReadOnly = 0x01;
inline constexpr quint32 AttributeHidden = 0x02;
inline constexpr quint32 AttributeSystem = 0x04;
inline constexpr quint32 AttributeFolder = 0x10;
inline constexpr quint32 AttributeArchive = 0x20;

struct TQueueNodeData {
  QString Name;
  QString SourcePath;  // empty for a folder made in the compilation
  QString TypeName;
  quint32 Attributes = 0;
  QDateTime Modified;
  qint32 SelectedImageIndex = -1;
  qint32 ImageIndex = -1;
  qint64 Size = 0;
  double Duration = -1;
  bool IsFolder = false;
  bool IconsResolved = false;
  bool DetailsResolved = false;
  bool IsAudio = false;

  bool operator==(const TQueueNodeData&) const = default;
};

class TQueueNode {
 public:
  TQueueNodeData Data;

  TQueueNode* Parent() const { return ParentNode; }
  int Row() const { return RowInParent; }
  int ChildCount() const { return static_cast<int>(Children.size()); }
  TQueueNode* Child(int row) const { return Children[static_cast<std::size_t>(row)].get(); }
  // Exact name match: names that differ only in letter case are different files.
  TQueueNode* ChildNamed(const QString& name) const { return ByName.value(name, nullptr); }

 private:
  friend class TCompilationTree;
  TQueueNode* ParentNode = nullptr;
  int RowInParent = 0;
  std::vector<std::unique_ptr<TQueueNode>> Children;
  QHash<QString, TQueueNode*> ByName;
};

}  // namespace velmarond::app
