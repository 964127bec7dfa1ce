#pragma once
// The consumer end of a write. The writer library provides it (TWriteThread); the engine component
// only knows this interface, so the image library does not depend on the writer library that sits
// above it.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "device/EngineDevice.h"
#include "image/CacheQueue.h"
#include "image/EngineState.h"
#include "image/WriteProgress.h"

namespace velmarond::image {

struct TWriteJob {
  TCacheQueue* Queue = nullptr;
  TWriteProgress* Progress = nullptr;
  TEngineErrors* Errors = nullptr;
  std::atomic<TEngineStatus>* Status = nullptr;
  int FileDescriptor = -1;  // the ISO file; the writer closes it
  std::string Path;
  // Waits until the producer has stopped producing; the writer calls it before it reports. (Before its
  // first write the writer waits on its own thread for a full cache, so the thread that started the
  // write, the window's, never waits for the sources to be read.)
  std::function<void()> WaitForProducer;
  // Called exactly once, on the writer's thread, after everything else.
  std::function<void(bool failed)> Finished;
};

// How long the writer and the eraser wait for a drive that reports an operation in progress (ASC 04h).
// Every wait is bounded and ends early on abort; tests shorten the poll.
struct TDriveWaits {
  std::chrono::milliseconds Poll{5000};
  std::chrono::milliseconds RetryPause{100};   // between repeats of a refused WRITE
  std::chrono::milliseconds Limit{std::chrono::minutes(90)};  // longest wait for one operation
};

// A write to a disc: the common part plus what the drive setup and the closing need.
struct TDiscWriteJob {
  TWriteJob Common;
  device::EngineDevice* Device = nullptr;
  std::uint8_t MediaType = 0;
  std::uint32_t SessionStart = 0;
  std::uint32_t ImageSectors = 0;
  bool BurnImage = false;  // an image file: written from block 0, no growth
  bool TestWrite = false;
  bool BurnProof = true;
  bool FinalizeDisc = false;
  std::uint16_t ReadSpeed = 0, WriteSpeed = 0;  // kB/s; 0 is the drive's maximum
  TDriveWaits Waits;
};

enum class TEraseKind : std::uint8_t { Quick, Full };

struct TEraseJob {
  device::EngineDevice* Device = nullptr;
  std::atomic<TEngineStatus>* Status = nullptr;
  const std::atomic<bool>* AbortRequested = nullptr;
  TEraseKind Kind = TEraseKind::Quick;
  std::uint16_t ReadSpeed = 0, WriteSpeed = 0;
  TDriveWaits Waits;
  // Called exactly once, on the eraser's thread, at its end.
  std::function<void(bool failed)> Finished;
};

class IImageWriter {
 public:
  virtual ~IImageWriter() = default;
  virtual void Join() = 0;
};

class IImageWriterFactory {
 public:
  virtual ~IImageWriterFactory() = default;
  // Starts a writer thread that appends every block of the job's queue to its file.
  virtual std::unique_ptr<IImageWriter> StartFileWriter(TWriteJob job) = 0;
  // Starts a writer thread that sets the drive up, writes every block to the disc and closes it.
  virtual std::unique_ptr<IImageWriter> StartDiscWriter(TDiscWriteJob job) = 0;
  // Starts a thread that blanks or formats the disc.
  virtual std::unique_ptr<IImageWriter> StartEraser(TEraseJob job) = 0;
};

}  // namespace velmarond::image
