#include <gtest/gtest.h>

#include <functional>

#include <cstdlib>
#include <ctime>

#include <sys/stat.h>

#include "image/FileTable.h"
#include "image/FolderScan.h"
#include "image/TextCodec.h"
#include "TestTree.h"

namespace velmarond::image {
namespace {

using testing::TTempDir;

TEST(FileTable, EmptyTableHoldsOnlyTheRoot) {
  TFileTable table;
  EXPECT_EQ(table.DirCount(), 1u);
  EXPECT_EQ(table.FileCount(), 0u);
  EXPECT_EQ(table.Root().ShortName, "ROOT_DIR");
  EXPECT_TRUE(table.Root().IsRoot());
  EXPECT_EQ(table.FileLongName(0), u"");
}

TEST(FileTable, NamesThatDifferInCaseAreDifferentFiles) {
  TTempDir dir;
  const auto first = dir.File("a/Readme", 10).string();
  const auto second = dir.File("b/README", 20).string();
  for (bool replace : {false, true}) {
    TFileTable table;
    table.ReplaceFile = replace;
    ASSERT_TRUE(table.InsertFile(u"\\", first, u"", u"Readme"));
    ASSERT_TRUE(table.InsertFile(u"\\", second, u"", u"README"));
    EXPECT_EQ(table.FileCount(), 2u) << "replace " << replace;
    EXPECT_EQ(table.FileSourcePath(1), second);
  }
}

TEST(FileTable, ExactDuplicateFollowsTheReplaceFlag) {
  TTempDir dir;
  const auto first = dir.File("a/x", 10).string();
  const auto second = dir.File("b/x", 20).string();
  struct Case {
    bool Replace;
    std::string ExpectedSource;
    std::uint64_t ExpectedSize;
  } cases[] = {{false, first, 10}, {true, second, 20}};
  for (const auto& c : cases) {
    TFileTable table;
    table.ReplaceFile = c.Replace;
    ASSERT_TRUE(table.InsertFile(u"\\", dir.File("other", 1).string(), u"", u"other"));
    ASSERT_TRUE(table.InsertFile(u"\\", first, u"", u"x"));
    auto again = table.InsertFile(u"\\", second, u"", u"x");
    ASSERT_TRUE(again);
    EXPECT_EQ(table.FileCount(), 2u);
    EXPECT_EQ((*again)->SourcePath, c.ExpectedSource);
    EXPECT_EQ((*again)->Size, c.ExpectedSize);
    EXPECT_EQ(table.FileSourcePath(1), c.ExpectedSource) << "the entry keeps its place";
  }
}

// Any name a Linux file system holds (255 bytes) is accepted; the trees with shorter limits shorten
// their own forms.
TEST(FileTable, NameLengthLimit) {
  TTempDir dir;
  const auto source = dir.File("f", 1).string();
  struct Case {
    std::u16string Name;
    bool Accepted;
  } cases[] = {{std::u16string(218, u'n'), true},
               {std::u16string(255, u'n'), true},
               {std::u16string(256, u'n'), false},
               {std::u16string(127, u'\u00e9'), true},    // 254 bytes of UTF-8
               {std::u16string(128, u'\u00e9'), false}};  // 256 bytes
  for (const auto& c : cases) {
    TFileTable table;
    auto added = table.InsertFile(u"\\", source, u"", c.Name);
    EXPECT_EQ(added.HasValue(), c.Accepted) << c.Name.size();
    if (!c.Accepted) {
      EXPECT_NE(added.GetError().Text.find("255 bytes"), std::string::npos);
    }
  }
}

TEST(FileTable, MissingSourceOrParentIsReported) {
  TFileTable table;
  auto missing = table.InsertFile(u"\\", "/nonexistent/velmarond", u"", u"x");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.GetError().Text.find("/nonexistent/velmarond"), std::string::npos);
  EXPECT_FALSE(table.CreateDir(u"\\nope", u"x"));
  EXPECT_EQ(table.FileCount(), 0u);
}

TEST(FileTable, CreateDirAndFindDir) {
  TFileTable table;
  auto a = table.CreateDir(u"\\", u"A");
  ASSERT_TRUE(a);
  auto b = table.CreateDir(u"\\A\\", u"B");
  ASSERT_TRUE(b);
  EXPECT_EQ(*table.CreateDir(u"\\A", u"B"), *b) << "the second call returns the same directory";
  EXPECT_EQ(table.DirCount(), 3u);
  EXPECT_EQ(table.FileCount(), 2u) << "directories have entries in their parents";
  for (std::u16string path : {u"\\a\\b", u"\\A\\B", u"\\A\\\\B", u"A\\B\\"}) {
    EXPECT_EQ(table.FindDir(path), *b);
  }
  EXPECT_EQ(table.FindDir(u"\\"), &table.Root());
  EXPECT_EQ(table.FindDir(u""), &table.Root());
  EXPECT_EQ(table.FindDir(u"\\C"), nullptr);
}

TEST(FileTable, FindDirPrefersTheExactCase) {
  TFileTable table;
  auto upper = table.CreateDir(u"\\", u"Docs");
  auto lower = table.CreateDir(u"\\", u"docs");
  ASSERT_TRUE(upper && lower);
  EXPECT_NE(*upper, *lower);
  EXPECT_EQ(table.FindDir(u"\\docs"), *lower);
  EXPECT_EQ(table.FindDir(u"\\Docs"), *upper);
}

TEST(FileTable, BackslashIsAnOrdinaryNameCharacter) {
  TTempDir dir;
  TFileTable table;
  auto folder = table.CreateDir(table.Root(), u"a\\b", 0);
  ASSERT_TRUE(folder);
  ASSERT_TRUE(table.InsertFile(**folder, dir.File("f", 3).string(), u"", u"c\\d"));
  EXPECT_EQ((*folder)->LongName, u"a\\b");
  EXPECT_EQ(table.FileLongName(1), u"c\\d");
}

TEST(FileTable, AddHandlerCanSkipAndRewrite) {
  TTempDir dir;
  const auto source = dir.File("f", 5).string();
  TFileTable table;
  table.OnAddFile = [](const std::string* path, TFindData& fd, bool& skip) {
    if (path != nullptr && fd.Name == u"skip") skip = true;
    if (fd.Name == u"rename") fd.Name = u"renamed";
  };
  EXPECT_FALSE(table.InsertFile(u"\\", source, u"", u"skip"));
  ASSERT_TRUE(table.InsertFile(u"\\", source, u"", u"rename"));
  EXPECT_EQ(table.FileCount(), 1u);
  EXPECT_EQ(table.FileLongName(0), u"renamed");
}

// Local times must be the C library's own, also in the hours around a change of daylight saving time,
// one of them half an hour off the UTC hour, and in a zone a quarter hour off. Each zone gets its own
// days: like localtime_r, the conversion takes the zone as fixed while the program runs.
TEST(FileTable, LocalTimesAreTheCLibrarysAroundOffsetChanges) {
  struct Case {
    const char* Zone;        // POSIX rules: no zone files needed
    std::time_t Transition;  // a change of offset in that zone
  } cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1711846800},  // 2024-03-31 01:00 UTC
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1729990800},  // 2024-10-27 01:00 UTC
      {"NST3:30NDT,M3.2.0,M11.1.0", 1710048600},   // 2024-03-10 05:30 UTC
      {"<+0545>-5:45", 1700000000},
  };
  const char* before = std::getenv("TZ");
  const std::string saved = before ? before : "";
  for (const Case& c : cases) {
    ::setenv("TZ", c.Zone, 1);
    ::tzset();
    for (std::time_t utc = c.Transition - 7200; utc < c.Transition + 7200; utc += 7 * 61) {
      std::tm expected{};
      localtime_r(&utc, &expected);
      std::int8_t zone = 0;
      const TDateTime got = ToLocalTime(utc, zone);
      const long offset = expected.tm_gmtoff;
      EXPECT_EQ(zone, offset >= 0 ? offset / 900 : -((-offset + 899) / 900)) << c.Zone << " " << utc;
      EXPECT_EQ(got.Year, expected.tm_year + 1900) << c.Zone << " " << utc;
      EXPECT_EQ(got.Month, expected.tm_mon + 1) << c.Zone << " " << utc;
      EXPECT_EQ(got.Day, expected.tm_mday) << c.Zone << " " << utc;
      EXPECT_EQ(got.DayOfWeek, expected.tm_wday) << c.Zone << " " << utc;
      EXPECT_EQ(got.Hour, expected.tm_hour) << c.Zone << " " << utc;
      EXPECT_EQ(got.Minute, expected.tm_min) << c.Zone << " " << utc;
      EXPECT_EQ(got.Second, expected.tm_sec) << c.Zone << " " << utc;
    }
  }
  if (before) ::setenv("TZ", saved.c_str(), 1); else ::unsetenv("TZ");
  ::tzset();
}

TEST(FileTable, RegularFilesAreNotHidden) {
  TTempDir dir;
  TFileTable table;
  auto added = table.InsertFile(u"\\", dir.File(".profile", 5).string(), u"", u".profile");
  ASSERT_TRUE(added);
  EXPECT_EQ((*added)->Attributes & AttributeHidden, 0u);
  // "Normal", not 0: a file without attributes is what the hidden rule must never see.
  EXPECT_EQ((*added)->Attributes, AttributeNormal);
}

// Inside a folder: dot-files are ordinary files, links are followed to what they point at, a link
// back into its own parents is skipped, and a FIFO is skipped without being opened (opening it for
// reading would wait for a writer forever).
TEST(FolderScan, LinksAreFollowedCyclesAndSpecialFilesSkipped) {
  TTempDir dir;
  const auto outside = dir.File("outside/target.bin", 3000);
  dir.File("outside/folder/inner.txt", 10);
  dir.File("tree/.dotfile", 7);
  const std::filesystem::path tree = dir.Path() / "tree";
  std::filesystem::create_symlink(outside, tree / "file-link");
  std::filesystem::create_directory_symlink(dir.Path() / "outside/folder", tree / "folder-link");
  std::filesystem::create_directories(tree / "sub");
  std::filesystem::create_directory_symlink(tree, tree / "sub/loop");
  ASSERT_EQ(::mkfifo((tree / "pipe").c_str(), 0644), 0);

  TFileTable table;
  TScanTotals totals;
  std::vector<std::string> log;
  ASSERT_TRUE(AddSource(table, table.Root(), tree.string(), totals, [&](const std::string& line) { log.push_back(line); }));
  EXPECT_EQ(totals.Files, 3u);        // .dotfile, file-link, folder-link/inner.txt
  EXPECT_EQ(totals.Directories, 3u);  // tree, folder-link, sub
  EXPECT_EQ(totals.Skipped, 2u);      // sub/loop, pipe
  EXPECT_EQ(totals.Bytes, 3017u);
  ASSERT_NE(table.FindDir(u"\\tree\\folder-link"), nullptr);
  std::string all;
  for (const auto& line : log) all += line + "\n";
  EXPECT_NE(all.find("loop"), std::string::npos) << all;
  EXPECT_NE(all.find("pipe"), std::string::npos) << all;
}

}  // namespace
}  // namespace velmarond::image
