/*
 * Reads the write plan into a bounded queue of CacheBlock for the writer thread. Run, on its own
 * thread, walks the plan entries, fills blocks from the file or with silence, and hands them to
 * Append, which blocks while the queue is full. On the writer side, Fetch takes the blocks in
 * order and Recycle returns their storage for reuse. Guard and Changed protect and signal the
 * queue, the error text and the Finished and StopRequest flags. ReadyFlag lets WaitReady release
 * the writer once the queue first fills, the plan is done or reading fails.
 */
#include "audio/CueCacheThread.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "device/ThreadPriority.h"

namespace velmarond::audio {
namespace {

class SourceFile {
 public:
  SourceFile() = default;
  ~SourceFile() { Close(); }
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;
  bool Open(const std::string& path) {
    Close();
    Fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return Fd >= 0;
  }
  void Close() {
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
  }
  // Reads exactly `bytes` at `offset`; false on an error or when the file ends first.
  bool ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t bytes) const {
    while (bytes > 0) {
      // pread leaves the file offset alone and may return fewer bytes than asked, so the loop
      // continues from where it stopped; zero means end of file.
      const ssize_t got = ::pread(Fd, out, bytes, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      out += got;
      offset += static_cast<std::uint64_t>(got);
      bytes -= static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  int Fd = -1;
};

}  // namespace

TCueCacheThread::TCueCacheThread(std::uint64_t cacheSize, std::vector<TFilesQue> plan)
    : Plan(std::move(plan)), Limit(static_cast<std::uint32_t>(std::max<std::uint64_t>(2, cacheSize / CueBlockCost))) {
  // Started in the body, after every member including the queue has been constructed.
  Worker = std::thread([this] {
    // Below normal priority, so that the window and other programs keep their pace; a priority the system
    // does not lower leaves the thread at the one it started with.
    (void)device::StartBelowNormal(ThreadName);
    Run();
  });
}

TCueCacheThread::~TCueCacheThread() {
  {
    std::lock_guard lock(Guard);
    // Set under the lock so a waiter in Append or Fetch cannot miss it between its check and its
    // wait.
    StopRequest = true;
  }
  Changed.notify_all();
  if (Worker.joinable()) Worker.join();
}

std::string TCueCacheThread::ErrorText() const {
  std::lock_guard lock(Guard);
  return Error;
}

void TCueCacheThread::SetErrorText(const std::string& text) {
  std::lock_guard lock(Guard);
  Error = text;
}

std::string TCueCacheThread::CurrentFileName() const {
  std::lock_guard lock(Guard);
  return FileName;
}

void TCueCacheThread::Stop(const std::string& reason) {
  {
    std::lock_guard lock(Guard);
    StopRequest = true;
    // The first error text is kept; later reasons do not overwrite it.
    if (Error.empty()) Error = reason;
  }
  Changed.notify_all();
}

void TCueCacheThread::Fail(const std::string& text) {
  {
    std::lock_guard lock(Guard);
    if (Error.empty()) Error = text;
    // Finished wakes Fetch and ReadyFlag releases WaitReady, so the writer does not keep waiting
    // on a failed reader.
    Finished = true;
  }
  ReadyFlag = true;
  Changed.notify_all();
}

CacheBlock TCueCacheThread::NewBlock() {
  std::lock_guard lock(Guard);
  if (!Spare.empty()) {
    CacheBlock block = std::move(Spare.back());
    Spare.pop_back();
    // Only the end-of-entry markers need resetting, because Run sets Bytes and PlanIndex on every
    // block and zeroes the data it uses.
    block.Kind = block.Mode = block.EndOfTrack = 0;
    return block;
  }
  CacheBlock block;
  block.Data.resize(CueBlockBytes);
  return block;
}

void TCueCacheThread::Recycle(CacheBlock block) {
  std::lock_guard lock(Guard);
  Spare.push_back(std::move(block));
}

// Waits while the queue is full; false when the write was stopped.
bool TCueCacheThread::Append(CacheBlock block) {
  std::unique_lock lock(Guard);
  // The queue holds at most Limit - 1 blocks. With Limit 63, the writer is released when a block
  // arrives with 62 queued, and Append then waits until Fetch takes one.
  if (Queue.size() + 1 >= Limit && !ReadyFlag) {
    ReadyFlag = true;  // a full cache lets the writer start
    Changed.notify_all();
  }
  Changed.wait(lock, [this] { return StopRequest || Queue.size() + 1 < Limit; });
  if (StopRequest) return false;
  // Fill counts used bytes, not CueBlockCost, and changes under Guard together with the queue.
  Fill += block.Bytes;
  Queue.push_back(std::move(block));
  lock.unlock();
  Changed.notify_all();
  return true;
}

void TCueCacheThread::Run() {
  SourceFile source;
  for (std::uint32_t index = 0; index < Plan.size(); ++index) {
    const TFilesQue& entry = Plan[index];
    {
      std::lock_guard lock(Guard);
      FileName = entry.Name;
    }
    // An entry with no name is silence and opens nothing; a named entry reopens its file, which
    // closes the previous one.
    if (!entry.Name.empty() && !source.Open(entry.Name)) {
      Fail("CAN'T OPEN FILE \"" + entry.Name + "\" OR FILE IS IN USES BY OTHER SOFTWARE");
      return;
    }
    std::uint64_t delivered = 0;
    while (delivered < entry.Length) {
      CacheBlock block = NewBlock();
      // A block never holds data from two entries, so the last block of an entry is shorter. For
      // example, 100 000 bytes give one block of 63 504 and one of 36 496.
      const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(CueBlockBytes, entry.Length - delivered));
      std::fill_n(block.Data.begin(), n, 0);
      if (!entry.Name.empty()) {
        // Only the file's own data is read; a last partial sector is completed with silence.
        const std::uint64_t from = entry.Offset + delivered;
        // Example: with DataEnd 1 000, from 980 and n 2 352, 20 bytes are read and the rest stays
        // zero.
        const std::uint64_t readable = entry.DataEnd > from ? std::min<std::uint64_t>(n, entry.DataEnd - from) : 0;
        if (readable > 0 && !source.ReadAt(from, block.Data.data(), static_cast<std::size_t>(readable))) {
          Fail("CAN'T READ FILE \"" + entry.Name + "\" (it is shorter than when the write began, or unreadable)");
          return;
        }
      }
      block.Bytes = n;
      block.PlanIndex = index;
      delivered += n;
      // Only the block that ends the entry carries its kind, mode and end-of-track mark.
      if (delivered == entry.Length) {
        block.Kind = entry.Kind;
        block.Mode = entry.Mode;
        block.EndOfTrack = entry.EndOfTrack;
      }
      if (!Append(std::move(block))) {
        Fail("OPERATION ABORTED BY USER");
        return;
      }
    }
  }
  {
    std::lock_guard lock(Guard);
    Finished = true;
  }
  // ReadyFlag is also set here for a plan shorter than the cache, which never fills the queue.
  ReadyFlag = true;
  Changed.notify_all();
}

void TCueCacheThread::WaitReady() {
  std::unique_lock lock(Guard);
  Changed.wait(lock, [this] { return ReadyFlag.load() || Finished; });
}

TCueCacheThread::TFetch TCueCacheThread::Fetch(CacheBlock& block) {
  std::unique_lock lock(Guard);
  Changed.wait(lock, [this] { return StopRequest || !Queue.empty() || Finished; });
  // After a failure, queued blocks are no longer handed out; the writer gets Stopped and can read
  // ErrorText.
  if (StopRequest || !Error.empty()) return TFetch::Stopped;
  // End is returned only once the reader has finished and the queue is drained.
  if (Queue.empty()) return TFetch::End;
  block = std::move(Queue.front());
  Queue.pop_front();
  Fill -= block.Bytes;
  lock.unlock();
  Changed.notify_all();
  return TFetch::Block;
}

}  // namespace velmarond::audio
