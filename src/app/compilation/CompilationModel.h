#pragma once
// The item model the compilation view shows: a thin layer over the tree document. Details (type
// name, attributes, date) and icons are looked up the first time a node is displayed and kept in
// its record; a node whose source has gone disappears then.

#include <QAbstractItemModel>
#include <QIcon>
#include <QMimeDatabase>
#include <functional>

#include "app/compilation/CompilationTree.h"

namespace velmarond::app {

class TLanguages;

enum class TColumn { Name = 0, Path, Size, Type, Modified, Attributes, Count };

// Where a drop within the tree puts the moved nodes.
struct TDropTarget {
  TQueueNode* Parent = nullptr;
  int Row = -1;  // -1: at the end
};

inline constexpr auto NodeListMimeType = "application/x-velmarond-compilation-nodes";

class TCompilationModel : public QAbstractItemModel, private ITreeObserver {
  Q_OBJECT
 public:
  TCompilationModel(TCompilationTree& tree, const TLanguages& languages, QObject* parent = nullptr);
  ~TCompilationModel() override;

  TQueueNode* NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOf(const TQueueNode* node, int column = 0) const;
  void SetShowFolderSize(bool on) { ShowFolderSize = on; }
  void SetRenameAllowed(std::function<bool()> allowed) { RenameAllowed = std::move(allowed); }
  // Sorting by the name column: folders first, names without regard to letter case.
  void SortByName(TSortOrder order);
  // Fills in details now (the view does it while painting); false when the source has gone.
  bool ResolveDetails(TQueueNode* node) const;

  static TDropTarget DropTargetFor(TQueueNode* on, int row, TQueueNode* parent);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  Qt::DropActions supportedDropActions() const override;
  Qt::DropActions supportedDragActions() const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

  // The nodes a drag of this model carries, in tree order; empty for other data.
  std::vector<TQueueNode*> DraggedNodes(const QMimeData* data) const;

 signals:
  void RenameRequested(velmarond::app::TQueueNode* node, const QString& text);
  void MoveRequested(std::vector<velmarond::app::TQueueNode*> nodes, velmarond::app::TDropTarget target);
  void FilesDropped(const QStringList& paths);

 private:
  void BeforeInsert(TQueueNode* parent, int first, int last) override;
  void AfterInsert() override { endInsertRows(); }
  void BeforeRemove(TQueueNode* parent, int first, int last) override;
  void AfterRemove() override { endRemoveRows(); }
  void BeforeMove(TQueueNode* from, int row, TQueueNode* to, int destination) override;
  void AfterMove() override { endMoveRows(); }
  void BeforeReset() override { beginResetModel(); }
  void AfterReset() override { endResetModel(); }

  QString ColumnText(TQueueNode* node, TColumn column) const;
  QIcon NodeIcon(TQueueNode* node, bool expanded) const;
  int IconIndex(const QString& themeName, bool folder) const;
  void ForgetLater(TQueueNode* node) const;

  TCompilationTree& Tree;
  const TLanguages& Languages;
  bool ShowFolderSize = false;
  std::function<bool()> RenameAllowed;
  mutable QMimeDatabase Mime;
  mutable std::vector<QIcon> Icons;
  mutable QHash<QString, int> IconByName;
  mutable QList<TQueueNode*> Vanished;
};

}  // namespace velmarond::app
