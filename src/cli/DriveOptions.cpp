/*
 * Parses the shared --drive and --log options out of a verb's arguments and opens the system
 * platform with the engine's device record. A verb calls ParseDriveOptions, then OpenDrives, then
 * SelectDrive to reach one selected drive.
 */
#include "cli/DriveOptions.h"

#include <cctype>

#include "platform/CompositePlatform.h"

namespace velmarond::cli {

// The options may appear anywhere before "--". Every other argument goes to Rest in order, and
// "--" itself is kept in Rest along with everything after it. Letters are upper-cased, so "d" and
// "d:" both give 'D'. Under DriveCount::One, a second --drive is an error.
std::optional<std::string> ParseDriveOptions(const std::vector<std::string>& args, DriveOptions& options,
                                             DriveCount count) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      options.Rest.insert(options.Rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    if (arg != "--drive" && arg != "--log") {
      options.Rest.push_back(arg);
      continue;
    }
    if (i + 1 >= args.size()) return arg + " needs a value";
    const std::string& value = args[++i];
    if (arg == "--log") {
      options.LogPath = value;
      continue;
    }
    if (value.size() != 1 && !(value.size() == 2 && value[1] == ':')) return "--drive takes one letter, e.g. --drive D";
    if (count == DriveCount::One && !options.Drives.empty()) return "give one drive";
    options.Drives.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(value[0]))));
  }
  return std::nullopt;
}

std::optional<DriveSession> OpenDrives(const DriveOptions& options, std::string& error) {
  DriveSession session;
  session.Platform = platform::MakeSystemPlatform();
  session.Device = std::make_unique<device::EngineDevice>(*session.Platform);
  session.Device->Initialize(false, {}, options.LogPath);
  // A log path that cannot be opened fails the whole session rather than running without the log.
  if (!options.LogPath.empty() && !session.Device->Log.IsOpen()) {
    error = "cannot write the command log " + options.LogPath;
    return std::nullopt;
  }
  return session;
}

// The letter must appear in the device record's list. A listed drive that cannot be selected
// reports the system error, with a cdrom-group hint for EACCES or EPERM.
std::optional<std::string> SelectDrive(DriveSession& session, const DriveOptions& options) {
  if (!options.Drive()) return std::string("--drive L is required");
  for (const auto& entry : session.Device->Entries()) {
    if (entry.Letter != *options.Drive()) continue;
    if (session.Device->SelectDeviceByLetter(*options.Drive())) return std::nullopt;
    const int error = session.Device->LastSystemError;
    return "drive " + std::string(1, *options.Drive()) + ": does not answer" +
           (error == EACCES || error == EPERM ? " (permission denied: is your user in the cdrom group?)" : "");
  }
  return "unknown drive letter " + std::string(1, *options.Drive()) + " (see velmarond-cli drives)";
}

}  // namespace velmarond::cli
