#pragma once
// CD-TEXT on a disc-at-once CD: a cue sheet whose lead-in entry asks for R-W sub-channel data lets the
// host write the lead-in (96 bytes a block) before the first pregap; the drive keeps the packs found
// there and answers READ TOC format 5 with them.

#include <cstdint>
#include <optional>
#include <span>

#include "vrec/Command.h"
#include "vrec/RecorderState.h"

namespace velmarond::vrec {

// Where a disc-at-once write starts for this cue sheet: the disc's first lead-in block, as its ATIP
// tells it, when the sheet carries CD-TEXT, else `programStart`; none when the sheet asks for CD-TEXT
// where this drive cannot write it.
std::optional<std::int64_t> DiscAtOnceStart(const Medium& disc, std::span<const std::uint8_t> cueSheet,
                                            std::int64_t programStart);
// Whether a disc-at-once write at lba goes to the lead-in.
bool InLeadIn(const RecorderState& state, std::int64_t lba);
Reply WriteLeadIn(RecorderState& state, const Command& command, std::int64_t lba, std::int64_t blocks);
// READ TOC format 5.
Reply ReadCdText(const Medium& disc, const Command& command);

}  // namespace velmarond::vrec
