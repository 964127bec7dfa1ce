// What the drive reports about a medium, as burning programs decode it: tracks of overwritable media,
// reserved tracks, DVD structures, formats, speeds, the ATIP and the unit attention of a new medium.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "RecorderHarness.h"
#include "vrec/RecorderFolder.h"

namespace velmarond::vrec::test {
namespace {

std::uint16_t Be16(const std::vector<std::uint8_t>& b, std::size_t at) { return std::uint16_t(b[at] << 8 | b[at + 1]); }

std::vector<std::uint8_t> Structure(Harness& h, std::uint8_t format, std::uint16_t length = 2052) {
  return h.In({0xAD, 0, 0, 0, 0, 0, 0, format, std::uint8_t(length >> 8), std::uint8_t(length), 0, 0}, length).Data;
}

TEST(DiscInformation, OverwritableMediaHoldOneTrack) {
  // dvd+rw-mediainfo reads every track from the first of the last session to the last one.
  for (MediumKind kind : {MediumKind::DvdPlusRw, MediumKind::BdRe, MediumKind::DvdRam, MediumKind::DvdRwRestricted}) {
    Harness h(kind);
    const auto info = h.DiscInfo();
    EXPECT_EQ(info[5], 1) << MediumKindName(kind) << ": first track in the last session";
    EXPECT_EQ(info[6], 1) << MediumKindName(kind) << ": last track in the last session";
    EXPECT_EQ(h.TrackInfo(2).size(), 0u) << MediumKindName(kind) << ": there is no track 2";
  }
}

TEST(ReserveTrack, AReservationWrittenToItsEndIsComplete) {
  Harness h(MediumKind::DvdR);
  ASSERT_EQ(h.None({0x53, 0, 0, 0, 0, 0, 0, 0, 40, 0}).Sense(), "-");  // 40 blocks: 48 with the padding
  ASSERT_EQ(h.Write(0, 32).Sense(), "-");
  EXPECT_TRUE(h.TrackInfo(1)[6] & 0x80) << "partly written: still reserved";
  ASSERT_EQ(h.Write(32, 8).Sense(), "-");
  const auto complete = h.TrackInfo(1);
  EXPECT_FALSE(complete[6] & 0x80) << "written up to its last ECC block's padding";
  EXPECT_FALSE(complete[6] & 0x40) << "not blank";
}

TEST(DvdStructure, ListsWhatEachMediumOffers) {
  struct Case {
    MediumKind Kind;
    std::vector<std::uint8_t> Offered;
  };
  const Case cases[] = {{MediumKind::DvdR, {0x00, 0x01, 0x0E, 0x10, 0xFF}},
                        {MediumKind::DvdPlusR, {0x00, 0x01, 0x11, 0xFF}},
                        {MediumKind::DvdPlusRDl, {0x00, 0x01, 0x11, 0x20, 0xFF}},
                        {MediumKind::DvdRam, {0x00, 0x01, 0xFF}},
                        {MediumKind::BdR, {0x00, 0xFF}}};
  for (const Case& c : cases) {
    Harness h(c.Kind);
    const auto list = Structure(h, 0xFF, 256);
    std::vector<std::uint8_t> offered;
    for (std::size_t at = 4; at + 4 <= std::size_t(Be16(list, 0)) + 2; at += 4) {
      offered.push_back(list[at]);
      if (list[at] != 0xFF) {
        EXPECT_EQ(Structure(h, list[at]).size(), std::size_t(Be16(list, at + 2)))
            << MediumKindName(c.Kind) << " structure " << int(list[at]) << ": length as listed";
      }
    }
    EXPECT_EQ(offered, c.Offered) << MediumKindName(c.Kind);
  }
}

TEST(DvdStructure, DualLayerBoundaryAndIdentifiers) {
  Harness h(MediumKind::DvdPlusRDl);
  const auto physical = Structure(h, 0x00);
  EXPECT_EQ(physical[6] & 0x60, 0x20) << "two layers";
  EXPECT_EQ(Be32(physical, 16), 0x030000u + 2'086'912 - 1) << "end of layer 0";
  const auto boundary = Structure(h, 0x20, 12);
  EXPECT_EQ(Be32(boundary, 8), 2'086'912u);
  EXPECT_EQ(boundary[4] & 0x80, 0) << "still movable on a blank disc";

  std::vector<std::uint8_t> layerBreak(12, 0);
  layerBreak[1] = 10;
  layerBreak[10] = 0x01;  // 256 blocks
  ASSERT_EQ(h.Out({0xBF, 0, 0, 0, 0, 0, 0, 0x20, 0, 12, 0, 0}, layerBreak).Sense(), "-");
  EXPECT_EQ(Be32(Structure(h, 0x20, 12), 8), 256u);
  EXPECT_EQ(Be32(h.TrackInfo(0xFF), 16), 512u) << "layer 1 holds as much as layer 0";
  layerBreak[9] = 0x30;  // beyond half the disc
  EXPECT_EQ(h.Out({0xBF, 0, 0, 0, 0, 0, 0, 0x20, 0, 12, 0, 0}, layerBreak).Sense(), "5/26/00");

  const auto adip = Structure(h, 0x11, 260);
  EXPECT_EQ(std::string(adip.begin() + 23, adip.begin() + 26), "MKM");
  EXPECT_EQ(std::string(adip.begin() + 31, adip.begin() + 34), "003");

  Harness dash(MediumKind::DvdR);
  const auto leadIn = Structure(dash, 0x0E, 44);
  EXPECT_EQ(leadIn[4 + 16], 3);
  EXPECT_EQ(leadIn[4 + 24], 4);
  EXPECT_EQ(std::string(leadIn.begin() + 21, leadIn.begin() + 27), "MCC 03");
}

TEST(CloseSession, FinalizingWithMinimalRadiusOnDvdPlusRDualLayer) {
  Harness h(MediumKind::DvdPlusRDl);
  ASSERT_EQ(h.Write(0, 32).Sense(), "-");
  ASSERT_EQ(h.Close(1, 1).Sense(), "-");
  EXPECT_EQ(h.Close(5).Sense(), "-");
  EXPECT_EQ(h.DiscInfo()[2] & 0x03, 0x02) << "complete";
}

TEST(FormatCapacities, FormattableDescriptorsPerMedium) {
  struct Case {
    MediumKind Kind;
    std::vector<std::uint8_t> Types;  // of the descriptors after the current one
  };
  const Case cases[] = {{MediumKind::DvdRw, {0x00, 0x10, 0x15}},
                        {MediumKind::DvdRwRestricted, {0x00, 0x10, 0x13, 0x15}},
                        {MediumKind::BdR, {0x00, 0x32, 0x32, 0x32}},
                        {MediumKind::BdRe, {0x00, 0x30, 0x31}}};
  for (const Case& c : cases) {
    Harness h(c.Kind);
    const auto list = h.In({0x23, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0}, 256).Data;
    std::vector<std::uint8_t> types;
    for (std::size_t at = 12; at < std::size_t(list[3]) + 4; at += 8) types.push_back(list[at + 4] >> 2);
    EXPECT_EQ(types, c.Types) << MediumKindName(c.Kind);
  }
}

TEST(FormatUnit, BlankBdRTakesSpareAreas) {
  Harness h(MediumKind::BdR);
  std::vector<std::uint8_t> list(12, 0);
  list[3] = 8;
  list[4] = 0x00, list[5] = 0xB8, list[6] = 0x74, list[7] = 0x00;  // 12 088 320 blocks
  list[8] = 0x32 << 2;
  ASSERT_EQ(h.Out({0x04, 0x11, 0, 0, 0, 0}, list).Sense(), "-");
  EXPECT_EQ(Be32(h.TrackInfo(0xFF), 16), 12'088'320u) << "free blocks of the invisible track";
  ASSERT_EQ(h.Write(0, 32).Sense(), "-") << "still written sequentially";
  EXPECT_EQ(h.Out({0x04, 0x11, 0, 0, 0, 0}, list).Sense(), "5/2C/00") << "only a blank disc is formatted";
}

TEST(Speeds, WhatTheDriveOffersPerMedium) {
  struct Case {
    MediumKind Kind;
    std::uint32_t MaximumWrite;  // kB/s
  };
  const Case cases[] = {{MediumKind::CdR, 8467}, {MediumKind::CdRw, 1411}, {MediumKind::DvdRw, 8310},
                        {MediumKind::DvdPlusR, 22160}, {MediumKind::BdRe, 8990}};
  for (const Case& c : cases) {
    Harness h(c.Kind);
    const auto page = h.In({0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 128, 0}, 128).Data;
    EXPECT_EQ(Be16(page, 8 + 18), c.MaximumWrite) << MediumKindName(c.Kind) << ": maximum write speed";
    EXPECT_LE(Be16(page, 8 + 14), Be16(page, 8 + 8)) << MediumKindName(c.Kind) << ": current read above maximum";
    // A host asking for more than the drive reads gets its maximum.
    ASSERT_EQ(h.None({0xBB, 0, 0xFF, 0xFE, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}).Sense(), "-");
    const auto after = h.In({0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 128, 0}, 128).Data;
    EXPECT_EQ(Be16(after, 8 + 14), Be16(after, 8 + 8)) << MediumKindName(c.Kind);
    const auto performance = h.In({0xAC, 0x04, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, 24).Data;
    EXPECT_EQ(Be32(performance, 8 + 12), c.MaximumWrite) << MediumKindName(c.Kind) << ": write performance";
  }
}

TEST(Atip, LeadInOfARealManufacturer) {
  Harness h(MediumKind::CdR);
  const auto atip = h.In({0x43, 0, 0x04, 0, 0, 0, 0, 0, 28, 0}, 28).Data;
  EXPECT_EQ((std::vector<std::uint8_t>{atip[8], atip[9], atip[10]}), (std::vector<std::uint8_t>{97, 24, 1}));
  EXPECT_EQ((std::vector<std::uint8_t>{atip[12], atip[13], atip[14]}), (std::vector<std::uint8_t>{79, 59, 72}));
  EXPECT_EQ(atip[6] & 0x40, 0) << "CD-R";
}

// Whether the Incremental Streaming Writable feature (0021h) is current.
bool IncrementalCurrent(Harness& h) {
  const auto reply = h.In({0x46, 0x02, 0x00, 0x21, 0, 0, 0, 0, 16, 0}, 16).Data;
  return reply.size() >= 12 && reply[8] == 0x00 && reply[9] == 0x21 && (reply[10] & 0x01);
}

TEST(IncrementalRecording, OfferedWhereTheMediumTakesIt) {
  // CD packet writing (write type 0) is refused, and the feature does not claim it.
  Harness cd(MediumKind::CdR);
  EXPECT_FALSE(IncrementalCurrent(cd));
  EXPECT_EQ(cd.SetWriteParameters(0, 0).Sense(), "5/26/00");
  Harness dvd(MediumKind::DvdR);
  EXPECT_TRUE(IncrementalCurrent(dvd));

  // A minimally blanked DVD-RW takes disc-at-once only, until a full blank.
  Harness rw(MediumKind::DvdRw);
  ASSERT_EQ(rw.None({0xA1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Sense(), "-");
  EXPECT_FALSE(IncrementalCurrent(rw));
  EXPECT_EQ(rw.SetWriteParameters(0, 0).Sense(), "5/26/00");
  EXPECT_EQ(rw.In({0x5A, 0, 0x05, 0, 0, 0, 0, 0, 64, 0}, 64).Data[8 + 2] & 0x0F, 2) << "disc-at-once after the blank";
  EXPECT_EQ(rw.SetWriteParameters(2, 0).Sense(), "-");
  ASSERT_EQ(rw.None({0xA1, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Sense(), "-");
  EXPECT_TRUE(IncrementalCurrent(rw));
  EXPECT_EQ(rw.SetWriteParameters(0, 0).Sense(), "-");
}

TEST(Pma, OneEntryPerRecordedTrack) {
  Harness h(MediumKind::CdR);
  ASSERT_EQ(h.SetWriteParameters(1, 3).Sense(), "-");
  ASSERT_EQ(h.Write(0, 300).Sense(), "-");
  ASSERT_EQ(h.None({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Sense(), "-");
  const auto pma = h.In({0x43, 0, 0x03, 0, 0, 0, 0, 0, 64, 0}, 64).Data;
  ASSERT_EQ(Be16(pma, 0), 2 + 11) << "one entry";
  EXPECT_EQ(pma[4 + 3], 1) << "track 1";
  EXPECT_EQ((std::vector<std::uint8_t>{pma[4 + 8], pma[4 + 9], pma[4 + 10]}), (std::vector<std::uint8_t>{0, 2, 0})) << "start";
  EXPECT_EQ((std::vector<std::uint8_t>{pma[4 + 4], pma[4 + 5], pma[4 + 6]}), (std::vector<std::uint8_t>{0, 5, 74})) << "end";
  Harness dvd(MediumKind::DvdR);
  EXPECT_EQ(dvd.In({0x43, 0, 0x03, 0, 0, 0, 0, 0, 64, 0}, 64).Sense(), "5/24/00");
}

TEST(UnitAttention, ANewMediumIsToldOnce) {
  const std::string folder = ::testing::TempDir() + "vrec-unit-attention";
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(CreateRecorder(folder, DriveDescription{}));
  ASSERT_TRUE(InsertMedium(folder, MediumKind::CdR, {}));
  auto recorder = VirtualRecorder::Load(folder);
  ASSERT_TRUE(recorder);
  std::vector<std::uint8_t> inquiry(36);
  const std::vector<std::uint8_t> inquire = {0x12, 0, 0, 0, 36, 0};
  EXPECT_EQ((*recorder)->Execute(inquire, device::DataDirection::In, inquiry).ScsiStatus, 0) << "INQUIRY is not held up";
  const std::vector<std::uint8_t> testUnitReady(6, 0);
  const auto first = (*recorder)->Execute(testUnitReady, device::DataDirection::None, {});
  EXPECT_EQ(first.Sense[2], 0x06);
  EXPECT_EQ(first.Sense[12], 0x28);
  EXPECT_EQ((*recorder)->Execute(testUnitReady, device::DataDirection::None, {}).ScsiStatus, 0) << "told once";
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace velmarond::vrec::test
