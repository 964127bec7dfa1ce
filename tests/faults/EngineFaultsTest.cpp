// The data engine against a recorder that misbehaves: write errors at given sectors, a medium pulled
// out, drives that stay not ready, hung commands, sense storms, failed power calibration, buffer
// underruns, sources that change under the burn, read faults while verifying and an erase that is cut
// short. Every scenario must end with a reported failure naming its cause, within bounded time, with
// the engine idle, the drive handed back and the medium as a real drive would leave it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "DiscRig.h"
#include "writer/VerifyDiscThread.h"

namespace velmarond::faults {
namespace {

using image::testing::TTempDir;
using vrec::MediumKind;
using writer::testing::DiscRig;
namespace fs = std::filesystem;

// Grow: a second burn onto a disc that holds a session.
enum class Operation : std::uint8_t { Burn, Grow, BurnImage, QuickErase, FullErase, Verify };
// What happens to the compilation's larger source between layout and write.
enum class SourceChange : std::uint8_t { None, Vanishes, Shrinks, Grows, BecomesFolder };
enum class MediumAfter : std::uint8_t {
  Absent,    // taken out by the fault
  Blank,     // nothing was recorded
  Closed,    // what was written is closed: no track or session left open, so other drives read the disc
  Open,      // the session stays open: the drive never closed it
  Unchanged  // the disc as it was before the operation, sector for sector where it matters
};

struct EngineFault {
  const char* Name;
  MediumKind Medium;
  Operation Op;
  std::vector<std::string> Faults;  // injected once the disc and the compilation are ready
  SourceChange Change;
  const char* ErrorText;            // LastErrorText contains this (a verification: empty)
  MediumAfter After;
  // A verification: the outcome of the file the fault hits.
  std::optional<image::TVerifyOutcome> LargeFile = std::nullopt;
};

std::ostream& operator<<(std::ostream& out, const EngineFault& c) { return out << c.Name; }

constexpr std::uint32_t LargeBytes = 2 << 20;  // 1024 sectors, 32 writes of 32 sectors

class EngineFaults : public ::testing::TestWithParam<EngineFault> {
 protected:
  // The done event of the running operation, or none when it did not come within the bound (a hang).
  std::optional<bool> WaitBounded(DiscRig& rig) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!rig.Done && std::chrono::steady_clock::now() < deadline)
      rig.Dispatch.DrainFor(std::chrono::milliseconds(20));
    const std::optional<bool> done = rig.Done;
    rig.Done.reset();
    return done;
  }

  void ChangeSource(SourceChange change, const fs::path& file) {
    switch (change) {
      case SourceChange::None: return;
      case SourceChange::Vanishes: fs::remove(file); return;
      case SourceChange::Shrinks: fs::resize_file(file, LargeBytes / 3); return;
      case SourceChange::Grows: std::ofstream(file, std::ios::app) << std::string(70000, 'g'); return;
      case SourceChange::BecomesFolder:
        fs::remove(file);
        fs::create_directory(file);
        return;
    }
  }
};

TEST_P(EngineFaults, EndsInAReportedFailure) {
  const EngineFault& c = GetParam();
  TTempDir tree;
  tree.File("disc/small.txt", 3000, 's');
  const fs::path large = tree.File("disc/large.bin", LargeBytes, 'l');
  const fs::path image = tree.File("image.iso", LargeBytes, 'i');
  DiscRig rig(c.Medium);
  // Waits for a drive that stays busy end after two seconds here instead of 90 minutes.
  rig.Engine.DriveWaits.Limit = std::chrono::seconds(2);
  writer::TVerifierFactory verifiers;
  rig.Engine.SetVerifierFactory(verifiers);
  rig.Engine.OnVerifyDone = [&rig](image::VOVIRavadeZer&, std::uint8_t, int fileId, bool failed) {
    if (fileId < 0) rig.Done = failed;
  };

  if (c.Op != Operation::Burn && c.Op != Operation::BurnImage) {
    ASSERT_TRUE(rig.Burn(tree.Path() / "disc")) << rig.Engine.LastErrorText();
  }
  if (c.Op == Operation::Burn || c.Op == Operation::Grow) rig.Compile(tree.Path() / "disc");
  ChangeSource(c.Change, large);
  const std::vector<std::uint8_t> before = rig.Sector(16);
  const vrec::DiscStatus statusBefore = rig.Recorder.State().Disc->Status();
  for (const std::string& fault : c.Faults) rig.AddFault(fault);
  rig.Platform.Commands.clear();

  bool started = false;
  switch (c.Op) {
    case Operation::Burn:
    case Operation::Grow: started = rig.Engine.BurnCompilation(); break;
    case Operation::BurnImage: started = rig.Engine.BurnImageFile(image.string()); break;
    case Operation::QuickErase: started = rig.Engine.EraseDisc(true); break;
    case Operation::FullErase: started = rig.Engine.EraseDisc(false); break;
    case Operation::Verify: started = rig.Engine.VerifyDisc(1, 1); break;
  }
  if (started) {
    const std::optional<bool> failed = WaitBounded(rig);
    ASSERT_TRUE(failed.has_value()) << "no end within a minute: " << rig.Compressed();
    EXPECT_TRUE(*failed) << "reported as done: " << rig.Compressed();
  }
  const std::string error = rig.Engine.LastErrorText();
  EXPECT_NE(error.find(c.ErrorText), std::string::npos) << error << "\n" << rig.Compressed();
  if (c.LargeFile) {
    // The file the fault hits gets its own outcome, never "differs", which would blame the burn.
    const auto& outcomes = rig.Engine.VerifyOutcomes();
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_GE(std::count(outcomes.begin(), outcomes.end(), *c.LargeFile), 1) << int(outcomes[0]) << int(outcomes[1]);
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), image::TVerifyOutcome::Differs), 0);
  }

  // The engine's threads have ended and the drive is handed back: no handle left open, the tray not
  // locked.
  EXPECT_FALSE(rig.Engine.Busy());
  EXPECT_EQ(rig.Engine.EngineStatus(), image::TEngineStatus::Idle);
  EXPECT_EQ(rig.Platform.Opens, rig.Platform.Closes);
  EXPECT_FALSE(rig.Recorder.State().PreventRemoval);

  const auto& disc = rig.Recorder.State().Disc;
  switch (c.After) {
    case MediumAfter::Absent: EXPECT_FALSE(disc); break;
    case MediumAfter::Blank:
      ASSERT_TRUE(disc);
      EXPECT_EQ(disc->Status(), vrec::DiscStatus::Blank);
      break;
    case MediumAfter::Closed:
      ASSERT_TRUE(disc);
      EXPECT_NE(disc->LastSessionState(), vrec::SessionState::Incomplete) << rig.Closing();
      if (disc->IsSequential()) {
        for (const vrec::Track& track : disc->Tracks) EXPECT_FALSE(track.Open()) << rig.Closing();
      }
      break;
    case MediumAfter::Open:
      ASSERT_TRUE(disc);
      EXPECT_EQ(disc->LastSessionState(), vrec::SessionState::Incomplete);
      break;
    case MediumAfter::Unchanged:
      ASSERT_TRUE(disc);
      EXPECT_EQ(disc->Status(), statusBefore);
      EXPECT_EQ(rig.Sector(16), before);
      break;
  }
}

// A burn of the compilation is 37 WRITEs of 32 sectors, from block 0 on a blank disc.
const EngineFault Cases[] = {
    // Write errors at a given sector: the burn stops there, and what was written is closed.
    {"WriteErrorAtSector300OfDvdPlusR", MediumKind::DvdPlusR, Operation::Burn,
     {"opcode=2A lba=300-300 action=check sense=3/0C/00 repeat=0"}, SourceChange::None, "Hardware Error 3072",
     MediumAfter::Closed},
    {"WriteErrorAtSector700OfCdR", MediumKind::CdR, Operation::Burn,
     {"opcode=2A lba=700-700 action=check sense=3/0C/00 repeat=0"}, SourceChange::None, "Hardware Error 3072",
     MediumAfter::Closed},
    {"WriteErrorDuringGrowthOfBdRe", MediumKind::BdRe, Operation::Grow,
     {"opcode=2A occurrence=10 action=check sense=3/0C/00 repeat=0"}, SourceChange::None, "Hardware Error 3072",
     MediumAfter::Unchanged},
    {"WriteErrorInAnImageBurn", MediumKind::DvdR, Operation::BurnImage,
     {"opcode=2A lba=512-512 action=check sense=3/0C/00 repeat=0"}, SourceChange::None, "Hardware Error 3072",
     MediumAfter::Closed},
    // The medium pulled out while the drive writes, closes or blanks.
    {"MediumRemovedMidBurnOfDvdPlusR", MediumKind::DvdPlusR, Operation::Burn, {"opcode=2A occurrence=12 action=remove"},
     SourceChange::None, "Hardware Error 14849", MediumAfter::Absent},
    {"MediumRemovedMidBurnOfCdRw", MediumKind::CdRw, Operation::Burn, {"opcode=2A occurrence=5 action=remove"},
     SourceChange::None, "Hardware Error 14849", MediumAfter::Absent},
    {"MediumRemovedWhileClosing", MediumKind::DvdPlusR, Operation::Burn, {"opcode=5B action=remove"},
     SourceChange::None, "Hardware Error 14849", MediumAfter::Absent},
    {"MediumRemovedMidImageBurnOfDvdPlusRw", MediumKind::DvdPlusRw, Operation::BurnImage,
     {"opcode=2A occurrence=20 action=remove"}, SourceChange::None, "Hardware Error 14849", MediumAfter::Absent},
    // Drives that stay not ready or busy: the waits end, the burn fails.
    {"NotReadyStormOnWrite", MediumKind::DvdPlusR, Operation::Burn,
     {"opcode=2A occurrence=4 action=check sense=2/04/08 repeat=0"}, SourceChange::None, "Hardware Error 1032",
     MediumAfter::Closed},
    {"BusyStormOnWrite", MediumKind::CdR, Operation::Burn, {"opcode=2A occurrence=4 action=busy repeat=0"},
     SourceChange::None, "busy", MediumAfter::Closed},
    // Power calibration refused at the first write: nothing is recorded.
    {"PowerCalibrationFailsOnCdR", MediumKind::CdR, Operation::Burn,
     {"opcode=2A occurrence=1 action=check sense=3/73/03 repeat=0"}, SourceChange::None, "Hardware Error 29443",
     MediumAfter::Blank},
    {"PowerCalibrationAreaFullOnDvdR", MediumKind::DvdR, Operation::Burn,
     {"opcode=2A occurrence=1 action=check sense=3/73/02 repeat=0"}, SourceChange::None, "Hardware Error 29442",
     MediumAfter::Closed},
    // The drive's buffer ran dry mid-track (loss of streaming).
    {"BufferUnderrunMidTrack", MediumKind::CdR, Operation::Burn,
     {"opcode=2A occurrence=15 action=check sense=3/0C/09 repeat=0"}, SourceChange::None, "Hardware Error 3081",
     MediumAfter::Closed},
    // Every command fails from some point on.
    {"SenseStormFromTheTwentiethWrite", MediumKind::DvdPlusR, Operation::Burn,
     {"opcode=2A occurrence=20 action=check sense=4/44/00 repeat=0",
      "opcode=any occurrence=200 action=check sense=4/44/00 repeat=0"},
     SourceChange::None, "Hardware Error 17408", MediumAfter::Closed},
    // Hung commands: a write or a close that never comes back.
    {"HungWrite", MediumKind::DvdPlusR, Operation::Burn, {"opcode=2A occurrence=6 action=timeout repeat=0"},
     SourceChange::None, "did not answer", MediumAfter::Closed},
    {"HungClose", MediumKind::CdR, Operation::Burn, {"opcode=5B action=timeout repeat=0"}, SourceChange::None,
     "did not answer", MediumAfter::Open},
    // Sources that change between layout and write: the burn stops naming the file.
    {"SourceVanishes", MediumKind::DvdPlusR, Operation::Burn, {}, SourceChange::Vanishes, "large.bin",
     MediumAfter::Closed},
    {"SourceShrinks", MediumKind::DvdPlusR, Operation::Burn, {}, SourceChange::Shrinks, "large.bin",
     MediumAfter::Closed},
    {"SourceGrows", MediumKind::DvdPlusR, Operation::Burn, {}, SourceChange::Grows, "large.bin", MediumAfter::Closed},
    {"SourceBecomesUnreadable", MediumKind::CdR, Operation::Burn, {}, SourceChange::BecomesFolder, "large.bin",
     MediumAfter::Closed},
    {"SourceVanishesDuringGrowth", MediumKind::DvdPlusRw, Operation::Grow, {}, SourceChange::Vanishes, "large.bin",
     MediumAfter::Unchanged},
    // Verification: the drive cannot read part of a file, returns nothing, or the disc goes.
    {"ReadErrorWhileVerifying", MediumKind::DvdPlusR, Operation::Verify,
     {"opcode=28 lba=500-500 action=check sense=3/11/00 repeat=0"}, SourceChange::None, "",
     MediumAfter::Unchanged, image::TVerifyOutcome::DiscUnreadable},
    {"ShortReadWhileVerifying", MediumKind::DvdPlusR, Operation::Verify, {"opcode=28 occurrence=3 action=short repeat=1"},
     SourceChange::None, "", MediumAfter::Unchanged, image::TVerifyOutcome::DiscUnreadable},
    {"HungReadWhileVerifying", MediumKind::CdR, Operation::Verify, {"opcode=28 occurrence=2 action=timeout repeat=0"},
     SourceChange::None, "", MediumAfter::Unchanged, image::TVerifyOutcome::DiscUnreadable},
    {"MediumRemovedWhileVerifying", MediumKind::BdR, Operation::Verify, {"opcode=28 occurrence=4 action=remove"},
     SourceChange::None, "", MediumAfter::Absent, image::TVerifyOutcome::DiscUnreadable},
    // An erase that is cut short.
    {"MediumRemovedWhileBlanking", MediumKind::CdRw, Operation::QuickErase, {"opcode=A1 action=remove"},
     SourceChange::None, "Hardware Error 14849", MediumAfter::Absent},
    {"MediumRemovedWhileBlankRuns", MediumKind::DvdRw, Operation::FullErase,
     {"opcode=51 action=remove"}, SourceChange::None, "Hardware Error 14849", MediumAfter::Absent},
    {"MediumRemovedWhileZeroingDvdPlusRw", MediumKind::DvdPlusRw, Operation::FullErase,
     {"opcode=2A occurrence=3 action=remove"}, SourceChange::None, "Hardware Error 14849", MediumAfter::Absent},
    {"BlankThatNeverEnds", MediumKind::CdRw, Operation::FullErase,
     {"opcode=51 action=check sense=2/04/07 repeat=0"}, SourceChange::None, "Hardware Error 1031",
     MediumAfter::Closed},
    {"FormatRefusedForAFullErase", MediumKind::DvdPlusRw, Operation::FullErase,
     {"opcode=04 action=check sense=5/24/00 repeat=0"}, SourceChange::None, "Hardware Error 9216",
     MediumAfter::Unchanged},
    {"BlankRefused", MediumKind::CdRw, Operation::QuickErase, {"opcode=A1 action=check sense=3/0C/00"},
     SourceChange::None, "Hardware Error 3072", MediumAfter::Unchanged},
};

INSTANTIATE_TEST_SUITE_P(Faults, EngineFaults, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<EngineFault>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace velmarond::faults
