// Disc-at-once: a cue sheet, the write from LBA -150 in 2352-byte sectors, the TOC that results.

#include <gtest/gtest.h>

#include "RecorderHarness.h"

namespace velmarond::vrec::test {
namespace {

// Two audio tracks of 1000 and 2000 sectors, no pregap on track 2.
const std::vector<std::uint8_t> TwoTrackCue = {
    0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0,     0x01, 0x01, 0x00, 0x00, 0, 0, 0, 0,
    0x01, 0x01, 0x01, 0x00, 0, 0, 2, 0,     0x01, 0x02, 0x01, 0x00, 0, 0, 15, 25,
    0x01, 0xAA, 0x01, 0x01, 0, 0, 42, 0};

Outcome SendCue(Harness& h, const std::vector<std::uint8_t>& cue) {
  return h.Out({0x5D, 0, 0, 0, 0, 0, 0, std::uint8_t(cue.size() >> 8), std::uint8_t(cue.size()), 0}, cue);
}

TEST(DiscAtOnce, AudioTracksGiveTheirToc) {
  Harness h(MediumKind::CdR);
  EXPECT_EQ(SendCue(h, TwoTrackCue).Sense(), "5/2C/00") << "write type is not session-at-once";
  ASSERT_EQ(h.SetWriteParameters(2, 0, 0, 0).Sense(), "-");
  ASSERT_EQ(SendCue(h, TwoTrackCue).Sense(), "-");
  EXPECT_EQ(h.Write(0, 27, 0, 2352).Sense(), "5/21/02") << "the write starts at -150";
  for (std::int64_t lba = -150; lba < 3000; lba += 25) ASSERT_EQ(h.Write(lba, 25, std::uint8_t(lba >= 1000), 2352).Sense(), "-") << lba;
  ASSERT_EQ(h.None({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Sense(), "-");

  const auto toc = h.In({0x43, 0, 0, 0, 0, 0, 0, 0, 100, 0}, 100).Data;
  ASSERT_EQ(toc.size(), 4u + 3 * 8);
  EXPECT_EQ(toc[2], 1);
  EXPECT_EQ(toc[3], 2);
  EXPECT_EQ(toc[5], 0x10) << "audio";
  EXPECT_EQ(Be32(toc, 8), 0u);
  EXPECT_EQ(Be32(toc, 16), 1000u);
  EXPECT_EQ(toc[22], 0xAA);
  EXPECT_EQ(Be32(toc, 24), 3000u);
  EXPECT_EQ(h.DiscInfo()[2] & 0x03, 2) << "no next session: complete";

  const auto audio = h.In({0xBE, 0x04, 0, 0, 0x03, 0xE8, 0, 0, 1, 0x10, 0, 0}, 2352);
  ASSERT_EQ(audio.Sense(), "-");
  EXPECT_EQ(audio.Data.size(), 2352u);
  EXPECT_EQ(audio.Data[0], 1) << "track 2 data";
  EXPECT_EQ(h.In({0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 2048).Sense(), "5/64/00") << "audio is not read as 2048-byte blocks";
}

TEST(DiscAtOnce, CueSheetsADriveRefuses) {
  struct Case {
    std::string Why;
    std::size_t Byte;
    std::uint8_t Value;
  };
  const Case cases[] = {{"lead-in is not first", 1, 0x05},
                        {"frame out of range", 23, 80},
                        {"track numbers skip", 25, 0x03},
                        {"data form does not match audio control", 27, 0x10},
                        {"lead-out before the last index", 38, 1},
                        {"lead-out missing", 33, 0x03}};
  for (const Case& c : cases) {
    Harness h(MediumKind::CdR);
    ASSERT_EQ(h.SetWriteParameters(2, 0, 0, 0).Sense(), "-");
    auto cue = TwoTrackCue;
    cue[c.Byte] = c.Value;
    EXPECT_EQ(SendCue(h, cue).Sense(), "5/26/00") << c.Why;
  }
}

// Track 1 of 1000 sectors after the 2 s pregap of the disc; track 2 of 1850 sectors after a 150-sector
// pregap of its own (index 0 at LBA 1000, index 1 at LBA 1150); lead-out at LBA 3000.
const std::vector<std::uint8_t> PregapCue = {
    0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0,     0x01, 0x01, 0x00, 0x00, 0, 0, 0, 0,
    0x01, 0x01, 0x01, 0x00, 0, 0, 2, 0,     0x01, 0x02, 0x00, 0x00, 0, 0, 15, 25,
    0x01, 0x02, 0x01, 0x00, 0, 0, 17, 25,   0x01, 0xAA, 0x01, 0x01, 0, 0, 42, 0};

void WritePregapDisc(Harness& h) {
  ASSERT_EQ(h.SetWriteParameters(2, 0, 0, 0).Sense(), "-");
  ASSERT_EQ(SendCue(h, PregapCue).Sense(), "-");
  for (std::int64_t lba = -150; lba < 3000; lba += 25) ASSERT_EQ(h.Write(lba, 25, 0x11, 2352).Sense(), "-") << lba;
  ASSERT_EQ(h.None({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Sense(), "-");
}

std::vector<std::uint8_t> ReadCdBlock(Harness& h, std::int64_t lba, std::uint8_t subChannel, std::size_t length) {
  const auto a = std::uint32_t(lba);
  const auto reply = h.In({0xBE, 0, std::uint8_t(a >> 24), std::uint8_t(a >> 16), std::uint8_t(a >> 8), std::uint8_t(a),
                           0, 0, 1, 0xF8, subChannel, 0}, length);
  EXPECT_EQ(reply.Sense(), "-") << "READ CD at " << lba;
  return reply.Data;
}

// The Q channel carried bit by bit in bit 6 of the 96 raw P-W bytes.
std::vector<std::uint8_t> QOfRawPw(const std::vector<std::uint8_t>& raw, std::size_t at) {
  std::vector<std::uint8_t> q(12, 0);
  for (std::size_t bit = 0; bit < 96; ++bit) q[bit / 8] |= std::uint8_t(((raw[at + bit] >> 6) & 1) << (7 - bit % 8));
  return q;
}

std::uint16_t InvertedCrc(const std::vector<std::uint8_t>& q) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < 10; ++i) {
    crc ^= std::uint16_t(q[i] << 8);
    for (int bit = 0; bit < 8; ++bit) crc = std::uint16_t(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
  }
  return std::uint16_t(~crc);
}

TEST(SubChannel, ReadCdReturnsThePositionOfEveryBlockWithPregapsAsIndexZero) {
  Harness h(MediumKind::CdR);
  WritePregapDisc(h);
  struct Case {
    std::int64_t Lba;
    std::vector<std::uint8_t> Q;  // control/ADR, track, index, relative MSF, zero, absolute MSF (BCD)
    bool Pause;
  };
  const Case cases[] = {{-150, {0x01, 0x01, 0x00, 0x00, 0x01, 0x74, 0, 0x00, 0x00, 0x00}, true},
                        {0, {0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0, 0x00, 0x02, 0x00}, false},
                        {999, {0x01, 0x01, 0x01, 0x00, 0x13, 0x24, 0, 0x00, 0x15, 0x24}, false},
                        {1000, {0x01, 0x02, 0x00, 0x00, 0x01, 0x74, 0, 0x00, 0x15, 0x25}, true},
                        {1149, {0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0, 0x00, 0x17, 0x24}, true},
                        {1150, {0x01, 0x02, 0x01, 0x00, 0x00, 0x00, 0, 0x00, 0x17, 0x25}, false}};
  for (const Case& c : cases) {
    const auto raw = ReadCdBlock(h, c.Lba, 0x01, 2352 + 96);
    ASSERT_EQ(raw.size(), 2352u + 96) << c.Lba;
    EXPECT_EQ(raw[0], 0x11) << "main channel first";
    const auto q = QOfRawPw(raw, 2352);
    EXPECT_EQ(std::vector<std::uint8_t>(q.begin(), q.begin() + 10), c.Q) << "LBA " << c.Lba;
    EXPECT_EQ(q[10] << 8 | q[11], InvertedCrc(q)) << "LBA " << c.Lba;
    EXPECT_EQ((raw[2352] & 0x80) != 0, c.Pause) << "P flag at LBA " << c.Lba;
    EXPECT_EQ(raw[2352 + 95] & 0x3F, 0) << "no R-W data";

    const auto formatted = ReadCdBlock(h, c.Lba, 0x02, 2352 + 16);
    ASSERT_EQ(formatted.size(), 2352u + 16);
    EXPECT_EQ(formatted[2352 + 1], (c.Q[1] >> 4) * 10 + (c.Q[1] & 0x0F)) << "formatted Q is binary";
    EXPECT_EQ(formatted[2352 + 9], (c.Q[9] >> 4) * 10 + (c.Q[9] & 0x0F));
    EXPECT_EQ((formatted[2352 + 15] & 0x80) != 0, c.Pause);
  }
  EXPECT_EQ(ReadCdBlock(h, 0, 0x04, 2352 + 96).size(), 2352u + 96) << "R-W";
  EXPECT_EQ(h.In({0xBE, 0, 0, 0, 0, 0, 0, 0, 1, 0xF8, 0x03, 0}, 2448).Sense(), "5/24/00") << "reserved selection";
  const auto onlySubChannel = h.In({0xBE, 0, 0, 0, 0, 0, 0, 0, 2, 0x00, 0x02, 0}, 32);
  ASSERT_EQ(onlySubChannel.Sense(), "-");
  EXPECT_EQ(onlySubChannel.Data.size(), 32u) << "no main channel asked: the Q of two blocks alone";
}

TEST(SubChannel, ReadSubChannelReportsPositionAndNoCatalogueNumberOrIsrc) {
  Harness h(MediumKind::CdR);
  WritePregapDisc(h);
  ReadCdBlock(h, 1100, 0x00, 2352);
  const auto position = h.In({0x42, 0, 0x40, 0x01, 0, 0, 0, 0, 16, 0}, 16).Data;
  ASSERT_EQ(position.size(), 16u);
  EXPECT_EQ(position[1], 0x15) << "no audio playing";
  EXPECT_EQ(position[3], 12);
  EXPECT_EQ(position[5], 0x10) << "ADR 1, audio";
  EXPECT_EQ(position[6], 2);
  EXPECT_EQ(position[7], 0) << "in the pregap of track 2";
  EXPECT_EQ(Be32(position, 8), 1100u);
  EXPECT_EQ(std::int32_t(Be32(position, 12)), -50) << "before index 1";

  const auto catalogue = h.In({0x42, 0, 0x40, 0x02, 0, 0, 0, 0, 24, 0}, 24).Data;
  ASSERT_EQ(catalogue.size(), 24u);
  EXPECT_EQ(catalogue[4], 0x02);
  EXPECT_EQ(catalogue[8] & 0x80, 0) << "MCVAL";
  const auto isrc = h.In({0x42, 0, 0x40, 0x03, 0, 0, 2, 0, 24, 0}, 24).Data;
  ASSERT_EQ(isrc.size(), 24u);
  EXPECT_EQ(isrc[6], 2);
  EXPECT_EQ(isrc[8] & 0x80, 0) << "TCVAL";
  EXPECT_EQ(h.In({0x42, 0, 0x40, 0x03, 0, 0, 7, 0, 24, 0}, 24).Sense(), "5/24/00") << "no track 7";
  EXPECT_EQ(h.In({0x42, 0, 0x00, 0x01, 0, 0, 0, 0, 24, 0}, 24).Data.size(), 4u) << "SubQ 0: header only";
}

}  // namespace
}  // namespace velmarond::vrec::test
