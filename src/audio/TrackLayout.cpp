/*
 * Builds the layout through calls that follow CUE order. AddFile measures a WAV or raw file and
 * appends it. AddTrack, AddIndex and SetPregap then always act on the last file and its last
 * track, and they do nothing or return false before there is one. LastIndex carries the previous
 * index's sector from one AddIndex call to the next within a file; AddFile and ClearLayout reset
 * it to 0.
 */
#include "audio/TrackLayout.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "audio/WavFile.h"

namespace velmarond::audio {

// Mode 1 sends 2048 bytes and the three 2336 types send 2336. Audio, CD+G and the 2352-byte modes
// send the whole raw sector.
std::uint32_t SectorSize(TTrackType type) {
  switch (type) {
    case TTrackType::ttMode1_2048: return 2048;
    case TTrackType::ttMode2_2336:
    case TTrackType::ttCDI2336:
    case TTrackType::ttCDI2352: return 2336;
    default: return RawSectorBytes;
  }
}

std::uint8_t ControlAddress(TTrackType type) {
  return type == TTrackType::ttAudio || type == TTrackType::ttCDG ? 0x01 : 0x41;
}

Result<void> TTrackLayout::AddFile(const std::string& name, std::uint8_t kind) {
  TFiles file;
  file.Name = name;
  file.Kind = kind;
  if (kind == static_cast<std::uint8_t>(TFileKind::Wav)) {
    auto wav = ReadCdWav(name);
    if (!wav) return wav.GetError();
    file.DataOffset = wav->Offset;
    file.DataEnd = wav->Offset + wav->Bytes;
    // Rounds up: 1 000 000 data bytes give 426 sectors, the last holding 400 bytes of data
    // followed by silence.
    file.Sectors = (wav->Bytes + RawSectorBytes - 1) / RawSectorBytes;
  } else if (kind == static_cast<std::uint8_t>(TFileKind::Raw)) {
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0) return MakeError("cannot open " + name + ": " + std::strerror(errno));
    // The whole raw file is data; DataOffset stays 0. A kind other than Wav or Raw is added with
    // no sectors.
    file.DataEnd = static_cast<std::uint64_t>(info.st_size);
    file.Sectors = (file.DataEnd + RawSectorBytes - 1) / RawSectorBytes;
  }
  FileList.push_back(std::move(file));
  // Reset so the new file's first index may start at any sector, including 0.
  LastIndex = 0;
  return {};
}

void TTrackLayout::AddTrack(TTrackType mode) {
  if (FileList.empty()) return;
  FileList.back().Tracks.push_back(TTrack{mode, 0, 0});
}

bool TTrackLayout::AddIndex(std::uint32_t sector) {
  if (FileList.empty() || FileList.back().Tracks.empty()) return false;
  TFiles& file = FileList.back();
  TTrack& track = file.Tracks.back();
  // A second index at the file's first position would have no length, so any index after the first
  // must lie beyond the one before it.
  if (!file.IndexStarts.empty() && sector <= LastIndex) return false;
  // The tables hold this many; a later index would overrun them.
  if (file.IndexStarts.size() >= MaxIndexesPerFile || track.IndexCount >= MaxIndexesPerTrack) return false;
  // The previous index was given the rest of the file and is now cut at this one. With indexes at
  // 0 and 150 in a 1000-sector file, the first length goes from 1000 to 150 and the second is 850.
  if (!file.IndexStarts.empty()) file.IndexLengths.back() = sector - LastIndex;
  file.IndexStarts.push_back(sector);
  // A new index runs to the end of the file until a later index shortens it; it gets 0 when it
  // starts past the end.
  file.IndexLengths.push_back(static_cast<std::uint32_t>(file.Sectors >= sector ? file.Sectors - sector : 0));
  ++track.IndexCount;
  LastIndex = sector;
  return true;
}

bool TTrackLayout::AddIndexMSF(std::uint32_t minutes, std::uint32_t seconds, std::uint32_t frames) {
  // 75 frames a second and 4500 a minute, so 01:02:03 gives 4500 + 150 + 3 = 4653.
  return AddIndex(minutes * 4500 + seconds * 75 + frames);
}

void TTrackLayout::SetPregap(std::uint32_t sectors) {
  if (!FileList.empty() && !FileList.back().Tracks.empty()) FileList.back().Tracks.back().Pregap = sectors;
}

void TTrackLayout::ClearLayout() {
  FileList.clear();
  LastIndex = 0;
}

std::size_t TTrackLayout::TrackCount() const {
  std::size_t count = 0;
  for (const TFiles& file : FileList) count += file.Tracks.size();
  return count;
}

std::uint32_t PauseSectors(std::int64_t milliseconds) {
  // 2000 ms gives 150 sectors; 1010 ms gives 75 (75 750 / 1000, truncated).
  return milliseconds < 0 ? 0 : static_cast<std::uint32_t>(milliseconds * 75 / 1000);
}

}  // namespace velmarond::audio
