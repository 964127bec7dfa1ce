// READ (10), READ (12) and READ CD (with the sub-channel beside the main data): user data of recorded
// sectors; unrecorded areas are refused.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "vrec/Bytes.h"
#include "vrec/Handlers.h"
#include "vrec/SubChannel.h"

namespace velmarond::vrec {
namespace {

// Reads one 2048-byte block of a read-only medium from its image.
bool ReadImageBlock(const Medium& disc, std::int64_t lba, std::span<std::uint8_t> out) {
  // Opens the image afresh for each block and closes it after, so no descriptor is held between
  // blocks or commands.
  const int fd = ::open(disc.ImagePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::fill(out.begin(), out.end(), std::uint8_t(0));
  // Reads at lba * 2048, e.g. block 10 at offset 20480; a short read past the image's end leaves
  // the rest zeroed by the fill above, and only a failed pread counts as an error.
  const ssize_t got = ::pread(fd, out.data(), 2048, lba * 2048);
  ::close(fd);
  return got >= 0;
}

// Fills command.Data with 2048 bytes per block, taking each from the image, a run of plain sectors
// or one stored sector; it stops at the first bad block, with the blocks before it already copied.
Reply ReadBlocks(RecorderState& state, const Command& command, std::int64_t lba, std::int64_t blocks) {
  if (auto missing = RequireMedium(state)) return *missing;
  const Medium& disc = *state.Disc;
  // Overwritable media read up to their capacity only once formatted, otherwise nothing; other
  // media read up to their recorded end. With end 104, lba 100 and 5 blocks is refused.
  const std::int64_t end = disc.IsOverwritable() ? (disc.Formatted ? disc.Capacity : 0) : disc.RecordedEnd();
  if (lba < 0 || lba + blocks > end) return Reply::Check(sense::LbaOutOfRange);
  // The whole transfer must fit before any block is read.
  if (command.Data.size() < std::size_t(blocks) * 2048) return Reply::Check(sense::InvalidFieldInCdb);
  std::uint8_t sector[MaxSectorBytes];
  for (std::int64_t i = 0; i < blocks;) {
    auto out = command.Data.subspan(std::size_t(i) * 2048, 2048);
    if (disc.IsReadOnly()) {
      if (!ReadImageBlock(disc, lba + i, out)) return Reply::Check(sense::UnrecoveredReadError);
      ++i;
      continue;
    }
    const Track* track = disc.TrackAt(lba + i);
    // Audio sectors are refused here; only READ CD returns them.
    if (track && track->Kind == TrackKind::Audio) return Reply::Check(sense::IllegalModeForTrack);
    const auto run = disc.Sectors.ExtentAt(lba + i);
    // Without a run, a sequential medium's sector is unrecorded and refused; on other media it
    // falls to the single-sector read below.
    if (!run && disc.IsSequential()) return Reply::Check(sense::LbaOutOfRange);
    if (run && run->Length == 2048) {
      // Plain 2048-byte sectors (never audio) come in one read up to the end of their run.
      const std::int64_t count = std::min(blocks - i, run->End - (lba + i));
      if (!disc.Sectors.ReadHeads(lba + i, count, command.Data.subspan(std::size_t(i) * 2048)))
        return Reply::Check(sense::UnrecoveredReadError);
      i += count;
      continue;
    }
    const auto stored = disc.Sectors.Read(lba + i, sector);
    if (!stored) return Reply::Check(sense::UnrecoveredReadError);
    // Raw 2352-byte data sectors carry their user data behind the 16-byte sync and header.
    const std::size_t offset = *stored == MaxSectorBytes ? 16 : 0;
    std::copy_n(sector + offset, 2048, out.begin());
    ++i;
  }
  // The head rests on the last block read; a read of no blocks leaves it where it was.
  if (blocks > 0) state.HeadLba = lba + blocks - 1;
  return Reply::Good(std::size_t(blocks) * 2048);
}

}  // namespace

// The LBA is 32 bits at CDB byte 2 and the block count 16 bits at byte 7.
Reply Read10(RecorderState& state, const Command& command) {
  return ReadBlocks(state, command, Get32(command.Cdb, 2), Get16(command.Cdb, 7));
}

Reply Read12(RecorderState& state, const Command& command) {
  return ReadBlocks(state, command, Get32(command.Cdb, 2), Get32(command.Cdb, 6));
}

Reply ReadCd(RecorderState& state, const Command& command) {
  if (auto missing = RequireMedium(state)) return *missing;
  const Medium& disc = *state.Disc;
  if (!disc.IsCd()) return Reply::Check(sense::IncompatibleMediumCannotRead);
  // The expected sector type: 1 allows only audio, 2 and up only data, 0 either.
  const std::uint8_t expected = (command.At(1) >> 2) & 0x07;
  const std::int64_t lba = std::int32_t(Get32(command.Cdb, 2));
  const std::int64_t blocks = Get24(command.Cdb, 6);
  const std::uint8_t fields = command.At(9);
  const std::uint8_t subChannel = command.At(10) & 0x07;
  const auto subChannelBytes = SubChannelLength(subChannel);
  if (!subChannelBytes) return Reply::Check(sense::InvalidFieldInCdb);
  // Asking for neither main data nor sub-channel, or for no blocks, transfers nothing and leaves
  // the head where it was.
  if ((fields == 0 && subChannel == 0) || blocks == 0) return Reply::Good();
  std::size_t written = 0;
  std::uint8_t sector[MaxSectorBytes];
  for (std::int64_t i = 0; i < blocks; ++i) {
    const Track* track = disc.TrackAt(lba + i);
    if (!track || !disc.Sectors.IsWritten(lba + i)) return Reply::Check(sense::LbaOutOfRange);
    const bool audio = track->Kind == TrackKind::Audio;
    if ((expected == 1 && !audio) || (expected >= 2 && audio)) return Reply::Check(sense::IllegalModeForTrack);
    const auto read = disc.Sectors.Read(lba + i, sector);
    if (!read) return Reply::Check(sense::UnrecoveredReadError);
    const std::size_t stored = *read;
    // Audio sectors are 2352 bytes whatever fields are asked for; data sectors give their user data.
    const bool raw = audio || (fields & 0xF8) == 0xF8;
    // Size of the main data: none when no fields are asked for, 2352 when raw, else 2048 from the
    // sector's start.
    std::span<const std::uint8_t> part(sector, fields == 0 ? 0 : raw ? MaxSectorBytes : 2048);
    if (fields != 0 && !audio && !raw && stored == MaxSectorBytes) part = std::span<const std::uint8_t>(sector + 16, 2048);
    // A raw read of a data sector stored without its full 2352 bytes cannot be served.
    if (fields != 0 && !audio && raw && stored != MaxSectorBytes) return Reply::Check(sense::IllegalModeForTrack);
    // Checked per block, so the blocks before a full buffer are already copied.
    if (written + part.size() + *subChannelBytes > command.Data.size()) return Reply::Check(sense::InvalidFieldInCdb);
    std::copy(part.begin(), part.end(), command.Data.begin() + written);
    written += part.size();
    PutSubChannel(*track, lba + i, subChannel, command.Data.subspan(written, *subChannelBytes));
    written += *subChannelBytes;
  }
  state.HeadLba = lba + blocks - 1;
  return Reply::Good(written);
}

}  // namespace velmarond::vrec
