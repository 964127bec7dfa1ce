/*
 * Builds in memory the header of an ISO 9660 image, everything before the first file data sector,
 * into state.Header in the order the layout has already reserved. BuildHeader sizes a zeroed
 * buffer and a THeaderWriter appends to it in sequence: 16 empty system sectors, the volume
 * descriptors with extension ones after the primary, the terminator, the ISO and Joliet path
 * tables in both byte orders, the ISO directories whose Rock Ridge overflow collects in a
 * continuation area appended after them, then the Joliet directories and extension content. Extent
 * addresses are layout offsets plus the session start, and the writer throws logic_error when
 * bytes outgrow the buffer or a directory's size differs from its layout.
 */
#include "image/IsoHeader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <tuple>

#include "image/IsoLayout.h"
#include "image/IsoStructs.h"
#include "image/TextCodec.h"
#include "image/rockridge/SystemUse.h"

namespace velmarond::image {
namespace {

constexpr std::uint8_t Ucs2Level1Escape[3] = {0x25, 0x2F, 0x40};

std::uint8_t AsciiUpper(std::uint8_t byte) { return (byte >= 'a' && byte <= 'z') ? byte - 'a' + 'A' : byte; }

TIsoRecordDate RecordDate(const TDateTime& time, std::int8_t zone) {
  TIsoRecordDate date{};
  // Years outside the one-byte field are clamped: 1899 stores 0, 2200 stores 255.
  date.YearsSince1900 = static_cast<std::uint8_t>(std::clamp<int>(time.Year - 1900, 0, 255));
  date.Month = static_cast<std::uint8_t>(time.Month);
  date.Day = static_cast<std::uint8_t>(time.Day);
  date.Hour = static_cast<std::uint8_t>(time.Hour);
  date.Minute = static_cast<std::uint8_t>(time.Minute);
  date.Second = static_cast<std::uint8_t>(time.Second);
  date.ZoneQuarterHours = zone;
  return date;
}

std::vector<std::uint8_t> BigEndianUnits(std::u16string_view text) {
  // Each UTF-16 unit becomes two big-endian bytes.
  std::vector<std::uint8_t> bytes(text.size() * 2);
  for (std::size_t i = 0; i < text.size(); ++i) PutBig16(&bytes[2 * i], text[i]);
  return bytes;
}

// A view of the string's bytes; the string must outlive the span.
std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Identifier and SystemUse are views, so their storage must live until the record is appended.
struct TRecord {
  std::uint32_t Extent = 0;
  std::uint32_t Length = 0;
  std::uint8_t Flags = 0;
  TIsoRecordDate Date{};
  std::span<const std::uint8_t> Identifier;
  std::span<const std::uint8_t> SystemUse;
};

void FillRecord(std::uint8_t* at, const TRecord& record) {
  TIsoDirectoryRecord head{};
  const std::size_t idLength = record.Identifier.size();
  const std::size_t withoutSystemUse = RecordLength(idLength);
  // The length byte covers the RecordLength(idLength) bytes plus the system use, which starts
  // right after them.
  head.Length = static_cast<std::uint8_t>(withoutSystemUse + record.SystemUse.size());
  head.Extent.Set(record.Extent);
  head.DataLength.Set(record.Length);
  head.Recorded = record.Date;
  head.Flags = record.Flags;
  head.VolumeSequenceNumber.Set(1);
  head.IdentifierLength = static_cast<std::uint8_t>(idLength);
  std::memcpy(at, &head, sizeof head);
  std::memcpy(at + sizeof head, record.Identifier.data(), idLength);
  if (!record.SystemUse.empty()) std::memcpy(at + withoutSystemUse, record.SystemUse.data(), record.SystemUse.size());
}

// Appends a record; one that would cross a sector boundary starts the next sector instead.
void AppendRecord(THeaderWriter& out, const TRecord& record) {
  const std::size_t length = RecordLength(record.Identifier.size()) + record.SystemUse.size();
  // A record over 255 bytes cannot fit the one-byte length field, so this throws instead of
  // truncating.
  if (length > MaxRecordBytes) throw std::logic_error("directory record longer than 255 bytes");
  // Example: at offset 2000 in a sector, a 60-byte record would end at 2060, so the writer pads to
  // 2048 and the record starts the next sector.
  if (out.Position() % SectorBytes + length > SectorBytes) out.PadToSector();
  // 256 bytes hold any record that passed the check above.
  std::uint8_t bytes[256] = {};
  FillRecord(bytes, record);
  out.Append({bytes, length});
}

bool Later(const TDateTime& a, const TDateTime& b) {
  // Fields compared from year down, so tuple order is chronological order.
  return std::tie(a.Year, a.Month, a.Day, a.Hour, a.Minute, a.Second) >
         std::tie(b.Year, b.Month, b.Day, b.Hour, b.Minute, b.Second);
}

// The root has no source folder whose time it could carry: it takes the newest date among its
// entries (a folder's time changes with its entries too), so that the same tree still gives the
// same image. An empty root keeps the earliest date the table knows.
TIsoRecordDate RootDate(const TFileTable& table) {
  const TDirEntry& root = table.Root();
  const TFileEntry* newest = nullptr;
  for (const TFileEntry* entry = root.FirstChild; entry != nullptr; entry = entry->Next) {
    // Only the root's direct children are compared; among equal times the first in list order
    // wins.
    if (newest == nullptr || Later(entry->Modified, newest->Modified)) newest = entry;
  }
  return newest ? RecordDate(newest->Modified, newest->ModifiedZone) : RecordDate(TDateTime{}, table.TimeZoneOffset);
}

struct TTree {
  TreeKind Kind;
  std::uint32_t RootSector;  // absolute
  bool Iso1999;
  TIsoRecordDate RootDate;
  // The same directory has different offsets and sizes in the ISO and Joliet trees; RootSector
  // turns an offset into an absolute sector.
  std::uint32_t Offset(const TDirEntry& d) const { return Kind == TreeKind::Joliet ? d.JolietOffset : d.IsoOffset; }
  std::uint32_t Size(const TDirEntry& d) const { return Kind == TreeKind::Joliet ? d.JolietSize : d.IsoSize; }
  // A directory's "." record, the ".." records of its subdirectories and its record in its parent
  // all carry the time of its source folder.
  TIsoRecordDate Date(const TDirEntry& d) const {
    return d.IsRoot() ? RootDate : RecordDate(d.Entry->Modified, d.Entry->ModifiedZone);
  }
};

std::vector<rockridge::TIsoRecord> TreeRecords(const TEngineState& state, const TTree& tree, const TDirEntry& directory) {
  if (tree.Kind == TreeKind::Iso) return rockridge::IsoRecords(state, directory);
  std::vector<rockridge::TIsoRecord> records;
  records.reserve(directory.ChildCount);
  for (const TFileEntry* entry = directory.FirstChild; entry != nullptr; entry = entry->Next)
    records.push_back({entry, rockridge::TIsoRecordKind::Entry});
  return records;
}

// `area` is set for the ISO tree of a Rock Ridge image.
void WriteDirectory(THeaderWriter& out, const TEngineState& state, const TTree& tree, const TDirEntry& directory,
                    rockridge::TContinuationArea* area) {
  const std::size_t start = out.Position();
  // Without an area no system use is written; with one, each call may append to the continuation
  // area, so it is called in record order.
  auto systemUse = [&](const TFileEntry* entry, rockridge::TRecordRole role, std::size_t identifierLength) {
    if (area == nullptr) return std::vector<std::uint8_t>();
    return rockridge::SystemUse(state, directory, entry, role, SystemUseRoom(identifierLength), *area);
  };
  // Single-byte identifiers 0 and 1 are how ISO 9660 names "." and "..".
  static constexpr std::uint8_t dot[1] = {0}, dotDot[1] = {1};
  const std::vector<std::uint8_t> dotUse = systemUse(nullptr, rockridge::TRecordRole::Self, 1);
  AppendRecord(out, {tree.RootSector + tree.Offset(directory), tree.Size(directory), RecordFlagDirectory,
                     tree.Date(directory), dot, dotUse});
  // In the ISO tree a moved folder's ".." is the relocation folder; its Rock Ridge entries tell the real one.
  const TDirEntry& parent = tree.Kind == TreeKind::Iso ? *directory.IsoParent : *directory.Parent;
  const std::vector<std::uint8_t> dotDotUse = systemUse(nullptr, rockridge::TRecordRole::Parent, 1);
  AppendRecord(out, {tree.RootSector + tree.Offset(parent), tree.Size(parent), RecordFlagDirectory, tree.Date(parent),
                     dotDot, dotDotUse});

  // Table-built file extents are relative to the file data area of this session.
  const std::uint32_t dataBase = state.Layout.FileDataStart + state.SessionStart;
  for (const rockridge::TIsoRecord& at : TreeRecords(state, tree, directory)) {
    const TFileEntry* entry = at.Entry;
    const rockridge::TRecordRole role = rockridge::RoleOf(at.Kind);
    std::vector<std::uint8_t> wide;
    std::span<const std::uint8_t> identifier;
    if (tree.Kind == TreeKind::Joliet) {
      wide = BigEndianUnits(JolietIdentifier(*entry));
      identifier = wide;
    } else {
      identifier = Bytes(rockridge::RecordIdentifier(at, tree.Iso1999));
    }
    TRecord record;
    record.Date = RecordDate(entry->Modified, entry->ModifiedZone);
    record.Identifier = identifier;
    // Linux sources carry no hidden attribute; only an explicit one hides an entry.
    const std::uint8_t hidden = (entry->Attributes & AttributeHidden) ? RecordFlagHidden : 0;
    if (at.Kind == rockridge::TIsoRecordKind::StandIn) {  // an empty file whose Rock Ridge links to the folder
      const std::vector<std::uint8_t> use = systemUse(entry, role, identifier.size());
      record.SystemUse = use;
      record.Flags = hidden;
      AppendRecord(out, record);
      continue;
    }
    if (entry->IsDirectory()) {
      const std::vector<std::uint8_t> use = systemUse(entry, role, identifier.size());
      record.SystemUse = use;
      record.Extent = tree.RootSector + tree.Offset(*entry->Directory);
      record.Length = tree.Size(*entry->Directory);
      record.Flags = RecordFlagDirectory | hidden;
      AppendRecord(out, record);
      continue;
    }
    // Empty files get extent 0; imported entries keep their extent as is.
    const std::uint32_t first = entry->Size == 0 ? 0 : (entry->Imported ? entry->Extent : entry->Extent + dataBase);
    std::uint64_t left = entry->Size;
    const std::uint32_t count = RecordCount(*entry);
    for (std::uint32_t part = 0; part < count; ++part) {
      // Each part's record gets its own system use, built anew per record.
      const std::vector<std::uint8_t> use = systemUse(entry, role, identifier.size());
      record.SystemUse = use;
      // A file larger than one extent is split: every part but the last takes MaxExtentBytes, the
      // last the remainder; with one part it takes everything.
      const std::uint64_t length = count == 1 ? left : std::min<std::uint64_t>(left, MaxExtentBytes);
      // Parts lie back to back, each MaxExtentBytes / SectorBytes sectors after the previous one.
      record.Extent = entry->Size == 0 ? 0 : first + static_cast<std::uint32_t>(part * (MaxExtentBytes / SectorBytes));
      record.Length = static_cast<std::uint32_t>(length);
      // All parts but the last carry the multi-extent flag, telling readers that another record of
      // the same file follows.
      record.Flags = static_cast<std::uint8_t>(hidden | (part + 1 < count ? RecordFlagMultiExtent : 0));
      AppendRecord(out, record);
      left -= length;
    }
  }
  out.PadToSector();
  // Position minus start counts this directory's bytes with padding; a mismatch would misplace
  // every later extent, so it throws.
  if (out.Position() - start != tree.Size(directory))
    throw std::logic_error("directory extent does not match its layout");
}

void WritePathTable(THeaderWriter& out, const TEngineState& state, const TTree& tree, bool bigEndian) {
  const bool joliet = tree.Kind == TreeKind::Joliet;
  // Joliet follows the table's path-table order, the ISO tree its own, whose parents are
  // IsoParent.
  for (const TDirEntry* directory : joliet ? state.Table.DirsInPathTableOrder() : state.IsoTree.PathTableOrder) {
    std::vector<std::uint8_t> identifier;
    if (directory->IsRoot()) {
      // The root's identifier is one zero byte.
      identifier = {0};
    } else if (joliet) {
      identifier = BigEndianUnits(JolietIdentifier(*directory->Entry));
    } else {
      const std::string& name = IsoPathIdentifier(*directory, tree.Iso1999);
      identifier.assign(name.begin(), name.end());
    }
    TIsoPathTableRecord head{};
    head.IdentifierLength = static_cast<std::uint8_t>(identifier.size());
    const std::uint32_t extent = tree.RootSector + tree.Offset(*directory);
    const auto parent = joliet ? directory->Parent->PathTableNumber : directory->IsoParent->IsoPathTableNumber;
    // The L table stores extent and parent number little-endian, the M table big-endian; records
    // are otherwise alike.
    if (bigEndian) {
      PutBig32(head.Extent, extent);
      PutBig16(head.ParentNumber, parent);
    } else {
      PutLittle32(head.Extent, extent);
      PutLittle16(head.ParentNumber, parent);
    }
    out.Append({reinterpret_cast<const std::uint8_t*>(&head), sizeof head});
    out.Append(identifier);
    // Odd identifiers get one zero byte, e.g. length 5 takes 6, keeping every record at even
    // length.
    if (identifier.size() % 2 != 0) out.AppendZeros(1);
  }
  out.PadToSector();
}

void FillRootRecord(std::uint8_t* at, std::uint32_t extent, std::uint32_t length, const TIsoRecordDate& date) {
  static constexpr std::uint8_t rootId[1] = {0};
  FillRecord(at, {extent, length, RecordFlagDirectory, date, rootId, {}});
}

// Identifier fields are padded with spaces: in the primary descriptor one byte each, in the Joliet one
// a UCS-2 space each.
enum class TFieldKind { Bytes, Ucs2 };

void FillField(void* field, std::size_t bytes, std::string_view text, TFieldKind kind) {
  auto* at = static_cast<std::uint8_t*>(field);
  if (kind == TFieldKind::Bytes) {
    // Spaces first, then the text truncated to the field.
    std::memset(at, ' ', bytes);
    std::memcpy(at, text.data(), std::min(text.size(), bytes));
    return;
  }
  // Each char is widened to one unit, exact for ASCII text; a 128-byte field holds 64 units,
  // padded with UCS-2 spaces.
  for (std::size_t i = 0; i + 1 < bytes; i += 2) PutBig16(at + i, i / 2 < text.size() ? text[i / 2] : u' ');
  if (bytes % 2 != 0) at[bytes - 1] = 0;  // the odd byte of a 37-byte field
}

// What the descriptors say about the image besides its volume name: the system it was made for and the
// program that made it; the other identifiers are left empty (all spaces).
void FillIdentifiers(TIsoVolumeDescriptor& d, TFieldKind kind) {
  FillField(d.SystemIdentifier, sizeof d.SystemIdentifier, "LINUX", kind);
  FillField(d.VolumeSetIdentifier, sizeof d.VolumeSetIdentifier, "", kind);
  FillField(d.PublisherIdentifier, sizeof d.PublisherIdentifier, "", kind);
  FillField(d.PreparerIdentifier, sizeof d.PreparerIdentifier, "", kind);
  FillField(d.ApplicationIdentifier, sizeof d.ApplicationIdentifier, "VELMAROND", kind);
  FillField(d.CopyrightFileIdentifier, sizeof d.CopyrightFileIdentifier, "", kind);
  FillField(d.AbstractFileIdentifier, sizeof d.AbstractFileIdentifier, "", kind);
  FillField(d.BibliographicFileIdentifier, sizeof d.BibliographicFileIdentifier, "", kind);
}

// The 8-bit volume identifier as d-characters and spaces: upper case, other characters as '_'.
void FillVolumeId(std::uint8_t* at, const std::string& id) {
  std::memset(at, ' ', 32);
  std::size_t out = 0;
  // Stops at 32 output bytes. A UTF-8 lead byte becomes one '_' and its continuation bytes are
  // dropped, so "é" takes one position; bytes below 0x80 are only upper-cased.
  for (std::size_t i = 0; i < id.size() && out < 32; ++i) {
    const auto byte = static_cast<std::uint8_t>(id[i]);
    if (byte >= 0x80) {
      if ((byte & 0xC0) == 0x80) continue;  // rest of a multi-byte character
      at[out++] = '_';
      continue;
    }
    at[out++] = AsciiUpper(byte);
  }
}

void FillWideVolumeId(std::uint8_t* at, const std::u16string& id) {
  // At most 16 units as Utf16PrefixLength allows, the rest of the 32 bytes UCS-2 spaces.
  const std::u16string_view units(id.data(), Utf16PrefixLength(id, 16));
  for (std::size_t i = 0; i < 16; ++i) PutBig16(at + 2 * i, i < units.size() ? units[i] : u' ');
}

enum class DescriptorKind { Primary, Enhanced, Joliet };

void WriteVolumeDescriptor(THeaderWriter& out, const TEngineState& state, DescriptorKind kind,
                           const TIsoRecordDate& rootDate) {
  const TLayout& layout = state.Layout;
  const TDirEntry& root = state.Table.Root();
  const std::uint32_t session = state.SessionStart;
  TIsoVolumeDescriptor d{};
  // Enhanced and Joliet share the supplementary type and differ in version and escape.
  d.Type = kind == DescriptorKind::Primary ? DescriptorPrimary : DescriptorSupplementary;
  std::memcpy(d.StandardIdentifier, "CD001", 5);
  d.Version = kind == DescriptorKind::Enhanced ? 2 : 1;
  d.FileStructureVersion = kind == DescriptorKind::Enhanced ? 2 : 1;
  d.VolumeSpaceSize.Set(layout.VolumeSize + state.VolumeBase);
  // Only the Joliet descriptor carries the UCS-2 escape. In the primary descriptor these bytes are an
  // unused field, and readers that look for the escape in any descriptor would take the ISO tree for
  // Joliet and decode its 8-bit names as UCS-2.
  if (kind == DescriptorKind::Joliet) std::memcpy(d.EscapeSequences, Ucs2Level1Escape, sizeof Ucs2Level1Escape);
  d.VolumeSetSize.Set(1);
  d.VolumeSequenceNumber.Set(1);
  d.LogicalBlockSize.Set(SectorBytes);
  FillIdentifiers(d, kind == DescriptorKind::Joliet ? TFieldKind::Ucs2 : TFieldKind::Bytes);
  if (kind == DescriptorKind::Joliet) {
    FillWideVolumeId(d.VolumeIdentifier, state.Options.VolumeIdWide);
    d.PathTableSize.Set(layout.JolietPathTableBytes);
    // Path table and root addresses are layout offsets plus the session start, making them
    // absolute.
    PutLittle32(d.LPathTable, layout.JolietLPathTable + session);
    PutBig32(d.MPathTable, layout.JolietMPathTable + session);
    FillRootRecord(d.RootDirectoryRecord, layout.JolietRootSector + session, root.JolietSize, rootDate);
  } else {
    FillVolumeId(d.VolumeIdentifier, state.Options.VolumeId);
    d.PathTableSize.Set(layout.IsoPathTableBytes);
    PutLittle32(d.LPathTable, layout.IsoLPathTable + session);
    PutBig32(d.MPathTable, layout.IsoMPathTable + session);
    FillRootRecord(d.RootDirectoryRecord, layout.IsoRootSector + session, root.IsoSize, rootDate);
  }
  out.Append({reinterpret_cast<const std::uint8_t*>(&d), sizeof d});
}

void WriteTerminator(THeaderWriter& out) {
  // NextSector returns a zeroed sector, so only type, identifier and version need setting.
  std::span<std::uint8_t> sector = out.NextSector();
  sector[0] = DescriptorTerminator;
  std::memcpy(&sector[1], "CD001", 5);
  sector[6] = 1;
}

}  // namespace

void THeaderWriter::Append(std::span<const std::uint8_t> bytes) {
  // The buffer is sized from the layout beforehand, so overflow means header and layout disagree;
  // it throws rather than grow.
  if (At + bytes.size() > Buffer.size()) throw std::logic_error("header larger than its layout");
  std::copy(bytes.begin(), bytes.end(), Buffer.begin() + std::ptrdiff_t(At));  // an empty span may have no data
  At += bytes.size();
}

void THeaderWriter::AppendZeros(std::size_t count) {
  if (At + count > Buffer.size()) throw std::logic_error("header larger than its layout");
  // Zeros are skipped over, relying on the buffer being zero-filled and never written ahead.
  At += count;  // the buffer is zero-filled
}

std::span<std::uint8_t> THeaderWriter::NextSector() {
  PadToSector();
  // Reserves a whole sector on a boundary and returns it for the caller to fill.
  const std::size_t start = At;
  AppendZeros(SectorBytes);
  return {Buffer.data() + start, SectorBytes};
}

void THeaderWriter::PadToSector() {
  // Example: At 2100 appends 1996 zeros to reach 4096; on a boundary nothing.
  if (At % SectorBytes != 0) AppendZeros(SectorBytes - At % SectorBytes);
}

bool BuildHeader(TEngineState& state) {
  // Without a prepared table there is no layout, so nothing is built.
  if (!state.Table.Prepared) return false;
  const TLayout& layout = state.Layout;
  std::vector<IImageExtension*> extensions;
  // Each extension is asked once; the filtered list serves all three hook points.
  for (IImageExtension* extension : state.Extensions) {
    if (extension->Enabled(state)) extensions.push_back(extension);
  }
  state.Header.assign(std::size_t{layout.HeaderSectors} * SectorBytes, 0);
  THeaderWriter out(state.Header);
  // Sectors 0 to 15 are the system area; descriptors start at sector 16.
  out.AppendZeros(16 * SectorBytes);
  // Computed once and shared by every descriptor and both trees.
  const TIsoRecordDate rootDate = RootDate(state.Table);
  WriteVolumeDescriptor(out, state, DescriptorKind::Primary, rootDate);
  for (IImageExtension* extension : extensions) extension->WriteDescriptorsAfterPrimary(state, out);
  if (state.Options.Iso1999) WriteVolumeDescriptor(out, state, DescriptorKind::Enhanced, rootDate);
  if (state.Options.Joliet) WriteVolumeDescriptor(out, state, DescriptorKind::Joliet, rootDate);
  WriteTerminator(out);
  // Extensions can place data right after the terminator.
  for (IImageExtension* extension : extensions) extension->WriteAfterTerminator(state, out);

  const std::uint32_t session = state.SessionStart;
  const TTree iso{TreeKind::Iso, layout.IsoRootSector + session, state.Options.Iso1999, rootDate};
  const TTree joliet{TreeKind::Joliet, layout.JolietRootSector + session, false, rootDate};
  // Each tree gets an L (little-endian) then an M (big-endian) table.
  WritePathTable(out, state, iso, false);
  WritePathTable(out, state, iso, true);
  if (state.Options.Joliet) {
    WritePathTable(out, state, joliet, false);
    WritePathTable(out, state, joliet, true);
  }
  // Continuation bytes grow while the ISO directories are written, so they are appended only after
  // all of them.
  std::vector<std::uint8_t> continuations;
  rockridge::TContinuationArea area;
  area.Bytes = &continuations;
  area.FirstSector = layout.ContinuationSector + session;
  for (const TDirEntry* directory : state.IsoTree.Directories)
    WriteDirectory(out, state, iso, *directory, state.Options.RockRidge ? &area : nullptr);
  // Resized to the layout's reserved sectors, zero-filling the rest.
  continuations.resize(std::size_t{layout.ContinuationSectors} * SectorBytes);
  out.Append(continuations);
  if (state.Options.Joliet) {
    for (const TDirEntry* directory : state.Table.DirsInCreationOrder())
      WriteDirectory(out, state, joliet, *directory, nullptr);
  }
  for (IImageExtension* extension : extensions) extension->WriteAfterDirectories(state, out);
  // Fills up to HeaderSectors, so the header ends where file data begins.
  out.AppendZeros(state.Header.size() - out.Position());  // padding to the first data sector
  return true;
}

}  // namespace velmarond::image
