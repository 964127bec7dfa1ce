// READ DVD STRUCTURE, SEND DVD STRUCTURE (the DVD-R time stamp, the DVD+R DL layer break) and SEND OPC
// INFORMATION.

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "vrec/Bytes.h"
#include "vrec/Handlers.h"
#include "vrec/MediumIdentity.h"

namespace velmarond::vrec {
namespace {

constexpr std::uint32_t FirstDataSector = 0x030000;  // physical sector number of LBA 0

constexpr std::uint8_t PhysicalFormat = 0x00, Copyright = 0x01, PrerecordedLeadIn = 0x0E,
                       PrerecordedPhysicalFormat = 0x10, Adip = 0x11, LayerBoundary = 0x20, StructureList = 0xFF;

bool IsDashRecordable(MediumKind kind) {
  return kind == MediumKind::DvdR || kind == MediumKind::DvdRw || kind == MediumKind::DvdRwRestricted;
}
bool IsPlus(MediumKind kind) {
  return kind == MediumKind::DvdPlusR || kind == MediumKind::DvdPlusRDl || kind == MediumKind::DvdPlusRw;
}

// The structures a medium offers, as READ DVD STRUCTURE format FFh lists them.
std::vector<std::uint8_t> Offered(const Medium& disc) {
  if (disc.Traits().Family == MediumFamily::Bd) return {PhysicalFormat, StructureList};
  std::vector<std::uint8_t> formats{PhysicalFormat, Copyright};
  if (IsDashRecordable(disc.Kind)) formats.insert(formats.end(), {PrerecordedLeadIn, PrerecordedPhysicalFormat});
  if (IsPlus(disc.Kind)) formats.push_back(Adip);
  if (disc.Kind == MediumKind::DvdPlusRDl) formats.push_back(LayerBoundary);
  formats.push_back(StructureList);
  return formats;
}

std::size_t StructureLength(std::uint8_t format, bool bd) {
  switch (format) {
    case PhysicalFormat: return bd ? 4 + 112 : 4 + 2048;
    case PrerecordedPhysicalFormat: return 4 + 2048;
    case Copyright: return 8;
    case PrerecordedLeadIn: return 4 + 40;
    case Adip: return 4 + 256;
    case LayerBoundary: return 12;
    default: return 0;
  }
}

// Identifiers shorter than their field end in zero bytes.
void PutText(std::vector<std::uint8_t>& out, std::size_t at, std::size_t width, std::string_view text) {
  for (std::size_t i = 0; i < width; ++i) out[at + i] = i < text.size() ? std::uint8_t(text[i]) : std::uint8_t(0);
}

// Layer 1 of an opposite-track-path disc counts its sectors as the complement of layer 0's at the
// same radius, from the outside in.
void PutDvdPhysicalFormat(const Medium& disc, std::vector<std::uint8_t>& out) {
  const MediumIdentity& id = IdentityOf(disc.Kind);
  const bool dual = disc.Kind == MediumKind::DvdPlusRDl;
  out[4] = id.BookType;
  out[5] = 0x02;  // 120 mm, 10.08 Mbit/s
  out[6] = std::uint8_t((dual ? 0x30 : 0x00) | (disc.IsReadOnly() ? 0x01 : disc.IsOverwritable() ? 0x04 : 0x02));
  out[7] = 0x10;  // 0.267 um per bit, 0.74 um track pitch
  Put32(out, 8, FirstDataSector);
  const std::int64_t blocks = std::max<std::int64_t>(disc.Capacity, 1);
  if (dual) {
    const std::uint32_t endLayerZero = std::uint32_t(FirstDataSector + disc.LayerZeroBlocks() - 1);
    const std::uint32_t startLayerOne = 0xFFFFFF - endLayerZero;
    Put32(out, 12, std::uint32_t(startLayerOne + (blocks - disc.LayerZeroBlocks()) - 1));
    Put32(out, 16, endLayerZero);
  } else {
    Put32(out, 12, std::uint32_t(FirstDataSector + blocks - 1));
  }
  // DVD+R and DVD+RW repeat the disc's identifier here (as their ADIP carries it).
  if (IsPlus(disc.Kind)) {
    PutText(out, 4 + 19, 8, id.Manufacturer);
    PutText(out, 4 + 27, 3, id.MediaType);
    out[4 + 30] = id.Revision;
  }
}

void PutBdDiscInformation(const Medium& disc, std::vector<std::uint8_t>& out) {
  const MediumIdentity& id = IdentityOf(disc.Kind);
  out[4] = 'D';
  out[5] = 'I';
  out[6] = 0x01;  // disc information format 1
  out[7] = 0x08;  // one unit of 8 frames
  out[12] = 'B';
  out[13] = 'D';
  out[14] = disc.Kind == MediumKind::BdRe ? 'W' : disc.Kind == MediumKind::BdR ? 'R' : 'O';
  out[16] = 0x01;  // one layer
  if (!disc.IsReadOnly()) {
    PutText(out, 4 + 100, 6, id.Manufacturer);
    PutText(out, 4 + 106, 3, id.MediaType);
    out[4 + 111] = id.Revision;
  }
}

}  // namespace

Reply ReadDvdStructure(RecorderState& state, const Command& command) {
  if (auto missing = RequireMedium(state)) return *missing;
  const Medium& disc = *state.Disc;
  if (disc.IsCd()) return Reply::Check(sense::IncompatibleMediumCannotRead);
  const std::uint8_t format = command.At(7);
  const bool bd = disc.Traits().Family == MediumFamily::Bd;
  const auto offered = Offered(disc);
  if (std::find(offered.begin(), offered.end(), format) == offered.end()) return Reply::Check(sense::InvalidFieldInCdb);
  std::vector<std::uint8_t> out(4, 0);
  const MediumIdentity& id = IdentityOf(disc.Kind);
  switch (format) {
    case StructureList:
      for (std::uint8_t each : offered)
        out.insert(out.end(), {each, 0x40, std::uint8_t(StructureLength(each, bd) >> 8), std::uint8_t(StructureLength(each, bd))});
      break;
    case PhysicalFormat:
    case PrerecordedPhysicalFormat:  // DVD-R/-RW: as the pre-pits of the lead-in carry it
      out.resize(StructureLength(format, bd), 0);
      if (bd) PutBdDiscInformation(disc, out);
      else PutDvdPhysicalFormat(disc, out);
      break;
    case Copyright:
      out.resize(8, 0);  // no copy protection
      break;
    case PrerecordedLeadIn:
      // Five fields of eight bytes, each opened by its number; fields 3 and 4 carry the manufacturer.
      out.resize(StructureLength(format, bd), 0);
      for (std::uint8_t field = 1; field <= 5; ++field) out[4 + (field - 1) * 8] = field;
      PutText(out, 4 + 17, 6, id.Manufacturer.substr(0, 6));
      PutText(out, 4 + 25, 6, id.Manufacturer.substr(6));
      break;
    case Adip:
      out.resize(StructureLength(format, bd), 0);
      out[4] = id.BookType;
      out[5] = 0x0F;  // 120 mm, maximum rate not specified
      out[6] = disc.Kind == MediumKind::DvdPlusRDl ? 0x31 : 0x01;
      PutText(out, 4 + 19, 8, id.Manufacturer);
      PutText(out, 4 + 27, 3, id.MediaType);
      out[4 + 30] = id.Revision;
      break;
    case LayerBoundary: {
      out.resize(StructureLength(format, bd), 0);
      // Once anything is recorded the layer break is fixed.
      const bool fixed = !disc.Tracks.empty() || disc.ClosedSessions != 0;
      out[4] = fixed ? 0x80 : 0x00;
      Put32(out, 8, std::uint32_t(disc.LayerZeroBlocks()));
      break;
    }
  }
  Put16(out, 0, std::uint32_t(out.size() - 2));
  return DataIn(command, out, Get16(command.Cdb, 8));
}

namespace {

// Moves the layer break of a blank DVD+R DL: layer 1 then holds as much as layer 0, so the disc's
// capacity follows.
Reply SetLayerBoundary(Medium& disc, const Command& command) {
  constexpr std::size_t ListLength = 12;
  const std::size_t length = Get16(command.Cdb, 8);
  if (length < ListLength || !HasParameterData(command, ListLength)) return Reply::Check(sense::ParameterListLengthError);
  if (!disc.Tracks.empty() || disc.ClosedSessions != 0) return Reply::Check(sense::CommandSequenceError);
  const std::int64_t blocks = Get32(command.Data, 8);
  const std::int64_t largest = disc.AlignUp(TraitsOf(disc.Kind).Capacity / 2);
  if (blocks == 0 || blocks > largest || blocks % disc.Traits().Blocking != 0)
    return Reply::Check(sense::InvalidFieldInParameterList);
  disc.LayerZeroCapacity = blocks;
  disc.Capacity = 2 * blocks;
  return DataOut(command, length);
}

}  // namespace

Reply SendDvdStructure(RecorderState& state, const Command& command) {
  if (auto missing = RequireMedium(state)) return *missing;
  Medium& disc = *state.Disc;
  if (command.At(7) == LayerBoundary && disc.Kind == MediumKind::DvdPlusRDl) return SetLayerBoundary(disc, command);
  if (command.At(7) != 0x0F || (disc.Kind != MediumKind::DvdR && disc.Kind != MediumKind::DvdRw))
    return Reply::Check(sense::InvalidFieldInCdb);
  const std::size_t length = Get16(command.Cdb, 8);
  if (length < 22 || !HasParameterData(command, 22)) return Reply::Check(sense::ParameterListLengthError);
  const auto data = command.Data.first(22);
  if (Get16(data, 0) != 0x14) return Reply::Check(sense::InvalidFieldInParameterList);
  for (std::size_t i = 8; i < 22; ++i) {
    if (!std::isdigit(data[i])) return Reply::Check(sense::InvalidFieldInParameterList);
  }
  return DataOut(command, length);
}

Reply SendOpcInformation(RecorderState& state, const Command&) {
  if (auto missing = RequireMedium(state)) return *missing;
  if (state.Disc->IsReadOnly()) return Reply::Check(sense::CannotWriteIncompatibleFormat);
  return Reply::Good();
}

}  // namespace velmarond::vrec
