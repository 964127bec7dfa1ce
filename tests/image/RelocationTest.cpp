// Folders deeper than ISO 9660 allows: the ISO tree of the header the engine builds is walked as a reader
// without Rock Ridge walks it (records and path tables), the Joliet tree as a Joliet reader does, and the
// whole image by the session reader, which follows the Rock Ridge links back to the tree as it was.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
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

std::uint32_t Little32(const std::uint8_t* at) { return at[0] | at[1] << 8 | at[2] << 16 | std::uint32_t(at[3]) << 24; }
std::uint32_t Big32(const std::uint8_t* at) { return at[3] | at[2] << 8 | at[1] << 16 | std::uint32_t(at[0]) << 24; }
std::uint16_t Little16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }
std::uint16_t Big16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[1] | at[0] << 8); }

// One tree of the image as its directory records and its path table give it.
struct TTreeView {
  std::map<std::string, std::uint32_t> Folders;  // path -> extent, from the records ("" is the root)
  std::set<std::string> Files;
  std::size_t Levels = 0;                        // the root is level 1
  std::map<std::string, std::uint32_t> LTable, MTable;  // path -> extent, from the path tables
};

std::string Decode(const std::uint8_t* id, std::size_t length, bool joliet) {
  std::string name;
  if (joliet) {
    for (std::size_t i = 0; i + 1 < length; i += 2) name.push_back(static_cast<char>(id[i + 1]));
  } else {
    name.assign(reinterpret_cast<const char*>(id), length);
  }
  return name;
}

class TImageWalk {
 public:
  explicit TImageWalk(const std::vector<std::uint8_t>& image) : Image(image) {}

  // `descriptor`: the sector of the primary or the Joliet descriptor.
  TTreeView Tree(std::uint32_t descriptor) {
    const std::uint8_t* d = &Image.at(descriptor * SectorBytes);
    const bool joliet = d[0] == 2;
    TTreeView view;
    const std::uint8_t* root = d + 156;
    Walk(Little32(root + 2), Little32(root + 10), "", 1, joliet, view);
    view.LTable = PathTable(Little32(d + 140), Little32(d + 132), false, joliet);
    view.MTable = PathTable(Big32(d + 148), Little32(d + 132), true, joliet);
    return view;
  }

  TSectorSource Sectors() const {
    return [this](std::uint32_t lba, std::span<std::uint8_t, DiscSectorBytes> sector) {
      if (std::size_t{lba + 1} * SectorBytes > Image.size()) return false;
      std::memcpy(sector.data(), &Image[std::size_t{lba} * SectorBytes], SectorBytes);
      return true;
    };
  }

 private:
  void Walk(std::uint32_t extent, std::uint32_t bytes, const std::string& path, std::size_t level, bool joliet,
            TTreeView& view) {
    ASSERT_LT(level, 64u) << "a loop of folders";
    view.Folders[path] = extent;
    view.Levels = std::max(view.Levels, level);
    for (std::uint32_t at = extent * SectorBytes; at < extent * SectorBytes + bytes;) {
      const std::uint8_t length = Image.at(at);
      if (length == 0) {
        at = (at / SectorBytes + 1) * SectorBytes;
        continue;
      }
      const std::uint8_t idLength = Image[at + 32];
      const std::uint8_t* id = &Image[at + 33];
      const std::uint32_t childExtent = Little32(&Image[at + 2]), childBytes = Little32(&Image[at + 10]);
      const bool folder = (Image[at + 25] & 0x02) != 0;
      at += length;
      if (idLength == 1 && id[0] <= 1) continue;
      const std::string childPath = path + "/" + Decode(id, idLength, joliet);
      if (folder) {
        Walk(childExtent, childBytes, childPath, level + 1, joliet, view);
      } else {
        view.Files.insert(childPath);
      }
    }
  }

  // The paths the table gives, each folder named through its parents' numbers.
  std::map<std::string, std::uint32_t> PathTable(std::uint32_t sector, std::uint32_t bytes, bool bigEndian,
                                                 bool joliet) {
    std::map<std::string, std::uint32_t> out;
    std::vector<std::string> paths;  // by number - 1
    std::size_t previousParent = 1;
    for (std::uint32_t at = sector * SectorBytes; at < sector * SectorBytes + bytes;) {
      const std::uint8_t idLength = Image.at(at);
      const std::uint32_t extent = bigEndian ? Big32(&Image[at + 2]) : Little32(&Image[at + 2]);
      const std::uint16_t parent = bigEndian ? Big16(&Image[at + 6]) : Little16(&Image[at + 6]);
      EXPECT_GE(parent, previousParent) << "the table is ordered by parent number";
      EXPECT_LE(parent, paths.size() + (paths.empty() ? 1 : 0)) << "a parent comes before its folders";
      previousParent = parent;
      std::string path;
      if (!paths.empty() && parent >= 1 && parent <= paths.size())
        path = paths[parent - 1] + "/" + Decode(&Image[at + 8], idLength, joliet);
      paths.push_back(path);
      out[path] = extent;
      at += 8 + idLength + idLength % 2;
    }
    return out;
  }

  const std::vector<std::uint8_t>& Image;
};

std::uint32_t JolietDescriptor(const std::vector<std::uint8_t>& image) {
  for (std::uint32_t s = 17; s < 32; ++s) {
    if (image[s * SectorBytes] == 2 && image[s * SectorBytes + 88] == '%') return s;
  }
  return 0;
}

void Collect(const TDiscNode& node, const std::string& path, std::set<std::string>& out) {
  for (const TDiscNode& child : node.Children) {
    const std::string childPath = path + "/" + Utf16ToUtf8(child.Name);
    out.insert(childPath + (child.IsDirectory ? "/" : ""));
    if (child.IsDirectory) Collect(child, childPath, out);
  }
}

std::string Chain(const std::string& from, std::size_t levels, const std::string& prefix) {
  std::string path = from;
  for (std::size_t i = 1; i <= levels; ++i) path += "/" + prefix + std::to_string(i);
  return path;
}

struct TDeepCase {
  const char* Name;
  std::vector<std::string> Folders;  // created with their parents; each gets a file "f" at its end
  bool RockRidge;
  std::size_t Moved;        // folders moved to the relocation folder
  std::string Relocation;   // the relocation folder's ISO name ("" when none)
};

TDirEntry& MakeFolders(TFileTable& table, const std::string& path) {
  TDirEntry* at = &table.Root();
  for (std::size_t start = 1; start < path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::u16string name = Utf8ToUtf16(path.substr(start, end - start));
    auto found = at->ByName.find(name);
    if (found != at->ByName.end()) {
      at = found->second->Directory;
    } else {
      auto created = table.CreateDir(*at, name, 1700000000);
      EXPECT_TRUE(created) << path;
      at = *created;
    }
    start = end + 1;
  }
  return *at;
}

void PrintTo(const TDeepCase& c, std::ostream* out) { *out << c.Name; }

class DeepFolders : public ::testing::TestWithParam<TDeepCase> {};

TEST_P(DeepFolders, IsoTreeStaysWithinEightLevelsAndRockRidgeShowsTheTreeAsItWas) {
  const TDeepCase& c = GetParam();
  TEngineState state;
  state.Options.RockRidge = c.RockRidge;
  std::set<std::string> expected;
  for (const std::string& path : c.Folders) {
    TDirEntry& folder = MakeFolders(state.Table, path);
    TFindData fd;
    fd.Name = u"f";
    fd.LastWriteUtc = 1700000000;
    ASSERT_TRUE(state.Table.AddEntry(folder, fd, 0, nullptr));
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
      expected.insert(path.substr(0, slash) + "/");
    expected.insert(path + "/");
    expected.insert(path + "/f");
  }
  ASSERT_TRUE(PrepareImage(state));
  ASSERT_TRUE(BuildHeader(state));
  EXPECT_EQ(state.IsoTree.Moved.size(), c.Moved);

  TImageWalk walk(state.Header);
  const TTreeView iso = walk.Tree(16);
  if (c.RockRidge) EXPECT_LE(iso.Levels, 8u) << "ISO 9660 allows eight levels with the root";
  // The path tables name the same folders at the same extents as the records do, in both byte orders.
  EXPECT_EQ(iso.LTable, iso.Folders);
  EXPECT_EQ(iso.MTable, iso.Folders);
  if (!c.Relocation.empty()) {
    EXPECT_TRUE(iso.Folders.contains("/" + c.Relocation)) << "the relocation folder";
  } else {
    for (const auto& [path, extent] : iso.Folders) EXPECT_EQ(path.find("RR_MOVED"), std::string::npos) << path;
  }

  // Joliet keeps the tree as it is.
  const TTreeView joliet = walk.Tree(JolietDescriptor(state.Header));
  EXPECT_EQ(joliet.LTable, joliet.Folders);
  EXPECT_EQ(joliet.MTable, joliet.Folders);
  std::set<std::string> jolietPaths;
  for (const auto& [path, extent] : joliet.Folders)
    if (!path.empty()) jolietPaths.insert(path + "/");
  jolietPaths.insert(joliet.Files.begin(), joliet.Files.end());
  EXPECT_EQ(jolietPaths, expected);

  // The session reader follows the links: moved folders come back where they were, the relocation
  // folder is no folder of the user's. Imported into a new compilation and written again, the tree
  // stays as it was.
  auto tree = ReadDiscTree(walk.Sectors(), 0);
  ASSERT_TRUE(tree) << tree.GetError().Text;
  EXPECT_TRUE(tree->Warnings.empty()) << tree->Warnings.front();
  std::set<std::string> read;
  Collect(tree->Root, "", read);
  EXPECT_EQ(read, expected);

  TEngineState again;
  again.Options.RockRidge = c.RockRidge;
  TSessionImport report;
  ImportTree(again.Table, again.Table.Root(), *tree, report);
  EXPECT_TRUE(report.Warnings.empty());
  ASSERT_TRUE(PrepareImage(again));
  ASSERT_TRUE(BuildHeader(again));
  EXPECT_EQ(again.IsoTree.Moved.size(), c.Moved);
  TImageWalk walkAgain(again.Header);
  auto treeAgain = ReadDiscTree(walkAgain.Sectors(), 0);
  ASSERT_TRUE(treeAgain);
  std::set<std::string> readAgain;
  Collect(treeAgain->Root, "", readAgain);
  EXPECT_EQ(readAgain, expected);
}

// The relocation folder is one more folder of the ISO path table, whose 16-bit numbers end at 65 535: a
// full table with a deep folder is refused with a clear text rather than numbered past the end.
TEST(DeepFoldersInAFullTable, AreRefusedWithRockRidgeAndKeptWithout) {
  TEngineState state;
  TFileTable& table = state.Table;
  MakeFolders(table, Chain("", 8, "d"));
  TDirEntry* group = nullptr;
  for (std::size_t i = 0; table.DirCount() < MaxDirectories; ++i) {
    const std::string digits = std::to_string(i);
    if (i % 1000 == 0) {  // a thousand to a folder, so that no directory grows too large
      auto created = table.CreateDir(table.Root(), u"group" + std::u16string(digits.begin(), digits.end()), 0);
      ASSERT_TRUE(created);
      group = *created;
      continue;
    }
    ASSERT_TRUE(table.CreateDir(*group, std::u16string(digits.begin(), digits.end()), 0));
  }
  state.Options.Joliet = false;
  auto refused = PrepareImage(state);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.GetError().Text.find("folders deeper than ISO 9660 allows need one more"), std::string::npos)
      << refused.GetError().Text;
  state.Options.RockRidge = false;
  EXPECT_TRUE(PrepareImage(state));
}

const std::string twelve = Chain("", 12, "d");

INSTANTIATE_TEST_SUITE_P(
    Trees, DeepFolders,
    ::testing::Values(
        TDeepCase{"EightLevelsStay", {Chain("", 7, "d")}, true, 0, ""},
        TDeepCase{"NinthLevelMoves", {Chain("", 8, "d")}, true, 1, "RR_MOVED"},
        TDeepCase{"TwelveLevelsAndASideBranch", {twelve, Chain("", 7, "d") + "/side"}, true, 2, "RR_MOVED"},
        // Moved at the ninth level, the folder is at the third: its own subtree moves again six levels on.
        TDeepCase{"MovedTwice", {Chain("", 16, "d")}, true, 2, "RR_MOVED"},
        // Two folders of the same name from different places share the relocation folder.
        TDeepCase{"SameNameFromTwoPlaces", {Chain("/a", 9, "d"), Chain("/b", 9, "d")}, true, 2, "RR_MOVED"},
        // The root has a folder of that name already.
        TDeepCase{"RootHoldsTheName", {"/rr_moved", Chain("", 9, "d")}, true, 1, "RR_MOVED_1"},
        TDeepCase{"WithoutRockRidgeNothingMoves", {twelve}, false, 0, ""}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace velmarond::image
