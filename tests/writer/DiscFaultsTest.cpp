// How a burn meets a drive that refuses: the retry rules by sense, a write that fails for good, an
// abort mid-burn, a second operation while one runs, bounded waits, and what growth leaves on the disc
// when it does not finish.

#include <gtest/gtest.h>

#include <thread>

#include "DiscRig.h"
#include "device/Bytes.h"

namespace velmarond::writer::testing {
namespace {

using image::testing::TTempDir;
using vrec::MediumKind;

struct RetryCase {
  const char* Name;
  MediumKind Medium;
  bool EarlierSession;  // a first burn before the one that meets the fault
  const char* Fault;
  bool Succeeds;
  const char* ErrorText;  // LastErrorText of a failed burn
  const char* Token;      // a command whose count is checked
  std::size_t Count;
};

class RetryRuleTest : public ::testing::TestWithParam<RetryCase> {};

TEST_P(RetryRuleTest, BySense) {
  const RetryCase& c = GetParam();
  TTempDir tree;
  tree.File("one/a.bin", 300000, 'a');
  tree.File("two/b.bin", 200000, 'b');
  DiscRig rig(c.Medium);
  if (c.EarlierSession) ASSERT_TRUE(rig.Burn(tree.Path() / "one"));
  if (*c.Fault != '\0') rig.AddFault(c.Fault);
  EXPECT_EQ(rig.Burn(tree.Path() / "two"), c.Succeeds);
  if (!c.Succeeds) {
    EXPECT_EQ(rig.Engine.LastErrorText(), c.ErrorText);
    // A write that fails for good still closes what was written.
    EXPECT_NE(rig.Closing().find("SYNC"), std::string::npos) << rig.Closing();
    EXPECT_NE(rig.Closing().find("STARTSTOP:03"), std::string::npos) << rig.Closing();
  }
  EXPECT_EQ(rig.Count(c.Token), c.Count) << rig.Compressed();
}

std::string RetryName(const ::testing::TestParamInfo<RetryCase>& info) { return info.param.Name; }

// The image of "two" is 8 blocks of 32 sectors on a blank disc.
INSTANTIATE_TEST_SUITE_P(Faults, RetryRuleTest, ::testing::Values(
    RetryCase{"BusyTargetIsWaitedFor", MediumKind::DvdPlusR, false, "opcode=2A occurrence=2 action=busy repeat=3", true,
              "", "WRITE@32", 4},
    RetryCase{"LongWriteInProgressIsWaitedFor", MediumKind::CdR, false,
              "opcode=2A occurrence=2 action=check sense=2/04/08 repeat=3", true, "", "WRITE@32", 4},
    RetryCase{"WriteErrorFailsWithItsSense", MediumKind::BdR, false,
              "opcode=2A occurrence=3 action=check sense=3/0C/00 repeat=0", false, "Hardware Error 3072", "WRITE@64", 1},
    RetryCase{"ResetDuringWriteFails", MediumKind::DvdPlusR, false,
              "opcode=2A occurrence=2 action=check sense=6/29/00 repeat=1", false, "Hardware Error 10496", "WRITE@32", 1},
    RetryCase{"UnformattedDvdPlusRwIsFormattedOnce", MediumKind::DvdPlusRw, false,
              "opcode=2A occurrence=1 action=check sense=5/30/05 repeat=1", true, "", "FORMAT:98", 1},
    RetryCase{"DvdPlusRwRefusingTwiceFails", MediumKind::DvdPlusRw, false,
              "opcode=2A occurrence=1 action=check sense=5/30/05 repeat=2", false, "Hardware Error 12293", "FORMAT:98", 2},
    RetryCase{"UnformattedBdReIsFormattedOnce", MediumKind::BdRe, false, "", true, "",
              "FORMAT:C0", 1},
    RetryCase{"ResetDuringBlockZeroCopyIsRetried", MediumKind::DvdPlusRw, true,
              "opcode=2A lba=0-0 action=check sense=6/29/00 repeat=1", true, "", "WRITE@0", 2}),
    RetryName);

TEST(DiscWrite, AbortMidBurnClosesAndReportsIt) {
  TTempDir tree;
  tree.File("disc/big.bin", 12 << 20);
  vrec::DriveDescription drive;
  drive.SpeedKBps = 4 * 1385;
  DiscRig rig(MediumKind::DvdPlusR, drive);
  rig.Compile(tree.Path() / "disc");
  ASSERT_TRUE(rig.Engine.BurnCompilation());
  while (rig.Engine.SectorsWritten() < 1024) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  rig.Engine.Abort();
  EXPECT_TRUE(rig.Wait());
  EXPECT_EQ(rig.Engine.LastErrorText(), "Aborted by user");
  EXPECT_LT(rig.Engine.SectorsWritten(), rig.Engine.ImageSectors());
  EXPECT_NE(rig.Closing().find("CLOSE:2/255"), std::string::npos) << rig.Closing();
  EXPECT_EQ(rig.Engine.EngineStatus(), image::TEngineStatus::Idle);
}

TEST(DiscWrite, SecondOperationOnTheDriveIsRefused) {
  TTempDir tree;
  tree.File("disc/big.bin", 3 << 20);
  vrec::DriveDescription drive;
  drive.SpeedKBps = 8 * 1385;
  DiscRig rig(MediumKind::DvdPlusRw, drive);
  rig.Compile(tree.Path() / "disc");
  ASSERT_TRUE(rig.Engine.BurnCompilation());
  EXPECT_FALSE(rig.Engine.EraseDisc(true));
  EXPECT_FALSE(rig.Engine.BurnCompilation());
  EXPECT_FALSE(rig.Engine.BurnImageFile((tree.Path() / "disc/big.bin").string()));
  EXPECT_FALSE(rig.Wait());
  // The refusals left the running burn alone, and the drive is free again once it has ended.
  EXPECT_EQ(rig.Engine.SectorsWritten(), rig.Engine.ImageSectors());
  ASSERT_TRUE(rig.Engine.EraseDisc(true));
  EXPECT_FALSE(rig.Wait());
}

TEST(DiscWrite, DriveIsHeldExclusivelyForTheWholeBurn) {
  TTempDir tree;
  tree.File("disc/a.bin", 1 << 20);
  DiscRig rig(MediumKind::DvdPlusR);
  rig.Platform.OpenModes.clear();
  const int opensBefore = rig.Platform.Opens;
  ASSERT_TRUE(rig.Burn(tree.Path() / "disc"));
  ASSERT_FALSE(rig.Platform.OpenModes.empty());
  EXPECT_EQ(rig.Platform.OpenModes.front(), device::OpenMode::ExclusiveReadWrite);
  // One open for the whole burn, however many commands it sent.
  EXPECT_EQ(rig.Platform.Opens - opensBefore, 1);
  EXPECT_GT(rig.Tokens().size(), 20u);
}

// A drive that keeps answering "operation in progress": the closing's waits end within their limit,
// and a wait that sees the drive ready once stops at once, whatever an earlier command answered.
TEST(DiscWrite, WaitsDecideByTheCommandJustSentAndAreBounded) {
  TTempDir tree;
  tree.File("disc/a.bin", 1000);
  DiscRig rig(MediumKind::CdR);
  rig.Engine.DriveWaits.Limit = std::chrono::milliseconds(300);
  rig.AddFault("opcode=51 occurrence=5 action=check sense=2/04/07 repeat=1");
  ASSERT_TRUE(rig.Burn(tree.Path() / "disc"));
  // Setup reads the disc information four times; the closing's first probe answers 04h, the next one
  // finds the drive ready.
  const std::string closing = rig.Closing();
  EXPECT_EQ(closing, "SYNC-I RDI RDI TUR SENSE:05 SELECT:41 CLOSE-I:2/0 RDI ALLOW STARTSTOP:03 REZERO TUR");

  DiscRig stuck(MediumKind::CdR);
  stuck.Engine.DriveWaits.Limit = std::chrono::milliseconds(300);
  stuck.AddFault("opcode=51 occurrence=5 action=check sense=2/04/07 repeat=0");
  stuck.Burn(tree.Path() / "disc");
  EXPECT_GT(stuck.Count("RDI"), 5u);
  EXPECT_LT(stuck.Count("RDI"), 300u);
}

// Growth: the new session goes behind the old file system, and the copy of its descriptors to block 0
// comes last. A burn that fails before its end leaves the old file system as it was.
TEST(DiscWrite, FailedGrowthLeavesTheOldFileSystem) {
  TTempDir tree;
  tree.File("one/a.bin", 300000, 'a');
  tree.File("two/b.bin", 3 << 20, 'b');
  DiscRig rig(MediumKind::DvdPlusRw);
  ASSERT_TRUE(rig.Burn(tree.Path() / "one"));
  const std::vector<std::uint8_t> before = rig.Sector(16);
  const std::uint32_t oldSize = device::GetLe32(before, 80);
  rig.AddFault("opcode=2A occurrence=20 action=check sense=3/0C/00 repeat=0");
  EXPECT_FALSE(rig.Burn(tree.Path() / "two"));
  EXPECT_EQ(rig.Sector(16), before);

  rig.Recorder.State().Faults.clear();
  ASSERT_TRUE(rig.Burn(tree.Path() / "two"));
  const std::vector<std::uint8_t> after = rig.Sector(16);
  EXPECT_GT(device::GetLe32(after, 80), oldSize);
  // The same descriptors stand at the session start.
  EXPECT_EQ(rig.Sector(oldSize + 16), after);
}

// An image whose size is not a multiple of 2048 bytes: its last sector is written, padded with zeros.
TEST(DiscWrite, ImageFileEndingInAPartialSectorIsPadded) {
  TTempDir tree;
  const auto image = tree.File("image.iso", 5 * 2048 + 100, 'q');
  DiscRig rig(MediumKind::DvdPlusRw);
  ASSERT_TRUE(rig.Burn([&] { tree.File("disc/a.bin", 70000); return tree.Path() / "disc"; }()));
  rig.Platform.Commands.clear();
  ASSERT_TRUE(rig.Engine.BurnImageFile(image.string()));
  EXPECT_FALSE(rig.Wait());
  EXPECT_EQ(rig.Engine.ImageSectors(), 6u);
  // Written from block 0 although the disc held a session.
  EXPECT_EQ(rig.Count("WRITE@0"), 1u);
  std::ifstream in(image, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  const std::vector<std::uint8_t> last = rig.Sector(5);
  EXPECT_TRUE(std::equal(bytes.begin() + 5 * 2048, bytes.end(), last.begin()));
  EXPECT_TRUE(std::all_of(last.begin() + 100, last.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(rig.Sector(0), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 2048));
}

}  // namespace
}  // namespace velmarond::writer::testing
