/*
 * Walks a folder tree on its own thread and hands the results to the window's thread in batches.
 * The worker lists each folder in sorted order, depth first, and makes entries linked by ParentId
 * and Id, plus notices for problems. Publish queues these under Lock and calls Ready only when the
 * queue goes from taken to pending, and once more at the end. The consumer calls Take after each
 * Ready until it returns true. Abort, also run by the destructor, stops the walk.
 */
#include "app/compilation/FolderScanner.h"

#include <QFile>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace velmarond::app {
namespace {

constexpr std::size_t BatchEntries = 1024;
// The scanner waits when the window has this much left to take, so memory stays bounded.
constexpr std::size_t MaxWaitingEntries = 32768;

// One link in a chain from a folder up to the root; siblings share their parent's chain.
struct TAncestor {
  dev_t Device;
  ino_t Inode;
  std::shared_ptr<const TAncestor> Parent;
};

struct TPendingFolder {
  int Id;
  std::string Path;
  std::shared_ptr<const TAncestor> Ancestry;  // the folder itself and its parents
};

bool InAncestry(const TAncestor* ancestor, const struct stat& info) {
  for (; ancestor != nullptr; ancestor = ancestor->Parent.get())
    if (ancestor->Device == info.st_dev && ancestor->Inode == info.st_ino) return true;
  return false;
}

struct TDirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

TFolderScanner::TFolderScanner(QString folder, TAudioDurationProbe probe, std::function<void()> ready)
    : Folder(std::move(folder)), Probe(std::move(probe)), Ready(std::move(ready)) {
  Worker = std::thread([this] { Run(); });
}

TFolderScanner::~TFolderScanner() {
  Abort();
  Worker.join();
}

void TFolderScanner::Abort() {
  std::lock_guard guard(Lock);
  Aborted = true;
  Taken.notify_all();
}

// A swap into an empty vector avoids moving each entry. Clearing ReadyPending lets the next
// Publish call Ready again. Done is read under the same lock as the entries, so a true result
// comes with the last batch.
bool TFolderScanner::Take(std::vector<TScannedEntry>& entries, std::vector<TScanNotice>& notices) {
  std::lock_guard guard(Lock);
  if (entries.empty())
    entries.swap(Entries);
  else
    entries.insert(entries.end(), std::make_move_iterator(Entries.begin()), std::make_move_iterator(Entries.end()));
  Entries.clear();
  notices.insert(notices.end(), Notices.begin(), Notices.end());
  Notices.clear();
  ReadyPending = false;
  Taken.notify_all();
  return Done;
}

bool TFolderScanner::Publish(std::vector<TScannedEntry>& entries, std::vector<TScanNotice>& notices) {
  bool wake = false;
  {
    std::unique_lock guard(Lock);
    // Blocks while 32768 or more entries are waiting; on abort the batch is dropped and false
    // stops the walk.
    Taken.wait(guard, [this] { return Aborted || Entries.size() < MaxWaitingEntries; });
    if (Aborted) return false;
    if (Entries.empty())
      Entries.swap(entries);
    else
      Entries.insert(Entries.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    Notices.insert(Notices.end(), notices.begin(), notices.end());
    // Only the first batch after a Take calls Ready, and it is called outside the lock.
    wake = !ReadyPending;
    ReadyPending = true;
  }
  entries.clear();
  notices.clear();
  if (wake && Ready) Ready();
  return true;
}

void TFolderScanner::Run() {
  std::vector<TScannedEntry> entries;
  std::vector<TScanNotice> notices;
  const auto aborted = [this] { return Aborted.load(std::memory_order_relaxed); };
  struct stat rootInfo {};
  std::vector<TPendingFolder> stack;
  const std::string root = QFile::encodeName(Folder).toStdString();
  // When the root cannot be read, the stack stays empty and the scan ends at once with no entries
  // and no notices.
  if (::stat(root.c_str(), &rootInfo) == 0)
    stack.push_back({0, root, std::make_shared<const TAncestor>(TAncestor{rootInfo.st_dev, rootInfo.st_ino, nullptr})});
  int nextId = 1;
  while (!stack.empty() && !aborted()) {
    TPendingFolder folder = std::move(stack.back());
    stack.pop_back();
    std::unique_ptr<DIR, TDirCloser> dir(::opendir(folder.Path.c_str()));
    if (!dir) {
      notices.push_back({TScanNoticeKind::Unreadable, QFile::decodeName(folder.Path.c_str()),
                         QString::fromLocal8Bit(std::strerror(errno))});
      continue;
    }
    std::vector<std::string> names;
    while (dirent* item = ::readdir(dir.get())) {
      if (aborted()) break;
      if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
      names.emplace_back(item->d_name);
    }
    // The same folder always gives the same order, and the same image.
    std::sort(names.begin(), names.end());
    const int dirFd = ::dirfd(dir.get());
    std::vector<TPendingFolder> below;
    for (const std::string& name : names) {
      if (aborted()) break;
      const std::string path = folder.Path + '/' + name;
      struct stat info {};
      // stat never opens the entry, so a FIFO cannot block us here.
      if (::fstatat(dirFd, name.c_str(), &info, 0) != 0) {
        notices.push_back({TScanNoticeKind::Unreadable, QFile::decodeName(path.c_str()),
                           QString::fromLocal8Bit(std::strerror(errno))});
        continue;
      }
      TScannedEntry entry;
      entry.ParentId = folder.Id;
      // Counts every listed name, including those skipped below: ten names with one FIFO still
      // give 10.
      entry.ListingSize = static_cast<int>(names.size());
      entry.Name = QFile::decodeName(name.c_str());
      entry.SourcePath = QFile::decodeName(path.c_str());
      if (S_ISREG(info.st_mode)) {
        entry.Size = info.st_size;
        if (Probe)
          if (const std::optional<double> duration = Probe(entry.SourcePath); duration && *duration > -1)
            entry.Duration = *duration;
      } else if (S_ISDIR(info.st_mode)) {
        // fstatat without flags follows symbolic links, so a link back to a parent folder would
        // recurse forever without this device and inode check.
        if (InAncestry(folder.Ancestry.get(), info)) {
          notices.push_back({TScanNoticeKind::Cycle, entry.SourcePath, {}});
          continue;
        }
        entry.IsFolder = true;
        // Ids start at 1 because the root is 0. A folder's entry is always published before the
        // entries inside it, since those are listed only after the parent's listing ends.
        entry.Id = nextId++;
        below.push_back({entry.Id, path, std::make_shared<const TAncestor>(TAncestor{info.st_dev, info.st_ino, folder.Ancestry})});
      } else {
        notices.push_back({TScanNoticeKind::Special, entry.SourcePath, {}});
        continue;
      }
      entries.push_back(std::move(entry));
      if (entries.size() >= BatchEntries && !Publish(entries, notices)) break;
    }
    // Closing the folder before its subfolders are listed keeps one folder open at a time, however
    // deep the tree.
    dir.reset();
    // Depth first, the folders below in listing order.
    for (auto it = below.rbegin(); it != below.rend(); ++it) stack.push_back(std::move(*it));
    if ((!entries.empty() || !notices.empty()) && !Publish(entries, notices)) break;
  }
  {
    std::lock_guard guard(Lock);
    Done = true;
  }
  // This last call lets a consumer see Done from Take even when nothing was pending.
  if (Ready) Ready();
}

}  // namespace velmarond::app
