/*
 * These tests check how PrepareImage gives sectors to the ISO 9660 and Joliet structures and what
 * BuildHeader writes. Each test fills the file table of a TEngineState and calls PrepareImage to
 * lay it out. Most then call BuildHeader, which writes every sector before the file data into
 * state.Header, and read fields back at their byte offsets. BuildHeader needs a PrepareImage call
 * since the last change to the table. The covered areas are descriptor order, directory sector
 * filling, record dates, extent counts, path table order, identifier padding and the folder limit.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "image/IsoHeader.h"
#include "image/IsoLayout.h"
#include "image/IsoStructs.h"
#include "TestTree.h"

namespace velmarond::image {
namespace {

using testing::TTempDir;

// Numbers stored in both byte orders are read one half at a time: Little32 reads the least
// significant byte first and Big32 the most significant first. The cast on the top byte keeps the
// shift by 24 out of signed int; for example, bytes 00 08 00 00 read by Little32 give 2048.
std::uint32_t Little32(const std::uint8_t* at) { return at[0] | at[1] << 8 | at[2] << 16 | std::uint32_t(at[3]) << 24; }
std::uint32_t Big32(const std::uint8_t* at) { return at[3] | at[2] << 8 | at[1] << 16 | std::uint32_t(at[0]) << 24; }

// A case holds the expected sectors of the four path tables and the two roots, the first file data
// sector and the volume size. The Joliet fields are only checked when Joliet is on, so they are 0
// when it is off.
struct TLayoutCase {
  const char* Name;
  bool Joliet;
  bool Iso1999;
  std::size_t FileBytes;  // one file in the root; 0 for none
  std::uint32_t IsoL, IsoM, JolietL, JolietM, IsoRoot, JolietRoot, FileDataStart, VolumeSize;
};

class Layout : public ::testing::TestWithParam<TLayoutCase> {};

TEST_P(Layout, PlacesEveryStructure) {
  const TLayoutCase& c = GetParam();
  TTempDir dir;
  TEngineState state;
  state.Options.RockRidge = false;  // the plain structures; Rock Ridge has its own tests
  state.Options.Joliet = c.Joliet;
  state.Options.Iso1999 = c.Iso1999;
  if (c.FileBytes > 0) {
    ASSERT_TRUE(state.Table.InsertFile(u"\\", dir.File("f.bin", c.FileBytes).string(), u"", u"f.bin"));
  }
  auto size = PrepareImage(state);
  ASSERT_TRUE(size);
  const TLayout& l = state.Layout;
  EXPECT_EQ(l.IsoLPathTable, c.IsoL);
  EXPECT_EQ(l.IsoMPathTable, c.IsoM);
  if (c.Joliet) {
    EXPECT_EQ(l.JolietLPathTable, c.JolietL);
    EXPECT_EQ(l.JolietMPathTable, c.JolietM);
    EXPECT_EQ(l.JolietRootSector, c.JolietRoot);
  }
  EXPECT_EQ(l.IsoRootSector, c.IsoRoot);
  EXPECT_EQ(l.FileDataStart, c.FileDataStart);
  EXPECT_EQ(l.VolumeSize, c.VolumeSize);
  // The returned size ends at the last file data sector, so it can be smaller than VolumeSize; in
  // the IsoOnly case it is 150 plus the sectors of the 5000-byte file, against a volume of 160.
  EXPECT_EQ(*size, c.FileDataStart + SectorCount(c.FileBytes));

  ASSERT_TRUE(BuildHeader(state));
  const std::uint8_t* h = state.Header.data();
  // The header covers exactly the sectors before FileDataStart, which is 150 * 2048 bytes in every
  // case.
  ASSERT_EQ(state.Header.size(), std::size_t{c.FileDataStart} * SectorBytes);
  const std::uint8_t* pvd = h + 16 * SectorBytes;
  EXPECT_EQ(pvd[0], 1);
  EXPECT_EQ(std::memcmp(pvd + 1, "CD001", 5), 0);
  EXPECT_EQ(Little32(pvd + 80), c.VolumeSize);
  EXPECT_EQ(Big32(pvd + 84), c.VolumeSize);
  EXPECT_EQ(pvd[88], 0) << "the UCS-2 escape belongs to the Joliet descriptor only";
  EXPECT_EQ(Little32(pvd + 140), c.IsoL);
  EXPECT_EQ(Big32(pvd + 148), c.IsoM);
  EXPECT_EQ(Little32(pvd + 158), c.IsoRoot);
  // Descriptors follow the primary one at sector 16: first the ISO 9660:1999 descriptor, then
  // Joliet, then the 0xFF terminator. This shifts the path tables: with neither option the
  // terminator is at 17 and the L table at 18; with Joliet alone they are at 18 and 19; with both
  // they are at 19 and 20.
  std::uint32_t next = 17;
  if (c.Iso1999) {
    const std::uint8_t* evd = h + next++ * SectorBytes;
    EXPECT_EQ(evd[0], 2);
    EXPECT_EQ(evd[6], 2);
    EXPECT_EQ(evd[881], 2);
    EXPECT_EQ(evd[88], 0);
  }
  if (c.Joliet) {
    const std::uint8_t* svd = h + next++ * SectorBytes;
    EXPECT_EQ(svd[0], 2);
    // Only this descriptor carries the escape bytes at 88 and 90, against the zero that the
    // primary descriptor holds at 88.
    EXPECT_EQ(svd[88], 0x25);
    EXPECT_EQ(svd[90], 0x40);
    EXPECT_EQ(Little32(svd + 158), c.JolietRoot);
  }
  EXPECT_EQ(h[next * SectorBytes], 0xFF);
  // The root's first record names itself and spans one sector.
  const std::uint8_t* root = h + c.IsoRoot * SectorBytes;
  // The "." record is 33 fixed bytes plus a 1-byte name, which gives 34.
  EXPECT_EQ(root[0], 34);
  EXPECT_EQ(Little32(root + 2), c.IsoRoot);
  EXPECT_EQ(Little32(root + 10), SectorBytes);
  if (c.FileBytes > 0) {
    // Skipping "." and ".." (34 bytes each) reaches the record of the only file.
    const std::uint8_t* file = root + 68;
    EXPECT_EQ(Little32(file + 2), c.FileDataStart);
    EXPECT_EQ(Little32(file + 10), c.FileBytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Examples, Layout,
    ::testing::Values(TLayoutCase{"EmptyWithJoliet", true, false, 0, 19, 20, 21, 22, 23, 24, 150, 160},
                      TLayoutCase{"OneSectorFile", true, false, 2048, 19, 20, 21, 22, 23, 24, 150, 160},
                      TLayoutCase{"IsoOnly", false, false, 5000, 18, 19, 0, 0, 20, 0, 150, 160},
                      TLayoutCase{"Iso1999AndJoliet", true, true, 1, 20, 21, 22, 23, 24, 25, 150, 160}),
    [](const auto& info) { return std::string(info.param.Name); });

// Records fill a directory sector exactly, and one byte more moves the last record to a second sector.
TEST(Layout, DirectorySectorBoundary) {
  // 68 bytes of "." and "..", then records of 33 + 12 + 1 = 46 bytes ("NAMEnnnn.TXT"): 43 fill 2046 bytes.
  struct Case {
    int Files;
    std::uint32_t ExpectedBytes;
  } cases[] = {{43, 2048}, {44, 4096}};
  // 68 + 43 * 46 = 2046 bytes fit in one sector. 68 + 44 * 46 = 2092 do not, and the directory
  // grows to two whole sectors, 4096 bytes.
  for (const auto& c : cases) {
    TEngineState state;
    state.Options.RockRidge = false;
    state.Options.Joliet = false;
    for (int i = 0; i < c.Files; ++i) {
      TFindData fd;
      char name[32];
      std::snprintf(name, sizeof name, "NAME%04d.TXT", i);
      fd.Name.assign(name, name + std::strlen(name));
      // A null source path adds the entry from fd alone, without reading any file.
      ASSERT_TRUE(state.Table.AddEntry(state.Table.Root(), fd, 0, nullptr));
    }
    ASSERT_TRUE(PrepareImage(state));
    EXPECT_EQ(state.Table.Root().IsoSize, c.ExpectedBytes) << c.Files;
  }
}

// Every directory record carries a real date: "." the directory's own, ".." its parent's, and the root
// (in the volume descriptors too) the newest date among its entries. Zero bytes would read as month 0
// of 1900.
TEST(Layout, DirectoryRecordsCarryTheirFoldersDates) {
  TEngineState state;
  state.Options.RockRidge = false;  // the offsets below are those of records without system use
  TFileTable& table = state.Table;
  const std::time_t older = 1600000000, newer = 1700000000;  // 2020-09-13, 2023-11-14
  auto folder = table.CreateDir(table.Root(), u"folder", older);
  // sub is only created if folder was created; otherwise folder's failed result is reused so that
  // the ASSERT below reports it.
  auto sub = folder ? table.CreateDir(**folder, u"sub", newer) : folder;
  ASSERT_TRUE(folder && sub);
  ASSERT_TRUE(PrepareImage(state));
  ASSERT_TRUE(BuildHeader(state));
  std::int8_t zone = 0;
  // ToLocalTime gives the local date fields that the records should contain; the zone result is
  // not used here.
  const TDateTime olderLocal = ToLocalTime(older, zone), newerLocal = ToLocalTime(newer, zone);
  auto year = [](const TDateTime& t) { return static_cast<std::uint8_t>(t.Year - 1900); };
  const std::uint8_t* h = state.Header.data();
  // Each tree is checked separately, with the folder's offset taken relative to that tree's root
  // sector.
  const std::pair<std::uint32_t, std::uint32_t> trees[] = {{state.Layout.IsoRootSector, (*folder)->IsoOffset},
                                                           {state.Layout.JolietRootSector, (*folder)->JolietOffset}};
  for (const auto& [rootSector, folderOffset] : trees) {
    const std::uint8_t* root = h + rootSector * SectorBytes;
    const std::uint8_t* inFolder = h + (rootSector + folderOffset) * SectorBytes;
    struct Check {
      const char* Record;
      const std::uint8_t* Date;
      const TDateTime& Expected;
    } checks[] = {{"root .", root + 18, olderLocal},         {"root ..", root + 34 + 18, olderLocal},
                  {"folder in root", root + 68 + 18, olderLocal}, {"folder .", inFolder + 18, olderLocal},
                  {"folder ..", inFolder + 34 + 18, olderLocal},  {"sub in folder", inFolder + 68 + 18, newerLocal}};
    for (const Check& c : checks) {
      EXPECT_EQ(c.Date[0], year(c.Expected)) << c.Record;
      EXPECT_EQ(c.Date[1], c.Expected.Month) << c.Record;
      EXPECT_EQ(c.Date[2], c.Expected.Day) << c.Record;
    }
  }
  // The root record starts at byte 156 of the primary descriptor, so its year is at 156 + 18.
  const std::uint8_t* pvdRoot = h + 16 * SectorBytes + 156;
  EXPECT_EQ(pvdRoot[18], year(olderLocal)) << "root record of the primary descriptor";
  EXPECT_EQ(pvdRoot[19], olderLocal.Month) << "root record of the primary descriptor";
}

// A record's length field holds up to 4 GiB - 1: such a file is one extent, only larger ones are split.
TEST(Layout, LargeFilesGetSeveralExtents) {
  struct Case {
    std::uint64_t Size;
    std::uint32_t Records;
  } cases[] = {{0, 1},          {MaxExtentBytes, 1}, {MaxExtentBytes + 1, 1}, {0xFFFFFFFFULL, 1},
               {4ULL << 30, 2}, {5ULL << 30, 2},     {9ULL << 30, 3}};
  for (const auto& c : cases) {
    TFileEntry entry;
    // RecordCount is given only Size, so the entry needs no table.
    entry.Size = c.Size;
    EXPECT_EQ(RecordCount(entry), c.Records) << c.Size;
  }
}

TEST(Layout, PathTableOrdersByParentThenName) {
  TEngineState state;
  // The folders are created out of order, so creation order cannot produce the expected result.
  auto b = state.Table.CreateDir(u"\\", u"b");
  auto a = state.Table.CreateDir(u"\\", u"a");
  auto bz = state.Table.CreateDir(u"\\b", u"z");
  auto ay = state.Table.CreateDir(u"\\a", u"y");
  ASSERT_TRUE(a && b && bz && ay);
  ASSERT_TRUE(PrepareImage(state));
  const auto& order = state.Table.DirsInPathTableOrder();
  ASSERT_EQ(order.size(), 5u);
  // The root is first with number 1, then a and b, numbered 2 and 3. ay comes before bz because
  // its parent's number is lower, and bz's parent b therefore has number 3.
  EXPECT_EQ(order[1], *a);
  EXPECT_EQ(order[2], *b);
  EXPECT_EQ(order[3], *ay);
  EXPECT_EQ(order[4], *bz);
  EXPECT_EQ((*bz)->Parent->PathTableNumber, 3);
}

TEST(Layout, BuildHeaderNeedsAPreparedLayout) {
  TEngineState state;
  // BuildHeader refuses a state that has never been prepared.
  EXPECT_FALSE(BuildHeader(state));
  ASSERT_TRUE(PrepareImage(state));
  ASSERT_TRUE(state.Table.CreateDir(u"\\", u"new"));
  EXPECT_FALSE(BuildHeader(state)) << "an insertion clears the prepared flag";
}

TEST(Layout, UdfBridgeWithoutItsEngineIsRefused) {
  // With this option set, PrepareImage must fail on a state set up like this one.
  TEngineState state;
  state.Options.UdfBridge = true;
  EXPECT_FALSE(PrepareImage(state));
}

}  // namespace
}  // namespace velmarond::image

namespace velmarond::image {
namespace {

// Identifier fields are padded with spaces (UCS-2 spaces in the Joliet descriptor), never zero bytes,
// and the application identifier names the program.
TEST(Layout, DescriptorIdentifiersArePaddedWithSpaces) {
  TEngineState state;
  // The primary descriptor takes the narrow ID in upper case ("BACKUP"), while Joliet keeps the
  // wide ID as given.
  state.Options.VolumeId = "Backup";
  state.Options.VolumeIdWide = u"Backup";
  ASSERT_TRUE(PrepareImage(state));
  ASSERT_TRUE(BuildHeader(state));
  auto field = [&](std::uint32_t sector, std::size_t offset, std::size_t bytes) {
    return std::string(state.Header.begin() + sector * SectorBytes + offset,
                       state.Header.begin() + sector * SectorBytes + offset + bytes);
  };
  // Builds the expected UCS-2 text: each character is a zero byte followed by the character,
  // padded with spaces to bytes / 2 units. "LINUX" in 32 bytes is 5 characters and 11 spaces.
  auto wide = [](const std::string& text, std::size_t bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes / 2; ++i) out += std::string{'\0', i < text.size() ? text[i] : ' '};
    return out;
  };
  // With these options the Joliet descriptor directly follows the primary one.
  const std::uint32_t primary = 16, joliet = 17;
  struct Case {
    const char* Field;
    std::string Got;
    std::string Expected;
  } cases[] = {
      {"system", field(primary, 8, 32), "LINUX" + std::string(27, ' ')},
      {"volume", field(primary, 40, 32), "BACKUP" + std::string(26, ' ')},
      {"volume set", field(primary, 190, 128), std::string(128, ' ')},
      {"application", field(primary, 574, 128), "VELMAROND" + std::string(119, ' ')},
      {"copyright file", field(primary, 702, 37), std::string(37, ' ')},
      {"Joliet system", field(joliet, 8, 32), wide("LINUX", 32)},
      {"Joliet volume", field(joliet, 40, 32), wide("Backup", 32)},
      {"Joliet application", field(joliet, 574, 128), wide("VELMAROND", 128)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Got, c.Expected) << c.Field;
}

}  // namespace
}  // namespace velmarond::image

namespace velmarond::image {
namespace {

// Files are bounded by memory only (a Blu-ray backup holds far more than 200 000); folders by the
// 65 535 numbers of the path table, the root included: the next one is refused with a clear text, and
// the full table still lays out with every number in range.
TEST(Layout, TableLimits) {
  TEngineState state;
  TFileTable& table = state.Table;
  // The loop includes i = 200000, which makes 200001 files.
  for (int i = 0; i <= 200000; ++i) {
    TFindData fd;
    fd.Name = u"f";
    const std::string digits = std::to_string(i);
    fd.Name.append(digits.begin(), digits.end());
    ASSERT_TRUE(table.AddEntry(table.Root(), fd, 0, nullptr)) << i;
  }
  EXPECT_EQ(table.FileCount(), 200001u);
  TDirEntry* parent = &table.Root();
  // The root takes one number, so creating MaxDirectories - 1 more folders fills the table. Each i
  // with i % 1000 == 1 starts a new group under the root, named by the letters of i / 1000 % 26
  // and i / 26000, which differ for every group. The next 999 folders go into that group.
  for (std::size_t i = 1; i < MaxDirectories; ++i) {
    if (i % 1000 == 1) {  // a thousand to a folder, so that no directory grows too large
      auto created = table.CreateDir(table.Root(), u"group" + std::u16string(1, u'a' + i / 1000 % 26) +
                                                       std::u16string(1, u'a' + i / 26000), 0);
      ASSERT_TRUE(created) << i;
      parent = *created;
      continue;
    }
    const std::string digits = std::to_string(i);
    ASSERT_TRUE(table.CreateDir(*parent, std::u16string(digits.begin(), digits.end()), 0)) << i;
  }
  EXPECT_EQ(table.DirCount(), MaxDirectories);
  auto refused = table.CreateDir(table.Root(), u"one more", 0);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.GetError().Text.find("the compilation is full (65535 folders"), std::string::npos)
      << refused.GetError().Text;
  state.Options.Joliet = false;
  ASSERT_TRUE(PrepareImage(state));
  // After layout, the last folder in path table order has number 65535.
  EXPECT_EQ(table.DirsInPathTableOrder().back()->PathTableNumber, 65535u);
}

}  // namespace
}  // namespace velmarond::image
