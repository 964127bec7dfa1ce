// The cue sheet and the write plan built from a layout, byte for byte.

#include <gtest/gtest.h>

#include "TestWav.h"
#include "audio/CueSheet.h"

namespace velmarond::audio {
namespace {

using namespace test;
using device::TWriteMethod;

// A CD-format WAV file of `sectors` sectors (silence, written sparse).
std::string SilentWav(const TempFolder& folder, const std::string& name, std::uint64_t sectors) {
  const std::string path = folder / name;
  // The casts to 32 bits below keep this to files under 4 GiB: at most about 1,826,000 sectors
  // (4,294,967,295 / 2352).
  const std::uint64_t bytes = sectors * 2352;
  // The first 36 bytes of a RIFF file holding only the fmt chunk: RIFF, its size, WAVE, then the
  // 24-byte fmt chunk. A data chunk header claiming all the samples follows, giving the 44-byte
  // header that the plan's Offset of 44 points past.
  WriteFile(path, Riff(Chunk("fmt ", FormatBody())).substr(0, 36) + "data" + Le32(static_cast<std::uint32_t>(bytes)));
  // The size that Riff() wrote covered only the fmt chunk. It is replaced by the whole file's size
  // less its first 8 bytes: 44 + bytes - 8. For 1000 sectors that is 2,352,036.
  std::string riff = "RIFF" + Le32(static_cast<std::uint32_t>(bytes + 36));
  {
    // Opened for both reading and writing so the header already on disk is kept, not truncated;
    // only RIFF and its size, the first 8 bytes, are overwritten.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.write(riff.data(), 4 + 4);
  }
  // Growing the file adds zero bytes after the header, which is silence, so a 2000-sector fixture
  // needs no samples to be written.
  std::filesystem::resize_file(path, 44 + bytes);
  return path;
}

std::string Hex(const CueEntry& e) {
  // Eight bytes as two hex digits each, with seven spaces: 23 characters plus the terminator,
  // inside 32.
  char text[32];
  std::snprintf(text, sizeof text, "%02X %02X %02X %02X %02X %02X %02X %02X", e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7]);
  return text;
}

std::vector<std::string> Hex(const std::vector<CueEntry>& entries) {
  std::vector<std::string> out;
  for (const CueEntry& e : entries) out.push_back(Hex(e));
  return out;
}

// Adds one WAV track per file as the audio workflow does: index at 0, pregap as given.
void AddTracks(TTrackLayout& layout, const std::vector<std::pair<std::string, std::uint32_t>>& files) {
  for (const auto& [path, pregap] : files) {
    // ASSERT_* in this helper returns only from the helper. The calling test goes on with a layout
    // that lacks the later tracks.
    ASSERT_TRUE(layout.AddFile(path, 0));
    layout.AddTrack(TTrackType::ttAudio);
    ASSERT_TRUE(layout.AddIndexMSF(0, 0, 0));
    layout.SetPregap(pregap);
  }
}

TEST(CueSheet, TwoTracksDiscAtOnce) {
  TempFolder folder("cue2");
  TTrackLayout layout;
  AddTracks(layout, {{SilentWav(folder, "one.wav", 1000), 0}, {SilentWav(folder, "two.wav", 2000), 0}});
  // Cue entries read: control/ADR, track, index, data form, SCMS, minute, second, frame, at 75
  // frames a second. Track 2 starts at 150 + 1000 = 1150 frames = 15 s 25 (0F 19). The lead-out is
  // at 1150 + 2000 = 3150 = 42 s (2A).
  auto build = BuildCueSheet(layout, TWriteMethod::wmDAO);
  ASSERT_TRUE(build) << build.GetError().Text;
  EXPECT_EQ(Hex(build->CueSheet), (std::vector<std::string>{
                                      "01 00 00 01 00 00 00 00",  // lead-in
                                      "01 01 00 00 00 00 00 00",  // track 1, index 0
                                      "01 01 01 00 00 00 02 00",  // track 1, index 1 at 00:02:00
                                      "01 02 01 00 00 00 0F 19",  // track 2, index 1 at 00:15:25
                                      "01 AA 01 01 00 00 2A 00",  // lead-out at 00:42:00
                                  }));
  ASSERT_EQ(build->WritePlan.size(), 3u);
  const auto& plan = build->WritePlan;
  // The first plan entry names no file. It is the 2 s of silence before index 1: 150 × 2352 =
  // 352,800 bytes.
  EXPECT_TRUE(plan[0].Name.empty());
  EXPECT_EQ(plan[0].Offset, 0u);
  EXPECT_EQ(plan[0].Length, 352'800u);
  EXPECT_EQ(plan[1].Name, folder / "one.wav");
  // Each file is read from just past its 44-byte header. For one.wav that is 1000 × 2352 =
  // 2,352,000 bytes.
  EXPECT_EQ(plan[1].Offset, 44u);
  EXPECT_EQ(plan[1].Length, 2'352'000u);
  EXPECT_EQ(plan[1].Kind, 7);
  EXPECT_EQ(plan[1].EndOfTrack, 1);
  EXPECT_EQ(plan[2].Name, folder / "two.wav");
  EXPECT_EQ(plan[2].Offset, 44u);
  EXPECT_EQ(plan[2].Length, 4'704'000u);
  // 352,800 + 2,352,000 + 4,704,000: the total is the whole plan, the leading silence included.
  EXPECT_EQ(build->TotalBytes, 7'408'800u);
  EXPECT_EQ(build->Tracks, 2u);
}

struct PregapCase {
  const char* Name;
  // Sectors and Pregaps are parallel, one pair per track; Cue holds each expected entry as Hex
  // prints it.
  std::vector<std::uint32_t> Sectors, Pregaps;
  std::vector<std::string> Cue;
  std::uint64_t TotalBytes;
};

TEST(CueSheet, PregapsAndSingleTracks) {
  // Worked times: a lone 1000-sector track puts the lead-out at 150 + 1000 = 1150 (00:15:25). A
  // 75-sector pause puts track 2's index 0 at 1150 and its index 1 at 1225 (00:16:25), with the
  // lead-out at 3225 (00:43:00). A 150 pregap on track 1 adds to the 2 s lead, so index 1 moves to
  // 300 (00:04:00).
  const PregapCase cases[] = {
      {"one track", {1000}, {0},
       {"01 00 00 01 00 00 00 00", "01 01 00 00 00 00 00 00", "01 01 01 00 00 00 02 00", "01 AA 01 01 00 00 0F 19"},
       1150 * 2352},
      {"one second before track 2", {1000, 2000}, {0, 75},
       {"01 00 00 01 00 00 00 00", "01 01 00 00 00 00 00 00", "01 01 01 00 00 00 02 00", "01 02 00 00 00 00 0F 19",
        "01 02 01 00 00 00 10 19", "01 AA 01 01 00 00 2B 00"},
       3225 * 2352},
      {"pregap on track 1 moves its index 1", {1000}, {150},
       {"01 00 00 01 00 00 00 00", "01 01 00 00 00 00 00 00", "01 01 01 00 00 00 04 00", "01 AA 01 01 00 00 11 19"},
       1300 * 2352},
  };
  TempFolder folder("pregap");
  for (const PregapCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTrackLayout layout;
    std::vector<std::pair<std::string, std::uint32_t>> files;
    for (std::size_t i = 0; i < c.Sectors.size(); ++i)
      files.emplace_back(SilentWav(folder, "t" + std::to_string(i) + ".wav", c.Sectors[i]), c.Pregaps[i]);
    AddTracks(layout, files);
    auto build = BuildCueSheet(layout, TWriteMethod::wmSAO);
    ASSERT_TRUE(build);
    EXPECT_EQ(Hex(build->CueSheet), c.Cue);
    EXPECT_EQ(build->TotalBytes, c.TotalBytes);
    // The plan delivers exactly the disc's bytes from the first pregap to the lead-out.
    std::uint64_t planned = 0;
    for (const TFilesQue& entry : build->WritePlan) planned += entry.Length;
    EXPECT_EQ(planned, c.TotalBytes);
  }
}

TEST(CueSheet, TrackAtOnceDeliversTheAudioFromTheDataOffset) {
  TempFolder folder("tao");
  TTrackLayout layout;
  // b.wav's pregap of 150 is exactly the 2 s the drive writes itself, so it gets no extra silence.
  // c.wav's 225 leaves 225 - 150 = 75 sectors, which appear as plan[2].
  AddTracks(layout, {{SilentWav(folder, "a.wav", 300), 0}, {SilentWav(folder, "b.wav", 200), 150}, {SilentWav(folder, "c.wav", 100), 225}});
  auto build = BuildCueSheet(layout, TWriteMethod::wmTAO);
  ASSERT_TRUE(build);
  // Track-at-once builds no cue sheet; the plan alone says what is sent.
  EXPECT_TRUE(build->CueSheet.empty());
  // The drive writes 2 s before each track; a longer pause is silence at the end of the track before.
  ASSERT_EQ(build->WritePlan.size(), 4u);
  const auto& plan = build->WritePlan;
  EXPECT_EQ(plan[0].Offset, 44u);
  EXPECT_EQ(plan[0].Length, 300u * 2352);
  EXPECT_EQ(plan[0].Kind, 0);
  EXPECT_EQ(plan[1].Length, 200u * 2352);
  // b.wav does not end its track, because the 75 silent sectors after it do. So EndOfTrack is set
  // on plan[2] instead.
  EXPECT_EQ(plan[1].EndOfTrack, 0);
  EXPECT_TRUE(plan[2].Name.empty());
  EXPECT_EQ(plan[2].Length, 75u * 2352);
  EXPECT_EQ(plan[2].EndOfTrack, 1);
  EXPECT_EQ(plan[2].Kind, 0);  // the next track is set up as audio
  EXPECT_EQ(plan[3].Length, 100u * 2352);
  // 300 + 200 + 75 + 100 = 675 sectors. The 2 s gaps the drive writes itself do not count toward
  // the total.
  EXPECT_EQ(build->TotalBytes, 675u * 2352);
}

TEST(CueSheet, LayoutsBeyondTheLimitsAreRefused) {
  TempFolder folder("limits");
  const std::string wav = SilentWav(folder, "a.wav", 10);
  TTrackLayout layout;
  // One file serves all 99 tracks, so the limit checked is on tracks, not on distinct files.
  for (int i = 0; i < 99; ++i) AddTracks(layout, {{wav, 0}});
  EXPECT_TRUE(BuildCueSheet(layout, TWriteMethod::wmDAO));
  AddTracks(layout, {{wav, 0}});
  auto refused = BuildCueSheet(layout, TWriteMethod::wmDAO);
  // A 100th track is refused with an error that names the limit, and track-at-once refuses it too.
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.GetError().Text.find("99 tracks"), std::string::npos);
  EXPECT_FALSE(BuildCueSheet(layout, TWriteMethod::wmTAO));

  TTrackLayout withoutTrack;
  ASSERT_TRUE(withoutTrack.AddFile(wav, 0));
  // A file with no track after it is refused, and so is a layout with nothing at all.
  EXPECT_FALSE(BuildCueSheet(withoutTrack, TWriteMethod::wmDAO));
  EXPECT_FALSE(BuildCueSheet(TTrackLayout(), TWriteMethod::wmDAO));
}

TEST(CueSheet, DataFormsFollowTheFirstTrack) {
  const std::pair<TTrackType, std::array<std::uint8_t, 3>> cases[] = {
      {TTrackType::ttAudio, {0x01, 0x00, 0x01}}, {TTrackType::ttCDG, {0x01, 0x00, 0x01}},
      {TTrackType::ttMode1_2048, {0x14, 0x10, 0x14}}, {TTrackType::ttMode1_2352, {0x14, 0x10, 0x14}},
      {TTrackType::ttMode2_2352, {0x24, 0x20, 0x24}}, {TTrackType::ttCDI2336, {0x24, 0x20, 0x24}},
      {TTrackType::ttCDI2352, {0x24, 0x21, 0x24}},
  };
  for (const auto& [type, forms] : cases) {
    // Each case lists the lead-in, track and lead-out data forms in that order. CD+G gets the same
    // forms as audio, and CD-i 2352 differs from Mode 2 only in its track form, 0x21 against 0x20.
    const DataForms f = FormsFor(type);
    EXPECT_EQ((std::array<std::uint8_t, 3>{f.LeadIn, f.Track, f.LeadOut}), forms) << int(type);
  }
}

}  // namespace
}  // namespace velmarond::audio
