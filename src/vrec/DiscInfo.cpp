// READ DISC INFORMATION, READ TRACK INFORMATION, READ CAPACITY and READ FORMAT CAPACITIES.

#include <algorithm>
#include <array>
#include <vector>

#include "vrec/Bytes.h"
#include "vrec/Handlers.h"

namespace velmarond::vrec {
namespace {

void PutMsfAddress(std::span<std::uint8_t> out, std::size_t at, std::int64_t lba) {
  const Msf msf = LbaToMsf(lba);
  // Byte at is zero, followed by minute, second and frame.
  out[at] = 0;
  out[at + 1] = msf.Minute;
  out[at + 2] = msf.Second;
  out[at + 3] = msf.Frame;
}

// What READ TRACK INFORMATION reports about one track (a real one or the invisible one).
struct TrackView {
  std::uint32_t Number, Session;
  // LastRecorded is the last written LBA, and NextWritable counts only when NextWritableValid is
  // set.
  std::int64_t Start, Size, NextWritable, Free, LastRecorded;
  bool Blank, Reserved, Closed, NextWritableValid;
  bool Packet;       // written incrementally or in packets (every DVD, BD and HD DVD track)
  bool FixedPacket;  // in packets of a fixed size: only restricted-overwrite DVD-RW
  std::uint8_t TrackMode, DataMode;
};

// Negative values are clamped to zero before narrowing, so -1 is reported as 0.
std::uint32_t Uint(std::int64_t v) { return static_cast<std::uint32_t>(std::max<std::int64_t>(0, v)); }

// An overwritable disc is reported as track 1 covering the whole capacity. Only a
// restricted-overwrite DVD-RW has its next writable address at the recorded end, rounded by
// AlignUp; the others report 0. The next writable address counts only once the disc is formatted.
TrackView ViewOverwritable(const Medium& disc) {
  const std::int64_t capacity = disc.Capacity;
  const std::int64_t end = disc.RecordedEnd();
  const bool restricted = disc.Kind == MediumKind::DvdRwRestricted;
  const std::int64_t next = restricted ? disc.AlignUp(end) : 0;
  return TrackView{1, 1, 0, capacity, next, capacity - next, std::max<std::int64_t>(0, end - 1),
                   !disc.Formatted, false, disc.Formatted, restricted, disc.Formatted, restricted, 0x04, 0x01};
}

TrackView ViewTrack(const Medium& disc, const Track& track) {
  const bool invisible = track.Open() && track.ReservedSize == 0;
  // An open track with no reservation is the invisible track, and its size runs to the end of the
  // disc.
  const std::int64_t size = invisible ? disc.Capacity - track.Start : track.Size();
  const std::int64_t next = track.NextWritable();
  const bool writable = track.Open() && next < track.Start + size;
  // The track mode is 0 for audio, 4 for CD data and 5 for data on other media. Audio reports data
  // mode 0x0F.
  const std::uint8_t mode = track.Kind == TrackKind::Audio ? 0x00 : (disc.IsCd() ? 0x04 : 0x05);
  // A reservation written to its end (but for the padding of its last ECC block) is a complete track.
  // DVD+R drives report a closed track with the reserved bit, as "complete" there.
  const bool plusR = disc.Kind == MediumKind::DvdPlusR || disc.Kind == MediumKind::DvdPlusRDl;
  const bool reserved = (track.ReservedSize != 0 && writable && disc.AlignUp(next) < track.Start + size) ||
                        (plusR && track.Closed);
  // For example, Start 100 with 10 blocks recorded gives LastRecorded 109. Free is zero once the
  // track cannot take more writes.
  return TrackView{track.Number, track.Session, track.Start, size, next,
                   writable ? track.Start + size - next : 0, track.Start + track.Recorded - 1,
                   track.Recorded == 0, reserved, track.Closed, writable,
                   !disc.IsCd(), false, mode, std::uint8_t(track.Kind == TrackKind::Audio ? 0x0F : track.DataMode)};
}

TrackView ViewInvisible(const Medium& disc) {
  const std::int64_t start = disc.InvisibleTrackStart();
  // Reported as the last track number and the open session, blank, and writable from its own start
  // to the end of the disc.
  return TrackView{disc.LastTrackNumber(), disc.OpenSession(), start, disc.Capacity - start, start,
                   disc.Capacity - start, 0, true, false, false, true, !disc.IsCd(), false,
                   std::uint8_t(disc.IsCd() ? 0x04 : 0x05), 0x0F};
}

std::optional<TrackView> FindView(const Medium& disc, std::uint8_t type, std::uint32_t value) {
  // On overwritable media only track 1 or FFh, an LBA below the capacity, or session 1 is found.
  if (disc.IsOverwritable()) {
    if (type == 1 && value != 1 && value != 0xFF) return std::nullopt;
    if (type == 0 && value >= std::uint64_t(disc.Capacity)) return std::nullopt;
    if (type == 2 && value != 1) return std::nullopt;
    return ViewOverwritable(disc);
  }
  switch (type) {
    case 0:  // by LBA
      for (const Track& track : disc.Tracks) {
        // The value is read as signed 32-bit, so a pregap LBA such as -150 can match. The range
        // runs from the pregap through the track's end, and an empty track still matches its
        // start.
        if (std::int64_t(std::int32_t(value)) >= track.Start - track.Pregap &&
            std::int64_t(std::int32_t(value)) < track.Start + std::max<std::int64_t>(track.Size(), 1))
          return ViewTrack(disc, track);
      }
      if (disc.HasInvisibleTrack() && std::int64_t(value) >= disc.InvisibleTrackStart() && std::int64_t(value) < disc.Capacity)
        return ViewInvisible(disc);
      return std::nullopt;
    case 1:  // by track number; FFh names the invisible track
      // FFh or the last track number means the invisible track when one exists. Without one, FFh
      // falls back to the open unreserved track, while the last track number is looked up like any
      // other.
      if (value == 0xFF || value == disc.LastTrackNumber()) {
        if (disc.HasInvisibleTrack()) return ViewInvisible(disc);
        if (value == 0xFF) {
          // The const_cast is needed only because OpenUnreservedTrack is non-const; the track is
          // only read here.
          if (Track* open = const_cast<Medium&>(disc).OpenUnreservedTrack()) return ViewTrack(disc, *open);
          return std::nullopt;
        }
      }
      if (const Track* track = disc.FindTrack(value)) return ViewTrack(disc, *track);
      return std::nullopt;
    case 2:  // by session number: its first track
      // The session's first track in disc order. A session that holds only the invisible track is
      // matched below.
      for (const Track& track : disc.Tracks) {
        if (track.Session == value) return ViewTrack(disc, track);
      }
      if (disc.HasInvisibleTrack() && value == disc.OpenSession()) return ViewInvisible(disc);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace

Reply ReadDiscInformation(RecorderState& state, const Command& command) {
  if (auto missing = RequireMedium(state)) return *missing;
  // The data type in the low three bits of byte 1 must be zero.
  if ((command.At(1) & 0x07) != 0) return Reply::Check(sense::InvalidFieldInCdb);  // standard information only
  const Medium& disc = *state.Disc;
  std::array<std::uint8_t, 34> data{};
  Put16(data, 0, data.size() - 2);
  // Byte 2 packs the erasable bit, the last session's state in bits 3-2 and the disc status in
  // bits 1-0.
  data[2] = std::uint8_t((disc.Traits().Erasable ? 0x10 : 0) | static_cast<std::uint8_t>(disc.LastSessionState()) << 2 |
                         static_cast<std::uint8_t>(disc.Status()));
  data[3] = 1;
  const std::uint32_t sessions = disc.SessionCount();
  const std::uint32_t first = disc.FirstTrackOfLastSession();
  // The last track is never below the first, so a last session with no tracks yet reports first as
  // last.
  const std::uint32_t last = std::max(first, disc.LastTrackNumber());
  data[4] = std::uint8_t(sessions);
  data[5] = std::uint8_t(first);
  data[6] = std::uint8_t(last);
  // Bytes 9-11 hold the high bytes of the session count and the two track numbers.
  data[9] = std::uint8_t(sessions >> 8);
  data[10] = std::uint8_t(first >> 8);
  data[11] = std::uint8_t(last >> 8);
  data[7] = 0x20;  // unrestricted use
  if (disc.Kind == MediumKind::DvdPlusRw) data[7] |= disc.Formatted ? 0x03 : 0x00;  // background format complete
  data[8] = 0x00;  // CD-DA or CD-ROM
  if (disc.IsCd() && disc.IsSequential() && !disc.Finalized) {
    // An open CD gets two MSF addresses: at 16, the invisible track start minus 150 before any
    // session is closed and minus 4650 after; at 20, the capacity. A closed or read-only CD fills
    // both with FFh. Other writable media give the capacity as an LBA at 20.
    PutMsfAddress(data, 16, disc.InvisibleTrackStart() - (disc.ClosedSessions == 0 ? 150 : 4650));
    PutMsfAddress(data, 20, disc.Capacity);
  } else if (disc.IsCd()) {
    std::fill(data.begin() + 16, data.begin() + 24, std::uint8_t(0xFF));
  } else if (!disc.Finalized && !disc.IsReadOnly()) {
    Put32(data, 20, Uint(disc.Capacity));
  }
  return DataIn(command, data, Get16(command.Cdb, 7));
}

Reply ReadTrackInformation(RecorderState& state, const Command& command) {
  if (auto missing = RequireMedium(state)) return *missing;
  const Medium& disc = *state.Disc;
  const auto view = FindView(disc, command.At(1) & 0x03, Get32(command.Cdb, 2));
  if (!view) return Reply::Check(sense::InvalidFieldInCdb);
  std::array<std::uint8_t, 48> data{};
  Put16(data, 0, data.size() - 2);
  data[2] = std::uint8_t(view->Number);
  data[3] = std::uint8_t(view->Session);
  data[5] = view->TrackMode;
  data[6] = std::uint8_t((view->Reserved ? 0x80 : 0) | (view->Blank ? 0x40 : 0) | (view->Packet ? 0x20 : 0) |
                         (view->FixedPacket ? 0x10 : 0) | view->DataMode);
  // The last recorded address is reported only for a non-blank track on media other than CD.
  const bool lastRecordedValid = !view->Blank && !disc.IsCd();
  data[7] = std::uint8_t((lastRecordedValid ? 0x02 : 0) | (view->NextWritableValid ? 0x01 : 0));
  Put32(data, 8, std::uint32_t(view->Start));
  Put32(data, 12, view->NextWritableValid ? std::uint32_t(view->NextWritable) : 0);
  Put32(data, 16, Uint(view->Free));
  // Packet tracks report the medium's blocking size; others report 0.
  Put32(data, 20, view->Packet ? disc.Traits().Blocking : 0);
  Put32(data, 24, Uint(view->Size));
  Put32(data, 28, lastRecordedValid ? Uint(view->LastRecorded) : 0);
  // Bytes 32-33 hold the high bytes of the track and session numbers.
  data[32] = std::uint8_t(view->Number >> 8);
  data[33] = std::uint8_t(view->Session >> 8);
  return DataIn(command, data, Get16(command.Cdb, 7));
}

Reply ReadCapacity(RecorderState& state, const Command& command) {
  if (auto missing = RequireMedium(state)) return *missing;
  const Medium& disc = *state.Disc;
  // Overwritable media report their capacity only once formatted; other media report their
  // recorded end. The last LBA is blocks - 1, clamped, so an empty disc also reports 0.
  const std::int64_t blocks = disc.IsOverwritable() ? (disc.Formatted ? disc.Capacity : 0) : disc.RecordedEnd();
  std::array<std::uint8_t, 8> data{};
  Put32(data, 0, Uint(blocks - 1));
  Put32(data, 4, 2048);
  // The reply always has room for all 8 bytes, whatever allocation length the CDB gives.
  return DataIn(command, data, data.size());
}

Reply ReadFormatCapacities(RecorderState& state, const Command& command) {
  std::vector<std::uint8_t> data(4, 0);
  // Each descriptor is 8 bytes: the block count, a type byte, and a 24-bit parameter.
  auto add = [&](std::uint32_t blocks, std::uint8_t typeBits, std::uint32_t parameter) {
    const std::size_t at = data.size();
    data.resize(at + 8);
    Put32(data, at, blocks);
    data[at + 4] = typeBits;
    Put24(data, at + 5, parameter);
  };
  constexpr std::uint8_t Unformatted = 0x01, Formatted = 0x02, NoMedium = 0x03;
  if (state.TrayOpen || !state.Disc) {
    // With the tray open or no disc, the list has one no-medium descriptor.
    add(0xFFFFFFFF, NoMedium, 2048);
  } else {
    const Medium& disc = *state.Disc;
    const std::uint32_t full = TraitsOf(disc.Kind).Capacity;
    // The first descriptor is the current capacity: the disc's own capacity when a formatted
    // overwritable disc or BD-R is marked formatted, else the medium's full capacity marked
    // unformatted.
    const bool formatted = (disc.IsOverwritable() || disc.Kind == MediumKind::BdR) && disc.Formatted;
    add(formatted ? Uint(disc.Capacity) : full, formatted ? Formatted : Unformatted, 2048);
    // The formats the drive offers for the medium: type in bits 7-2, then the type's parameter (the ECC
    // block or the spare area).
    switch (disc.Kind) {
      case MediumKind::DvdPlusRw: add(full, 0x26 << 2, 0); break;
      case MediumKind::DvdRam: add(full, 0x00 << 2, 2048); break;
      case MediumKind::DvdRw:
      case MediumKind::DvdRwRestricted:
        add(full, 0x00 << 2, 16);
        add(full, 0x10 << 2, 16);
        if (disc.Kind == MediumKind::DvdRwRestricted) add(full, 0x13 << 2, 16);
        add(full, 0x15 << 2, 16);
        break;
      case MediumKind::BdRe:
        add(full, 0x00 << 2, 0x3000);
        add(full, 0x30 << 2, 0x3000);
        add(BdUnformattedBlocks, 0x31 << 2, 0x800);
        break;
      case MediumKind::BdR:  // listed whatever the disc holds; only a blank one takes them
        add(BdRSpareFormats[0], 0x00 << 2, 0x3000);
        for (std::uint32_t blocks : BdRSpareFormats) add(blocks, 0x32 << 2, 0);
        break;
      default: break;
    }
  }
  // Byte 3 counts the descriptor bytes after the header. For example, a DVD+RW lists 2
  // descriptors, giving 16.
  data[3] = std::uint8_t(data.size() - 4);
  return DataIn(command, data, Get16(command.Cdb, 7));
}

}  // namespace velmarond::vrec
