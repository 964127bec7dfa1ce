// The exact commands of each medium's start sequence, drive setup and closing, and of quick and full
// erasing, as the recording transport sees them; and the priority the burn's threads run at.

#include <gtest/gtest.h>

#include "DiscRig.h"
#include "ThreadNice.h"
#include "device/ThreadPriority.h"
#include "image/CacheThread.h"

namespace velmarond::writer::testing {
namespace {

using image::testing::TTempDir;
using vrec::MediumKind;

// One row per medium and finalize setting: the command tokens expected before the first WRITE and
// after the last one, space-joined as DiscRig::Setup and Closing return them.
struct BurnSequence {
  const char* Medium;
  // Copied into FinalizeDisc before the burn; the finalized rows have the same setup as their
  // unfinalized twins and differ only in their closing.
  bool Finalize;
  const char* Setup;
  const char* Closing;
};

class BurnSequenceTest : public ::testing::TestWithParam<BurnSequence> {};

TEST_P(BurnSequenceTest, StartSetupAndClosing) {
  const BurnSequence& c = GetParam();
  TTempDir tree;
  tree.File("disc/a.txt", 5000);
  // The medium name must be one ParseMediumKind accepts, since its result is dereferenced without
  // a check.
  DiscRig rig(*vrec::ParseMediumKind(c.Medium));
  rig.Engine.FinalizeDisc = c.Finalize;
  // Burn clears the command list after compiling, so commands sent while the rig was being built
  // appear in neither Setup nor Closing.
  ASSERT_TRUE(rig.Burn(tree.Path() / "disc"));
  // Each failure message names the medium, because several rows share the same setup string.
  EXPECT_EQ(rig.Setup(), c.Setup) << c.Medium;
  EXPECT_EQ(rig.Closing(), c.Closing) << c.Medium;
}

std::string Name(const ::testing::TestParamInfo<BurnSequence>& info) {
  std::string name;
  // Letters and digits stay, '+' becomes 'P' and anything else '_', because test names may hold
  // only letters, digits and underscores: "dvd+r-dl" with Finalize gives "dvdPr_dl_finalized".
  for (const char* p = info.param.Medium; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : (*p == '+' ? 'P' : '_');
  // The suffix keeps apart the two rows each of dvd+r, dvd+r-dl and bd-r.
  return name + (info.param.Finalize ? "_finalized" : "");
}

// For dvd-rw-ro, dvd+rw, dvd-ram and bd-re the setup reads blocks 16 through 31 one at a time
// before writing; dvd-rw and dvd-rw-ro also send a FORMAT in their setup, and every closing ends
// with ALLOW STARTSTOP:03 REZERO TUR.
INSTANTIATE_TEST_SUITE_P(Media, BurnSequenceTest, ::testing::Values(
    BurnSequence{"cd-r", false,
                 "CONFIG SENSE:05 SELECT:41 RDI RDI RTI:1 SYNC REZERO SENSE:05 SELECT:41 RDI RBC SENSE:05 SELECT:41 SPEED RDI",
                 "SYNC-I RDI TUR SENSE:05 SELECT:41 CLOSE-I:2/0 RDI ALLOW STARTSTOP:03 REZERO TUR"},
    BurnSequence{"cd-rw", false,
                 "CONFIG SENSE:05 SELECT:41 RDI RDI RTI:1 SYNC REZERO SENSE:05 SELECT:41 RDI RBC SENSE:05 SELECT:41 SPEED RDI",
                 "SYNC-I RDI TUR SENSE:05 SELECT:41 CLOSE-I:2/0 RDI ALLOW STARTSTOP:03 REZERO TUR"},
    BurnSequence{"dvd-r", false,
                 "CONFIG SENSE:05 SELECT:60 RDI RDI RTI:1 SYNC REZERO SENSE:05 SELECT:60 RDI RBC SENSE:05 SELECT:60 SPEED RDI RTI:1 STREAMING RDI DVDSTRUCT:0F RESERVE",
                 "SYNC CLOSE:1/1 CLOSE:1/2 CLOSE:2/3 RDI ALLOW STARTSTOP:03 REZERO TUR"},
    BurnSequence{"dvd-rw", false,
                 "CONFIG SENSE:05 SELECT:60 RDI FORMAT:54 RDI RDI RTI:1 CONFIG SYNC REZERO SENSE:05 SELECT:60 RDI RBC SENSE:05 SELECT:60 SPEED RDI RTI:1 STREAMING RDI SYNC",
                 "SYNC CLOSE:1/1 CLOSE-I:2/0 RDI RDI ALLOW STARTSTOP:03 REZERO TUR"},
    BurnSequence{"dvd-rw-ro", false,
                 "CONFIG SENSE:05 SELECT:60 RDI FORMAT:4C RDI CONFIG SENSE:05 SELECT:60 READ@16 READ@17 READ@18 READ@19 READ@20 READ@21 READ@22 READ@23 READ@24 READ@25 READ@26 READ@27 READ@28 READ@29 READ@30 READ@31 SYNC REZERO SENSE:05 SELECT:60 RDI RBC SENSE:05 SELECT:60 SPEED RDI RTI:1 STREAMING RDI SYNC",
                 "SYNC CLOSE:1/1 CLOSE-I:2/0 RDI RDI ALLOW STARTSTOP:03 REZERO TUR"},
    BurnSequence{"dvd+r", false,
                 "CONFIG SENSE:05 SELECT:62 RDI RDI RTI:1 SYNC REZERO SENSE:05 SELECT:62 RDI RBC SENSE:05 SELECT:62 SPEED RDI RTI:1 STREAMING RDI",
                 "SYNC CLOSE:1/1 CLOSE:2/255 RDI ALLOW STARTSTOP:03 REZERO TUR"},
    BurnSequence{"dvd+r", true,
                 "CONFIG SENSE:05 SELECT:62 RDI RDI RTI:1 SYNC REZERO SENSE:05 SELECT:62 RDI RBC SENSE:05 SELECT:62 SPEED RDI RTI:1 STREAMING RDI",
                 "SYNC CLOSE:1/1 CLOSE:2/255 CLOSE:6/0 RDI ALLOW STARTSTOP:03 REZERO TUR"},
    BurnSequence{"dvd+r-dl", false,
                 "CONFIG SENSE:05 SELECT:62 RDI RDI RTI:1 SYNC REZERO SENSE:05 SELECT:62 RDI RBC SENSE:05 SELECT:62 SPEED RDI RTI:1 STREAMING RDI",
                 "SYNC CLOSE:1/1 CLOSE:2/0 RDI ALLOW STARTSTOP:03 REZERO TUR"},
    BurnSequence{"dvd+r-dl", true,
                 "CONFIG SENSE:05 SELECT:62 RDI RDI RTI:1 SYNC REZERO SENSE:05 SELECT:62 RDI RBC SENSE:05 SELECT:62 SPEED RDI RTI:1 STREAMING RDI",
                 "SYNC CLOSE:1/1 CLOSE:6/0 RDI ALLOW STARTSTOP:03 REZERO TUR"},
    BurnSequence{"dvd+rw", false,
                 "CONFIG SENSE:05 SELECT:62 RDI CONFIG SENSE:05 SELECT:62 READ@16 READ@17 READ@18 READ@19 READ@20 READ@21 READ@22 READ@23 READ@24 READ@25 READ@26 READ@27 READ@28 READ@29 READ@30 READ@31 SYNC REZERO SENSE:05 SELECT:62 RDI RBC SENSE:05 SELECT:62 SPEED RDI RTI:1 STREAMING RDI SYNC",
                 "SYNC CLOSE:3/255 RDI ALLOW STARTSTOP:03 REZERO TUR"},
    BurnSequence{"dvd-ram", false,
                 "CONFIG SENSE:05 SELECT:41 RDI CONFIG SENSE:05 SELECT:41 READ@16 READ@17 READ@18 READ@19 READ@20 READ@21 READ@22 READ@23 READ@24 READ@25 READ@26 READ@27 READ@28 READ@29 READ@30 READ@31 SYNC REZERO SENSE:05 SELECT:41 RDI RBC SENSE:05 SELECT:41 SPEED RDI SYNC",
                 "SYNC-I CLOSE:1/0 SENSE:05 SELECT:41 CLOSE-I:2/0 ALLOW STARTSTOP:03 REZERO TUR"},
    BurnSequence{"bd-r", false,
                 "CONFIG SENSE:05 SELECT:41 RDI RDI RTI:1 SYNC REZERO SENSE:05 SELECT:41 RDI RBC SENSE:05 SELECT:41 SPEED RDI RTI:1 STREAMING RDI",
                 "SYNC-I RDI TUR CLOSE:1/0 SENSE:05 SELECT:41 CLOSE-I:2/0 RDI ALLOW STARTSTOP:03 REZERO TUR"},
    BurnSequence{"bd-r", true,
                 "CONFIG SENSE:05 SELECT:41 RDI RDI RTI:1 SYNC REZERO SENSE:05 SELECT:41 RDI RBC SENSE:05 SELECT:41 SPEED RDI RTI:1 STREAMING RDI",
                 "SYNC-I RDI TUR CLOSE:1/0 SENSE:05 SELECT:41 CLOSE-I:2/0 RDI CLOSE:6/0 RDI ALLOW STARTSTOP:03 REZERO TUR"},
    BurnSequence{"bd-re", false,
                 "CONFIG SENSE:05 SELECT:41 RDI CONFIG SENSE:05 SELECT:41 READ@16 READ@17 READ@18 READ@19 READ@20 READ@21 READ@22 READ@23 READ@24 READ@25 READ@26 READ@27 READ@28 READ@29 READ@30 READ@31 SYNC REZERO SENSE:05 SELECT:41 RDI RBC SENSE:05 SELECT:41 SPEED RDI RTI:1 STREAMING RDI SYNC",
                 "SYNC-I RDI TUR CLOSE:1/0 SENSE:05 SELECT:41 CLOSE-I:2/0 RDI ALLOW STARTSTOP:03 REZERO TUR"},
    BurnSequence{"hd-dvd-r", false,
                 "CONFIG SENSE:05 SELECT:40 RDI RDI RTI:1 SYNC REZERO SENSE:05 SELECT:40 RDI RBC SENSE:05 SELECT:40 SPEED RDI RTI:1 STREAMING RDI",
                 "SYNC-I RDI TUR CLOSE:1/0 SENSE:05 SELECT:40 CLOSE-I:2/0 RDI ALLOW STARTSTOP:03 REZERO TUR"}), Name);

// Commands is compared with DiscRig::Compressed, so runs of WRITEs appear as first..last*count.
struct EraseSequence {
  const char* Medium;
  // Passed straight to EraseDisc; the two settings differ in the BLANK byte for cd-rw and dvd-rw,
  // and in how much is written for dvd+rw and dvd-ram.
  bool Quick;
  const char* Commands;
};

class EraseSequenceTest : public ::testing::TestWithParam<EraseSequence> {};

TEST_P(EraseSequenceTest, Commands) {
  const EraseSequence& c = GetParam();
  // No burn comes first: the erase runs on the blank medium the rig was built with.
  DiscRig rig(*vrec::ParseMediumKind(c.Medium));
  // Clearing here drops whatever the rig's construction sent, so the comparison holds only the
  // erase's commands.
  rig.Platform.Commands.clear();
  ASSERT_TRUE(rig.Engine.EraseDisc(c.Quick));
  // Wait returns true on failure, so false means the erase succeeded.
  EXPECT_FALSE(rig.Wait()) << c.Medium;
  EXPECT_EQ(rig.Compressed(), c.Commands) << c.Medium;
}

std::string EraseName(const ::testing::TestParamInfo<EraseSequence>& info) {
  std::string name;
  for (const char* p = info.param.Medium; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : (*p == '+' ? 'P' : '_');
  // The _quick or _full suffix makes the two rows of each medium unique.
  return name + (info.param.Quick ? "_quick" : "_full");
}

// "WRITE@0..480*16" means 16 writes from block 0 to block 480, consistent with steps of 32 blocks
// since 15 × 32 = 480; likewise 2047 × 32 = 65504 for the full dvd+rw erase and 127 × 32 = 4064
// for the quick dvd-ram one. Both bd-re rows expect the same commands.
INSTANTIATE_TEST_SUITE_P(Media, EraseSequenceTest, ::testing::Values(
    EraseSequence{"cd-rw", true, "CONFIG SPEED SENSE:05 SELECT:01 BLANK:11 RDI"},
    EraseSequence{"cd-rw", false, "CONFIG SPEED SENSE:05 SELECT:01 BLANK:10 RDI"},
    EraseSequence{"dvd-rw", true, "CONFIG SPEED SENSE:05 SELECT:20 BLANK:11 RDI"},
    EraseSequence{"dvd-rw", false, "CONFIG SPEED SENSE:05 SELECT:20 BLANK:10 RDI"},
    EraseSequence{"dvd+rw", true, "CONFIG SPEED SENSE:05 SELECT:22 FORMAT:98 RDI WRITE@0..480*16 SYNC CLOSE:3/0"},
    EraseSequence{"dvd+rw", false, "CONFIG SPEED SENSE:05 SELECT:22 FORMAT:98 RDI WRITE@0..65504*2048 SYNC"},
    EraseSequence{"dvd-ram", true, "CONFIG SPEED SENSE:05 SELECT:01 WRITE@0..4064*128 SYNC"},
    EraseSequence{"dvd-ram", false, "CONFIG SPEED SENSE:05 SELECT:01 FORMAT:00 TUR"},
    EraseSequence{"bd-re", true, "CONFIG SPEED SENSE:05 SELECT:01 FORMAT:C0 RDI WRITE@0..480*16 SYNC CLOSE:3/0"},
    EraseSequence{"bd-re", false, "CONFIG SPEED SENSE:05 SELECT:01 FORMAT:C0 RDI WRITE@0..480*16 SYNC CLOSE:3/0"}), EraseName);

// The burn's reader and writer run below the priority of the thread that started the burn (the
// window's), so that the window answers at once while a disc is written; that thread keeps its own.
TEST(DiscWrite, ItsThreadsRunBelowThePriorityOfTheirStarter) {
  image::testing::TTempDir tree;
  // More than the cache holds: the reader is still there, waiting for room, at the first WRITE.
  tree.File("disc/big.bin", (image::MinCacheSizeMiB + 4) << 20);
  DiscRig rig(vrec::MediumKind::DvdPlusR);
  // The cache is set to its smallest size, so the file is 4 MiB larger than the cache and the
  // reader cannot finish before writing starts.
  ASSERT_TRUE(rig.Engine.SetCacheSize(image::MinCacheSizeMiB));
  // Both stay empty if no WRITE is seen, and the comparisons below then fail.
  std::optional<int> writer, reader;
  // The original hook, which hands commands to the recorder, is copied before it is replaced, so
  // the wrapper can forward every command.
  const auto respond = rig.Platform.Respond;
  rig.Platform.Respond = [&](const RecordedCommand& command, std::span<std::uint8_t> data) {
    // Only the first WRITE records anything: the nice is read on the thread calling Respond, which
    // is the one sending the WRITE, and the cache thread is looked up by its name at that same
    // moment.
    if (command.Cdb[0] == 0x2A && !writer) {
      writer = device::CurrentThreadNice();
      reader = velmarond::testing::NiceOfThreadNamed(image::TCacheThread::ThreadName);
    }
    return respond(command, data);
  };
  // Read before the burn, so the expected value is based on the starter's priority as it was.
  const int own = device::CurrentThreadNice();
  ASSERT_TRUE(rig.Burn(tree.Path() / "disc"));
  // A higher nice is a lower priority: the expected value is one BelowNormalNiceStep above the
  // starter's, but never past WeakestNice, so a starter already near the weakest gets the cap.
  const int expected = std::min(own + device::BelowNormalNiceStep, device::WeakestNice);
  EXPECT_EQ(writer, expected);
  EXPECT_EQ(reader, expected);
  // The starter's own nice is unchanged after the burn.
  EXPECT_EQ(device::CurrentThreadNice(), own);
}

}  // namespace
}  // namespace velmarond::writer::testing
