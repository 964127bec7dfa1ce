#pragma once
// The image cache: a bounded queue of 64 KiB blocks between the sector producer and the writer. The
// producer waits while the queue holds its block limit; the writer starts once the queue is ready
// (full, or holding the whole image) and takes blocks from the head.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velmarond::image {

inline constexpr std::uint32_t CacheBlockBytes = 65536;
inline constexpr std::uint32_t MaxCacheBlocks = 10000;
inline constexpr std::uint32_t MinCacheBlocks = 32;  // 2 MiB

// A source file opened by the producer, shared with the blocks that still read from it; the last
// one to let go closes it.
class TSourceFile {
 public:
  TSourceFile(int fd, std::string path) : Descriptor(fd), SourcePath(std::move(path)) {}
  ~TSourceFile();
  TSourceFile(const TSourceFile&) = delete;
  TSourceFile& operator=(const TSourceFile&) = delete;

  int Fd() const { return Descriptor; }
  const std::string& Path() const { return SourcePath; }

 private:
  int Descriptor;
  std::string SourcePath;
};

struct TCacheBlock {
  std::unique_ptr<std::uint8_t[]> Data;  // the block's bytes; null when they are still in Source
  std::uint32_t Bytes = 0;
  std::uint32_t FileIndex = 0;  // DataIndex of the file whose data the block ends with
  // A source extent: the block's bytes are bytes SourceOffset.. of this file, which the writer of an
  // ISO file copies without passing them through memory. Only queues that take extents carry them.
  std::shared_ptr<const TSourceFile> Source;
  std::uint64_t SourceOffset = 0;
};

// Whether the consumer can copy file contents itself (an ISO file) or needs every byte in a block (a drive).
enum class TCacheContent { BytesOnly, BytesOrSourceExtents };

class TCacheQueue {
 public:
  explicit TCacheQueue(std::uint32_t blockLimit, TCacheContent content = TCacheContent::BytesOnly);

  // Producer side.
  TCacheBlock NewBlock();  // a recycled or fresh block; its bytes are left as they are
  bool Commit(TCacheBlock block);  // waits while the queue is full; false once aborted
  void FinishProducing();          // everything has been committed (or the producer gave up)
  bool TakesSourceExtents() const { return TakesExtents.load(std::memory_order_relaxed); }

  // Writer side.
  enum class TTake { Block, End, Aborted };
  // Waits until `max` blocks (at most the block limit) are there or the producer has finished, then
  // takes up to `max` blocks from the head.
  TTake Take(std::vector<TCacheBlock>& blocks, std::size_t max);
  void Recycle(TCacheBlock block);
  // Waits until the queue is ready (full or complete); false when aborted first.
  bool WaitReady();
  // The consumer cannot copy source extents after all: the producer sends bytes from now on.
  void RefuseSourceExtents() { TakesExtents.store(false, std::memory_order_relaxed); }

  // Waits until the producer has called FinishProducing.
  void WaitProduced();

  void Abort();
  bool Aborted() const;
  std::uint32_t BlockLimit() const { return Limit; }
  std::uint64_t CommittedBytes() const;  // committed blocks x 64 KiB

 private:
  const std::uint32_t Limit;
  std::atomic<bool> TakesExtents;
  mutable std::mutex Guard;
  std::condition_variable Changed;
  std::deque<TCacheBlock> Committed;
  std::vector<TCacheBlock> Spare;
  bool Ready = false;
  bool Produced = false;
  bool IsAborted = false;
  // Each side sleeps only when it must, and is woken only when that helps: the producer once the
  // writer has made room for a batch, the writer once its batch is there. Waking the writer for every
  // block would cost a thread switch per 64 KiB.
  bool ProducerWaiting = false;
  std::size_t WriterWants = 0;  // blocks the sleeping writer waits for; 0 when it is not asleep
};

}  // namespace velmarond::image
