#pragma once
// Adds paths to the compilation without stalling the window: each path is examined on the window's
// thread, a folder's contents are listed by a scanner thread and inserted here in slices of a few
// milliseconds, so the window repaints and an abort takes effect between slices.

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>

#include "app/compilation/AudioProbe.h"
#include "app/compilation/CompilationTree.h"
#include "app/compilation/FolderScanner.h"

namespace velmarond::app {

inline constexpr qint64 LargestCdFile = 4294967296;

class TCompilationAdder : public QObject {
  Q_OBJECT
 public:
  explicit TCompilationAdder(TCompilationTree& tree, QObject* parent = nullptr);
  ~TCompilationAdder() override;

  void SetAudioProbe(TAudioDurationProbe probe) { Probe = std::move(probe); }
  void SetLog(TTreeLog log) { Log = std::move(log); }
  // Runs for each entry added, for the window's add counters.
  void SetCounted(std::function<void(TEntryKind)> counted) { Counted = std::move(counted); }

  // Queues paths to add at the root, in the given order, after those already queued.
  void Add(const QStringList& paths);
  void Abort();
  bool Busy() const { return !Queue.empty() || Scanner != nullptr; }
  // Runs the event loop until every queued add has ended (tests, and callers that need the result).
  void WaitUntilDone();


 signals:
  void Finished();

 private:
  void Next();
  void AddOne(const QString& path);
  void ForgetRemovedFolders();
  void Drain();
  void InsertEntries(std::vector<TScannedEntry>& entries, std::size_t begin, std::size_t end);
  void Note(const TScanNotice& notice);
  void Count(TEntryKind kind) const {
    if (Counted) Counted(kind);
  }
  void Write(int number, const QStringList& placeholders) const {
    if (Log) Log(number, placeholders);
  }

  TCompilationTree& Tree;
  TAudioDurationProbe Probe = NoAudioProbe();
  TTreeLog Log;
  std::function<void(TEntryKind)> Counted;
  std::deque<QString> Queue;
  std::unique_ptr<TFolderScanner> Scanner;
  std::unordered_map<int, TQueueNode*> ScanFolders;  // scan id -> node
  std::vector<TScannedEntry> Buffered;  // taken from the scanner, not inserted yet
  quint64 SeenGeneration = 0;
  // One pending insertion turn at a time: the scanner's wake-ups and the rest of a slice both start
  // this timer, so two slices never run back to back in one turn of the event loop.
  QTimer DrainTimer;
};

}  // namespace velmarond::app
