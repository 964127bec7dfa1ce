// The device layers' decoding of drive replies and sense data: a drive whose every reply, status and
// sense comes from the input (the format is described in DriveReplies.h).

#include <cstddef>
#include <cstdint>

#include "DriveReplies.h"

namespace velmarond::fuzz {
namespace {

class ReplayedDrive final : public OneDrivePlatform {
 public:
  explicit ReplayedDrive(std::span<const std::uint8_t> input) : Input(input) {}

  device::PassThroughResult PassThrough(device::DriveHandle, const device::PassThroughRequest& request) override {
    device::PassThroughResult result;
    // Once the input is used up the drive answers NOT READY, so no loop waits on it for ever.
    if (Position >= Input.size()) {
      result.CallSucceeded = true;
      result.ScsiStatus = 0x02;
      result.Sense[0] = 0x70;
      result.Sense[2] = 0x02;
      result.Sense[7] = 10;
      result.Sense[12] = 0x3A;
      result.SenseLength = ReplySenseBytes;
      result.Residual = std::uint32_t(request.Data.size());
      return result;
    }
    const std::uint8_t flags = Take();
    result.CallSucceeded = (flags & ReplyCallFails) == 0;
    if (flags & ReplyBusy) result.ScsiStatus = 0x08;
    if (flags & ReplyCheckCondition) {
      result.ScsiStatus = 0x02;
      for (std::size_t i = 0; i < ReplySenseBytes; ++i) result.Sense[i] = Take();
      result.SenseLength = ReplySenseBytes;
    }
    std::size_t length = std::size_t(Take()) << 8;
    length |= Take();
    length = std::min({length, Input.size() - Position});
    const std::size_t copied = std::min(length, request.Data.size());
    if (request.Direction == device::DataDirection::In) {
      std::memcpy(request.Data.data(), Input.data() + Position, copied);
      result.Residual = std::uint32_t(request.Data.size() - copied);
    }
    Position += length;
    return result;
  }

 private:
  std::uint8_t Take() { return Position < Input.size() ? Input[Position++] : 0; }
  std::span<const std::uint8_t> Input;
  std::size_t Position = 0;
};

}  // namespace
}  // namespace velmarond::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmarond::fuzz::ReplayedDrive drive({data, size});
  velmarond::fuzz::AskAboutDriveAndDisc(drive);
  return 0;
}
