#pragma once
// The drive's disc-at-once cue sheet and the write plan: the byte ranges (file data or generated
// silence) the reader turns into the data stream, in disc-at-once or track-at-once order.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/TrackLayout.h"
#include "device/Result.h"
#include "device/ScsiDevice.h"

namespace velmarond::audio {

inline constexpr std::size_t MaxCueEntries = 256;
inline constexpr std::size_t MaxPlanEntries = 256;
inline constexpr std::size_t MaxTracks = 99;
inline constexpr std::uint32_t LeadInPregapSectors = 150;
inline constexpr std::uint64_t LeadInPregapBytes = LeadInPregapSectors * RawSectorBytes;  // 352 800
inline constexpr std::uint8_t PlanKindDiscAtOnce = 7;
inline constexpr std::uint8_t PlanKindPregap = 5;
inline constexpr std::uint8_t PlanModePregap = 8;

using CueEntry = std::array<std::uint8_t, 8>;

// One range of the data stream. Bytes of [Offset, DataEnd) come from the file; the rest of Length,
// and every byte of an entry without a name, is silence.
struct TFilesQue {
  std::string Name;
  std::uint8_t Kind = 0;
  std::uint8_t Mode = 0;
  std::uint64_t Offset = 0;
  std::uint64_t Length = 0;
  std::uint8_t EndOfTrack = 0;
  std::uint64_t DataEnd = 0;
};

struct TCueBuild {
  std::vector<CueEntry> CueSheet;
  std::vector<TFilesQue> WritePlan;
  std::uint64_t TotalBytes = 0;
  std::uint32_t Tracks = 0;
  std::uint64_t LeadOutSector = 0;  // position of the lead-out, counted from the first pregap
};

// Data forms of the lead-in, the tracks and the lead-out, chosen by the first track's type.
struct DataForms {
  std::uint8_t LeadIn, Track, LeadOut;
};
DataForms FormsFor(TTrackType firstTrack);

// Builds both tables from the layout. Refused when a file has no track, when there is no track at all,
// or when the layout needs more tracks or entries than a CD or the tables hold.
Result<TCueBuild> BuildCueSheet(const TTrackLayout& layout, device::TWriteMethod method);

// The cue sheet as SEND CUE SHEET sends it.
std::vector<std::uint8_t> CueSheetBytes(const std::vector<CueEntry>& entries);

}  // namespace velmarond::audio
