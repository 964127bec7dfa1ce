/*
 * Holds the compilation as a tree: each node owns its children in row order and knows its parent
 * and its row, and each parent keeps a ByName index of its children. Add, AddMany, Remove, Move,
 * Clear and Replace wrap their change in the observer's Before/After calls, so the model sees the
 * tree before and after each change. Rename and Sort change the tree without telling the observer.
 * New names pass the length cut and the ';' replacement before the duplicate check in the parent.
 */
#include "app/compilation/CompilationTree.h"

#include <algorithm>

#include "app/compilation/LogTexts.h"
#include "app/core/MessageLog.h"

namespace velmarond::app {
namespace {

QString Placeholder(const char* name, const QString& value) {
  return QLatin1String(name) + QLatin1Char('=') + LogValue(value);
}

}  // namespace

TCompilationTree::TCompilationTree() : RootNode(NewNode({})) { RootNode->Data.IsFolder = true; }

std::unique_ptr<TQueueNode> TCompilationTree::NewNode(TQueueNodeData data) {
  auto node = std::make_unique<TQueueNode>();
  node->Data = std::move(data);
  return node;
}

// Rows shift only from the changed position onwards. Inserting at row 2 of five children renumbers
// rows 2 to 5.
void TCompilationTree::Renumber(TQueueNode* parent, int from) {
  for (int row = from; row < parent->ChildCount(); ++row) parent->Children[static_cast<std::size_t>(row)]->RowInParent = row;
}

void TCompilationTree::Insert(TQueueNode* parent, int row, std::unique_ptr<TQueueNode> child) {
  child->ParentNode = parent;
  // QHash::insert replaces an entry of the same name, so ByName points at the last node inserted
  // under that name.
  parent->ByName.insert(child->Data.Name, child.get());
  parent->Children.insert(parent->Children.begin() + row, std::move(child));
  Renumber(parent, row);
}

std::unique_ptr<TQueueNode> TCompilationTree::Detach(TQueueNode* node) {
  TQueueNode* parent = node->ParentNode;
  const int row = node->RowInParent;
  // The node must have a parent, so never the root. Ownership passes to the caller, and the node's
  // parent pointer is cleared.
  std::unique_ptr<TQueueNode> owned = std::move(parent->Children[static_cast<std::size_t>(row)]);
  parent->Children.erase(parent->Children.begin() + row);
  // The entry is removed only when it points at this node, so a same-named sibling keeps its
  // entry.
  if (parent->ByName.value(node->Data.Name) == node) parent->ByName.remove(node->Data.Name);
  Renumber(parent, row);
  owned->ParentNode = nullptr;
  return owned;
}

// Appends without any observer call. AddMany brackets a run of these with one
// BeforeInsert/AfterInsert pair.
void TCompilationTree::AppendLoaded(TQueueNode* parent, std::unique_ptr<TQueueNode> child) {
  child->ParentNode = parent;
  child->RowInParent = parent->ChildCount();
  parent->ByName.insert(child->Data.Name, child.get());
  parent->Children.push_back(std::move(child));
}

namespace {

// The name rules up to the duplicate check; true when the name changed.
bool ApplyNameRules(TQueueNodeData& data, const TTreeLog& log) {
  const TEntryKind kind = data.IsFolder ? TEntryKind::Folder : TEntryKind::File;
  const QString original = data.Name;
  const QString cut = CutName(data.Name, kind);
  if (cut != data.Name) {
    const char* key = data.IsFolder ? "<#directoryname>" : "<#filename>";
    if (log) log(data.IsFolder ? TextFolderTooLong : TextFileTooLong, {Placeholder(key, data.Name)});
    if (log) log(data.IsFolder ? TextFolderRenamed : TextFileRenamed, {Placeholder(key, cut)});
    data.Name = cut;
  }
  // Runs after the cut and keeps the length. "a;b.txt" becomes "a_b.txt" and counts as changed.
  data.Name.replace(QLatin1Char(';'), QLatin1Char('_'));
  return data.Name != original;
}

}  // namespace

TAddResult TCompilationTree::Add(TQueueNode* parent, TQueueNodeData data) {
  if (parent == nullptr) parent = Root();
  const bool changed = ApplyNameRules(data, Log);
  TAddOutcome outcome = TAddOutcome::Added;
  if (const TQueueNode* existing = parent->ChildNamed(data.Name)) {
    // The same source of the same kind is already present, so nothing is added and no node is
    // returned.
    if (existing->Data.SourcePath == data.SourcePath && existing->Data.IsFolder == data.IsFolder)
      return {TAddOutcome::SameSource};
    // A name the user's source really has is never renumbered; the add is refused and logged.
    if (!changed) {
      Write(TextNameTaken, {Placeholder("<#filename>", data.SourcePath)});
      return {TAddOutcome::NameTaken};
    }
    data.Name = UniqueName(data.Name, data.IsFolder ? TEntryKind::Folder : TEntryKind::File,
                           [parent](const QString& name) { return parent->ChildNamed(name) != nullptr; });
    Write(TextNameMadeUnique, {Placeholder("<#filename>", data.Name)});
    outcome = TAddOutcome::Renamed;
  }
  // New nodes always go at the end, announced as a single row.
  const int row = parent->ChildCount();
  if (Observer) Observer->BeforeInsert(parent, row, row);
  auto node = NewNode(std::move(data));
  TQueueNode* added = node.get();
  Insert(parent, row, std::move(node));
  if (Observer) Observer->AfterInsert();
  return {outcome, added};
}

std::vector<TQueueNode*> TCompilationTree::AddMany(TQueueNode* parent, std::vector<TQueueNodeData> entries) {
  if (parent == nullptr) parent = Root();
  // Indexed like entries. An entry left out (same source, or name taken) stays nullptr.
  std::vector<TQueueNode*> result(entries.size(), nullptr);
  std::vector<bool> changed(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) changed[i] = ApplyNameRules(entries[i], Log);
  // Names that came through unchanged are settled first, so that a name changed on the way ("a;b"
  // becoming "a_b") never pushes out the file that really has it.
  QHash<QString, std::size_t> batch;
  const auto taken = [&](const QString& name) { return parent->ChildNamed(name) != nullptr || batch.contains(name); };
  std::vector<bool> accepted(entries.size());
  // Pass 0 places the entries whose names came through unchanged, and pass 1 the changed ones.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (changed[i] != (pass == 1)) continue;
      TQueueNodeData& data = entries[i];
      if (taken(data.Name)) {
        const TQueueNode* existing = parent->ChildNamed(data.Name);
        // The clash is with an existing child or with an earlier batch entry; batch maps the name
        // to that entry's index.
        const TQueueNodeData& other = existing ? existing->Data : entries[batch.value(data.Name)];
        if (other.SourcePath == data.SourcePath && other.IsFolder == data.IsFolder) continue;
        if (!changed[i]) {
          Write(TextNameTaken, {Placeholder("<#filename>", data.SourcePath)});
          continue;
        }
        // `taken` also looks at the batch, so two renamed entries in one call never get the same
        // number.
        data.Name = UniqueName(data.Name, data.IsFolder ? TEntryKind::Folder : TEntryKind::File, taken);
        Write(TextNameMadeUnique, {Placeholder("<#filename>", data.Name)});
      }
      batch.insert(data.Name, i);
      accepted[i] = true;
    }
  }
  // Batch keys are unique and one is added for each accepted entry, so the new rows run from first
  // to first + count - 1.
  const int count = static_cast<int>(batch.size());
  if (count == 0) return result;
  const int first = parent->ChildCount();
  if (Observer) Observer->BeforeInsert(parent, first, first + count - 1);
  // Nodes are appended in the order of entries, not in pass order, matching the rows announced.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!accepted[i]) continue;
    auto node = NewNode(std::move(entries[i]));
    result[i] = node.get();
    AppendLoaded(parent, std::move(node));
  }
  if (Observer) Observer->AfterInsert();
  return result;
}

void TCompilationTree::Reserve(TQueueNode* parent, int count) {
  // Only grows the reserve, and never below the current children.
  if (count <= parent->ChildCount()) return;
  parent->Children.reserve(static_cast<std::size_t>(count));
  parent->ByName.reserve(count);
}

TCompilationTree::TNameProblem TCompilationTree::CheckNewName(TQueueNode* parent, const QString& name,
                                                              const TQueueNode* self) const {
  // Validity is checked before the parent is defaulted. Keeping a node's own name (existing ==
  // self) is no problem.
  if (!IsValidName(name)) return TNameProblem::Invalid;
  if (parent == nullptr) parent = Root();
  const TQueueNode* existing = parent->ChildNamed(name);
  return existing != nullptr && existing != self ? TNameProblem::Taken : TNameProblem::None;
}

// There is no check here; the name is taken as given, and the observer is not told.
void TCompilationTree::Rename(TQueueNode* node, const QString& name) {
  TQueueNode* parent = node->ParentNode;
  if (parent->ByName.value(node->Data.Name) == node) parent->ByName.remove(node->Data.Name);
  node->Data.Name = name;
  parent->ByName.insert(name, node);
}

void TCompilationTree::Remove(TQueueNode* node) {
  if (node == nullptr || node == Root()) return;
  TQueueNode* parent = node->ParentNode;
  if (Observer) Observer->BeforeRemove(parent, node->RowInParent, node->RowInParent);
  // `gone` frees the node and its subtree at the end of the function, after AfterRemove.
  const std::unique_ptr<TQueueNode> gone = Detach(node);
  ++RemovalGeneration;
  if (Observer) Observer->AfterRemove();
}

void TCompilationTree::Clear() {
  if (Observer) Observer->BeforeReset();
  // Frees every node below the root, while the root itself stays.
  RootNode->Children.clear();
  RootNode->ByName.clear();
  ++RemovalGeneration;
  if (Observer) Observer->AfterReset();
}

void TCompilationTree::Replace(std::unique_ptr<TQueueNode> root) {
  if (Observer) Observer->BeforeReset();
  RootNode = std::move(root);
  ++RemovalGeneration;
  // The new root is always marked a folder, whatever the loaded data says.
  RootNode->Data.IsFolder = true;
  if (Observer) Observer->AfterReset();
}

bool TCompilationTree::IsAncestorOrSelf(const TQueueNode* ancestor, const TQueueNode* node) {
  for (; node != nullptr; node = node->ParentNode)
    if (node == ancestor) return true;
  return false;
}

bool TCompilationTree::Move(TQueueNode* node, TQueueNode* parent, int row) {
  if (parent == nullptr) parent = Root();
  // Moving the root, or moving a node into itself or its own subtree, is refused.
  if (node == nullptr || node == Root() || IsAncestorOrSelf(node, parent)) return false;
  TQueueNode* from = node->ParentNode;
  // Names clash only on a change of parent; a move within one folder never collides.
  if (from != parent && parent->ChildNamed(node->Data.Name) != nullptr) {
    Write(TextMoveNameTaken, {Placeholder("<#filename>", node->Data.Name)});
    return false;
  }
  // A row out of range means the end.
  if (row < 0 || row > parent->ChildCount()) row = parent->ChildCount();
  const int oldRow = node->RowInParent;
  // Within one parent, inserting before or after itself leaves the order unchanged. A node at row
  // 3 given row 3 or 4 stays.
  if (from == parent && (row == oldRow || row == oldRow + 1)) return true;  // already there
  // The destination is given in the numbering from before the node is taken out.
  if (Observer) Observer->BeforeMove(from, oldRow, parent, row);
  std::unique_ptr<TQueueNode> owned = Detach(node);
  // Detaching shifts the later rows down by one. Moving from row 1 to row 4 inserts at row 3.
  if (from == parent && row > oldRow) --row;
  Insert(parent, row, std::move(owned));
  if (Observer) Observer->AfterMove();
  return true;
}

void TCompilationTree::SortChildren(TQueueNode* parent, TSortOrder order) {
  auto& children = parent->Children;
  std::stable_sort(children.begin(), children.end(), [order](const auto& a, const auto& b) {
    // A folder attribute bit or IsFolder puts an entry first in either order. stable_sort keeps
    // names that differ only in case in their earlier order.
    const bool aFolder = (a->Data.Attributes & AttributeFolder) != 0 || a->Data.IsFolder;
    const bool bFolder = (b->Data.Attributes & AttributeFolder) != 0 || b->Data.IsFolder;
    if (aFolder != bFolder) return aFolder;
    const int compared = QString::compare(a->Data.Name, b->Data.Name, Qt::CaseInsensitive);
    return order == TSortOrder::Ascending ? compared < 0 : compared > 0;
  });
  Renumber(parent, 0);
  for (auto& child : children)
    if (child->Data.IsFolder) SortChildren(child.get(), order);
}

void TCompilationTree::Sort(TSortOrder order) { SortChildren(Root(), order); }

namespace {

// Counts every descendant. A folder's own size is ignored, and only audio files add to the
// duration.
void Sum(const TQueueNode* node, TCompilationTotals& totals) {
  for (int row = 0; row < node->ChildCount(); ++row) {
    const TQueueNode* child = node->Child(row);
    ++totals.NodeCount;
    if (child->Data.IsFolder) {
      ++totals.FolderCount;
      Sum(child, totals);
    } else {
      ++totals.FileCount;
      totals.TotalSize += child->Data.Size;
      if (child->Data.IsAudio) {
        totals.TotalDuration += child->Data.Duration;
        totals.HasAudio = true;
      }
    }
  }
}

}  // namespace

TCompilationTotals TCompilationTree::Totals() const {
  TCompilationTotals totals;
  Sum(Root(), totals);
  return totals;
}

qint64 TCompilationTree::FolderSize(const TQueueNode* folder) {
  TCompilationTotals totals;
  Sum(folder, totals);
  return totals.TotalSize;
}

TQueueNode* TCompilationTree::FindTopLevel(const QString& text) const {
  // Only top-level children are searched, in row order. The first one whose source path or name
  // equals the trimmed text, in any letter case, is returned.
  const QString wanted = text.trimmed();
  for (int row = 0; row < RootNode->ChildCount(); ++row) {
    TQueueNode* child = RootNode->Child(row);
    if (child->Data.SourcePath.compare(wanted, Qt::CaseInsensitive) == 0 ||
        child->Data.Name.compare(wanted, Qt::CaseInsensitive) == 0)
      return child;
  }
  return nullptr;
}

}  // namespace velmarond::app
