/*
 * Asks the drive for its disc information and decodes from it the disc state, the last session's
 * state and the session and track counts. It then asks for each track's information in turn and
 * keeps one TTrack per reply. RecordedSessions and FirstDataTrack answer from that snapshot
 * without asking the drive again.
 */
#include "image/DiscSessions.h"

#include <array>

#include "device/Bytes.h"

namespace velmarond::image {

namespace {

using device::GetBe32;

// Reads only the two low bits. The caller shifts the status byte right by two first, so these come
// from its bits 2 and 3.
TSessionState SessionStateOf(std::uint8_t bits) {
  switch (bits & 0x03) {
    case 0: return TSessionState::Empty;
    case 1: return TSessionState::Incomplete;
    case 2: return TSessionState::Damaged;
    default: return TSessionState::Complete;
  }
}

TDiscState DiscStateOf(std::uint8_t bits) {
  switch (bits & 0x03) {
    case 0: return TDiscState::Blank;
    case 1: return TDiscState::Appendable;
    case 2: return TDiscState::Complete;
    default: return TDiscState::Overwritable;
  }
}

}  // namespace

std::uint32_t TDiscSessions::RecordedSessions() const {
  if (State == TDiscState::Blank) return 0;
  // A disc of 3 sessions whose last one is empty counts 2; a blank disc counts 0 whatever count
  // the drive reports.
  return LastSessionState == TSessionState::Empty && Sessions > 0 ? Sessions - 1 : Sessions;
}

const TTrack* TDiscSessions::FirstDataTrack(std::uint32_t session) const {
  for (const TTrack& track : Tracks) {
    if (track.Session == session && track.Data && !track.Blank) return &track;
  }
  return nullptr;
}

Result<TDiscSessions> ReadDiscSessions(device::EngineDevice& drive) {
  std::array<std::uint8_t, 34> info{};
  if (!drive.ReadDiscInformation(info)) return MakeError("the drive gives no disc information (is a disc inserted?)");
  TDiscSessions disc;
  disc.State = DiscStateOf(info[2]);
  disc.LastSessionState = SessionStateOf(static_cast<std::uint8_t>(info[2] >> 2));
  // The low byte is at 4 and the high byte at 9, so 2 and 1 give 258 sessions; the track number
  // and session below are split the same way.
  disc.Sessions = info[4] | (std::uint32_t{info[9]} << 8);
  const std::uint32_t firstTrack = info[3];
  const std::uint32_t lastTrack = info[6] | (std::uint32_t{info[11]} << 8);
  // READ TRACK INFORMATION takes an 8-bit track number here; discs with more tracks are not made by
  // data burns.
  for (std::uint32_t number = std::max<std::uint32_t>(firstTrack, 1); number <= std::min<std::uint32_t>(lastTrack, 255);
       ++number) {
    std::array<std::uint8_t, 38> reply{};
    // A track the drive will not describe is left out, so Tracks may skip numbers.
    if (!drive.ReadTrackInformation(static_cast<std::uint8_t>(number), reply)) continue;
    TTrack track;
    track.Number = reply[2] | (std::uint32_t{reply[32]} << 8);
    track.Session = reply[3] | (std::uint32_t{reply[33]} << 8);
    track.Data = (reply[5] & 0x04) != 0;
    track.Blank = (reply[6] & 0x40) != 0;
    track.NextWritableValid = (reply[7] & 0x01) != 0;
    track.Start = GetBe32(reply, 8);
    track.NextWritable = GetBe32(reply, 12);
    track.Free = GetBe32(reply, 16);
    track.Size = GetBe32(reply, 24);
    disc.Tracks.push_back(track);
  }
  return disc;
}

}  // namespace velmarond::image
