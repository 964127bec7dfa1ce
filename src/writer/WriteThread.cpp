#include "writer/WriteThread.h"

#include "device/ThreadPriority.h"
#include "writer/DiscWriteThread.h"
#include "writer/EraseThread.h"

namespace velmarond::writer {

using image::TCacheBlock;
using image::TCacheQueue;
using image::TEngineStatus;

TWriteThread::TWriteThread(image::TWriteJob job) : Job(std::move(job)), File(Job.FileDescriptor, Job.Path) {
  Worker = std::thread([this] {
    (void)device::StartBelowNormal(ThreadName);  // as the reader that feeds it
    Run();
  });
}

TWriteThread::~TWriteThread() { Join(); }

void TWriteThread::Join() {
  if (Worker.joinable() && Worker.get_id() != std::this_thread::get_id()) Worker.join();
}

void TWriteThread::Fail(const Error& error) {
  // The save fails as a whole: the producer stops and the owner hears "failed", never "done". A source
  // that ends early while the writer copies it is the source's failure, not the write's.
  Job.Errors->Set(error.Code, error.Text);
  Job.Queue->Abort();
  if (error.Code == image::ErrorCreatingFile) *Job.Status = TEngineStatus::WriteFailed;
}

bool TWriteThread::WriteToFile() {
  std::vector<TCacheBlock> blocks;
  blocks.reserve(BatchBlocks);
  for (;;) {
    blocks.clear();
    switch (Job.Queue->Take(blocks, BatchBlocks)) {
      case TCacheQueue::TTake::End:
        return true;
      case TCacheQueue::TTake::Aborted:
        return false;
      case TCacheQueue::TTake::Block:
        break;
    }
    if (auto written = WriteBatch(blocks); !written) {
      Fail(written.GetError());
      return false;
    }
    for (TCacheBlock& block : blocks) {
      const std::uint32_t sectors = block.Bytes / 2048;
      Job.Progress->WritingFileIndex = block.FileIndex;
      Job.Progress->SectorsWritten += sectors;
      Job.Progress->SectorsToWrite -= sectors;
      Job.Queue->Recycle(std::move(block));
    }
  }
}

// Blocks with their bytes go out one by one; neighbouring extents of one source in one copy.
Result<void> TWriteThread::WriteBatch(const std::vector<TCacheBlock>& blocks) {
  for (std::size_t first = 0; first < blocks.size();) {
    const TCacheBlock& block = blocks[first];
    if (!block.Source) {
      if (auto written = File.Append({block.Data.get(), block.Bytes}); !written) return written;
      ++first;
      continue;
    }
    std::uint64_t bytes = block.Bytes;
    std::size_t next = first + 1;
    for (; next < blocks.size() && blocks[next].Source == block.Source &&
           blocks[next].SourceOffset == block.SourceOffset + bytes;
         ++next) {
      bytes += blocks[next].Bytes;
    }
    if (auto copied = File.AppendFromSource(*block.Source, block.SourceOffset, bytes); !copied) return copied;
    if (File.KernelCopyRefused()) Job.Queue->RefuseSourceExtents();
    first = next;
  }
  return {};
}

void TWriteThread::Run() {
  *Job.Status = TEngineStatus::Writing;
  if (!Job.Queue->WaitReady()) {  // the producer failed or was aborted before the cache was full
    Job.WaitForProducer();
    *Job.Status = TEngineStatus::Idle;
    Job.Finished(true);
    return;
  }
  bool failed = !WriteToFile();
  if (!failed && Job.Progress->SectorsWritten != Job.Progress->ImageSectors) {
    Fail(MakeError("Error writing file \"" + Job.Path + "\": the image ended before its last sector",
                   image::ErrorCreatingFile));
    failed = true;
  }
  if (!failed) *Job.Status = TEngineStatus::Closing;
  if (auto closed = File.Close(); !closed && !failed) {
    Fail(closed.GetError());
    failed = true;
  }
  Job.WaitForProducer();
  failed = failed || Job.Errors->PeekCode() != image::ErrorNone;
  *Job.Status = TEngineStatus::Idle;
  Job.Finished(failed);
}

std::unique_ptr<image::IImageWriter> TFileWriterFactory::StartDiscWriter(image::TDiscWriteJob job) {
  return std::make_unique<TDiscWriteThread>(std::move(job));
}

std::unique_ptr<image::IImageWriter> TFileWriterFactory::StartEraser(image::TEraseJob job) {
  return std::make_unique<TEraseThread>(std::move(job));
}

}  // namespace velmarond::writer
