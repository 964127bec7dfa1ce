// CD-TEXT packs: how texts are cut into packs and what the size information says.

#include <gtest/gtest.h>

#include "audio/CdText.h"

namespace velmarond::audio {
namespace {

struct Pack {
  std::uint8_t Type, Track, Sequence, Position;
  std::string Text;
};

std::vector<Pack> Decode(const std::vector<std::uint8_t>& bytes) {
  std::vector<Pack> packs;
  for (std::size_t at = 0; at + CdTextPackBytes <= bytes.size(); at += CdTextPackBytes) {
    const std::uint8_t* p = bytes.data() + at;
    packs.push_back({p[0], p[1], p[2], p[3], std::string(reinterpret_cast<const char*>(p + 4), 12)});
    const std::uint16_t crc = static_cast<std::uint16_t>(p[16] << 8 | p[17]);
    EXPECT_EQ(crc, CdTextCrc(p));
  }
  return packs;
}

TEST(CdText, TitlesAndPerformersInPacks) {
  const auto packs = Decode(CdTextPacks({"Album", ""}, {{"One", "P1"}, {"Two", "P2"}}));
  ASSERT_EQ(packs.size(), 6u);
  using namespace std::string_literals;
  EXPECT_EQ(packs[0].Type, 0x80);
  EXPECT_EQ(packs[0].Track, 0);
  EXPECT_EQ(packs[0].Text, "Album\0One\0Tw"s);
  // The second title pack starts inside track 2's title, two characters in.
  EXPECT_EQ(packs[1].Track, 2);
  EXPECT_EQ(packs[1].Position, 2);
  EXPECT_EQ(packs[1].Text, "o\0\0\0\0\0\0\0\0\0\0\0"s);
  EXPECT_EQ(packs[2].Type, 0x81);
  EXPECT_EQ(packs[2].Text, "\0P1\0P2\0\0\0\0\0\0"s);
  for (std::size_t i = 0; i < packs.size(); ++i) EXPECT_EQ(packs[i].Sequence, i);
  // Size information: first and last track, packs per type, last sequence number, English.
  const std::string size = packs[3].Text + packs[4].Text + packs[5].Text;
  EXPECT_EQ(packs[3].Type, 0x8F);
  EXPECT_EQ(size[1], 1);
  EXPECT_EQ(size[2], 2);
  EXPECT_EQ(size[4], 2);   // title packs
  EXPECT_EQ(size[5], 1);   // performer packs
  EXPECT_EQ(size[19], 3);  // size information packs
  EXPECT_EQ(size[20], 5);
  EXPECT_EQ(size[28], 0x09);
}

TEST(CdText, TextIsLatin1AndNothingMeansNoPacks) {
  EXPECT_TRUE(CdTextPacks({}, {{}, {}}).empty());
  const auto packs = Decode(CdTextPacks({"Caf\xC3\xA9 \xE2\x82\xAC", ""}, {{}}));
  ASSERT_FALSE(packs.empty());
  EXPECT_EQ(packs[0].Text.substr(0, 7), std::string("Caf\xE9 ?\0", 7));
}

}  // namespace
}  // namespace velmarond::audio
