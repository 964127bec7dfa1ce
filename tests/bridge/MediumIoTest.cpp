// The bridge's block-device writes and CDROM ioctls against a real virtual recorder: what reaches the
// medium, what a drive refuses, and the answers the cdrom driver would build from the drive's replies.

#include <gtest/gtest.h>
#include <linux/cdrom.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "CdromIoctls.h"
#include "SgIoTranslation.h"
#include "vrec/VirtualRecorder.h"

namespace velmarond::bridge {
namespace {

class RecorderOnly : public BridgeDevice {
 public:
  explicit RecorderOnly(vrec::MediumKind kind) : Recorder(vrec::DriveDescription{}) {
    Recorder.State().Disc = vrec::MakeBlankMedium(kind);
  }
  ScsiReply Execute(std::span<const std::uint8_t> cdb, device::DataDirection direction, std::span<std::uint8_t> data,
                    std::uint32_t timeoutMs) override {
    const auto outcome = Recorder.Execute(cdb, direction, data, timeoutMs);
    ScsiReply reply;
    reply.Status = outcome.ScsiStatus;
    reply.Sense.assign(outcome.Sense.begin(), outcome.Sense.begin() + outcome.SenseLength);
    reply.Residual = outcome.Residual;
    return reply;
  }
  Result<void> Save() override { return {}; }

  // Writes blocks of one fill byte with WRITE (10), as a burning program would through SG_IO.
  void WriteBlocks(std::uint32_t lba, std::uint16_t blocks, std::uint8_t fill) {
    std::vector<std::uint8_t> data(std::size_t(blocks) * 2048, fill);
    const auto reply = bridge::Run(*this, {0x2A, 0, std::uint8_t(lba >> 24), std::uint8_t(lba >> 16), std::uint8_t(lba >> 8),
                                   std::uint8_t(lba), 0, std::uint8_t(blocks >> 8), std::uint8_t(blocks), 0},
                           device::DataDirection::Out, data);
    ASSERT_TRUE(Good(reply));
  }

  vrec::VirtualRecorder Recorder;
};

TEST(BlockWrites, ReachTheMediumAndKeepTheRestOfPartlyWrittenBlocks) {
  RecorderOnly ram(vrec::MediumKind::DvdRam);
  EXPECT_TRUE(RandomWritable(ram));
  const std::vector<std::uint8_t> whole(3 * 2048, 0x11);
  ASSERT_EQ(WriteMedium(ram, whole.data(), whole.size(), 2048), long(whole.size()));
  const std::vector<std::uint8_t> piece(100, 0x22);
  ASSERT_EQ(WriteMedium(ram, piece.data(), piece.size(), 2 * 2048 + 2000), 100);  // across blocks 2 and 3

  std::vector<std::uint8_t> back(4 * 2048);
  ASSERT_EQ(ReadMedium(ram, back.data(), back.size(), 2048), long(back.size()));
  EXPECT_EQ(back[0], 0x11);
  EXPECT_EQ(back[2048 + 1999], 0x11) << "before the piece";
  EXPECT_EQ(back[2048 + 2000], 0x22);
  EXPECT_EQ(back[2048 + 2099], 0x22);
  EXPECT_EQ(back[2048 + 2100], 0x11) << "after the piece";
  EXPECT_EQ(back[3 * 2048 + 100], 0x00) << "a block never written before reads as zeros";
  EXPECT_EQ(FlushMedium(ram), 0);

  const std::uint64_t end = std::uint64_t(ram.Recorder.State().Disc->Capacity) * 2048;
  EXPECT_EQ(WriteMedium(ram, piece.data(), piece.size(), end), -ENOSPC);
}

TEST(BlockWrites, WriteOnceMediaRefuseThem) {
  for (vrec::MediumKind kind : {vrec::MediumKind::DvdPlusR, vrec::MediumKind::CdR, vrec::MediumKind::BdR,
                                vrec::MediumKind::DvdRwRestricted}) {
    RecorderOnly disc(kind);
    EXPECT_FALSE(RandomWritable(disc)) << vrec::MediumKindName(kind);
  }
  RecorderOnly plusR(vrec::MediumKind::DvdPlusR);
  const std::vector<std::uint8_t> data(2048, 0x33);
  EXPECT_EQ(WriteMedium(plusR, data.data(), data.size(), 64 * 2048), -EIO) << "not the next writable address";
}

TEST(CdromIoctls, TocHeaderEntriesAndDiscStatus) {
  RecorderOnly cd(vrec::MediumKind::CdR);
  EXPECT_EQ(RunCdromIoctl(cd, CDROM_DISC_STATUS, nullptr), CDS_NO_INFO) << "blank";
  cd.WriteBlocks(0, 300, 0x44);
  ASSERT_TRUE(Good(bridge::Run(cd, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0})));  // ends the track-at-once track

  cdrom_tochdr header{};
  ASSERT_EQ(RunCdromIoctl(cd, CDROMREADTOCHDR, &header), 0);
  EXPECT_EQ(header.cdth_trk0, 1);
  EXPECT_EQ(header.cdth_trk1, 1);

  struct Case {
    std::uint8_t Track, Format;
    int Lba;  // what the entry names
  };
  for (const Case c : {Case{1, CDROM_LBA, 0}, Case{1, CDROM_MSF, 0}, Case{CDROM_LEADOUT, CDROM_LBA, 300},
                       Case{CDROM_LEADOUT, CDROM_MSF, 300}}) {
    cdrom_tocentry entry{};
    entry.cdte_track = c.Track;
    entry.cdte_format = c.Format;
    ASSERT_EQ(RunCdromIoctl(cd, CDROMREADTOCENTRY, &entry), 0);
    EXPECT_EQ(entry.cdte_format, c.Format) << "answered in the format asked for";
    EXPECT_TRUE(entry.cdte_ctrl & CDROM_DATA_TRACK);
    const int lba = c.Format == CDROM_LBA ? entry.cdte_addr.lba
                                           : (entry.cdte_addr.msf.minute * 60 + entry.cdte_addr.msf.second) * 75 +
                                                 entry.cdte_addr.msf.frame - 150;
    EXPECT_EQ(lba, c.Lba) << "track " << int(c.Track) << " format " << int(c.Format);
  }
  EXPECT_EQ(RunCdromIoctl(cd, CDROM_DISC_STATUS, nullptr), CDS_DATA_1);
  cdrom_tocentry bad{};
  bad.cdte_track = 1;
  bad.cdte_format = 7;
  EXPECT_EQ(RunCdromIoctl(cd, CDROMREADTOCENTRY, &bad), -EINVAL);
  EXPECT_EQ(RunCdromIoctl(cd, 0x5399, nullptr), -ENOTTY) << "an unknown request";
}

TEST(CdromIoctls, MultiSessionNamesTheLastSession) {
  RecorderOnly cd(vrec::MediumKind::CdR);
  cdrom_multisession info{};
  info.addr_format = CDROM_LBA;
  // Multi-session track-at-once write parameters, then one track and a session that leaves the disc open.
  std::vector<std::uint8_t> page(8 + 0x34, 0);
  page[8] = 0x05, page[9] = 0x32, page[10] = 0x01, page[11] = 0xC4, page[12] = 0x08, page[23] = 150;
  ASSERT_TRUE(Good(bridge::Run(cd, {0x55, 0x10, 0, 0, 0, 0, 0, 0, std::uint8_t(page.size()), 0}, device::DataDirection::Out, page)));
  cd.WriteBlocks(0, 300, 0x55);
  ASSERT_TRUE(Good(bridge::Run(cd, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
  ASSERT_TRUE(Good(bridge::Run(cd, {0x5B, 0, 0x02, 0, 0, 0, 0, 0, 0, 0})));
  ASSERT_EQ(RunCdromIoctl(cd, CDROMMULTISESSION, &info), 0);
  EXPECT_EQ(info.addr.lba, 0) << "one session: no offset";
  EXPECT_FALSE(info.xa_flag);

  const auto second = std::uint32_t(cd.Recorder.State().Disc->InvisibleTrackStart());
  cd.WriteBlocks(second, 300, 0x66);
  ASSERT_TRUE(Good(bridge::Run(cd, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
  ASSERT_TRUE(Good(bridge::Run(cd, {0x5B, 0, 0x02, 0, 0, 0, 0, 0, 0, 0})));
  ASSERT_EQ(RunCdromIoctl(cd, CDROMMULTISESSION, &info), 0);
  EXPECT_EQ(info.addr.lba, int(second));
  EXPECT_TRUE(info.xa_flag);
  info.addr_format = CDROM_MSF;
  ASSERT_EQ(RunCdromIoctl(cd, CDROMMULTISESSION, &info), 0);
  EXPECT_EQ((info.addr.msf.minute * 60 + info.addr.msf.second) * 75 + info.addr.msf.frame - 150, int(second));
}

TEST(CdromIoctls, CapabilitiesFollowTheCapabilitiesPage) {
  RecorderOnly cd(vrec::MediumKind::CdR);
  const int capabilities = RunCdromIoctl(cd, CDROM_GET_CAPABILITY, nullptr);
  for (int ability : {CDC_CD_R, CDC_CD_RW, CDC_DVD, CDC_DVD_R, CDC_DVD_RAM, CDC_OPEN_TRAY, CDC_LOCK, CDC_GENERIC_PACKET})
    EXPECT_TRUE(capabilities & ability) << std::hex << ability;
  for (int lacking : {CDC_PLAY_AUDIO, CDC_MRW, CDC_MRW_W, CDC_SELECT_DISC})
    EXPECT_FALSE(capabilities & lacking) << std::hex << lacking;
}

}  // namespace
}  // namespace velmarond::bridge
