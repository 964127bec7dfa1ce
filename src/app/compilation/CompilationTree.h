#pragma once
// The compilation as a document without widgets: the tree of nodes, every change to it under the
// naming rules, and the totals. A view model observes the changes to keep its indexes right.

#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "app/compilation/CompilationNames.h"
#include "app/compilation/QueueNode.h"

namespace velmarond::app {

class ITreeObserver {
 public:
  virtual ~ITreeObserver() = default;
  virtual void BeforeInsert(TQueueNode* parent, int first, int last) = 0;
  virtual void AfterInsert() = 0;
  virtual void BeforeRemove(TQueueNode* parent, int first, int last) = 0;
  virtual void AfterRemove() = 0;
  // `destination` counts as before the move, as QAbstractItemModel::beginMoveRows takes it.
  virtual void BeforeMove(TQueueNode* from, int row, TQueueNode* to, int destination) = 0;
  virtual void AfterMove() = 0;
  virtual void BeforeReset() = 0;
  virtual void AfterReset() = 0;
};

// A line for the message log: the number of the text in section [11] and its placeholders.
using TTreeLog = std::function<void(int number, const QStringList& placeholders)>;

enum class TAddOutcome { Added, Renamed, SameSource, NameTaken };

struct TAddResult {
  TAddOutcome Outcome;
  TQueueNode* Node = nullptr;  // the new node when added
};

enum class TSortOrder { Ascending, Descending };

struct TCompilationTotals {
  qint64 TotalSize = 0;
  double TotalDuration = 0;
  int FileCount = 0;
  int FolderCount = 0;
  int NodeCount = 0;
  bool HasAudio = false;
};

class TCompilationTree {
 public:
  TCompilationTree();
  void SetObserver(ITreeObserver* observer) { Observer = observer; }
  void SetLog(TTreeLog log) { Log = std::move(log); }

  TQueueNode* Root() const { return RootNode.get(); }
  bool IsEmpty() const { return RootNode->ChildCount() == 0; }

  // Appends `data` under `parent` after the naming rules: the name is cut to 106 characters and its
  // ";" become "_" (both logged); an entry whose exact name is taken is skipped, unless the name was
  // changed on the way, in which case it gets a unique one (logged). Letter case counts.
  TAddResult Add(TQueueNode* parent, TQueueNodeData data);
  // Several new entries of one folder at once (one notification). The result holds the new node of
  // each entry, or null where it was skipped.
  std::vector<TQueueNode*> AddMany(TQueueNode* parent, std::vector<TQueueNodeData> entries);
  // Room for `count` entries in `parent`, when the caller knows how many are coming.
  static void Reserve(TQueueNode* parent, int count);

  enum class TNameProblem { None, Invalid, Taken };
  // Rename and new folder: the check, then an exact match with another entry of the folder.
  TNameProblem CheckNewName(TQueueNode* parent, const QString& name, const TQueueNode* self) const;
  void Rename(TQueueNode* node, const QString& name);

  void Remove(TQueueNode* node);
  void Clear();
  // Moves `node` to `row` of `parent` (row -1: the end). Refused, with a log line, when the folder
  // already has an entry of that exact name or the node would go into itself.
  bool Move(TQueueNode* node, TQueueNode* parent, int row);
  void Sort(TSortOrder order);
  // Builds the tree from loaded records without the naming rules (a project file).
  void Replace(std::unique_ptr<TQueueNode> root);
  static std::unique_ptr<TQueueNode> NewNode(TQueueNodeData data);
  static void AppendLoaded(TQueueNode* parent, std::unique_ptr<TQueueNode> child);

  // Changes each time nodes are freed (remove, clear, replace), so holders of node pointers know to
  // check them.
  quint64 Generation() const { return RemovalGeneration; }

  TCompilationTotals Totals() const;
  static qint64 FolderSize(const TQueueNode* folder);
  // The first top-level entry whose source path or name equals the text, letter case ignored.
  TQueueNode* FindTopLevel(const QString& text) const;
  static bool IsAncestorOrSelf(const TQueueNode* ancestor, const TQueueNode* node);

 private:
  void Insert(TQueueNode* parent, int row, std::unique_ptr<TQueueNode> child);
  std::unique_ptr<TQueueNode> Detach(TQueueNode* node);
  static void Renumber(TQueueNode* parent, int from);
  static void SortChildren(TQueueNode* parent, TSortOrder order);
  void Write(int number, const QStringList& placeholders) const {
    if (Log) Log(number, placeholders);
  }

  std::unique_ptr<TQueueNode> RootNode;
  ITreeObserver* Observer = nullptr;
  quint64 RemovalGeneration = 0;
  TTreeLog Log;
};

}  // namespace velmarond::app
