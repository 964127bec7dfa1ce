// velmarond-cli iso on bad input: one clear line, a non-zero exit, and no file that looks complete.

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "TestTree.h"

namespace velmarond::image {
namespace {

using testing::TTempDir;
namespace fs = std::filesystem;

// The tests run the built command-line program as a separate process, so they check its exit
// codes, its printed text and the files it leaves behind.
const std::string Cli = std::string(VELMAROND_BINARY_DIR) + "/src/cli/velmarond-cli";

// Runs "velmarond-cli iso" through the shell and appends everything it prints to output, with
// stderr merged by 2>&1. Returns the exit code, or -1 when the process did not exit normally. Only
// the program path is quoted, so the shell splits the arguments as written.
int RunIso(const std::string& arguments, std::string& output) {
  FILE* pipe = ::popen(("'" + Cli + "' iso " + arguments + " 2>&1").c_str(), "r");
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
  // pclose gives a wait status rather than an exit code, so it is decoded with WIFEXITED and
  // WEXITSTATUS.
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each case must exit non-zero and print its phrase. Target is left empty where the output path
// already existed before the run (the source file, the FIFO), since checking whether it exists
// would prove nothing.
TEST(IsoCommand, BadInputFailsCleanly) {
  TTempDir dir;
  const std::string d = dir.Path().string();
  // The size of this file is checked after the loop, which shows that the "output is the source"
  // case did not write over it.
  dir.File("src/a.txt", 100);
  ::mkfifo((d + "/pipe").c_str(), 0644);
  // Name labels a failure; Target is a path that must not exist afterwards; Message is a phrase
  // the output must contain.
  struct Case {
    const char* Name;
    std::string Arguments;
    std::string Target;
    std::string Message;
  } cases[] = {
      {"missing path", "-o " + d + "/out.iso " + d + "/nothing", d + "/out.iso", "cannot find"},
      {"output inside", "-o " + d + "/src/out.iso " + d + "/src", d + "/src/out.iso", "inside the compilation"},
      {"output is the source", "-o " + d + "/src/a.txt " + d + "/src/a.txt", "", "inside the compilation"},
      {"output not a file", "-o " + d + "/pipe " + d + "/src", "", "not a regular file"},
      {"special source", "-o " + d + "/out.iso " + d + "/pipe", d + "/out.iso", "not a regular file or folder"},
      {"cache too large", "--cache-mb 9999 -o " + d + "/out.iso " + d + "/src", d + "/out.iso", "MiB"},
      {"no sources", "-o " + d + "/out.iso", d + "/out.iso", "usage"},
  };
  for (const auto& c : cases) {
    std::string output;
    EXPECT_NE(RunIso(c.Arguments, output), 0) << c.Name;
    EXPECT_NE(output.find(c.Message), std::string::npos) << c.Name << ": " << output;
    if (!c.Target.empty()) {
      EXPECT_FALSE(fs::exists(c.Target)) << c.Name;
    }
  }
  EXPECT_EQ(fs::file_size(d + "/src/a.txt"), 100u) << "a source is never overwritten";
  // Only the top level of the temporary directory is listed, and any name containing
  // ".velmarond-iso" counts as a leftover temporary file.
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    EXPECT_EQ(entry.path().filename().string().find(".velmarond-iso"), std::string::npos) << "temporary file left";
}

// A save that fails while writing (here the file size limit of the process) leaves the image that was
// there before as it was: the new one is built beside it and takes its place only when complete.
TEST(IsoCommand, FailedSaveKeepsTheExistingImage) {
  TTempDir dir;
  const std::string d = dir.Path().string();
  // 3 << 20 gives 3 MiB, which is larger than the 1024-block limit that ulimit -f sets below, so
  // the write must fail partway through.
  dir.File("src/big.bin", 3 << 20);
  const std::string previous = "the image saved before";
  { std::ofstream(d + "/out.iso") << previous; }
  // trap '' XFSZ ignores SIGXFSZ, so a write past the limit fails with an error instead of killing
  // the program. exec then replaces bash, so the exit status seen by pclose belongs to the
  // program.
  const std::string command = "bash -c \"trap '' XFSZ; ulimit -f 1024; exec '" + Cli + "' iso -o '" + d + "/out.iso' '" + d +
                              "/src'\" 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string output;
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
  EXPECT_NE(::pclose(pipe), 0) << output;
  std::ifstream in(d + "/out.iso");
  // The whole file is read back, so any partial write, even one that only appended, would show up
  // as a mismatch.
  std::string kept((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(kept, previous);
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    EXPECT_EQ(entry.path().filename().string().find(".velmarond-iso"), std::string::npos) << "temporary file left";
}

TEST(IsoCommand, UnreadableSourceLeavesNoImage) {
  // Permission bits do not stop root, so the locked file would be read and the test could not
  // fail.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TTempDir dir;
  const auto locked = dir.File("src/locked.bin", 5000);
  ::chmod(locked.c_str(), 0);
  std::string output;
  EXPECT_NE(RunIso("-o " + dir.Path().string() + "/out.iso " + dir.Path().string() + "/src", output), 0);
  // The failure message must name the file it could not read.
  EXPECT_NE(output.find(locked.string()), std::string::npos) << output;
  EXPECT_FALSE(fs::exists(dir.Path() / "out.iso"));
}

TEST(IsoCommand, ReplacesAnExistingImageOnlyWhenComplete) {
  TTempDir dir;
  const auto target = dir.File("out.iso", 1234);
  dir.File("src/a.txt", 100);
  std::string output;
  // The output file already exists with 1234 bytes; a successful run must replace it.
  ASSERT_EQ(RunIso("--volume Backup -o " + target.string() + " " + dir.Path().string() + "/src", output), 0) << output;
  EXPECT_NE(output.find("volume size 160 sectors"), std::string::npos) << output;
  // The file size must equal the reported volume size times 2048 bytes, so nothing of the old
  // 1234-byte file may remain.
  EXPECT_EQ(fs::file_size(target), 160u * 2048);
  // Not on a terminal: whole lines only, no bar redrawn in place.
  EXPECT_EQ(output.find_first_of("\r\033"), std::string::npos) << output;
  EXPECT_NE(output.find("iso 100%"), std::string::npos) << output;
  EXPECT_EQ(output.back(), '\n') << output;
}

// The same source given twice adds nothing the second time, and the summary counts what the image holds.
TEST(IsoCommand, SameSourceTwiceCountsOnce) {
  TTempDir dir;
  dir.File("src/a.txt", 10);
  dir.File("src/b.txt", 10);
  dir.File("src/sub/c.txt", 10);
  const std::string src = dir.Path().string() + "/src";
  std::string output;
  // The folder src is given twice and src/a.txt once more, yet the summary must equal that of a
  // single listing.
  ASSERT_EQ(RunIso("-o " + dir.Path().string() + "/t.iso " + src + " " + src + " " + src + "/a.txt", output), 0)
      << output;
  EXPECT_NE(output.find(": 4 files, 2 folders;"), std::string::npos) << output;
}

// Sources that cannot be read are found while scanning and named all at once before anything is written;
// --skip-unreadable leaves them out with a warning naming each. Root reads everything, so the command
// then runs as an unprivileged user.
TEST(IsoCommand, UnreadableSourcesListedBeforeWriting) {
  TTempDir dir;
  const std::string d = dir.Path().string();
  dir.File("src/fine.txt", 100);
  const auto lockedFile = dir.File("src/locked.bin", 5000);
  // parent_path turns the file inside.txt into the folder "private", which is the locked folder.
  const auto lockedFolder = dir.File("src/private/inside.txt", 10).parent_path();
  dir.File("src/open/deeper.txt", 10);
  ::chmod(lockedFile.c_str(), 0);
  ::chmod(lockedFolder.c_str(), 0700);
  std::string prefix;
  // When run as root, the command is dropped to an unprivileged user. Every other item is opened
  // up so that this user can reach it, src is made writable for the output, and the locked folder
  // is given to root so that its 0700 mode keeps the user out.
  if (::geteuid() == 0) {
    ::chmod(d.c_str(), 0777);
    for (const auto& item : fs::recursive_directory_iterator(dir.Path() / "src")) {
      if (item.path() != lockedFile && item.path() != lockedFolder && item.path().parent_path() != lockedFolder)
        ::chmod(item.path().c_str(), item.is_directory() ? 0755 : 0644);
    }
    ::chmod((d + "/src").c_str(), 0777);
    ::chown(lockedFolder.c_str(), 0, 0);
    prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  struct Case {
    const char* Name;
    const char* Option;
    int Exit;
    bool Written;
  } cases[] = {{"refused", "", 1, false}, {"skipped", "--skip-unreadable", 0, true}};
  for (const Case& c : cases) {
    // The output sits inside src, but the sources are items within src rather than src itself, so
    // the output is not inside the compilation.
    const std::string out = d + "/src/" + c.Name + ".iso";
    std::string output;
    FILE* pipe = ::popen((prefix + "'" + Cli + "' iso " + c.Option + " -o " + out + " " + d + "/src/fine.txt " + d +
                          "/src/locked.bin " + d + "/src/private " + d + "/src/open 2>&1")
                             .c_str(),
                         "r");
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
    const int status = ::pclose(pipe);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.Exit) << c.Name << ": " << output;
    // Both unreadable paths must appear in double quotes in both runs: in the refusal in one and
    // in the warnings in the other.
    for (const auto& path : {lockedFile, lockedFolder})
      EXPECT_NE(output.find("\"" + path.string() + "\""), std::string::npos) << c.Name << ": " << output;
    EXPECT_EQ(fs::exists(out), c.Written) << c.Name;
    if (c.Written) EXPECT_NE(output.find(": 2 files, 1 folder;"), std::string::npos) << output;
  }
}

}  // namespace
}  // namespace velmarond::image
