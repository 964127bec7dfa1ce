#pragma once
// Lists a folder and everything below it on a thread of its own, so that adding a large folder never
// stalls the window. Regular files and folders are taken; symbolic links are followed, a link back
// into its own ancestry is skipped as a cycle; FIFOs, sockets and devices are reported and never
// opened. Entries come in batches: all entries of one folder, then the folders below it.

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/compilation/AudioProbe.h"

namespace velmarond::app {

struct TScannedEntry {
  int ParentId = 0;  // 0: the scanned folder itself
  int Id = -1;       // folders: the id their own entries name as parent
  int ListingSize = 0;  // how many names the listing of the parent folder holds
  QString Name;
  QString SourcePath;
  qint64 Size = 0;
  double Duration = -1;
  bool IsFolder = false;
};

enum class TScanNoticeKind { Special, Cycle, Unreadable };

struct TScanNotice {
  TScanNoticeKind Kind;
  QString Path;
  QString Detail;
};

class TFolderScanner {
 public:
  // `ready` runs on the scanner's thread whenever there is something new to take.
  TFolderScanner(QString folder, TAudioDurationProbe probe, std::function<void()> ready);
  ~TFolderScanner();
  TFolderScanner(const TFolderScanner&) = delete;
  TFolderScanner& operator=(const TFolderScanner&) = delete;

  void Abort();
  // Moves what was found so far into the vectors; true once the scan has ended and all was taken.
  bool Take(std::vector<TScannedEntry>& entries, std::vector<TScanNotice>& notices);

 private:
  void Run();
  // False once the scan was aborted.
  bool Publish(std::vector<TScannedEntry>& entries, std::vector<TScanNotice>& notices);

  QString Folder;
  TAudioDurationProbe Probe;
  std::function<void()> Ready;
  std::mutex Lock;
  std::condition_variable Taken;
  std::vector<TScannedEntry> Entries;
  std::vector<TScanNotice> Notices;
  bool Done = false;
  std::atomic<bool> Aborted{false};  // read by the scanner at every entry, so an abort is quick
  bool ReadyPending = false;
  std::thread Worker;
};

}  // namespace velmarond::app
