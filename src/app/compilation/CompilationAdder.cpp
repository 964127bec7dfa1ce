/*
 * Feeds paths into the compilation tree from a queue, one source at a time, while keeping each
 * turn of the window's event loop short. Add stores absolute paths and calls Next when idle;
 * AddOne adds a file directly under the root or, for a folder, starts a TFolderScanner whose
 * callback starts DrainTimer through a queued call. Drain takes what the scanner buffered, inserts
 * it in slices bounded by time and by count and rearms the timer, and once the scanner reports
 * completion with nothing left over it moves on to the next path. ScanFolders maps scanner folder
 * ids to tree nodes; Finished follows when queue and scanner are both empty, or an abort.
 */
#include "app/compilation/CompilationAdder.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "app/compilation/LogTexts.h"
#include "app/core/MessageLog.h"

namespace velmarond::app {
namespace {

// Work done per turn of the event loop; the rest waits for the next turn.
constexpr qint64 SliceMs = 8;
// Entries per AddMany batch; time is checked only between batches, so a turn inserts at least one
// batch and can overrun 8 ms by one. Example: 1000 buffered at 3 ms per batch gives batches at 0,
// 3 and 6 ms, so 768 entries now and the rest on the next turn.
constexpr std::size_t SliceEntries = 256;

QString Placeholder(const char* name, const QString& value) {
  return QLatin1String(name) + QLatin1Char('=') + LogValue(value);
}

// Example: "/data/music/" gives "music"; "/" keeps its slash and gives an empty name.
QString LastComponent(const QString& path) {
  QString trimmed = path;
  while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
  return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

}  // namespace

TCompilationAdder::TCompilationAdder(TCompilationTree& tree, QObject* parent) : QObject(parent), Tree(tree) {
  DrainTimer.setSingleShot(true);
  // Single-shot with no delay: each start runs Drain once on the next turn, and several starts
  // before it fires collapse into one run.
  DrainTimer.setInterval(0);
  connect(&DrainTimer, &QTimer::timeout, this, &TCompilationAdder::Drain);
}

// The scanner is destroyed first, while DrainTimer, which its callback targets, still exists.
TCompilationAdder::~TCompilationAdder() { Scanner.reset(); }

void TCompilationAdder::Add(const QStringList& paths) {
  // Read before queueing: when a source is already running, Drain's call to Next picks up the new
  // paths later. Blank paths are dropped, relative ones resolve against this process's working
  // folder.
  const bool idle = !Busy();
  // Sources are kept as full paths: the working folder of whoever named them is not ours.
  for (const QString& path : paths)
    if (!path.trimmed().isEmpty()) Queue.push_back(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
  if (idle) Next();
}

void TCompilationAdder::Abort() {
  const bool wasBusy = Busy();
  Queue.clear();
  Scanner.reset();
  DrainTimer.stop();
  ScanFolders.clear();
  Buffered.clear();
  // Entries already inserted stay in the tree; Finished goes out only if something was running.
  if (wasBusy) emit Finished();
}

void TCompilationAdder::WaitUntilDone() {
  if (!Busy()) return;
  // A nested event loop, so Drain keeps running on its turns until Finished.
  QEventLoop loop;
  connect(this, &TCompilationAdder::Finished, &loop, &QEventLoop::quit);
  loop.exec();
}

void TCompilationAdder::Next() {
  // Files and failures finish inside AddOne without a scanner, so the loop goes on until a folder
  // starts one; with only files, Finished is emitted before Add returns.
  while (Scanner == nullptr && !Queue.empty()) {
    const QString path = Queue.front();
    Queue.pop_front();
    AddOne(path);
  }
  if (Scanner == nullptr && Queue.empty()) emit Finished();
}

void TCompilationAdder::AddOne(const QString& path) {
  const QByteArray encoded = QFile::encodeName(path);
  struct stat info {};
  // stat, never open: a FIFO given by name must not block the window.
  if (::stat(encoded.constData(), &info) != 0) {
    Write(TextCannotRead, {Placeholder("<#filename>", path), Placeholder("<#value>", QString::fromLocal8Bit(std::strerror(errno)))});
    return;
  }
  TQueueNodeData data;
  data.Name = LastComponent(path);
  data.SourcePath = path;
  if (S_ISREG(info.st_mode)) {
    data.Size = info.st_size;
    // A file too large for a CD is still added; only a log line warns.
    if (data.Size > LargestCdFile) Write(TextFileOver4GiB, {Placeholder("<#filename>", path)});
    // A duration above -1 marks audio, the same rule InsertEntries applies to scanned entries.
    if (const std::optional<double> duration = Probe ? Probe(path) : std::nullopt; duration && *duration > -1) {
      data.Duration = *duration;
      data.IsAudio = true;
    }
    const TAddResult result = Tree.Add(Tree.Root(), std::move(data));
    if (result.Node != nullptr) Count(TEntryKind::File);
    return;
  }
  if (!S_ISDIR(info.st_mode)) {
    Write(TextSpecialFileSkipped, {Placeholder("<#filename>", path)});
    return;
  }
  data.IsFolder = true;
  const TAddResult result = Tree.Add(Tree.Root(), std::move(data));
  if (result.Node == nullptr) return;  // the same folder again: nothing of it is merged
  Count(TEntryKind::Folder);
  ScanFolders.clear();
  // Id 0 stands for the scanned folder itself, so top-level entries go under the node just added.
  ScanFolders.emplace(0, result.Node);
  // Noted now so that the first Drain does not rebuild the live set for nothing.
  SeenGeneration = Tree.Generation();
  Scanner = std::make_unique<TFolderScanner>(path, Probe, [this] {
    QMetaObject::invokeMethod(&DrainTimer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
  });
}

// Walks only folder nodes from the root, since files hold no children, and drops every mapping
// whose node is gone, so InsertEntries never receives a removed node; the walk runs only after the
// tree's generation has changed.
void TCompilationAdder::ForgetRemovedFolders() {
  if (SeenGeneration == Tree.Generation()) return;
  SeenGeneration = Tree.Generation();
  std::unordered_set<const TQueueNode*> live;
  std::vector<const TQueueNode*> stack{Tree.Root()};
  while (!stack.empty()) {
    const TQueueNode* node = stack.back();
    stack.pop_back();
    live.insert(node);
    for (int row = 0; row < node->ChildCount(); ++row)
      if (node->Child(row)->Data.IsFolder) stack.push_back(node->Child(row));
  }
  std::erase_if(ScanFolders, [&](const auto& item) { return !live.contains(item.second); });
}

void TCompilationAdder::Drain() {
  if (Scanner == nullptr) return;
  QElapsedTimer clock;
  clock.start();
  std::vector<TScanNotice> notices;
  // Notices are logged before any insertion, so log lines of a slice precede its entries'
  // warnings.
  const bool finished = Scanner->Take(Buffered, notices);
  for (const TScanNotice& notice : notices) Note(notice);
  ForgetRemovedFolders();
  std::size_t done = 0;
  while (done < Buffered.size() && clock.elapsed() < SliceMs) {
    const std::size_t end = std::min(Buffered.size(), done + SliceEntries);
    InsertEntries(Buffered, done, end);
    done = end;
  }
  // Only the inserted prefix is erased; the rest keeps its order for the next turn.
  Buffered.erase(Buffered.begin(), Buffered.begin() + static_cast<std::ptrdiff_t>(done));
  if (!Buffered.empty()) {
    // More than one slice: continue on the next turn of the event loop.
    DrainTimer.start();
    return;
  }
  // Completion is handled only once the buffer is empty, so the last entries land before the next
  // source starts; an unfinished scan with an empty buffer waits for the scanner's callback.
  if (finished) {
    Scanner.reset();
    ScanFolders.clear();
    Next();
  }
}

void TCompilationAdder::InsertEntries(std::vector<TScannedEntry>& entries, std::size_t begin, std::size_t end) {
  std::size_t i = begin;
  // Consecutive entries with one ParentId go to AddMany in one call; a run cut by the slice
  // boundary becomes two calls.
  while (i < end) {
    const int parentId = entries[i].ParentId;
    std::size_t groupEnd = i;
    while (groupEnd < end && entries[groupEnd].ParentId == parentId) ++groupEnd;
    const auto parent = ScanFolders.find(parentId);
    // Descendants of a skipped folder are dropped too, because that folder's id was never mapped.
    if (parent == ScanFolders.end()) {  // its folder was skipped or removed meanwhile
      i = groupEnd;
      continue;
    }
    std::vector<TQueueNodeData> group;
    group.reserve(groupEnd - i);
    for (std::size_t k = i; k < groupEnd; ++k) {
      TScannedEntry& entry = entries[k];
      TQueueNodeData data;
      data.Name = std::move(entry.Name);
      data.SourcePath = std::move(entry.SourcePath);
      data.IsFolder = entry.IsFolder;
      data.Size = entry.Size;
      if (entry.Duration > -1) {
        data.Duration = entry.Duration;
        data.IsAudio = true;
      }
      if (!data.IsFolder && data.Size > LargestCdFile) Write(TextFileOver4GiB, {Placeholder("<#filename>", data.SourcePath)});
      group.push_back(std::move(data));
    }
    // The whole listing of the folder is known: its index is sized once instead of growing (and
    // rehashing every name) in the middle of a slice.
    Tree.Reserve(parent->second, entries[i].ListingSize);
    const std::vector<TQueueNode*> added = Tree.AddMany(parent->second, std::move(group));
    // AddMany returns one slot per item in order, null for one it refused, which keeps k aligned
    // with entries[i + k]; a refused folder is not mapped, so its contents are dropped later.
    for (std::size_t k = 0; k < added.size(); ++k) {
      if (added[k] == nullptr) continue;
      if (added[k]->Data.IsFolder) {
        Count(TEntryKind::Folder);
        ScanFolders.emplace(entries[i + k].Id, added[k]);
      } else {
        Count(TEntryKind::File);
      }
    }
    i = groupEnd;
  }
}

// Maps each scanner notice to its log text; Cycle is a link loop that was not followed.
void TCompilationAdder::Note(const TScanNotice& notice) {
  switch (notice.Kind) {
    case TScanNoticeKind::Special: Write(TextSpecialFileSkipped, {Placeholder("<#filename>", notice.Path)}); break;
    case TScanNoticeKind::Cycle: Write(TextLinkCycleSkipped, {Placeholder("<#filename>", notice.Path)}); break;
    case TScanNoticeKind::Unreadable:
      Write(TextCannotRead, {Placeholder("<#filename>", notice.Path), Placeholder("<#value>", notice.Detail)});
      break;
  }
}

}  // namespace velmarond::app
