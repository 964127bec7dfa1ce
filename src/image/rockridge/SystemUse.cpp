#include "image/rockridge/SystemUse.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "image/IsoStructs.h"
#include "image/TextCodec.h"

namespace velmarond::image::rockridge {
namespace {

constexpr std::size_t MaxEntryBytes = 255;
constexpr std::size_t EntryHeadBytes = 5;  // signature, length, version, flags
constexpr std::uint32_t ModeDirectory = 0040000, ModeFile = 0100000, ModeLink = 0120000;
constexpr std::time_t EmptyRootTime = 315532800;  // 1980-01-01, the earliest date the records know

// The identification of the extension, as the root's extension reference entry carries it.
constexpr std::string_view ExtensionId = "RRIP_1991A";
constexpr std::string_view ExtensionDescriptor =
    "THE ROCK RIDGE INTERCHANGE PROTOCOL PROVIDES SUPPORT FOR POSIX FILE SYSTEM SEMANTICS";
constexpr std::string_view ExtensionSource =
    "PLEASE CONTACT DISC PUBLISHER FOR SPECIFICATION SOURCE.  SEE PUBLISHER IDENTIFIER IN PRIMARY VOLUME "
    "DESCRIPTOR FOR CONTACT INFORMATION.";

class TEntries {
 public:
  std::vector<std::uint8_t> Bytes;
  // Starts an entry; its length byte is fixed by End.
  void Begin(const char* signature) {
    Start = Bytes.size();
    Bytes.push_back(static_cast<std::uint8_t>(signature[0]));
    Bytes.push_back(static_cast<std::uint8_t>(signature[1]));
    Bytes.push_back(0);
    Bytes.push_back(1);  // version
  }
  void End() { Bytes[Start + 2] = static_cast<std::uint8_t>(Bytes.size() - Start); }
  void Byte(std::uint8_t value) { Bytes.push_back(value); }
  void Both32(std::uint32_t value) {
    std::uint8_t both[8];
    PutLittle32(both, value);
    PutBig32(both + 4, value);
    Bytes.insert(Bytes.end(), both, both + 8);
  }
  void Text(std::string_view text) { Bytes.insert(Bytes.end(), text.begin(), text.end()); }

 private:
  std::size_t Start = 0;
};

// What a record says about the file it stands for.
struct TNode {
  std::uint32_t Mode = 0;
  std::uint32_t Links = 1;
  std::uint32_t Uid = 0;
  std::uint32_t Gid = 0;
  std::uint32_t Serial = 0;
  std::time_t Modified = 0, Accessed = 0, Changed = 0;
};

std::uint32_t SubdirectoryCount(const TDirEntry& directory) {
  std::uint32_t count = 0;
  for (const TFileEntry* entry = directory.FirstChild; entry != nullptr; entry = entry->Next) count += entry->IsDirectory();
  return count;
}

std::time_t RootTime(const TDirEntry& root) {
  std::time_t newest = 0;
  bool any = false;
  for (const TFileEntry* entry = root.FirstChild; entry != nullptr; entry = entry->Next) {
    newest = any ? std::max(newest, entry->ModifiedUtc) : entry->ModifiedUtc;
    any = true;
  }
  return any ? newest : EmptyRootTime;
}

// Permissions as users expect of a disc (everything readable, execute bits kept where the source has
// any, nothing writable, owned by root), or the source's own.
std::uint32_t Permissions(std::uint32_t sourceMode, std::uint32_t type, TOwnership ownership) {
  if (type == ModeLink) return 0777;
  if (ownership == TOwnership::Source && sourceMode != 0) return sourceMode & 07777;
  if (type == ModeDirectory) return 0555;
  return 0444 | ((sourceMode & 0111) != 0 ? 0111 : 0);
}

TNode NodeOf(const TEngineState& state, const TDirEntry* directory, const TFileEntry* entry) {
  const TOwnership ownership = state.Options.Ownership;
  TNode node;
  if (entry == nullptr) {  // the root; the relocation folder is one of its folders too
    node.Mode = ModeDirectory | 0555;
    node.Links = 2 + SubdirectoryCount(*directory) + (state.IsoTree.Relocates() ? 1 : 0);
    node.Serial = 1;
    node.Modified = node.Accessed = node.Changed = RootTime(*directory);
    return node;
  }
  const std::uint32_t type = entry->IsDirectory() ? ModeDirectory : (entry->IsSymbolicLink() ? ModeLink : ModeFile);
  node.Mode = type | Permissions(entry->Posix.Mode, type, ownership);
  node.Links = entry->IsDirectory() ? 2 + SubdirectoryCount(*entry->Directory) : entry->LinkCount;
  if (ownership == TOwnership::Source) {
    node.Uid = entry->Posix.Uid;
    node.Gid = entry->Posix.Gid;
  }
  node.Serial = entry->Serial;
  node.Modified = entry->ModifiedUtc;
  node.Accessed = entry->Posix.AccessUtc != 0 ? entry->Posix.AccessUtc : entry->ModifiedUtc;
  node.Changed = entry->Posix.ChangeUtc != 0 ? entry->Posix.ChangeUtc : entry->ModifiedUtc;
  return node;
}

// A seven-byte recording date in UTC; years outside what the format holds are clamped to its ends.
void AppendDate(TEntries& out, std::time_t utc) {
  using namespace std::chrono;
  const sys_seconds at{seconds{utc}};
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss time{at - day};
  const int year = static_cast<int>(date.year());
  if (year < 1900) {
    out.Text(std::string_view("\0\1\1\0\0\0\0", 7));
    return;
  }
  if (year > 2155) {
    out.Text(std::string_view("\xFF\x0C\x1F\x17\x3B\x3B\0", 7));
    return;
  }
  out.Byte(static_cast<std::uint8_t>(year - 1900));
  out.Byte(static_cast<std::uint8_t>(static_cast<unsigned>(date.month())));
  out.Byte(static_cast<std::uint8_t>(static_cast<unsigned>(date.day())));
  out.Byte(static_cast<std::uint8_t>(time.hours().count()));
  out.Byte(static_cast<std::uint8_t>(time.minutes().count()));
  out.Byte(static_cast<std::uint8_t>(time.seconds().count()));
  out.Byte(0);
}

void AppendPosix(TEntries& out, const TNode& node) {
  out.Begin("PX");
  out.Both32(node.Mode);
  out.Both32(node.Links);
  out.Both32(node.Uid);
  out.Both32(node.Gid);
  out.Both32(node.Serial);
  out.End();
  out.Begin("TF");
  out.Byte(0x02 | 0x04 | 0x08);  // modification, access, attribute change
  AppendDate(out, node.Modified);
  AppendDate(out, node.Accessed);
  AppendDate(out, node.Changed);
  out.End();
}

// The full name, in as many entries as it needs; every one but the last says that the name goes on.
// Pieces end at character boundaries: the kernel shows at most 253 bytes of a name, dropping the piece
// that would pass them, and what it keeps stays whole characters.
void AppendName(TEntries& out, std::string_view name) {
  constexpr std::size_t room = MaxEntryBytes - EntryHeadBytes;
  do {
    std::size_t piece = std::min(name.size(), room);
    if (piece < name.size()) {
      const std::size_t whole = Utf8PrefixLength(name, room);
      if (whole > 0) piece = whole;
    }
    out.Begin("NM");
    out.Byte(piece < name.size() ? 0x01 : 0x00);
    out.Text(name.substr(0, piece));
    out.End();
    name.remove_prefix(piece);
  } while (!name.empty());
}

// The link target as path components: "/" starts at the root, "." and ".." are marked, a component
// longer than an entry holds goes on in the next piece.
void AppendLink(TEntries& out, std::string_view target) {
  struct TComponent {
    std::uint8_t Flags;
    std::string_view Text;
  };
  std::vector<TComponent> components;
  if (!target.empty() && target.front() == '/') components.push_back({0x08, {}});
  while (!target.empty()) {
    const std::size_t slash = std::min(target.find('/'), target.size());
    const std::string_view part = target.substr(0, slash);
    target.remove_prefix(std::min(slash + 1, target.size()));
    if (part.empty()) continue;
    if (part == ".") {
      components.push_back({0x02, {}});
    } else if (part == "..") {
      components.push_back({0x04, {}});
    } else {
      components.push_back({0x00, part});
    }
  }
  constexpr std::size_t room = MaxEntryBytes - EntryHeadBytes;
  std::vector<std::vector<std::uint8_t>> pieces(1);
  for (const TComponent& component : components) {
    std::string_view text = component.Text;
    do {
      if (pieces.back().size() + 2 >= room) pieces.emplace_back();
      const std::size_t piece = std::min(text.size(), room - pieces.back().size() - 2);
      std::vector<std::uint8_t>& at = pieces.back();
      at.push_back(static_cast<std::uint8_t>(component.Flags | (piece < text.size() ? 0x01 : 0x00)));
      at.push_back(static_cast<std::uint8_t>(piece));
      at.insert(at.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(piece));
      text.remove_prefix(piece);
    } while (!text.empty());
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    out.Begin("SL");
    out.Byte(i + 1 < pieces.size() ? 0x01 : 0x00);
    out.Bytes.insert(out.Bytes.end(), pieces[i].begin(), pieces[i].end());
    out.End();
  }
}

// A child link (CL) or parent link (PL): where a moved folder, or the parent of one, really is.
void AppendLocation(TEntries& out, const char* signature, std::uint32_t sector) {
  out.Begin(signature);
  out.Both32(sector);
  out.End();
}

void AppendContinuation(std::vector<std::uint8_t>& out, std::uint32_t sector, std::uint32_t offset,
                        std::uint32_t length) {
  TEntries ce;
  ce.Begin("CE");
  ce.Both32(sector);
  ce.Both32(offset);
  ce.Both32(length);
  ce.End();
  out.insert(out.end(), ce.Bytes.begin(), ce.Bytes.end());
}

// Whole entries from `at` on that fit in `room` bytes.
std::size_t FittingEntries(const std::vector<std::uint8_t>& entries, std::size_t at, std::size_t room) {
  std::size_t end = at;
  while (end < entries.size() && end + entries[end + 2] - at <= room) end += entries[end + 2];
  return end;
}

// Puts `entries[from..]` into the continuation areas, chained when they fill more than one sector,
// and returns the continuation entry that leads there.
std::vector<std::uint8_t> Continue(const std::vector<std::uint8_t>& entries, std::size_t from, TContinuationArea& area) {
  std::vector<std::uint8_t> lead;
  std::vector<std::uint8_t>* previous = &lead;
  std::vector<std::uint8_t> chunk;
  std::uint32_t previousOffset = 0;
  bool first = true;
  while (from < entries.size()) {
    std::size_t end = FittingEntries(entries, from, SectorBytes);
    if (end < entries.size()) end = FittingEntries(entries, from, SectorBytes - ContinuationEntryBytes);
    const std::size_t length = end - from + (end < entries.size() ? ContinuationEntryBytes : 0);
    const std::uint32_t offset = area.Reserve(length);
    AppendContinuation(*previous, area.FirstSector + offset / SectorBytes, offset % SectorBytes,
                       static_cast<std::uint32_t>(length));
    if (!first && area.Bytes != nullptr) {
      std::copy(chunk.begin(), chunk.end(), area.Bytes->begin() + previousOffset);
    }
    chunk.assign(entries.begin() + static_cast<std::ptrdiff_t>(from), entries.begin() + static_cast<std::ptrdiff_t>(end));
    previous = &chunk;
    previousOffset = offset;
    first = false;
    from = end;
  }
  if (area.Bytes != nullptr) std::copy(chunk.begin(), chunk.end(), area.Bytes->begin() + previousOffset);
  return lead;
}

}  // namespace

std::uint32_t TContinuationArea::Reserve(std::size_t bytes) {
  if (Used % SectorBytes + bytes > SectorBytes) Used += SectorBytes - Used % SectorBytes;
  const std::uint32_t offset = Used;
  Used += static_cast<std::uint32_t>(bytes);
  if (Bytes != nullptr && Bytes->size() < Used) Bytes->resize((Used + SectorBytes - 1) / SectorBytes * SectorBytes);
  return offset;
}

std::vector<std::uint8_t> SystemUse(const TEngineState& state, const TDirEntry& directory, const TFileEntry* entry,
                                    TRecordRole role, std::size_t room, TContinuationArea& area) {
  TEntries out;
  const bool root = directory.IsRoot();
  if (role == TRecordRole::Self && root) {
    out.Begin("SP");
    out.Byte(0xBE);
    out.Byte(0xEF);
    out.Byte(0);  // no bytes to skip before the entries of a record
    out.End();
  }
  if (role != TRecordRole::Self && role != TRecordRole::Parent) {
    AppendPosix(out, NodeOf(state, entry->IsDirectory() ? entry->Directory : nullptr, entry));
    // The relocation marks come before the name, so that they stay in the record itself with short names.
    if (role == TRecordRole::StandIn) AppendLocation(out, "CL", IsoExtent(state, *entry->Directory));
    if (role == TRecordRole::Relocated) {
      out.Begin("RE");
      out.End();
    }
    AppendName(out, entry->RawName.empty() ? Utf16ToUtf8(entry->LongName) : entry->RawName);
    if (entry->IsSymbolicLink()) AppendLink(out, entry->LinkTarget);
  } else {
    // A ".." tells of the folder's real parent, also where the ISO tree puts the folder elsewhere.
    const TDirEntry& node = role == TRecordRole::Self ? directory : *directory.Parent;
    AppendPosix(out, NodeOf(state, &node, node.IsRoot() ? nullptr : node.Entry));
    if (role == TRecordRole::Parent && directory.IsMoved()) AppendLocation(out, "PL", IsoExtent(state, node));
  }
  if (role == TRecordRole::Self && root) {
    out.Begin("ER");
    out.Byte(static_cast<std::uint8_t>(ExtensionId.size()));
    out.Byte(static_cast<std::uint8_t>(ExtensionDescriptor.size()));
    out.Byte(static_cast<std::uint8_t>(ExtensionSource.size()));
    out.Byte(1);  // extension version
    out.Text(ExtensionId);
    out.Text(ExtensionDescriptor);
    out.Text(ExtensionSource);
    out.End();
  }
  if (out.Bytes.size() <= room) return std::move(out.Bytes);
  const std::size_t inline_ = FittingEntries(out.Bytes, 0, room - ContinuationEntryBytes);
  std::vector<std::uint8_t> result(out.Bytes.begin(), out.Bytes.begin() + static_cast<std::ptrdiff_t>(inline_));
  const std::vector<std::uint8_t> lead = Continue(out.Bytes, inline_, area);
  result.insert(result.end(), lead.begin(), lead.end());
  return result;
}

void NumberNodes(TFileTable& table) {
  std::map<std::pair<std::uint64_t, std::uint64_t>, TFileEntry*> firstOfSource;
  std::uint32_t serial = 1;  // the root's
  for (TFileEntry* entry : table.FilesInOrder()) {
    entry->SharesDataOf = nullptr;
    entry->LinkCount = 1;
    entry->Serial = ++serial;
    const bool linkable = !entry->IsDirectory() && !entry->IsSymbolicLink() && !entry->Imported &&
                          !entry->SourcePath.empty() && entry->Posix.Links > 1 && entry->Posix.Inode != 0;
    if (!linkable) continue;
    auto [found, added] = firstOfSource.try_emplace({entry->Posix.Device, entry->Posix.Inode}, entry);
    if (added) continue;
    TFileEntry* first = found->second;
    // A file that changed size between its scans is no longer one file; it keeps its own copy.
    if (first->Size != entry->Size) continue;
    entry->SharesDataOf = first;
    entry->Serial = first->Serial;
    ++first->LinkCount;
  }
  for (TFileEntry* entry : table.FilesInOrder()) {
    if (entry->SharesDataOf != nullptr) entry->LinkCount = entry->SharesDataOf->LinkCount;
  }
}

}  // namespace velmarond::image::rockridge
