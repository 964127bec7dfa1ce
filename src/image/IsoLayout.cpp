/*
 * Computes where every structure of the image lies before any byte is written. PrepareImage names
 * and sorts each directory's children, numbers directories for the Joliet path table and lets Rock
 * Ridge plan the ISO tree. It then advances one sector cursor through the descriptors, path
 * tables, directory extents, continuation area, padding and file data, calling enabled extensions
 * at fixed points on the way. Results land in state.Layout and in the offsets and extents of the
 * entries. Record sizes depend on identifiers, so naming must come before any sizing.
 */
#include "image/IsoLayout.h"

#include <algorithm>
#include <deque>

#include "image/IsoNames.h"
#include "image/IsoStructs.h"
#include "image/rockridge/SystemUse.h"

namespace velmarond::image {
namespace {

// Sectors 0 to 15 are the ISO 9660 system area, so volume descriptors begin here.
constexpr std::uint32_t FirstDescriptorSector = 16;

// Records never cross a sector boundary: a record that does not fit starts the next sector. With Rock
// Ridge, the ISO tree's records carry their system use entries and reserve their continuation areas in
// `area`, in the order BuildHeader writes them.
std::uint32_t DirectoryExtentBytes(const TEngineState& state, const TDirEntry& directory, TreeKind tree,
                                   rockridge::TContinuationArea* area) {
  const bool iso1999 = state.Options.Iso1999;
  std::uint32_t sectors = 1;
  std::uint32_t offset = 0;
  // If offset is SectorBytes - 10, a 40-byte record opens a new sector and leaves offset at 40.
  auto place = [&](std::uint32_t length) {
    if (offset + length > SectorBytes) {
      ++sectors;
      offset = 0;
    }
    offset += length;
  };
  auto systemUse = [&](const TFileEntry* entry, rockridge::TRecordRole role, std::size_t identifierLength) {
    // With no area (the Joliet tree, or Rock Ridge off), records carry no system use field.
    if (area == nullptr) return std::size_t{0};
    return rockridge::SystemUse(state, directory, entry, role, SystemUseRoom(identifierLength), *area).size();
  };
  auto placeEntry = [&](const TFileEntry& entry, rockridge::TRecordRole role, std::size_t identifierLength) {
    // A multi-extent file repeats its record once per extent. Each repeat asks SystemUse again, so
    // each one reserves its own continuation space.
    for (std::uint32_t i = RecordCount(entry); i > 0; --i)
      place(static_cast<std::uint32_t>(RecordLength(identifierLength) + systemUse(&entry, role, identifierLength)));
  };
  // The self and parent records use a one-byte identifier.
  place(static_cast<std::uint32_t>(RecordLength(1) + systemUse(nullptr, rockridge::TRecordRole::Self, 1)));
  place(static_cast<std::uint32_t>(RecordLength(1) + systemUse(nullptr, rockridge::TRecordRole::Parent, 1)));
  if (tree == TreeKind::Joliet) {
    for (const TFileEntry* entry = directory.FirstChild; entry != nullptr; entry = entry->Next)
      placeEntry(*entry, rockridge::TRecordRole::Child, 2 * JolietIdentifier(*entry).size());
  } else {
    // The ISO tree walks the records rockridge::IsoRecords yields for the directory, each with its
    // own role and identifier, rather than the raw child list.
    for (const rockridge::TIsoRecord& record : rockridge::IsoRecords(state, directory))
      placeEntry(*record.Entry, rockridge::RoleOf(record.Kind), rockridge::RecordIdentifier(record, iso1999).size());
  }
  // Always whole sectors, and at least one even for an empty directory.
  return sectors * SectorBytes;
}

// Stable sort, so entries with equal names keep their earlier relative order. The singly linked
// list is then relinked in sorted order.
void SortEntries(TDirEntry& directory) {
  std::vector<TFileEntry*> children;
  children.reserve(directory.ChildCount);
  for (TFileEntry* entry = directory.FirstChild; entry != nullptr; entry = entry->Next) children.push_back(entry);
  // ISO names are upper case already, so a plain byte comparison ignores letter case as records need.
  std::stable_sort(children.begin(), children.end(),
                   [](const TFileEntry* a, const TFileEntry* b) { return a->ShortName < b->ShortName; });
  TFileEntry* previous = nullptr;
  for (TFileEntry* entry : children) {
    (previous == nullptr ? directory.FirstChild : previous->Next) = entry;
    previous = entry;
  }
  // Ends the list at its new last entry. An empty directory leaves FirstChild alone and sets
  // LastChild to null.
  if (previous != nullptr) previous->Next = nullptr;
  directory.LastChild = previous;
}

// The Joliet path table's order (the ISO tree numbers its own): by parent number, then by name. Breadth
// first over the name-sorted subdirectories gives exactly that order in one pass.
void NumberDirectories(TFileTable& table) {
  std::vector<TDirEntry*>& order = table.DirsInPathTableOrder();
  order.clear();
  order.push_back(&table.Root());
  table.Root().PathTableNumber = 1;
  // order grows while it is read. Each parent's subdirectories are appended and sorted among
  // themselves, and a directory's number is its index + 1. If the root holds B and A, A gets 2 and
  // B gets 3.
  for (std::size_t next = 0; next < order.size(); ++next) {
    TDirEntry* parent = order[next];
    const std::size_t first = order.size();
    for (TFileEntry* entry = parent->FirstChild; entry != nullptr; entry = entry->Next) {
      if (entry->IsDirectory()) order.push_back(entry->Directory);
    }
    std::sort(order.begin() + static_cast<std::ptrdiff_t>(first), order.end(),
              [](const TDirEntry* a, const TDirEntry* b) { return a->LongName < b->LongName; });
    for (std::size_t i = first; i < order.size(); ++i) order[i]->PathTableNumber = static_cast<std::uint16_t>(i + 1);
  }
}

std::uint32_t PathTableBytes(const TEngineState& state, TreeKind tree) {
  const bool joliet = tree == TreeKind::Joliet;
  const std::vector<TDirEntry*>& order =
      joliet ? state.Table.DirsInPathTableOrder() : state.IsoTree.PathTableOrder;
  // 8 fixed bytes, a one-byte identifier and one pad byte.
  std::uint32_t bytes = 10;  // the root's record
  for (const TDirEntry* directory : order) {
    if (directory->IsRoot()) continue;
    const std::size_t length = joliet ? 2 * JolietIdentifier(*directory->Entry).size()
                                      : IsoPathIdentifier(*directory, state.Options.Iso1999).size();
    // Records are padded to even length, so a 5-byte identifier takes 14 bytes. Joliet lengths
    // count two bytes per UTF-16 unit.
    bytes += static_cast<std::uint32_t>(8 + length + (length % 2));
  }
  return bytes;
}

std::uint32_t LayOutDirectories(TEngineState& state, TreeKind tree, rockridge::TContinuationArea* area) {
  std::uint32_t sectors = 0;
  const bool joliet = tree == TreeKind::Joliet;
  for (TDirEntry* directory : joliet ? state.Table.DirsInCreationOrder() : state.IsoTree.Directories) {
    const std::uint32_t bytes = DirectoryExtentBytes(state, *directory, tree, area);
    (joliet ? directory->JolietOffset : directory->IsoOffset) = sectors;
    (joliet ? directory->JolietSize : directory->IsoSize) = bytes;
    sectors += bytes / SectorBytes;
  }
  return sectors;
}

Result<std::uint32_t> LayOutFileData(TFileTable& table) {
  std::uint64_t sectors = 0;
  for (TFileEntry* entry : table.FilesInOrder()) {
    // These entries get no data extent here.
    if (entry->IsDirectory() || entry->Imported || entry->BootCatalog) continue;
    // Takes the extent already assigned to the entry whose data it shares.
    if (entry->SharesDataOf != nullptr) {
      entry->Extent = entry->SharesDataOf->Extent;
      continue;
    }
    // Empty files record extent 0 and take no sectors.
    if (entry->Size == 0) {
      entry->Extent = 0;
      continue;
    }
    // Extents are relative to the start of file data.
    entry->Extent = static_cast<std::uint32_t>(sectors);
    sectors += SectorCount(entry->Size);
    // The 64-bit sum is checked after each file, before any narrowing.
    if (sectors > 0xFFFFFFFFULL - 0x10000) return MakeError("the compilation is larger than an ISO 9660 volume can hold");
  }
  return static_cast<std::uint32_t>(sectors);
}

void PlaceTables(TEngineState& state, std::uint32_t& cursor) {
  TLayout& layout = state.Layout;
  layout.IsoPathTableBytes = PathTableBytes(state, TreeKind::Iso);
  const auto isoTableSectors = static_cast<std::uint32_t>(SectorCount(layout.IsoPathTableBytes));
  // The L and M path tables have the same size and lie back to back.
  layout.IsoLPathTable = cursor;
  layout.IsoMPathTable = cursor + isoTableSectors;
  cursor += 2 * isoTableSectors;
  if (state.Options.Joliet) {
    layout.JolietPathTableBytes = PathTableBytes(state, TreeKind::Joliet);
    const auto jolietTableSectors = static_cast<std::uint32_t>(SectorCount(layout.JolietPathTableBytes));
    layout.JolietLPathTable = cursor;
    layout.JolietMPathTable = cursor + jolietTableSectors;
    cursor += 2 * jolietTableSectors;
  }
  layout.IsoRootSector = cursor;
  // SystemUse fills the continuation area while the ISO directories are sized. Its size is known
  // only afterwards, so it goes right after them.
  rockridge::TContinuationArea area;
  layout.IsoDirectorySectors =
      LayOutDirectories(state, TreeKind::Iso, state.Options.RockRidge ? &area : nullptr);
  cursor += layout.IsoDirectorySectors;
  layout.ContinuationSector = cursor;
  layout.ContinuationSectors = area.Sectors();
  cursor += layout.ContinuationSectors;
  if (state.Options.Joliet) {
    layout.JolietRootSector = cursor;
    layout.JolietDirectorySectors = LayOutDirectories(state, TreeKind::Joliet, nullptr);
    cursor += layout.JolietDirectorySectors;
  }
}

std::vector<IImageExtension*> EnabledExtensions(const TEngineState& state) {
  std::vector<IImageExtension*> enabled;
  for (IImageExtension* extension : state.Extensions) {
    if (extension->Enabled(state)) enabled.push_back(extension);
  }
  return enabled;
}

}  // namespace

std::uint32_t RecordLength(std::size_t identifierLength) {
  // 33 fixed bytes plus the identifier, padded to even length: a 1-byte identifier gives 34, a
  // 12-byte one gives 46.
  return static_cast<std::uint32_t>(33 + identifierLength + (identifierLength % 2 == 0 ? 1 : 0));
}

// With a 1-byte identifier, 255 - 34 = 221 bytes remain.
std::size_t SystemUseRoom(std::size_t identifierLength) { return MaxRecordBytes - RecordLength(identifierLength); }

std::uint32_t RecordCount(const TFileEntry& entry) {
  if (entry.IsDirectory() || entry.Size <= MaxSingleExtentBytes) return 1;
  // Rounds up, so a file of 0x100000000 bytes needs two records.
  return static_cast<std::uint32_t>((entry.Size + MaxExtentBytes - 1) / MaxExtentBytes);
}

const std::string& IsoIdentifier(const TFileEntry& entry, bool iso1999) {
  return iso1999 ? entry.Iso1999Name : entry.ShortName;
}

const std::u16string& JolietIdentifier(const TFileEntry& entry) {
  // An empty JolietName means the long name was acceptable as it is.
  return entry.JolietName.empty() ? entry.LongName : entry.JolietName;
}

const std::string& IsoPathIdentifier(const TDirEntry& directory, bool iso1999) {
  return directory.IsMoved() ? directory.MovedIdentifier : IsoIdentifier(*directory.Entry, iso1999);
}

Result<std::uint32_t> PrepareImage(TEngineState& state) {
  state.Status = TEngineStatus::ComputingLayout;
  // The destructor returns the status to Idle on every exit, including error returns.
  struct StatusReset {
    TEngineState& State;
    ~StatusReset() { State.Status = TEngineStatus::Idle; }
  } reset{state};

  const std::vector<IImageExtension*> extensions = EnabledExtensions(state);
  if (state.Options.UdfBridge && extensions.empty())
    return MakeError("this build cannot write the UDF bridge; turn it off");

  TFileTable& table = state.Table;
  // Stays false unless every step below succeeds.
  table.Prepared = false;
  // With Rock Ridge, an ISO 9660:1999 name leaves a record room for a continuation entry.
  const std::size_t iso1999Bytes = state.Options.RockRidge ? rockridge::MaxIdentifierBytes : MaxIso1999Bytes;
  for (TDirEntry* directory : table.DirsInCreationOrder()) {
    AssignTreeNames(*directory, state.Options.Iso1999, iso1999Bytes);
    SortEntries(*directory);
  }
  NumberDirectories(table);
  rockridge::NumberNodes(table);
  // Rock Ridge planning must follow naming and numbering, since it reads the names and the node
  // numbers.
  if (auto planned = rockridge::PlanIsoTree(state); !planned) return planned.GetError();

  state.Layout = TLayout{};
  // The primary descriptor occupies sector 16, so the cursor starts at 17.
  std::uint32_t cursor = FirstDescriptorSector + 1;  // the primary descriptor
  for (IImageExtension* extension : extensions) cursor += extension->DescriptorsAfterPrimary(state);
  // The ISO 9660:1999 and Joliet supplementary descriptors each take one sector.
  if (state.Options.Iso1999) ++cursor;
  if (state.Options.Joliet) ++cursor;
  ++cursor;  // terminator
  for (IImageExtension* extension : extensions) extension->ReserveAfterTerminator(state, cursor);
  PlaceTables(state, cursor);
  for (IImageExtension* extension : extensions) extension->ReserveAfterDirectories(state, cursor);

  TLayout& placed = state.Layout;
  // File data never starts before sector 150. A cursor at 40 gets 110 padding sectors.
  placed.PaddingSectors = cursor < FirstFileDataSector ? FirstFileDataSector - cursor : 0;
  cursor += placed.PaddingSectors;
  placed.HeaderSectors = cursor;

  // A relative sector count; extents become absolute by adding FileDataStart.
  auto dataSectors = LayOutFileData(table);
  if (!dataSectors) return dataSectors.GetError();
  placed.FileDataSectors = *dataSectors;
  for (IImageExtension* extension : extensions) extension->ReserveBeforeFileData(state, cursor);
  // Fixed after the extensions' reservations, which may advance the cursor.
  placed.FileDataStart = cursor;

  std::uint64_t size = std::uint64_t{cursor} + placed.FileDataSectors;
  for (IImageExtension* extension : extensions) size += extension->SectorsAfterFileData(state);
  // Rounds up to a multiple of 32: 1000 sectors become 1024.
  const std::uint64_t rounded = (size + VolumeSizeGranule - 1) / VolumeSizeGranule * VolumeSizeGranule;
  if (rounded > 0xFFFFFFFFULL) return MakeError("the compilation is larger than an ISO 9660 volume can hold");
  placed.UnroundedSize = static_cast<std::uint32_t>(size);
  placed.VolumeSize = static_cast<std::uint32_t>(rounded);
  for (IImageExtension* extension : extensions) extension->FinishLayout(state);

  table.Prepared = true;
  return placed.UnroundedSize;
}

}  // namespace velmarond::image
