/*
 * Picks the session and sectors to read a tree from, and turns that TDiscTree into entries of the
 * file table. ChooseSession finds the session's start and end, and DriveSectors reads sectors
 * through the drive. ImportTree walks the tree with ImportFolder, merging folders by name and
 * adding files as imported entries that point at their extent on the disc. Counts and warnings
 * accumulate in one TSessionImport.
 */
#include "image/SessionImport.h"

#include <sys/stat.h>

#include "image/DiscSessions.h"
#include "image/TextCodec.h"

namespace velmarond::image {

namespace {

// Fields the tree lacks become 0, and access and change times fall back to the modification time.
TPosixInfo PosixOf(const TDiscNode& node) {
  TPosixInfo posix;
  posix.Mode = node.Mode.value_or(0);
  posix.Uid = node.Uid.value_or(0);
  posix.Gid = node.Gid.value_or(0);
  posix.AccessUtc = node.AccessedUtc.value_or(node.ModifiedUtc);
  posix.ChangeUtc = node.ChangedUtc.value_or(node.ModifiedUtc);
  return posix;
}

std::string PathOf(const std::string& folder, std::u16string_view name) {
  return (folder == "/" ? std::string() : folder) + "/" + Utf16ToUtf8(name);
}

void ImportFolder(TFileTable& table, TDirEntry& target, const TDiscNode& node, const std::string& path,
                  TSessionImport& report) {
  for (const TDiscNode& child : node.Children) {
    const std::string childPath = PathOf(path, child.Name);
    const auto existing = target.ByName.find(child.Name);
    // An existing name wins. Folders merge recursively; anything else leaves the disc's entry out
    // and counts it in KeptNewer, with a warning only when one is a file and the other a folder.
    if (existing != target.ByName.end()) {
      TFileEntry& entry = *existing->second;
      if (child.IsDirectory && entry.IsDirectory()) {
        ImportFolder(table, *entry.Directory, child, childPath, report);
      } else {
        ++report.KeptNewer;
        if (child.IsDirectory != entry.IsDirectory())
          report.Warnings.push_back("\"" + childPath + "\" on the disc is left out: the compilation has a " +
                                    (entry.IsDirectory() ? "folder" : "file") + " of that name");
      }
      continue;
    }
    if (child.IsDirectory) {
      // A failed creation leaves out the folder and everything below it.
      auto created = table.CreateDir(target, child.Name, child.ModifiedUtc);
      if (!created) {
        report.Warnings.push_back("folder \"" + childPath + "\" not imported: " + created.GetError().Text);
        continue;
      }
      TDirEntry& directory = **created;
      directory.Entry->Posix = PosixOf(child);
      ++report.Directories;
      ImportFolder(table, directory, child, childPath, report);
      continue;
    }
    TFindData fd;
    fd.Attributes = AttributeNormal;
    fd.LastWriteUtc = child.ModifiedUtc;
    fd.Size = child.Size;
    fd.Name = child.Name;
    fd.Posix = PosixOf(child);
    fd.LinkTarget = child.LinkTarget;  // an earlier session's link stays a link
    // The extent is passed to AddEntry, and Imported and Extent are set on the returned entry
    // afterwards.
    auto added = table.AddEntry(target, std::move(fd), child.Extent, nullptr);
    if (!added) {
      report.Warnings.push_back("\"" + childPath + "\" not imported: " + added.GetError().Text);
      continue;
    }
    // An empty file may sit at sector 0; it is imported all the same (its data is never read).
    (*added)->Imported = true;
    (*added)->Extent = child.Extent;
    ++report.Files;
  }
}

}  // namespace

Result<TSessionOnDisc> ChooseSession(device::EngineDevice& drive, std::uint32_t session) {
  auto disc = ReadDiscSessions(drive);
  // Drives that answer no disc information for a pressed disc or a DVD-RAM still read its one volume,
  // which starts at sector 0.
  if (!disc && session <= 1) return TSessionOnDisc{1, 0, 0};
  if (!disc) return disc.GetError();
  if (disc->State == TDiscState::Blank) return MakeError("the disc is blank: there is no session to import");
  const std::uint32_t recorded = disc->RecordedSessions();
  // Session 0 asks for the last recorded session.
  const std::uint32_t wanted = session == 0 ? recorded : session;
  if (wanted == 0 || wanted > recorded)
    return MakeError("the disc has no session " + std::to_string(wanted) + " (it holds " + std::to_string(recorded) +
                     ")");
  const TTrack* track = disc->FirstDataTrack(wanted);
  if (track == nullptr) return MakeError("session " + std::to_string(wanted) + " holds no data track");
  // End starts at 0 and becomes the furthest end among the wanted session's tracks. Tracks at
  // 20000 of 3000 sectors and at 23150 of 1850 sectors give 25000; with no sized track it stays 0,
  // meaning unknown.
  TSessionOnDisc chosen{wanted, track->Start, 0};
  for (const TTrack& t : disc->Tracks) {
    // A session's files may point into every earlier session too: the bound is where this one ends.
    if (t.Session == wanted && t.Size > 0) chosen.End = std::max(chosen.End, t.Start + t.Size);
  }
  return chosen;
}

TSectorSource DriveSectors(device::EngineDevice& drive) {
  // The lambda keeps a reference to drive, which must outlive the returned source.
  return [&drive](std::uint32_t lba, std::span<std::uint8_t, DiscSectorBytes> sector) {
    return drive.Read10(lba, 1, sector);
  };
}

void ImportTree(TFileTable& table, TDirEntry& target, const TDiscTree& tree, TSessionImport& report) {
  report.Names = tree.Names;
  // The tree's warnings come first, followed by those raised while entering it.
  report.Warnings.insert(report.Warnings.end(), tree.Warnings.begin(), tree.Warnings.end());
  ImportFolder(table, target, tree.Root, "/", report);
}

}  // namespace velmarond::image
