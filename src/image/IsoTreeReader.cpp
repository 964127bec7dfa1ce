/*
 * Reads one session's directory tree from raw 2048-byte sectors into a TDiscTree. ReadDiscTree
 * scans the volume descriptors for the first primary, Joliet and enhanced descriptor, and looks
 * for Rock Ridge in the system use of the primary root's "." record. It then picks one tree and
 * hands that tree's root extent to a TreeReader. TreeReader::ReadDirectory parses each folder's
 * records sector by sector, filters and merges them into TDiscNode children, and then recurses
 * into the subfolders it gathered. All folder levels share the tree's Warnings, its Files and
 * Directories counts and the set of folder extents already visited, which bound the tree's size
 * and break cycles.
 */
#include "image/IsoTreeReader.h"

#include <sys/stat.h>

#include <array>
#include <memory>
#include <unordered_set>

#include "device/Bytes.h"
#include "image/TextCodec.h"
#include "image/rockridge/RockRidgeReader.h"

namespace velmarond::image {

namespace {

using device::GetLe32;
using Sector = std::array<std::uint8_t, DiscSectorBytes>;

// At most this many descriptors from sector 16 of the session on are examined, even when no
// terminator appears.
constexpr std::uint32_t MaxDescriptors = 32;
constexpr std::size_t MaxNodes = 4'000'000;
constexpr std::size_t MaxTreeDirectories = 65535;  // what a path table can number
// The fixed part of a directory record; byte 32 holds the identifier length and the identifier
// starts here.
constexpr std::size_t RecordHeader = 33;

// The root directory record's first data sector and byte length, taken from a volume descriptor.
struct Descriptor {
  std::uint32_t RootExtent = 0;
  std::uint32_t RootSize = 0;
};

// The root directory record sits at byte 156 of the descriptor: byte 157 is its extended attribute
// length in sectors, 158 its extent and 166 its data length, both read little-endian.
Descriptor DescriptorOf(const Sector& s) {
  Descriptor d;
  d.RootExtent = GetLe32(s, 158) + s[157];  // the root record's extent after its extended attributes
  d.RootSize = GetLe32(s, 166);
  return d;
}

// Joliet marks its supplementary descriptor with one of three escape sequences at byte 88; a
// supplementary descriptor of version 1 without one is not taken for Joliet.
bool IsJolietEscape(const Sector& s) {
  return s[88] == '%' && s[89] == '/' && (s[90] == '@' || s[90] == 'C' || s[90] == 'E');
}

// "NAME.EXT;1" -> "NAME.EXT"; a version is a ';' followed by digits only.
std::string_view WithoutVersion(std::string_view name) {
  // Only the last ';' can start a version, so "A;B;1" gives "A;B". An empty version ("NAME;") also
  // has no non-digit and is removed.
  const auto semicolon = name.rfind(';');
  if (semicolon == std::string_view::npos) return name;
  const auto version = name.substr(semicolon + 1);
  if (version.find_first_not_of("0123456789") != std::string_view::npos) return name;
  return name.substr(0, semicolon);
}

// The root is "/", so its children become "/NAME" rather than "//NAME".
std::string PathText(const std::string& folder, std::u16string_view name) {
  return (folder == "/" ? std::string() : folder) + "/" + Utf16ToUtf8(name);
}

class TreeReader {
 public:
  // `sharingProtocol`: the records carry system use entries, after `skip` bytes of each area.
  TreeReader(const TSectorSource& sectors, TDiscTree& tree, std::uint32_t discEnd, bool sharingProtocol,
             std::uint8_t skip)
      : Sectors(sectors), Tree(tree), DiscEnd(discEnd), SharingProtocol(sharingProtocol), SkipBytes(skip) {}

  // True when the folder held nothing but folders relocated elsewhere (the writer's "rr_moved"): it is
  // no folder of the user's and is left out.
  bool ReadDirectory(TDiscNode& node, std::uint32_t extent, std::uint32_t size, std::size_t depth,
                     const std::string& path);

 private:
  // The pieces of a multi-extent file read so far while more are expected; NextExtent is the
  // sector where the next piece must begin.
  struct Partial {
    TDiscNode Node;
    std::uint32_t NextExtent = 0;
  };

  // Keeps at most MaxWarnings messages. The one that reaches the limit is followed at once by a
  // single note, and since the list then holds MaxWarnings + 1 entries neither test matches again.
  void Warn(std::string text) {
    if (Tree.Warnings.size() < MaxWarnings) Tree.Warnings.push_back(std::move(text));
    if (Tree.Warnings.size() == MaxWarnings) Tree.Warnings.push_back("more problems were found; they are not listed");
  }
  std::u16string DecodeName(std::span<const std::uint8_t> id, bool isDirectory) const;
  // True when the sectors from `extent` that cover `size` bytes end by DiscEnd: extent 100 with
  // 4097 bytes needs 3 sectors, end 103, accepted when DiscEnd is at least 103. With DiscEnd 0
  // only the 32-bit sector address range bounds it.
  bool InVolume(std::uint32_t extent, std::uint64_t size) const {
    const std::uint64_t end = std::uint64_t{extent} + (size + DiscSectorBytes - 1) / DiscSectorBytes;
    return DiscEnd == 0 ? end <= std::uint64_t{UINT32_MAX} + 1 : end <= DiscEnd;
  }
  std::optional<std::uint32_t> SizeFromSelfRecord(std::uint32_t extent);

  static constexpr std::size_t MaxWarnings = 200;
  const TSectorSource& Sectors;
  TDiscTree& Tree;
  std::uint32_t DiscEnd;
  bool SharingProtocol;
  std::uint8_t SkipBytes;
  // Extents of the folders read so far, shared by the whole recursion.
  std::unordered_set<std::uint32_t> Visited;
  // Makes sure the entry limit is reported once, although every folder read after it meets the
  // limit again.
  bool LimitReported = false;
};

// Joliet identifiers are big-endian UCS-2 pairs, and an odd last byte is dropped. Other trees
// decode the bytes as UTF-8 after removing the version.
std::u16string TreeReader::DecodeName(std::span<const std::uint8_t> id, bool isDirectory) const {
  if (Tree.Names == TDiscNames::Joliet) {
    std::u16string name;
    for (std::size_t i = 0; i + 1 < id.size(); i += 2) {
      const char16_t unit = static_cast<char16_t>((id[i] << 8) | id[i + 1]);
      if (unit == u';') break;  // Joliet names carry no ';' of their own: the version follows it
      name.push_back(unit);
    }
    return name;
  }
  // Bytes that are not valid UTF-8 still decode, each to the code point of its byte value.
  std::string_view bytes(reinterpret_cast<const char*>(id.data()), id.size());
  bytes = WithoutVersion(bytes);
  // A primary name without an extension ends in the separator ("README."), which is no part of the name.
  if (Tree.Names != TDiscNames::Enhanced && !isDirectory && bytes.size() > 1 && bytes.back() == '.')
    bytes.remove_suffix(1);
  return Utf8ToUtf16(bytes);
}

// A folder's "." record comes first in its first sector and gives the folder's own length at byte
// 10. This is needed for a relocated folder, whose CL entry carries only its extent. The result is
// nullopt when the sector cannot be read or its first record is too short.
std::optional<std::uint32_t> TreeReader::SizeFromSelfRecord(std::uint32_t extent) {
  Sector sector{};
  if (!Sectors(extent, sector) || sector[0] < RecordHeader + 1) return std::nullopt;
  return GetLe32(sector, 10);
}

bool TreeReader::ReadDirectory(TDiscNode& node, std::uint32_t extent, std::uint32_t size, std::size_t depth,
                               const std::string& path) {
  // Depth counts from 0 at the root.
  if (depth > MaxImportDepth) {
    Warn("\"" + path + "\" lies deeper than " + std::to_string(MaxImportDepth) +
         " folder levels: it and what it holds are not imported");
    return false;
  }
  // A second record that points at the same extent, whether through a loop or a shared folder,
  // keeps an empty folder entry and a warning, so no folder is read twice.
  if (!Visited.insert(extent).second) {
    Warn("folder \"" + path + "\" points at a folder read already (sector " + std::to_string(extent) +
         "): not read again");
    return false;
  }
  // A length past the end of the disc, or beyond what any folder needs, is damage: what lies before
  // that end is read.
  std::uint32_t readable = MaxDirectoryBytes;
  if (DiscEnd != 0) {
    // Example: DiscEnd 1000 and extent 998 leave 2 × 2048 = 4096 readable bytes; an extent at or
    // past DiscEnd leaves 0.
    const std::uint64_t left = extent < DiscEnd ? std::uint64_t{DiscEnd - extent} * DiscSectorBytes : 0;
    readable = static_cast<std::uint32_t>(std::min<std::uint64_t>(readable, left));
  }
  if (size > readable) {
    Warn("folder \"" + path + "\" claims " + std::to_string(size) + " bytes of records: only the first " +
         std::to_string(readable) + " are read");
    size = readable;
  }
  // Subfolders are recorded by index into node.Children and read only after the loop, because the
  // vector grows while records are added and references into it would not stay valid.
  struct Subfolder {
    std::size_t Index;
    std::uint32_t Extent, Size;
  };
  std::vector<Subfolder> subfolders;
  std::optional<Partial> partial;
  std::size_t relocated = 0;
  auto sector = std::make_unique<Sector>();
  // Sectors are rounded up: 5000 bytes take 3 sectors.
  const std::uint32_t sectorCount = static_cast<std::uint32_t>((std::uint64_t{size} + DiscSectorBytes - 1) / DiscSectorBytes);
  for (std::uint32_t s = 0; s < sectorCount; ++s) {
    // A drive may take long over every unreadable sector: the folder's reading stops at the first one.
    if (!Sectors(extent + s, *sector)) {
      Warn("sector " + std::to_string(extent + s) + " of folder \"" + path +
           "\" cannot be read: the entries from there on are missing");
      break;
    }
    const std::span<const std::uint8_t> bytes(*sector);
    // Only the last sector is cut to the size's remainder: 5000 bytes leave 5000 − 4096 = 904
    // bytes in the third sector.
    const std::size_t end = s + 1 == sectorCount && size % DiscSectorBytes ? size % DiscSectorBytes : DiscSectorBytes;
    std::size_t at = 0;
    while (at < end) {
      const std::size_t length = bytes[at];
      if (length == 0) break;  // the rest of the sector is unused; records never cross a sector
      // A record must hold the header and at least one identifier byte, end within the sector, and
      // have room for its identifier length, so the reads at byte 32 and of the identifier stay
      // inside it.
      if (length < RecordHeader + 1 || at + length > DiscSectorBytes || RecordHeader + bytes[at + 32] > length) {
        Warn("damaged record in folder \"" + path + "\" (sector " + std::to_string(extent + s) + ", byte " +
             std::to_string(at) + "): the rest of that sector is skipped");
        break;
      }
      const auto record = bytes.subspan(at, length);
      at += length;
      const std::uint8_t idLength = record[32];
      const auto id = record.subspan(RecordHeader, idLength);
      // "." and ".." carry the single identifier bytes 0 and 1.
      if (idLength == 1 && id[0] <= 1) continue;  // "." and ".."
      const std::uint8_t flags = record[25];
      if (flags & 0x04) continue;  // an associated file belongs to the file of the same name
      // The limit is checked before each entry is taken. Once it is reached, this folder stops and
      // returns false, leaving unread the subfolders it gathered so far, and each later folder
      // stops at its first entry.
      if (Tree.Files + Tree.Directories >= MaxNodes || Tree.Directories >= MaxTreeDirectories) {
        if (!LimitReported) Warn("the session holds more entries than a compilation can take: the rest is not imported");
        LimitReported = true;
        return false;
      }

      rockridge::TSystemUse rr;
      if (SharingProtocol) {
        // System use follows the identifier, then a pad byte present when the identifier length is
        // even, then the SP skip bytes. A 10-byte identifier with skip 0 puts it at 33 + 10 + 1 =
        // 44.
        const std::size_t systemUse = RecordHeader + idLength + (idLength % 2 == 0 ? 1 : 0) + SkipBytes;
        if (systemUse < length) rr = rockridge::ReadSystemUse(record.subspan(systemUse), Sectors);
      }
      bool isDirectory = (flags & 0x02) != 0;
      // The data begins after the extended attribute record, whose length in sectors is byte 1.
      std::uint32_t dataExtent = GetLe32(record, 2) + record[1];
      std::uint64_t dataSize = GetLe32(record, 10);
      if (rr.Relocated) {  // shown where its CL entry stands
        // This count lets a folder that is left empty only by relocations be recognised at the
        // end.
        ++relocated;
        continue;
      }
      // A CL entry stands in for a relocated folder. Its real extent comes from the entry and its
      // length from that folder's own "." record; the length is 0 when that record is unreadable,
      // which the folder check below refuses.
      if (rr.ChildLink) {
        isDirectory = true;
        dataExtent = *rr.ChildLink;
        dataSize = SizeFromSelfRecord(dataExtent).value_or(0);
      }
      TDiscNode child;
      // Rock Ridge names are used only when the chosen tree is the Rock Ridge one.
      child.Name = Tree.Names == TDiscNames::RockRidge && rr.Name ? Utf8ToUtf16(*rr.Name) : DecodeName(id, isDirectory);
      const std::string childPath = PathText(path, child.Name);
      if (rr.Damaged) Warn("damaged Rock Ridge entries on \"" + childPath + "\": what could be read is used");
      // "/" and NUL cannot stand in a path component, and "." and ".." would address other
      // folders.
      if (child.Name.empty() || child.Name == u"." || child.Name == u".." ||
          child.Name.find_first_of(std::u16string_view(u"/\0", 2)) != std::u16string::npos) {
        Warn("an entry of folder \"" + path + "\" has no usable name: not imported");
        continue;
      }
      child.IsDirectory = isDirectory;
      child.Extent = dataExtent;
      child.Size = isDirectory ? 0 : dataSize;
      // When Rock Ridge gives no modification time, the 7-byte recording date at byte 18 of the
      // record serves; the time is 0 when ShortDate yields none.
      child.ModifiedUtc = rr.Modified ? *rr.Modified : ShortDate(record.subspan(18, 7)).value_or(0);
      child.Mode = rr.Mode;
      child.Uid = rr.Uid;
      child.Gid = rr.Gid;
      child.AccessedUtc = rr.Accessed;
      child.ChangedUtc = rr.Changed;
      // A link becomes a file entry of size 0 counted in Files; its target must be non-empty and
      // free of NUL.
      if (rr.SymbolicLink && !isDirectory) {
        if (rr.LinkTarget.empty() || rr.LinkTarget.find('\0') != std::string::npos) {
          Warn("symbolic link \"" + childPath + "\" has no usable target: not imported");
          continue;
        }
        child.LinkTarget = std::move(rr.LinkTarget);
        child.Size = 0;
        node.Children.push_back(std::move(child));
        ++Tree.Files;
        continue;
      }
      // This covers a symbolic link flagged as a folder and any mode that is neither a regular
      // file nor a folder.
      if (rr.SymbolicLink || (rr.Mode && !S_ISREG(*rr.Mode) && !S_ISDIR(*rr.Mode))) {
        Warn("\"" + childPath + "\" is a special file: not imported");
        continue;
      }
      if (rr.Compressed) {
        Warn("\"" + childPath + "\" is stored compressed: not imported");
        continue;
      }
      // Bytes 26 and 27 are the file unit size and the interleave gap; either one nonzero means
      // the data is interleaved.
      if (record[26] != 0 || record[27] != 0) {
        Warn("\"" + childPath + "\" is recorded interleaved: not imported");
        continue;
      }
      if (isDirectory) {
        // Only the folder's first sector is checked here, and its length is cut later against
        // DiscEnd. A zero length also comes from an unreadable CL target.
        if (!InVolume(dataExtent, DiscSectorBytes) || dataSize == 0) {
          Warn("folder \"" + childPath + "\" points outside the volume: not imported");
          continue;
        }
        subfolders.push_back({node.Children.size(), dataExtent, static_cast<std::uint32_t>(dataSize)});
        node.Children.push_back(std::move(child));
        ++Tree.Directories;
        continue;
      }
      // The pieces of a file larger than one extent follow each other, each but the last marked.
      const bool continues = (flags & 0x80) != 0;
      // A piece continues the pending file only when it has the same name and starts where the
      // previous piece ended: a piece at 500 of 4096 bytes makes 502 the next extent. The merged
      // node keeps the first piece's extent, date and attributes.
      if (partial && partial->Node.Name == child.Name) {
        if (dataExtent != partial->NextExtent) {
          Warn("the pieces of \"" + childPath + "\" do not follow each other on the disc: not imported");
          partial.reset();
          continue;
        }
        partial->Node.Size += dataSize;
        child = std::move(partial->Node);
        partial.reset();
      } else if (partial) {
        // A file of a different name ends the pending file, which then lacks its last piece.
        Warn("\"" + PathText(path, partial->Node.Name) + "\" misses its last piece: not imported");
        partial.reset();
      }
      if (continues) {
        // Every piece but the last must fill whole sectors, or NextExtent would not land on the
        // next piece.
        if (dataSize % DiscSectorBytes != 0) {
          Warn("a piece of \"" + childPath + "\" does not fill its sectors: not imported");
          continue;
        }
        partial = Partial{std::move(child), static_cast<std::uint32_t>(dataExtent + dataSize / DiscSectorBytes)};
        continue;
      }
      const std::uint32_t firstExtent = child.Extent;
      // An empty file is not bounds-checked, so its extent may be any value.
      if (child.Size > 0 && !InVolume(firstExtent, child.Size)) {
        Warn("\"" + childPath + "\" points outside the volume: not imported");
        continue;
      }
      node.Children.push_back(std::move(child));
      ++Tree.Files;
    }
  }
  // A piece still pending when the folder ends never got its last piece.
  if (partial) Warn("\"" + PathText(path, partial->Node.Name) + "\" misses its last piece: not imported");
  std::vector<std::size_t> movedOut;
  for (const Subfolder& folder : subfolders) {
    TDiscNode& child = node.Children[folder.Index];
    // A subfolder is dropped only when its reading returned true and it holds nothing. Folders
    // refused by depth or repetition return false and stay as empty entries.
    if (ReadDirectory(child, folder.Extent, folder.Size, depth + 1, PathText(path, child.Name)) && child.Children.empty())
      movedOut.push_back(folder.Index);
  }
  // Entries are erased from the back so the indices still to erase stay valid.
  for (auto index = movedOut.rbegin(); index != movedOut.rend(); ++index) {
    node.Children.erase(node.Children.begin() + static_cast<std::ptrdiff_t>(*index));
    --Tree.Directories;
  }
  // A folder counts as moved out only when it had at least one relocated entry and nothing else
  // remains in it.
  return relocated > 0 && node.Children.empty();
}

}  // namespace

const char* DiscNamesText(TDiscNames names) {
  switch (names) {
    case TDiscNames::RockRidge: return "Rock Ridge";
    case TDiscNames::Joliet: return "Joliet";
    case TDiscNames::Enhanced: return "ISO 9660:1999";
    case TDiscNames::Primary: return "ISO 9660";
  }
  return "";
}

// Fails only when sector 16 of the session cannot be read, when no descriptor is found, or when
// the chosen root's first sector cannot be read; every other problem becomes a warning.
Result<TDiscTree> ReadDiscTree(const TSectorSource& sectors, std::uint32_t sessionStart, std::uint32_t discEnd) {
  std::optional<Descriptor> primary, joliet, enhanced;
  Sector sector{};
  for (std::uint32_t i = 0; i < MaxDescriptors; ++i) {
    if (!sectors(sessionStart + 16 + i, sector)) {
      if (i == 0) return MakeError("the volume descriptors at sector " + std::to_string(sessionStart + 16) + " cannot be read");
      break;
    }
    // The descriptor set ends at the first sector without the standard identifier, or at the
    // terminator, type 255.
    if (std::string_view(reinterpret_cast<const char*>(&sector[1]), 5) != "CD001") break;
    const std::uint8_t type = sector[0];
    if (type == 255) break;
    // Only the first descriptor of each kind is kept. Type 2 is supplementary: version 1 with a
    // Joliet escape is Joliet, and version 2 is the enhanced ISO 9660:1999 tree.
    if (type == 1 && !primary) primary = DescriptorOf(sector);
    if (type == 2 && sector[6] == 1 && IsJolietEscape(sector) && !joliet) joliet = DescriptorOf(sector);
    if (type == 2 && sector[6] == 2 && !enhanced) enhanced = DescriptorOf(sector);
  }
  if (!primary && !joliet && !enhanced)
    return MakeError("no ISO 9660 volume in the session at sector " + std::to_string(sessionStart));

  TDiscTree tree;
  std::uint8_t skip = 0;
  bool sharingProtocol = false;
  // Rock Ridge announces itself in the system use of the primary root's "." record.
  if (primary && sectors(primary->RootExtent, sector) && sector[0] >= RecordHeader + 1 && sector[0] > 34) {
    const auto self = std::span<const std::uint8_t>(sector).subspan(34, sector[0] - 34u);
    const rockridge::TSystemUse rr = rockridge::ReadSystemUse(self, sectors);
    sharingProtocol = rr.SharingProtocol;
    skip = rr.SkipBytes;
    if (rr.SharingProtocol && rr.RockRidge) tree.Names = TDiscNames::RockRidge;
  }
  // chosen is null only when there is no primary descriptor; then the check above guarantees a
  // Joliet or enhanced descriptor, and the branch below takes it.
  const Descriptor* chosen = primary ? &*primary : nullptr;
  if (tree.Names != TDiscNames::RockRidge) {
    if (joliet) {
      tree.Names = TDiscNames::Joliet;
      chosen = &*joliet;
    } else if (enhanced) {
      tree.Names = TDiscNames::Enhanced;
      chosen = &*enhanced;
    } else {
      tree.Names = TDiscNames::Primary;
    }
  }
  tree.Root.IsDirectory = true;
  tree.Root.Extent = chosen->RootExtent;
  if (!sectors(chosen->RootExtent, sector))
    return MakeError("the root folder of the session (sector " + std::to_string(chosen->RootExtent) + ") cannot be read");

  // System use is parsed only in a Rock Ridge tree, so Joliet and enhanced records are read
  // without it.
  TreeReader reader(sectors, tree, discEnd, sharingProtocol && tree.Names == TDiscNames::RockRidge, skip);
  // The root's return value is ignored, so the root is never dropped.
  reader.ReadDirectory(tree.Root, chosen->RootExtent, chosen->RootSize, 0, "/");
  return tree;
}

}  // namespace velmarond::image
