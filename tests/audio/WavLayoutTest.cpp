// WAV acceptance and measuring, and the index bookkeeping of the track layout.

#include <gtest/gtest.h>

#include "TestWav.h"
#include "audio/TrackLayout.h"
#include "audio/WavFile.h"

namespace velmarond::audio {
namespace {

using namespace test;

struct WavCase {
  const char* Name;
  std::string Bytes;
  bool Accepted;
  std::uint64_t Offset, DataBytes;
};

TEST(WavFile, ChunksAreWalkedToTheSamples) {
  const std::string pcm = Samples(2352 * 2 + 100);
  const std::string list = Chunk("LIST", std::string("INFOINAM") + Le32(5) + "Song" + '\0');  // odd length, padded
  const std::string fact = Chunk("fact", Le32(1200));
  const WavCase cases[] = {
      {"plain 16-byte format", Riff(Chunk("fmt ", FormatBody()) + Chunk("data", pcm)), true, 44, pcm.size()},
      {"18-byte format", Riff(Chunk("fmt ", FormatBody(2, 44100, 16, 18)) + Chunk("data", pcm)), true, 46, pcm.size()},
      {"40-byte extensible format", Riff(Chunk("fmt ", FormatBody(2, 44100, 16, 40, 0xFFFE)) + Chunk("data", pcm)), true, 68, pcm.size()},
      {"LIST and fact before data", Riff(Chunk("fmt ", FormatBody()) + list + fact + Chunk("data", pcm)), true,
       44 + list.size() + fact.size(), pcm.size()},
      {"LIST after data is not audio", Riff(Chunk("fmt ", FormatBody()) + Chunk("data", pcm) + list), true, 44, pcm.size()},
      {"data size larger than the file", Riff(Chunk("fmt ", FormatBody())) + "data" + Le32(0xFFFFFFF0) + pcm, true, 44, pcm.size()},
      {"streamed: unknown data size", Riff(Chunk("fmt ", FormatBody())) + "data" + Le32(0xFFFFFFFF) + pcm, true, 44, pcm.size()},
      {"mono", Riff(Chunk("fmt ", FormatBody(1)) + Chunk("data", pcm)), false, 0, 0},
      {"48 kHz", Riff(Chunk("fmt ", FormatBody(2, 48000)) + Chunk("data", pcm)), false, 0, 0},
      {"24 bit", Riff(Chunk("fmt ", FormatBody(2, 44100, 24)) + Chunk("data", pcm)), false, 0, 0},
      {"float", Riff(Chunk("fmt ", FormatBody(2, 44100, 16, 16, 3)) + Chunk("data", pcm)), false, 0, 0},
      {"data before format", Riff(Chunk("data", pcm) + Chunk("fmt ", FormatBody())), false, 0, 0},
      {"no data chunk", Riff(Chunk("fmt ", FormatBody()) + list), false, 0, 0},
      {"not RIFF", "RIFX" + Riff(Chunk("fmt ", FormatBody()) + Chunk("data", pcm)).substr(4), false, 0, 0},
      {"empty file", "", false, 0, 0},
  };
  TempFolder folder("wav");
  for (const WavCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile(folder / "in.wav", c.Bytes);
    auto wav = ReadCdWav(folder / "in.wav");
    ASSERT_EQ(wav.HasValue(), c.Accepted) << (wav ? "" : wav.GetError().Text);
    if (!c.Accepted) continue;
    EXPECT_EQ(wav->Offset, c.Offset);
    EXPECT_EQ(wav->Bytes, c.DataBytes);
    // The bytes found are the samples and nothing else.
    EXPECT_EQ(c.Bytes.substr(wav->Offset, wav->Bytes), pcm);
  }
}

TEST(WavFile, MissingFileNamesIt) {
  auto wav = ReadCdWav("/nonexistent/velmarond/x.wav");
  ASSERT_FALSE(wav);
  EXPECT_NE(wav.GetError().Text.find("/nonexistent/velmarond/x.wav"), std::string::npos);
}

TEST(WavFile, HeaderWrittenByTheConverterIsAccepted) {
  TempFolder folder("header");
  const std::string pcm = Samples(4000);
  WriteFile(folder / "out.wav", CdWavHeader(4000) + pcm);
  auto wav = ReadCdWav(folder / "out.wav");
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->Offset, 44u);
  EXPECT_EQ(wav->Bytes, 4000u);
}

TEST(TrackLayout, SectorsCoverEverySample) {
  // Data of a whole number of sectors, and 1, 8 and 2351 bytes beyond: the last sector is completed
  // with silence rather than dropping the samples it holds.
  const std::pair<std::size_t, std::uint64_t> sizes[] = {{2352 * 3, 3}, {2352 * 3 + 4, 4}, {2352 * 3 + 8, 4}, {2352 * 4 - 4, 4}, {0, 0}};
  TempFolder folder("sectors");
  for (const auto& [bytes, sectors] : sizes) {
    SCOPED_TRACE(bytes);
    WriteFile(folder / "a.wav", Riff(Chunk("fmt ", FormatBody()) + Chunk("data", Samples(bytes))));
    TTrackLayout layout;
    ASSERT_TRUE(layout.AddFile(folder / "a.wav", 0));
    EXPECT_EQ(layout.Files().front().Sectors, sectors);
    EXPECT_EQ(layout.Files().front().DataEnd, 44 + bytes);
  }
}

TEST(TrackLayout, RefusedFilesAreNotAdded) {
  TempFolder folder("refused");
  WriteFile(folder / "mono.wav", Riff(Chunk("fmt ", FormatBody(1)) + Chunk("data", Samples(100))));
  WriteFile(folder / "raw.bin", Samples(2352 * 2 + 1));
  TTrackLayout layout;
  EXPECT_FALSE(layout.AddFile(folder / "mono.wav", 0));
  EXPECT_FALSE(layout.AddFile(folder / "missing.bin", 2));
  EXPECT_TRUE(layout.Files().empty());
  ASSERT_TRUE(layout.AddFile(folder / "raw.bin", 2));
  EXPECT_EQ(layout.Files().front().Sectors, 3u);
  EXPECT_EQ(layout.Files().front().DataOffset, 0u);
  ASSERT_TRUE(layout.AddFile("anything", 5));  // other kinds: no size
  EXPECT_EQ(layout.Files().back().Sectors, 0u);
}

TEST(TrackLayout, IndexesIncreaseAndLengthsAddUp) {
  TempFolder folder("index");
  WriteFile(folder / "a.wav", Riff(Chunk("fmt ", FormatBody()) + Chunk("data", std::string(2352 * 1000, '\0'))));
  TTrackLayout layout;
  ASSERT_TRUE(layout.AddFile(folder / "a.wav", 0));
  EXPECT_FALSE(layout.AddIndex(0));  // no track yet
  layout.AddTrack(TTrackType::ttAudio);
  EXPECT_TRUE(layout.AddIndex(0));
  EXPECT_FALSE(layout.AddIndex(0));    // equal position
  EXPECT_TRUE(layout.AddIndexMSF(0, 2, 0));
  EXPECT_FALSE(layout.AddIndex(100));  // smaller position
  layout.AddTrack(TTrackType::ttAudio);
  EXPECT_TRUE(layout.AddIndex(400));
  const TFiles& file = layout.Files().front();
  EXPECT_EQ(file.IndexStarts, (std::vector<std::uint32_t>{0, 150, 400}));
  EXPECT_EQ(file.IndexLengths, (std::vector<std::uint32_t>{150, 250, 600}));
  EXPECT_EQ(file.Tracks[0].IndexCount, 2u);
  EXPECT_EQ(file.Tracks[1].IndexCount, 1u);

  // A track holds at most 100 indexes.
  layout.AddTrack(TTrackType::ttAudio);
  int accepted = 0;
  for (std::uint32_t k = 0; k < 120; ++k) accepted += layout.AddIndex(500 + k) ? 1 : 0;
  EXPECT_EQ(accepted, 100);
}

TEST(TrackLayout, PauseInSectors) {
  const std::pair<std::int64_t, std::uint32_t> cases[] = {{2000, 150}, {1999, 149}, {-1, 0}, {0, 0}, {1000, 75}};
  for (const auto& [ms, sectors] : cases) EXPECT_EQ(PauseSectors(ms), sectors) << ms;
}

}  // namespace
}  // namespace velmarond::audio
