/*
 * Answers layout questions about a medium from its kind's traits plus its tracks, sessions and
 * flags. Status and LastSessionState branch first on how the kind is recorded (read-only,
 * overwritable or sequential), and only sequential media look at their tracks. The invisible track
 * begins after the open session's last track plus a track gap, or after the last closed session's
 * end plus a session gap, rounded up to the write unit. MakeBlankMedium gives overwritable kinds a
 * single track 1 in session 1.
 */
#include "vrec/Medium.h"

namespace velmarond::vrec {

DiscStatus Medium::Status() const {
  if (IsReadOnly()) return DiscStatus::Complete;
  if (IsOverwritable()) {
    if (!Formatted) return DiscStatus::Blank;
    return Kind == MediumKind::DvdRam ? DiscStatus::RandomWritable : DiscStatus::Complete;
  }
  if (Finalized) return DiscStatus::Complete;
  if (Tracks.empty() && ClosedSessions == 0) return DiscStatus::Blank;
  return DiscStatus::Appendable;
}

SessionState Medium::LastSessionState() const {
  if (IsReadOnly() || Finalized || (IsOverwritable() && Formatted)) return SessionState::Complete;
  if (IsOverwritable()) return SessionState::Empty;
  for (const Track& track : Tracks) {
    if (track.Session == OpenSession()) return SessionState::Incomplete;
  }
  return SessionState::Empty;
}

std::uint32_t Medium::SessionCount() const {
  if (!IsSequential()) return 1;
  // An unfinalized disc also counts its open, possibly empty, last session: 2 closed sessions give
  // 3.
  return Finalized ? ClosedSessions : ClosedSessions + 1;
}

bool Medium::HasInvisibleTrack() const {
  if (!IsSequential() || Finalized) return false;
  for (const Track& track : Tracks) {
    // An open unreserved track already spans the unrecorded rest, so no separate invisible track
    // is reported.
    if (track.Open() && track.ReservedSize == 0) return false;  // that open track is the invisible one
  }
  // This is also false once the computed start reaches the capacity, as on a full disc.
  return InvisibleTrackStart() < Capacity;
}

std::int64_t Medium::AlignUp(std::int64_t lba) const {
  const std::int64_t unit = Traits().Blocking;
  // With Blocking 16, 17 rounds to 32 and 32 stays 32.
  return (lba + unit - 1) / unit * unit;
}

std::int64_t Medium::LayerZeroBlocks() const {
  // Both layers of an opposite-track-path disc hold as much: by default layer 0 ends in the middle.
  return LayerZeroCapacity != 0 ? LayerZeroCapacity : AlignUp(Capacity / 2);
}

std::int64_t Medium::InvisibleTrackStart() const {
  if (!Tracks.empty() && Tracks.back().Session == OpenSession()) {
    const Track& last = Tracks.back();
    // On a DVD-R, a last track starting at 0 with size 100 aligns to 112 and adds the 16-block
    // gap, giving 128.
    return AlignUp(last.Start + last.Size()) + Traits().TrackGap;
  }
  if (ClosedSessions == 0) return 0;
  const std::int64_t gap = ClosedSessions == 1 ? Traits().FirstSessionGap : Traits().LaterSessionGap;
  return AlignUp(SessionEnds.back() + gap);
}

std::uint32_t Medium::LastTrackNumber() const {
  return static_cast<std::uint32_t>(Tracks.size()) + (HasInvisibleTrack() ? 1 : 0);
}

std::uint32_t Medium::FirstTrackOfLastSession() const {
  // Overwritable media hold one session of one track, however often they are written.
  if (IsOverwritable()) return 1;
  // The last session is the last closed one when nothing can be appended, otherwise the open one.
  const std::uint32_t session = Finalized || !IsSequential() ? ClosedSessions : OpenSession();
  for (const Track& track : Tracks) {
    if (track.Session == session) return track.Number;
  }
  // If no track belongs to that session yet, the result is the number the next track would take.
  return static_cast<std::uint32_t>(Tracks.size()) + 1;
}

Track* Medium::FindTrack(std::uint32_t number) {
  // Track n is stored at index n-1.
  return number >= 1 && number <= Tracks.size() ? &Tracks[number - 1] : nullptr;
}
const Track* Medium::FindTrack(std::uint32_t number) const {
  return number >= 1 && number <= Tracks.size() ? &Tracks[number - 1] : nullptr;
}

const Track* Medium::TrackAt(std::int64_t lba) const {
  for (const Track& track : Tracks) {
    // The range begins at the pregap, so a CD's index-0 blocks belong to their track.
    if (lba >= track.Start - track.Pregap && lba < track.Start + track.Size()) return &track;
  }
  return nullptr;
}

Track* Medium::OpenUnreservedTrack() {
  for (Track& track : Tracks) {
    if (track.Open() && track.ReservedSize == 0) return &track;
  }
  return nullptr;
}

std::int64_t Medium::RecordedEnd() const {
  if (IsSequential() || IsReadOnly()) {
    std::int64_t end = 0;
    for (const Track& track : Tracks) end = std::max(end, track.Start + track.Recorded);
    return end;
  }
  return std::max<std::int64_t>(0, Sectors.End(0));
}

Medium MakeBlankMedium(MediumKind kind, std::optional<std::int64_t> sectors) {
  Medium medium;
  medium.Kind = kind;
  medium.Capacity = sectors.value_or(TraitsOf(kind).Capacity);
  // Only DVD-RAM and restricted-overwrite DVD-RW start formatted.
  medium.Formatted = kind == MediumKind::DvdRam || kind == MediumKind::DvdRwRestricted;
  if (medium.IsOverwritable()) {
    Track whole;
    whole.Number = 1;
    whole.Session = 1;
    medium.Tracks.push_back(whole);
  }
  return medium;
}

}  // namespace velmarond::vrec
