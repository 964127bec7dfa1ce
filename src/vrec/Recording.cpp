// CLOSE TRACK/SESSION and the closing rules of sequential media.

#include "vrec/Recording.h"

#include <algorithm>
#include <vector>

#include "vrec/Bytes.h"
#include "vrec/Handlers.h"

namespace velmarond::vrec {

// The field is bits 7-6 of byte 3: 0xC0 >> 6 = 3 allows a next session, 0x40 >> 6 = 1 does not.
bool NextSessionAllowed(const RecorderState& state) { return (state.WriteParameters[3] >> 6) == 0x3; }

bool CloseTrack(RecorderState& state, Track& track) {
  Medium& disc = *state.Disc;
  // Without a reservation the track is padded to the medium's alignment: with an alignment of 16,
  // Start 0 and Recorded 20 give a target of 32, so 12 blocks are padded.
  const std::int64_t target = track.ReservedSize ? track.ReservedSize : disc.AlignUp(track.Start + track.Recorded) - track.Start;
  // Zeros in pieces: a reservation left mostly empty may span gigabytes.
  constexpr std::int64_t Piece = 1024;
  bool stored = true;
  if (target > track.Recorded) {
    // One zero buffer of at most Piece blocks serves every piece.
    const std::vector<std::uint8_t> zeros(std::size_t(std::min(Piece, target - track.Recorded)) * track.BlockBytes, 0);
    // With 2500 blocks to pad the pieces are 1024, 1024 and 452; the loop stops at the first
    // failed write.
    for (std::int64_t at = track.Recorded; at < target && stored; at += Piece)
      stored = bool(disc.Sectors.Write(track.Start + at, std::min(Piece, target - at), track.BlockBytes, zeros));
    // Set even when a piece failed, since earlier pieces may already be stored.
    state.SectorsDirty = true;
  }
  // max keeps Recorded when the track is already longer than the target.
  track.Recorded = std::max(track.Recorded, target);
  track.Closed = true;
  return stored;
}

bool CloseSession(RecorderState& state, bool nextSessionAllowed) {
  Medium& disc = *state.Disc;
  std::int64_t end = 0;
  bool stored = true;
  for (Track& track : disc.Tracks) {
    // Only tracks of the open session are closed and measured.
    if (track.Session != disc.OpenSession()) continue;
    if (track.Open() && !CloseTrack(state, track)) stored = false;
    // The session ends after the highest track end in it, which becomes its entry in SessionEnds.
    end = std::max(end, track.Start + track.Size());
  }
  disc.SessionEnds.push_back(end);
  ++disc.ClosedSessions;
  // The disc stays appendable only when a next session is allowed and an invisible track still
  // leaves room.
  disc.Finalized = !nextSessionAllowed || !disc.HasInvisibleTrack();
  return stored;
}

bool CloseDiscAtOnceSession(RecorderState& state) {
  // Disc-at-once tracks are marked closed here without padding, so CloseSession below finds none
  // open.
  for (Track& track : state.Disc->Tracks) {
    if (track.Open()) track.Closed = true;
  }
  // Clearing the cue sheet ends the disc-at-once write, so CLOSE TRACK/SESSION no longer answers
  // with a sequence error.
  state.CueSheet.clear();
  return CloseSession(state, NextSessionAllowed(state));
}

namespace {

// The close functions carried in bits 2-0 of CDB byte 2.
constexpr std::uint8_t StopDeIcing = 0, CloseTrackFunction = 1, CloseSessionFunction = 2, CloseOverwritable = 3,
                       FinalizeMinimalRadius = 5, FinalizeDisc = 6;

Reply CloseTrackByNumber(RecorderState& state, std::uint32_t number) {
  Medium& disc = *state.Disc;
  Track* track = nullptr;
  // Numbers 0 and 0xFF pick the open track that comes last in the track list.
  if (number == 0 || number == 0xFF) {
    for (Track& each : disc.Tracks) {
      if (each.Open()) track = &each;
    }
    if (!track) return Reply::Check(sense::EmptyProgramArea);
  } else {
    // The last track while the invisible track is present is the unwritten remainder, which cannot
    // be closed.
    if (number == disc.LastTrackNumber() && disc.HasInvisibleTrack()) return Reply::Check(sense::EmptyProgramArea);
    track = disc.FindTrack(number);
    if (!track) return Reply::Check(sense::InvalidFieldInCdb);
    if (track->Closed) return Reply::Check(sense::EmptyProgramArea);
  }
  if (!CloseTrack(state, *track)) return Reply::Check(sense::WriteError);
  return Reply::Good();
}

bool OpenSessionHasTracks(const Medium& disc) {
  return std::any_of(disc.Tracks.begin(), disc.Tracks.end(), [&](const Track& t) { return t.Session == disc.OpenSession(); });
}

}  // namespace

Reply CloseTrackSession(RecorderState& state, const Command& command) {
  if (auto missing = RequireMedium(state)) return *missing;
  Medium& disc = *state.Disc;
  // The function is bits 2-0 of byte 2, Immed is bit 0 of byte 1.
  const std::uint8_t function = command.At(2) & 0x07;
  const bool immediate = command.At(1) & 0x01;
  if (disc.IsReadOnly()) return Reply::Check(sense::CannotWriteIncompatibleFormat);
  // Overwritable media accept the close functions but change no track or session.
  if (disc.IsOverwritable()) {
    // Ends a background format or the session of a restricted-overwrite disc; nothing stays open.
    // Stopping the de-icing of a DVD+RW is no error when no background format runs.
    const bool stopDeIcing = function == StopDeIcing && disc.Kind == MediumKind::DvdPlusRw;
    if (!stopDeIcing && function != CloseTrackFunction && function != CloseSessionFunction && function != CloseOverwritable)
      return Reply::Check(sense::InvalidFieldInCdb);
    return Reply::Good();
  }
  // A finalized disc has nothing left to close.
  if (disc.Finalized) return Reply::Check(sense::EmptyProgramArea);
  if (!state.CueSheet.empty()) return Reply::Check(sense::CommandSequenceError);  // a disc-at-once write is unfinished
  const bool plusR = disc.Kind == MediumKind::DvdPlusR || disc.Kind == MediumKind::DvdPlusRDl;
  Reply reply = Reply::Good();
  switch (function) {
    case CloseTrackFunction:
      // The track number is the 16-bit field at CDB byte 4.
      reply = CloseTrackByNumber(state, Get16(command.Cdb, 4));
      break;
    case CloseSessionFunction:
      if (!OpenSessionHasTracks(disc)) return Reply::Check(sense::EmptyProgramArea);
      // DVD+R and BD-R sessions stay appendable; finalising is a close function of its own there.
      if (!CloseSession(state, plusR || disc.Kind == MediumKind::BdR || NextSessionAllowed(state))) reply = Reply::Check(sense::WriteError);
      break;
    case FinalizeMinimalRadius:
    case FinalizeDisc:
      // Finalizing with minimal radius is a DVD+R and DVD+R DL function; BD-R knows only 110b.
      if (!(plusR || disc.Kind == MediumKind::BdR) || (function == FinalizeMinimalRadius && !plusR))
        return Reply::Check(sense::InvalidFieldInCdb);
      // Finalizing closes an open session with no next session allowed; without one, at least one
      // session must already be closed.
      if (OpenSessionHasTracks(disc)) {
        if (!CloseSession(state, false)) reply = Reply::Check(sense::WriteError);
      } else if (disc.ClosedSessions == 0) return Reply::Check(sense::EmptyProgramArea);
      // Set even after a padding error, as the tracks were closed all the same.
      disc.Finalized = true;
      break;
    default:
      return Reply::Check(sense::InvalidFieldInCdb);
  }
  // With Immed the drive stays busy for the time of recording 6750 CD blocks of 2352 bytes
  // (15,876,000 bytes) or 0x800 blocks of 2048 bytes (4,194,304 bytes); CLOSE TRACK returns at
  // once.
  if (reply.Status == StatusGood && immediate && function != CloseTrackFunction)
    StartLongOperation(state, sense::OperationInProgress, disc.IsCd() ? 6750 * 2352 : 0x800 * 2048);
  return reply;
}

}  // namespace velmarond::vrec
