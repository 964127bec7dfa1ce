// TThreadedWrite: the writer thread of TCueBurner. It prepares the drive, sends the cue sheet (disc-at-
// once) or opens each track (track-at-once), sends the reader's blocks with WRITE (10) and always runs
// the end sequence, so a failed or aborted write still flushes the drive and allows medium removal.

#include <algorithm>
#include <cstdio>

#include "audio/CueBurner.h"
#include "device/CommandBlock.h"
#include "device/SenseTexts.h"

namespace velmarond::audio {
namespace {

constexpr std::uint32_t ReadyTimeoutMs = 5'000;
constexpr int BusyAttempts = 5'000;
constexpr int CloseAttempts = 1'000;
constexpr std::uint8_t NotReadyAsc = 0x04;
constexpr std::uint8_t MediumNotPresentAsc = 0x3A;
constexpr int BufferPollBlocks = 5;
constexpr std::uint32_t TrackAtOnceDataBlock = 2332;
constexpr std::uint8_t WavKind = 0;

const char* const AbortedText = "OPERATION ABORTED BY USER";
const char* const BusyText = "WRITER BUSY/BUFFER FULL";

std::string SpeedText(std::uint16_t kbps) {
  char text[16];
  std::snprintf(text, sizeof text, "%.0fX ", kbps / 176.4);
  return text;
}

std::string DiscTypeName(std::uint8_t mediaType) {
  switch (mediaType) {
    case 2: return "CD-R";
    case 3: return "CD-RW";
    default: return "DISC";
  }
}

// Each whole 2352-byte sector keeps only the bytes a data block of `size` carries.
std::uint32_t ConvertSectors(std::uint8_t* data, std::uint32_t bytes, std::uint32_t size) {
  if (size == RawSectorBytes) return bytes;
  const std::uint32_t sectors = bytes / RawSectorBytes;
  for (std::uint32_t s = 0; s < sectors; ++s)
    std::copy_n(data + s * RawSectorBytes + 16, size, data + s * size);
  return sectors * size;
}

}  // namespace

// The reader runs a whole cache ahead of the writer, so the progress is taken from the plan entry of
// the block being sent. A disc-at-once write is one track for the drive, whose READ TRACK INFORMATION
// keeps answering the first; the plan's end-of-track marks count the tracks instead. Silence before or
// after a track's audio shows the track's own file.
std::vector<TCueBurner::TPlanPosition> TCueBurner::PlanPositions(const std::vector<TFilesQue>& plan) {
  std::vector<TPlanPosition> positions(plan.size());
  std::uint32_t track = 0;
  std::size_t trackStart = 0;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    if (!plan[i].EndOfTrack && i + 1 != plan.size()) continue;
    std::string file;
    for (std::size_t j = trackStart; j <= i && file.empty(); ++j) file = plan[j].Name;
    for (std::size_t j = trackStart; j <= i; ++j) positions[j] = {track, file};
    ++track;
    trackStart = i + 1;
  }
  return positions;
}

bool TCueBurner::PrepareDrive(TCueCacheThread& reader, const TCueBuild& build, std::uint32_t& blockSize, std::int64_t& lba) {
  TestUnitReady(ReadyTimeoutMs);
  LoadEject(false);
  TestUnitReady(ReadyTimeoutMs);
  RezeroUnit();
  SetCDSpeed(ReadSpeed, WriteKBps);
  const std::uint16_t speed = CurrentWriteSpeed();
  const TFilesQue& first = build.WritePlan.front();
  const bool audio = first.Kind == WavKind || first.Mode == static_cast<std::uint8_t>(TTrackType::ttAudio);
  const bool discAtOnce = WriteMethod != device::TWriteMethod::wmTAO;
  // An audio disc is a CD-DA session, not CD-ROM XA: the session format follows the first track.
  SetAudioWriteParameters(UnderrunProtection, false, 0x20, false, discAtOnce && audio);
  SetAudioWriteParameters(UnderrunProtection, false, 0x20, false, discAtOnce && audio);
  ReadDiscInformation();
  Debug(">>> STARTING WRITE PROCESS ON " + DiscTypeName(MediaType) + " AT " + SpeedText(speed), 1);
  if (TestWrite) Debug(">>> TEST/DUMMY WRITE", 1);

  if (discAtOnce) {
    ReadTrackInformation(0xFF);
    CurrentTrack = TrackInfo.TrackNumber;
    lba = -static_cast<std::int64_t>(LeadInPregapSectors);
    blockSize = first.Kind == WavKind ? RawSectorBytes : SectorSize(static_cast<TTrackType>(first.Mode));
    const std::vector<std::uint8_t> packs = CdTextPacks({CDTitle, CDPerformer}, TrackTexts);
    std::vector<CueEntry> cue = build.CueSheet;
    if (!packs.empty()) cue.front()[3] = 0x41;  // the lead-in carries CD-TEXT in its R-W sub-channel
    const std::vector<std::uint8_t> sheet = CueSheetBytes(cue);
    if (!SendCueSheet(sheet, static_cast<std::uint32_t>(sheet.size()))) {
      Debug(">>> BURN PROCESS START FAILED", 1);
      SetDetail(LastErrorText);
      reader.Stop("SEND CUE SHEET FAILED");
      return false;
    }
    Debug(">>> BURN PROCESS STARTED", 1);
    SetCloseAfterEachCommand(false);
    if (!packs.empty() && !WriteLeadInText(packs)) {
      SetDetail(LastErrorText);
      reader.Stop("WRITER ERROR [" + LastErrorText + "]");
      return true;
    }
  } else {
    SetAudioWriteParameters(UnderrunProtection, false, 0x20, false, first.Kind == WavKind);
    blockSize = first.Kind == WavKind ? RawSectorBytes : TrackAtOnceDataBlock;
    lba = 0;
    if (ReadTrackInformation(0xFF)) {
      lba = static_cast<std::int32_t>(TrackInfo.NextWritable);
      CurrentTrack = TrackInfo.TrackNumber;
    }
    SetCloseAfterEachCommand(false);
    if (PerformOPC) SendOPC();
  }
  return true;
}

// The lead-in from its first block to the first pregap, each block 96 bytes of R-W sub-channel.
bool TCueBurner::WriteLeadInText(const std::vector<std::uint8_t>& packs) {
  std::array<std::uint8_t, 26> atip{};
  if (!ReadTOC(4, true, 0, 0, static_cast<std::uint32_t>(atip.size()), atip)) return false;
  const std::int64_t start = (atip[8] * 60 + atip[9]) * 75 + atip[10] - 450'150;  // lead-in MSF counts from 90:00:00
  const std::int64_t end = -static_cast<std::int64_t>(LeadInPregapSectors);
  if (start >= end) return true;
  constexpr std::uint32_t BlocksPerWrite = 27 * RawSectorBytes / SubChannelBytes;
  for (std::int64_t lba = start; lba < end;) {
    if (Abort) return false;
    const auto blocks = static_cast<std::uint16_t>(std::min<std::int64_t>(BlocksPerWrite, end - lba));
    std::vector<std::uint8_t> data = SubChannelBlocks(packs, blocks);  // restarts the cycle, as every write may
    if (!Write10(static_cast<std::uint32_t>(lba), blocks, device::SrbFlags::Out, static_cast<std::uint32_t>(data.size()), data.data()))
      return false;
    lba += blocks;
  }
  return true;
}

bool TCueBurner::SendBlock(TCueCacheThread& reader, std::int64_t lba, std::uint32_t bytes, std::uint32_t blockSize) {
  const auto blocks = static_cast<std::uint16_t>(bytes / blockSize);
  for (int attempt = 0;; ++attempt) {
    if (Abort) {
      reader.Stop(AbortedText);
      return false;
    }
    if (Write10(static_cast<std::uint32_t>(lba), blocks, device::SrbFlags::Out, bytes, Transfer.data())) return true;
    const std::uint8_t asc = device::DecodeSense(LastSense).Asc;
    // A command the drive never answered is not sent again: each repeat would wait out its time limit
    // once more on a drive that hangs.
    if (TimedOut || !(TargetBusy || asc == NotReadyAsc || asc == 0)) {
      SetDetail(LastErrorText);
      reader.Stop("WRITER ERROR [" + LastErrorText + "]");
      return false;
    }
    if (attempt + 1 >= BusyAttempts) {
      reader.Stop(BusyText);
      return false;
    }
    Sleep(std::chrono::milliseconds(100));
  }
}

void TCueBurner::NextTrackAtOnce(const CacheBlock& block, std::uint32_t& blockSize, std::int64_t& lba) {
  SynchronizeCache(300'000, false);
  TestUnitReady(ReadyTimeoutMs);
  RezeroUnit();
  ReadDiscInformation();
  if (block.Kind == WavKind) SetAudioWriteParameters(UnderrunProtection, false, 0x20, false, true);
  if (ReadTrackInformation(0xFF)) lba = static_cast<std::int32_t>(TrackInfo.NextWritable);
  if (PerformOPC) SendOPC();
  blockSize = block.Kind == WavKind ? RawSectorBytes : TrackAtOnceDataBlock;
}

void TCueBurner::WriteBlocks(TCueCacheThread& reader, const std::vector<TPlanPosition>& positions,
                             std::uint32_t blockSize, std::int64_t lba) {
  const bool trackAtOnce = WriteMethod == device::TWriteMethod::wmTAO;
  // The drive's number of the first track written (a blank disc: 1).
  const std::uint32_t firstTrack = std::max<std::uint32_t>(CurrentTrack, 1);
  int sinceBufferPoll = 0;
  bool bufferPolls = true;  // a drive that refuses READ BUFFER CAPACITY is not asked again
  CacheBlock block;
  while (true) {
    if (Abort) {
      reader.Stop(AbortedText);
      return;
    }
    if (reader.Fetch(block) != TCueCacheThread::TFetch::Block) return;
    if (block.PlanIndex < positions.size()) {
      const TPlanPosition& position = positions[block.PlanIndex];
      std::lock_guard lock(TextGuard);
      CurrentFileName = position.File;
      CurrentTrack = firstTrack + position.Track;
    }
    std::copy_n(block.Data.begin(), block.Bytes, Transfer.begin());
    const std::uint32_t bytes = ConvertSectors(Transfer.data(), block.Bytes, blockSize);
    if (bufferPolls && ++sinceBufferPoll >= BufferPollBlocks) {
      bufferPolls = ReadBufferCapacity();
      sinceBufferPoll = 0;
    }
    const bool sent = SendBlock(reader, lba, bytes, blockSize);
    if (!sent) {
      reader.Recycle(std::move(block));
      return;
    }
    BytesWritten += block.Bytes;
    lba += bytes / blockSize;
    if (trackAtOnce && block.EndOfTrack) NextTrackAtOnce(block, blockSize, lba);
    reader.Recycle(std::move(block));
  }
}

// The drive stays held until the disc is closed and the drive ready again, so that nothing else
// (an automounter, a disc poller) comes between the write and its end.
void TCueBurner::FinishWrite(TCueCacheThread& reader, std::uint8_t mediaType) {
  // The disc is not closed when the medium went or the drive stopped answering: that is a failure
  // even after every block was written. A plain refusal of the cache flush is not.
  if (!SynchronizeCache(120'000, true) && (TimedOut || device::DecodeSense(LastSense).Asc == MediumNotPresentAsc))
    reader.Stop("WRITER ERROR [" + LastErrorText + "]");
  if (WriteMethod == device::TWriteMethod::wmTAO) {
    SetAudioWriteParameters(UnderrunProtection, !FinalizeDisc, 0x20, false, true);
    bool otherFailure = false, closed = false;
    for (int attempt = 0; attempt < CloseAttempts; ++attempt) {
      if ((closed = CloseTrackSession(false, CloseImmediate, false))) break;
      const std::uint8_t asc = device::DecodeSense(LastSense).Asc;
      if (TimedOut || asc == MediumNotPresentAsc) break;
      if (TargetBusy || asc == NotReadyAsc) {
        Sleep(std::chrono::milliseconds(1000));
        continue;
      }
      if (otherFailure) break;
      otherFailure = true;
    }
    if (!closed) {
      SetDetail(LastErrorText);
      reader.Stop("WRITER ERROR [" + (LastErrorText.empty() ? std::string("the session was not closed") : LastErrorText) + "]");
    }
  }
  const bool aborted = Abort.exchange(false);  // the end sequence itself must run to its end
  // A drive that is ready at once (its cache already on the disc) needs no wait in 5-second steps.
  const bool ready = TestUnitReady(ReadyTimeoutMs) &&
                     std::all_of(LastSense.begin(), LastSense.end(), [](std::uint8_t b) { return b == 0; });
  if (!ready) WaitUntilReady(240'000, 5'000);
  SetDataWriteParameters(false, UnderrunProtection, mediaType, false);
  LoadEject(false);
  PreventAllowRemoval(true);
  if (mediaType != 5 && mediaType != 6 && mediaType != 8 && mediaType != 9 && mediaType != 10) RezeroUnit();
  SetCloseAfterEachCommand(true);
  Abort = aborted;
  std::lock_guard lock(Lock);
  Finish(reader.ErrorText());
}

void TCueBurner::ThreadedWrite(std::shared_ptr<TCueCacheThread> reader, TCueBuild build) {
  // The cache fills before anything goes to the drive, on this thread, so that the caller's (the
  // window's) does not wait for the files to be read. A file that cannot be read ends the write here,
  // with nothing written.
  reader->WaitReady();
  if (Abort) reader->Stop(AbortedText);  // aborted while the cache filled
  if (const std::string error = reader->ErrorText(); !error.empty()) {
    {
      std::lock_guard lock(TextGuard);
      CurrentFileName = reader->CurrentFileName();
      Detail = error;
    }
    std::lock_guard lock(Lock);
    Finish(error);
    return;
  }
  const std::uint8_t mediaType = GetMediaType();
  std::uint32_t blockSize = RawSectorBytes;
  std::int64_t lba = 0;
  if (!PrepareDrive(*reader, build, blockSize, lba)) {
    // A refused cue sheet leaves nothing written: no end sequence.
    std::lock_guard lock(Lock);
    Finish(reader->ErrorText());
    return;
  }
  WriteBlocks(*reader, PlanPositions(build.WritePlan), blockSize, lba);
  FinishWrite(*reader, mediaType);
}

}  // namespace velmarond::audio
