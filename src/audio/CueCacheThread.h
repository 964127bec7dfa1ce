#pragma once
// The reader of an audio write: turns the write plan into a bounded queue of blocks of 27 sectors that
// the writer sends. The writer starts once the queue is full or the whole plan is read.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/CueSheet.h"

namespace velmarond::audio {

inline constexpr std::uint32_t CueBlockBytes = 27 * RawSectorBytes;  // 63 504
inline constexpr std::uint32_t CueBlockCost = 65'856;                 // cache bytes one queued block counts for

struct CacheBlock {
  std::vector<std::uint8_t> Data;  // CueBlockBytes long; Bytes of it are used
  std::uint32_t Bytes = 0;
  // Copied from the plan entry whose data ends in this block; 0 on other blocks.
  std::uint8_t Kind = 0, Mode = 0, EndOfTrack = 0;
  std::uint32_t PlanIndex = 0;  // the plan entry whose data the block carries (a block never spans two)
};

class TCueCacheThread {
 public:
  static constexpr const char* ThreadName = "cue-read";
  TCueCacheThread(std::uint64_t cacheSize, std::vector<TFilesQue> plan);
  ~TCueCacheThread();  // stops and joins
  TCueCacheThread(const TCueCacheThread&) = delete;
  TCueCacheThread& operator=(const TCueCacheThread&) = delete;

  enum class TFetch { Block, End, Stopped };
  // Waits for the next block (or the end of the data); the block's storage is handed back by Recycle.
  TFetch Fetch(CacheBlock& block);
  void Recycle(CacheBlock block);
  // Waits until the writer may start: the queue is full, the plan is read, or the reader failed.
  void WaitReady();
  void Stop(const std::string& reason);

  bool Ready() const { return ReadyFlag.load(); }
  std::string ErrorText() const;
  void SetErrorText(const std::string& text);
  std::string CurrentFileName() const;
  std::uint64_t FillBytes() const { return Fill.load(); }
  std::uint32_t BlockLimit() const { return Limit; }

 private:
  void Run();
  bool Append(CacheBlock block);
  CacheBlock NewBlock();
  void Fail(const std::string& text);

  const std::vector<TFilesQue> Plan;
  const std::uint32_t Limit;
  std::atomic<std::uint64_t> Fill{0};
  std::atomic<bool> ReadyFlag{false};
  mutable std::mutex Guard;
  std::condition_variable Changed;
  std::deque<CacheBlock> Queue;
  std::vector<CacheBlock> Spare;
  bool Finished = false;
  bool StopRequest = false;
  std::string Error;
  std::string FileName;
  std::thread Worker;
};

}  // namespace velmarond::audio
