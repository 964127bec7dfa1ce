#pragma once
// The producer of an image-file burn: streams an ISO file into the image cache as it is. A file whose
// size is not a multiple of 2048 bytes gets its last sector padded with zeros, never dropped.

#include <cstdint>
#include <string>
#include <thread>

#include "image/CacheQueue.h"
#include "image/WriteProgress.h"

namespace velmarond::image {

class TImageFileThread {
 public:
  static constexpr const char* ThreadName = "image-read";
  // Takes over `fd`, open for reading; `bytes` is the file's size.
  TImageFileThread(int fd, std::string path, std::uint64_t bytes, TCacheQueue& queue, TWriteProgress& progress,
                   TEngineErrors& errors);
  ~TImageFileThread();
  TImageFileThread(const TImageFileThread&) = delete;
  TImageFileThread& operator=(const TImageFileThread&) = delete;

  static std::uint32_t SectorsOf(std::uint64_t bytes) { return static_cast<std::uint32_t>((bytes + 2047) / 2048); }

  void Start();
  void Join();

 private:
  void Run();

  int Fd;
  std::string Path;
  std::uint64_t Bytes;
  TCacheQueue& Queue;
  TWriteProgress& Progress;
  TEngineErrors& Errors;
  std::thread Worker;
};

}  // namespace velmarond::image
