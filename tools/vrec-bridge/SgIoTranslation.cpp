/*
 * Turns SG_IO requests, byte-range reads and writes, and drive-level ioctls into SCSI commands run
 * through BridgeDevice::Execute, and reports the results in the forms the Linux sg and block
 * drivers use. Run pads a short command block into a 12-byte array and gives internal commands a
 * 30,000 ms timeout, and Good and SenseCodes read its replies. RunSgIo checks a program's header,
 * gathers any scatter list into a TransferBuffer, executes the command, scatters read data back
 * and fills in the status fields. ReadMedium and WriteMedium split byte ranges into runs of at
 * most 32 sectors of 2048 bytes. RunDriveIoctl answers sg and block queries and passes any other
 * request to RunCdromIoctl.
 */
#include "SgIoTranslation.h"

#include "CdromIoctls.h"

#include <linux/cdrom.h>
#include <linux/fs.h>
#include <scsi/scsi.h>
#include <scsi/scsi_ioctl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace velmarond::bridge {
namespace {

// Driver and host codes of the Linux SCSI mid layer (not exported to user-space headers).
constexpr unsigned char DriverSense = 0x08;
constexpr unsigned char DriverTimeout = 0x06;
constexpr unsigned char HostTimeout = 0x03;
constexpr std::uint8_t CheckCondition = 0x02;

// The block layer's SG_IO looks at the direction only when there is data to move: cdrdao sends its
// commands without data with the direction left at 0.
std::optional<device::DataDirection> DirectionOf(const sg_io_hdr_t& request) {
  if (request.dxfer_len == 0) return device::DataDirection::None;
  // When there is data, an unknown direction is refused, and SG_DXFER_TO_FROM_DEV is treated as a
  // read.
  switch (request.dxfer_direction) {
    case SG_DXFER_NONE: return device::DataDirection::None;
    case SG_DXFER_TO_DEV: return device::DataDirection::Out;
    case SG_DXFER_FROM_DEV:
    case SG_DXFER_TO_FROM_DEV: return device::DataDirection::In;
    default: return std::nullopt;
  }
}

// A scatter list is copied into one buffer, so the device sees one contiguous transfer.
class TransferBuffer {
 public:
  // Only a scatter list needs a copy; for a flat buffer, Span points straight at the caller's
  // memory. For a write, the pieces are gathered now, before the command runs.
  explicit TransferBuffer(const sg_io_hdr_t& request) : Request(request) {
    if (request.iovec_count == 0) return;
    // The gathered buffer is dxfer_len bytes whatever the pieces add up to: extra piece bytes are
    // cut off, and any shortfall stays zero.
    Gathered.resize(request.dxfer_len);
    if (request.dxfer_direction == SG_DXFER_TO_DEV) ForEachPiece([](std::uint8_t* flat, void* piece, std::size_t n) {
      std::memcpy(flat, piece, n);
    });
  }
  std::span<std::uint8_t> Span() {
    if (Request.iovec_count != 0) return Gathered;
    // A null dxferp gives an empty span even when dxfer_len is set.
    return {static_cast<std::uint8_t*>(Request.dxferp), Request.dxferp ? Request.dxfer_len : 0u};
  }
  void ScatterBack() {
    // Only reads copy back; after a write, the caller's pieces already hold the data.
    if (Request.iovec_count == 0 || Request.dxfer_direction == SG_DXFER_TO_DEV) return;
    ForEachPiece([](std::uint8_t* flat, void* piece, std::size_t n) { std::memcpy(piece, flat, n); });
  }

 private:
  template <typename Copy>
  void ForEachPiece(Copy copy) {
    const auto* pieces = static_cast<const sg_iovec_t*>(Request.dxferp);
    std::size_t done = 0;
    for (unsigned i = 0; i < Request.iovec_count && done < Gathered.size(); ++i) {
      // For example, with dxfer_len 3000 and two pieces of 2048 bytes, the second piece takes only
      // 952 bytes.
      const std::size_t n = std::min(pieces[i].iov_len, Gathered.size() - done);
      copy(Gathered.data() + done, pieces[i].iov_base, n);
      done += n;
    }
  }
  // This holds a reference to the caller's header, so a TransferBuffer must not outlive the
  // request it was built from.
  const sg_io_hdr_t& Request;
  std::vector<std::uint8_t> Gathered;
};

}  // namespace

ScsiReply Run(BridgeDevice& device, std::initializer_list<std::uint8_t> cdb, device::DataDirection direction,
              std::span<std::uint8_t> data) {
  std::array<std::uint8_t, 12> bytes{};
  std::copy(cdb.begin(), cdb.end(), bytes.begin());
  // The span has the length actually given, so a 6-byte command stays 6 bytes despite the 12-byte
  // array.
  return device.Execute(std::span(bytes.data(), cdb.size()), direction, data, 30'000);
}

// A timed-out reply is never good, even with a zero status.
bool Good(const ScsiReply& reply) { return reply.Status == 0 && !reply.TimedOut; }

std::array<std::uint8_t, 3> SenseCodes(const ScsiReply& reply) {
  // Fixed-format sense: the key is the low nibble of byte 2, and ASC and ASCQ are bytes 12 and 13.
  // Shorter sense gives all zeros, which no caller treats as a specific condition.
  if (reply.Sense.size() < 14) return {0, 0, 0};
  return {static_cast<std::uint8_t>(reply.Sense[2] & 0x0F), reply.Sense[12], reply.Sense[13]};
}

std::uint64_t CapacityBytes(BridgeDevice& device) {
  std::array<std::uint8_t, 8> reply{};
  if (!Good(Run(device, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, device::DataDirection::In, reply))) return 0;
  // The reply is the last LBA and the block length, both big-endian. For example, last LBA 99,999
  // with length 2048 gives 100,000 × 2048 = 204,800,000 bytes.
  const std::uint64_t lastLba = (std::uint64_t{reply[0]} << 24) | (reply[1] << 16) | (reply[2] << 8) | reply[3];
  const std::uint64_t blockSize = (std::uint64_t{reply[4]} << 24) | (reply[5] << 16) | (reply[6] << 8) | reply[7];
  // A block length of 0 is taken as 2048, and a failed command above yields 0 bytes.
  return (lastLba + 1) * (blockSize ? blockSize : 2048);
}

namespace {

template <typename T>
int Store(void* argument, T value) {
  // A null argument gives -EFAULT instead of a write through null.
  if (!argument) return -EFAULT;
  std::memcpy(argument, &value, sizeof value);
  return 0;
}

}  // namespace

int RunSgIo(BridgeDevice& device, sg_io_hdr_t& request) {
  if (request.interface_id != 'S') return -ENOSYS;
  // Command blocks from 6 to 16 bytes are accepted.
  if (request.cmd_len < 6 || request.cmd_len > 16 || !request.cmdp) return -EINVAL;
  const auto direction = DirectionOf(request);
  if (!direction) return -EINVAL;

  TransferBuffer buffer(request);
  const auto started = std::chrono::steady_clock::now();
  const ScsiReply reply =
      device.Execute(std::span<const std::uint8_t>(request.cmdp, request.cmd_len), *direction, buffer.Span(),
                     request.timeout);
  // Read data goes back to the caller's pieces before the header is filled in.
  buffer.ScatterBack();
  const auto elapsed = std::chrono::steady_clock::now() - started;

  request.status = reply.Status;
  // masked_status is the status shifted right by one: a status of 0x02 becomes 0x01.
  request.masked_status = (reply.Status >> 1) & 0x7F;
  request.msg_status = 0;
  request.host_status = reply.TimedOut ? HostTimeout : 0;
  request.driver_status = reply.TimedOut ? DriverTimeout : 0;
  request.sb_len_wr = 0;
  if (reply.Status == CheckCondition && !reply.Sense.empty()) {
    request.driver_status |= DriverSense;
    // The sense is cut to the caller's mx_sb_len, or to nothing without a buffer, and sb_len_wr
    // records how many bytes were copied.
    const std::size_t n = std::min<std::size_t>(reply.Sense.size(), request.sbp ? request.mx_sb_len : 0);
    if (n > 0) std::memcpy(request.sbp, reply.Sense.data(), n);
    request.sb_len_wr = static_cast<unsigned char>(n);
  }
  // The residual is capped so that resid never exceeds dxfer_len.
  request.resid = static_cast<int>(std::min<std::uint32_t>(reply.Residual, request.dxfer_len));
  request.duration =
      static_cast<unsigned>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  // info is SG_INFO_CHECK whenever any status is set, yet the function still returns 0: a failed
  // command is reported only in the header.
  const bool abnormal = request.status != 0 || request.host_status != 0 || request.driver_status != 0;
  request.info = abnormal ? SG_INFO_CHECK : SG_INFO_OK;
  return 0;
}

// Reads through a 64 KiB bounce buffer, one command per run of at most 32 sectors, so the byte
// offset and count need not be sector-aligned.
long ReadMedium(BridgeDevice& device, std::uint8_t* out, std::size_t count, std::uint64_t offset) {
  constexpr std::size_t Sector = 2048;
  constexpr std::size_t MostSectors = 32;
  std::vector<std::uint8_t> sectors(MostSectors * Sector);
  std::size_t done = 0;
  while (done < count) {
    const std::uint64_t position = offset + done;
    const auto lba = static_cast<std::uint32_t>(position / Sector);
    const std::size_t skip = position % Sector;
    // Worked example: offset 3000 and count 5000 give lba 1, skip 952, and blocks =
    // (952+5000+2047)/2048 = 3. Then n = min(6144-952, 5000) = 5000, so one pass is enough.
    const std::size_t blocks = std::min(MostSectors, (skip + count - done + Sector - 1) / Sector);
    const ScsiReply reply =
        Run(device,
            {0x28, 0, static_cast<std::uint8_t>(lba >> 24), static_cast<std::uint8_t>(lba >> 16),
             static_cast<std::uint8_t>(lba >> 8), static_cast<std::uint8_t>(lba), 0,
             static_cast<std::uint8_t>(blocks >> 8), static_cast<std::uint8_t>(blocks), 0},
            device::DataDirection::In, std::span(sectors.data(), blocks * Sector));
    if (!Good(reply)) {
      // Reading past the recorded area is the end of the device, not an error.
      const auto [key, asc, ascq] = SenseCodes(reply);
      // Once some data has arrived, any failure ends the read short with the count so far. A first
      // failure is -EIO unless its sense is key 0x05, ASC 0x21, which returns 0 as the end of the
      // device.
      if (done > 0 || (key == 0x05 && asc == 0x21)) break;
      return -EIO;
    }
    const std::size_t n = std::min(blocks * Sector - skip, count - done);
    std::memcpy(out + done, sectors.data() + skip, n);
    done += n;
  }
  return static_cast<long>(done);
}

namespace {

constexpr std::size_t Sector = 2048;

// Reading and writing share this command layout; only opcode 0x2A sends data out, and any other
// opcode reads.
ScsiReply TransferBlocks(BridgeDevice& device, std::uint8_t opcode, std::uint32_t lba, std::size_t blocks,
                         std::span<std::uint8_t> data) {
  return Run(device,
             {opcode, 0, static_cast<std::uint8_t>(lba >> 24), static_cast<std::uint8_t>(lba >> 16),
              static_cast<std::uint8_t>(lba >> 8), static_cast<std::uint8_t>(lba), 0,
              static_cast<std::uint8_t>(blocks >> 8), static_cast<std::uint8_t>(blocks), 0},
             opcode == 0x2A ? device::DataDirection::Out : device::DataDirection::In, data);
}

}  // namespace

// Uses the same 32-sector runs as ReadMedium, but first reads back any block the range covers only
// in part, so bytes outside the range survive.
long WriteMedium(BridgeDevice& device, const std::uint8_t* data, std::size_t count, std::uint64_t offset) {
  constexpr std::size_t MostSectors = 32;
  std::vector<std::uint8_t> sectors(MostSectors * Sector);
  std::size_t done = 0;
  while (done < count) {
    const std::uint64_t position = offset + done;
    const auto lba = static_cast<std::uint32_t>(position / Sector);
    const std::size_t skip = position % Sector;
    const std::size_t blocks = std::min(MostSectors, (skip + count - done + Sector - 1) / Sector);
    const std::size_t n = std::min(blocks * Sector - skip, count - done);
    // A run is partial when it starts or ends inside a block. For example, offset 100 and count 10
    // give skip 100, blocks 1 and n 10, and 110 % 2048 is not 0.
    const bool partial = skip != 0 || (skip + n) % Sector != 0;
    if (partial) {
      // Blocks the write covers only in part keep the rest of what they hold (nothing yet: zeros).
      std::fill(sectors.begin(), sectors.begin() + blocks * Sector, std::uint8_t(0));
      // Only the first and last blocks of the run are read back, because the blocks between them
      // are wholly overwritten; with a single block, the same block is read twice.
      for (std::size_t i : {std::size_t(0), blocks - 1}) {
        const ScsiReply read = TransferBlocks(device, 0x28, lba + i, 1, std::span(sectors.data() + i * Sector, Sector));
        // A block that cannot be read is kept as zeros.
        if (!Good(read)) std::fill_n(sectors.data() + i * Sector, Sector, std::uint8_t(0));
      }
    }
    std::memcpy(sectors.data() + skip, data + done, n);
    const ScsiReply reply = TransferBlocks(device, 0x2A, lba, blocks, std::span(sectors.data(), blocks * Sector));
    if (!Good(reply)) {
      // As with reading, a failure after some progress returns the short count. Only a first
      // failure becomes an errno: -ENOSPC for key 0x05, ASC 0x21, ASCQ 0, and -EIO otherwise.
      if (done > 0) break;
      const auto [key, asc, ascq] = SenseCodes(reply);
      return key == 0x05 && asc == 0x21 && ascq == 0x00 ? -ENOSPC : -EIO;
    }
    done += n;
  }
  return static_cast<long>(done);
}

int FlushMedium(BridgeDevice& device) {
  // Any failure, whatever its sense, is -EIO.
  return Good(Run(device, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0})) ? 0 : -EIO;
}

bool RandomWritable(BridgeDevice& device) {
  // GET CONFIGURATION of the one feature 0020h: its descriptor follows the 8-byte header.
  std::array<std::uint8_t, 16> reply{};
  if (!Good(Run(device, {0x46, 0x02, 0x00, 0x20, 0, 0, 0, 0, reply.size(), 0}, device::DataDirection::In, reply)))
    return false;
  // True only when the descriptor after the 8-byte header is feature 0020h and bit 0 of its third
  // byte is set.
  return reply[8] == 0x00 && reply[9] == 0x20 && (reply[10] & 0x01);
}

// Answers sg and block queries with fixed values or from the drive, and hands every other request
// to RunCdromIoctl, where unknown ones end as -ENOTTY.
int RunDriveIoctl(BridgeDevice& device, unsigned minor, unsigned long request, void* argument) {
  switch (request) {
    case SG_GET_VERSION_NUM: return Store(argument, ClaimedSgVersion);
    case SG_GET_SCSI_ID: {
      struct sg_scsi_id id{};
      id.host_no = 0;
      id.channel = 0;
      // The SCSI id is the minor number, so drives with different minors report different ids.
      id.scsi_id = static_cast<int>(minor);
      id.lun = 0;
      id.scsi_type = TYPE_ROM;
      id.h_cmd_per_lun = 1;
      id.d_queue_depth = 1;
      return Store(argument, id);
    }
    case SCSI_IOCTL_GET_IDLUN: {
      // dev_id packs target, lun, channel and host; host_unique_id tells hosts apart.
      const int packed[2] = {static_cast<int>(minor & 0xFF), 0};
      if (!argument) return -EFAULT;
      std::memcpy(argument, packed, sizeof packed);
      return 0;
    }
    case SCSI_IOCTL_GET_BUS_NUMBER: return Store(argument, 0);
    case SG_GET_RESERVED_SIZE: return Store(argument, 256 * 1024);
    // These settings are accepted and ignored.
    case SG_SET_RESERVED_SIZE:
    case SG_SET_TIMEOUT:
    case SG_SET_COMMAND_Q:
    case SG_SET_FORCE_PACK_ID: return 0;
    // 60 * 100 is 60 seconds at 100 jiffies per second, returned as the ioctl's value rather than
    // stored.
    case SG_GET_TIMEOUT: return 60 * 100;  // in jiffies, as the driver returns it
    case SG_EMULATED_HOST: return Store(argument, 0);
    case SG_GET_SG_TABLESIZE: return Store(argument, 128);
    case BLKSSZGET: return Store(argument, 2048);
    // Both size queries ask the drive each time through CapacityBytes. BLKGETSIZE counts 512-byte
    // sectors, so 204,800,000 bytes gives 400,000.
    case BLKGETSIZE64: return Store(argument, CapacityBytes(device));
    case BLKGETSIZE: return Store(argument, static_cast<unsigned long>(CapacityBytes(device) / 512));
    // The device always reports itself writable.
    case BLKROGET: return Store(argument, 0);
    case BLKFLSBUF: return FlushMedium(device);  // the bridge caches no blocks; the drive may
    default: return RunCdromIoctl(device, request, argument);
  }
}

}  // namespace velmarond::bridge
