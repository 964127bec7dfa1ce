// Sector files and state saving: what a write leaves on disk, what another process and a later open
// see, folders of the first format, and processes that die or run out of room mid-write.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "vrec/RecorderFolder.h"
#include "vrec/SectorStore.h"
#include "vrec/VirtualPlatform.h"
#include "vrec/VirtualRecorder.h"

namespace velmarond::vrec::test {
namespace {

namespace fs = std::filesystem;

std::uint8_t Pattern(std::int64_t lba, std::size_t offset, std::uint8_t seed) {
  return std::uint8_t(lba * 131 + std::int64_t(offset) * 7 + seed);
}

std::vector<std::uint8_t> Sectors(std::int64_t lba, std::int64_t count, std::uint32_t length, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(std::size_t(count) * length);
  for (std::int64_t i = 0; i < count; ++i)
    for (std::size_t b = 0; b < length; ++b) bytes[std::size_t(i) * length + b] = seed == 0 ? 0 : Pattern(lba + i, b, seed);
  return bytes;
}

// A store is checked against the plainest model of a medium: every sector's last written bytes.
struct StoreWrite {
  std::int64_t Lba, Count;
  std::uint32_t Length;
  std::uint8_t Seed;  // 0: zeros
};

struct StoreCase {
  const char* Name;
  std::vector<StoreWrite> Writes;
};

class SectorStoreModel : public ::testing::TestWithParam<StoreCase> {};

TEST_P(SectorStoreModel, ReadsBackWhatWasLastWritten) {
  SectorStore store;
  std::map<std::int64_t, std::vector<std::uint8_t>> model;
  std::int64_t low = 0, high = 0;
  for (const StoreWrite& w : GetParam().Writes) {
    const auto bytes = Sectors(w.Lba, w.Count, w.Length, w.Seed);
    ASSERT_TRUE(store.Write(w.Lba, w.Count, w.Length, bytes));
    for (std::int64_t i = 0; i < w.Count; ++i)
      model[w.Lba + i].assign(bytes.begin() + i * w.Length, bytes.begin() + (i + 1) * w.Length);
    low = std::min(low, w.Lba - 2);
    high = std::max(high, w.Lba + w.Count + 2);
  }
  std::uint8_t sector[MaxSectorBytes];
  for (std::int64_t lba = low; lba < high; ++lba) {
    SCOPED_TRACE(lba);
    const auto stored = store.Read(lba, sector);
    ASSERT_TRUE(stored);
    const auto found = model.find(lba);
    ASSERT_EQ(*stored, found == model.end() ? 0 : found->second.size());
    std::vector<std::uint8_t> expected(MaxSectorBytes, 0);
    if (found != model.end()) std::copy(found->second.begin(), found->second.end(), expected.begin());
    ASSERT_EQ(std::vector<std::uint8_t>(sector, sector + MaxSectorBytes), expected);
    EXPECT_EQ(store.IsWritten(lba), found != model.end());
  }
  EXPECT_EQ(store.End(-99999), model.empty() ? -99999 : model.rbegin()->first + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, SectorStoreModel,
    ::testing::Values(
        StoreCase{"DataTrack", {{0, 40, 2048, 1}}},
        StoreCase{"AudioFromThePregap", {{-150, 200, 2352, 2}}},
        StoreCase{"CdTextInTheLeadIn", {{-11634, 5, 96, 3}}},
        StoreCase{"ModeTwoFormsBesideEachOther", {{0, 10, 2336, 4}, {10, 10, 2324, 5}, {20, 10, 2056, 6}}},
        // A shorter sector over a longer one: nothing of the old tail may show.
        StoreCase{"ShorterOverLonger", {{0, 30, 2352, 7}, {10, 10, 2048, 8}}},
        StoreCase{"LongerOverShorter", {{0, 30, 96, 7}, {5, 10, 2352, 8}}},
        // Zeros become holes; the sectors must read as written zeros, not as the old bytes or unwritten.
        StoreCase{"ZerosOverData", {{0, 64, 2048, 9}, {3, 50, 2048, 0}}},
        StoreCase{"ZerosOverRawSectors", {{0, 64, 2352, 9}, {1, 3, 2352, 0}}},
        StoreCase{"OverwriteInsideARun", {{0, 100, 2048, 10}, {40, 1, 2048, 11}, {41, 1, 2352, 12}}},
        StoreCase{"OverlapBothEnds", {{10, 10, 2048, 1}, {30, 10, 2048, 2}, {15, 20, 2352, 3}}},
        StoreCase{"Gaps", {{0, 3, 2048, 1}, {100, 3, 2048, 2}, {50, 1, 2352, 3}}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(SectorStore, TrackWrittenCommandByCommandIsOneRun) {
  SectorStore store;
  for (std::int64_t lba = 0; lba < 3200; lba += 32) ASSERT_TRUE(store.Write(lba, 32, 2048, Sectors(lba, 32, 2048, 1)));
  EXPECT_EQ(store.Extents().size(), 1u) << "the state file lists runs, not sectors";
}

TEST(SectorStore, RefusesWritesThatDoNotFit) {
  SectorStore store;
  const auto bytes = Sectors(0, 2, 2352, 1);
  EXPECT_FALSE(store.Write(SectorStore::FirstLba - 1, 1, 2048, bytes));
  EXPECT_FALSE(store.Write(SectorStore::EndLba - 1, 2, 2048, bytes));
  EXPECT_FALSE(store.Write(0, 2, 2352, std::span(bytes).first(2352)));
  EXPECT_FALSE(store.Write(0, 1, 2353, Sectors(0, 1, 2353, 1)));
  EXPECT_TRUE(store.Extents().empty());
}

class RecorderFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Folder = (fs::temp_directory_path() / ("vrec-files-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name())).string();
    fs::remove_all(Folder);
    ASSERT_TRUE(CreateRecorder(Folder, DriveDescription{}));
  }
  void TearDown() override { fs::remove_all(Folder); }

  // WRITE (10) of `count` blocks of the pattern through a platform handle; the sense key, 0 for GOOD.
  static int WriteThrough(VirtualPlatform& platform, device::DriveHandle handle, std::int64_t lba, std::uint16_t count,
                          std::uint8_t seed) {
    auto data = Sectors(lba, count, 2048, seed);
    const std::vector<std::uint8_t> cdb = {0x2A, 0, std::uint8_t(lba >> 24), std::uint8_t(lba >> 16), std::uint8_t(lba >> 8),
                                           std::uint8_t(lba), 0, std::uint8_t(count >> 8), std::uint8_t(count), 0};
    const auto result = platform.PassThrough(handle, device::PassThroughRequest{cdb, device::DataDirection::Out, data, 10'000});
    return result.ScsiStatus == 0 ? 0 : result.Sense[2] & 0x0F;
  }

  // Opens the recorder as one process at a time does: write, close (which saves).
  int WriteAndClose(std::int64_t lba, std::uint16_t count, std::uint8_t seed) {
    VirtualPlatform platform({Folder});
    const auto handle = platform.Open('V', device::OpenMode::ExclusiveReadWrite);
    if (handle == device::InvalidHandle) return -1;
    const int sense = WriteThrough(platform, handle, lba, count, seed);
    platform.Close(handle);
    return sense;
  }

  // Whether every block from lba holds the pattern of seed, as a fresh load reads it.
  ::testing::AssertionResult Holds(std::int64_t lba, std::int64_t count, std::uint8_t seed) {
    auto recorder = VirtualRecorder::Load(Folder);
    if (!recorder) return ::testing::AssertionFailure() << recorder.GetError().Text;
    std::vector<std::uint8_t> block(2048);
    for (std::int64_t i = 0; i < count; ++i) {
      const auto stored = (*recorder)->State().Disc->Sectors.Read(lba + i, block);
      if (!stored || *stored != 2048 || block != Sectors(lba + i, 1, 2048, seed))
        return ::testing::AssertionFailure() << "block " << lba + i << " differs";
    }
    return ::testing::AssertionSuccess();
  }

  std::vector<std::string> FilesInFolder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs body in a child process; its exit code.
  template <typename Body>
  static int InChild(Body&& body) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string Folder;
};

TEST_F(RecorderFilesTest, ProcessesOneAfterAnotherSeeEachOthersWrites) {
  ASSERT_TRUE(InsertMedium(Folder, MediumKind::DvdPlusRw, {}));
  EXPECT_EQ(InChild([&] { return WriteAndClose(0, 64, 1); }), 0);
  EXPECT_TRUE(Holds(0, 64, 1));
  ASSERT_EQ(WriteAndClose(32, 64, 2), 0);
  EXPECT_EQ(InChild([&] { return Holds(0, 32, 1) && Holds(32, 64, 2) ? 0 : 1; }), 0) << "the child reads the parent's writes";
  EXPECT_EQ(InChild([&] { return WriteAndClose(16, 8, 3); }), 0);
  EXPECT_TRUE(Holds(0, 16, 1));
  EXPECT_TRUE(Holds(16, 8, 3));
  EXPECT_TRUE(Holds(24, 8, 1));
  EXPECT_TRUE(Holds(32, 64, 2));
}

TEST_F(RecorderFilesTest, SavingWritesOnlyTheStateAndOnlyWhenItChanged) {
  ASSERT_TRUE(InsertMedium(Folder, MediumKind::DvdPlusR, {}));
  ASSERT_EQ(WriteAndClose(0, 64, 1), 0);
  const auto before = fs::last_write_time(Folder + "/recorder.state");
  {
    VirtualPlatform platform({Folder});
    const auto handle = platform.Open('V', device::OpenMode::ReadWrite);
    ASSERT_NE(handle, device::InvalidHandle);
    platform.Close(handle);
  }
  EXPECT_EQ(fs::last_write_time(Folder + "/recorder.state"), before) << "nothing changed, nothing written";
  // Sparse files sized by the address, one state: no copy of the medium per save.
  const std::vector<std::string> expected = {"lock", "medium-1.head", "recorder.state"};
  EXPECT_EQ(FilesInFolder(), expected);
}

TEST_F(RecorderFilesTest, NewMediumGetsNewFilesAndTheOldOnesGo) {
  ASSERT_TRUE(InsertMedium(Folder, MediumKind::DvdPlusRw, {}));
  ASSERT_EQ(WriteAndClose(0, 16, 1), 0);
  ASSERT_TRUE(InsertMedium(Folder, MediumKind::DvdPlusRw, {}));
  auto recorder = VirtualRecorder::Load(Folder);
  ASSERT_TRUE(recorder);
  EXPECT_TRUE((*recorder)->State().Disc->Sectors.Extents().empty()) << "a blank disc";
  const std::vector<std::string> expected = {"lock", "recorder.state"};
  EXPECT_EQ(FilesInFolder(), expected);
  ASSERT_EQ(WriteAndClose(0, 16, 2), 0);
  EXPECT_TRUE(Holds(0, 16, 2));
}

// A process that loaded the recorder before another put a new disc in writes its own medium back
// whole when it saves last, instead of naming files that are gone.
TEST_F(RecorderFilesTest, SaveAfterAnotherProcessReplacedTheMediumKeepsOurs) {
  ASSERT_TRUE(InsertMedium(Folder, MediumKind::DvdPlusRw, {}));
  ASSERT_EQ(WriteAndClose(0, 16, 1), 0);
  auto ours = VirtualRecorder::Load(Folder);
  ASSERT_TRUE(ours);
  ASSERT_TRUE(InsertMedium(Folder, MediumKind::DvdPlusRw, {}));
  ASSERT_TRUE((*ours)->Save());
  EXPECT_TRUE(Holds(0, 16, 1));
}

TEST_F(RecorderFilesTest, FolderOfTheFirstFormatLoadsAndMovesToTheNewFiles) {
  // As the first format wrote them: the state names a sector file of LBA, length and bytes records.
  std::ofstream(Folder + "/recorder.state", std::ios::trunc)
      << "velmarond-virtual-recorder 1\nvendor=VELMAROND\nproduct=VIRTUAL RECORDER\nrevision=1.0\nspeed_kbps=0\n"
         "buffer_kib=4096\ntray_open=0\nevent_pending=0\nselected_write=0\nselected_read=0\nbuffer=0 0\n"
         "medium=cd-r\ncapacity=359849\nformatted=0\nfinalized=0\nclosed_sessions=1\nsession_end=300\n"
         "track=1 1 0 150 0 100 1 1 0 2352\ntrack=2 1 100 0 0 200 1 0 1 2048\nsectors=sectors-4.bin\n";
  {
    std::ofstream sectors(Folder + "/sectors-4.bin", std::ios::binary);
    sectors.write("VRSECT01", 8);
    auto record = [&](std::int64_t lba, std::uint32_t length, std::uint8_t seed) {
      char header[10];
      for (int i = 0; i < 8; ++i) header[i] = char(std::uint64_t(lba) >> (8 * i));
      header[8] = char(length & 0xFF);
      header[9] = char(length >> 8);
      sectors.write(header, 10);
      const auto bytes = Sectors(lba, 1, length, seed);
      sectors.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    for (std::int64_t lba = -150; lba < 100; ++lba) record(lba, 2352, 5);
    for (std::int64_t lba = 100; lba < 300; ++lba) record(lba, 2048, 6);
  }
  auto check = [&](VirtualRecorder& recorder) {
    const Medium& disc = *recorder.State().Disc;
    ASSERT_EQ(disc.Tracks.size(), 2u);
    std::uint8_t sector[MaxSectorBytes];
    for (const auto& [lba, length, seed] : {std::tuple{-150, 2352u, 5}, {99, 2352u, 5}, {100, 2048u, 6}, {299, 2048u, 6}}) {
      ASSERT_EQ(disc.Sectors.Read(lba, sector), length) << lba;
      EXPECT_EQ(std::vector<std::uint8_t>(sector, sector + length), Sectors(lba, 1, length, std::uint8_t(seed))) << lba;
    }
    EXPECT_FALSE(disc.Sectors.IsWritten(300));
  };
  auto loaded = VirtualRecorder::Load(Folder);
  ASSERT_TRUE(loaded) << loaded.GetError().Text;
  check(**loaded);
  ASSERT_TRUE((*loaded)->Save());
  const std::vector<std::string> expected = {"lock", "medium-1.head", "medium-1.tail", "recorder.state"};
  EXPECT_EQ(FilesInFolder(), expected);
  auto again = VirtualRecorder::Load(Folder);
  ASSERT_TRUE(again) << again.GetError().Text;
  check(**again);
}

// The process is killed at different moments of a loop of writes and saves; whatever moment it dies
// at, the folder loads, and every sector its state lists as written holds what was written there.
TEST_F(RecorderFilesTest, ProcessKilledMidWriteLeavesAFolderThatLoads) {
  ASSERT_TRUE(InsertMedium(Folder, MediumKind::DvdPlusRw, {}));
  for (const int afterRounds : {1, 3, 7}) {
    SCOPED_TRACE(afterRounds);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(report[0]);
      for (std::int64_t round = 0;; ++round) {
        VirtualPlatform platform({Folder});
        const auto handle = platform.Open('V', device::OpenMode::ExclusiveReadWrite);
        for (std::int64_t lba = 0; lba < 2048; lba += 32)
          if (handle == device::InvalidHandle || WriteThrough(platform, handle, (round * 512 + lba) % 8192, 32, 1) != 0) ::_exit(1);
        platform.Close(handle);
        const char done = 1;
        if (::write(report[1], &done, 1) != 1) ::_exit(1);
      }
    }
    ::close(report[1]);
    char done = 0;
    for (int round = 0; round < afterRounds; ++round) ASSERT_EQ(::read(report[0], &done, 1), 1);
    ::usleep(useconds_t(afterRounds * 3000));  // somewhere inside the next round's writes or save
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(report[0]);
    auto recorder = VirtualRecorder::Load(Folder);
    ASSERT_TRUE(recorder) << recorder.GetError().Text;
    const SectorStore& sectors = (*recorder)->State().Disc->Sectors;
    ASSERT_FALSE(sectors.Extents().empty());
    for (const auto& [first, run] : sectors.Extents()) EXPECT_TRUE(Holds(first, run.End - first, 1));
  }
}

// A medium file that cannot grow (here: the file size limit; on a user's machine, a full disk) fails
// the WRITE with a medium error the host sees, instead of a burn that reports success and a save at
// close that loses it.
TEST_F(RecorderFilesTest, WriteThatTheFilesCannotTakeIsAWriteError) {
  ASSERT_TRUE(InsertMedium(Folder, MediumKind::DvdPlusR, {}));
  const int sense = InChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64 << 20, 64 << 20};  // below the place of block 0 in the head file
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return WriteAndClose(0, 16, 1);
  });
  EXPECT_EQ(sense, 3) << "MEDIUM ERROR";
  auto recorder = VirtualRecorder::Load(Folder);
  ASSERT_TRUE(recorder);
  const Medium& disc = *(*recorder)->State().Disc;
  EXPECT_TRUE(disc.Sectors.Extents().empty()) << "nothing counts as written";
  for (const Track& track : disc.Tracks) EXPECT_EQ(track.Recorded, 0);
}

}  // namespace
}  // namespace velmarond::vrec::test
