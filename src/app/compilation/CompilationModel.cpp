/*
 * Presents the compilation tree as a Qt item model: each valid index carries its TQueueNode as
 * internal pointer, and the invalid index stands for the root. The model registers as the tree's
 * observer, so the tree's insert, remove and move notices open Qt's matching row-change brackets.
 * Type, attributes, date and icons are worked out the first time a node is shown; a node whose
 * source has vanished is removed on a later turn of the event loop. Drags inside the tree carry
 * this model's address and the node addresses, which are checked against the live nodes. Drops and
 * renames come back as queued signals that the controller carries out.
 */
#include "app/compilation/CompilationModel.h"

#include <QDataStream>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <unordered_set>

#include "app/compilation/SizeTexts.h"
#include "app/core/Languages.h"

namespace velmarond::app {
namespace {

// Longest MIME comment kept as a type name.
constexpr int MaxTypeNameLength = 80;
constexpr int ColumnCount = static_cast<int>(TColumn::Count);

QString AttributeLetters(quint32 attributes) {
  // Letters come in the fixed order R, H, S, A, D. For example, a hidden folder that cannot be
  // written to shows "RHD".
  QString letters;
  if (attributes & AttributeReadOnly) letters += QLatin1Char('R');
  if (attributes & AttributeHidden) letters += QLatin1Char('H');
  if (attributes & AttributeSystem) letters += QLatin1Char('S');
  if (attributes & AttributeArchive) letters += QLatin1Char('A');
  if (attributes & AttributeFolder) letters += QLatin1Char('D');
  return letters;
}

}  // namespace

TCompilationModel::TCompilationModel(TCompilationTree& tree, const TLanguages& languages, QObject* parent)
    : QAbstractItemModel(parent), Tree(tree), Languages(languages) {
  // The destructor clears the observer again, so the tree never calls into a destroyed model.
  Tree.SetObserver(this);
}

TCompilationModel::~TCompilationModel() { Tree.SetObserver(nullptr); }

TQueueNode* TCompilationModel::NodeOf(const QModelIndex& index) const {
  // The invalid index maps to the root, so index, rowCount and hasChildren treat the top level as
  // the root's children.
  return index.isValid() ? static_cast<TQueueNode*>(index.internalPointer()) : Tree.Root();
}

QModelIndex TCompilationModel::IndexOf(const TQueueNode* node, int column) const {
  // The root, and any node without a parent, has no index of its own.
  if (node == nullptr || node == Tree.Root() || node->Parent() == nullptr) return {};
  return createIndex(node->Row(), column, const_cast<TQueueNode*>(node));
}

QModelIndex TCompilationModel::index(int row, int column, const QModelIndex& parent) const {
  const TQueueNode* node = NodeOf(parent);
  // Out-of-range rows or columns give the invalid index.
  if (row < 0 || row >= node->ChildCount() || column < 0 || column >= ColumnCount) return {};
  return createIndex(row, column, node->Child(row));
}

QModelIndex TCompilationModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  return IndexOf(NodeOf(child)->Parent());
}

int TCompilationModel::rowCount(const QModelIndex& parent) const {
  // Only column 0 has children, as a tree view expects.
  if (parent.isValid() && parent.column() != 0) return 0;
  return NodeOf(parent)->ChildCount();
}

int TCompilationModel::columnCount(const QModelIndex&) const { return ColumnCount; }

bool TCompilationModel::hasChildren(const QModelIndex& parent) const { return NodeOf(parent)->ChildCount() > 0; }

bool TCompilationModel::ResolveDetails(TQueueNode* node) const {
  TQueueNodeData& data = node->Data;
  if (data.DetailsResolved) return true;
  const QFileInfo info(data.SourcePath);
  // Returns false, without marking anything, when there is no source path or the source no longer
  // exists.
  if (data.SourcePath.isEmpty() || !info.exists()) return false;
  // Only the name decides the type: reading the content could block on a FIFO or a slow mount.
  const QMimeType type = data.IsFolder ? Mime.mimeTypeForName(QStringLiteral("inode/directory"))
                                       : Mime.mimeTypeForFile(data.SourcePath, QMimeDatabase::MatchExtension);
  data.TypeName = type.comment().left(MaxTypeNameLength);
  // Files start as archive and folders as folder; read-only comes from writability and hidden from
  // a leading dot, and the system bit is never set here.
  quint32 attributes = data.IsFolder ? AttributeFolder : AttributeArchive;
  if (!info.isWritable()) attributes |= AttributeReadOnly;
  if (info.fileName().startsWith(QLatin1Char('.'))) attributes |= AttributeHidden;
  data.Attributes = attributes;
  data.Modified = info.lastModified().toLocalTime();
  data.DetailsResolved = true;
  return true;
}

void TCompilationModel::ForgetLater(TQueueNode* node) const {
  // data() is const and runs while the view asks for cells, so the removal is deferred to a zero
  // timer; Vanished keeps a node from being queued twice meanwhile.
  if (Vanished.contains(node)) return;
  Vanished.append(node);
  auto* self = const_cast<TCompilationModel*>(this);
  // The persistent index follows row shifts until the timer fires and turns invalid if the node is
  // already gone. The first timer to fire clears the whole list.
  QTimer::singleShot(0, self, [self, index = QPersistentModelIndex(IndexOf(node))] {
    self->Vanished.clear();
    if (index.isValid()) self->Tree.Remove(self->NodeOf(index));
  });
}

int TCompilationModel::IconIndex(const QString& themeName, bool folder) const {
  // Icons are cached by theme name. A missing theme icon is replaced by the generic file or folder
  // icon, which is then cached under that name.
  if (const auto found = IconByName.constFind(themeName); found != IconByName.constEnd()) return *found;
  QIcon icon = QIcon::fromTheme(themeName);
  if (icon.isNull())
    icon = QFileIconProvider().icon(folder ? QFileIconProvider::Folder : QFileIconProvider::File);
  Icons.push_back(icon);
  const int index = static_cast<int>(Icons.size()) - 1;
  IconByName.insert(themeName, index);
  return index;
}

QIcon TCompilationModel::NodeIcon(TQueueNode* node, bool expanded) const {
  TQueueNodeData& data = node->Data;
  if (!data.IconsResolved) {
    // Folders get a closed and an open icon; a file uses one icon for both. The file icon comes
    // from the extension of the source path, or of the name when there is none.
    if (data.IsFolder) {
      data.ImageIndex = IconIndex(QStringLiteral("folder"), true);
      data.SelectedImageIndex = IconIndex(QStringLiteral("folder-open"), true);
    } else {
      const QMimeType type = Mime.mimeTypeForFile(data.SourcePath.isEmpty() ? data.Name : data.SourcePath,
                                                  QMimeDatabase::MatchExtension);
      QString name = type.iconName();
      if (QIcon::fromTheme(name).isNull()) name = type.genericIconName();
      data.ImageIndex = data.SelectedImageIndex = IconIndex(name, false);
    }
    data.IconsResolved = true;
  }
  // An index outside the cache gives an empty icon.
  const int index = expanded ? data.SelectedImageIndex : data.ImageIndex;
  return index >= 0 && index < static_cast<int>(Icons.size()) ? Icons[static_cast<std::size_t>(index)] : QIcon();
}

QString TCompilationModel::ColumnText(TQueueNode* node, TColumn column) const {
  const TQueueNodeData& data = node->Data;
  switch (column) {
    case TColumn::Name: return data.Name;
    case TColumn::Path:
      // A folder made inside the compilation has no source path and shows a language text in the
      // Path column.
      return data.IsFolder && data.SourcePath.isEmpty() ? Languages.GetLanguageText(4, 3) : data.SourcePath;
    case TColumn::Size:
      // Folder sizes are summed on each call, and only while ShowFolderSize is on.
      if (data.IsFolder) return ShowFolderSize ? SizeText(TCompilationTree::FolderSize(node), TSizeUnit::Automatic) : QString();
      return FileSizeColumnText(data.Size, data.IsAudio, data.Duration);
    case TColumn::Type: return data.TypeName;
    case TColumn::Modified: return data.Modified.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    case TColumn::Attributes: return AttributeLetters(data.Attributes);
    case TColumn::Count: break;
  }
  return {};
}

QVariant TCompilationModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  TQueueNode* node = NodeOf(index);
  const auto column = static_cast<TColumn>(index.column());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      // A node whose source is gone shows empty cells and is queued for removal.
      if (!ResolveDetails(node)) {
        ForgetLater(node);
        return {};
      }
      return ColumnText(node, column);
    case Qt::DecorationRole:
      // data() always asks for the closed icon; only the name column shows one.
      if (column == TColumn::Name) return NodeIcon(node, false);
      return {};
    case Qt::TextAlignmentRole:
      if (column == TColumn::Size) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    default: return {};
  }
}

bool TCompilationModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || index.column() != 0 || !index.isValid()) return false;
  // The model never renames: it hands the text to the controller, which checks and applies it.
  // True is returned even when the controller then refuses.
  if (RenameAllowed && !RenameAllowed()) return false;
  emit RenameRequested(NodeOf(index), value.toString());
  return true;
}

QVariant TCompilationModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) return {};
  if (role == Qt::DisplayRole) return Languages.GetLanguageText(6, section);
  if (role == Qt::TextAlignmentRole && section == static_cast<int>(TColumn::Size))
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

Qt::ItemFlags TCompilationModel::flags(const QModelIndex& index) const {
  // The invalid index accepts drops, so dropping on empty space reaches the top level.
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
  if (index.column() == 0) flags |= Qt::ItemIsEditable;
  return flags;
}

Qt::DropActions TCompilationModel::supportedDropActions() const { return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction; }
Qt::DropActions TCompilationModel::supportedDragActions() const { return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction; }

QStringList TCompilationModel::mimeTypes() const {
  return {QLatin1String(NodeListMimeType), QStringLiteral("text/uri-list")};
}

QMimeData* TCompilationModel::mimeData(const QModelIndexList& indexes) const {
  QByteArray bytes;
  QDataStream stream(&bytes, QIODevice::WriteOnly);
  // The stream starts with this model's address, then one address per dragged node, so
  // DraggedNodes can refuse drags from elsewhere.
  stream << quintptr(this);
  QList<QUrl> urls;
  for (const QModelIndex& index : indexes) {
    if (index.column() != 0) continue;
    const TQueueNode* node = NodeOf(index);
    stream << quintptr(node);
    // Source paths also go out as URLs, so other programs can take the drag as files.
    if (!node->Data.SourcePath.isEmpty()) urls.append(QUrl::fromLocalFile(node->Data.SourcePath));
  }
  auto* data = new QMimeData;
  data->setData(QLatin1String(NodeListMimeType), bytes);
  data->setUrls(urls);
  return data;
}

namespace {

// Tree order: compare the rows along the paths from the root.
bool BeforeInTree(const TQueueNode* a, const TQueueNode* b) {
  // Rows are compared along each path from the root, element by element. For example, [0,2] sorts
  // before [1], and a folder [0] before its child [0,1].
  std::vector<int> pathA, pathB;
  for (; a->Parent() != nullptr; a = a->Parent()) pathA.insert(pathA.begin(), a->Row());
  for (; b->Parent() != nullptr; b = b->Parent()) pathB.insert(pathB.begin(), b->Row());
  return pathA < pathB;
}

// Every node below `root`, to check pointers that came back from a drag against.
std::unordered_set<const TQueueNode*> NodesBelow(const TQueueNode* root) {
  // Covers every descendant of root, but not root itself.
  std::unordered_set<const TQueueNode*> nodes;
  std::vector<const TQueueNode*> stack{root};
  while (!stack.empty()) {
    const TQueueNode* node = stack.back();
    stack.pop_back();
    for (int row = 0; row < node->ChildCount(); ++row) {
      nodes.insert(node->Child(row));
      stack.push_back(node->Child(row));
    }
  }
  return nodes;
}

}  // namespace

std::vector<TQueueNode*> TCompilationModel::DraggedNodes(const QMimeData* data) const {
  std::vector<TQueueNode*> nodes;
  if (data == nullptr || !data->hasFormat(QLatin1String(NodeListMimeType))) return nodes;
  QByteArray bytes = data->data(QLatin1String(NodeListMimeType));
  QDataStream stream(&bytes, QIODevice::ReadOnly);
  quintptr model = 0;
  stream >> model;
  // Data from another model instance yields no nodes.
  if (model != quintptr(this)) return nodes;
  // Only nodes still in this tree count; a stale drag must not touch freed memory.
  const std::unordered_set<const TQueueNode*> live = NodesBelow(Tree.Root());
  while (!stream.atEnd()) {
    quintptr pointer = 0;
    stream >> pointer;
    auto* node = reinterpret_cast<TQueueNode*>(pointer);
    if (live.contains(node)) nodes.push_back(node);
  }
  // Sorted into tree order so MoveNodes keeps the dragged group's visual order.
  std::sort(nodes.begin(), nodes.end(), BeforeInTree);
  return nodes;
}

TDropTarget TCompilationModel::DropTargetFor(TQueueNode* on, int row, TQueueNode* parent) {
  if (row >= 0) return {parent, row};            // between two entries
  if (on == nullptr) return {nullptr, -1};       // empty space: the end of the top level
  if (on->Data.IsFolder) return {on, -1};        // on a folder: its last entries
  return {on->Parent(), on->Row()};              // on a file: before it
}

bool TCompilationModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const {
  return data != nullptr && (data->hasFormat(QLatin1String(NodeListMimeType)) || data->hasUrls());
}

bool TCompilationModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int, const QModelIndex& parent) {
  if (action == Qt::IgnoreAction || data == nullptr) return false;
  if (data->hasFormat(QLatin1String(NodeListMimeType))) {
    std::vector<TQueueNode*> nodes = DraggedNodes(data);
    if (nodes.empty()) return false;
    TQueueNode* target = parent.isValid() ? NodeOf(parent) : nullptr;
    // With a row, the target lies between entries of the parent, and an invalid parent here means
    // the root. Without a row, the target is the node dropped on, or, for empty space, a null
    // parent with row -1.
    const TDropTarget where = row >= 0 ? DropTargetFor(nullptr, row, NodeOf(parent)) : DropTargetFor(target, -1, nullptr);
    // Queued: the view finishes its drag bookkeeping before the rows move.
    QMetaObject::invokeMethod(this, [this, nodes, where] { emit MoveRequested(nodes, where); }, Qt::QueuedConnection);
    return false;  // the model moved the rows itself; the view must not remove the sources
  }
  // Only local-file URLs are taken; the add is queued like the move.
  QStringList paths;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) paths.append(url.toLocalFile());
  if (paths.isEmpty()) return false;
  QMetaObject::invokeMethod(this, [this, paths] { emit FilesDropped(paths); }, Qt::QueuedConnection);
  return true;
}

void TCompilationModel::BeforeInsert(TQueueNode* parent, int first, int last) {
  // The tree calls these before it changes rows, so attached views see the change bracketed.
  beginInsertRows(IndexOf(parent), first, last);
}

void TCompilationModel::BeforeRemove(TQueueNode* parent, int first, int last) {
  beginRemoveRows(IndexOf(parent), first, last);
}

void TCompilationModel::BeforeMove(TQueueNode* from, int row, TQueueNode* to, int destination) {
  // A move always covers a single row.
  beginMoveRows(IndexOf(from), row, row, IndexOf(to), destination);
}

void TCompilationModel::SortByName(TSortOrder order) {
  emit layoutAboutToBeChanged();
  // Persistent indexes are mapped to their nodes before the sort and back to those nodes' new rows
  // afterwards, so the selection and current row stay on the same entries.
  const QModelIndexList before = persistentIndexList();
  std::vector<TQueueNode*> nodes;
  nodes.reserve(static_cast<std::size_t>(before.size()));
  for (const QModelIndex& index : before) nodes.push_back(NodeOf(index));
  Tree.Sort(order);
  QModelIndexList after;
  for (qsizetype i = 0; i < before.size(); ++i) after.append(IndexOf(nodes[static_cast<std::size_t>(i)], before[i].column()));
  changePersistentIndexList(before, after);
  emit layoutChanged();
}

}  // namespace velmarond::app
