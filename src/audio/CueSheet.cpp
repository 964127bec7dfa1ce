/*
 * Turns a TTrackLayout into a TCueBuild: the write plan the reader follows, the cue sheet entries
 * for a disc-at-once write, the byte total and the track count. BuildCueSheet checks the layout
 * first. Track-at-once layouts go to TrackAtOnce, which makes one plan entry per track and no cue
 * sheet. Otherwise BuildCueSheet walks every file, track and index itself, keeping the sector
 * position p in step with the plan so each cue entry starts where its data lands. CueSheetBytes
 * flattens the entries for sending.
 */
#include "audio/CueSheet.h"

namespace velmarond::audio {
namespace {

// Example: p = 4 657 gives minute 1 (4 657 / 4 500), second 62 % 60 = 2 and frame 4 657 % 75 = 7.
// The fifth byte is always zero.
CueEntry Entry(std::uint8_t control, std::uint8_t track, std::uint8_t index, std::uint8_t form, std::uint64_t p) {
  // Binary minutes, seconds and frames from the start of the first pregap (position 150 is LBA 0).
  return {control, track, index, form, 0, static_cast<std::uint8_t>(p / 4500), static_cast<std::uint8_t>((p / 75) % 60),
          static_cast<std::uint8_t>(p % 75)};
}

Error TooLarge(const std::string& what) { return MakeError("the layout needs more " + what + " than a disc-at-once write holds"); }

// Track-at-once: one range per track from its first index, and the drive writes each track's 2-second
// pregap itself. A longer pause is silence at the end of the track before.
Result<TCueBuild> TrackAtOnce(const TTrackLayout& layout) {
  TCueBuild build;
  for (const TFiles& file : layout.Files()) {
    // WAV data starts after its header at DataOffset; raw files start at byte 0.
    const std::uint64_t base = file.Kind == static_cast<std::uint8_t>(TFileKind::Wav) ? file.DataOffset : 0;
    std::size_t index = 0;
    for (const TTrack& track : file.Tracks) {
      std::uint64_t sectors = 0;
      // index runs through IndexLengths across all of the file's tracks, so a track's sectors are
      // the sum of its own indexes.
      for (std::uint32_t k = 0; k < track.IndexCount; ++k) sectors += file.IndexLengths[index + k];
      const std::uint32_t size = SectorSize(track.Mode);
      // The first track's pregap adds nothing here, and a pregap no longer than
      // LeadInPregapSectors is left to the drive.
      if (build.Tracks > 0 && track.Pregap > LeadInPregapSectors) {
        // The silence ends the track before, so it carries that track's kind and type: the writer
        // sets up the next track by them.
        TFilesQue& before = build.WritePlan.back();
        // Example: a pregap 75 sectors longer than LeadInPregapSectors adds 75 sectors of this
        // track's sector size. The end-of-track mark moves from the track before onto the silence.
        TFilesQue pause{"", before.Kind, before.Mode, 0, std::uint64_t{track.Pregap - LeadInPregapSectors} * size, 1, 0};
        before.EndOfTrack = 0;
        build.TotalBytes += pause.Length;
        build.WritePlan.push_back(pause);
      }
      // The track's data starts at its first index; a track with no index starts at the base.
      const std::uint64_t offset = base + std::uint64_t{track.IndexCount ? file.IndexStarts[index] : 0} * size;
      // DataEnd bounds the reading: the WAV's data end, or for a raw file the end of this range.
      build.WritePlan.push_back({file.Name, file.Kind, static_cast<std::uint8_t>(track.Mode), offset, sectors * size, 1,
                                 file.Kind == static_cast<std::uint8_t>(TFileKind::Wav) ? file.DataEnd : offset + sectors * size});
      build.TotalBytes += sectors * size;
      index += track.IndexCount;
      ++build.Tracks;
    }
  }
  return build;
}

}  // namespace

DataForms FormsFor(TTrackType first) {
  switch (first) {
    case TTrackType::ttMode1_2048:
    // The three values are the forms for lead-in, tracks and lead-out. They are chosen by the
    // first track's type only, and any other type gets the last triple.
    case TTrackType::ttMode1_2352: return {0x14, 0x10, 0x14};
    case TTrackType::ttMode2_2352:
    case TTrackType::ttCDI2336:
    case TTrackType::ttMode2_2336: return {0x24, 0x20, 0x24};
    case TTrackType::ttCDI2352: return {0x24, 0x21, 0x24};
    default: return {0x01, 0x00, 0x01};
  }
}

Result<TCueBuild> BuildCueSheet(const TTrackLayout& layout, device::TWriteMethod method) {
  const auto& files = layout.Files();
  for (const TFiles& file : files) {
    if (file.Tracks.empty()) return MakeError("the layout holds " + file.Name + " without a track");
  }
  if (files.empty()) return MakeError("the layout holds no track");
  if (layout.TrackCount() > MaxTracks)
    return MakeError("an audio CD holds at most 99 tracks, the layout has " + std::to_string(layout.TrackCount()));
  // Any method other than track-at-once is built as disc-at-once.
  const bool discAtOnce = method != device::TWriteMethod::wmTAO;
  if (!discAtOnce) {
    auto build = TrackAtOnce(layout);
    // The plan size limit is checked only after the whole track-at-once plan is built.
    if (build && build->WritePlan.size() > MaxPlanEntries) return TooLarge("write plan entries");
    return build;
  }

  TCueBuild build;
  const TTrack& firstTrack = files.front().Tracks.front();
  const DataForms forms = FormsFor(firstTrack.Mode);
  const std::uint8_t firstControl = ControlAddress(firstTrack.Mode);
  // The disc starts with a silent plan entry of LeadInPregapBytes. The cue sheet starts with the
  // lead-in entry and track 1 index 0, both at position 0.
  build.WritePlan.push_back({"", files.front().Kind, static_cast<std::uint8_t>(firstTrack.Mode), 0, LeadInPregapBytes, 0, 0});
  build.CueSheet.push_back(Entry(firstControl, 0, 0, forms.LeadIn, 0));
  build.CueSheet.push_back(Entry(firstControl, 1, 0, forms.Track, 0));
  // p counts sectors from the cue sheet's position 0, so the first track's data follows the
  // lead-in pregap.
  std::uint64_t p = LeadInPregapSectors;
  std::uint8_t n = 1;
  std::uint8_t lastControl = firstControl;

  for (const TFiles& file : files) {
    std::uint64_t fileOffset = file.Kind == static_cast<std::uint8_t>(TFileKind::Wav) ? file.DataOffset : 0;
    std::size_t i = 0;
    std::uint64_t covered = 0;
    for (const TTrack& track : file.Tracks) {
      const std::uint8_t control = ControlAddress(track.Mode);
      const std::uint32_t size = SectorSize(track.Mode);
      lastControl = control;
      std::uint8_t indexNumber;
      // A pregap becomes a silent plan entry and, from track 2 on, an index 0 entry at its start;
      // track 1's index 0 was already written above. Data then begins at index 1.
      if (track.Pregap != 0) {
        build.WritePlan.push_back({"", PlanKindPregap, PlanModePregap, 0, std::uint64_t{track.Pregap} * size, 0, 0});
        if (n != 1) build.CueSheet.push_back(Entry(control, n, 0, forms.Track, p));
        indexNumber = 1;
        p += track.Pregap;
      } else {
        const bool firstOfDisc = n == 1;
        const bool wav = file.Kind == static_cast<std::uint8_t>(TFileKind::Wav);
        // Without a pregap, a multi-index track of a raw file after track 1 numbers its first
        // index 0, so that part of the file plays as the pregap; otherwise numbering starts at 1.
        indexNumber = firstOfDisc || wav || track.IndexCount == 1 ? 1 : 0;
      }
      // Each index gives one plan entry and one cue entry, both starting at p, which then advances
      // by the index length.
      for (std::uint32_t k = 0; k < track.IndexCount; ++k, ++i) {
        const std::uint64_t length = file.IndexLengths[i];
        const std::uint64_t bytes = length * size;
        const std::uint64_t dataEnd = file.Kind == static_cast<std::uint8_t>(TFileKind::Wav) ? file.DataEnd : fileOffset + bytes;
        build.WritePlan.push_back({file.Name, PlanKindDiscAtOnce, static_cast<std::uint8_t>(track.Mode), fileOffset, bytes, 0, dataEnd});
        build.CueSheet.push_back(Entry(control, n, indexNumber, forms.Track, p));
        p += length;
        fileOffset += bytes;
        covered += length;
        ++indexNumber;
      }
      // Only the track's last entry carries the end-of-track mark.
      build.WritePlan.back().EndOfTrack = 1;
      ++n;
      // The +1 keeps room for the lead-out entry added after the loop.
      if (build.CueSheet.size() + 1 > MaxCueEntries) return TooLarge("cue sheet entries");
      if (build.WritePlan.size() > MaxPlanEntries) return TooLarge("write plan entries");
    }
    // Sectors of the file beyond its indexes still advance p, and with it every later entry and
    // the lead-out.
    p += file.Sectors > covered ? file.Sectors - covered : 0;
  }
  // The lead-out entry, track 0xAA, takes the last track's control.
  build.CueSheet.push_back(Entry(lastControl, 0xAA, 1, forms.LeadOut, p));
  // Counts every sector from position 0 at RawSectorBytes, the lead-in pregap included.
  build.TotalBytes = p * RawSectorBytes;
  build.Tracks = n - 1u;
  build.LeadOutSector = p;
  return build;
}

std::vector<std::uint8_t> CueSheetBytes(const std::vector<CueEntry>& entries) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(entries.size() * 8);
  // The reserve above assumes eight bytes per entry.
  for (const CueEntry& entry : entries) bytes.insert(bytes.end(), entry.begin(), entry.end());
  return bytes;
}

}  // namespace velmarond::audio
