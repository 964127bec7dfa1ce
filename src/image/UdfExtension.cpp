/*
 * Turns the file table into a UDF tree and drives the bridge through the engine's hooks.
 * ReserveAfterTerminator starts the bridge and reserves the header area. ReserveBeforeFileData
 * allocates the metadata and copies its placement back into the table, and FinishLayout passes the
 * file data extent. The writers then emit the header, stream the metadata and fill the last sector
 * with the closing anchor. An allocation failure is kept and returned by StreamBeforeFileData,
 * since the reserve hooks return nothing.
 */
#include "image/UdfExtension.h"

#include <algorithm>
#include <ctime>
#include <unordered_map>

#include "image/EngineState.h"
#include "image/IsoHeader.h"

namespace velmarond::image {
namespace {

// Each Produce call fills at most this many sectors, so streaming the metadata needs one 64 KiB
// buffer.
constexpr std::size_t SectorsPerChunk = 32;

}  // namespace

udf::UdfTree MakeUdfTree(const TFileTable& table, const TLayout& layout) {
  const auto& dirs = table.DirsInCreationOrder();
  std::unordered_map<const TDirEntry*, std::uint32_t> indexOf;
  // Tree directory i is table directory i in creation order; ReserveBeforeFileData reads the
  // layout back with the same indices.
  for (std::uint32_t i = 0; i < dirs.size(); ++i) indexOf[dirs[i]] = i;
  udf::UdfTree tree;
  tree.Directories.resize(dirs.size());
  for (std::uint32_t i = 0; i < dirs.size(); ++i) {
    auto& entries = tree.Directories[i].Entries;
    // The root has no source folder: it takes the newest time among its entries, as the ISO tree does.
    std::time_t newest = 0;
    // The first child seeds the maximum, so an empty root keeps time 0.
    for (const TFileEntry* child = dirs[i]->FirstChild; child; child = child->Next)
      newest = child == dirs[i]->FirstChild ? child->ModifiedUtc : std::max(newest, child->ModifiedUtc);
    tree.Directories[i].Modified = dirs[i]->IsRoot() ? newest : dirs[i]->Entry->ModifiedUtc;
    for (const TFileEntry* child = dirs[i]->FirstChild; child; child = child->Next) {
      udf::UdfTreeEntry entry;
      entry.Modified = child->ModifiedUtc;
      if (child->IsDirectory()) {
        entry.Name = child->Directory->LongName;
        // at throws std::out_of_range for a directory missing from the creation-order list.
        entry.Directory = indexOf.at(child->Directory);
      } else {
        entry.Name = child->UdfName.empty() ? child->LongName : child->UdfName;
        entry.Size = child->Size;
        entry.Extent = child->Extent;
        entry.Imported = child->Imported;
        // The layout fixes the boot catalog's sector ahead of the file data, so its extent is a
        // session sector and not relative to the file data start.
        if (child->BootCatalog) {
          entry.Extent = layout.BootCatalogSector;
          entry.BeforeFileData = true;
        }
      }
      entries.push_back(std::move(entry));
    }
  }
  return tree;
}

bool TUdfExtension::Enabled(const TEngineState& state) const { return state.Options.UdfBridge; }

void TUdfExtension::ReserveAfterTerminator(TEngineState& state, std::uint32_t& cursor) {
  Udf.Initialise(cursor, state.Options.VolumeIdWide, std::time(nullptr));
  AllocationError.reset();
  // Whatever the recognition start, everything up to sector 258 is reserved, so the cursor jumps
  // to the fixed first sector after the volume structures.
  cursor = udf::FirstSectorAfterVolumeStructures;
}

void TUdfExtension::ReserveBeforeFileData(TEngineState& state, std::uint32_t& cursor) {
  auto sectors = Udf.AllocateMetadata(MakeUdfTree(state.Table, state.Layout), cursor);
  // On failure the cursor stays put and no UDF values reach the table.
  if (!sectors) {
    AllocationError = sectors.GetError();
    return;
  }
  cursor += *sectors;
  // Keep the per-entry UDF values in the table too, where the rest of the engine looks for them.
  const auto& layout = Udf.MetadataLayout();
  const auto& dirs = state.Table.DirsInCreationOrder();
  for (std::uint32_t d = 0; d < dirs.size(); ++d) {
    const auto& placed = layout.Directories[d];
    dirs[d]->UdfLinkCount = placed.LinkCount;
    dirs[d]->UdfInformationLength = placed.InformationLength;
    dirs[d]->UdfFileEntryBlock = placed.EntryBlock;
    dirs[d]->UdfDataBlock = placed.AreaBlock;
    std::uint32_t i = 0;
    // Walks the same child chain as MakeUdfTree, so child i here is entry i of the tree and of
    // EntryBlocks.
    for (TFileEntry* child = dirs[d]->FirstChild; child; child = child->Next) child->UdfEntryBlock = layout.EntryBlocks[d][i++];
  }
}

void TUdfExtension::FinishLayout(TEngineState& state) {
  Udf.Finish(state.Layout.FileDataStart, state.Layout.FileDataSectors);
}

void TUdfExtension::WriteAfterTerminator(const TEngineState& state, THeaderWriter& out) const {
  // WriteVolumeStructures asserts that this buffer holds exactly the sectors from the recognition
  // start through 258.
  std::vector<std::uint8_t> area(Udf.HeaderBytes());
  Udf.WriteHeaderStructures(area, state.SessionStart);
  out.Append(area);
}

Result<void> TUdfExtension::StreamBeforeFileData(const TEngineState& state, ISectorSink& sink) {
  if (AllocationError) return *AllocationError;
  udf::UdfMetadataGenerator generator = Udf.MakeGenerator(state.SessionStart);
  std::vector<std::uint8_t> chunk(SectorsPerChunk * udf::SectorSize);
  // Produce returns 0 once the area is complete, which ends the loop; on each pass only the
  // sectors actually filled are appended.
  while (const std::size_t sectors = generator.Produce(chunk)) {
    if (auto appended = sink.Append(std::span(chunk).first(sectors * udf::SectorSize)); !appended) return appended;
  }
  return {};
}

void TUdfExtension::FinishLastSector(const TEngineState& state, std::span<std::uint8_t> sector) const {
  const udf::Sector anchor = Udf.ClosingAnchor(state.SessionStart);
  std::copy(anchor.begin(), anchor.end(), sector.begin());
}

}  // namespace velmarond::image
