#pragma once
// Table files written on a thread of their own. A save ends with fsync, which can keep the caller
// waiting for a long while, most of all right after a burn has filled the page cache; the window's
// thread hands a copy of the table over and goes on. Saves are written one at a time, in the order
// given; a save of a file that still waits for its turn is replaced by the newer one, so only the
// newest table of a file reaches the disk.

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "app/core/TableContainer.h"

namespace velmarond::app {

class TBackgroundTableWriter {
 public:
  // Called on the writer's thread with the reason of a save that failed (the previous file then stays
  // as it was).
  using TFailure = std::function<void(const std::string& reason)>;

  explicit TBackgroundTableWriter(TFailure onFailure);
  ~TBackgroundTableWriter();  // writes what still waits, then ends
  TBackgroundTableWriter(const TBackgroundTableWriter&) = delete;
  TBackgroundTableWriter& operator=(const TBackgroundTableWriter&) = delete;

  void Save(const QString& path, TTable table);
  // Returns once everything handed over so far has been written, or has failed.
  void Wait();

 private:
  struct TJob {
    QString Path;
    TTable Table;
  };
  void Run();

  TFailure OnFailure;
  std::mutex Guard;
  std::condition_variable Changed;
  std::deque<TJob> Queue;
  bool Writing = false;
  bool Stopping = false;
  std::thread Worker;  // last: it starts once the members it uses exist
};

}  // namespace velmarond::app
