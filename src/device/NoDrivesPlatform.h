#pragma once
// A platform without drives, for engines that only write image files (the iso verb, image tests):
// their drive record then lists nothing and never touches the system's devices.

#include <cerrno>

#include "device/ScsiPlatform.h"

namespace velmarond::device {

class NoDrivesPlatform final : public ScsiPlatform {
 public:
  std::vector<DriveRoot> ListDrives() override { return {}; }
  DriveHandle Open(char, OpenMode) override { return InvalidHandle; }
  void Close(DriveHandle) override {}
  std::optional<ScsiAddress> GetScsiAddress(DriveHandle) override { return std::nullopt; }
  PassThroughResult PassThrough(DriveHandle, const PassThroughRequest&) override {
    PassThroughResult result;
    result.SystemError = ENODEV;
    return result;
  }
  int LastSystemError() const override { return ENODEV; }
};

}  // namespace velmarond::device
