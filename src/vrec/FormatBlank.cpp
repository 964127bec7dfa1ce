// FORMAT UNIT (types 00h, 10h, 13h, 15h, 26h, 30h, 31h, 32h) and BLANK (full and minimal).

#include <algorithm>
#include <iterator>

#include "vrec/Bytes.h"
#include "vrec/Handlers.h"

namespace velmarond::vrec {
namespace {

constexpr std::size_t FormatListLength = 12;  // header and one format descriptor

// Holds the command until the operation ends unless the host asked for an immediate return.
Reply FinishLongOperation(RecorderState& state, const Command& command, bool immediate) {
  if (immediate) return Reply::Good();
  if (auto running = RunningOperation(state)) {
    const std::int64_t left = running->EndMs - state.Time->NowMs();
    state.Time->SleepMs(std::min<std::int64_t>(left, command.TimeoutMs));
    if (left > command.TimeoutMs) {
      Reply late;
      late.TimedOut = true;
      return late;
    }
    state.Busy.reset();
  }
  return Reply::Good();
}

void MakeEmpty(RecorderState& state, MediumKind kind) {
  Medium& disc = *state.Disc;
  const std::int64_t capacity = disc.Capacity;
  disc.Sectors.Clear();
  Medium fresh = MakeBlankMedium(kind, capacity);
  disc.Kind = fresh.Kind;
  disc.Formatted = fresh.Formatted;
  disc.Finalized = false;
  disc.MinimallyBlanked = false;
  disc.ClosedSessions = 0;
  disc.SessionEnds.clear();
  disc.Tracks = std::move(fresh.Tracks);
  state.CueSheet.clear();
  state.SectorsDirty = true;
  ResetWriteParameters(state);
}

}  // namespace

Reply FormatUnit(RecorderState& state, const Command& command) {
  if (auto missing = RequireMedium(state)) return *missing;
  Medium& disc = *state.Disc;
  const bool formattable = disc.Kind == MediumKind::DvdRw || disc.Kind == MediumKind::DvdRwRestricted ||
                           disc.Kind == MediumKind::DvdPlusRw || disc.Kind == MediumKind::DvdRam ||
                           disc.Kind == MediumKind::BdRe || disc.Kind == MediumKind::BdR;
  if (!formattable) return Reply::Check(sense::CannotWriteIncompatibleFormat);
  const bool withData = command.At(1) & 0x10;
  std::uint8_t type = 0x00;
  bool immediate = false;
  std::uint32_t blocks = 0;
  if (withData) {
    if ((command.At(1) & 0x07) != 1) return Reply::Check(sense::InvalidFieldInCdb);
    if (!HasParameterData(command, FormatListLength)) return Reply::Check(sense::ParameterListLengthError);
    const auto list = command.Data.first(FormatListLength);
    if (Get16(list, 2) != 8) return Reply::Check(sense::InvalidFieldInParameterList);
    immediate = list[1] & 0x02;
    blocks = Get32(list, 4);
    type = list[8] >> 2;
  }
  const std::int64_t full = TraitsOf(disc.Kind).Capacity;
  std::int64_t work = 32 * 1024 * 1024;  // a quick format writes lead-in and control areas
  switch (disc.Kind == MediumKind::BdR ? 0x32 : type) {
    case 0x32: {
      // Spare areas for defect management laid out on a blank BD-R, which stays sequential; a count
      // that matches no offered capacity gets the default spare area.
      if (type != 0x00 && type != 0x32) return Reply::Check(sense::InvalidFieldInParameterList);
      if (disc.Kind != MediumKind::BdR) return Reply::Check(sense::InvalidFieldInParameterList);
      if (disc.Status() != DiscStatus::Blank) return Reply::Check(sense::CommandSequenceError);
      const auto* offered = std::find(std::begin(BdRSpareFormats), std::end(BdRSpareFormats), blocks);
      disc.Capacity = offered != std::end(BdRSpareFormats) ? *offered : BdRSpareFormats[0];
      disc.Formatted = true;
      break;
    }
    case 0x10:  // full format into a sequential disc
      if (disc.Kind != MediumKind::DvdRw && disc.Kind != MediumKind::DvdRwRestricted) return Reply::Check(sense::InvalidFieldInParameterList);
      MakeEmpty(state, MediumKind::DvdRw);
      disc.Capacity = full;
      work = full * 2048;
      break;
    case 0x00:
      if (disc.Kind == MediumKind::DvdPlusRw) return Reply::Check(sense::InvalidFieldInParameterList);
      if (disc.Kind == MediumKind::DvdRw || disc.Kind == MediumKind::DvdRwRestricted) MakeEmpty(state, MediumKind::DvdRwRestricted);
      disc.Formatted = true;
      disc.Capacity = full;
      work = full * 2048;
      break;
    case 0x13:  // grow the last session of a restricted-overwrite disc
      if (disc.Kind != MediumKind::DvdRwRestricted) return Reply::Check(sense::InvalidFieldInParameterList);
      break;
    case 0x15:  // quick format into restricted overwrite
      if (disc.Kind != MediumKind::DvdRw && disc.Kind != MediumKind::DvdRwRestricted) return Reply::Check(sense::InvalidFieldInParameterList);
      MakeEmpty(state, MediumKind::DvdRwRestricted);
      break;
    case 0x26:
      if (disc.Kind != MediumKind::DvdPlusRw) return Reply::Check(sense::InvalidFieldInParameterList);
      disc.Formatted = true;
      break;
    case 0x30:
    case 0x31:
      if (disc.Kind != MediumKind::BdRe) return Reply::Check(sense::InvalidFieldInParameterList);
      disc.Formatted = true;
      disc.Capacity = type == 0x31 ? BdUnformattedBlocks : full;
      break;
    default:
      return Reply::Check(sense::InvalidFieldInParameterList);
  }
  StartLongOperation(state, sense::FormatInProgress, work);
  Reply reply = FinishLongOperation(state, command, immediate);
  if (withData && reply.Status == StatusGood) reply.Transferred = FormatListLength;
  return reply;
}

Reply Blank(RecorderState& state, const Command& command) {
  if (auto missing = RequireMedium(state)) return *missing;
  Medium& disc = *state.Disc;
  if (disc.Kind != MediumKind::CdRw && disc.Kind != MediumKind::DvdRw && disc.Kind != MediumKind::DvdRwRestricted)
    return Reply::Check(sense::CannotWriteIncompatibleFormat);
  const std::uint8_t type = command.At(1) & 0x07;
  if (type > 1) return Reply::Check(sense::InvalidFieldInCdb);  // only "whole disc" and "minimal"
  const std::int64_t blockBytes = disc.IsCd() ? 2352 : 2048;
  const std::int64_t work = type == 0 ? disc.Capacity * blockBytes : 4500 * blockBytes;
  MakeEmpty(state, disc.IsCd() ? MediumKind::CdRw : MediumKind::DvdRw);
  // A minimal blank erases only the lead-in: the rest of a DVD-RW can no longer be linked to by
  // incremental recording, so the drive writes it disc-at-once only.
  disc.MinimallyBlanked = !disc.IsCd() && type == 1;
  ResetWriteParameters(state);
  StartLongOperation(state, sense::OperationInProgress, work);
  return FinishLongOperation(state, command, command.At(1) & 0x10);
}

}  // namespace velmarond::vrec
