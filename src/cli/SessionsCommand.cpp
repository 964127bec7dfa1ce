// velmarond-cli sessions --drive L: the sessions and tracks of the disc in a drive, with the volume
// name of each data session and the room left, as a sessions list shows them.

#include <array>
#include <cstdio>
#include <iostream>

#include "cli/CliCommand.h"
#include "cli/DriveOptions.h"
#include "device/MediaTypes.h"
#include "image/DiscSessions.h"

namespace velmarond::cli {
namespace {

const char* const Usage =
    "sessions --drive L [--log FILE]";

const char* const Help =
    "Lists the sessions and tracks of the disc in a drive: where each starts, its size, the volume\n"
    "name of each data session, and the room left for another session.\n"
    "  --drive L     the drive holding the disc (see velmarond-cli drives)\n"
    "  --log FILE    write every command sent to the drive to FILE";

// Counts 2048 bytes per sector, so 1000 sectors print as "1000 sectors (2.0 MiB)".
std::string Size(std::uint64_t sectors) {
  char text[64];
  std::snprintf(text, sizeof text, "%llu sectors (%.1f MiB)", static_cast<unsigned long long>(sectors),
                static_cast<double>(sectors) * 2048.0 / 1048576.0);
  return text;
}

// Every enumerator has a case; the empty string after the switch is reached only for a value
// outside them.
const char* StateText(image::TDiscState state) {
  switch (state) {
    case image::TDiscState::Blank: return "blank";
    case image::TDiscState::Appendable: return "appendable";
    case image::TDiscState::Complete: return "complete (finalized)";
    case image::TDiscState::Overwritable: return "overwritable";
  }
  return "";
}

// The volume name of the ISO 9660 volume a data track starts with; empty when it has none.
std::string VolumeName(device::EngineDevice& drive, std::uint32_t start) {
  // Reads the sector 16 past the track start and expects type byte 1 followed by "CD001" there. A
  // failed read or either mismatch gives an empty name.
  std::array<std::uint8_t, 2048> sector{};
  if (!drive.Read10(start + 16, 1, sector) || sector[0] != 1 ||
      std::string_view(reinterpret_cast<const char*>(&sector[1]), 5) != "CD001")
    return {};
  // The name is the 32-byte field at offset 40 with trailing spaces and NULs trimmed. An all-blank
  // field becomes "(no name)", so a volume that was found is still shown.
  std::string name(reinterpret_cast<const char*>(&sector[40]), 32);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
  return name.empty() ? std::string("(no name)") : name;
}

// Parses the options, opens and selects the drive and checks that a disc is present. It then reads
// the session layout, prints one line per track, and ends with the free, used and total room.
int Run(const std::vector<std::string>& args) {
  const CliCommand* self = CliRegistry::Instance().Find("sessions");
  DriveOptions options;
  if (auto problem = ParseDriveOptions(args, options)) return ReportUsage(*self, *problem);
  // The loop returns on its first pass: any leftover argument is either a help request or an
  // error.
  for (const std::string& arg : options.Rest) {
    if (arg == "--help" || arg == "-h") {
      std::cout << "usage: velmarond-cli " << Usage << "\n\n" << Help << '\n';
      return ExitSuccess;
    }
    return ReportUsage(*self, "unexpected argument " + arg);
  }
  if (!options.Drive()) return ReportUsage(*self, "--drive L is required");
  std::string error;
  auto session = OpenDrives(options, error);
  if (!session) return ReportError(error);
  if (auto problem = SelectDrive(*session, options)) return ReportError(*problem);
  device::EngineDevice& drive = *session->Device;
  // Any TestUnitReady failure is reported as no disc, whatever the drive's reason.
  if (!drive.TestUnitReady()) return ReportError("no disc in drive " + std::string(1, *options.Drive()) + ":");
  auto disc = image::ReadDiscSessions(drive);
  if (!disc) return ReportError(disc.GetError().Text);

  const std::uint8_t media = drive.MediaType();
  const std::uint32_t recorded = disc->RecordedSessions();
  std::cout << "disc: " << device::EngineMediaTypeName(media) << ", " << StateText(disc->State) << ", " << recorded
            << (recorded == 1 ? " session" : " sessions") << '\n';
  for (const image::TTrack& track : disc->Tracks) {
    // A blank track is the open room after the last session. Its start is the next writable
    // address when the drive reported a valid one.
    if (track.Blank) {
      std::cout << "open for a new session: from sector "
                << (track.NextWritableValid ? track.NextWritable : track.Start) << ", " << Size(track.Free)
                << " free\n";
      continue;
    }
    std::cout << "session " << track.Session << ", track " << track.Number << ": starts at sector " << track.Start
              << ", " << Size(track.Size) << ", " << (track.Data ? "data" : "audio");
    // Only data tracks are probed for a volume descriptor; audio tracks cost no extra read.
    if (track.Data) {
      const std::string name = VolumeName(drive, track.Start);
      if (!name.empty()) std::cout << ", volume " << name;
    }
    std::cout << '\n';
  }
  const std::uint32_t free = drive.FreeSectors();
  const std::uint32_t total = drive.Capacity();
  // Used is clamped to zero when the drive reports more free sectors than its total.
  std::cout << "free: " << Size(free) << "\nused: " << Size(total > free ? total - free : 0) << "\ntotal: " << Size(total)
            << '\n';
  return ExitSuccess;
}

const CliRegistration sessionsVerb{{"sessions", "list the sessions and tracks of the disc in a drive", Usage, Run, Help}};

}  // namespace
}  // namespace velmarond::cli
