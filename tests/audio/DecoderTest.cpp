// The decoder against fixtures that ffmpeg makes from a generated signal: playing time, conversion
// into CD format compared with ffmpeg's own decode and resample, and files that are not audio.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "TestWav.h"
#include "audio/AudioDecoder.h"
#include "audio/WavFile.h"

namespace velmarond::audio {
namespace {

using namespace test;

std::string ReadAll(const std::string& path) {
  // A missing or unreadable file gives an empty string, which Compare then counts as zero samples.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void Ffmpeg(const std::string& arguments) {
  // -nostdin keeps ffmpeg off the terminal and -v error prints only errors. -y overwrites, which
  // is needed because out.wav and ref.raw are made again for every fixture. ffmpeg must be on the
  // PATH.
  const std::string command = "ffmpeg -nostdin -v error -y " + arguments;
  // ASSERT_* in a void helper returns only from the helper, so the calling test continues even
  // after ffmpeg failed.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Three seconds of two tones (left and right differ, so swapped or mixed channels show).
const char* const Signal = "-f lavfi -i \"sine=frequency=1000:duration=3:sample_rate=48000\" "
                           "-f lavfi -i \"sine=frequency=1500:duration=3:sample_rate=48000\" "
                           "-filter_complex \"[0][1]amerge=inputs=2\"";

struct Fixture {
  const char* Name;
  std::string Make;       // ffmpeg arguments after the signal, before the output name
  std::string Reference;  // ffmpeg arguments that decode it to CD format
  // Expected playing time, checked to within 0.1 s.
  double Seconds;
};

struct Comparison {
  // Counts of 16-bit values, both channels together: 3 s of stereo at 44100 Hz is 264,600.
  std::size_t OurSamples = 0, TheirSamples = 0;
  int MaxDifference = 0;
};

Comparison Compare(const std::string& ours, const std::string& theirs) {
  Comparison c;
  c.OurSamples = ours.size() / 2;
  c.TheirSamples = theirs.size() / 2;
  // Both buffers are read as little-endian signed 16-bit values and compared only over their
  // common length; a difference in length shows in the counts, not here. Bytes FF 7F read as
  // 32767, and 00 80 as -32768.
  for (std::size_t i = 0; i + 1 < std::min(ours.size(), theirs.size()); i += 2) {
    const int a = static_cast<std::int16_t>(static_cast<std::uint8_t>(ours[i]) | static_cast<std::uint8_t>(ours[i + 1]) << 8);
    const int b = static_cast<std::int16_t>(static_cast<std::uint8_t>(theirs[i]) | static_cast<std::uint8_t>(theirs[i + 1]) << 8);
    c.MaxDifference = std::max(c.MaxDifference, std::abs(a - b));
  }
  return c;
}

TEST(Decoder, EveryFormatBecomesCdAudio) {
  const std::string toCd = "-ar 44100 -ac 2";
  const std::string monoToCd = "-ar 44100 -af \"pan=stereo|c0=c0|c1=c0\"";  // one channel on both sides at full level
  // Some fixtures are made at 44100 Hz and others keep another rate (48000, 96000, 22050). That
  // way both plain decoding and the resampler are compared against ffmpeg.
  const Fixture fixtures[] = {
      {"tone.mp3", "-c:a libmp3lame -b:a 192k", toCd, 3.0},
      {"tone.ogg", "-c:a libvorbis -q:a 6", toCd, 3.0},
      {"tone.opus", "-c:a libopus -b:a 128k", toCd, 3.0},
      {"tone.flac", "-ar 44100 -c:a flac", toCd, 3.0},
      {"tone-8bit-mono-22050.wav", "-ac 1 -ar 22050 -c:a pcm_u8", monoToCd, 3.0},
      {"tone-24bit-96k.wav", "-ar 96000 -c:a pcm_s24le", toCd, 3.0},
      {"tone-float.wav", "-ar 44100 -c:a pcm_f32le", toCd, 3.0},
      {"tone.aiff", "-ar 44100 -c:a pcm_s16be", toCd, 3.0},
      {"tone.wma", "-c:a wmav2 -b:a 128k", toCd, 3.0},
      {"tone.wv", "-ar 44100 -c:a wavpack", toCd, 3.0},
  };
  TempFolder folder("decoder");
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.Name);
    const std::string source = folder / f.Name;
    Ffmpeg(std::string(Signal) + " " + f.Make + " " + source);
    auto seconds = AudioDuration(source);
    ASSERT_TRUE(seconds) << seconds.GetError().Text;
    EXPECT_NEAR(*seconds, f.Seconds, 0.1);

    const std::string wav = folder / "out.wav";
    std::atomic<bool> abort{false};
    double lastProgress = 0;
    // The callback receives the fraction done, and its last value must be exactly 1.0.
    auto converted = ConvertToCdWav(source, wav, abort, [&](double part) { lastProgress = part; });
    ASSERT_TRUE(converted) << converted.GetError().Text;
    EXPECT_DOUBLE_EQ(lastProgress, 1.0);
    auto data = ReadCdWav(wav);
    ASSERT_TRUE(data) << data.GetError().Text;
    // The converted file has a plain 44-byte header, so the comparison below drops exactly 44
    // bytes from it.
    EXPECT_EQ(data->Offset, 44u);
    EXPECT_TRUE(IsCdFormatWav(wav));

    // The reference is headerless raw s16le from ffmpeg's own decode and resample, so it lines up
    // byte for byte with our samples after the header.
    Ffmpeg("-i " + source + " " + f.Reference + " -f s16le -c:a pcm_s16le " + (folder / "ref.raw"));
    const Comparison c = Compare(ReadAll(wav).substr(44), ReadAll(folder / "ref.raw"));
    // Same number of samples, no offset between them: a shifted tone differs by hundreds of steps; what
    // remains is the dither on words longer than 16 bits.
    EXPECT_EQ(c.OurSamples, c.TheirSamples);
    EXPECT_LE(c.MaxDifference, 8);
    // Stores each fixture's measured difference in gtest's XML report.
    RecordProperty(std::string("max_difference_") + f.Name, c.MaxDifference);
  }
}

TEST(Decoder, CdFormatWavWithChunksIsUsedAsItStands) {
  TempFolder folder("cdwav");
  // The title metadata makes ffmpeg write extra chunks, so the samples need not start at byte 44.
  // Offset and Bytes are taken from ReadCdWav instead.
  Ffmpeg(std::string(Signal) + " -ar 44100 -c:a pcm_s16le -metadata title=Tone " + (folder / "plain.wav"));
  const std::string plain = ReadAll(folder / "plain.wav");
  auto data = ReadCdWav(folder / "plain.wav");
  ASSERT_TRUE(data);
  // The same samples behind a fact chunk and a LIST chunk: accepted, and the samples found are the same.
  const std::string samples = plain.substr(data->Offset, data->Bytes);
  // The fact chunk holds the count of sample frames, bytes / 4 for 16-bit stereo. The LIST chunk
  // carries a 4-byte ISFT text.
  WriteFile(folder / "chunks.wav", Riff(Chunk("fmt ", FormatBody()) + Chunk("fact", Le32(static_cast<std::uint32_t>(samples.size() / 4))) +
                                        Chunk("LIST", "INFOISFT" + Le32(4) + "abc" + '\0') + Chunk("data", samples)));
  EXPECT_TRUE(IsCdFormatWav(folder / "chunks.wav"));
  auto chunks = ReadCdWav(folder / "chunks.wav");
  ASSERT_TRUE(chunks);
  EXPECT_EQ(ReadAll(folder / "chunks.wav").substr(chunks->Offset, chunks->Bytes), samples);
  // Playing time comes from the data chunk even behind the extra chunks: 3 s.
  EXPECT_NEAR(*AudioDuration(folder / "chunks.wav"), 3.0, 0.01);
  // A missing file gives false rather than an error.
  EXPECT_FALSE(IsCdFormatWav(folder / "missing.wav"));
}

TEST(Decoder, WhatIsNotAudioIsNamed) {
  TempFolder folder("notaudio");
  WriteFile(folder / "notes.txt", "shopping list\n");
  // Random bytes named .mp3, a picture with no sound, a file that does not exist, and a WAV with a
  // valid format but an empty data chunk: both calls must refuse each one.
  WriteFile(folder / "noise.mp3", Samples(5000, 3));
  Ffmpeg("-f lavfi -i \"testsrc=duration=1:size=32x32\" -frames:v 1 " + (folder / "picture.png"));
  WriteFile(folder / "empty.wav", Riff(Chunk("fmt ", FormatBody(1, 22050, 8)) + Chunk("data", "")));  // a format, no sound
  for (const std::string name : {"notes.txt", "noise.mp3", "picture.png", "missing.flac", "empty.wav"}) {
    SCOPED_TRACE(name);
    auto seconds = AudioDuration(folder / name);
    ASSERT_FALSE(seconds);
    // Each error text must contain the file's full path, for the duration and the conversion
    // alike.
    EXPECT_NE(seconds.GetError().Text.find(folder / name), std::string::npos) << seconds.GetError().Text;
    std::atomic<bool> abort{false};
    auto converted = ConvertToCdWav(folder / name, folder / "out.wav", abort);
    ASSERT_FALSE(converted);
    EXPECT_NE(converted.GetError().Text.find(folder / name), std::string::npos) << converted.GetError().Text;
  }
}

TEST(Decoder, UnwritableTargetAndAbortFail) {
  TempFolder folder("target");
  Ffmpeg(std::string(Signal) + " -c:a flac " + (folder / "tone.flac"));
  std::atomic<bool> abort{false};
  // A target in a folder that does not exist is refused, with the target path in the message.
  auto converted = ConvertToCdWav(folder / "tone.flac", folder / "no-such-folder/out.wav", abort);
  ASSERT_FALSE(converted);
  EXPECT_NE(converted.GetError().Text.find("no-such-folder/out.wav"), std::string::npos);
  // A full disk: /dev/full takes the header and refuses the samples.
  converted = ConvertToCdWav(folder / "tone.flac", "/dev/full", abort);
  ASSERT_FALSE(converted);
  EXPECT_NE(converted.GetError().Text.find(folder / "tone.flac"), std::string::npos) << converted.GetError().Text;
  // An abort flag that is already set before the call also makes the conversion fail.
  abort = true;
  EXPECT_FALSE(ConvertToCdWav(folder / "tone.flac", folder / "out.wav", abort));
}

TEST(Decoder, ConversionOffTheCallersThread) {
  TempFolder folder("thread");
  Ffmpeg(std::string(Signal) + " -c:a libmp3lame " + (folder / "tone.mp3"));
  QueueDispatch dispatch;
  std::optional<bool> ok;
  std::thread::id ranOn;
  // The result callback comes through the dispatch queue, so it runs only inside DrainFor on this
  // thread.
  AudioConversion conversion(folder / "tone.mp3", folder / "tone.wav", dispatch, [&](AudioConversion&, const Result<void>& result) {
    ok = result.HasValue();
    ranOn = std::this_thread::get_id();
  });
  // Allows up to 600 × 50 ms = 30 s for the conversion, and stops as soon as ok is set.
  for (int i = 0; i < 600 && !ok; ++i) dispatch.DrainFor(std::chrono::milliseconds(50));
  ASSERT_TRUE(ok);
  EXPECT_TRUE(*ok);
  // Confirms the callback ran on the test's thread rather than the thread that did the conversion.
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_DOUBLE_EQ(conversion.Progress(), 1.0);
  EXPECT_TRUE(IsCdFormatWav(folder / "tone.wav"));
}

}  // namespace
}  // namespace velmarond::audio
