// Session import from discs written by other programs: Rock Ridge names, modes and times from an
// xorriso -r volume, and the last session of a two-session DVD+R burnt by xorriso through the bridge.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "CraftedDisc.h"
#include "TestTree.h"
#include "device/EventDispatch.h"
#include "image/IsoTreeReader.h"
#include "image/SessionImport.h"
#include "image/TextCodec.h"
#include "image/VOVIRavadeZer.h"
#include "vrec/VirtualPlatform.h"
#include "writer/WriteThread.h"

namespace velmarond::image {
namespace {

using testing::TTempDir;
namespace fs = std::filesystem;

int RunIn(const fs::path& folder, const std::string& command) {
  return std::system(("cd '" + folder.string() + "' && " + command + " >run.log 2>&1").c_str());
}

std::map<std::string, const TFileEntry*> ByPath(TFileTable& table) {
  std::map<std::string, const TFileEntry*> out;
  std::function<void(const TDirEntry&, const std::string&)> walk = [&](const TDirEntry& dir, const std::string& path) {
    for (const TFileEntry* e = dir.FirstChild; e != nullptr; e = e->Next) {
      const std::string p = path + "/" + Utf16ToUtf8(e->LongName);
      out[p] = e;
      if (e->IsDirectory()) walk(*e->Directory, p);
    }
  };
  walk(table.Root(), "");
  return out;
}

TEST(SessionImportFromOtherPrograms, RockRidgeNamesModesAndTimesOfAnXorrisoVolume) {
  TTempDir dir;
  const std::string longName(100, 'n');
  const std::string name = "a name much longer than Joliet allows " + longName + ".txt";
  dir.File("tree/" + name, 3000, 'l');
  dir.File("tree/bin/script.sh", 10, 's');
  dir.File("tree/plain.txt", 10, 'p');
  fs::permissions(dir.Path() / "tree/bin/script.sh", fs::perms(0750));
  fs::permissions(dir.Path() / "tree/plain.txt", fs::perms(0640));
  ASSERT_EQ(RunIn(dir.Path(), "touch -d '2001-02-03 04:05:06 UTC' tree/plain.txt tree/bin/script.sh && "
                            "xorriso -as mkisofs -r -J -joliet-long -o disc.iso tree"), 0);
  std::ifstream in(dir.Path() / "disc.iso", std::ios::binary);
  testing::CraftedDisc disc(0);
  disc.Bytes.assign(std::istreambuf_iterator<char>(in), {});
  auto tree = ReadDiscTree(disc.Source(), 0, static_cast<std::uint32_t>(disc.Bytes.size() / 2048));
  ASSERT_TRUE(tree) << tree.GetError().Text;
  EXPECT_EQ(tree->Names, TDiscNames::RockRidge);
  EXPECT_TRUE(tree->Warnings.empty()) << tree->Warnings.front();

  TFileTable table;
  TSessionImport report;
  ImportTree(table, table.Root(), *tree, report);
  const auto entries = ByPath(table);
  ASSERT_TRUE(entries.count("/" + name)) << "the full name, not Joliet's shortened one";
  EXPECT_EQ(entries.at("/" + name)->Size, 3000u);
  // -r gives everyone read access, keeps execute bits where there were any and drops write access.
  const struct {
    const char* Path;
    std::uint32_t Mode;
  } modes[] = {{"/bin/script.sh", S_IFREG | 0555}, {"/plain.txt", S_IFREG | 0444}, {"/bin", S_IFDIR | 0555}};
  for (const auto& m : modes) {
    ASSERT_TRUE(entries.count(m.Path)) << m.Path;
    EXPECT_EQ(entries.at(m.Path)->Posix.Mode, m.Mode) << m.Path;
  }
  EXPECT_EQ(entries.at("/plain.txt")->ModifiedUtc, 981173106);  // 2001-02-03 04:05:06 UTC
  EXPECT_EQ(entries.at("/bin/script.sh")->ModifiedUtc, 981173106);
  EXPECT_TRUE(entries.at("/plain.txt")->Imported);
}

// Folders deeper than eight levels are moved by the writers into a folder of their own and linked back
// (CL, RE): the tree shows them where they belong, without that folder. Symbolic links stay links.
TEST(SessionImportFromOtherPrograms, RelocatedFoldersStandWhereTheyBelong) {
  TTempDir dir;
  dir.File("tree/1/2/3/4/5/6/7/8/9/10/deep.txt", 5, 'd');
  dir.File("tree/top.txt", 3, 't');
  fs::create_symlink("../top.txt", dir.Path() / "tree/1/up");
  fs::create_symlink("/etc/hostname", dir.Path() / "tree/1/2/3/4/5/6/7/8/9/absolute");
  for (const char* writer : {"genisoimage -quiet -R -o disc.iso tree", "xorriso -as mkisofs -r -o disc.iso tree"}) {
    SCOPED_TRACE(writer);
    ASSERT_EQ(RunIn(dir.Path(), writer), 0);
    std::ifstream in(dir.Path() / "disc.iso", std::ios::binary);
    testing::CraftedDisc disc(0);
    disc.Bytes.assign(std::istreambuf_iterator<char>(in), {});
    auto tree = ReadDiscTree(disc.Source(), 0);
    ASSERT_TRUE(tree) << tree.GetError().Text;
    TFileTable table;
    TSessionImport report;
    ImportTree(table, table.Root(), *tree, report);
    const auto entries = ByPath(table);
    EXPECT_TRUE(entries.count("/1/2/3/4/5/6/7/8/9/10/deep.txt"));
    EXPECT_TRUE(entries.count("/top.txt"));
    EXPECT_FALSE(entries.count("/rr_moved"));
    EXPECT_EQ(entries.size(), 14u);  // ten folders, two files and two links
    for (const auto& [path, target] : {std::pair{"/1/up", "../top.txt"},
                                       std::pair{"/1/2/3/4/5/6/7/8/9/absolute", "/etc/hostname"}}) {
      ASSERT_TRUE(entries.count(path)) << path;
      EXPECT_EQ(entries.at(path)->LinkTarget, target) << path;
    }
  }
}

TEST(SessionImportFromOtherPrograms, TheLastSessionOfATwoSessionDiscWithTheFilesAddedNow) {
  TTempDir dir;
  const std::string cli = VELMAROND_CLI_PATH, bridge = VELMAROND_BRIDGE_PATH;
  const std::string bridged = "VELMAROND_BRIDGE_LIBRARY='" + bridge + "' '" + cli + "' vrec-bridge rec --device /dev/sr9 -- ";
  dir.File("tree/a.txt", 100, 'a');
  dir.File("tree/sub/numbers.bin", 70000, 'n');
  ASSERT_EQ(RunIn(dir.Path(), "'" + cli + "' vrec create rec && '" + cli + "' vrec insert rec dvd+r && " + bridged +
                                "xorriso -outdev /dev/sr9 -map tree / -commit"),
            0);
  dir.File("tree/second/b.txt", 200, 'b');
  dir.File("tree/a.txt", 150, 'A');  // changed in the second session
  ASSERT_EQ(RunIn(dir.Path(), bridged + "xorriso -dev /dev/sr9 -map tree / -commit"), 0);

  SynchronousDispatch dispatch;
  writer::TFileWriterFactory writers;
  vrec::VirtualPlatform platform({(dir.Path() / "rec").string()});
  VOVIRavadeZer engine(dispatch, writers, platform);
  ASSERT_TRUE(engine.InitDevices(false, {}, {}));
  ASSERT_TRUE(engine.SelectDeviceByLetter('V'));
  // The user adds a.txt again, with new content, before importing.
  const fs::path newA = dir.File("new/a.txt", 300, 'z');
  engine.SetReplaceFile(true);
  ASSERT_TRUE(engine.InsertFile(u"\\", newA.string(), u"", u"a.txt"));

  auto report = engine.ImportSession(0, u"\\");
  ASSERT_TRUE(report) << report.GetError().Text;
  EXPECT_EQ(report->Session, 2u);
  EXPECT_EQ(report->Names, TDiscNames::RockRidge);
  EXPECT_EQ(engine.EngineStatus(), TEngineStatus::Idle);
  const auto entries = ByPath(engine.Table());
  for (const char* path : {"/a.txt", "/sub", "/sub/numbers.bin", "/second", "/second/b.txt"})
    EXPECT_TRUE(entries.count(path)) << path;
  EXPECT_EQ(entries.at("/a.txt")->SourcePath, newA.string()) << "the re-added file carries its new content";
  EXPECT_FALSE(entries.at("/a.txt")->Imported);
  // An old file's extent holds its bytes: what the new session's records will point at.
  const TFileEntry& numbers = *entries.at("/sub/numbers.bin");
  ASSERT_TRUE(numbers.Imported);
  std::vector<std::uint8_t> data(35 * 2048);
  ASSERT_TRUE(engine.Drive().Read10(numbers.Extent, 35, data));
  std::ifstream source(dir.Path() / "tree/sub/numbers.bin", std::ios::binary);
  const std::string expected{std::istreambuf_iterator<char>(source), {}};
  EXPECT_EQ(std::string(data.begin(), data.begin() + 70000), expected);

  // Session 1 still shows the files as they were then.
  TFileTable& table = engine.Table();
  table.ClearAll();
  auto first = engine.ImportSession(1, u"\\");
  ASSERT_TRUE(first) << first.GetError().Text;
  const auto old = ByPath(table);
  EXPECT_EQ(old.at("/a.txt")->Size, 100u);
  EXPECT_FALSE(old.count("/second"));
}

}  // namespace
}  // namespace velmarond::image
