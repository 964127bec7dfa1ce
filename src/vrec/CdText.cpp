/*
 * Handles CD-TEXT in the lead-in of a disc-at-once CD. DiscAtOnceStart and InLeadIn read the cue
 * sheet's lead-in entry: its sub-channel bits in byte 3, and the next entry's MSF in bytes 13-15
 * as the program area's start. WriteLeadIn accepts the host's 96-byte lead-in blocks but stores
 * only those within KeptBlocks of the ATIP lead-in start. ReadCdText reads them back, regroups the
 * six-bit symbols into 18-byte packs, drops packs whose CRC fails, and returns one copy of each
 * sequence number in order.
 */
#include "vrec/CdText.h"

#include <algorithm>
#include <map>
#include <vector>

#include "vrec/Bytes.h"
#include "vrec/Handlers.h"
#include "vrec/MediumIdentity.h"

namespace velmarond::vrec {
namespace {

constexpr std::uint8_t SubChannelMask = 0xC0;
constexpr std::uint8_t PackedRw = 0x40;
constexpr std::size_t BlockBytes = 96;
constexpr std::size_t PackBytes = 18;
// The lead-in blocks the drive keeps: enough for the 256 packs one text block can have.
constexpr std::int64_t KeptBlocks = 64;

std::uint16_t PackCrc(const std::uint8_t* pack) {
  // Runs over the first 16 bytes, most significant bit first, starting from zero and xoring in
  // 0x1021 whenever the top bit shifts out. The result is inverted before being compared with
  // bytes 16-17.
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    crc ^= static_cast<std::uint16_t>(pack[i] << 8);
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return static_cast<std::uint16_t>(~crc);
}

// 24 six-bit symbols back into one 18-byte pack.
std::vector<std::uint8_t> Pack(const std::uint8_t* symbols) {
  std::vector<std::uint8_t> pack(PackBytes, 0);
  for (std::size_t s = 0; s < 24; ++s) {
    for (int b = 0; b < 6; ++b) {
      const std::size_t bit = s * 6 + static_cast<std::size_t>(b);
      // Only the low six bits of each symbol byte count, placed at pack bit s*6 onward. For
      // example, symbol 1 fills bits 6-11, which spans bytes 0 and 1. Twenty-four symbols give 144
      // bits, which is 18 bytes.
      if (symbols[s] >> (5 - b) & 1) pack[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
    }
  }
  return pack;
}

// The first lead-in block, as the disc's ATIP tells it.
std::int64_t LeadInStart(const Medium& disc) { return AtipOf(disc.Kind).LeadInStart; }

}  // namespace

std::optional<std::int64_t> DiscAtOnceStart(const Medium& disc, std::span<const std::uint8_t> cueSheet,
                                            std::int64_t programStart) {
  // A sheet too short to hold a lead-in entry, or one with no sub-channel bits set, starts writing
  // at the first pregap.
  if (cueSheet.size() < 8 || (cueSheet[3] & SubChannelMask) == 0) return programStart;
  if ((cueSheet[3] & SubChannelMask) != PackedRw || programStart != -150) return std::nullopt;  // first session only
  return LeadInStart(disc);
}

bool InLeadIn(const RecorderState& state, std::int64_t lba) {
  // The 16-byte minimum makes sure bytes 13-15 exist before they are read.
  return state.CueSheet.size() >= 16 && (state.CueSheet[3] & SubChannelMask) == PackedRw &&
         lba < MsfToLba(Msf{state.CueSheet[13], state.CueSheet[14], state.CueSheet[15]});
}

Reply WriteLeadIn(RecorderState& state, const Command& command, std::int64_t lba, std::int64_t blocks) {
  const std::int64_t programStart = MsfToLba(Msf{state.CueSheet[13], state.CueSheet[14], state.CueSheet[15]});
  // Lead-in writes must continue exactly where the last one stopped and must not run into the
  // program area.
  if (lba != state.DaoNext || lba + blocks > programStart) return Reply::Check(sense::InvalidAddressForWrite);
  if (command.Data.size() < std::size_t(blocks) * BlockBytes) return Reply::Check(sense::InvalidFieldInCdb);
  const std::int64_t leadIn = LeadInStart(*state.Disc);
  // For example, lba = lead-in start + 60 with 10 blocks gives kept = 4: the first 4 blocks are
  // stored, and the other 6 are accepted and counted but dropped.
  const std::int64_t kept = std::clamp<std::int64_t>(leadIn + KeptBlocks - lba, 0, blocks);
  if (!state.Disc->Sectors.Write(lba, kept, BlockBytes, command.Data)) return Reply::Check(sense::WriteError);
  state.SectorsDirty = true;
  state.DaoNext += blocks;
  return Reply::Good(std::size_t(blocks) * BlockBytes);
}

Reply ReadCdText(const Medium& disc, const Command& command) {
  // Packs in the order of their sequence numbers, each once, whatever the lead-in repeated.
  std::map<std::uint8_t, std::vector<std::uint8_t>> packs;
  std::uint8_t block[MaxSectorBytes];
  const std::int64_t leadIn = LeadInStart(disc);
  for (std::int64_t lba = leadIn; lba < leadIn + KeptBlocks; ++lba) {
    // Blocks that cannot be read, or that hold fewer than 96 bytes, are skipped.
    if (disc.Sectors.Read(lba, block).value_or(0) < BlockBytes) continue;
    for (std::size_t at = 0; at < BlockBytes; at += 24) {
      std::vector<std::uint8_t> pack = Pack(block + at);
      // Each 24-byte quarter of a block holds one pack. A pack needs the top bit of its first byte
      // set and a matching CRC. emplace keeps the first copy of each sequence number seen.
      if ((pack[0] & 0x80) == 0 || PackCrc(pack.data()) != (pack[16] << 8 | pack[17])) continue;
      packs.emplace(pack[2], std::move(pack));
    }
  }
  if (packs.empty()) return Reply::Check(sense::InvalidFieldInCdb);
  std::vector<std::uint8_t> out(4, 0);
  for (const auto& [sequence, pack] : packs) out.insert(out.end(), pack.begin(), pack.end());
  // The length counts everything after the two length bytes. Bytes 2-3 stay zero.
  Put16(out, 0, std::uint32_t(out.size() - 2));
  return DataIn(command, out, Get16(command.Cdb, 7));
}

}  // namespace velmarond::vrec
