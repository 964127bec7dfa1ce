#pragma once
// TCacheThread: the sector producer. Streams the header, the sectors of the image extensions and the
// contents of every source file into the image cache, in the order of their sectors on the disc.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "image/CacheQueue.h"
#include "image/EngineState.h"
#include "image/WriteProgress.h"

namespace velmarond::image {

class TCacheThread final : private ISectorSink {
 public:
  static constexpr std::size_t ReadBatchBlocks = 16;  // 1 MiB per read
  static constexpr const char* ThreadName = "burn-read";

  TCacheThread(TEngineState& state, TCacheQueue& queue, TWriteProgress& progress, TEngineErrors& errors);
  ~TCacheThread();
  TCacheThread(const TCacheThread&) = delete;
  TCacheThread& operator=(const TCacheThread&) = delete;

  void Start();
  void Join();

 private:
  // The folder of the last source opened, so that the next file of that folder is opened by its name
  // alone instead of walking its whole path again.
  struct TSourceFolder {
    std::string Path;
    int Fd = -1;
    void Close();
    ~TSourceFolder() { Close(); }
  };

  void Run();
  Result<void> Produce();
  int FolderFd(std::string_view folder);
  Result<std::shared_ptr<const TSourceFile>> OpenSource(const std::string& path);
  Result<void> StreamFile(TFileEntry& entry);
  std::uint64_t SourceExtentBytes(std::uint64_t offset, std::uint64_t size) const;
  Result<void> CommitSourceExtents(const std::shared_ptr<const TSourceFile>& source, std::uint64_t offset,
                                   std::uint64_t bytes);
  Result<void> ReadInto(const TSourceFile& source, std::uint64_t offset, std::uint64_t bytes);
  Result<std::uint64_t> ReadBlocks(const TSourceFile& source, std::uint64_t offset, std::uint64_t bytes);
  Result<void> Append(std::span<const std::uint8_t> bytes) override;
  Result<void> AppendZeros(std::uint64_t bytes);
  Result<void> CommitIfFull();
  Result<void> CheckPosition(std::uint64_t sector, const char* what) const;

  TEngineState& State;
  TCacheQueue& Queue;
  TWriteProgress& Progress;
  TEngineErrors& Errors;
  TCacheBlock Block;
  std::uint32_t Fill = 0;
  std::uint32_t CurrentIndex = 0;
  std::uint64_t Produced = 0;  // bytes handed to blocks so far
  TSourceFolder Folder;
  std::thread Worker;
};

}  // namespace velmarond::image
