#pragma once
// Turns the ioctl requests a Linux sr/sg driver answers into commands for a bridged device, so a
// burning program cannot tell the bridge from a drive behind the kernel.

#include <scsi/sg.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "BridgeDevice.h"

namespace velmarond::bridge {

// The sg driver version we claim: 3.5.27, new enough for every program's SG_IO check.
inline constexpr int ClaimedSgVersion = 30527;

// One command the bridge sends itself (for the ioctls and block I/O it translates), whether it
// succeeded, and the sense key, ASC and ASCQ of its fixed-format sense data.
ScsiReply Run(BridgeDevice& device, std::initializer_list<std::uint8_t> cdb,
              device::DataDirection direction = device::DataDirection::None, std::span<std::uint8_t> data = {});
bool Good(const ScsiReply& reply);
std::array<std::uint8_t, 3> SenseCodes(const ScsiReply& reply);

// Runs the request of an SG_IO ioctl; returns 0 or a negative errno as the driver would.
int RunSgIo(BridgeDevice& device, sg_io_hdr_t& request);

// A request other than SG_IO: SG_*, SCSI_IOCTL_*, CDROM* and block-size queries. Returns the
// ioctl's return value, or a negative errno; unknown requests give -ENOTTY as a plain file would.
int RunDriveIoctl(BridgeDevice& device, unsigned minor, unsigned long request, void* argument);

// Reads count bytes at a byte offset of the medium with READ (10), as the block driver would for
// read() and pread(). Returns the bytes read; 0 at the end of the recorded area; -EIO on an error.
long ReadMedium(BridgeDevice& device, std::uint8_t* out, std::size_t count, std::uint64_t offset);

// Writes count bytes at a byte offset of the medium with WRITE (10), as the block driver does for
// write() and pwrite(); a block only partly covered is read first and merged. Returns the bytes
// written, or a negative errno when not even the first block could be written (-ENOSPC at the end of
// the medium, -EIO when the drive refuses, as it does on write-once media).
long WriteMedium(BridgeDevice& device, const std::uint8_t* data, std::size_t count, std::uint64_t offset);

// SYNCHRONIZE CACHE, where fsync(), fdatasync() and BLKFLSBUF end: 0 or -EIO.
int FlushMedium(BridgeDevice& device);

// Whether the medium in the drive takes writes as a block device: the Random Writable feature is
// current. The cdrom driver refuses to open a drive for writing otherwise.
bool RandomWritable(BridgeDevice& device);

// The medium's size in bytes from READ CAPACITY, 0 when there is none.
std::uint64_t CapacityBytes(BridgeDevice& device);

}  // namespace velmarond::bridge
