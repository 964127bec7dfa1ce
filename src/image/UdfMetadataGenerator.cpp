/*
 * Replays the metadata layout as sectors. Each file or directory entry item takes one sector. Each
 * identifier area item takes the directory's AreaSectors sectors, filled with its parent
 * descriptor and then one descriptor per entry. Block, ItemIndex, AreaSector, NextIdentifierIndex
 * and Carry keep the position between Produce calls, so output can be pulled in chunks of any
 * whole-sector size. The generator holds a reference to the layout, which must outlive it.
 */
#include "image/UdfMetadataGenerator.h"

#include "image/UdfEntities.h"

#include <algorithm>

#include "image/UdfFileEntries.h"
#include "image/UdfVolumeStructures.h"

namespace velmarond::udf {

UdfMetadataGenerator::UdfMetadataGenerator(const UdfMetadataLayout& layout, UdfGeneratorContext context)
    : Layout(layout), Context(context), Block(layout.MetadataStart) {}

std::uint32_t UdfMetadataGenerator::Lbn(std::uint32_t relativeBlock) const {
  // Converts a session-relative block to a logical block: with session offset 0, block 300 becomes
  // 43.
  return relativeBlock + Context.SessionOffset - PartitionStart;
}

std::size_t UdfMetadataGenerator::Produce(std::span<std::uint8_t> out) {
  std::size_t produced = 0;
  // Only whole sectors are written, so a buffer under 2048 bytes gives 0 even before Done.
  while (!Done() && (produced + 1) * SectorSize <= out.size()) {
    ProduceSector(out.subspan(produced * SectorSize).first<SectorSize>());
    ++produced;
    // Block advances with every sector, keeping tag locations in step with the output.
    ++Block;
  }
  return produced;
}

void UdfMetadataGenerator::ProduceSector(std::span<std::uint8_t, SectorSize> sector) {
  std::fill(sector.begin(), sector.end(), 0);
  const MetadataItem& item = Layout.Items[ItemIndex];
  switch (item.Kind) {
    case MetadataItemKind::DirectoryEntry:
      WriteDirectoryEntry(sector, item.Directory, item.UniqueId);
      ++ItemIndex;
      break;
    case MetadataItemKind::FileEntry:
      WriteFileEntry(sector, item);
      ++ItemIndex;
      break;
    case MetadataItemKind::IdentifierArea:
      WriteAreaSector(sector, item.Directory);
      if (++AreaSector == Layout.Directories[item.Directory].AreaSectors) {
        // The last sector of an area resets the per-directory state, so the next area starts with
        // its parent descriptor and no carried bytes.
        AreaSector = 0;
        NextIdentifierIndex = -1;
        Carry.clear();
        ++ItemIndex;
      }
      break;
  }
}

void UdfMetadataGenerator::WriteDirectoryEntry(std::span<std::uint8_t, SectorSize> sector, std::uint32_t directory,
                                               std::uint64_t uniqueId) {
  const UdfDirectoryLayout& dir = Layout.Directories[directory];
  FileEntryFacts facts;
  facts.IsDirectory = true;
  facts.LinkCount = dir.LinkCount;
  facts.InformationLength = dir.InformationLength;
  facts.DataLbn = Lbn(dir.AreaBlock);
  facts.UniqueId = uniqueId;
  facts.Time = MakeUtcTimestamp(Layout.Tree.Directories[directory].Modified);
  facts.Lbn = Lbn(Block);
  udf::WriteFileEntry(sector, facts);
}

void UdfMetadataGenerator::WriteFileEntry(std::span<std::uint8_t, SectorSize> sector, const MetadataItem& item) {
  const UdfTreeEntry& entry = Layout.Tree.Directories[item.Directory].Entries[item.Entry];
  FileEntryFacts facts;
  facts.InformationLength = entry.Size;
  if (entry.Size > 0) {
    // Imported extents are absolute and need only the partition start removed; the boot catalog is
    // session-relative; any other extent is relative to the file data. With offset 0,
    // FileDataStart 400 and Extent 5, the logical block is 405 - 257 = 148.
    facts.DataLbn = entry.Imported         ? entry.Extent - PartitionStart
                    : entry.BeforeFileData ? Lbn(entry.Extent)
                                           : Lbn(entry.Extent + Context.FileDataStart);
  }
  facts.UniqueId = item.UniqueId;
  facts.Time = MakeUtcTimestamp(entry.Modified);
  facts.Lbn = Lbn(Block);
  udf::WriteFileEntry(sector, facts);
}

std::vector<std::uint8_t> UdfMetadataGenerator::NextIdentifier(std::uint32_t directory, std::uint32_t tagLocation) {
  const UdfDirectoryLayout& dir = Layout.Directories[directory];
  // Index -1 marks the parent descriptor, which is emitted once at the start of each area.
  if (NextIdentifierIndex < 0) {
    ++NextIdentifierIndex;
    // The root's parent entry points at the root itself.
    return MakeFileIdentifier(IdentifierKind::Parent, {}, Lbn(Layout.Directories[dir.Parent].EntryBlock), tagLocation);
  }
  const auto index = static_cast<std::size_t>(NextIdentifierIndex++);
  const UdfTreeEntry& entry = Layout.Tree.Directories[directory].Entries[index];
  const IdentifierKind kind = entry.IsDirectory() ? IdentifierKind::Directory : IdentifierKind::File;
  // The identifier bytes come pre-encoded from the layout; the target is the entry's own file
  // entry block.
  return MakeFileIdentifier(kind, dir.Identifiers[index], Lbn(Layout.EntryBlocks[directory][index]), tagLocation);
}

void UdfMetadataGenerator::WriteAreaSector(std::span<std::uint8_t, SectorSize> sector, std::uint32_t directory) {
  std::size_t used = std::min(Carry.size(), SectorSize);
  std::copy_n(Carry.begin(), used, sector.begin());
  // A carried tail longer than a sector keeps its rest for the next sector.
  Carry.erase(Carry.begin(), Carry.begin() + static_cast<std::ptrdiff_t>(used));
  const std::size_t entryCount = Layout.Tree.Directories[directory].Entries.size();
  // Index -1 is below any entry count, so even an empty directory gets its parent descriptor.
  while (used < SectorSize && NextIdentifierIndex < static_cast<std::int64_t>(entryCount)) {
    std::vector<std::uint8_t> fid = NextIdentifier(directory, Lbn(Block));
    const std::size_t fits = std::min(fid.size(), SectorSize - used);
    std::copy_n(fid.begin(), fits, sector.begin() + static_cast<std::ptrdiff_t>(used));
    used += fits;
    // A split descriptor fills the sector and ends the loop, so its tail survives to the next
    // sector; a descriptor that fit leaves Carry empty.
    Carry.assign(fid.begin() + static_cast<std::ptrdiff_t>(fits), fid.end());
  }
}

}  // namespace velmarond::udf
