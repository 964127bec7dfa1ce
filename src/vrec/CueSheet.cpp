// SEND CUE SHEET: checks a disc-at-once layout and lays its tracks out from the first pregap (LBA -150
// on a blank disc).

#include <vector>

#include "vrec/Bytes.h"
#include "vrec/CdText.h"
#include "vrec/Handlers.h"

namespace velmarond::vrec {
namespace {

// One 8-byte cue sheet entry. Control is the high nibble of byte 0, and Lba is converted from the
// MSF in bytes 5-7.
struct CueEntry {
  std::uint8_t Control, Track, Index, DataForm;
  std::int64_t Lba;
};

// Bytes the host sends per block for a data form; none for forms the drive generates itself.
std::optional<std::uint32_t> FormBytes(std::uint8_t form) {
  switch (form) {
    case 0x00: return 2352;            // CD-DA
    case 0x10: return 2048;            // mode 1 user data
    case 0x11: return 2352;            // mode 1 raw
    case 0x20: case 0x21: return 2336; // mode 2
    case 0x23: return 2352;            // mode 2 raw
    default: return std::nullopt;
  }
}

// Checks only that seconds are below 60 and frames below 75; minutes are not checked.
bool ValidMsf(std::span<const std::uint8_t> e) { return e[6] < 60 && e[7] < 75; }

}  // namespace

Reply SendCueSheet(RecorderState& state, const Command& command) {
  if (auto missing = RequireMedium(state)) return *missing;
  Medium& disc = *state.Disc;
  if (!disc.IsCd() || !disc.IsSequential() || disc.Finalized) return Reply::Check(sense::CannotWriteIncompatibleFormat);
  // The low nibble of byte 2 of the stored write parameters must be 2. A sheet is also refused
  // while the disc has an open unreserved track.
  if ((state.WriteParameters[2] & 0x0F) != 2 || disc.OpenUnreservedTrack()) return Reply::Check(sense::CommandSequenceError);
  const std::size_t length = Get24(command.Cdb, 6);
  // The length must be whole 8-byte entries, and the host must have sent at least that many bytes.
  if (length == 0 || length % 8 != 0 || !HasParameterData(command, length)) return Reply::Check(sense::ParameterListLengthError);

  std::vector<CueEntry> entries;
  for (std::size_t at = 0; at < length; at += 8) {
    const auto e = command.Data.subspan(at, 8);
    if (!ValidMsf(e) || e[4] != 0) return Reply::Check(sense::InvalidFieldInParameterList);
    entries.push_back({std::uint8_t(e[0] >> 4), e[1], e[2], e[3], MsfToLba(Msf{e[5], e[6], e[7]})});
  }
  // The area starts 150 blocks before the invisible track, which gives -150 on a blank disc where
  // that track starts at 0.
  const std::int64_t start = disc.InvisibleTrackStart() - 150;
  // At least a lead-in, one track entry and the lead-out, with the lead-out's index 1 required.
  if (entries.size() < 3 || entries.front().Track != 0 || entries.back().Track != 0xAA || entries.back().Index != 1)
    return Reply::Check(sense::InvalidFieldInParameterList);
  std::vector<Track> tracks;
  // Track numbers continue from the tracks already on the disc.
  std::uint32_t expectedTrack = std::uint32_t(disc.Tracks.size() + 1);
  std::int64_t previous = start;
  for (std::size_t i = 1; i + 1 < entries.size(); ++i) {
    const CueEntry& e = entries[i];
    const bool audio = !(e.Control & 0x4);
    const auto bytes = FormBytes(e.DataForm);
    // Audio, with Control bit 0x4 clear, must use form 0, and data must not. Entry addresses may
    // repeat but never go backwards.
    if (!bytes || audio != (e.DataForm == 0x00) || e.Lba < previous) return Reply::Check(sense::InvalidFieldInParameterList);
    if (i == 1 && e.Lba != start) return Reply::Check(sense::InvalidFieldInParameterList);  // the first pregap starts the area
    const bool newTrack = tracks.empty() || tracks.back().Number != e.Track;
    if (newTrack) {
      // A new track must carry the next expected number and begin at index 0 or 1.
      if (e.Track != expectedTrack || e.Index > 1) return Reply::Check(sense::InvalidFieldInParameterList);
      Track track;
      track.Number = e.Track;
      track.Session = disc.OpenSession();
      track.Start = e.Index == 1 ? e.Lba : -1;
      track.Pregap = e.Index == 0 ? e.Lba : 0;  // start of index 0 until index 1 is seen
      track.Kind = audio ? TrackKind::Audio : TrackKind::Data;
      track.BlockBytes = *bytes;
      track.DataMode = e.DataForm >= 0x20 ? 2 : 1;
      tracks.push_back(track);
      ++expectedTrack;
    } else if (e.Index == 1 && tracks.back().Start < 0) {
      tracks.back().Start = e.Lba;
      // Pregap turns from the LBA of index 0 into a length. For example, index 0 at 1000 and index
      // 1 at 1150 give Pregap 150 and Start 1150.
      tracks.back().Pregap = e.Lba - tracks.back().Pregap;
    } else if (e.Index < 2 || e.Index > 99) {
      return Reply::Check(sense::InvalidFieldInParameterList);
    }
    previous = e.Lba;
  }
  const std::int64_t leadOut = entries.back().Lba;
  // The lead-out must come after the last track entry and fit in the disc's capacity.
  if (tracks.empty() || leadOut <= previous || leadOut > disc.Capacity) return Reply::Check(sense::InvalidFieldInParameterList);
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (tracks[i].Start < 0) return Reply::Check(sense::InvalidFieldInParameterList);  // a track without index 1
    // A reservation runs to the start of the next track's pregap, or to the lead-out for the last
    // track. For example, Start 0 and a next track at 5150 with Pregap 150 give 5000 blocks.
    const std::int64_t next = i + 1 < tracks.size() ? tracks[i + 1].Start - tracks[i + 1].Pregap : leadOut;
    tracks[i].ReservedSize = next - tracks[i].Start;
    if (tracks[i].ReservedSize <= 0) return Reply::Check(sense::InvalidFieldInParameterList);
  }
  // The disc is left unchanged until this last check passes. Only then are the tracks added and
  // the sheet stored for InLeadIn and WriteLeadIn. DaoNext becomes the lead-in start or the first
  // pregap.
  const auto writeStart = DiscAtOnceStart(disc, command.Data.first(length), start);
  if (!writeStart) return Reply::Check(sense::InvalidFieldInParameterList);
  disc.Tracks.insert(disc.Tracks.end(), tracks.begin(), tracks.end());
  state.CueSheet.assign(command.Data.begin(), command.Data.begin() + length);
  state.DaoNext = *writeStart;
  state.DaoLeadOut = leadOut;
  return DataOut(command, length);
}

}  // namespace velmarond::vrec
