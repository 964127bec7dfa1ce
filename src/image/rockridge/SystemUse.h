#pragma once
// Rock Ridge on the ISO 9660 tree: the system use entries of each directory record (POSIX mode, owner,
// links and serial number, the full name, times, symbolic links, relocation marks) and the continuation
// areas that hold what does not fit in a record.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "image/EngineState.h"
#include "image/IsoStructs.h"
#include "image/rockridge/Relocation.h"

namespace velmarond::image::rockridge {

inline constexpr std::size_t ContinuationEntryBytes = 28;
inline constexpr std::size_t PosixEntryBytes = 44;
// The longest identifier a record may have: whatever its name, the record itself holds the POSIX entry
// (readers take the protocol's version from it there) and a continuation entry: 255 - 33 fixed bytes
// - 1 pad byte - 44 - 28.
inline constexpr std::size_t MaxIdentifierBytes = 255 - 33 - 1 - PosixEntryBytes - ContinuationEntryBytes;

// The continuation areas of one image: consecutive sectors, each area within one sector (readers take
// an area from a single block).
class TContinuationArea {
 public:
  // Where the next `bytes` bytes go, as a byte offset from the first sector of the areas.
  std::uint32_t Reserve(std::size_t bytes);
  std::uint32_t Sectors() const { return (Used + SectorBytes - 1) / SectorBytes; }
  // Filled while the header is written, empty while the layout only measures.
  std::vector<std::uint8_t>* Bytes = nullptr;
  std::uint32_t FirstSector = 0;  // absolute, for the continuation entries

 private:
  std::uint32_t Used = 0;
};

// Self and Parent are a folder's "." and ".."; the others are records of entries (TIsoRecordKind).
enum class TRecordRole { Self, Parent, Child, StandIn, Relocated };

constexpr TRecordRole RoleOf(TIsoRecordKind kind) {
  switch (kind) {
    case TIsoRecordKind::StandIn: return TRecordRole::StandIn;
    case TIsoRecordKind::Relocated: return TRecordRole::Relocated;
    case TIsoRecordKind::Entry: break;
  }
  return TRecordRole::Child;
}

// The system use bytes of one record of the ISO tree, at most `room` bytes; what does not fit goes to
// `area`. For Self and Parent, `directory` is the directory whose extent holds the record; for the
// others, `entry` is the entry the record stands for.
std::vector<std::uint8_t> SystemUse(const TEngineState& state, const TDirEntry& directory, const TFileEntry* entry,
                                    TRecordRole role, std::size_t room, TContinuationArea& area);

// Before the layout: hard links found and numbered, link counts and serial numbers given.
void NumberNodes(TFileTable& table);

}  // namespace velmarond::image::rockridge
