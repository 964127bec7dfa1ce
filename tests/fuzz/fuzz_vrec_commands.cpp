// The virtual recorder's command handling: any sequence of CDBs and parameter lists against a recorder
// holding any kind of medium must end in a status and sense, never in a crash (the input format is
// described in RecorderCommands.h).

#include <algorithm>
#include <cstring>

#include "RecorderCommands.h"
#include "vrec/Medium.h"
#include "vrec/VirtualRecorder.h"

using namespace velmarond;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t position = 0;
  auto take = [&] { return position < size ? data[position++] : std::uint8_t{0}; };

  vrec::ManualClock clock;
  vrec::VirtualRecorder recorder(vrec::DriveDescription{}, &clock);
  if (const std::uint8_t kind = take(); kind < vrec::MediumKindCount) {
    recorder.State().Disc = vrec::MakeBlankMedium(static_cast<vrec::MediumKind>(kind));
    vrec::ResetWriteParameters(recorder.State());
  }
  std::vector<std::uint8_t> buffer;
  while (position < size) {
    std::uint8_t cdb[16] = {};
    const std::size_t cdbLength = fuzz::CdbLengths[take() & 3];
    for (std::size_t i = 0; i < cdbLength; ++i) cdb[i] = take();
    const auto direction = static_cast<device::DataDirection>(take() % 3);
    std::size_t length = std::size_t(take()) << 16;
    length |= std::size_t(take()) << 8;
    length |= take();
    length = std::min(length, fuzz::MaxTransfer);
    clock.Advance(take());
    if (direction == device::DataDirection::None) length = 0;
    buffer.assign(length, 0);
    if (direction == device::DataDirection::Out) {
      const std::size_t given = std::min(length, size - position);
      if (given) std::memcpy(buffer.data(), data + position, given);
      position += given;
    }
    const auto result = recorder.Execute({cdb, cdbLength}, direction, buffer);
    if (result.Residual > buffer.size()) __builtin_trap();  // a residual beyond the buffer is a lie
  }
  return 0;
}
