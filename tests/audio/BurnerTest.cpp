// TCueBurner against the virtual recorder: what lands on the disc, and how each failure ends.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <set>

#include "TestWav.h"
#include "audio/CueBurner.h"
#include "vrec/Export.h"
#include "vrec/RecorderFolder.h"
#include "vrec/VirtualPlatform.h"
#include "vrec/VirtualRecorder.h"

namespace velmarond::audio {
namespace {

using namespace test;
using device::TWriteMethod;

// The virtual recorder, with a look at every command before the drive takes it.
class WatchedPlatform final : public device::ScsiPlatform {
 public:
  explicit WatchedPlatform(const std::string& recorder) : Inner({recorder}) {}
  std::function<void(const device::PassThroughRequest&)> Watch;

  std::vector<device::DriveRoot> ListDrives() override { return Inner.ListDrives(); }
  device::DriveHandle Open(char letter, device::OpenMode mode) override { return Inner.Open(letter, mode); }
  void Close(device::DriveHandle handle) override { Inner.Close(handle); }
  std::optional<device::ScsiAddress> GetScsiAddress(device::DriveHandle handle) override {
    return Inner.GetScsiAddress(handle);
  }
  device::PassThroughResult PassThrough(device::DriveHandle handle, const device::PassThroughRequest& request) override {
    if (Watch) Watch(request);
    return Inner.PassThrough(handle, request);
  }
  int LastSystemError() const override { return Inner.LastSystemError(); }

 private:
  vrec::VirtualPlatform Inner;
};

class Burner : public ::testing::Test {
 protected:
  // Called with every command the burner sends, on the burner's thread.
  std::function<void(const TCueBurner&, const device::PassThroughRequest&)> Watch;

  TempFolder Work{"burner"};
  std::string Recorder = Work / "rec";

  void SetUp() override {
    ASSERT_TRUE(vrec::CreateRecorder(Recorder, vrec::DriveDescription{}));
    ASSERT_TRUE(vrec::InsertMedium(Recorder, vrec::MediumKind::CdR, {}));
  }

  template <typename Change>
  void ChangeRecorder(Change change) {
    auto recorder = vrec::VirtualRecorder::Load(Recorder);
    ASSERT_TRUE(recorder);
    change((*recorder)->State());
    ASSERT_TRUE((*recorder)->Save());
  }

  void AddFault(const std::string& rule) {
    auto parsed = vrec::ParseFaultRule(rule);
    ASSERT_TRUE(parsed) << rule;
    ChangeRecorder([&](vrec::RecorderState& state) { state.Faults.push_back(*parsed); });
  }

  // The recorder as the burn left it.
  std::unique_ptr<vrec::VirtualRecorder> Loaded() {
    auto recorder = vrec::VirtualRecorder::Load(Recorder);
    EXPECT_TRUE(recorder);
    return recorder ? std::move(*recorder) : nullptr;
  }

  // A WAV file with LIST and fact chunks around its samples; returns the samples.
  std::string Wav(const std::string& name, std::size_t bytes, unsigned seed) {
    const std::string pcm = Samples(bytes, seed);
    WriteFile(Work / name, Riff(Chunk("fmt ", FormatBody(2, 44100, 16, 18)) + Chunk("LIST", "INFOjunk") +
                                Chunk("fact", Le32(7)) + Chunk("data", pcm) + Chunk("LIST", std::string(300, 'X'))));
    return pcm;
  }

  struct Run {
    bool Started = false;
    std::optional<std::string> Error;  // OnWriteDone's text
    std::string Detail;
  };

  // Burns one track per file with the given pregaps; `prepare` may adjust the burner first.
  Run Burn(const std::vector<std::pair<std::string, std::uint32_t>>& files, TWriteMethod method,
           const std::function<void(TCueBurner&)>& prepare = {}) {
    WatchedPlatform platform(Recorder);
    QueueDispatch dispatch;
    TCueBurner burner(platform, dispatch);
    if (Watch) platform.Watch = [&](const device::PassThroughRequest& request) { Watch(burner, request); };
    burner.Sleep = [](std::chrono::milliseconds) {};
    EXPECT_TRUE(burner.InitASPI(true, {}));
    EXPECT_FALSE(burner.DeviceList.empty());
    if (burner.DeviceList.empty()) return {};
    burner.SetDeviceID(burner.DeviceList.front());
    burner.WriteMethod = method;
    burner.FinalizeDisc = true;
    for (const auto& [file, pregap] : files) {
      EXPECT_TRUE(burner.AddFile(Work / file, 0));
      burner.AddTrack(TTrackType::ttAudio);
      burner.AddIndexMSF(0, 0, 0);
      burner.SetPregap(pregap);
    }
    if (prepare) prepare(burner);
    Run run;
    burner.OnWriteDone = [&run](TCueBurner&, const std::string& error) { run.Error = error; };
    run.Started = burner.WriteDisc();
    // A refused start may already have posted its event; a started write always posts one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    dispatch.Drain();
    while (run.Started && !run.Error && std::chrono::steady_clock::now() < deadline)
      dispatch.DrainFor(std::chrono::milliseconds(50));
    burner.Join();
    run.Detail = burner.LastErrorDetail();
    return run;
  }

  // The audio of [lba, lba + bytes/2352) as recorded.
  std::string Recorded(const vrec::RecorderState& state, std::int64_t lba, std::size_t bytes) {
    std::string out;
    std::uint8_t sector[2352];
    for (std::int64_t at = lba; out.size() < bytes; ++at) {
      std::fill(std::begin(sector), std::end(sector), 0);
      state.Disc->Sectors.Read(at, sector);
      out.append(reinterpret_cast<const char*>(sector), 2352);
    }
    out.resize(bytes);
    return out;
  }
};

// Samples followed by silence up to the end of their last sector.
std::string Padded(const std::string& pcm) { return pcm + std::string((2352 - pcm.size() % 2352) % 2352, '\0'); }

TEST_F(Burner, DiscAtOnceTracksHoldTheirSamplesExactly) {
  const std::string one = Wav("one.wav", 2352 * 40 + 1000, 1), two = Wav("two.wav", 2352 * 30 + 4, 2);
  const Run run = Burn({{"one.wav", 0}, {"two.wav", 75}}, TWriteMethod::wmDAO);
  ASSERT_TRUE(run.Started) << run.Detail;
  ASSERT_TRUE(run.Error);
  EXPECT_EQ(*run.Error, "");
  const auto recorder = Loaded();
  const vrec::RecorderState& state = recorder->State();
  ASSERT_EQ(state.Disc->Tracks.size(), 2u);
  const vrec::Track& first = state.Disc->Tracks[0];
  const vrec::Track& second = state.Disc->Tracks[1];
  EXPECT_EQ(first.Start, 0);
  EXPECT_EQ(second.Pregap, 75);
  EXPECT_EQ(second.Start, 41 + 75);
  EXPECT_EQ(state.Disc->Status(), vrec::DiscStatus::Complete);
  // Neither the chunks around the samples nor anything after them reach the disc.
  EXPECT_EQ(Recorded(state, 0, 41 * 2352), Padded(one));
  EXPECT_EQ(Recorded(state, 41, 75 * 2352), std::string(75 * 2352, '\0'));
  EXPECT_EQ(Recorded(state, second.Start, 31 * 2352), Padded(two));
}

TEST_F(Burner, TrackAtOnceWithPauses) {
  const std::string one = Wav("one.wav", 2352 * 20, 3), two = Wav("two.wav", 2352 * 10 + 8, 4), three = Wav("three.wav", 2352 * 5, 5);
  const Run run = Burn({{"one.wav", 0}, {"two.wav", 150}, {"three.wav", 225}}, TWriteMethod::wmTAO);
  ASSERT_TRUE(run.Started) << run.Detail;
  ASSERT_TRUE(run.Error);
  EXPECT_EQ(*run.Error, "");
  const auto recorder = Loaded();
  const vrec::RecorderState& state = recorder->State();
  ASSERT_EQ(state.Disc->Tracks.size(), 3u);
  const auto& tracks = state.Disc->Tracks;
  EXPECT_EQ(Recorded(state, tracks[0].Start, 20 * 2352), one);
  // The third track's pause: 2 s from the drive, one more second of silence ending track 2.
  EXPECT_EQ(tracks[1].Recorded, 11 + 75);
  EXPECT_EQ(Recorded(state, tracks[1].Start, 86 * 2352), Padded(two) + std::string(75 * 2352, '\0'));
  EXPECT_EQ(tracks[2].Pregap, 150);
  EXPECT_EQ(Recorded(state, tracks[2].Start, 5 * 2352), three);
  EXPECT_TRUE(state.Disc->Finalized);
}

// The progress window names the track and the file of what the drive is being sent, while the reader
// is a whole cache ahead (here: every file read before the first block goes).
TEST_F(Burner, ProgressNamesTheTrackAndFileBeingWritten) {
  Wav("one.wav", 2352 * 40, 15);
  Wav("two.wav", 2352 * 30, 16);
  Wav("three.wav", 2352 * 20, 17);
  const std::string files[] = {Work / "one.wav", Work / "two.wav", Work / "three.wav"};
  for (const TWriteMethod method : {TWriteMethod::wmDAO, TWriteMethod::wmTAO}) {
    SCOPED_TRACE(method == TWriteMethod::wmDAO ? "disc-at-once" : "track-at-once");
    ChangeRecorder([](vrec::RecorderState& state) { state.Disc.reset(); });
    ASSERT_TRUE(vrec::InsertMedium(Recorder, vrec::MediumKind::CdR, {}));
    struct Seen {
      std::int32_t Lba;
      std::uint32_t Track;
      std::string File;
    };
    std::vector<Seen> seen;
    Watch = [&seen](const TCueBurner& burner, const device::PassThroughRequest& request) {
      if (request.Cdb[0] != 0x2A) return;  // WRITE (10)
      const auto lba = static_cast<std::int32_t>(request.Cdb[2] << 24 | request.Cdb[3] << 16 | request.Cdb[4] << 8 | request.Cdb[5]);
      seen.push_back({lba, burner.CurrentTrack.load(), burner.CurrentFile()});
    };
    const Run run = Burn({{"one.wav", 0}, {"two.wav", 150}, {"three.wav", 225}}, method);
    Watch = nullptr;
    ASSERT_TRUE(run.Error);
    ASSERT_EQ(*run.Error, "");
    const auto recorder = Loaded();
    const auto& tracks = recorder->State().Disc->Tracks;
    ASSERT_EQ(tracks.size(), 3u);
    ASSERT_FALSE(seen.empty());
    std::set<std::uint32_t> tracksSeen;
    for (const Seen& write : seen) {
      // A write belongs to the last track whose pause starts at or before it; the disc-at-once lead-in
      // pause (negative blocks) to the first.
      std::size_t track = 0;
      for (std::size_t k = 1; k < tracks.size(); ++k)
        if (tracks[k].Start - tracks[k].Pregap <= write.Lba) track = k;
      EXPECT_EQ(write.Track, tracks[track].Number) << "write at " << write.Lba;
      EXPECT_EQ(write.File, files[track]) << "write at " << write.Lba;
      tracksSeen.insert(write.Track);
    }
    EXPECT_EQ(tracksSeen, (std::set<std::uint32_t>{1, 2, 3}));
  }
}

TEST_F(Burner, FailuresEndWithTheirText) {
  Wav("one.wav", 2352 * 300, 6);
  struct Case {
    const char* Name;
    std::string Fault;           // injected before the burn
    std::string Error;           // OnWriteDone's text starts with this
  };
  const Case cases[] = {
      {"refused cue sheet", "opcode=5D action=check sense=5/26/00", "SEND CUE SHEET FAILED"},
      {"write error", "opcode=2A occurrence=3 action=check sense=3/0C/00", "WRITER ERROR ["},
      {"drive that stays busy", "opcode=2A occurrence=2 action=check sense=2/04/08 repeat=0", "WRITER BUSY/BUFFER FULL"},
      {"drive busy for a while", "opcode=2A occurrence=2 action=check sense=2/04/08 repeat=40", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ChangeRecorder([](vrec::RecorderState& state) {
      state.Faults.clear();
      state.Disc.reset();
    });
    ASSERT_TRUE(vrec::InsertMedium(Recorder, vrec::MediumKind::CdR, {}));
    AddFault(c.Fault);
    const Run run = Burn({{"one.wav", 0}}, TWriteMethod::wmDAO);
    ASSERT_TRUE(run.Started);
    ASSERT_TRUE(run.Error);
    EXPECT_EQ(run.Error->substr(0, c.Error.size()), c.Error) << *run.Error;
    if (c.Error.empty()) {
      EXPECT_EQ(*run.Error, "");
    }
    EXPECT_FALSE(Loaded()->State().PreventRemoval);
  }
}

TEST_F(Burner, AbortWhileTheDriveIsBusy) {
  Wav("one.wav", 2352 * 300, 7);
  AddFault("opcode=2A occurrence=2 action=check sense=2/04/08 repeat=0");
  const Run run = Burn({{"one.wav", 0}}, TWriteMethod::wmDAO, [](TCueBurner& burner) {
    burner.Sleep = [&burner](std::chrono::milliseconds) { burner.Abort = true; };  // the user gives up while it waits
  });
  ASSERT_TRUE(run.Started);
  ASSERT_TRUE(run.Error);
  EXPECT_EQ(*run.Error, "OPERATION ABORTED BY USER");
  EXPECT_FALSE(Loaded()->State().PreventRemoval);
}

TEST_F(Burner, SourceProblemsNameTheFile) {
  Wav("one.wav", 2352 * 30, 8);
  Wav("gone.wav", 2352 * 30, 9);
  Wav("short.wav", 2352 * 300, 10);
  // Removed after it was measured: nothing is written. The cache fills on the writer's thread, so the
  // start is accepted and the failure arrives as the done event, before anything went to the drive.
  Run run = Burn({{"one.wav", 0}, {"gone.wav", 0}}, TWriteMethod::wmDAO,
                 [this](TCueBurner&) { std::filesystem::remove(Work / "gone.wav"); });
  EXPECT_TRUE(run.Started);
  ASSERT_TRUE(run.Error);
  EXPECT_EQ(*run.Error, "CAN'T OPEN FILE \"" + (Work / "gone.wav") + "\" OR FILE IS IN USES BY OTHER SOFTWARE");
  EXPECT_EQ(Loaded()->State().Disc->Status(), vrec::DiscStatus::Blank);
  // Cut short after it was measured: an error, never a track with silence in place of the music.
  run = Burn({{"short.wav", 0}}, TWriteMethod::wmDAO,
             [this](TCueBurner&) { std::filesystem::resize_file(Work / "short.wav", 2352 * 200); });
  ASSERT_TRUE(run.Error);
  EXPECT_NE(run.Error->find(Work / "short.wav"), std::string::npos) << *run.Error;
}

TEST_F(Burner, CompleteDiscIsRefused) {
  Wav("one.wav", 2352 * 30, 11);
  ASSERT_TRUE(Burn({{"one.wav", 0}}, TWriteMethod::wmDAO).Started);
  const Run again = Burn({{"one.wav", 0}}, TWriteMethod::wmDAO);
  EXPECT_FALSE(again.Started);
  EXPECT_FALSE(again.Error);
}

TEST_F(Burner, CdTextInTheLeadIn) {
  Wav("one.wav", 2352 * 30, 12);
  Wav("two.wav", 2352 * 30, 13);
  std::vector<std::uint8_t> expected;
  std::array<std::uint8_t, 255> reply{};
  const Run run = Burn({{"one.wav", 0}, {"two.wav", 150}}, TWriteMethod::wmDAO, [&](TCueBurner& burner) {
    burner.CDTitle = "Album";
    burner.CDPerformer = "Band";
    burner.TrackTexts = {{"First", "Band"}, {"Second", "Guest"}};
    expected = CdTextPacks({"Album", "Band"}, burner.TrackTexts);
  });
  ASSERT_TRUE(run.Error);
  ASSERT_EQ(*run.Error, "");
  vrec::VirtualPlatform platform({Recorder});
  device::TSCSIDevice reader(platform);
  ASSERT_TRUE(reader.InitASPI(true, {}));
  reader.SetDeviceID(reader.DeviceList.front());
  ASSERT_TRUE(reader.ReadTOC(5, false, 0, 0, 255, reply));
  const std::size_t length = reply[0] << 8 | reply[1];
  ASSERT_EQ(length, expected.size() + 2);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), reply.begin() + 4));
  // The text costs no audio: the first track still starts at LBA 0 with its samples.
  EXPECT_EQ(Loaded()->State().Disc->Tracks.front().Start, 0);
}

TEST_F(Burner, AppendableDiscTakesTrackAtOnceOnly) {
  Wav("one.wav", 2352 * 30, 14);
  const auto appendOnly = [](TCueBurner& burner) { burner.FinalizeDisc = false; };
  const Run first = Burn({{"one.wav", 0}}, TWriteMethod::wmTAO, appendOnly);
  ASSERT_TRUE(first.Error);
  ASSERT_EQ(*first.Error, "");
  // Its times would count from a disc start that is already written: refused before anything is sent.
  const Run discAtOnce = Burn({{"one.wav", 0}}, TWriteMethod::wmDAO);
  EXPECT_FALSE(discAtOnce.Started);
  EXPECT_NE(discAtOnce.Detail.find("blank CD"), std::string::npos) << discAtOnce.Detail;
  const Run trackAtOnce = Burn({{"one.wav", 0}}, TWriteMethod::wmTAO, appendOnly);
  ASSERT_TRUE(trackAtOnce.Error);
  EXPECT_EQ(*trackAtOnce.Error, "");
  EXPECT_EQ(Loaded()->State().Disc->Tracks.size(), 2u);
}

TEST(CueBurnerCache, SizeIsRoundedAndBounded) {
  vrec::VirtualPlatform platform({});
  QueueDispatch dispatch;
  TCueBurner burner(platform, dispatch);
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {1'000'000, 2'097'152}, {4'000'000, 3'145'728}, {4'194'304, 4'194'304}, {0, 2'097'152}};
  for (const auto& [given, kept] : cases) {
    burner.SetCacheSize(given);
    EXPECT_EQ(burner.CacheSize(), kept) << given;
  }
  EXPECT_EQ(4'194'304 / CueBlockCost, 63u);  // the queue idles at 62 blocks
}

}  // namespace
}  // namespace velmarond::audio
