// The Rock Ridge entries of the ISO tree, read back from the header the engine builds: what the kernel
// and other readers find in each record and its continuation areas.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "image/IsoHeader.h"
#include "image/IsoLayout.h"
#include "image/IsoStructs.h"
#include "image/IsoTreeReader.h"
#include "image/SessionImport.h"
#include "image/TextCodec.h"

namespace velmarond::image {
namespace {

// Reads the little-endian half of a both-byte-order field. The top byte is widened before its
// shift, so a value of 0x80 or more does not shift into the sign bit of an int.
std::uint32_t Little32(const std::uint8_t* at) { return at[0] | at[1] << 8 | at[2] << 16 | std::uint32_t(at[3]) << 24; }

// One system use entry. Data[0] is the first payload byte, so PX's mode starts at Data[0] and NM's
// flags byte is Data[0].
struct TEntry {
  std::string Signature;
  std::vector<std::uint8_t> Data;  // after the four header bytes
};

// One record as a reader sees it: its identifier, extent and the system use entries, continuation areas
// followed.
struct TRecordView {
  // Bytes 33 onward of the record, taken as raw bytes: 0x00 and 0x01 are the "." and ".." records.
  std::string Identifier;
  // Little-endian half of bytes 2 to 9 of the record. Length below comes from bytes 10 to 17 in
  // the same way.
  std::uint32_t Extent = 0;
  std::uint32_t Length = 0;
  // Byte 0 of the record, at most 255 since it is one byte.
  std::uint8_t RecordLength = 0;
  // Entries from the record and from every continuation area it chains to, in reading order. CE
  // entries themselves are not kept here.
  std::vector<TEntry> Entries;
  // Unlike Entries, this keeps the CE signature and ignores continuation areas, so a test can see
  // what had to stay in the record.
  std::vector<std::string> InRecord;  // signatures of the entries in the record itself

  // Returns the first entry with that signature, or nullptr when the record has none.
  const TEntry* Find(const std::string& signature) const {
    for (const TEntry& e : Entries)
      if (e.Signature == signature) return &e;
    return nullptr;
  }
  // Joins every NM entry, skipping each one's flags byte, so a name split over the record and its
  // continuation areas comes back whole.
  std::string Name() const {
    std::string name;
    for (const TEntry& e : Entries)
      if (e.Signature == "NM") name.append(e.Data.begin() + 1, e.Data.end());
    return name;
  }
  // Mode, Links and Uid dereference Find's result unchecked, so they need a PX entry. PX holds
  // 8-byte both-byte-order fields: mode at 0, links at 8, uid at 16.
  std::uint32_t Mode() const { return Little32(Find("PX")->Data.data()); }
  std::uint32_t Links() const { return Little32(Find("PX")->Data.data() + 8); }
  std::uint32_t Uid() const { return Little32(Find("PX")->Data.data() + 16); }
};

// Holds a reference to the state's header bytes, so the state must outlive the reader and its
// header must not be rebuilt meanwhile.
class THeaderReader {
 public:
  explicit THeaderReader(const TEngineState& state) : Header(state.Header) {}

  // The records of the directory extent at `sector` (absolute; the image starts at sector 0).
  std::vector<TRecordView> Directory(std::uint32_t sector, std::uint32_t bytes) {
    std::vector<TRecordView> records;
    for (std::uint32_t at = sector * SectorBytes; at < sector * SectorBytes + bytes;) {
      // A zero length byte means the rest of the sector is padding. With 2048-byte sectors, an
      // offset 1900 bytes into sector 20 jumps to the start of sector 21.
      const std::uint8_t length = Header.at(at);
      if (length == 0) {
        at = (at / SectorBytes + 1) * SectorBytes;
        continue;
      }
      // Records may not straddle a sector boundary, which is why the zero-length padding above
      // exists.
      EXPECT_LE(at % SectorBytes + length, SectorBytes) << "a record crosses a sector";
      TRecordView record;
      record.RecordLength = length;
      record.Extent = Little32(&Header[at + 2]);
      record.Length = Little32(&Header[at + 10]);
      const std::uint8_t idLength = Header[at + 32];
      record.Identifier.assign(Header.begin() + at + 33, Header.begin() + at + 33 + idLength);
      // The identifier starts at byte 33, and a pad byte follows it when its length is even, so
      // the system use area starts on an even offset. A 1-byte identifier gives 34; an 8-byte one
      // gives 41 plus 1, so 42.
      const std::uint32_t use = at + 33 + idLength + (idLength % 2 == 0 ? 1 : 0);
      ReadEntries(use, at + length, record.Entries, 0);
      // Stops at an entry length below 4, so trailing zero padding cannot loop forever.
      for (std::uint32_t e = use; e + 4 <= at + length && Header[e + 2] >= 4; e += Header[e + 2])
        record.InRecord.emplace_back(Header.begin() + e, Header.begin() + e + 2);
      records.push_back(std::move(record));
      at += length;
    }
    return records;
  }

  std::vector<TRecordView> Root(const TEngineState& state) {
    return Directory(state.Layout.IsoRootSector, state.Table.Root().IsoSize);
  }

 private:
  // Recurses into each CE area at the point the CE sits. Entries after a CE in the same area
  // therefore come after those of its continuation area. ASSERT failures return from this void
  // function only.
  void ReadEntries(std::uint32_t at, std::uint32_t end, std::vector<TEntry>& out, int depth) {
    ASSERT_LT(depth, 32) << "continuation areas chained without end";
    while (at + 4 <= end) {
      const std::uint8_t length = Header[at + 2];
      ASSERT_GE(length, 4u);
      ASSERT_LE(at + length, end) << "an entry runs past its area";
      TEntry entry;
      entry.Signature.assign(Header.begin() + at, Header.begin() + at + 2);
      entry.Data.assign(Header.begin() + at + 4, Header.begin() + at + length);
      at += length;
      if (entry.Signature == "CE") {
        // CE's fields are 8-byte both-byte-order values: the area's sector at 0, the offset within
        // it at 8, the byte count at 16.
        const std::uint32_t sector = Little32(entry.Data.data());
        const std::uint32_t offset = Little32(entry.Data.data() + 8);
        const std::uint32_t bytes = Little32(entry.Data.data() + 16);
        // A continuation area must lie within one sector, so offset plus length may not pass the
        // sector's end.
        EXPECT_LE(offset + bytes, SectorBytes) << "a continuation area crosses a sector";
        ReadEntries(sector * SectorBytes + offset, sector * SectorBytes + offset + bytes, out, depth + 1);
        continue;
      }
      out.push_back(std::move(entry));
    }
  }

  const std::vector<std::uint8_t>& Header;
};

// Fixed time, uid 1000 and gid 100, so the cases that keep source ownership expect uid 1000.
TFindData File(const std::u16string& name, std::uint32_t mode, std::uint64_t size = 0) {
  TFindData fd;
  fd.Name = name;
  fd.Size = size;
  fd.LastWriteUtc = 1700000000;
  fd.Posix.Mode = mode;
  fd.Posix.Uid = 1000;
  fd.Posix.Gid = 100;
  return fd;
}

// The layout from PrepareImage comes first, and BuildHeader writes the bytes that THeaderReader
// then parses.
void Build(TEngineState& state) {
  ASSERT_TRUE(PrepareImage(state));
  ASSERT_TRUE(BuildHeader(state));
}

TEST(RockRidge, RootIdentifiesTheExtension) {
  TEngineState state;
  Build(state);
  THeaderReader reader(state);
  const auto records = reader.Root(state);
  ASSERT_GE(records.size(), 2u);
  ASSERT_FALSE(records[0].Entries.empty());
  // Record 0 is the root's "." record. SP has to be its first system use entry.
  EXPECT_EQ(records[0].Entries[0].Signature, "SP") << "the root's first entry marks the protocol";
  const TEntry* er = records[0].Find("ER");
  ASSERT_NE(er, nullptr);
  // The ER payload holds the identifier, descriptor and source lengths plus a version in its first
  // four bytes. The identifier text follows at Data[4].
  EXPECT_EQ(std::string(er->Data.begin() + 4, er->Data.begin() + 4 + er->Data[0]), "RRIP_1991A");
  EXPECT_EQ(records[0].Mode(), 040555u);
}

TEST(RockRidge, OffGivesPlainRecords) {
  TEngineState state;
  state.Options.RockRidge = false;
  ASSERT_TRUE(state.Table.AddEntry(state.Table.Root(), File(u"a.txt", 0100644), 0, nullptr));
  Build(state);
  THeaderReader reader(state);
  for (const TRecordView& record : reader.Root(state)) {
    EXPECT_TRUE(record.Entries.empty()) << record.Identifier;
    // Every record is exactly the plain size for its identifier, so no system use bytes were
    // written at all.
    EXPECT_EQ(record.RecordLength, RecordLength(record.Identifier.size()));
  }
  EXPECT_EQ(state.Layout.ContinuationSectors, 0u);
}

// Names of every length a Linux name has, and invalid UTF-8 kept as its own bytes.
TEST(RockRidge, FullNamesAnyLength) {
  TEngineState state;
  // Names of 250 bytes and more cannot fit in a 255-byte record beside its 33 fixed bytes. Their
  // NM entries have to continue in continuation areas.
  std::vector<std::string> names = {"a", "mixed Case.tar.gz", std::string(250, 'x'), std::string(251, 'y'),
                                    std::string(255, 'z'), "caf\xc3\xa9"};
  for (const std::string& name : names)
    ASSERT_TRUE(state.Table.AddEntry(state.Table.Root(), File(Utf8ToUtf16(name), 0100644), 0, nullptr));
  TFindData invalid = File(u"caf\u00e9~1", 0100644);
  // The table keeps RawName's bytes, which are not valid UTF-8, and NM is expected to carry those
  // bytes rather than the UTF-16 name.
  invalid.RawName = "caf\xe9";
  ASSERT_TRUE(state.Table.AddEntry(state.Table.Root(), invalid, 0, nullptr));
  names.push_back("caf\xe9");
  Build(state);
  THeaderReader reader(state);
  std::map<std::string, int> found;
  for (const TRecordView& record : reader.Root(state)) {
    // Skips the "." and ".." records, whose identifiers are the bytes 0x00 and 0x01.
    if (record.Identifier.size() == 1 && record.Identifier[0] <= 1) continue;
    EXPECT_LE(record.RecordLength, 255u);
    ++found[record.Name()];
  }
  // Exactly once each: no name lost and none written twice.
  for (const std::string& name : names) EXPECT_EQ(found[name], 1) << name.size() << " bytes";
}

struct TModeCase {
  const char* Name;
  std::uint32_t SourceMode;
  bool Directory;
  bool Link;
  TOwnership Ownership;
  std::uint32_t Mode;
  std::uint32_t Uid;
};

class RockRidgeModes : public ::testing::TestWithParam<TModeCase> {};

TEST_P(RockRidgeModes, AsUsersExpect) {
  const TModeCase& c = GetParam();
  TEngineState state;
  state.Options.Ownership = c.Ownership;
  TFindData fd = File(u"entry", c.SourceMode);
  // Folders are created through CreateDir, and the source Posix block is copied onto their entry
  // afterwards.
  if (c.Directory) fd.Attributes = AttributeDirectory;
  if (c.Link) fd.LinkTarget = "target";
  if (c.Directory) {
    auto created = state.Table.CreateDir(state.Table.Root(), u"entry", 1700000000);
    ASSERT_TRUE(created);
    (*created)->Entry->Posix = fd.Posix;
  } else {
    ASSERT_TRUE(state.Table.AddEntry(state.Table.Root(), fd, 0, nullptr));
  }
  Build(state);
  THeaderReader reader(state);
  const auto records = reader.Root(state);
  // Records 0 and 1 are "." and "..", so the one entry added is record 2.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2].Mode(), c.Mode) << std::oct << records[2].Mode();
  EXPECT_EQ(records[2].Uid(), c.Uid);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RockRidgeModes,
    ::testing::Values(TModeCase{"PrivateFile", 0100600, false, false, TOwnership::Root, 0100444, 0},
                      TModeCase{"OwnerExecutable", 0100700, false, false, TOwnership::Root, 0100555, 0},
                      TModeCase{"SetUserIdDropped", 0104755, false, false, TOwnership::Root, 0100555, 0},
                      TModeCase{"PrivateFolder", 040700, true, false, TOwnership::Root, 040555, 0},
                      TModeCase{"Link", 0120777, false, true, TOwnership::Root, 0120777, 0},
                      TModeCase{"KeptFile", 0100640, false, false, TOwnership::Source, 0100640, 1000},
                      TModeCase{"KeptFolder", 040750, true, false, TOwnership::Source, 040750, 1000},
                      TModeCase{"UnknownSourceMode", 0, false, false, TOwnership::Source, 0100444, 1000}),
    [](const auto& info) { return std::string(info.param.Name); });

// Link targets as components: the root, "." and "..", and a component longer than one entry holds.
TEST(RockRidge, SymbolicLinkComponents) {
  const std::string longPart(300, 'q');
  struct Case {
    std::string Target;
  } cases[] = {{"/usr/lib/x.so"}, {"../a/./b"}, {"plain"}, {"a//b/"}, {longPart + "/end"}, {"/"}};
  for (const Case& c : cases) {
    TEngineState state;
    TFindData fd = File(u"link", 0120777);
    fd.LinkTarget = c.Target;
    ASSERT_TRUE(state.Table.AddEntry(state.Table.Root(), fd, 0, nullptr));
    Build(state);
    THeaderReader reader(state);
    const auto records = reader.Root(state);
    ASSERT_EQ(records.size(), 3u);
    // Joins the components back as a reader does.
    std::string joined;
    bool continued = false;
    for (const TEntry& e : records[2].Entries) {
      if (e.Signature != "SL") continue;
      // Data[0] is SL's own flags byte. Each component that follows is a flags byte, a length byte
      // and that many bytes.
      for (std::size_t at = 1; at < e.Data.size(); at += 2 + e.Data[at + 1]) {
        const std::uint8_t flags = e.Data[at];
        std::string part(e.Data.begin() + at + 2, e.Data.begin() + at + 2 + e.Data[at + 1]);
        // Component flags: 0x02 is ".", 0x04 is "..", and 0x08 is the root, which restarts the
        // path at "/".
        if (flags & 0x02) part = ".";
        if (flags & 0x04) part = "..";
        if (flags & 0x08) {
          joined = "/";
        } else {
          // A slash joins components unless the previous one had the continue flag 0x01. That flag
          // is how the 300-byte part, split over several components, joins back without slashes.
          if (!continued && !joined.empty() && joined.back() != '/') joined += '/';
          joined += part;
        }
        continued = (flags & 0x01) != 0;
      }
    }
    // Empty components and a trailing slash are not kept, so "a//b/" reads back as "a/b".
    std::string expected = c.Target == "a//b/" ? "a/b" : c.Target;
    EXPECT_EQ(joined, expected);

    // The session reader gives the target back, and an import carries the link as a link.
    const std::vector<std::uint8_t>& image = state.Header;
    auto tree = ReadDiscTree(
        [&image](std::uint32_t lba, std::span<std::uint8_t, DiscSectorBytes> sector) {
          // Refuses sectors past the end of the header bytes.
          if (std::size_t{lba + 1} * SectorBytes > image.size()) return false;
          std::memcpy(sector.data(), &image[std::size_t{lba} * SectorBytes], SectorBytes);
          return true;
        },
        0);
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->Root.Children.size(), 1u) << c.Target;
    EXPECT_EQ(tree->Root.Children[0].LinkTarget, expected);
    TEngineState again;
    TSessionImport report;
    ImportTree(again.Table, again.Table.Root(), *tree, report);
    ASSERT_EQ(again.Table.FileCount(), 1u);
    EXPECT_EQ(again.Table.FilesInOrder()[0]->LinkTarget, expected);
  }
}

// Hard links of one source share one extent, count each other and are written once.
TEST(RockRidge, HardLinksStoredOnce) {
  TEngineState state;
  for (const char16_t* name : {u"one", u"two"}) {
    TFindData fd = File(name, 0100644, 5000);
    // The same device, inode and link count on both names makes them one source file.
    fd.Posix.Links = 2;
    fd.Posix.Device = 7;
    fd.Posix.Inode = 42;
    const std::string source = "/dev/null";
    ASSERT_TRUE(state.Table.AddEntry(state.Table.Root(), fd, 0, &source));
  }
  TFindData other = File(u"three", 0100644, 5000);
  const std::string source = "/dev/null";
  ASSERT_TRUE(state.Table.AddEntry(state.Table.Root(), other, 0, &source));
  Build(state);
  // Two copies of the 5000 bytes are stored, one shared by "one" and "two" and one for "three",
  // rather than three.
  EXPECT_EQ(state.Layout.FileDataSectors, 2 * SectorCount(5000));
  THeaderReader reader(state);
  std::map<std::string, TRecordView> byName;
  for (TRecordView& record : reader.Root(state)) byName[record.Name()] = record;
  EXPECT_EQ(byName["one"].Extent, byName["two"].Extent);
  EXPECT_NE(byName["one"].Extent, byName["three"].Extent);
  EXPECT_EQ(byName["one"].Links(), 2u);
  EXPECT_EQ(byName["two"].Links(), 2u);
  // "three" gets a link count of 1 even though its source sets none.
  EXPECT_EQ(byName["three"].Links(), 1u);
}

// ISO 9660:1999 names of the longest kind still leave a record room for its POSIX entry (readers take
// the protocol's version from the record itself) and a continuation entry.
TEST(RockRidge, LongIdentifiersKeepRecordsValid) {
  TEngineState state;
  state.Options.Iso1999 = true;
  const std::string name(255, 'n');
  // A 255-byte name: ISO 9660:1999 may make the identifier itself long, leaving little system use
  // room in the record.
  ASSERT_TRUE(state.Table.AddEntry(state.Table.Root(), File(std::u16string(name.begin(), name.end()), 0100644), 0, nullptr));
  Build(state);
  THeaderReader reader(state);
  const auto records = reader.Root(state);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_LE(records[2].RecordLength, 255u);
  EXPECT_EQ(records[2].Name(), name);
  // Only PX and CE fit in the record. NM goes entirely to the continuation area, and Name() still
  // rebuilds it from there.
  EXPECT_EQ(records[2].InRecord, (std::vector<std::string>{"PX", "CE"}));
}

}  // namespace
}  // namespace velmarond::image
