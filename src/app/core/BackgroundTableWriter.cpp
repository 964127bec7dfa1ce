/*
 * Runs the table saves on one worker thread. `Save` queues a job under the mutex, or replaces the
 * table of a queued job with the same path. `Run` takes jobs from the front and writes each one
 * with the lock released. The `Writing` flag lets `Wait` tell a job that is being written from an
 * empty queue. The destructor sets `Stopping`, and the worker drains the queue before it leaves.
 */
#include "app/core/BackgroundTableWriter.h"

#include <algorithm>

#include "app/core/TableFile.h"

namespace velmarond::app {

TBackgroundTableWriter::TBackgroundTableWriter(TFailure onFailure)
    : OnFailure(std::move(onFailure)), Worker([this] { Run(); }) {}

TBackgroundTableWriter::~TBackgroundTableWriter() {
  {
    std::lock_guard lock(Guard);
    Stopping = true;
  }
  Changed.notify_all();
  Worker.join();
}

void TBackgroundTableWriter::Save(const QString& path, TTable table) {
  {
    std::lock_guard lock(Guard);
    // Only jobs still in the queue are replaced; a job of the same path that the worker has
    // already taken is not, so the new save queues behind it.
    const auto waiting = std::find_if(Queue.begin(), Queue.end(), [&path](const TJob& job) { return job.Path == path; });
    if (waiting != Queue.end())
      waiting->Table = std::move(table);
    else
      Queue.push_back({path, std::move(table)});
  }
  Changed.notify_all();
}

void TBackgroundTableWriter::Wait() {
  std::unique_lock lock(Guard);
  // `Writing` is checked too, because the job being written has already left the queue.
  Changed.wait(lock, [this] { return Queue.empty() && !Writing; });
}

void TBackgroundTableWriter::Run() {
  std::unique_lock lock(Guard);
  for (;;) {
    Changed.wait(lock, [this] { return Stopping || !Queue.empty(); });
    if (Queue.empty()) return;  // stopping, and everything has been written
    TJob job = std::move(Queue.front());
    Queue.pop_front();
    Writing = true;
    // The lock is released during the slow write, so `Save` and `Wait` on other threads do not
    // block behind an fsync.
    lock.unlock();
    const Result<void> saved = SaveTableToFile(job.Path, job.Table);
    // The failure callback runs on the worker thread without the lock held.
    if (!saved && OnFailure) OnFailure(saved.GetError().Text);
    lock.lock();
    Writing = false;
    // This wakes both `Wait` callers and the loop's own wait, which share the one condition
    // variable.
    Changed.notify_all();
  }
}

}  // namespace velmarond::app
