#pragma once
// The sub-channel a CD carries beside each block, generated from the track layout: the P flag and the
// mode-1 Q position (track, index, relative and absolute time), as READ CD returns them.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "vrec/Medium.h"

namespace velmarond::vrec {

// The Q channel of a block as recorded: control/ADR, TNO, INDEX, relative MSF, zero, absolute MSF
// (all in BCD), then the inverted CRC-16 of those ten bytes.
std::array<std::uint8_t, 12> RecordedQ(const Track& track, std::int64_t lba);

// Bytes READ CD appends per block for a sub-channel data selection (CDB byte 10), nullopt for a
// reserved selection.
std::optional<std::size_t> SubChannelLength(std::uint8_t selection);

// Fills out (SubChannelLength bytes) with the selected sub-channel of a block of track.
void PutSubChannel(const Track& track, std::int64_t lba, std::uint8_t selection, std::span<std::uint8_t> out);

}  // namespace velmarond::vrec
