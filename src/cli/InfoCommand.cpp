// velmarond-cli info --drive L: the inserted disc and what the drive can do.

#include <array>
#include <iomanip>
#include <iostream>

#include "cli/CliCommand.h"
#include "cli/DriveOptions.h"
#include "device/MediaTypes.h"

namespace velmarond::cli {

namespace {

// Sectors are 2048 bytes: 1000 sectors are 2048000 bytes, printed as "2.0 MiB".
std::string Mib(std::uint64_t sectors) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(1) << static_cast<double>(sectors) * 2048.0 / 1048576.0 << " MiB";
  return text.str();
}

// Disc status field of READ DISC INFORMATION (byte 2, bits 0-1).
std::string DiscStatus(device::EngineDevice& drive) {
  std::array<std::uint8_t, 34> reply{};
  // A failed read gives an explanatory text instead of a status. Values 0 to 2 are named, and 3
  // covers everything else.
  if (!drive.ReadDiscInformation(reply)) return "unknown (the drive gives no disc information)";
  switch (reply[2] & 0x03) {
    case 0: return "blank";
    case 1: return "appendable";
    case 2: return "complete";
    default: return "other (random-access or overwritable)";
  }
}

// Sends a 10-byte command whose first byte is 0x25 and whose other bytes are zero. It reads the
// big-endian last address from the first four reply bytes and adds one, so a last address of
// 359999 gives 360000 sectors. A command that does not complete gives 0.
std::uint32_t ReadCapacity(device::EngineDevice& drive) {
  const std::uint8_t cdb[10] = {0x25};
  std::array<std::uint8_t, 8> reply{};
  device::EngineCommandBlock block{};
  if (drive.ExecuteRaw(cdb, device::DataDirection::In, reply, block) != device::SrbStatus::Complete) return 0;
  const std::uint32_t last = std::uint32_t{reply[0]} << 24 | std::uint32_t{reply[1]} << 16 | std::uint32_t{reply[2]} << 8 | reply[3];
  return last + 1;
}

// The media kinds among the capability codes first..last, as people name them.
std::string Abilities(device::EngineDevice& drive, int first, int last) {
  // The table is indexed by capability code: the read kinds are 1 to 14 and the write kinds are 21
  // to 32, with empty names in between. Each code that is set adds its name, separated by commas,
  // and a result with no names gives "-".
  static const char* const Names[43] = {
      "", "CD-R", "CD-RW", "DVD-RAM", "DVD-R", "DVD-RW", "DVD+R", "DVD+RW", "DVD+R DL", "HD DVD-ROM", "HD DVD-R",
      "HD DVD-RAM", "BD-ROM", "BD-R", "BD-RE", "", "", "", "", "", "", "CD-R", "CD-RW", "DVD-RAM", "DVD-R", "DVD-RW",
      "DVD+R", "DVD+RW", "DVD+R DL", "HD DVD-R", "HD DVD-RAM", "BD-R", "BD-RE"};
  std::string text;
  for (int code = first; code <= last; ++code)
    if (drive.DeviceFeature(code)) text += (text.empty() ? "" : ", ") + std::string(Names[code]);
  return text.empty() ? "-" : text;
}

// Checks run in order: arguments, session, selected drive, then a ready unit. Each failure exits
// before anything is printed.
int RunInfo(const std::vector<std::string>& args) {
  DriveOptions options;
  if (auto problem = ParseDriveOptions(args, options)) return ReportBadUsage(*problem);
  if (!options.Drive()) return ReportBadUsage("--drive L is required");
  if (!options.Rest.empty()) return ReportBadUsage("unexpected argument " + options.Rest.front());
  std::string error;
  auto session = OpenDrives(options, error);
  if (!session) return ReportError(error);
  if (auto problem = SelectDrive(*session, options)) return ReportError(*problem);
  device::EngineDevice& drive = *session->Device;
  // If the unit is not ready, nothing else is queried.
  if (!drive.TestUnitReady()) return ReportError("no medium in drive " + std::string(1, *options.Drive()) + ":");

  const std::uint8_t media = drive.MediaType();
  const std::uint32_t free = drive.FreeSectors();
  std::uint32_t total = drive.Capacity();
  // A pressed disc has neither a writable track nor formats to report: its size is what READ
  // CAPACITY gives.
  if (total == 0) total = ReadCapacity(drive);
  // Capability codes 41 and 42 are printed as test write and underrun protection. The speeds and
  // buffer size are device record fields printed as they are held.
  std::cout << "media type:    " << int{media} << " (" << device::EngineMediaTypeName(media) << ")\n"
            << "erasable:      " << (drive.IsDiscErasable() ? "yes" : "no") << "\n"
            << "writable:      " << (drive.IsDiscWritable() ? "yes" : "no") << "\n"
            << "disc status:   " << DiscStatus(drive) << "\n"
            << "sessions:      " << drive.SessionCount() << "\n"
            << "last track:    " << drive.LastTrackNumber() << "\n"
            << "free sectors:  " << free << " (" << Mib(free) << ")\n"
            << "total sectors: " << total << " (" << Mib(total) << ")\n"
            << "ISO volume:    " << drive.IsoVolumeSize() << " sectors\n"
            << "reads:        " << Abilities(drive, 1, 14) << "\n"
            << "writes:       " << Abilities(drive, 21, 32) << "\n"
            << "test write:   " << (drive.DeviceFeature(41) ? "yes" : "no") << "\n"
            << "buffer underrun protection: " << (drive.DeviceFeature(42) ? "yes" : "no")
            << "\nmax read speed:      " << drive.MaxReadSpeed << " kB/s\n"
            << "current read speed:  " << drive.CurrentReadSpeed << " kB/s\n"
            << "max write speed:     " << drive.MaxWriteSpeed << " kB/s\n"
            << "current write speed: " << drive.CurrentWriteSpeed << " kB/s\n"
            << "buffer size:         " << drive.BufferSizeKb << " kB\n";
  return ExitSuccess;
}

const CliRegistration infoVerb{{"info", "show the disc in a drive and the drive's abilities",
                                "info --drive L [--log FILE]", RunInfo,
                                "Shows the disc in a drive (kind, sessions, size, free space) and what the drive can\n"
                                "read and write.\n"
                                "  --drive L    the drive (see velmarond-cli drives)\n"
                                "  --log FILE   writes every drive command to FILE"}};

}  // namespace
}  // namespace velmarond::cli
