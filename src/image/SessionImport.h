#pragma once
// Importing an earlier session: the session chosen on the disc, its tree read (IsoTreeReader), and its
// folders and files entered into the file table as imported entries that keep their data where it is.

#include <cstdint>
#include <string>
#include <vector>

#include "device/EngineDevice.h"
#include "device/Result.h"
#include "image/FileTable.h"
#include "image/IsoTreeReader.h"
#include "image/SectorSource.h"

namespace velmarond::image {

struct TSessionOnDisc {
  std::uint32_t Session = 0;
  std::uint32_t Start = 0;  // first sector of its first data track
  std::uint32_t End = 0;    // the sector after the session's last track; 0 when unknown
};

// Session 0 is the last session that holds data (an empty session open for appending is not one).
Result<TSessionOnDisc> ChooseSession(device::EngineDevice& drive, std::uint32_t session);
// The drive's sectors, one READ (10) each.
TSectorSource DriveSectors(device::EngineDevice& drive);

struct TSessionImport {
  std::uint32_t Session = 0;
  TDiscNames Names = TDiscNames::Primary;
  std::size_t Files = 0, Directories = 0;  // entered into the table
  std::size_t KeptNewer = 0;  // old copies left out: the compilation has an entry of the same name
  std::vector<std::string> Warnings;
};

// Enters the tree below `target`. A name the compilation has already keeps the compilation's entry,
// whatever the table's replace flag says: the user is adding that file again to update it. Folders of
// the same name are merged.
void ImportTree(TFileTable& table, TDirEntry& target, const TDiscTree& tree, TSessionImport& report);

}  // namespace velmarond::image
