#pragma once
// The shape of the ISO 9660 tree. ISO 9660 allows eight levels of folders with the root; with Rock Ridge,
// a folder deeper than that moves, in the ISO tree only, into a relocation folder in the root, and Rock
// Ridge records where it belongs: a child link (CL) in a stand-in record at its place, a relocated mark
// (RE) on its record in the relocation folder, a parent link (PL) on its ".." record. Rock Ridge readers
// show the tree as it was; Joliet and UDF keep it as it is. Without Rock Ridge nothing moves: the ISO
// tree then keeps the depth of the sources, as readers without Rock Ridge would otherwise lose them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "device/Result.h"
#include "image/FileTable.h"

namespace velmarond::image {
struct TEngineState;
}

namespace velmarond::image::rockridge {

inline constexpr std::size_t MaxIsoLevels = 8;
// The relocation folder's name as Linux tools give it; "_N" follows when the root holds that name already.
inline constexpr std::string_view RelocationName = "rr_moved";

// What a record of the ISO tree stands for.
enum class TIsoRecordKind {
  Entry,       // the entry itself
  StandIn,     // a moved folder at its own place: a file record that links to the folder (CL)
  Relocated,   // a moved folder in the relocation folder, or the relocation folder itself (RE)
};

struct TIsoRecord {
  const TFileEntry* Entry;
  TIsoRecordKind Kind;
};

struct TIsoTree {
  TDirEntry RelocationFolder;            // no part of the file table, nor of the Joliet and UDF trees
  TFileEntry RelocationEntry;            // its record in the root
  std::vector<TDirEntry*> Moved;         // the folders that moved, in record order
  std::vector<TDirEntry*> Directories;   // every folder of the ISO tree, in the order of their extents
  std::vector<TDirEntry*> PathTableOrder;

  bool Relocates() const { return !Moved.empty(); }
};

// Decides which folders move, names the relocation folder and the moved folders' records in it, and numbers
// the ISO path table. Refused when the moves would give the path table more folders than it can number.
Result<void> PlanIsoTree(TEngineState& state);

// The records of a folder of the ISO tree after its "." and "..", in the order they are written.
std::vector<TIsoRecord> IsoRecords(const TEngineState& state, const TDirEntry& directory);

// The identifier of a record of the ISO tree.
const std::string& RecordIdentifier(const TIsoRecord& record, bool iso1999);

// The absolute first sector of a folder's extent in the ISO tree.
std::uint32_t IsoExtent(const TEngineState& state, const TDirEntry& directory);

}  // namespace velmarond::image::rockridge
