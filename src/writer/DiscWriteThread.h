#pragma once
// The disc side of the write thread: sets the drive up, writes every block of the image cache to the
// disc with the retry rules of the medium, grows the file system of overwritable media and closes the
// track, session or disc.

#include <cstdint>
#include <thread>
#include <vector>

#include "image/ImageWriter.h"
#include "writer/ClosingSequence.h"
#include "writer/DriveWaits.h"

namespace velmarond::writer {

class TDiscWriteThread final : public image::IImageWriter {
 public:
  // Refused WRITE commands are repeated this often for one block before the write fails.
  static constexpr int MaxWriteAttempts = 5000;
  static constexpr const char* ThreadName = "burn-write";
  static constexpr int MaxGrowthAttempts = 100;

  explicit TDiscWriteThread(image::TDiscWriteJob job);
  ~TDiscWriteThread() override;
  TDiscWriteThread(const TDiscWriteThread&) = delete;
  TDiscWriteThread& operator=(const TDiscWriteThread&) = delete;

  void Join() override;

 private:
  void Run();
  void DriveSetup();
  bool WriteAll();  // false on a failed write
  bool WriteBlock(std::uint32_t lba, std::span<const std::uint8_t> bytes);
  // The first block of an overwritable medium and its copy at block 0: formats an unformatted
  // DVD+RW or BD-RE and waits for a drive that is still busy.
  bool GrowthWrite(std::uint32_t lba, std::span<const std::uint8_t> bytes);
  void Fail();
  bool Aborted() const { return Job.Common.Queue->Aborted(); }

  image::TDiscWriteJob Job;
  device::EngineDevice& Device;
  TDriveWaiter Waiter;
  TClosing Closing;
  std::uint32_t CurrentBlock = 0;
  bool Growth = false;
  std::vector<std::uint8_t> FirstBlock;  // the new volume descriptors, copied to block 0 last
  std::thread Worker;
};

}  // namespace velmarond::writer
