// What moves between host and drive: a reply is cut to the allocation length, never refused for it; a
// parameter list is taken as the CDB names it; READ BUFFER tells the drive buffer's size.

#include <gtest/gtest.h>

#include "RecorderHarness.h"

namespace velmarond::vrec::test {
namespace {

struct AllocationCase {
  std::string Name;
  MediumKind Kind;
  std::vector<std::uint8_t> Cdb;
  std::size_t At;     // where the allocation length field starts
  std::size_t Width;  // its bytes
};

std::vector<std::uint8_t> WithAllocation(const AllocationCase& c, std::size_t allocation) {
  auto cdb = c.Cdb;
  for (std::size_t i = 0; i < c.Width; ++i) cdb[c.At + i] = std::uint8_t(allocation >> (8 * (c.Width - 1 - i)));
  return cdb;
}

class AllocationLength : public ::testing::TestWithParam<AllocationCase> {};

TEST_P(AllocationLength, ShortAllocationCutsTheReply) {
  const auto c = GetParam();
  Harness h(c.Kind);
  if (c.Kind == MediumKind::CdR) {  // one recorded track, so that TOC, track and position exist
    ASSERT_EQ(h.Write(0, 32).Sense(), "-");
    ASSERT_EQ(h.Close(1, 1).Sense(), "-");
    ASSERT_EQ(h.In({0x28, 0, 0, 0, 0, 4, 0, 0, 1, 0}, 2048).Sense(), "-");
  }
  const std::size_t full = c.Width == 1 ? 252 : 2048;
  const auto whole = h.In(WithAllocation(c, full), full);
  ASSERT_EQ(whole.Sense(), "-");
  ASSERT_GT(whole.Data.size(), 4u) << "the reply must be longer than the short allocation";
  for (std::size_t allocation : {std::size_t(4), std::size_t(0)}) {
    const auto cut = h.In(WithAllocation(c, allocation), 64);
    EXPECT_EQ(cut.Sense(), "-") << "allocation " << allocation;
    EXPECT_EQ(cut.Data, std::vector<std::uint8_t>(whole.Data.begin(), whole.Data.begin() + allocation))
        << "allocation " << allocation;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, AllocationLength,
    ::testing::Values(
        AllocationCase{"Toc", MediumKind::CdR, {0x43, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 7, 2},
        AllocationCase{"SessionInformation", MediumKind::CdR, {0x43, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 7, 2},
        AllocationCase{"FullToc", MediumKind::CdR, {0x43, 0x02, 2, 0, 0, 0, 1, 0, 0, 0}, 7, 2},
        AllocationCase{"Atip", MediumKind::CdR, {0x43, 0x02, 4, 0, 0, 0, 0, 0, 0, 0}, 7, 2},
        AllocationCase{"DiscInformation", MediumKind::CdR, {0x51, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 7, 2},
        AllocationCase{"TrackInformation", MediumKind::CdR, {0x52, 1, 0, 0, 0, 1, 0, 0, 0, 0}, 7, 2},
        AllocationCase{"ModeSenseCapabilities", MediumKind::CdR, {0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 0, 0}, 7, 2},
        AllocationCase{"ModeSenseAllPages", MediumKind::CdR, {0x5A, 0, 0x3F, 0, 0, 0, 0, 0, 0, 0}, 7, 2},
        AllocationCase{"Configuration", MediumKind::CdR, {0x46, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 7, 2},
        AllocationCase{"Inquiry", MediumKind::CdR, {0x12, 0, 0, 0, 0, 0}, 3, 2},
        AllocationCase{"RequestSense", MediumKind::CdR, {0x03, 0, 0, 0, 0, 0}, 4, 1},
        AllocationCase{"FormatCapacities", MediumKind::BdRe, {0x23, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 7, 2},
        AllocationCase{"BufferCapacity", MediumKind::CdR, {0x5C, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 7, 2},
        AllocationCase{"EventStatus", MediumKind::CdR, {0x4A, 1, 0, 0, 0x10, 0, 0, 0, 0, 0}, 7, 2},
        AllocationCase{"MechanismStatus", MediumKind::CdR, {0xBD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, 2},
        AllocationCase{"SubChannelPosition", MediumKind::CdR, {0x42, 0, 0x40, 1, 0, 0, 0, 0, 0, 0}, 7, 2},
        AllocationCase{"ReadBuffer", MediumKind::CdR, {0x3C, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 6, 3},
        AllocationCase{"DvdStructure", MediumKind::DvdPlusR, {0xAD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, 2}),
    [](const auto& info) { return info.param.Name; });

TEST(AllocationLength, TocOfABlankDiscIsRefusedAsADriveRefusesIt) {
  // A blank disc has no table of contents: drives answer INVALID FIELD IN CDB whatever the length.
  Harness h(MediumKind::CdR);
  EXPECT_EQ(h.In({0x43, 0, 0, 0, 0, 0, 0, 0, 4, 0}, 4).Sense(), "5/24/00");
  EXPECT_EQ(h.In({0x43, 0, 0, 0, 0, 0, 0, 0x08, 0, 0}, 2048).Sense(), "5/24/00");
}

TEST(ParameterList, IsTakenAsTheCdbNamesIt) {
  Harness h(MediumKind::DvdPlusRw);
  const auto select = h.SetWriteParameters(0, 0);
  ASSERT_EQ(select.Sense(), "-");
  EXPECT_EQ(select.Result.Residual, 0u) << "MODE SELECT";
  const std::vector<std::uint8_t> format = {0, 0x82, 0, 8, 0, 0, 0, 0, 0x26 << 2, 0, 0, 0};
  const auto formatted = h.Out({0x04, 0x11, 0, 0, 0, 0}, format);
  ASSERT_EQ(formatted.Sense(), "-");
  EXPECT_EQ(formatted.Result.Residual, 0u) << "FORMAT UNIT";
  std::vector<std::uint8_t> streaming(28, 0);
  streaming[15] = 0x10;  // read size
  streaming[19] = 1;     // read time
  streaming[23] = 0x10;  // write size
  streaming[27] = 1;     // write time
  const auto stream = h.Out({0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28, 0}, streaming);
  ASSERT_EQ(stream.Sense(), "-");
  EXPECT_EQ(stream.Result.Residual, 0u) << "SET STREAMING";
}

TEST(ReadBuffer, TellsTheDriveBufferSize) {
  DriveDescription drive;
  drive.BufferKiB = 4096;
  Harness h(MediumKind::CdR, drive);
  const auto descriptor = h.In({0x3C, 0x03, 0, 0, 0, 0, 0, 0, 4, 0}, 4).Data;
  ASSERT_EQ(descriptor.size(), 4u);
  EXPECT_EQ(Be32(descriptor, 0) & 0xFFFFFF, 4096u * 1024);
  const auto header = h.In({0x3C, 0x00, 0, 0, 0, 0, 0, 0x10, 0, 0}, 4096);
  ASSERT_EQ(header.Sense(), "-");
  EXPECT_EQ(header.Data.size(), 4096u) << "header and buffer data";
  EXPECT_EQ(Be32(header.Data, 0), 4096u * 1024);
  EXPECT_EQ(h.In({0x3C, 0x02, 0, 0, 0x10, 0, 0, 0x10, 0, 0}, 4096).Data.size(), 4096u) << "data from an offset";

  struct Refusal {
    std::string Why;
    std::vector<std::uint8_t> Cdb;
  };
  const Refusal refusals[] = {{"another buffer", {0x3C, 0x02, 1, 0, 0, 0, 0, 0, 4, 0}},
                              {"offset past the buffer", {0x3C, 0x02, 0, 0x50, 0, 0, 0, 0, 4, 0}},
                              {"echo buffer", {0x3C, 0x0A, 0, 0, 0, 0, 0, 0, 4, 0}}};
  for (const Refusal& r : refusals) EXPECT_EQ(h.In(r.Cdb, 4).Sense(), "5/24/00") << r.Why;
}

}  // namespace
}  // namespace velmarond::vrec::test
