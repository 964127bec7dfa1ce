// Images built by the engine, read back by independent readers (xorriso/osirrox, isoinfo, 7z, pycdlib)
// through tests/image/check_iso.py, which compares what they extract with the sources.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <vector>

#include "device/EventDispatch.h"
#include "device/NoDrivesPlatform.h"
#include "image/VOVIRavadeZer.h"
#include "writer/WriteThread.h"
#include "../SourceTrees.h"
#include "ReaderCheck.h"

namespace velmarond::image {
namespace {

using namespace testing;
namespace fs = std::filesystem;

struct TTreeCase {
  const char* Name;
  std::function<void(const TTempDir&)> Build;  // writes the sources under "src/"
  const char* CliOptions;
  const char* CheckFlags;
};

void OneFile(const TTempDir& d) { d.File("src/file.bin", 2048); }

void ManyScripts(const TTempDir& d) {
  const char* names[] = {"café.txt", "Ärger über Öl.pdf", "日本語のファイル.txt", "中文目录/文件.doc", "한국어.hwp",
                         "Ελληνικά.txt", "русский.txt", "עברית.txt", "😀 smile.png", "🎵/song 🎶.mp3",
                         "Readme.txt", "README.TXT", "readme.txt", "longfilename1.txt", "longfilename2.txt",
                         "longfilename3.txt", "LONGFI_1.TXT", "dotless", ".hidden-looking", "a.b.c.d.e",
                         "spaces in name .txt", "x.verylongextension"};
  char seed = 'A';
  for (const char* name : names) {
    d.File(fs::path("src/scripts") / name, 1000 + static_cast<std::size_t>(seed) * 7, seed);
    ++seed;
  }
}

void AwkwardIsoNames(const TTempDir& d) { AwkwardNames(d, TAwkwardExtras::JolietLookalikes); }

void Mixed(const TTempDir& d) {
  DeepTree(d);
  d.File("src/root file.txt", 5000);
  d.File("src/empty.txt", 0);
  d.File("src/Mixed Case/Ünïcode ñame.TXT", 70000);
}

// Files large enough for the writer of an ISO file to copy straight from their sources: at odd places in
// the image, a whole number of blocks long or not, and one sparse file with holes before, between and
// after its data.
void LargeFiles(const TTempDir& d) {
  d.File("src/large/first.bin", (1 << 20) + 4096 + 7, 'a');
  d.File("src/large/in between.txt", 3000, 'b');
  d.File("src/large/whole blocks.bin", 3 << 20, 'c');
  d.File("src/large/odd.bin", (2 << 20) + 12345, 'd');
  const int fd = ::open((d.Path() / "src/large/sparse.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 6 << 20), 0);
  const std::string data(300000, 's');
  for (off_t at : {(1 << 20) + 2048, (4 << 20) + 3}) {
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), at), static_cast<ssize_t>(data.size()));
  }
  ::close(fd);
}

void SetTime(const fs::path& path, std::time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// What a new user's home folder throws at an image: names in many scripts and of every length, names
// that differ in case only or collide once a tree maps them, names that are not UTF-8, a deep tree,
// hard and symbolic links (a loop among them), a FIFO, and dates from 1901 to 2155.
void Hostile(const TTempDir& d) {
  ManyScripts(d);
  AwkwardNames(d, TAwkwardExtras::CaseOnlyNames);
  const fs::path h = d.Path() / "src/hostile";
  d.File("src/hostile/" + std::string(255, 'L'), 11, 'a');
  d.File("src/hostile/" + std::string(80, 'x') + std::string(58, 'y') + "\u00e9\u00e9\u00e9.txt", 12, 'b');
  std::string wide;
  for (int i = 0; i < 63; ++i) wide += "\u65e5\u672c";  // 252 bytes, 126 characters
  d.File("src/hostile/" + wide, 13, 'c');
  for (const char* name : {"a:b.txt", "a_b.txt", "a*b.txt", "Case.txt", "CASE.TXT", "case.txt"})
    d.File(fs::path("src/hostile") / name, 100 + std::strlen(name), name[0]);
  d.File("src/hostile/caf\xc3\xa9", 14, 'd');
  d.File("src/hostile/caf\xe9", 15, 'e');
  fs::path deep = h / "deep";
  for (int level = 0; level < 12; ++level) deep /= "d" + std::to_string(level);
  d.File(fs::relative(deep / "bottom.txt", d.Path()), 16, 'f');
  d.File("src/hostile/linked.txt", 5000, 'g');
  fs::create_hard_link(h / "linked.txt", h / "deep" / "hard link.txt");
  fs::create_symlink("linked.txt", h / "to linked");
  fs::create_symlink("../hostile", h / "loop");
  ASSERT_EQ(::mkfifo((h / "fifo").c_str(), 0644), 0);
  d.File("src/hostile/script.sh", 17, 'h');
  fs::permissions(h / "script.sh", fs::perms::owner_all | fs::perms::group_read);
  SetTime(h / "case.txt", -2147483647L);  // 1901-12-13, as far back as this file system goes
  SetTime(h / "CASE.TXT", 5694969600LL);  // 2150-06-19
}

class Readers : public ::testing::TestWithParam<TTreeCase> {};

TEST_P(Readers, ExtractEveryFileExactly) {
  const TTreeCase& c = GetParam();
  TTempDir dir;
  c.Build(dir);
  const fs::path iso = dir.Path() / "out.iso";
  std::string paths;
  for (const auto& entry : fs::directory_iterator(dir.Path() / "src")) paths += " " + Quote(entry.path());
  std::string output;
  ASSERT_EQ(RunCommand(Quote(Cli) + " iso -o " + Quote(iso) + " " + c.CliOptions + paths, output), 0) << output;
  EXPECT_EQ(fs::file_size(iso) % (32 * 2048), 0u);
  ExpectReadersAgree(iso, dir.Path() / "src", c.CheckFlags);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, Readers,
    ::testing::Values(TTreeCase{"OneFile", OneFile, "", ""},
                      TTreeCase{"OneFileIsoOnly", OneFile, "--no-joliet", "--no-joliet"},
                      TTreeCase{"DeepTree", DeepTree, "", ""},
                      TTreeCase{"DeepTreeIsoOnly", DeepTree, "--no-joliet", "--no-joliet"},
                      TTreeCase{"ManyScripts", ManyScripts, "", ""},
                      TTreeCase{"ManyScriptsIso1999", ManyScripts, "--iso9660-1999", ""},
                      TTreeCase{"ManyScriptsIso1999Only", ManyScripts, "--iso9660-1999 --no-joliet", "--no-joliet"},
                      TTreeCase{"AwkwardNames", AwkwardIsoNames, "", "--no-joliet"},
                      TTreeCase{"AwkwardNamesIso1999", AwkwardIsoNames, "--iso9660-1999", "--no-joliet"},
                      TTreeCase{"ManyFilesOneFolder", ManyFilesOneFolder, "--cache-mb 2", ""},
                      TTreeCase{"MixedIso1999", Mixed, "--iso9660-1999 --volume 'Disc ü'", ""},
                      TTreeCase{"LargeFiles", LargeFiles, "--cache-mb 2", ""},
                      TTreeCase{"Hostile", Hostile, "", ""},
                      TTreeCase{"HostileLinksKept", Hostile, "--keep-links --keep-ownership", "--keep-links --keep-ownership"},
                      TTreeCase{"HostileWithoutRockRidge", Hostile, "--no-rock-ridge", "--no-rock-ridge"},
                      TTreeCase{"HostileIsoOnly", Hostile, "--no-joliet", "--no-joliet"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Runs a program whose copy_file_range calls all fail with `error`, as they do on a kernel or between file
// systems that cannot copy from one file to another. Returns its exit status.
int RunRefusingKernelCopy(const std::vector<std::string>& args, int error) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_copy_file_range, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
      ::_exit(125);
    ::execv(argv[0], argv.data());
    ::_exit(126);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// When the kernel will not copy between the sources and the image, the writer copies through its own
// buffer, and the producer sends the rest of the data in blocks: the image comes out the same.
TEST(ReadersKernelCopy, RefusedCopiesGiveTheSameImage) {
  TTempDir dir;
  LargeFiles(dir);
  const fs::path sources = dir.Path() / "src" / "large";
  // Rock Ridge records each source's access time, and the first build reads the sources: with access
  // times later than any change, reading them leaves the times as they are and the builds comparable.
  const timespec later[2] = {{std::time(nullptr) + 3600, 0}, {0, UTIME_OMIT}};
  for (const auto& entry : fs::directory_iterator(sources))
    ASSERT_EQ(::utimensat(AT_FDCWD, entry.path().c_str(), later, 0), 0) << entry.path();
  const fs::path copied = dir.Path() / "copied.iso";
  std::string output;
  ASSERT_EQ(RunCommand(Quote(Cli) + " iso --cache-mb 2 -o " + Quote(copied) + " " + Quote(sources), output), 0) << output;
  const std::string expected = ReadAll(copied);
  for (int error : {EXDEV, ENOSYS, EINVAL, EOPNOTSUPP}) {
    const fs::path refused = dir.Path() / "refused.iso";
    EXPECT_EQ(RunRefusingKernelCopy({Cli, "iso", "--cache-mb", "2", "-o", refused.string(), sources.string()}, error), 0)
        << std::strerror(error);
    EXPECT_TRUE(ReadAll(refused) == expected) << "refused with " << std::strerror(error);
  }
}

// An empty compilation goes through the engine directly: the CLI always has a source.
TEST(ReadersEmpty, EmptyCompilation) {
  for (bool joliet : {true, false}) {
    TTempDir dir;
    fs::create_directories(dir.Path() / "src");
    QueueDispatch dispatch;
    writer::TFileWriterFactory writers;
    std::optional<bool> failed;
    device::NoDrivesPlatform noDrives;
    VOVIRavadeZer engine(dispatch, writers, noDrives);
    engine.SetJolietFileSystem(joliet);
    engine.OnWriteDone = [&](VOVIRavadeZer&, std::uint8_t, bool f) { failed = f; };
    engine.ClearAll();
    ASSERT_TRUE(engine.PrepareImage());
    EXPECT_EQ(engine.ImageSectors(), 160u);
    ASSERT_TRUE(engine.SaveImageFile((dir.Path() / "empty.iso").string()));
    while (!failed) dispatch.DrainFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(*failed);
    EXPECT_EQ(fs::file_size(dir.Path() / "empty.iso"), 160u * 2048);
    ExpectReadersAgree(dir.Path() / "empty.iso", dir.Path() / "src", joliet ? "" : "--no-joliet");
  }
}

}  // namespace
}  // namespace velmarond::image
