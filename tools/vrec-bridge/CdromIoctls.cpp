/*
 * Answers the Linux cdrom driver's ioctls for a bridged drive. It sends the drive SCSI commands
 * through Run and reshapes the fixed-size replies into the linux/cdrom.h structures the sr driver
 * would fill. RunCdromIoctl, at the end, rejects a null argument for requests that need a
 * structure, then hands each request to one helper, sends a single command itself, or returns a
 * fixed value. Most helpers turn a failed reply into an errno through ErrnoOf. DiscStatus reuses
 * ReadTocHeader and ReadTocEntry, so it issues one READ TOC for the header and then one per track.
 */
#include "CdromIoctls.h"

#include <linux/cdrom.h>
#include <scsi/sg.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "SgIoTranslation.h"

namespace velmarond::bridge {
namespace {

// The errno the sr driver makes of a failed command: no medium, or an I/O error.
int ErrnoOf(const ScsiReply& reply) {
  // A good reply is 0 whatever its sense. A timed-out reply is not Good, and with no usable sense
  // it falls through to -EIO.
  if (Good(reply)) return 0;
  const auto [key, asc, ascq] = SenseCodes(reply);
  // Only sense key 0x02 with ASC 0x3A counts as no medium, whatever the ASCQ; DriveStatus looks at
  // the ASCQ to tell an open tray apart.
  return key == 0x02 && asc == 0x3A ? -ENOMEDIUM : -EIO;
}

// The result is a CDS_* value taken from the sense of one command and returned as the ioctl's
// value, never a negative errno.
int DriveStatus(BridgeDevice& device) {
  const ScsiReply reply = Run(device, {0x00, 0, 0, 0, 0, 0});  // TEST UNIT READY
  if (Good(reply)) return CDS_DISC_OK;
  const auto [key, asc, ascq] = SenseCodes(reply);
  // Under ASC 0x3A, ASCQ 0x02 means the tray is open; any other qualifier is a closed tray with no
  // disc.
  if (key == 0x02 && asc == 0x3A) return ascq == 0x02 ? CDS_TRAY_OPEN : CDS_NO_DISC;
  // Key 0x02 with ASC 0x04 is reported as not ready rather than as a missing disc.
  if (key == 0x02 && asc == 0x04) return CDS_DRIVE_NOT_READY;
  return CDS_DISC_OK;  // a unit attention or similar still means a disc is there
}

// READ TOC format 0 from one track on, as the driver asks it: the header and the first descriptor.
ScsiReply ReadTocEntry(BridgeDevice& device, std::uint8_t track, bool msf, std::array<std::uint8_t, 12>& reply) {
  // Byte 1 bit 0x02 asks for MSF addresses, byte 6 is the starting track and byte 8 the allocation
  // length of 12, which covers the 4-byte header and one 8-byte descriptor.
  return Run(device, {0x43, std::uint8_t(msf ? 0x02 : 0x00), 0, 0, 0, 0, track, 0, 12, 0}, device::DataDirection::In,
             reply);
}

int ReadTocHeader(BridgeDevice& device, cdrom_tochdr& header) {
  std::array<std::uint8_t, 12> reply{};
  if (const int error = ErrnoOf(ReadTocEntry(device, 0, false, reply))) return error;
  // Header bytes 2 and 3 are the first and last track numbers; the descriptor that follows is
  // fetched but not used.
  header.cdth_trk0 = reply[2];
  header.cdth_trk1 = reply[3];
  return 0;
}

// The driver always asks for MSF and converts to an LBA when the program wanted one.
int ReadTocEntry(BridgeDevice& device, cdrom_tocentry& entry) {
  // Any other address format is refused before the drive is asked.
  if (entry.cdte_format != CDROM_MSF && entry.cdte_format != CDROM_LBA) return -EINVAL;
  std::array<std::uint8_t, 12> reply{};
  if (const int error = ErrnoOf(ReadTocEntry(device, entry.cdte_track, true, reply))) return error;
  // Byte 5 of the first descriptor holds ADR in its high nibble and CONTROL in its low nibble.
  entry.cdte_ctrl = reply[5] & 0x0F;
  entry.cdte_adr = reply[5] >> 4;
  // The data mode is only 1 or 0, taken from CONTROL's data-track bit; the disc is not asked for a
  // sector mode.
  entry.cdte_datamode = (entry.cdte_ctrl & CDROM_DATA_TRACK) ? 1 : 0;
  if (entry.cdte_format == CDROM_MSF) {
    entry.cdte_addr.msf.minute = reply[9];
    entry.cdte_addr.msf.second = reply[10];
    entry.cdte_addr.msf.frame = reply[11];
  } else {
    // MSF to LBA with CD_SECS 60, CD_FRAMES 75 and CD_MSF_OFFSET 150: 00:02:00 gives
    // (0*60+2)*75+0-150 = 0, and 01:00:00 gives 4500-150 = 4350.
    entry.cdte_addr.lba = (reply[9] * CD_SECS + reply[10]) * CD_FRAMES + reply[11] - CD_MSF_OFFSET;
  }
  return 0;
}

// CDS_AUDIO, CDS_MIXED or CDS_DATA_1 by the kinds of the tracks in the TOC, as the driver counts them.
int DiscStatus(BridgeDevice& device) {
  cdrom_tochdr header{};
  // A failed header read still yields a CDS_* value, not an errno: CDS_NO_DISC when the sense said
  // no medium, CDS_NO_INFO otherwise.
  if (const int error = ReadTocHeader(device, header)) return error == -ENOMEDIUM ? CDS_NO_DISC : CDS_NO_INFO;
  int audio = 0, data = 0;
  // Tracks are walked inclusively from first to last. If the header reports a first track above
  // the last, the loop never runs and the result is CDS_NO_INFO.
  for (int track = header.cdth_trk0; track <= header.cdth_trk1; ++track) {
    cdrom_tocentry entry{};
    entry.cdte_track = static_cast<std::uint8_t>(track);
    entry.cdte_format = CDROM_MSF;
    // One failed entry discards the counts gathered so far.
    if (ReadTocEntry(device, entry) != 0) return CDS_NO_INFO;
    ++((entry.cdte_ctrl & CDROM_DATA_TRACK) ? data : audio);
  }
  // For example, 3 audio and 1 data track give CDS_MIXED, audio only gives CDS_AUDIO, and data
  // only gives CDS_DATA_1.
  if (audio > 0) return data > 0 ? CDS_MIXED : CDS_AUDIO;
  return data > 0 ? CDS_DATA_1 : CDS_NO_INFO;
}

// The start of the last session from READ TOC format 1 (asked the old way, as the driver does); 0 on
// a disc of one session.
int MultiSession(BridgeDevice& device, cdrom_multisession& info) {
  if (info.addr_format != CDROM_MSF && info.addr_format != CDROM_LBA) return -EINVAL;
  std::array<std::uint8_t, 12> reply{};
  if (const int error = ErrnoOf(Run(device, {0x43, 0, 0, 0, 0, 0, 0, 0, 12, 0x40}, device::DataDirection::In, reply)))
    return error;
  // Bytes 8 to 11 are a big-endian start address taken as an LBA, and byte 6 is the number of the
  // track it belongs to.
  int lba = (reply[8] << 24) | (reply[9] << 16) | (reply[10] << 8) | reply[11];
  if (reply[6] <= 1) lba = 0;  // the first track's offset is no session offset
  // xa_flag is set exactly when a later session starts past LBA 0.
  info.xa_flag = lba > 0;
  if (info.addr_format == CDROM_LBA) {
    info.addr.lba = lba;
  } else {
    // LBA back to MSF adds the 150-frame offset first: LBA 4350 gives position 4500, that is 1
    // minute, 0 seconds, 0 frames.
    const int position = lba + CD_MSF_OFFSET;
    info.addr.msf.minute = static_cast<std::uint8_t>(position / (CD_SECS * CD_FRAMES));
    info.addr.msf.second = static_cast<std::uint8_t>(position / CD_FRAMES % CD_SECS);
    info.addr.msf.frame = static_cast<std::uint8_t>(position % CD_FRAMES);
  }
  return 0;
}

// What the sr driver makes of the capabilities page: its abilities less those the page denies.
int Capabilities(BridgeDevice& device) {
  // Starts from the full set of abilities and only ever removes from it; the result is the ioctl's
  // return value.
  int capabilities = CDC_CLOSE_TRAY | CDC_OPEN_TRAY | CDC_LOCK | CDC_SELECT_SPEED | CDC_MULTI_SESSION | CDC_MCN |
                     CDC_MEDIA_CHANGED | CDC_PLAY_AUDIO | CDC_RESET | CDC_DRIVE_STATUS | CDC_CD_R | CDC_CD_RW |
                     CDC_DVD | CDC_DVD_R | CDC_DVD_RAM | CDC_GENERIC_PACKET | CDC_RAM;
  // An 8-byte mode header followed by up to 32 bytes of the page. Command byte 8 carries
  // reply.size(), which is 40.
  std::array<std::uint8_t, 8 + 32> reply{};
  if (!Good(Run(device, {0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0, reply.size(), 0}, device::DataDirection::In, reply)))
    return capabilities & ~(CDC_CD_R | CDC_CD_RW | CDC_DVD | CDC_DVD_R | CDC_DVD_RAM | CDC_PLAY_AUDIO | CDC_MCN);
  // The page starts after the 8-byte header and the block descriptors, whose big-endian length is
  // in header bytes 6 and 7; with a length of 0 it starts at reply[8].
  const std::uint8_t* page = reply.data() + 8 + ((reply[6] << 8) | reply[7]);
  // An ability is cleared only when its bit in the page is clear; nothing is added back.
  auto deny = [&](bool lacks, int ability) {
    if (lacks) capabilities &= ~ability;
  };
  deny(!(page[2] & 0x08), CDC_DVD);
  deny(!(page[3] & 0x01), CDC_CD_R);
  deny(!(page[3] & 0x02), CDC_CD_RW);
  deny(!(page[3] & 0x10), CDC_DVD_R);
  deny(!(page[3] & 0x20), CDC_DVD_RAM);
  deny(!(page[4] & 0x01), CDC_PLAY_AUDIO);
  deny(!(page[5] & 0x40), CDC_MCN);
  deny(!(page[6] & 0x08), CDC_OPEN_TRAY);
  deny(!(page[6] & 0x01), CDC_LOCK);
  // Only a zero value in the top three bits of page byte 6 removes CDC_CLOSE_TRAY.
  deny((page[6] >> 5) == 0, CDC_CLOSE_TRAY);  // a caddy cannot be pulled in
  return capabilities;
}

// The current position from READ SUB-CHANNEL, asked in MSF and converted as the driver does.
int SubChannel(BridgeDevice& device, cdrom_subchnl& position) {
  // The caller's format is kept aside because the drive is always asked for MSF, and the fields
  // below are overwritten before the addresses are converted.
  const std::uint8_t requested = position.cdsc_format;
  if (requested != CDROM_MSF && requested != CDROM_LBA) return -EINVAL;
  std::array<std::uint8_t, 16> reply{};
  // Byte 1 carries the same MSF bit as the TOC request, and byte 8 is the 16-byte allocation
  // length, enough for the header and both addresses.
  if (const int error = ErrnoOf(Run(device, {0x42, 0x02, 0x40, 0x01, 0, 0, 0, 0, 16, 0}, device::DataDirection::In, reply)))
    return error;
  // Header byte 1 is passed through as the audio status without checking its value.
  position.cdsc_audiostatus = reply[1];
  position.cdsc_adr = reply[5] >> 4;
  position.cdsc_ctrl = reply[5] & 0x0F;
  position.cdsc_trk = reply[6];
  position.cdsc_ind = reply[7];
  // Each address is a 4-byte field with M, S and F in its last three bytes, absolute at offset 8
  // and relative at 12. The LBA form is converted as in ReadTocEntry.
  auto put = [&](cdrom_addr& address, std::size_t at) {
    if (requested == CDROM_MSF) {
      address.msf = {reply[at + 1], reply[at + 2], reply[at + 3]};
    } else {
      address.lba = (reply[at + 1] * CD_SECS + reply[at + 2]) * CD_FRAMES + reply[at + 3] - CD_MSF_OFFSET;
    }
  };
  put(position.cdsc_absaddr, 8);
  put(position.cdsc_reladdr, 12);
  return 0;
}

// The media catalogue number from READ SUB-CHANNEL: thirteen digits, or zeros when the disc has none.
int CatalogueNumber(BridgeDevice& device, cdrom_mcn& number) {
  // A 4-byte header and then the catalogue descriptor, whose 13 digits start at byte 9.
  std::array<std::uint8_t, 24> reply{};
  if (const int error = ErrnoOf(Run(device, {0x42, 0, 0x40, 0x02, 0, 0, 0, 0, 24, 0}, device::DataDirection::In, reply)))
    return error;
  std::memcpy(number.medium_catalog_number, reply.data() + 9, 13);
  // The copied digits carry no terminator, so the 14th byte is set here.
  number.medium_catalog_number[13] = 0;
  return 0;
}

// DVD_READ_STRUCT for the physical format and copyright information of one layer.
int DvdStructure(BridgeDevice& device, dvd_struct& structure) {
  if (structure.type == DVD_STRUCT_COPYRIGHT) {
    std::array<std::uint8_t, 8> reply{};
    const std::uint8_t layer = structure.copyright.layer_num;
    if (const int error = ErrnoOf(Run(device, {0xAD, 0, 0, 0, 0, 0, layer, 0x01, 0, 8, 0, 0}, device::DataDirection::In, reply)))
      return error;
    structure.copyright.cpst = reply[4];
    structure.copyright.rmi = reply[5];
    return 0;
  }
  // Any other structure type is refused.
  if (structure.type != DVD_STRUCT_PHYSICAL) return -EINVAL;
  const std::uint8_t layerNumber = structure.physical.layer_num;
  // The layer number also indexes structure.physical.layer below, so it must stay under
  // DVD_LAYERS.
  if (layerNumber >= DVD_LAYERS) return -EINVAL;
  // A 4-byte header followed by 17 bytes of the layer descriptor, the last of which holds the BCA
  // flag.
  std::array<std::uint8_t, 21> reply{};
  if (const int error =
          ErrnoOf(Run(device, {0xAD, 0, 0, 0, 0, 0, layerNumber, 0x00, 0, 21, 0, 0}, device::DataDirection::In, reply)))
    return error;
  const std::uint8_t* base = reply.data() + 4;
  dvd_layer& layer = structure.physical.layer[layerNumber];
  // Clearing the layer first leaves any field not decoded below at 0.
  layer = dvd_layer{};
  layer.book_version = base[0] & 0x0F;
  layer.book_type = base[0] >> 4;
  layer.min_rate = base[1] & 0x0F;
  layer.disc_size = base[1] >> 4;
  layer.layer_type = base[2] & 0x0F;
  layer.track_path = (base[2] >> 4) & 1;
  layer.nlayers = (base[2] >> 5) & 3;
  layer.track_density = base[3] & 0x0F;
  layer.linear_density = base[3] >> 4;
  // The three sector fields are 24-bit big-endian values in descriptor bytes 5-7, 9-11 and 13-15;
  // the high byte of each 4-byte field is ignored.
  layer.start_sector = base[5] << 16 | base[6] << 8 | base[7];
  layer.end_sector = base[9] << 16 | base[10] << 8 | base[11];
  layer.end_sector_l0 = base[13] << 16 | base[14] << 8 | base[15];
  layer.bca = base[16] >> 7;
  return 0;
}

// CDROM_SEND_PACKET is SG_IO with the driver's own command block.
int SendPacket(BridgeDevice& device, cdrom_generic_command& packet) {
  // The program's own command, data and sense pointers go into the SG_IO header unchanged, so
  // RunSgIo reads and writes the program's memory directly.
  sg_io_hdr_t request{};
  request.interface_id = 'S';
  // The command length is always the full packet size, whatever opcode the program put in cmd.
  request.cmd_len = CDROM_PACKET_SIZE;
  request.cmdp = packet.cmd;
  request.dxferp = packet.buffer;
  // A null buffer forces a zero length, which DirectionOf then treats as no data.
  request.dxfer_len = packet.buffer ? packet.buflen : 0;
  switch (packet.data_direction) {
    case CGC_DATA_WRITE: request.dxfer_direction = SG_DXFER_TO_DEV; break;
    case CGC_DATA_NONE: request.dxfer_direction = SG_DXFER_NONE; break;
    case CGC_DATA_READ:
    // An unknown direction is sent as a read.
    case CGC_DATA_UNKNOWN: request.dxfer_direction = SG_DXFER_FROM_DEV; break;
    default: return -EINVAL;
  }
  request.sbp = reinterpret_cast<unsigned char*>(packet.sense);
  // Sense is copied back only when the program gave a buffer, and only up to
  // sizeof(request_sense).
  request.mx_sb_len = packet.sense ? sizeof(struct request_sense) : 0;
  // A timeout of 0 or less becomes 60,000, which is 60 seconds in SG_IO's millisecond unit.
  request.timeout = packet.timeout > 0 ? static_cast<unsigned>(packet.timeout) : 60'000;
  if (const int result = RunSgIo(device, request); result < 0) return result;
  // A nonzero status or a timeout becomes -EIO; any sense has already been written to
  // packet.sense.
  return request.status != 0 || request.host_status != 0 ? -EIO : 0;
}

template <typename T>
T* As(void* argument) {
  return static_cast<T*>(argument);
}

}  // namespace

// Every request that dereferences its argument is checked for null first and fails with -EFAULT.
// CDROM_LOCKDOOR reads its argument as an integer, so it is not in that list.
int RunCdromIoctl(BridgeDevice& device, unsigned long request, void* argument) {
  const bool needsArgument = request == CDROMREADTOCHDR || request == CDROMREADTOCENTRY ||
                             request == CDROMMULTISESSION || request == CDROM_SEND_PACKET || request == CDROMSUBCHNL ||
                             request == CDROM_GET_MCN || request == DVD_READ_STRUCT;
  if (needsArgument && !argument) return -EFAULT;
  switch (request) {
    case CDROM_DRIVE_STATUS: return DriveStatus(device);
    case CDROM_DISC_STATUS: return DiscStatus(device);
    case CDROMREADTOCHDR: return ReadTocHeader(device, *As<cdrom_tochdr>(argument));
    case CDROMREADTOCENTRY: return ReadTocEntry(device, *As<cdrom_tocentry>(argument));
    case CDROMMULTISESSION: return MultiSession(device, *As<cdrom_multisession>(argument));
    case CDROM_GET_CAPABILITY: return Capabilities(device);
    case CDROM_SEND_PACKET: return SendPacket(device, *As<cdrom_generic_command>(argument));
    case CDROMSUBCHNL: return SubChannel(device, *As<cdrom_subchnl>(argument));
    case CDROM_GET_MCN: return CatalogueNumber(device, *As<cdrom_mcn>(argument));
    case DVD_READ_STRUCT: return DvdStructure(device, *As<dvd_struct>(argument));
    // Both tray requests give only 0 or -EIO; their sense is not mapped the way ErrnoOf does.
    case CDROMEJECT: return Good(Run(device, {0x1B, 0, 0, 0, 0x02, 0})) ? 0 : -EIO;
    case CDROMCLOSETRAY: return Good(Run(device, {0x1B, 0, 0, 0, 0x03, 0})) ? 0 : -EIO;
    case CDROM_LOCKDOOR: {
      // The pointer's value itself is the flag: any nonzero value prevents medium removal.
      const std::uint8_t prevent = reinterpret_cast<unsigned long>(argument) != 0 ? 1 : 0;
      return Good(Run(device, {0x1E, 0, 0, 0, prevent, 0})) ? 0 : -EIO;
    }
    case CDROM_SET_OPTIONS:
    // Setting or clearing options changes nothing, and both report CDO_AUTO_CLOSE as the options
    // in force.
    case CDROM_CLEAR_OPTIONS: return CDO_AUTO_CLOSE;
    case CDROM_SELECT_SPEED:
    case CDROMRESET:
    // These are accepted without sending the drive anything.
    case CDROM_DEBUG: return 0;
    // Anything else gets -ENOTTY, the errno for an ioctl the device does not support.
    default: return -ENOTTY;
  }
}

}  // namespace velmarond::bridge
