// The CUE writer against a recorder that misbehaves while an audio CD is written disc-at-once or
// track-at-once: every scenario ends with OnWriteDone carrying a text (never the empty text of
// success), in bounded time, with the tray unlocked, the recorder folder free for the next program and
// the medium as a real drive would leave it.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "TestWav.h"
#include "audio/CueBurner.h"
#include "vrec/RecorderFolder.h"
#include "vrec/VirtualPlatform.h"
#include "vrec/VirtualRecorder.h"

namespace velmarond::faults {
namespace {

using audio::test::TempFolder;
using device::TWriteMethod;

// The medium's state checked once the burn has ended and the folder is loaded again.
enum class MediumAfter : std::uint8_t { Absent, Blank, Present };

// One scenario: write method, whether power calibration runs, the fault rules saved into the
// recorder folder, a piece of the expected text and the medium afterwards.
struct CueFault {
  const char* Name;
  TWriteMethod Method;
  bool PerformOpc;
  std::vector<std::string> Faults;
  const char* ErrorText;  // OnWriteDone's text contains this
  MediumAfter After;
};

// Lets gtest print a case by its name.
std::ostream& operator<<(std::ostream& out, const CueFault& c) { return out << c.Name; }

class CueFaults : public ::testing::TestWithParam<CueFault> {};

TEST_P(CueFaults, EndInAReportedFailure) {
  const CueFault& c = GetParam();
  TempFolder work{"cue-faults"};
  const std::string recorder = work / "rec";
  ASSERT_TRUE(vrec::CreateRecorder(recorder, vrec::DriveDescription{}));
  ASSERT_TRUE(vrec::InsertMedium(recorder, vrec::MediumKind::CdR, {}));
  {
    // Faults are parsed and saved before any platform opens the folder. The loaded recorder goes
    // out of scope at the closing brace, before the platform below uses the same folder. A rule
    // that fails to parse stops the test, showing its text.
    auto loaded = vrec::VirtualRecorder::Load(recorder);
    ASSERT_TRUE(loaded);
    for (const std::string& text : c.Faults) {
      auto rule = vrec::ParseFaultRule(text);
      ASSERT_TRUE(rule) << text;
      (*loaded)->State().Faults.push_back(*rule);
    }
    ASSERT_TRUE((*loaded)->Save());
  }
  using namespace audio::test;
  // Each file has 2352 * 200 bytes of samples, that is 200 CD audio sectors of 2352 bytes.
  for (const char* name : {"one.wav", "two.wav"})
    WriteFile(work / name, Riff(Chunk("fmt ", FormatBody()) + Chunk("data", Samples(2352 * 200, name[0]))));

  // Unset means no end was reported yet; a set but empty text means success.
  std::optional<std::string> error;
  std::string detail;
  {
    // Platform and burner end with this block, before the recorder state is loaded again below.
    vrec::VirtualPlatform platform({recorder});
    QueueDispatch dispatch;
    audio::TCueBurner burner(platform, dispatch);
    int sleeps = 0;
    // Waits count instead of sleeping, so scenarios run fast and the count can be bounded below.
    burner.Sleep = [&sleeps](std::chrono::milliseconds) { ++sleeps; };
    ASSERT_TRUE(burner.InitASPI(true, {}));
    ASSERT_FALSE(burner.DeviceList.empty());
    burner.SetDeviceID(burner.DeviceList.front());
    burner.WriteMethod = c.Method;
    burner.PerformOPC = c.PerformOpc;
    // Each file becomes its own audio track with an index at MSF 0:0:0, giving two tracks.
    for (const char* name : {"one.wav", "two.wav"}) {
      ASSERT_TRUE(burner.AddFile(work / name, 0));
      burner.AddTrack(audio::TTrackType::ttAudio);
      burner.AddIndexMSF(0, 0, 0);
    }
    burner.OnWriteDone = [&error](audio::TCueBurner&, const std::string& text) { error = text; };
    // When the burn does not start, the polling loop is skipped, but the first Drain still runs
    // whatever is already queued.
    const bool started = burner.WriteDisc();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    dispatch.Drain();
    while (started && !error && std::chrono::steady_clock::now() < deadline)
      dispatch.DrainFor(std::chrono::milliseconds(20));
    ASSERT_TRUE(error.has_value()) << "no end within a minute";
    burner.Join();
    EXPECT_FALSE(burner.Busy());
    detail = burner.LastErrorDetail();
    // Waits are bounded in attempts, not only in time: a drive that never recovers is given up on.
    EXPECT_LT(sleeps, 2000);
  }
  // An empty text is how OnWriteDone reports success, so it must not appear in any scenario.
  EXPECT_NE(*error, "") << "reported as done";
  EXPECT_NE(error->find(c.ErrorText), std::string::npos) << *error << " / " << detail;

  // The folder is not held by anyone any more, and the tray is unlocked.
  auto after = vrec::VirtualRecorder::Load(recorder);
  ASSERT_TRUE(after);
  const vrec::RecorderState& state = (*after)->State();
  EXPECT_FALSE(state.PreventRemoval);
  switch (c.After) {
    case MediumAfter::Absent: EXPECT_FALSE(state.Disc); break;
    case MediumAfter::Blank:
      ASSERT_TRUE(state.Disc);
      EXPECT_EQ(state.Disc->Status(), vrec::DiscStatus::Blank);
      break;
    case MediumAfter::Present: EXPECT_TRUE(state.Disc); break;
  }
}

// Opcodes are hex: 2A is WRITE(10), 5B CLOSE TRACK/SESSION, 54 SEND OPC INFORMATION; sense is
// key/ASC/ASCQ, e.g. 3/0C/09 for loss of streaming. Only PowerCalibrationRefused runs calibration,
// and it fails both calibration and writes, so the disc must stay blank.
const CueFault Cases[] = {
    {"MediumRemovedMidDiscAtOnce", TWriteMethod::wmDAO, false, {"opcode=2A occurrence=20 action=remove"},
     "MEDIUM NOT PRESENT", MediumAfter::Absent},
    {"MediumRemovedMidTrackAtOnce", TWriteMethod::wmTAO, false, {"opcode=2A occurrence=4 action=remove"},
     "MEDIUM NOT PRESENT", MediumAfter::Absent},
    {"MediumRemovedWhileClosingTrackAtOnce", TWriteMethod::wmTAO, false, {"opcode=5B action=remove"},
     "MEDIUM NOT PRESENT", MediumAfter::Absent},
    {"HungWrite", TWriteMethod::wmDAO, false, {"opcode=2A occurrence=8 action=timeout repeat=0"}, "COMMAND TIMEOUT",
     MediumAfter::Present},
    {"HungClose", TWriteMethod::wmTAO, false, {"opcode=5B action=timeout repeat=0"}, "COMMAND TIMEOUT",
     MediumAfter::Present},
    {"CloseNeverEnds", TWriteMethod::wmTAO, false, {"opcode=5B action=check sense=2/04/07 repeat=0"},
     "OPERATION IN PROGRESS", MediumAfter::Present},
    {"PowerCalibrationRefused", TWriteMethod::wmTAO, true,
     {"opcode=54 action=check sense=3/73/03 repeat=0", "opcode=2A action=check sense=3/73/03 repeat=0"},
     "POWER CALIBRATION AREA ERROR", MediumAfter::Blank},
    {"BufferUnderrunMidTrack", TWriteMethod::wmDAO, false,
     {"opcode=2A occurrence=4 action=check sense=3/0C/09 repeat=0"}, "LOSS OF STREAMING", MediumAfter::Present},
    {"SenseStorm", TWriteMethod::wmDAO, false,
     {"opcode=2A occurrence=4 action=check sense=4/44/00 repeat=0",
      "opcode=any occurrence=60 action=check sense=4/44/00 repeat=0"},
     "INTERNAL TARGET FAILURE", MediumAfter::Present},
    {"WriteErrorAtSector250", TWriteMethod::wmDAO, false, {"opcode=2A lba=250-250 action=check sense=3/0C/00 repeat=0"},
     "WRITE ERROR", MediumAfter::Present},
};

// A failing case shows as e.g. Faults/CueFaults.EndInAReportedFailure/HungClose.
INSTANTIATE_TEST_SUITE_P(Faults, CueFaults, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<CueFault>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace velmarond::faults
