#include "image/rockridge/Relocation.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "image/EngineState.h"
#include "image/IsoLayout.h"
#include "image/IsoNames.h"
#include "image/TextCodec.h"
#include "image/rockridge/SystemUse.h"

namespace velmarond::image::rockridge {
namespace {

// ISO readers drop the dot of a file name without an extension: "RR_MOVED." and "RR_MOVED" are one name.
std::string_view IsoKey(std::string_view name) {
  return !name.empty() && name.back() == '.' ? name.substr(0, name.size() - 1) : name;
}

std::string Numbered(std::string_view base, unsigned number, std::size_t limit) {
  const std::string mark = "_" + std::to_string(number);
  const std::size_t room = limit > mark.size() ? limit - mark.size() : 0;
  return std::string(base.substr(0, Utf8PrefixLength(base, room))) + mark;
}

std::string AsciiUpper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The relocation folder takes a name that no entry of the root carries, neither in the ISO tree nor in
// Rock Ridge, and the time of the root's newest entry, as the root itself does.
void NameRelocationFolder(TIsoTree& tree, TDirEntry& root, std::uint32_t serial, bool iso1999) {
  std::unordered_set<std::string_view> isoNames, fullNames;
  std::vector<std::string> converted;
  converted.reserve(root.ChildCount);
  TFileEntry& entry = tree.RelocationEntry;
  entry = TFileEntry{};
  for (const TFileEntry* child = root.FirstChild; child != nullptr; child = child->Next) {
    isoNames.insert(IsoKey(child->ShortName));
    isoNames.insert(IsoKey(IsoIdentifier(*child, iso1999)));
    if (child->RawName.empty()) converted.push_back(Utf16ToUtf8(child->LongName));
    fullNames.insert(child->RawName.empty() ? std::string_view(converted.back()) : std::string_view(child->RawName));
    entry.ModifiedUtc = std::max(entry.ModifiedUtc, child->ModifiedUtc);
  }
  for (unsigned number = 0;; ++number) {
    const std::string name = number == 0 ? std::string(RelocationName) : Numbered(RelocationName, number, 255);
    const std::string iso = AsciiUpper(name);
    if (isoNames.contains(iso) || fullNames.contains(name)) continue;
    entry.ShortName = entry.Iso1999Name = iso;
    entry.LongName = Utf8ToUtf16(name);
    break;
  }
  entry.Modified = ToLocalTime(entry.ModifiedUtc, entry.ModifiedZone);
  entry.Attributes = AttributeDirectory;
  entry.Serial = serial;

  TDirEntry& folder = tree.RelocationFolder;
  folder.Parent = folder.IsoParent = &root;
  folder.LongName = entry.LongName;
  folder.ShortName = entry.ShortName;
  folder.Entry = &entry;
  folder.FirstChild = folder.LastChild = nullptr;
  folder.ChildCount = 0;
  entry.Directory = &folder;
}

// Moved folders keep their own identifier in the relocation folder where it is unique there; folders from
// different places with the same identifier get "_N" marks.
void NameMoved(std::vector<TDirEntry*>& moved, bool iso1999) {
  std::stable_sort(moved.begin(), moved.end(), [iso1999](const TDirEntry* a, const TDirEntry* b) {
    return IsoIdentifier(*a->Entry, iso1999) < IsoIdentifier(*b->Entry, iso1999);
  });
  std::unordered_set<std::string> used;
  std::vector<TDirEntry*> clashing;
  for (TDirEntry* directory : moved) {
    directory->MovedIdentifier = IsoIdentifier(*directory->Entry, iso1999);
    if (!used.insert(directory->MovedIdentifier).second) clashing.push_back(directory);
  }
  const std::size_t limit = iso1999 ? MaxIdentifierBytes : IsoDirectoryChars;
  unsigned number = 0;
  for (TDirEntry* directory : clashing) {
    std::string candidate;
    do {
      candidate = Numbered(directory->MovedIdentifier, ++number, limit);
    } while (used.contains(candidate));
    used.insert(candidate);
    directory->MovedIdentifier = std::move(candidate);
  }
  std::stable_sort(moved.begin(), moved.end(),
                   [](const TDirEntry* a, const TDirEntry* b) { return a->MovedIdentifier < b->MovedIdentifier; });
}

// The ISO path table: by level, then by parent number, then by identifier. Breadth first over the ISO tree
// with each folder's subfolders in record order gives exactly that.
void NumberIsoDirectories(TEngineState& state) {
  TIsoTree& tree = state.IsoTree;
  std::vector<TDirEntry*>& order = tree.PathTableOrder;
  order.assign(1, &state.Table.Root());
  state.Table.Root().IsoPathTableNumber = 1;
  for (std::size_t next = 0; next < order.size(); ++next) {
    for (const TIsoRecord& record : IsoRecords(state, *order[next])) {
      if (record.Kind == TIsoRecordKind::StandIn || !record.Entry->IsDirectory()) continue;
      TDirEntry* directory = record.Entry->Directory;
      order.push_back(directory);
      directory->IsoPathTableNumber = static_cast<std::uint16_t>(order.size());
    }
  }
}

}  // namespace

Result<void> PlanIsoTree(TEngineState& state) {
  TIsoTree& tree = state.IsoTree;
  TFileTable& table = state.Table;
  const bool iso1999 = state.Options.Iso1999;
  tree.Moved.clear();
  tree.Directories = table.DirsInCreationOrder();
  std::unordered_map<const TDirEntry*, std::size_t> level;
  level.reserve(tree.Directories.size());
  level[&table.Root()] = 1;
  table.Root().IsoParent = &table.Root();
  table.Root().MovedIdentifier.clear();
  // Folders are created after their parents, so a parent's level is known before its subfolders'.
  for (TDirEntry* directory : tree.Directories) {
    if (directory->IsRoot()) continue;
    directory->IsoParent = directory->Parent;
    directory->MovedIdentifier.clear();
    std::size_t depth = level[directory->Parent] + 1;
    if (depth > MaxIsoLevels && state.Options.RockRidge) {
      tree.Moved.push_back(directory);
      directory->IsoParent = &tree.RelocationFolder;
      depth = 3;  // the root, the relocation folder, the moved folder
    }
    level[directory] = depth;
  }
  if (tree.Relocates()) {
    if (table.DirCount() >= MaxDirectories)
      return MakeError("the compilation has " + std::to_string(table.DirCount()) +
                       " folders, and its folders deeper than ISO 9660 allows need one more to be moved to: "
                       "leave out a folder or turn Rock Ridge off");
    // Serial numbers: 1 for the root, then one for each entry of the table.
    NameRelocationFolder(tree, table.Root(), static_cast<std::uint32_t>(table.FileCount() + 2), iso1999);
    NameMoved(tree.Moved, iso1999);
    tree.Directories.push_back(&tree.RelocationFolder);
  }
  NumberIsoDirectories(state);
  return {};
}

std::vector<TIsoRecord> IsoRecords(const TEngineState& state, const TDirEntry& directory) {
  const TIsoTree& tree = state.IsoTree;
  std::vector<TIsoRecord> records;
  if (&directory == &tree.RelocationFolder) {
    records.reserve(tree.Moved.size());
    for (const TDirEntry* moved : tree.Moved) records.push_back({moved->Entry, TIsoRecordKind::Relocated});
    return records;
  }
  records.reserve(directory.ChildCount + 1);
  const bool withRelocation = directory.IsRoot() && tree.Relocates();
  bool placed = false;
  // The entries are sorted by ShortName; the relocation folder takes its place among them.
  for (const TFileEntry* entry = directory.FirstChild; entry != nullptr; entry = entry->Next) {
    if (withRelocation && !placed && tree.RelocationEntry.ShortName < entry->ShortName) {
      records.push_back({&tree.RelocationEntry, TIsoRecordKind::Relocated});
      placed = true;
    }
    const bool moved = entry->IsDirectory() && entry->Directory->IsMoved();
    records.push_back({entry, moved ? TIsoRecordKind::StandIn : TIsoRecordKind::Entry});
  }
  if (withRelocation && !placed) records.push_back({&tree.RelocationEntry, TIsoRecordKind::Relocated});
  return records;
}

const std::string& RecordIdentifier(const TIsoRecord& record, bool iso1999) {
  if (record.Kind == TIsoRecordKind::Relocated && record.Entry->Directory->IsMoved())
    return record.Entry->Directory->MovedIdentifier;
  return IsoIdentifier(*record.Entry, iso1999);
}

std::uint32_t IsoExtent(const TEngineState& state, const TDirEntry& directory) {
  return state.SessionStart + state.Layout.IsoRootSector + directory.IsoOffset;
}

}  // namespace velmarond::image::rockridge
