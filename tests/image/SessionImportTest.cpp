// The session reader on crafted discs, damaged in the ways outside bytes can be, and the import of a
// tree into the file table.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "CraftedDisc.h"
#include "TestTree.h"
#include "image/IsoTreeReader.h"
#include "image/SessionImport.h"
#include "image/TextCodec.h"
#include "image/VOVIRavadeZer.h"
#include "device/EventDispatch.h"
#include "vrec/RecorderFolder.h"
#include "vrec/VirtualPlatform.h"

namespace velmarond::image {
namespace {

using testing::CraftedDisc;
using testing::Entry;
using testing::NameEntry;
using testing::PosixEntry;
using testing::Record;

void Collect(const TDiscNode& node, const std::string& path, std::set<std::string>& out) {
  for (const TDiscNode& child : node.Children) {
    const std::string childPath = path + "/" + Utf16ToUtf8(child.Name);
    out.insert(childPath + (child.IsDirectory ? "/" : ""));
    if (child.IsDirectory) Collect(child, childPath, out);
  }
}

std::set<std::string> Paths(const TDiscTree& tree) {
  std::set<std::string> out;
  Collect(tree.Root, "", out);
  return out;
}

bool Warned(const TDiscTree& tree, const std::string& text) {
  return std::any_of(tree.Warnings.begin(), tree.Warnings.end(),
                     [&](const std::string& w) { return w.find(text) != std::string::npos; });
}

// A primary volume whose root (sector 20) holds `records`.
CraftedDisc Primary(const std::vector<Record>& records, std::uint32_t sectors = 64, std::uint32_t rootSize = 2048) {
  CraftedDisc disc(sectors);
  disc.Descriptor(16, 1, 20, rootSize);
  disc.Terminator(17);
  disc.Directory(20, 20, records);
  return disc;
}

Record File(std::string id, std::uint32_t extent, std::uint32_t size, std::uint8_t flags = 0) {
  return Record{std::move(id), extent, size, flags};
}
Record Folder(std::string id, std::uint32_t extent) { return Record{std::move(id), extent, 2048, 0x02}; }

TEST(SessionReader, DamagedDiscsAreRefusedOrReadInPartWithAMessage) {
  struct Case {
    const char* Name;
    std::function<CraftedDisc()> Make;
    bool Refused;
    std::set<std::string> Expected;
    std::string Warning;
    bool EndKnown = true;  // the reader is told where the disc ends
  };
  const std::vector<Case> cases = {
      {"records whose length runs past their sector",
       [] {
         // Long identifiers push the last record to the end of the sector, where its length runs past it;
         // the folder's second sector is read all the same.
         std::vector<Record> records;
         for (int i = 0; i < 8; ++i) records.push_back(File(std::string(190, 'P') + char('0' + i), 40, 1));
         CraftedDisc disc = Primary(records, 64, 4096);
         std::size_t at = 0;
         while (disc.Sector(20)[at] != 0) at += disc.Sector(20)[at];
         disc.Sector(20)[at] = 200;  // past byte 2047
         disc.Sector(20)[at + 32] = 1;
         const auto second = testing::RecordBytes(File("B.TXT;1", 41, 3));
         std::memcpy(disc.Sector(21), second.data(), second.size());
         return disc;
       },
       false,
       [] {
         std::set<std::string> s;
         for (int i = 0; i < 8; ++i) s.insert("/" + std::string(190, 'P') + char('0' + i));
         s.insert("/B.TXT");
         return s;
       }(),
       "damaged record"},
      {"an identifier longer than its record",
       [] {
         CraftedDisc disc = Primary({File("A.TXT;1", 40, 1), File("C.TXT;1", 41, 1)});
         std::size_t at = disc.Sector(20)[0] + disc.Sector(20)[disc.Sector(20)[0]];  // after "." and ".."
         at += disc.Sector(20)[at];                                                   // after A.TXT
         disc.Sector(20)[at + 32] = 120;
         return disc;
       },
       false, {"/A.TXT"}, "damaged record"},
      {"a folder that points at itself",
       [] { return Primary({Folder("LOOP", 20), File("A.TXT;1", 40, 1)}); }, false, {"/LOOP/", "/A.TXT"},
       "read already"},
      {"a folder that points at its parent's parent",
       [] {
         CraftedDisc disc = Primary({Folder("SUB", 21)});
         disc.Directory(21, 20, {Folder("UP", 20), File("IN.TXT;1", 40, 1)});
         return disc;
       },
       false, {"/SUB/", "/SUB/UP/", "/SUB/IN.TXT"}, "read already"},
      {"a tree 1000 folders deep",
       [] {
         CraftedDisc disc(1100);
         disc.Descriptor(16, 1, 20, 2048);
         disc.Terminator(17);
         for (std::uint32_t level = 0; level < 1000; ++level)
           disc.Directory(20 + level, level == 0 ? 20 : 19 + level, {Folder("D", 21 + level)});
         disc.Directory(1020, 1019, {File("DEEP.TXT;1", 1050, 1)});
         return disc;
       },
       false,
       [] {
         std::set<std::string> s;
         std::string path;
         for (std::size_t level = 0; level <= MaxImportDepth; ++level) s.insert((path += "/D") + "/");
         return s;
       }(),
       "deeper than 255"},
      {"a folder claiming 4 GiB of records",
       [] {
         CraftedDisc disc = Primary({Record{"BIG", 21, 0xFFFFF800u, 0x02}, File("A.TXT;1", 40, 1)});
         disc.Directory(21, 20, {File("IN.TXT;1", 41, 1)});
         return disc;
       },
       false, {"/BIG/", "/BIG/IN.TXT", "/A.TXT"}, "claims 4294965248 bytes"},
      {"a folder whose second sector cannot be read",
       [] {
         CraftedDisc disc = Primary({Record{"TORN", 63, 4096, 0x02}, File("A.TXT;1", 40, 1)});
         disc.Directory(63, 20, {File("IN.TXT;1", 41, 1)});
         return disc;
       },
       false, {"/TORN/", "/TORN/IN.TXT", "/A.TXT"}, "claims 4096 bytes"},
      {"a folder whose second sector the drive cannot read",
       [] {
         CraftedDisc disc = Primary({Record{"TORN", 63, 4096, 0x02}, File("A.TXT;1", 40, 1)});
         disc.Directory(63, 20, {File("IN.TXT;1", 41, 1)});
         return disc;
       },
       false, {"/TORN/", "/TORN/IN.TXT", "/A.TXT"}, "sector 64 of folder \"/TORN\" cannot be read", false},
      {"a file that points past the end of the disc",
       [] { return Primary({File("FAR.TXT;1", 1'000'000, 10), File("NEAR.TXT;1", 40, 10)}); }, false, {"/NEAR.TXT"},
       "outside the volume"},
      {"no volume descriptor", [] { return CraftedDisc(64); }, true, {}, ""},
      {"a root folder that cannot be read",
       [] {
         CraftedDisc disc(64);
         disc.Descriptor(16, 1, 5000, 2048);
         disc.Terminator(17);
         return disc;
       },
       true, {}, ""},
      {"continuation areas in a loop",
       [] {
         CraftedDisc disc(64);
         disc.Descriptor(16, 1, 20, 2048);
         disc.Terminator(17);
         std::vector<std::uint8_t> self = Entry("SP", {0xBE, 0xEF, 0});
         const auto px = PosixEntry(040755);
         self.insert(self.end(), px.begin(), px.end());
         // CE: block 30, offset 0, length 28; sector 30 holds a CE that points at itself.
         std::vector<std::uint8_t> ce(24, 0);
         testing::Both32(&ce[0], 30);
         testing::Both32(&ce[16], 28);
         auto name = NameEntry("looping name");
         auto continuation = Entry("CE", ce);
         name.insert(name.end(), continuation.begin(), continuation.end());
         disc.Directory(20, 20, {Record{"LOOPING.TXT;1", 40, 1, 0, name}}, self);
         std::memcpy(disc.Sector(30), continuation.data(), continuation.size());
         return disc;
       },
       false, {"/looping name"}, "damaged Rock Ridge"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    CraftedDisc disc = c.Make();
    auto tree = ReadDiscTree(disc.Source(), 0, c.EndKnown ? static_cast<std::uint32_t>(disc.Bytes.size() / 2048) : 0);
    ASSERT_EQ(!tree, c.Refused) << (tree ? "read" : tree.GetError().Text);
    if (!tree) continue;
    EXPECT_EQ(Paths(*tree), c.Expected);
    EXPECT_TRUE(Warned(*tree, c.Warning)) << "no message \"" << c.Warning << "\"";
  }
}

TEST(SessionReader, NamesAreDecodedByTheDescriptorFound) {
  const auto joliet = [](const std::u16string& name) {
    std::string bytes;
    for (char16_t unit : name) {
      bytes.push_back(static_cast<char>(unit >> 8));
      bytes.push_back(static_cast<char>(unit & 0xFF));
    }
    return bytes;
  };
  struct Case {
    const char* Name;
    std::function<CraftedDisc()> Make;
    TDiscNames Names;
    std::set<std::string> Expected;
  };
  const std::vector<Case> cases = {
      {"primary names lose their version and a trailing dot",
       [] { return Primary({File("README.;1", 40, 1), File("A.TXT;1", 41, 1), Folder("DOCS", 21)}); },
       TDiscNames::Primary, {"/README", "/A.TXT", "/DOCS/"}},
      {"Joliet names are UCS-2 without their version",
       [&] {
         CraftedDisc disc = Primary({File("REPORT.TXT;1", 40, 1)});
         disc.Descriptor(17, 2, 22, 2048, true);
         disc.Terminator(18);
         disc.Directory(22, 22, {File(joliet(u"report.txt;1"), 40, 1), File(joliet(u"Grüße ✓.txt;1"), 41, 1)});
         return disc;
       },
       TDiscNames::Joliet, {"/report.txt", "/Grüße ✓.txt"}},
      {"enhanced names are 8-bit text",
       [] {
         CraftedDisc disc = Primary({File("HELLO.TXT;1", 40, 1)});
         disc.Descriptor(17, 2, 22, 2048);
         disc.Terminator(18);
         disc.Directory(22, 22, {File("héllo wörld.txt", 40, 1)});
         return disc;
       },
       TDiscNames::Enhanced, {"/héllo wörld.txt"}},
      {"Rock Ridge names come before Joliet's, continued across entries",
       [&] {
         CraftedDisc disc(64);
         disc.Descriptor(16, 1, 20, 2048);
         disc.Descriptor(17, 2, 22, 2048, true);
         disc.Terminator(18);
         std::vector<std::uint8_t> self = Entry("SP", {0xBE, 0xEF, 0});
         const auto px = PosixEntry(040755);
         self.insert(self.end(), px.begin(), px.end());
         auto name = NameEntry("a name longer than Joliet ", 1);
         const auto rest = NameEntry("keeps.txt");
         name.insert(name.end(), rest.begin(), rest.end());
         disc.Directory(20, 20, {Record{"A_NAME_L.TXT;1", 40, 1, 0, name}}, self);
         disc.Directory(22, 22, {File(joliet(u"a name longer.txt;1"), 40, 1)});
         return disc;
       },
       TDiscNames::RockRidge, {"/a name longer than Joliet keeps.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    CraftedDisc disc = c.Make();
    auto tree = ReadDiscTree(disc.Source(), 0);
    ASSERT_TRUE(tree) << tree.GetError().Text;
    EXPECT_EQ(tree->Names, c.Names);
    EXPECT_EQ(Paths(*tree), c.Expected);
    EXPECT_TRUE(tree->Warnings.empty()) << tree->Warnings.front();
  }
}

TEST(SessionReader, PiecesOfAMultiExtentFileBecomeOneFile) {
  const struct {
    const char* Name;
    std::uint32_t SecondExtent;
    bool Imported;
  } cases[] = {{"pieces that follow each other", 42, true}, {"pieces apart on the disc", 50, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    CraftedDisc disc = Primary({File("BIG.DAT;1", 40, 4096, 0x80), File("BIG.DAT;1", c.SecondExtent, 100),
                                File("AFTER.TXT;1", 60, 1)});
    auto tree = ReadDiscTree(disc.Source(), 0);
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->Root.Children.size(), c.Imported ? 2u : 1u);
    if (c.Imported) {
      EXPECT_EQ(tree->Root.Children[0].Name, u"BIG.DAT");
      EXPECT_EQ(tree->Root.Children[0].Extent, 40u);
      EXPECT_EQ(tree->Root.Children[0].Size, 4196u);
    } else {
      EXPECT_TRUE(Warned(*tree, "do not follow each other"));
    }
    EXPECT_EQ(tree->Root.Children.back().Name, u"AFTER.TXT");
  }
}

// A file the user adds now wins over the disc's old copy of the same name, whatever the replace flag
// says; folders merge; the rest of the old session comes in as imported entries.
TEST(SessionImport, FilesAddedNowWinOverTheDiscsOldCopies) {
  testing::TTempDir dir;
  const auto newA = dir.File("a.txt", 10, 'n');
  const auto newDoc = dir.File("doc.txt", 20, 'm');
  CraftedDisc disc = Primary({File("A.TXT;1", 40, 5), Folder("DOCS", 21), File("B.TXT;1", 41, 7), File("EMPTY.;1", 0, 0)});
  disc.Directory(21, 20, {File("DOC.TXT;1", 42, 9), File("OLD.TXT;1", 43, 11)});
  auto tree = ReadDiscTree(disc.Source(), 0);
  ASSERT_TRUE(tree);
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "ReplaceFile on" : "ReplaceFile off");
    TFileTable table;
    table.ReplaceFile = replace;
    ASSERT_TRUE(table.InsertFile(table.Root(), newA.string(), u"", u"A.TXT"));
    auto docs = table.CreateDir(table.Root(), u"DOCS", 0);
    ASSERT_TRUE(docs);
    ASSERT_TRUE(table.InsertFile(**docs, newDoc.string(), u"", u"DOC.TXT"));
    TSessionImport report;
    ImportTree(table, table.Root(), *tree, report);
    EXPECT_EQ(report.KeptNewer, 2u);
    EXPECT_EQ(report.Files, 3u);  // B.TXT, EMPTY, DOCS/OLD.TXT
    std::map<std::string, const TFileEntry*> byName;
    for (const TFileEntry* entry : table.FilesInOrder()) byName[Utf16ToUtf8(entry->LongName)] = entry;
    EXPECT_EQ(byName.at("A.TXT")->SourcePath, newA.string());
    EXPECT_FALSE(byName.at("A.TXT")->Imported);
    EXPECT_EQ(byName.at("DOC.TXT")->SourcePath, newDoc.string());
    EXPECT_FALSE(byName.at("DOC.TXT")->Imported);
    EXPECT_TRUE(byName.at("OLD.TXT")->Imported);
    EXPECT_EQ(byName.at("OLD.TXT")->Extent, 43u);
    EXPECT_EQ(byName.at("OLD.TXT")->Size, 11u);
    EXPECT_TRUE(byName.at("B.TXT")->Imported);
    // An empty file at sector 0 is still an imported entry, never one whose source would be read.
    EXPECT_TRUE(byName.at("EMPTY")->Imported);
    EXPECT_EQ(table.DirCount(), 2u);  // the root and one DOCS
  }
}

class NoWriters final : public IImageWriterFactory {
 public:
  std::unique_ptr<IImageWriter> StartFileWriter(TWriteJob) override { return nullptr; }
  std::unique_ptr<IImageWriter> StartDiscWriter(TDiscWriteJob) override { return nullptr; }
  std::unique_ptr<IImageWriter> StartEraser(TEraseJob) override { return nullptr; }
};

// The same damage served by a drive: the engine's import reads it through READ (10), ends, and says
// what it left out.
TEST(SessionImport, ADamagedDiscInADriveIsImportedInPartWithMessages) {
  testing::TTempDir dir;
  CraftedDisc disc(1100);
  disc.Descriptor(16, 1, 20, 2048);
  disc.Terminator(17);
  disc.Directory(20, 20, {Folder("LOOP", 20), Folder("D", 21), File("A.TXT;1", 1090, 5)});
  for (std::uint32_t level = 1; level < 1000; ++level) disc.Directory(20 + level, 19 + level, {Folder("D", 21 + level)});
  const auto image = dir.Path() / "damaged.iso";
  std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(disc.Bytes.data()),
                                               static_cast<std::streamsize>(disc.Bytes.size()));
  const std::string recorder = (dir.Path() / "rec").string();
  ASSERT_TRUE(vrec::CreateRecorder(recorder, {}));
  vrec::InsertOptions options;
  options.ImageFile = image.string();
  ASSERT_TRUE(vrec::InsertMedium(recorder, vrec::MediumKind::DvdRom, options));

  SynchronousDispatch dispatch;
  NoWriters writers;
  vrec::VirtualPlatform platform({recorder});
  VOVIRavadeZer engine(dispatch, writers, platform);
  ASSERT_TRUE(engine.InitDevices(false, {}, {}));
  ASSERT_TRUE(engine.SelectDeviceByLetter('V'));
  auto report = engine.ImportSession(0, u"\\");
  ASSERT_TRUE(report) << report.GetError().Text;
  EXPECT_EQ(report->Files, 1u);
  EXPECT_EQ(report->Directories, 1u + MaxImportDepth + 1);  // LOOP, and D down to the depth bound
  const auto warned = [&](const char* text) {
    return std::any_of(report->Warnings.begin(), report->Warnings.end(),
                       [&](const std::string& w) { return w.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(warned("read already"));
  EXPECT_TRUE(warned("deeper than"));
  EXPECT_EQ(engine.EngineStatus(), TEngineStatus::Idle);
}

}  // namespace
}  // namespace velmarond::image
