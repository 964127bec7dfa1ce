// SET CD SPEED, SET STREAMING, GET PERFORMANCE, READ BUFFER CAPACITY and READ BUFFER.

#include <algorithm>
#include <array>
#include <vector>

#include "vrec/Bytes.h"
#include "vrec/Handlers.h"
#include "vrec/MediumIdentity.h"

namespace velmarond::vrec {
std::vector<std::uint32_t> OfferedWriteKBps(const RecorderState& state) {
  MediumKind kind = state.Disc ? state.Disc->Kind : MediumKind::CdR;
  // A read-only medium takes no writes; the drive names what it writes on the family's recordable kind.
  if (kind == MediumKind::CdRom) kind = MediumKind::CdR;
  if (kind == MediumKind::DvdRom) kind = MediumKind::DvdR;
  if (kind == MediumKind::BdRom) kind = MediumKind::BdR;
  const std::uint32_t limit = state.Drive.SpeedKBps;
  std::vector<std::uint32_t> speeds;
  if (limit != 0) speeds.push_back(limit);
  for (std::uint32_t speed : IdentityOf(kind).WriteKBps) {
    if (limit == 0 || speed < limit) speeds.push_back(speed);
  }
  return speeds;
}

std::uint32_t MaximumReadKBps(const RecorderState& state) {
  return IdentityOf(state.Disc ? state.Disc->Kind : MediumKind::CdRom).ReadKBps;
}

std::uint32_t CurrentWriteKBps(const RecorderState& state) {
  const auto speeds = OfferedWriteKBps(state);
  if (state.SelectedWriteKBps == 0) return speeds.front();
  for (std::uint32_t speed : speeds) {
    if (speed <= state.SelectedWriteKBps) return speed;
  }
  return speeds.back();
}

std::uint32_t CurrentReadKBps(const RecorderState& state) {
  const std::uint32_t most = MaximumReadKBps(state);
  return state.SelectedReadKBps == 0 ? most : std::min(state.SelectedReadKBps, most);
}

Reply SetCdSpeed(RecorderState& state, const Command& command) {
  const std::uint16_t read = Get16(command.Cdb, 2);
  const std::uint16_t write = Get16(command.Cdb, 4);
  state.SelectedReadKBps = read == 0xFFFF ? 0 : read;
  state.SelectedWriteKBps = write == 0xFFFF ? 0 : write;
  return Reply::Good();
}

Reply SetStreaming(RecorderState& state, const Command& command) {
  if (command.At(8) != 0) return Reply::Check(sense::InvalidFieldInCdb);  // performance descriptors only
  const std::size_t length = Get16(command.Cdb, 9);
  if (length < 28 || !HasParameterData(command, 28)) return Reply::Check(sense::ParameterListLengthError);
  const auto descriptor = command.Data.first(28);
  const std::uint32_t writeSize = Get32(descriptor, 20), writeTime = Get32(descriptor, 24);
  const std::uint32_t readTime = Get32(descriptor, 16);
  if (writeTime == 0 || readTime == 0 || Get32(descriptor, 4) > Get32(descriptor, 8))
    return Reply::Check(sense::InvalidFieldInParameterList);
  state.SelectedWriteKBps = std::uint32_t(std::uint64_t(writeSize) * 1000 / writeTime);
  state.SelectedReadKBps = std::uint32_t(std::uint64_t(Get32(descriptor, 12)) * 1000 / readTime);
  return DataOut(command, length);
}

Reply GetPerformance(RecorderState& state, const Command& command) {
  const std::uint8_t type = command.At(10);
  const std::int64_t end = state.Disc ? std::max<std::int64_t>(1, state.Disc->Capacity) - 1 : 0;
  std::vector<std::uint8_t> out(8, 0);
  auto add16 = [&](std::array<std::uint32_t, 4> fields) {
    const std::size_t at = out.size();
    out.resize(at + 16);
    for (std::size_t i = 0; i < 4; ++i) Put32(out, at + 4 * i, fields[i]);
  };
  if (type == 0x00) {
    // Performance over the medium, for reading or (the Write bit) for writing.
    const bool write = command.At(1) & 0x04;
    if (write) out[4] = 0x02;
    const std::uint32_t speed = write ? CurrentWriteKBps(state) : CurrentReadKBps(state);
    add16({0, speed, std::uint32_t(end), speed});
  } else if (type == 0x03) {
    // One write speed descriptor per speed offered, each with the read speed beside it.
    for (std::uint32_t each : OfferedWriteKBps(state)) add16({0, std::uint32_t(end), MaximumReadKBps(state), each});
  } else {
    return Reply::Check(sense::InvalidFieldInCdb);
  }
  Put32(out, 0, std::uint32_t(out.size() - 4));
  return DataIn(command, out, std::size_t(Get16(command.Cdb, 8)) * 16 + 8);
}

Reply ReadBufferCapacity(RecorderState& state, const Command& command) {
  DrainBuffer(state);
  const std::int64_t size = std::int64_t(state.Drive.BufferKiB) * 1024;
  std::array<std::uint8_t, 12> data{};
  Put16(data, 0, 10);
  if (command.At(1) & 0x01) {  // in blocks
    data[3] = 0x00;
    Put32(data, 8, std::uint32_t((size - state.BufferFill) / 2048));
  } else {
    Put32(data, 4, std::uint32_t(size));
    Put32(data, 8, std::uint32_t(size - state.BufferFill));
  }
  return DataIn(command, data, Get16(command.Cdb, 7));
}

Reply ReadBuffer(RecorderState& state, const Command& command) {
  // Buffer 0 is the drive's write buffer; hosts read it to learn its size or to time the transfer.
  constexpr std::uint8_t CombinedHeaderAndData = 0x00, Data = 0x02, Descriptor = 0x03;
  const std::uint8_t mode = command.At(1) & 0x1F;
  const std::uint8_t bufferId = command.At(2);
  const std::uint32_t offset = Get24(command.Cdb, 3);
  const std::size_t allocation = Get24(command.Cdb, 6);
  const std::uint32_t capacity = std::min<std::uint32_t>(state.Drive.BufferKiB * 1024u, 0xFFFFFF);
  if (mode == Descriptor) {
    if (bufferId != 0) return Reply::Check(sense::InvalidFieldInCdb);
    std::array<std::uint8_t, 4> descriptor{};  // offset boundary 0: any byte offset
    Put24(descriptor, 1, capacity);
    return DataIn(command, descriptor, allocation);
  }
  if (mode == CombinedHeaderAndData) {
    std::vector<std::uint8_t> reply(4 + std::min<std::size_t>(allocation, capacity), 0);
    Put24(reply, 1, capacity);
    return DataIn(command, reply, allocation);
  }
  if (mode != Data || bufferId != 0 || offset > capacity) return Reply::Check(sense::InvalidFieldInCdb);
  const std::vector<std::uint8_t> contents(std::min<std::size_t>(allocation, capacity - offset), 0);
  return DataIn(command, contents, allocation);
}

}  // namespace velmarond::vrec
