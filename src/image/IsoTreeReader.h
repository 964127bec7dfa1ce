#pragma once
// Reads the directory tree of an ISO 9660 session from a disc: the tree of the descriptor found
// (Rock Ridge on the primary tree first, then Joliet, then the enhanced tree, then the primary names),
// with names decoded by that descriptor. The bytes come from outside and may be damaged: every record
// and identifier length is checked, the depth is bounded, no directory extent is read twice, and what
// cannot be read is left out with a message instead of failing the whole tree.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "device/Result.h"
#include "image/SectorSource.h"

namespace velmarond::image {

inline constexpr std::size_t MaxImportDepth = 255;
inline constexpr std::uint32_t MaxDirectoryBytes = 32u << 20;

// Which names the tree carries.
enum class TDiscNames : std::uint8_t { RockRidge, Joliet, Enhanced, Primary };

struct TDiscNode {
  std::u16string Name;
  bool IsDirectory = false;
  std::uint32_t Extent = 0;  // absolute first sector of the data
  std::uint64_t Size = 0;    // all extents of a multi-extent file together
  std::time_t ModifiedUtc = 0;
  // From Rock Ridge, when the tree has it.
  std::optional<std::uint32_t> Mode, Uid, Gid;
  std::optional<std::time_t> AccessedUtc, ChangedUtc;
  std::string LinkTarget;  // a symbolic link's target; empty for files and folders
  std::vector<TDiscNode> Children;
};

struct TDiscTree {
  TDiscNode Root;
  TDiscNames Names = TDiscNames::Primary;
  std::size_t Files = 0, Directories = 0;  // below the root
  std::vector<std::string> Warnings;       // what was left out, and why
};

// Refused (an error) when the session holds no ISO 9660 volume or its root cannot be read. Entries
// whose data would lie at or past `discEnd` (a sector count; 0 when unknown) are left out. The
// volume size of a later session's descriptors is no bound: some writers count only that session.
Result<TDiscTree> ReadDiscTree(const TSectorSource& sectors, std::uint32_t sessionStart, std::uint32_t discEnd = 0);

// The name forms as users read them.
const char* DiscNamesText(TDiscNames names);

}  // namespace velmarond::image
