/*
 * Reads an image file block by block on its own thread and commits each block to the cache queue,
 * padded to whole 2048-byte sectors, for the writer to consume. Start runs Run at below-normal
 * priority; the destructor joins before closing the descriptor, so no read outlives it.
 */
#include "image/ImageFileThread.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "device/ThreadPriority.h"

namespace velmarond::image {

TImageFileThread::TImageFileThread(int fd, std::string path, std::uint64_t bytes, TCacheQueue& queue,
                                   TWriteProgress& progress, TEngineErrors& errors)
    : Fd(fd), Path(std::move(path)), Bytes(bytes), Queue(queue), Progress(progress), Errors(errors) {}

TImageFileThread::~TImageFileThread() {
  Join();
  if (Fd >= 0) ::close(Fd);
}

void TImageFileThread::Start() {
  Worker = std::thread([this] {
    (void)device::StartBelowNormal(ThreadName);  // as the compilation's reader
    Run();
  });
}

void TImageFileThread::Join() {
  if (Worker.joinable()) Worker.join();
}

void TImageFileThread::Run() {
  std::uint64_t offset = 0;
  while (offset < Bytes) {
    TCacheBlock block = Queue.NewBlock();
    // The last block takes only what is left, e.g. 5000 bytes.
    const std::uint32_t want = static_cast<std::uint32_t>(std::min<std::uint64_t>(CacheBlockBytes, Bytes - offset));
    std::uint32_t got = 0;
    while (got < want) {
      // pread at an explicit offset leaves the file position alone; partial reads repeat until the
      // block is full.
      const ssize_t n = ::pread(Fd, block.Data.get() + got, want - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      // Zero means the file ended before its size; the queue is aborted and still marked finished,
      // so the consumer stops waiting.
      if (n <= 0) {
        Errors.Set(ErrorOpeningFile, OpeningFileText(Path) + (n < 0 ? std::string(": ") + std::strerror(errno)
                                                                     : std::string(": the file ended early")));
        Queue.Abort();
        Queue.FinishProducing();
        return;
      }
      got += static_cast<std::uint32_t>(n);
    }
    // Rounds up to a sector: 5000 bytes become 6144, three sectors, tail zeroed.
    const std::uint32_t padded = (got + 2047) / 2048 * 2048;
    std::memset(block.Data.get() + got, 0, padded - got);
    block.Bytes = padded;
    offset += got;
    Progress.SectorsRead += padded / 2048;
    // A refused commit ends producing, still signalled below.
    if (!Queue.Commit(std::move(block))) break;
  }
  Queue.FinishProducing();
}

}  // namespace velmarond::image
