#pragma once
// TEraseThread: makes a rewritable disc empty. CD-RW and DVD-RW are blanked with BLANK; DVD+RW,
// DVD-RAM and BD-RE are formatted and their start area overwritten with zeros, so that no old file
// system is found on them.

#include <thread>

#include "image/ImageWriter.h"
#include "writer/DriveWaits.h"

namespace velmarond::writer {

class TEraseThread final : public image::IImageWriter {
 public:
  static constexpr std::uint32_t QuickZeroWrites = 16;        // 1 MiB
  static constexpr std::uint32_t DvdRamQuickZeroWrites = 128;  // 8 MiB
  static constexpr std::uint32_t FullZeroWrites = 2048;        // 128 MiB

  explicit TEraseThread(image::TEraseJob job);
  ~TEraseThread() override;
  TEraseThread(const TEraseThread&) = delete;
  TEraseThread& operator=(const TEraseThread&) = delete;
  void Join() override;

 private:
  void Run();
  bool Erase();  // false when the erase failed
  bool FormatAndWait(device::FormatList list);
  bool ZeroStart(std::uint32_t writes);

  image::TEraseJob Job;
  device::EngineDevice& Device;
  TDriveWaiter Waiter;
  std::thread Worker;
};

}  // namespace velmarond::writer
