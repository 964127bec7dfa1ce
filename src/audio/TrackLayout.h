#pragma once
// The audio writer's track layout, built by calls in the shape of a CUE sheet: source files, each with
// its tracks, each track with its indexes and an optional pregap. Positions and lengths are sectors of
// 2352 bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "device/Result.h"

namespace velmarond::audio {

inline constexpr std::uint32_t RawSectorBytes = 2352;
inline constexpr std::uint32_t MaxIndexesPerFile = 10'000;
inline constexpr std::uint32_t MaxIndexesPerTrack = 100;

enum class TTrackType : std::uint8_t {
  ttAudio = 0, ttCDG, ttMode1_2048, ttMode1_2352, ttMode2_2336, ttMode2_2352, ttCDI2336, ttCDI2352
};

// What a source file holds.
enum class TFileKind : std::uint8_t { Wav = 0, Raw = 2 };

// Bytes per sector a track of this type sends, and its control/address byte.
std::uint32_t SectorSize(TTrackType type);
std::uint8_t ControlAddress(TTrackType type);

struct TTrack {
  TTrackType Mode = TTrackType::ttAudio;
  std::uint32_t Pregap = 0;     // sectors of silence written before the track's first index
  std::uint32_t IndexCount = 0;
};

struct TFiles {
  std::string Name;
  std::uint8_t Kind = 0;
  std::uint64_t Sectors = 0;     // length of the data, rounded up to whole sectors
  std::uint64_t DataOffset = 0;  // first data byte in the file
  std::uint64_t DataEnd = 0;     // one past the last data byte; the rest of a last sector is silence
  std::vector<TTrack> Tracks;
  std::vector<std::uint32_t> IndexStarts;   // sector of each index, from the start of the data
  std::vector<std::uint32_t> IndexLengths;  // sectors of each index
};

class TTrackLayout {
 public:
  // Appends a file with no tracks; refused (nothing added) for a WAV file that is not CD format or a
  // raw file that does not exist.
  Result<void> AddFile(const std::string& name, std::uint8_t kind);
  void AddTrack(TTrackType mode);
  // Starts the current track's next index at `sector` of the current file.
  bool AddIndex(std::uint32_t sector);
  bool AddIndexMSF(std::uint32_t minutes, std::uint32_t seconds, std::uint32_t frames);
  void SetPregap(std::uint32_t sectors);
  void ClearLayout();

  const std::vector<TFiles>& Files() const { return FileList; }
  std::size_t TrackCount() const;

 private:
  std::vector<TFiles> FileList;
  std::uint32_t LastIndex = 0;
};

// A pause in milliseconds as a pregap in sectors (75 a second, truncated; none when negative).
std::uint32_t PauseSectors(std::int64_t milliseconds);

}  // namespace velmarond::audio
