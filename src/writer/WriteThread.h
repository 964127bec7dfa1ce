#pragma once
// TWriteThread: the consumer of the image cache. This part appends every block to an ISO file; the
// disc side joins it when the drive record is in place.

#include <memory>
#include <thread>
#include <vector>

#include "image/ImageWriter.h"
#include "writer/ImageFile.h"

namespace velmarond::writer {

class TWriteThread final : public image::IImageWriter {
 public:
  static constexpr std::size_t BatchBlocks = 16;  // blocks taken from the cache at once
  static constexpr const char* ThreadName = "iso-write";

  explicit TWriteThread(image::TWriteJob job);
  ~TWriteThread() override;
  TWriteThread(const TWriteThread&) = delete;
  TWriteThread& operator=(const TWriteThread&) = delete;

  void Join() override;

 private:
  void Run();
  bool WriteToFile();  // false on a failed write
  Result<void> WriteBatch(const std::vector<image::TCacheBlock>& blocks);
  void Fail(const Error& error);

  image::TWriteJob Job;
  TImageFile File;
  std::thread Worker;
};

class TFileWriterFactory final : public image::IImageWriterFactory {
 public:
  std::unique_ptr<image::IImageWriter> StartFileWriter(image::TWriteJob job) override {
    return std::make_unique<TWriteThread>(std::move(job));
  }
  std::unique_ptr<image::IImageWriter> StartDiscWriter(image::TDiscWriteJob job) override;
  std::unique_ptr<image::IImageWriter> StartEraser(image::TEraseJob job) override;
};

}  // namespace velmarond::writer
