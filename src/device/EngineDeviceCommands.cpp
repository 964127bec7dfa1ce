// The MMC commands of the data engine's device record, and the parameter lists it sends.

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "device/Bytes.h"
#include "device/EngineDevice.h"

namespace velmarond::device {

namespace {

constexpr std::uint16_t MaximumSpeed = 0xFFFF;
constexpr std::size_t SectorSize = 2048;

// Builds a zeroed command block with the CDB length, direction flags and data buffer filled in;
// each command then sets its own CDB bytes. The const_cast lets in and out commands share this one
// helper. With no data given, the buffer is null and the length is zero.
EngineCommandBlock NewBlock(std::uint8_t cdbLength, std::uint8_t flags, const void* data = nullptr,
                            std::uint32_t length = 0) {
  EngineCommandBlock block{};
  block.Header.Flags = flags;
  block.CdbLength = cdbLength;
  block.SetBuffer(const_cast<void*>(data), length);
  return block;
}

// Gives a span's size as the 32-bit length the command block takes, with no check that the size
// fits.
std::uint32_t Length(std::span<const std::uint8_t> data) { return static_cast<std::uint32_t>(data.size()); }

}  // namespace

// Returns one of the six fixed 12-byte lists chosen by letter; callers hand the result to
// FormatUnit as its parameters.
std::array<std::uint8_t, 12> FormatParameterList(FormatList list) {
  switch (list) {
    case FormatList::A: return {0x00, 0x82, 0x00, 0x08, 0x00, 0x22, 0x21, 0x20, 0x00, 0x00, 0x08, 0x00};
    case FormatList::C: return {0x00, 0x82, 0x00, 0x08, 0x00, 0x23, 0x05, 0x40, 0x98, 0x00, 0x00, 0x00};
    case FormatList::D: return {0x00, 0x82, 0x00, 0x08, 0x00, 0x00, 0x02, 0x80, 0xC0, 0x00, 0x10, 0x00};
    case FormatList::E: return {0x00, 0xA2, 0x00, 0x08, 0x00, 0x00, 0x03, 0xE8, 0x54, 0x00, 0x00, 0x10};
    case FormatList::F: return {0x00, 0x82, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x54, 0x00, 0x00, 0x10};
    case FormatList::G: return {0x00, 0x82, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x4C, 0x00, 0x00, 0x10};
  }
  // Reached only for a value outside the enum, and gives an all-zero list.
  return {};
}

// The first eight bytes stay zero, and the five values go big-endian into bytes 8 through 27. For
// example, an endLba of 0x0001F400 gives bytes 8..11 = 00 01 F4 00.
std::array<std::uint8_t, 28> StreamingDescriptor(std::uint32_t endLba, std::uint32_t readSizeKb,
                                                 std::uint32_t readTimeMs, std::uint32_t writeSizeKb,
                                                 std::uint32_t writeTimeMs) {
  std::array<std::uint8_t, 28> descriptor{};
  PutBe32(descriptor, 8, endLba);
  PutBe32(descriptor, 12, readSizeKb);
  PutBe32(descriptor, 16, readTimeMs);
  PutBe32(descriptor, 20, writeSizeKb);
  PutBe32(descriptor, 24, writeTimeMs);
  return descriptor;
}

std::array<std::uint8_t, 22> TimeStampStructure(int year, int month, int day, int hour, int minute, int second) {
  std::array<std::uint8_t, 22> structure{};
  // Bytes 0..1 hold the big-endian length 20, which is the 22 bytes minus this length field. Bytes
  // 2..7 stay zero.
  PutBe16(structure, 0, 20);
  char digits[32];
  // Each value is cut to its field width by a modulo, so a month of 7 prints as "07". The buffer
  // has room beyond the 14 digits and the terminating null.
  std::snprintf(digits, sizeof(digits), "%04d%02d%02d%02d%02d%02d", year % 10000, month % 100, day % 100, hour % 100,
                minute % 100, second % 100);
  // Copies only the 14 digit characters, not the null, into bytes 8..21.
  std::copy_n(digits, 14, structure.begin() + 8);
  return structure;
}

// Counts only a complete status as success. Commands that may return before the drive has finished
// (format, cache flush, mode select and sense, close, blank) pass acceptPending, so a pending
// status counts as success too.
bool EngineDevice::Run(EngineCommandBlock& block, bool acceptPending) {
  const std::uint8_t status = Execute(block);
  return status == SrbStatus::Complete || (acceptPending && status == SrbStatus::Pending);
}

// Sends the command with no data phase; success means only that the drive answered with complete
// status.
bool EngineDevice::TestUnitReady() {
  EngineCommandBlock block = NewBlock(6, SrbFlags::None);
  block.Cdb[0] = 0x00;
  return Run(block);
}

bool EngineDevice::RezeroUnit() {
  EngineCommandBlock block = NewBlock(6, SrbFlags::None);
  block.Cdb[0] = 0x01;
  return Run(block);
}

bool EngineDevice::FormatUnit(std::uint8_t formatByte, std::span<const std::uint8_t> parameters) {
  // formatByte goes into CDB byte 1 unchanged, so the caller sets its flag bits. The parameter
  // list follows as outgoing data.
  EngineCommandBlock block = NewBlock(6, SrbFlags::Out, parameters.data(), Length(parameters));
  block.Cdb[0] = 0x04;
  block.Cdb[1] = formatByte;
  return Run(block, true);
}

bool EngineDevice::Inquiry(std::span<std::uint8_t, 64> reply) {
  // The allocation length in CDB byte 4 is 0x40, the same 64 bytes as the reply span.
  EngineCommandBlock block = NewBlock(6, SrbFlags::In, reply.data(), 64);
  block.Cdb[0] = 0x12;
  block.Cdb[4] = 0x40;
  return Run(block);
}

bool EngineDevice::LoadEject(bool eject, bool immediate) {
  EngineCommandBlock block = NewBlock(6, SrbFlags::None);
  block.Cdb[0] = 0x1B;
  // Byte 1 bit 0 is the Immed bit, so the drive can answer before the tray has moved.
  block.Cdb[1] = immediate ? 0x01 : 0x00;
  // 0x02 sets LoEj alone, which ejects. 0x03 also sets Start, which loads.
  block.Cdb[4] = eject ? 0x02 : 0x03;
  return Run(block);
}

bool EngineDevice::AllowMediumRemoval() {
  // Byte 4 stays zero, so the command allows removal rather than preventing it.
  EngineCommandBlock block = NewBlock(6, SrbFlags::None);
  block.Cdb[0] = 0x1E;
  return Run(block);
}

bool EngineDevice::ReadFormatCapacities(std::span<std::uint8_t, 124> reply) {
  EngineCommandBlock block = NewBlock(10, SrbFlags::In, reply.data(), 124);
  block.Cdb[0] = 0x23;
  // 0x7C is 124, the size of the reply span.
  block.Cdb[8] = 0x7C;
  return Run(block);
}

bool EngineDevice::Read10(std::uint32_t lba, std::uint16_t blocks, std::span<std::uint8_t> buffer) {
  // The buffer needs blocks times 2048 bytes. For example, 16 blocks need 32768 bytes.
  const std::uint32_t length = static_cast<std::uint32_t>(blocks * SectorSize);
  if (buffer.size() < length) return false;  // never let the drive write past the buffer
  EngineCommandBlock block = NewBlock(10, SrbFlags::In, buffer.data(), length);
  block.Cdb[0] = 0x28;
  PutBe32(block.Cdb, 2, lba);
  PutBe16(block.Cdb, 7, blocks);
  // The clock is read just around the command, so the statistics time only the transfer itself.
  const auto start = std::chrono::steady_clock::now();
  const bool done = Run(block);
  // Records the bytes actually moved, which is length minus residual, clamped at zero. For
  // example, 32768 bytes with a residual of 2048 records 30720.
  if (done) Statistics.Record(TransferDirection::Read, length - std::min(length, LastResidual), std::chrono::steady_clock::now() - start);
  // A drive that ends the transfer early with good status left the rest of the buffer as it was: the
  // sectors were not read.
  return done && LastResidual == 0;
}

bool EngineDevice::Write10(std::uint32_t lba, std::uint16_t blocks, std::span<const std::uint8_t> data) {
  // The transfer length is the span's size, and the block count is written separately into the
  // CDB. The caller keeps the two consistent.
  EngineCommandBlock block = NewBlock(10, SrbFlags::Out, data.data(), Length(data));
  block.Cdb[0] = 0x2A;
  PutBe32(block.Cdb, 2, lba);
  PutBe16(block.Cdb, 7, blocks);
  const auto start = std::chrono::steady_clock::now();
  const bool done = Run(block);
  // The whole span is recorded as written; the residual is not used for writes.
  if (done) Statistics.Record(TransferDirection::Write, data.size(), std::chrono::steady_clock::now() - start);
  return done;
}

bool EngineDevice::SynchronizeCache(bool immediate) {
  EngineCommandBlock block = NewBlock(10, SrbFlags::None);
  block.Cdb[0] = 0x35;
  // The Immed bit of this command is bit 1 of byte 1.
  block.Cdb[1] = immediate ? 0x02 : 0x00;
  return Run(block, true);
}

bool EngineDevice::ReadTOC(std::uint8_t format, bool msf, std::uint8_t trackOrSession, std::uint32_t length,
                           std::span<std::uint8_t> buffer) {
  // The allocation length fits in the single CDB byte 8 only, so a length above 255 is refused
  // before anything is sent. The buffer must also hold that many bytes.
  if (length > 255 || length > buffer.size()) return false;
  EngineCommandBlock block = NewBlock(10, SrbFlags::In, buffer.data(), length);
  block.Cdb[0] = 0x43;
  // Byte 1 bit 1 asks for addresses in MSF form instead of LBA.
  block.Cdb[1] = msf ? 0x02 : 0x00;
  block.Cdb[2] = format;
  block.Cdb[6] = trackOrSession;
  block.Cdb[8] = static_cast<std::uint8_t>(length);
  return Run(block);
}

bool EngineDevice::GetConfiguration(std::uint16_t startingFeature, std::uint32_t length, std::span<std::uint8_t> buffer) {
  // The length goes into the 16-bit field at bytes 7..8, hence the 0xFFFF limit. The buffer must
  // hold it too.
  if (length > 0xFFFF || length > buffer.size()) return false;
  EngineCommandBlock block = NewBlock(10, SrbFlags::In, buffer.data(), length);
  block.Cdb[0] = 0x46;
  // An RT value of 2 asks only for the one feature numbered startingFeature, after the header.
  block.Cdb[1] = 0x02;
  PutBe16(block.Cdb, 2, startingFeature);
  PutBe16(block.Cdb, 7, static_cast<std::uint16_t>(length));
  return Run(block);
}

bool EngineDevice::ReadDiscInformation(std::span<std::uint8_t> buffer) {
  // The buffer's size is the allocation length in bytes 7..8, so a buffer larger than 16 bits is
  // refused.
  if (buffer.size() > 0xFFFF) return false;
  EngineCommandBlock block = NewBlock(10, SrbFlags::In, buffer.data(), Length(buffer));
  block.Cdb[0] = 0x51;
  PutBe16(block.Cdb, 7, static_cast<std::uint16_t>(buffer.size()));
  return Run(block);
}

bool EngineDevice::ReadTrackInformation(std::uint8_t track, std::span<std::uint8_t, 38> reply) {
  EngineCommandBlock block = NewBlock(10, SrbFlags::In, reply.data(), 38);
  block.Cdb[0] = 0x52;
  // Byte 1 = 1 addresses the track by its number, which goes in byte 5. The allocation length 0x26
  // is 38, the size of the reply span.
  block.Cdb[1] = 0x01;
  block.Cdb[5] = track;
  block.Cdb[8] = 0x26;
  return Run(block);
}

bool EngineDevice::ReserveTrack(std::uint32_t blocks) {
  EngineCommandBlock block = NewBlock(10, SrbFlags::None);
  block.Cdb[0] = 0x53;
  // The block count is written big-endian at bytes 5..8.
  PutBe32(block.Cdb, 5, blocks);
  return Run(block);
}

bool EngineDevice::ModeSelect(std::span<const std::uint8_t> parameters) {
  EngineCommandBlock block = NewBlock(10, SrbFlags::Out, parameters.data(), Length(parameters));
  block.Cdb[0] = 0x55;
  // 0x10 sets the PF bit: the parameters are in page format.
  block.Cdb[1] = 0x10;
  PutBe16(block.Cdb, 7, static_cast<std::uint16_t>(parameters.size()));
  return Run(block, true);
}

bool EngineDevice::ModeSense(std::uint8_t page, bool defaultValues, std::span<std::uint8_t> buffer) {
  EngineCommandBlock block = NewBlock(10, SrbFlags::In, buffer.data(), Length(buffer));
  block.Cdb[0] = 0x5A;
  // The page code sits in the low bits. 0x80 asks for the drive's default values instead of the
  // current ones.
  block.Cdb[2] = static_cast<std::uint8_t>(page | (defaultValues ? 0x80 : 0x00));
  PutBe16(block.Cdb, 7, static_cast<std::uint16_t>(buffer.size()));
  return Run(block, true);
}

bool EngineDevice::CloseTrackSession(bool immediate, std::uint8_t closeFunction, std::uint8_t argument,
                                     std::uint16_t track) {
  // The general form: the caller picks the close function, byte 3 and a 16-bit track number at
  // bytes 4..5. A pending status is accepted.
  EngineCommandBlock block = NewBlock(10, SrbFlags::None);
  block.Cdb[0] = 0x5B;
  block.Cdb[1] = immediate ? 0x01 : 0x00;
  block.Cdb[2] = closeFunction;
  block.Cdb[3] = argument;
  PutBe16(block.Cdb, 4, track);
  return Run(block, true);
}

// The short form: function 1 closes a track and function 2 closes the session. The track number
// fits in byte 5 only, so at most 255. Unlike the general form, a pending status counts as a
// failure.
bool EngineDevice::CloseTrackSessionShort(bool closeTrack, bool immediate, std::uint8_t track) {
  EngineCommandBlock block = NewBlock(10, SrbFlags::None);
  block.Cdb[0] = 0x5B;
  block.Cdb[1] = immediate ? 0x01 : 0x00;
  block.Cdb[2] = closeTrack ? 0x01 : 0x02;
  block.Cdb[5] = track;
  return Run(block);
}

// On success, stores reply bytes 4..7 in BufferLength and bytes 8..11 in BufferFree. On failure
// both keep their earlier values.
bool EngineDevice::ReadBufferCapacity() {
  std::array<std::uint8_t, 32> reply{};
  EngineCommandBlock block = NewBlock(10, SrbFlags::In, reply.data(), 32);
  block.Cdb[0] = 0x5C;
  block.Cdb[8] = 0x20;
  if (!Run(block)) return false;
  BufferLength = GetBe32(reply, 4);
  BufferFree = GetBe32(reply, 8);
  return true;
}

bool EngineDevice::Blank(bool minimal) {
  EngineCommandBlock block = NewBlock(12, SrbFlags::None);
  block.Cdb[0] = 0xA1;
  // 0x10 is the Immed bit. The low bits choose minimal blanking (1) or the whole disc (0).
  block.Cdb[1] = minimal ? 0x11 : 0x10;
  return Run(block, true);
}

bool EngineDevice::SetStreaming(std::span<const std::uint8_t> descriptor) {
  EngineCommandBlock block = NewBlock(12, SrbFlags::Out, descriptor.data(), Length(descriptor));
  block.Cdb[0] = 0xB6;
  // The length of the descriptor list goes big-endian at bytes 9..10.
  PutBe16(block.Cdb, 9, static_cast<std::uint16_t>(descriptor.size()));
  return Run(block);
}

bool EngineDevice::SetCDSpeed(std::uint16_t readSpeed, std::uint16_t writeSpeed) {
  EngineCommandBlock block = NewBlock(12, SrbFlags::None);
  block.Cdb[0] = 0xBB;
  block.Cdb[1] = 0x01;
  // A speed of 0 is sent as 0xFFFF, so zero asks for the drive's fastest speed. The read speed
  // goes at bytes 2..3 and the write speed at bytes 4..5.
  PutBe16(block.Cdb, 2, readSpeed == 0 ? MaximumSpeed : readSpeed);
  PutBe16(block.Cdb, 4, writeSpeed == 0 ? MaximumSpeed : writeSpeed);
  return Run(block);
}

bool EngineDevice::SendDvdStructure(std::uint8_t format, std::span<const std::uint8_t> data) {
  EngineCommandBlock block = NewBlock(12, SrbFlags::Out, data.data(), Length(data));
  block.Cdb[0] = 0xBF;
  // The structure format goes in byte 7 and the data length at bytes 8..9.
  block.Cdb[7] = format;
  PutBe16(block.Cdb, 8, static_cast<std::uint16_t>(data.size()));
  return Run(block);
}

std::uint8_t EngineDevice::ExecuteRaw(std::span<const std::uint8_t> cdb, DataDirection direction,
                                      std::span<std::uint8_t> data, EngineCommandBlock& block) {
  const std::uint8_t flags = direction == DataDirection::In ? SrbFlags::In
                             : direction == DataDirection::Out ? SrbFlags::Out
                                                               : SrbFlags::None;
  // A CDB longer than 16 bytes is cut to its first 16. The caller's block is replaced with the new
  // one, so the caller can read status and sense from it afterwards. The raw Execute status is
  // returned without the Complete/Pending filter that Run applies.
  block = NewBlock(static_cast<std::uint8_t>(std::min<std::size_t>(cdb.size(), 16)), flags, data.data(), Length(data));
  std::copy_n(cdb.begin(), std::min<std::size_t>(cdb.size(), 16), block.Cdb);
  return Execute(block);
}

}  // namespace velmarond::device
