// The CD sub-channel generated from the track layout, and READ SUB-CHANNEL, which reports from it.

#include "vrec/SubChannel.h"

#include <algorithm>
#include <vector>

#include "vrec/Bytes.h"
#include "vrec/Handlers.h"

namespace velmarond::vrec {
namespace {

constexpr std::uint8_t SelectNone = 0b000, SelectRawPw = 0b001, SelectFormattedQ = 0b010, SelectRw = 0b100;
constexpr std::size_t QDataBytes = 10;

std::uint8_t Bcd(unsigned value) { return std::uint8_t(value / 10 << 4 | value % 10); }
unsigned FromBcd(std::uint8_t value) { return (value >> 4) * 10 + (value & 0x0F); }

// CRC-16 with the generator x^16 + x^12 + x^5 + 1 over the Q data; the disc carries it inverted.
std::uint16_t QCrc(std::span<const std::uint8_t> bytes) {
  std::uint16_t crc = 0;
  for (std::uint8_t byte : bytes) {
    crc ^= std::uint16_t(byte << 8);
    for (int bit = 0; bit < 8; ++bit) crc = std::uint16_t(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
  }
  return std::uint16_t(~crc);
}

// Blocks of an index 0 pause count the relative time down to zero at the pause's last block.
std::int64_t RelativeBlocks(const Track& track, std::int64_t lba) {
  return lba < track.Start ? track.Start - lba - 1 : lba - track.Start;
}

void PutTime(std::span<std::uint8_t> out, std::size_t at, std::int64_t blocks) {
  out[at] = Bcd(unsigned(blocks / 4500));
  out[at + 1] = Bcd(unsigned(blocks / 75 % 60));
  out[at + 2] = Bcd(unsigned(blocks % 75));
}

bool InPause(const Track& track, std::int64_t lba) { return lba < track.Start; }

}  // namespace

std::array<std::uint8_t, 12> RecordedQ(const Track& track, std::int64_t lba) {
  std::array<std::uint8_t, 12> q{};
  const std::uint8_t control = track.Kind == TrackKind::Audio ? 0x0 : 0x4;
  q[0] = std::uint8_t(control << 4 | 0x1);  // ADR 1: position
  q[1] = Bcd(track.Number);
  q[2] = Bcd(InPause(track, lba) ? 0 : 1);
  PutTime(q, 3, RelativeBlocks(track, lba));
  q[6] = 0;
  PutTime(q, 7, lba + 150);
  const std::uint16_t crc = QCrc(std::span(q).first(QDataBytes));
  Put16(q, QDataBytes, crc);
  return q;
}

std::optional<std::size_t> SubChannelLength(std::uint8_t selection) {
  switch (selection) {
    case SelectNone: return 0;
    case SelectRawPw: case SelectRw: return 96;
    case SelectFormattedQ: return 16;
    default: return std::nullopt;
  }
}

void PutSubChannel(const Track& track, std::int64_t lba, std::uint8_t selection, std::span<std::uint8_t> out) {
  std::fill(out.begin(), out.end(), std::uint8_t(0));
  const auto q = RecordedQ(track, lba);
  const bool pause = InPause(track, lba);
  switch (selection) {
    case SelectRawPw:
      // One byte per sub-channel symbol: P in bit 7, Q in bit 6, R to W (unused here) below.
      for (std::size_t bit = 0; bit < 96; ++bit) {
        const bool qBit = q[bit / 8] >> (7 - bit % 8) & 1;
        out[bit] = std::uint8_t((pause ? 0x80 : 0x00) | (qBit ? 0x40 : 0x00));
      }
      break;
    case SelectFormattedQ:
      // De-interleaved and with its numbers in binary; P in the last byte.
      out[0] = q[0];
      for (std::size_t i = 1; i < QDataBytes; ++i) out[i] = std::uint8_t(FromBcd(q[i]));
      Put16(out, QDataBytes, QCrc(out.first(QDataBytes)));
      out[15] = pause ? 0x80 : 0x00;
      break;
    default:
      break;  // R-W: no CD-TEXT or graphics are recorded, so all zero
  }
}

namespace {

constexpr std::uint8_t NoAudioStatus = 0x15;  // not playing: nothing to report
constexpr std::uint8_t CurrentPosition = 0x01, MediaCatalogNumber = 0x02, TrackIsrc = 0x03;

void PutAddress(std::span<std::uint8_t> out, std::size_t at, std::int64_t lba, bool msf, std::int64_t msfOffset) {
  if (!msf) {
    Put32(out, at, std::uint32_t(std::int32_t(lba)));
    return;
  }
  const std::int64_t blocks = std::max<std::int64_t>(0, lba + msfOffset);
  out[at] = 0;
  out[at + 1] = std::uint8_t(blocks / 4500);
  out[at + 2] = std::uint8_t(blocks / 75 % 60);
  out[at + 3] = std::uint8_t(blocks % 75);
}

std::vector<std::uint8_t> PositionData(const Medium& disc, std::int64_t head, bool msf) {
  std::vector<std::uint8_t> data(16, 0);
  data[4] = CurrentPosition;
  const Track* track = disc.TrackAt(head);
  if (!track) return data;  // no track under the head: ADR 0, nothing to report
  const auto q = RecordedQ(*track, head);
  data[5] = std::uint8_t((q[0] & 0x0F) << 4 | q[0] >> 4);  // ADR, then control, in this reply
  data[6] = std::uint8_t(track->Number);
  data[7] = std::uint8_t(FromBcd(q[2]));
  PutAddress(data, 8, head, msf, 150);
  PutAddress(data, 12, head - track->Start, msf, 0);
  return data;
}

}  // namespace

// Only position, catalogue number and ISRC: the drive plays no audio, and the cue sheets it takes carry
// neither catalogue number nor ISRC, so both are reported as absent.
Reply ReadSubChannel(RecorderState& state, const Command& command) {
  if (auto missing = RequireMedium(state)) return *missing;
  const Medium& disc = *state.Disc;
  if (!disc.IsCd()) return Reply::Check(sense::IncompatibleMediumCannotRead);
  const bool msf = command.At(1) & 0x02;
  const bool subQ = command.At(2) & 0x40;
  const std::uint8_t format = command.At(3);
  std::vector<std::uint8_t> data;
  switch (format) {
    case CurrentPosition:
      data = PositionData(disc, state.HeadLba, msf);
      break;
    case MediaCatalogNumber:
      data.assign(24, 0);
      data[4] = MediaCatalogNumber;
      break;
    case TrackIsrc: {
      const Track* track = disc.FindTrack(command.At(6));
      if (!track || track->Recorded == 0) return Reply::Check(sense::InvalidFieldInCdb);
      data.assign(24, 0);
      data[4] = TrackIsrc;
      data[5] = std::uint8_t(0x30 | (track->Kind == TrackKind::Audio ? 0x0 : 0x4));
      data[6] = std::uint8_t(track->Number);
      break;
    }
    default:
      return Reply::Check(sense::InvalidFieldInCdb);
  }
  if (!subQ) data.resize(4);
  data[1] = NoAudioStatus;
  Put16(data, 2, std::uint32_t(data.size() - 4));
  return DataIn(command, data, Get16(command.Cdb, 7));
}

}  // namespace velmarond::vrec
