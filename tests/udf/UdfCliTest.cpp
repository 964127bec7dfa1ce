// velmarond-cli iso with --udf and --boot, checked by the independent readers.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "../SourceTrees.h"
#include "../image/ReaderCheck.h"
#include "ReaderTools.h"

namespace velmarond::image {
namespace {

using namespace testing;

namespace fs = std::filesystem;

// Runs the command-line tool's iso command with --udf, --boot and related options, then checks the
// images with readers outside the project: udfinfo, xorriso, osirrox, 7z, blkid, a Python UDF
// lister and diff against the sources. Parameterised cases pair a source-tree builder with extra
// options and flags for the ISO 9660 check, and each is verified through both the ISO and UDF
// trees. The fixed tests cover boot images, refusals that must leave no output file, file times, a
// 255-byte name, a per-image volume set identifier and a named boot catalog.
struct TCliCase {
  const char* Name;
  std::function<void(const TTempDir&)> Build;  // writes the sources under "src/"
  // Pasted into the command line as it stands, so it must already be split and quoted for the
  // shell.
  const char* Options;
  // Passed on to ExpectReadersAgree as it stands.
  const char* IsoCheckFlags;
};

// Lets gtest name a failing parameter by its Name rather than dumping its bytes.
void PrintTo(const TCliCase& c, std::ostream* out) { *out << c.Name; }

// Adds names that differ only in case, which is why that case runs with --no-joliet.
void AwkwardUdfNames(const TTempDir& d) { AwkwardNames(d, TAwkwardExtras::CaseOnlyNames); }

class UdfCliTrees : public ::testing::TestWithParam<TCliCase> {};

// Both sides of the bridge: the ISO 9660 and Joliet trees stay valid, and the UDF tree reads the same files.
TEST_P(UdfCliTrees, EveryReaderSeesTheSources) {
  const TCliCase& c = GetParam();
  TTempDir dir;
  c.Build(dir);
  const fs::path iso = dir.Path() / "out.iso";
  std::string paths;
  // Each top-level item under src becomes its own source argument.
  for (const auto& entry : fs::directory_iterator(dir.Path() / "src")) paths += " " + Quote(entry.path());
  std::string output;
  // This RunCommand form fills output and returns the exit code; the other tests use the form that
  // returns both together.
  ASSERT_EQ(RunCommand(Quote(Cli) + " iso -o " + Quote(iso) + " --udf --volume Velmarond " + c.Options + paths, output), 0)
      << output;
  ExpectReadersAgree(iso, dir.Path() / "src", c.IsoCheckFlags);
  std::uint32_t files = 0;
  // Counts regular files at any depth, adding 1 for each; the UDF check gets this count as the
  // number of files expected.
  for (const auto& item : fs::recursive_directory_iterator(dir.Path() / "src")) files += item.is_regular_file();
  ExpectUdfReadersAgree(iso, dir.Path() / "src", files, true);
}

// The instance names come from Name, so every Name must be a valid gtest identifier.
INSTANTIATE_TEST_SUITE_P(Trees, UdfCliTrees,
                         ::testing::Values(TCliCase{"DeepTree", DeepTree, "", ""},
                                           TCliCase{"AwkwardNames", AwkwardUdfNames, "--iso9660-1999", "--no-joliet"},
                                           TCliCase{"ManyFilesOneFolder", ManyFilesOneFolder, "--cache-mb 2", ""}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(UdfCli, UdfAndBootOptionsMakeAnImageEveryReaderAccepts) {
  TTempDir dir;
  const auto src = dir.Path() / "disc";
  dir.File("disc/Read me.txt", 5000, 'a');
  // A Cyrillic folder and a 70000-byte file exercise non-ASCII names and files of several sectors.
  dir.File("disc/Данные/таблица.csv", 70000, 'k');
  // A 2048-byte boot image is accepted; the 3000-byte one further down is refused.
  const auto boot = dir.File("boot.img", 2048, 'b');
  const auto iso = dir.Path() / "out.iso";
  const auto built = RunCommand(Quoted(Cli) + " iso -o " + Quoted(iso) + " --udf --boot " + Quoted(boot) +
                                " --volume 'Cli Disc' " + Quoted(src));
  ASSERT_EQ(built.ExitCode, 0) << built.Output;

  const auto info = RunCommand("udfinfo " + Quoted(iso));
  EXPECT_EQ(info.ExitCode, 0) << info.Output;
  EXPECT_NE(info.Output.find("label=Cli Disc"), std::string::npos) << info.Output;
  const auto report = RunCommand("xorriso -indev " + Quoted(iso) + " -report_el_torito plain");
  EXPECT_NE(report.Output.find("El Torito boot img :   1  BIOS  y   none"), std::string::npos) << report.Output;
  const auto out = dir.Path() / "extracted";
  const auto extracted = RunCommand("7z x -tudf -y -o" + Quoted(out) + " " + Quoted(iso));
  ASSERT_EQ(extracted.ExitCode, 0) << extracted.Output;
  // diff -r compares names and contents, so the UDF tree must reproduce the sources exactly.
  const auto diff = RunCommand("diff -r " + Quoted(src) + " " + Quoted(out / "disc"));
  EXPECT_EQ(diff.ExitCode, 0) << diff.Output;
}

TEST(UdfCli, BootImageOfAnotherSizeIsRefusedBeforeAnythingIsWritten) {
  TTempDir dir;
  const auto src = dir.File("disc/a.txt", 10).parent_path();
  const auto iso = dir.Path() / "out.iso";
  // No --udf here: the boot image's size is checked for the plain ISO as well.
  const auto built = RunCommand(Quoted(Cli) + " iso -o " + Quoted(iso) + " --boot " +
                                Quoted(dir.File("boot.img", 3000)) + " " + Quoted(src));
  EXPECT_EQ(built.ExitCode, 1) << built.Output;
  EXPECT_NE(built.Output.find("boot image"), std::string::npos) << built.Output;
  // The refusal must come before the output file is created.
  EXPECT_FALSE(std::filesystem::exists(iso));
}

// Every UDF file entry carries its source's modification time (files and folders alike), a name of 255
// bytes is shortened for UDF instead of refusing the image, and every image has a volume set identifier
// of its own (blkid reports its first 16 characters as the UUID).
TEST(UdfCli, FileTimesNamesAndVolumeIdentity) {
  TTempDir dir;
  const auto src = dir.Path() / "disc";
  const std::string longName(255, 'n');
  struct Item {
    std::string Path;  // below src
    bool Folder;
    std::time_t Modified;
  } items[] = {{"old.txt", false, 981173106},       {"folder", true, 1262304000},
               {"folder/new.txt", false, 1700000000}, {longName, false, 1500000000}};
  for (const Item& item : items) {
    if (item.Folder) {
      std::filesystem::create_directories(src / item.Path);
    } else {
      dir.File(std::filesystem::path("disc") / item.Path, 100, 'x');
    }
  }
  for (const Item& item : items) {  // folders last touched after their files were made
    const timespec times[2] = {{item.Modified, 0}, {item.Modified, 0}};
    // Both access and modification time are set; flag 0 follows symbolic links.
    ASSERT_EQ(::utimensat(AT_FDCWD, (src / item.Path).c_str(), times, 0), 0);
  }
  std::string uuids[2];
  // The image is built twice at the same path; the two identifiers must differ.
  for (std::string& uuid : uuids) {
    const auto iso = dir.Path() / "out.iso";
    const auto built = RunCommand(Quoted(Cli) + " iso -o " + Quoted(iso) + " --udf " + Quoted(src));
    ASSERT_EQ(built.ExitCode, 0) << built.Output;
    const auto id = RunCommand("blkid -p -o value -s UUID " + Quoted(iso));
    ASSERT_EQ(id.ExitCode, 0) << id.Output;
    uuid = id.Output;
    const auto listed = RunCommand("/usr/bin/python3 " + UdfTreeScript + " " + Quoted(iso) + " --no-data --times");
    ASSERT_EQ(listed.ExitCode, 0) << listed.Output;
    for (const Item& item : items) {
      // The 255-byte name is expected shortened, so it is matched by its "/disc/nnnn" prefix
      // instead of an exact path.
      const std::string udfPath = "/disc/" + (item.Path == longName ? std::string() : item.Path) + (item.Folder ? "/" : "");
      const std::string time = "\t" + std::to_string(item.Modified) + "\n";
      bool found = false;
      std::istringstream lines(listed.Output);
      for (std::string line; std::getline(lines, line);) {
        const std::string path = line.substr(0, line.find('\t'));
        const bool match = item.Path == longName ? path.starts_with("/disc/nnnn") : path == udfPath;
        // found is overwritten on each matching line, so the last matching line decides.
        if (match) found = (line + "\n").ends_with(time);
      }
      EXPECT_TRUE(found) << item.Path.substr(0, 20) << " not listed with its time:\n" << listed.Output;
    }
  }
  // blkid prints 16 characters plus a newline.
  EXPECT_EQ(uuids[0].size(), 17u) << uuids[0];
  EXPECT_NE(uuids[0], uuids[1]);
  EXPECT_NE(uuids[0], "0cfe90cb00000000\n");
}

// --boot-catalog-name shows the boot catalog as a file of the root in every tree: its bytes are the
// catalog's (validation entry first, closed by 55 AA).
TEST(UdfCli, BootCatalogVisibleWhenNamed) {
  TTempDir dir;
  const auto src = dir.File("disc/a.txt", 10).parent_path();
  const auto iso = dir.Path() / "out.iso";
  const auto built = RunCommand(Quoted(Cli) + " iso -o " + Quoted(iso) + " --udf --boot " +
                                Quoted(dir.File("boot.img", 2048, 'b')) + " --boot-catalog-name boot.cat " + Quoted(src));
  ASSERT_EQ(built.ExitCode, 0) << built.Output;
  // osirrox reads the Rock Ridge tree and 7z the UDF tree; both must yield the catalog's own
  // bytes.
  struct Reader {
    const char* Name;
    std::string Command;
    std::filesystem::path Extracted;
  } readers[] = {
      {"osirrox (Rock Ridge)", "osirrox -indev " + Quoted(iso) + " -extract /boot.cat " + Quoted(dir.Path() / "rr.cat"),
       dir.Path() / "rr.cat"},
      {"7z (UDF)", "7z x -tudf -y -o" + Quoted(dir.Path() / "udf") + " " + Quoted(iso) + " boot.cat",
       dir.Path() / "udf" / "boot.cat"},
  };
  for (const Reader& reader : readers) {
    const auto run = RunCommand(reader.Command);
    ASSERT_EQ(run.ExitCode, 0) << reader.Name << ": " << run.Output;
    std::ifstream in(reader.Extracted, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(bytes.size(), 2048u) << reader.Name;
    EXPECT_EQ(bytes[0], 1) << reader.Name;
    // Bytes 30 and 31 end the 32-byte validation entry, whose first byte, the header ID, must be
    // 1.
    EXPECT_EQ(static_cast<unsigned char>(bytes[30]), 0x55u) << reader.Name;
    EXPECT_EQ(static_cast<unsigned char>(bytes[31]), 0xAAu) << reader.Name;
  }
  // The catalog name without --boot must be refused with exit code 2, distinct from the 1 given
  // for a bad boot image.
  const auto refused = RunCommand(Quoted(Cli) + " iso -o " + Quoted(iso) + " --boot-catalog-name boot.cat " + Quoted(src));
  EXPECT_EQ(refused.ExitCode, 2) << refused.Output;
}

}  // namespace
}  // namespace velmarond::image
