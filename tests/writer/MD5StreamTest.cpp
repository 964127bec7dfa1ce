// TMD5Stream against the test suite of RFC 1321, and fed in pieces of every size.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "writer/MD5Stream.h"

namespace velmarond::writer {
namespace {

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(MD5Stream, DigestsOfTheRfcTestSuite) {
  const struct {
    std::string Message, Digest;
  } cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto& c : cases) EXPECT_EQ(MD5Text(Bytes(c.Message)), c.Digest) << '"' << c.Message << '"';
}

// Padding takes a second block when fewer than 8 bytes are left in the last one (lengths 56 to 63),
// and pieces that straddle the block buffer must give the digest of the whole message.
TEST(MD5Stream, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
  std::string message;
  for (int i = 0; i < 1000; ++i) message.push_back(static_cast<char>(i * 7 + i / 13));
  const struct {
    std::size_t Length;
    std::string Digest;  // of the first Length bytes, from an independent implementation
  } lengths[] = {{55, "EE3CFEB9B3933610B4732712C5414DCB"},   {56, "DBD1DCD3435BE1A1A52262A4B2922A3F"},
                 {63, "27F084656284EFF69EE59C11630FCDAF"},   {64, "AF03E7AA37D25106183AAD68317193BF"},
                 {65, "9B45898EC10BA2C00B11E1A689E73C7E"},   {1000, "F7FEA6245E0DCDFE1D46BE9D437ED456"}};
  for (const auto& l : lengths) {
    const std::string whole = MD5Text(Bytes(message.substr(0, l.Length)));
    EXPECT_EQ(whole, l.Digest) << "length " << l.Length;
    for (std::size_t piece : {1u, 3u, 63u, 64u, 65u, 200u}) {
      TMD5Stream stream;
      for (std::size_t at = 0; at < l.Length; at += piece)
        stream.Write(message.data() + at, std::min(piece, l.Length - at));
      EXPECT_EQ(stream.FinishText(), whole) << "length " << l.Length << ", pieces of " << piece;
    }
  }
}

TEST(MD5Stream, TakingTheDigestStartsANewMessage) {
  TMD5Stream stream;
  stream.Write(Bytes("message digest"));
  (void)stream.FinishText();
  stream.Write(Bytes("abc"));
  EXPECT_EQ(stream.FinishText(), "900150983CD24FB0D6963F7D28E17F72");
}

}  // namespace
}  // namespace velmarond::writer
