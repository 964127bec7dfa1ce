// What the data engine asks about its drive and disc: capabilities by code, media type, sessions,
// writable and free space, and the write parameters page in its own form.

#include <algorithm>
#include <cstring>

#include "device/Bytes.h"
#include "device/EngineDevice.h"
#include "device/MediaTypes.h"
#include "device/WriteParametersPage.h"

namespace velmarond::device {

namespace {

constexpr std::uint8_t CapabilitiesPageCode = 0x2A;
constexpr std::uint8_t WriteParametersPage = writepage::PageCode;
// A track size with this value is treated as having no size; both FreeSectors and Capacity check
// for it.
constexpr std::uint32_t NoTrackSize = 0xFFFFFFFF;
constexpr std::uint8_t TestWriteBit = writepage::TestWrite;
using writepage::Bufe, writepage::LsV, writepage::Fp, writepage::SetWriteType, writepage::SetTrackMode,
    writepage::SetMultiSession, writepage::SetPacketSize;

// Bit 0 is the least significant bit.
bool Bit(std::uint8_t byte, int bit) { return (byte >> bit) & 1; }
// Subtraction that stops at zero. For example, 100 minus 150 gives 0.
std::uint32_t SaturatingMinus(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : 0; }

// The index is the capability code, the same index used for Features. Empty strings are codes that
// have no capability.
constexpr std::string_view Labels[43] = {
    "", "ReadCDR", "ReadCDRW", "ReadDVDRAM", "ReadDVDR", "ReadDVDRW", "ReadDVDPLUSR", "ReadDVDPLUSRW",
    "ReadDVDPLUSRDL", "ReadHDDVDROM", "ReadHDDVDR", "ReadHDDVDRAM", "ReadBDROM", "ReadBDR", "ReadBDRE",
    "", "", "", "", "", "", "WriteCDR", "WriteCDRW", "WriteDVDRAM", "WriteDVDR", "WriteDVDRW",
    "WriteDVDPLUSR", "WriteDVDPLUSRW", "WriteDVDPLUSRDL", "WriteHDDVDR", "WriteHDDVDRAM", "WriteBDR",
    "WriteBDRE", "", "", "", "", "", "", "", "", "WriteTest", "UnderrunProtection"};

}  // namespace

// Gives an empty view for any code outside 0..42, including negative codes.
std::string_view CapabilityLabel(int code) { return code >= 0 && code < 43 ? Labels[code] : std::string_view(); }

// Reads the current write parameters page to learn where it sits in the reply and how long it is.
// It then builds a new image from a fixed template, adjusts the image by media type m, copies it
// over the page in the reply and sends the whole reply back with ModeSelect. If ModeSense fails,
// the method returns false and sends nothing.
bool EngineDevice::SetWriteParameters(bool testWrite, bool underrun, std::uint8_t m, bool nextSession) {
  std::array<std::uint8_t, 512> reply{};
  if (!ModeSense(WriteParametersPage, false, reply)) return false;
  // The page is expected at byte 8, just after the 8-byte mode header. When the code byte there
  // does not match, the page is taken to start at 16.
  const std::size_t offset = reply[8] == WriteParametersPage ? 8 : 16;
  // The drive's own page length is written into the image, so the page sent back keeps the size
  // the drive reported.
  const std::uint8_t pageLength = reply[offset + 1];
  std::array<std::uint8_t, 256> image{};
  constexpr std::uint8_t page05Template[16] = {0x05, 0x32, 0x42, 0xC4, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x96};
  std::copy(std::begin(page05Template), std::end(page05Template), image.begin());
  std::uint8_t* p = image.data();
  p[1] = pageLength;
  p[2] = (0x42 & 0xF0) | 1;
  p[4] = 0x08;
  p[8] = 0;
  p[3] = 0xC4;
  if (m == 21 || m == 22) { SetWriteType(p, 2); SetTrackMode(p, 5); }
  if (m == 5 || m == 7 || m == 8 || m == 9) { SetWriteType(p, 0); SetTrackMode(p, 5); }
  // HD DVD-R is recorded incrementally, as DVD-R is; a drive refuses track-at-once for it, and with
  // the page refused the session would be closed with whatever multi-session value the drive had.
  if (m == 18) { SetWriteType(p, 0); SetTrackMode(p, 5); }
  // Multi-session follows nextSession only for real writes. A test write keeps the value already
  // in the image.
  if (!testWrite) SetMultiSession(p, nextSession);
  if (m == 5) { p[3] |= 0xE0; SetPacketSize(p, 16); p[5] = 16; p[2] |= LsV; }
  if (m == 8 || m == 9) { SetMultiSession(p, true); p[3] &= ~Fp; SetPacketSize(p, 16); p[5] = 16; p[2] |= LsV; }
  p[4] = 0x08;
  if (m == 10 || m == 11) {
    SetWriteType(p, 2); SetTrackMode(p, 4); p[6] = 0; p[2] |= LsV; p[5] = 16;
    if (m == 10) { p[3] &= ~Fp; SetPacketSize(p, 0); }
    if (m == 11) {
      p[3] |= Fp; SetPacketSize(p, 16);
      // For m 11 with no next session, the fixed-packet settings just made are undone again.
      if (!nextSession) { p[3] &= ~Fp; SetPacketSize(p, 0); p[5] = 0; }
    }
  }
  if (m == 12) {
    SetWriteType(p, 2); SetTrackMode(p, 4); p[6] = 0; p[2] |= LsV; p[5] = 0; p[3] &= ~Fp; SetPacketSize(p, 0);
    SetMultiSession(p, nextSession);
  }
  // The test-write bit is applied after the media branches. BUFE is set last, so the caller's
  // underrun choice wins over anything set earlier.
  writepage::SetPause(p);
  if (testWrite) p[2] |= TestWriteBit;
  // Underrun protection follows the caller's choice: switched off, BUFE is really clear.
  p[2] = static_cast<std::uint8_t>(underrun ? p[2] | Bufe : p[2] & ~Bufe);
  // Copies at most pageLength bytes of the image, bounded by the room left in the reply. For
  // example, offset 8 and pageLength 0x32 (50) replace bytes 8..57.
  std::copy_n(image.begin(), std::min<std::size_t>(pageLength, reply.size() - offset), reply.begin() + offset);
  // The length sent is the header, the page and its two code and length bytes: 8 + 50 + 2 = 60,
  // capped at 512.
  const std::size_t length = std::min<std::size_t>(offset + pageLength + 2, reply.size());
  return ModeSelect(std::span<const std::uint8_t>(reply.data(), length));
}

// Asks for the one feature. It is present when the first descriptor code (bytes 8..9) matches; in
// that case byte4, when given, receives descriptor byte 4 (reply byte 12). Otherwise, with
// noProfileCounts set, a current profile of zero (bytes 6..7) also counts as present.
bool EngineDevice::FeaturePresent(std::uint16_t feature, bool noProfileCounts, std::uint8_t* byte4) {
  std::array<std::uint8_t, 112> reply{};
  if (!GetConfiguration(feature, static_cast<std::uint32_t>(reply.size()), reply)) return false;
  if (GetBe16(reply, 8) == feature) {
    if (byte4 != nullptr) *byte4 = reply[12];
    return true;
  }
  return noProfileCounts && GetBe16(reply, 6) == 0;
}

void EngineDevice::RefreshCapabilities() {
  // The cached page and all flags are cleared first, so a failed refresh leaves every capability
  // false.
  CapabilityPage.fill(0);
  Features.fill(false);
  std::array<std::uint8_t, 128> defaults{};
  const bool haveDefaults = ModeSense(CapabilitiesPageCode, true, defaults);
  std::array<std::uint8_t, 128> current{};
  const bool haveCurrent = ModeSense(CapabilitiesPageCode, false, current);
  // Some ATAPI drives answer page 2Ah only with current values; their page still says what the
  // drive can read and write, and without it the drive would look unable to write anything.
  if (!haveDefaults && !haveCurrent) return;
  // Default values are preferred when both reads succeed. The page is looked for at byte 8, then
  // at 16, and otherwise taken at 8.
  const auto& source = haveDefaults ? defaults : current;
  const std::size_t offset = source[8] == CapabilitiesPageCode ? 8 : source[16] == CapabilitiesPageCode ? 16 : 8;
  std::copy_n(source.begin() + offset, CapabilityPage.size(), CapabilityPage.begin());
  // These default speeds come from page bytes 8..9 and 18..19.
  MaxReadSpeedDefault = GetBe16(CapabilityPage, 8);
  MaxWriteSpeedDefault = GetBe16(CapabilityPage, 18);

  // The current-only values come from the current reply. When that read fails, they keep their
  // earlier values.
  if (haveCurrent) {
    const std::size_t at = current[8] == CapabilitiesPageCode ? 8 : current[16] == CapabilitiesPageCode ? 16 : 8;
    std::span<const std::uint8_t> page(current.data() + at, 64);
    MaxReadSpeed = GetBe16(page, 8);
    BufferSizeKb = GetBe16(page, 12);
    CurrentReadSpeed = GetBe16(page, 14);
    MaxWriteSpeed = GetBe16(page, 18);
    CurrentWriteSpeed = GetBe16(page, 20);
  }
  const auto& p = CapabilityPage;
  // Read capabilities come from page byte 2 and write capabilities from byte 3. For example, code
  // 21 (WriteCDR) is byte 3 bit 0, and code 41 (WriteTest) is byte 3 bit 2.
  Features[1] = Bit(p[2], 0);
  Features[2] = Bit(p[2], 1);
  Features[3] = Bit(p[2], 5);
  Features[4] = Bit(p[2], 4);
  Features[21] = Bit(p[3], 0);
  Features[22] = Bit(p[3], 1);
  Features[23] = Bit(p[3], 5);
  Features[24] = Bit(p[3], 4);
  Features[41] = Bit(p[3], 2);
  std::array<std::uint8_t, 128> underrun{};
  // Underrun protection is taken from byte 4 bit 7. Failing that, it is set when a default-values
  // read of page 30h succeeds and the code 0x30 shows at byte 8, 16 or 7.
  Features[42] = Bit(p[4], 7) || (ModeSense(0x30, true, underrun) &&
                                  (underrun[8] == 0x30 || underrun[16] == 0x30 || underrun[7] == 0x30));

  // byte4 is reset before each query, so a query that does not fill it leaves no value from the
  // one before.
  std::uint8_t byte4 = 0;
  const bool dvdPlus = FeaturePresent(0x002A, true, &byte4);
  Features[6] = Features[7] = dvdPlus;
  // The write labels for codes 26 and 27 also need bit 0 of the feature's byte 4.
  Features[26] = Features[27] = dvdPlus && Bit(byte4, 0);
  byte4 = 0;
  // noProfileCounts is false here, so with no current profile the double-layer codes stay false.
  const bool dvdPlusDl = FeaturePresent(0x003B, false, &byte4);
  Features[8] = dvdPlusDl;
  Features[28] = dvdPlusDl && Bit(byte4, 0);
  byte4 = 0;
  // Codes 5 and 25 (ReadDVDRW, WriteDVDRW) both need the feature plus bit 1 of its byte 4.
  Features[5] = Features[25] = FeaturePresent(0x002F, true, &byte4) && Bit(byte4, 1);
  Features[12] = Features[13] = Features[14] = FeaturePresent(0x0040, true);
  Features[31] = Features[32] = FeaturePresent(0x0041, true);
  Features[9] = Features[10] = Features[11] = FeaturePresent(0x0050, true);
  Features[29] = Features[30] = FeaturePresent(0x0051, true);
}

bool EngineDevice::DeviceFeature(int code) {
  // Codes 72, 73 and 77 act instead of answering: they open the log, close it, or set
  // Write10Quirk. Any other code reads the Features array filled by RefreshCapabilities, so every
  // code is false before a refresh.
  switch (code) {
    case 72: return Log.Open(ProgramFolderLogPath());
    case 73: Log.Close(); return true;
    case 77: Write10Quirk = true; return true;
    default: return code >= 1 && code <= 42 && Features[static_cast<std::size_t>(code)];
  }
}

// Each source is tried only when the one before it fails. The order is the current profile from
// GET CONFIGURATION, then the ATIP (READ TOC format 4, MSF), then the erasable bit in the disc
// information, and last TestUnitReady.
std::uint8_t EngineDevice::MediaType() {
  std::array<std::uint8_t, 112> config{};
  if (GetConfiguration(0, static_cast<std::uint32_t>(config.size()), config))
    return EngineMediaTypeFromProfile(GetBe16(config, 6));
  std::array<std::uint8_t, 30> atip{};
  if (ReadTOC(4, true, 0, static_cast<std::uint32_t>(atip.size()), atip))
    return !Bit(atip[6], 7) ? EngineMedia::CdRom : Bit(atip[6], 6) ? EngineMedia::CdRw : EngineMedia::CdR;
  std::array<std::uint8_t, 64> info{};
  if (ReadDiscInfo64(info)) return Bit(info[2], 4) ? EngineMedia::CdRw : EngineMedia::CdR;
  return TestUnitReady() ? EngineMedia::CdRom : EngineMedia::Unknown;
}

bool EngineDevice::ReadDiscInfo64(std::array<std::uint8_t, 64>& info) {
  // Zero-filling means fields beyond a short reply read as zero.
  info.fill(0);
  return ReadDiscInformation(info);
}

bool EngineDevice::ReadTrack(std::uint8_t track, std::array<std::uint8_t, 38>& info) {
  info.fill(0);
  return ReadTrackInformation(track, info);
}

int EngineDevice::SessionCount() {
  std::array<std::uint8_t, 64> info{};
  if (!ReadDiscInfo64(info)) return MediaType() == EngineMedia::DvdRam ? 1 : 0;
  const int sessions = info[4];
  // Bits 3..2 of byte 2 give the last session's state. When that state is zero, the last session
  // counted in byte 4 is not counted. For example, a count of 1 with state 0 gives 0.
  return ((info[2] >> 2) & 0x03) == 0 ? std::max(sessions - 1, 0) : sessions;
}

int EngineDevice::LastTrackNumber() {
  std::array<std::uint8_t, 64> info{};
  // Byte 6 holds the last track number. The result is 0 when the read fails.
  return ReadDiscInfo64(info) ? info[6] : 0;
}

bool EngineDevice::IsDiscErasable() {
  const std::uint8_t m = MediaType();
  // m 6 through 10 count as erasable at once. Other media depend on bit 4 of disc information byte
  // 2.
  if (m >= 6 && m <= 10) return true;
  std::array<std::uint8_t, 64> info{};
  return ReadDiscInfo64(info) && Bit(info[2], 4);
}

bool EngineDevice::IsDiscWritable() {
  const std::uint8_t m = MediaType();
  // The listed media count as writable at once. After that, disc status bits 1..0 decide: 0 or 1
  // means writable, and 2 means not.
  if (m == 6 || m == 8 || m == 10 || m == 16) return true;
  std::array<std::uint8_t, 64> info{};
  const bool haveInfo = ReadDiscInfo64(info);
  if (haveInfo && (info[2] & 0x03) <= 1) return true;
  if (haveInfo && (info[2] & 0x03) == 2) return false;
  // With status 3 or no disc information, the write parameters are set first, and their result is
  // not checked. Track 0xFF is then asked for, followed by the track after the last one. A nonzero
  // free block count (bytes 16..19) means writable.
  SetWriteParameters(false, false, m, true);
  std::array<std::uint8_t, 38> track{};
  if (ReadTrack(0xFF, track) && GetBe32(track, 16) != 0) return true;
  return ReadTrack(static_cast<std::uint8_t>(info[6] + 1), track) && GetBe32(track, 16) != 0;
}

std::uint32_t EngineDevice::FreeSectors() {
  if (!IsDiscWritable()) return 0;
  const std::uint8_t m = MediaType();
  SetWriteParameters(false, false, m, true);
  std::array<std::uint8_t, 64> info{};
  std::array<std::uint8_t, 38> track{};
  if (ReadDiscInfo64(info) && ReadTrack(info[6], track) && GetBe32(track, 24) != NoTrackSize) {
    const std::uint32_t size = GetBe32(track, 24);
    // The track size comes from bytes 24..27. On these media, the part the file system already
    // uses is taken off. For example, 2295104 blocks minus a volume of 1000 gives 2294104.
    if (m == 6 || m == 10 || m == 16) return SaturatingMinus(size, IsoVolumeSize());
    // A restricted-overwrite DVD-RW is one track as large as the formatted capacity: what is free is
    // the part the file system does not use yet, as on the other overwritable media.
    if (m == 8) return SaturatingMinus(std::max(FormattedCapacity(), size), IsoVolumeSize());
    // For other media, the result is the larger of the free blocks and the track size.
    return std::max(GetBe32(track, 16), size);
  }
  // Overwritable media (BD-RE as well as DVD-RAM and DVD+RW) still have their formatted capacity.
  if (m == 6 || m == 8 || m == 10 || m == 16) return SaturatingMinus(FormattedCapacity(), IsoVolumeSize());
  return 0;
}

std::uint32_t EngineDevice::Capacity() {
  // Sets the write parameters before asking for the track, and does not check the result.
  SetWriteParameters(false, false, MediaType(), true);
  std::array<std::uint8_t, 64> info{};
  std::array<std::uint8_t, 38> track{};
  if (!ReadDiscInfo64(info) || !ReadTrack(info[6], track)) return FormattedCapacity();
  // With bit 4 of track byte 6 clear, the result is the track start (bytes 8..11) plus its size.
  // For example, start 0 and size 359847 give 359847.
  if (!Bit(track[6], 4)) return GetBe32(track, 8) + GetBe32(track, 24);
  return GetBe32(track, 24) == NoTrackSize ? 0 : FormattedCapacity();
}

std::uint32_t EngineDevice::IsoVolumeSize() {
  constexpr std::uint32_t First = 16, Last = 31;
  // Sectors 16 through 31 are read one at a time into a 16-sector buffer. A sector that fails to
  // read is marked and skipped below.
  std::vector<std::uint8_t> sectors((Last - First + 1) * 2048);
  std::vector<bool> read(Last - First + 1, false);
  for (std::uint32_t lba = First; lba <= Last; ++lba)
    read[lba - First] = Read10(lba, 1, std::span<std::uint8_t>(sectors.data() + (lba - First) * 2048, 2048));
  // A descriptor of type 2 is looked for before type 1. The first sector of that type carrying
  // "CD001" at bytes 1..5 supplies the little-endian volume size at byte 80.
  for (std::uint8_t type : {std::uint8_t{2}, std::uint8_t{1}}) {
    for (std::uint32_t i = 0; i < read.size(); ++i) {
      const std::uint8_t* sector = sectors.data() + i * 2048;
      if (read[i] && sector[0] == type && std::memcmp(sector + 1, "CD001", 5) == 0)
        return GetLe32(std::span<const std::uint8_t>(sector, 2048), 80);
    }
  }
  return 0;
}

std::uint32_t EngineDevice::FormattedCapacity() {
  std::array<std::uint8_t, 124> reply{};
  if (!ReadFormatCapacities(reply)) return 0;
  // Scans the first four 8-byte descriptors after the 4-byte header. It takes the first whose byte
  // 4 is zero and whose bytes 5..7 give a block length of 2048.
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t at = 4 + i * 8;
    if (reply[at + 4] == 0 && reply[at + 5] == 0 && reply[at + 6] == 0x08 && reply[at + 7] == 0)
      return GetBe32(reply, at);
  }
  // When none match, the block count of the first descriptor is used.
  return GetBe32(reply, 4);
}

std::uint32_t EngineDevice::BufferFill() {
  if (!ReadBufferCapacity()) return 0;
  // The fill is length minus free, stopping at zero. For example, length 4000 and free 1500 give
  // 2500.
  return SaturatingMinus(BufferLength, BufferFree);
}

}  // namespace velmarond::device
