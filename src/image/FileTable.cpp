/*
 * Holds the image's tree in memory. Entries and directories live in deques, whose elements never
 * move when more are appended, so the pointer lists and links into them stay valid until ClearAll.
 * Each directory keeps a singly linked child list in insertion order, plus a ByName index whose
 * keys are views into the entries' own LongName strings. Files, Dirs and PathTableOrder list the
 * same nodes in creation order, root first. InsertFile and CreateDir both pass through AddEntry,
 * which checks the name, resolves duplicates and fills the entry, converting its time to local
 * time with a per-hour cached offset.
 */
#include "image/FileTable.h"

#include <sys/stat.h>

#include <chrono>

#include "image/IsoNames.h"
#include "image/TextCodec.h"

namespace velmarond::image {
namespace {

// Only ASCII a to z are folded; every other letter must match exactly.
char16_t FoldCase(char16_t unit) {
  return (unit >= u'a' && unit <= u'z') ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
}

bool EqualIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

std::int8_t CurrentZoneQuarterHours() {
  std::int8_t zone = 0;
  ToLocalTime(std::time(nullptr), zone);
  return zone;
}

// A raw name is measured in its own bytes, otherwise the UTF-8 form is used. 100 CJK characters
// are 100 UTF-16 units but 300 bytes, and are rejected.
Result<void> CheckName(std::u16string_view name, const std::string& rawName) {
  if (name.empty() || name == u"." || name == u"..") return MakeError("empty or reserved name");
  if (name.find(u'/') != std::u16string_view::npos || name.find(u'\0') != std::u16string_view::npos)
    return MakeError("a disc name cannot contain '/' or NUL");
  const std::string bytes = rawName.empty() ? Utf16ToUtf8(name) : rawName;
  if (bytes.size() > MaxNameBytes)
    return MakeError("name longer than " + std::to_string(MaxNameBytes) + " bytes: \"" + bytes + "\"");
  return {};
}

// Floors toward the earlier hour even before 1970: -1 gives (-1 + 3600) % 3600 = 3599, and the
// result is -3600.
std::time_t HourStart(std::time_t utc) { return utc - ((utc % 3600) + 3600) % 3600; }

// The local time's offset from UTC. localtime_r looks the time zone up on every call, which made it a
// sixth of adding a file; within one UTC hour whose first and last second have the same offset (no
// zone changes its offset twice in an hour) the offset holds for every second, so one look-up serves
// all the files of that hour.
long OffsetFromUtc(std::time_t utc) {
  // Every HourStart result is a multiple of 3600, so 1 never matches and the first call always
  // looks the zone up.
  thread_local std::time_t cachedHour = 1;  // no hour starts there
  thread_local long cachedOffset = 0;
  const std::time_t hour = HourStart(utc);
  if (hour == cachedHour) return cachedOffset;
  const std::time_t last = hour + 3599;
  std::tm first{}, end{};
  localtime_r(&hour, &first);
  localtime_r(&last, &end);
  // An hour with an offset change is answered for the exact second and is not cached, so the next
  // call of that hour looks it up again.
  if (first.tm_gmtoff != end.tm_gmtoff) {
    std::tm exact{};
    localtime_r(&utc, &exact);
    return exact.tm_gmtoff;
  }
  cachedHour = hour;
  cachedOffset = first.tm_gmtoff;
  return cachedOffset;
}

}  // namespace

TPosixInfo PosixOf(const struct stat& info) {
  TPosixInfo posix;
  posix.Mode = info.st_mode;
  posix.Uid = info.st_uid;
  posix.Gid = info.st_gid;
  posix.Links = static_cast<std::uint32_t>(info.st_nlink);
  posix.Device = info.st_dev;
  posix.Inode = info.st_ino;
  posix.AccessUtc = info.st_atime;
  posix.ChangeUtc = info.st_ctime;
  return posix;
}

TDateTime ToLocalTime(std::time_t utc, std::int8_t& zoneQuarterHours) {
  using namespace std::chrono;
  // An offset of -12600 seconds gives -14 quarter-hours, and -1000 seconds rounds down to -2.
  const long offset = OffsetFromUtc(utc);
  // Rounded down, as a negative offset that is not a whole quarter hour must still fit.
  zoneQuarterHours = static_cast<std::int8_t>(offset >= 0 ? offset / 900 : -((-offset + 899) / 900));
  // The calendar fields of the shifted instant, computed here: gmtime_r takes the time zone lock too.
  const sys_seconds local{seconds{utc + offset}};
  // floor rather than a plain division, so instants before 1970 still land on the right day.
  const sys_days day = floor<days>(local);
  const year_month_day date{day};
  const hh_mm_ss time{local - day};
  TDateTime out;
  out.Year = static_cast<std::uint16_t>(static_cast<int>(date.year()));
  out.Month = static_cast<std::uint16_t>(static_cast<unsigned>(date.month()));
  // The C encoding numbers Sunday as 0.
  out.DayOfWeek = static_cast<std::uint16_t>(weekday{day}.c_encoding());
  out.Day = static_cast<std::uint16_t>(static_cast<unsigned>(date.day()));
  out.Hour = static_cast<std::uint16_t>(time.hours().count());
  out.Minute = static_cast<std::uint16_t>(time.minutes().count());
  out.Second = static_cast<std::uint16_t>(time.seconds().count());
  return out;
}

// Runs ClearAll so that the root exists before any other call, as Root() reads Dirs.front().
TFileTable::TFileTable() { ClearAll(); }

void TFileTable::ClearAll() {
  // The zone is taken once here, at the moment of clearing, not at burn time.
  TimeZoneOffset = CurrentZoneQuarterHours();
  Files.clear();
  Dirs.clear();
  PathTableOrder.clear();
  EntryStore.clear();
  DirStore.clear();
  TDirEntry& root = DirStore.emplace_back();
  // The root is its own parent and has no Entry; it is first in both directory lists.
  root.Parent = &root;
  root.ShortName = "ROOT_DIR";
  Dirs.push_back(&root);
  PathTableOrder.push_back(&root);
  Prepared = false;
}

TDirEntry* TFileTable::FindChildDir(TDirEntry& directory, std::u16string_view name) {
  if (auto found = directory.ByName.find(name); found != directory.ByName.end()) {
    // An exact match that is a file does not end the search: the case-insensitive scan below may
    // still find a directory.
    if (found->second->IsDirectory()) return found->second->Directory;
  }
  // A path typed in another letter case still finds a directory, as long as no exact match exists.
  for (TFileEntry* entry = directory.FirstChild; entry != nullptr; entry = entry->Next) {
    // Linear in the child count; the first match in insertion order wins.
    if (entry->IsDirectory() && EqualIgnoringCase(entry->LongName, name)) return entry->Directory;
  }
  return nullptr;
}

TDirEntry* TFileTable::FindDir(std::u16string_view path) {
  TDirEntry* current = &Root();
  std::size_t at = 0;
  while (at < path.size()) {
    while (at < path.size() && path[at] == u'\\') ++at;
    if (at == path.size()) break;
    const std::size_t end = std::min(path.find(u'\\', at), path.size());
    current = FindChildDir(*current, path.substr(at, end - at));
    // Stops at the first component that is missing or names no directory.
    if (current == nullptr) return nullptr;
    at = end;
  }
  return current;
}

// Appends at the tail of the child list and of Files, so a file's index in Files is its order of
// creation.
TFileEntry& TFileTable::NewEntry(TDirEntry& directory) {
  TFileEntry& entry = EntryStore.emplace_back();
  if (directory.LastChild == nullptr) {
    directory.FirstChild = &entry;
  } else {
    directory.LastChild->Next = &entry;
  }
  directory.LastChild = &entry;
  ++directory.ChildCount;
  Files.push_back(&entry);
  return entry;
}

Result<TFileEntry*> TFileTable::AddEntry(TDirEntry& directory, TFindData fd, std::uint32_t importedExtent,
                                         const std::string* sourcePath) {
  // The handler runs before the name check, so a name it changes is the one checked and stored.
  if (OnAddFile) {
    bool skip = false;
    OnAddFile(sourcePath, fd, skip);
    if (skip) return MakeError("skipped: " + Utf16ToUtf8(fd.Name));
  }
  if (auto valid = CheckName(fd.Name, fd.RawName); !valid) return valid.GetError();

  // Only an exact match is a duplicate: names that differ in letter case are different files here.
  TFileEntry* entry = nullptr;
  if (auto found = directory.ByName.find(fd.Name); found != directory.ByName.end()) {
    // Without ReplaceFile a duplicate is a success that returns the existing entry unchanged.
    if (!ReplaceFile) return found->second;
    // With ReplaceFile the entry keeps its place and LongName, so the ByName key stays valid, and
    // its other fields are overwritten below.
    entry = found->second;
    if (entry->IsDirectory() != ((fd.Attributes & AttributeDirectory) != 0))
      return MakeError("a file and a directory cannot share the name " + Utf16ToUtf8(fd.Name));
  } else {
    entry = &NewEntry(directory);
    entry->LongName = std::move(fd.Name);
    // The key views entry->LongName after the move, so it lives as long as the entry.
    directory.ByName.emplace(entry->LongName, entry);
  }

  const bool isDirectory = (fd.Attributes & AttributeDirectory) != 0;
  entry->ShortName = IsoCandidateName(fd.AlternateName.empty() ? std::u16string_view(entry->LongName)
                                                               : std::u16string_view(fd.AlternateName),
                                      isDirectory ? IsoNameKind::Directory : IsoNameKind::File);
  entry->Modified = ToLocalTime(fd.LastWriteUtc, entry->ModifiedZone);
  entry->Size = isDirectory ? 0 : fd.Size;
  entry->SourcePath = sourcePath != nullptr ? *sourcePath : std::string();
  // A nonzero extent alone marks the entry as imported.
  entry->Imported = importedExtent != 0;
  entry->Extent = importedExtent;
  entry->Attributes = fd.Attributes;
  entry->ModifiedUtc = fd.LastWriteUtc;
  entry->Posix = fd.Posix;
  entry->RawName = std::move(fd.RawName);
  entry->LinkTarget = std::move(fd.LinkTarget);
  // Any change makes the table need a new layout.
  Prepared = false;
  return entry;
}

Result<TFileEntry*> TFileTable::InsertFile(TDirEntry& parent, const std::string& sourcePath,
                                           std::u16string_view shortName, std::u16string_view name) {
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file is accepted and its target's size and
  // times are used.
  if (::stat(sourcePath.c_str(), &info) != 0) return MakeError("cannot find " + sourcePath);
  if (!S_ISREG(info.st_mode)) return MakeError("not a regular file: " + sourcePath);
  TFindData fd;
  fd.Attributes = AttributeNormal;
  fd.LastWriteUtc = info.st_mtime;
  fd.Size = static_cast<std::uint64_t>(info.st_size);
  fd.Name = name;
  fd.AlternateName = shortName;
  fd.Posix = PosixOf(info);
  return AddEntry(parent, std::move(fd), 0, &sourcePath);
}

Result<TFileEntry*> TFileTable::InsertFile(std::u16string_view parentPath, const std::string& sourcePath,
                                           std::u16string_view shortName, std::u16string_view name) {
  TDirEntry* parent = FindDir(parentPath);
  if (parent == nullptr) return MakeError("no folder " + Utf16ToUtf8(parentPath) + " in the compilation");
  return InsertFile(*parent, sourcePath, shortName, name);
}

Result<TDirEntry*> TFileTable::CreateDir(TDirEntry& parent, std::u16string_view name, std::time_t modified) {
  // An existing directory of that name is returned as it is, ahead of the limit check, so
  // reopening one still works when the table is full.
  if (auto found = parent.ByName.find(name); found != parent.ByName.end()) {
    if (found->second->IsDirectory()) return found->second->Directory;
    return MakeError("a file and a directory cannot share the name " + Utf16ToUtf8(name));
  }
  // The count includes the root.
  if (Dirs.size() >= MaxDirectories)
    return MakeError("the compilation is full (" + std::to_string(MaxDirectories) +
                     " folders, as many as an ISO 9660 path table can number)");
  TFindData fd;
  fd.Attributes = AttributeDirectory;
  fd.LastWriteUtc = modified;
  fd.Name = name;
  auto added = AddEntry(parent, std::move(fd), 0, nullptr);
  if (!added) return added.GetError();
  TFileEntry* entry = *added;
  // The directory node and its entry point at each other, and the node joins both directory lists
  // at their ends.
  TDirEntry& directory = DirStore.emplace_back();
  directory.Parent = &parent;
  directory.LongName = entry->LongName;
  directory.ShortName = entry->ShortName;
  directory.Entry = entry;
  entry->Directory = &directory;
  Dirs.push_back(&directory);
  PathTableOrder.push_back(&directory);
  return &directory;
}

Result<TDirEntry*> TFileTable::CreateDir(std::u16string_view parentPath, std::u16string_view name) {
  TDirEntry* parent = FindDir(parentPath);
  if (parent == nullptr) return MakeError("no folder " + Utf16ToUtf8(parentPath) + " in the compilation");
  // The folder's time is the moment of the call.
  return CreateDir(*parent, name, std::time(nullptr));
}

std::string TFileTable::FileSourcePath(std::size_t index) const {
  // An index past the end gives an empty string instead of failing.
  return index < Files.size() ? Files[index]->SourcePath : std::string();
}

std::u16string TFileTable::FileLongName(std::size_t index) const {
  return index < Files.size() ? Files[index]->LongName : std::u16string();
}

}  // namespace velmarond::image
