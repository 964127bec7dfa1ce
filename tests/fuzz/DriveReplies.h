#pragma once
// Drive replies as a byte stream, shared by the drive-reply target and the seed writer so that the seeds
// are the very replies a virtual recorder gives to the questions the device layers ask.
//
// One reply per command, in the order the commands are sent:
//   flags (1 byte)  bit 0: CHECK CONDITION, bit 1: BUSY, bit 2: the call itself fails
//   sense (18 bytes, only with bit 0)
//   length (2 bytes, big-endian), then that many data bytes; a shorter reply than the buffer leaves
//   a residual, a longer one is cut to the buffer.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "device/EngineDevice.h"
#include "device/ScsiDevice.h"
#include "device/ScsiPlatform.h"

namespace velmarond::fuzz {

inline constexpr std::uint8_t ReplyCheckCondition = 0x01, ReplyBusy = 0x02, ReplyCallFails = 0x04;
inline constexpr std::size_t ReplySenseBytes = 18;

// One optical drive at letter D whose every reply comes from a source the subclass provides.
class OneDrivePlatform : public device::ScsiPlatform {
 public:
  std::vector<device::DriveRoot> ListDrives() override {
    return {{'D', device::DriveType::Optical, "/dev/fuzz", "fuzz", false}};
  }
  device::DriveHandle Open(char letter, device::OpenMode) override { return letter == 'D' ? 7 : device::InvalidHandle; }
  void Close(device::DriveHandle) override {}
  std::optional<device::ScsiAddress> GetScsiAddress(device::DriveHandle) override {
    return device::ScsiAddress{1, 0, 0, 0};
  }
  int LastSystemError() const override { return 5; }
};

// Every question the two device layers ask about a drive and its disc: identification, capabilities
// (GET CONFIGURATION, MODE SENSE 2Ah), disc and track information, the TOC in its formats, format
// capacities, buffer capacity. The replies' decoding must survive whatever the drive says.
inline void AskAboutDriveAndDisc(device::ScsiPlatform& platform) {
  device::EngineDevice engine(platform);
  if (engine.Initialize(false, {}, {}) && engine.SelectDevice(0)) {
    engine.RefreshCapabilities();
    for (int code = 1; code <= 42; ++code) engine.DeviceFeature(code);
    engine.MediaType();
    engine.SessionCount();
    engine.LastTrackNumber();
    engine.IsDiscErasable();
    engine.IsDiscWritable();
    engine.FreeSectors();
    engine.Capacity();
    engine.IsoVolumeSize();
    engine.FormattedCapacity();
    engine.BufferFill();
    std::array<std::uint8_t, 124> capacities{};
    engine.ReadFormatCapacities(capacities);
    std::array<std::uint8_t, 38> track{};
    engine.ReadTrackInformation(1, track);
    std::vector<std::uint8_t> toc(2048);
    for (std::uint8_t format : {0, 1, 2, 4}) engine.ReadTOC(format, format == 0, 0, std::uint32_t(toc.size()), toc);
  }

  device::TSCSIDevice component(platform);
  component.Sleep = [](std::chrono::milliseconds) {};
  if (component.InitASPI(true, {}) && !component.DeviceList.empty()) {
    component.SetDeviceID(component.DeviceList.front());
    component.ReadCapabilities();
    component.CurrentWriteSpeed();
    component.GetMediaType();
    component.IsDiscErasable();
    component.IsDiscWritable();
    component.ReadDiscInformation();
    component.ReadTrackInformation(1);
    component.ProbeWriteModes();
    component.ReadBufferCapacity();
    component.WaitUntilReady(3000, 500);
    std::vector<std::uint8_t> toc(2048);
    for (std::uint8_t format : {0, 1, 2, 4})
      component.ReadTOC(format, format == 0, 0, 0, std::uint32_t(toc.size()), toc);
  }
}

}  // namespace velmarond::fuzz
