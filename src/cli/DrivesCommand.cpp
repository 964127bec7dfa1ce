// velmarond-cli drives: every drive with its letter, device line, name, node and whether it writes.

#include <filesystem>
#include <iostream>

#include "cli/CliCommand.h"
#include "cli/DriveOptions.h"

namespace velmarond::cli {

namespace {

// A drive counts as writing if any capability code from 21 to 32 is set, the same range that info
// prints under "writes:". The device must be selected before this is called.
bool Writes(device::EngineDevice& device) {
  for (int code = 21; code <= 32; ++code) {
    if (device.DeviceFeature(code)) return true;
  }
  return false;
}

// A recorder folder that is missing or holds no recorder is named as such: only a device node can
// be a matter of permissions.
std::string WhyNotOpened(const device::DriveRoot& root) {
  std::error_code error;
  // The checks run in order: the folder is missing, it is not a folder, then it holds no
  // recorder.state. The error_code forms return false instead of throwing, so a folder that cannot
  // be examined counts as missing.
  if (root.IsVirtual && !std::filesystem::exists(root.Node, error))
    return "does not exist (named in VELMAROND_VIRTUAL_RECORDERS)";
  if (root.IsVirtual && !std::filesystem::is_directory(root.Node, error))
    return "is not a folder (named in VELMAROND_VIRTUAL_RECORDERS)";
  if (root.IsVirtual && !std::filesystem::exists(std::filesystem::path(root.Node) / "recorder.state", error))
    return "holds no virtual recorder (make one with velmarond-cli vrec create)";
  if (root.IsVirtual) return "cannot be opened (another program may be using it)";
  return "cannot be opened (permission denied? your user may need to be in the cdrom group)";
}

// Only --log is accepted. Drives that the device record identified are listed first with their
// details. Drives that the platform lists but the record lacks follow, one line each, with the
// reason from WhyNotOpened.
int RunDrives(const std::vector<std::string>& args) {
  DriveOptions options;
  if (auto problem = ParseDriveOptions(args, options)) return ReportBadUsage(*problem);
  if (!options.Rest.empty()) return ReportBadUsage("drives takes no arguments but --log FILE");
  std::string error;
  auto session = OpenDrives(options, error);
  if (!session) return ReportError(error);
  const auto roots = session->Platform->ListDrives();
  // Having no drives is an ordinary result and exits with 0.
  if (session->Device->DeviceCount() == 0 && roots.empty()) {
    std::cout << "no drives (set VELMAROND_VIRTUAL_RECORDERS to add virtual recorders)\n";
    return ExitSuccess;
  }
  for (int i = 0; i < session->Device->DeviceCount(); ++i) {
    const auto& entry = session->Device->Entries()[static_cast<std::size_t>(i)];
    std::string name, node;
    // The name and node are found by letter in the platform's list and stay empty if the letter is
    // not there.
    for (const auto& root : roots) {
      if (root.Letter == entry.Letter) {
        name = root.DisplayName;
        node = root.Node;
      }
    }
    // A drive that cannot be selected is shown as not writing.
    const bool selected = session->Device->SelectDevice(i);
    std::cout << entry.Letter << ":  " << entry.Line << "\n    name: " << name << "\n    node: " << node
              << "\n    writes: " << (selected && Writes(*session->Device) ? "yes" : "no") << "\n";
  }
  for (const auto& root : roots) {
    bool listed = false;
    for (const auto& entry : session->Device->Entries()) listed = listed || entry.Letter == root.Letter;
    if (!listed) std::cout << root.Letter << ":  " << root.Node << ' ' << WhyNotOpened(root) << '\n';
  }
  return ExitSuccess;
}

const CliRegistration drivesVerb{{"drives", "list the drives: letter, device line, name, node, writer",
                                  "drives [--log FILE]", RunDrives,
                                  "Lists every optical drive and virtual recorder with its letter, device line, name,\n"
                                  "device node and whether it writes discs.\n"
                                  "  --log FILE   writes every drive command to FILE"}};

}  // namespace
}  // namespace velmarond::cli
