// velmarond-cli erase: makes a rewritable disc empty.

#include <iostream>

#include "cli/CliCommand.h"
#include "cli/DiscOperation.h"
#include "cli/DriveOptions.h"

namespace velmarond::cli {
namespace {

const char* const Usage = "erase --drive L [--full] [--log FILE]";

const char* const Help =
    "Erases the rewritable disc in the drive (CD-RW, DVD-RW, DVD+RW, DVD-RAM, BD-RE).\n"
    "  --drive L     the recorder (see velmarond-cli drives)\n"
    "  --full        erases the whole disc instead of its start (takes much longer)\n"
    "  --log FILE    writes every drive command to FILE\n"
    "Exit code: 0 erased, 1 failed, 2 bad arguments.";

// Only one drive and --full are accepted; any other remaining argument is a usage error. The disc
// is checked for erasability before the run, so a disc that cannot be erased fails without
// starting an operation.
int Run(const std::vector<std::string>& argv) {
  const CliCommand* self = CliRegistry::Instance().Find("erase");
  DriveOptions options;
  if (auto problem = ParseDriveOptions(argv, options)) return ReportUsage(*self, *problem);
  bool full = false;
  for (const std::string& arg : options.Rest) {
    if (arg != "--full") return ReportUsage(*self, "unexpected argument " + arg);
    full = true;
  }
  const std::optional<char> drive = options.Drive();
  if (!drive) return ReportUsage(*self, "--drive L is required");
  DiscOperation operation(options.LogPath);
  if (auto problem = operation.AddDrive(*drive)) return ReportError(*problem);
  image::VOVIRavadeZer& engine = *operation.Drives().front().Engine;
  if (!engine.IsDiscErasable()) return ReportError("the disc in drive " + std::string(1, *drive) + ": cannot be erased");
  // EraseDisc takes true for the quick erase of the disc's start, so --full passes false. A
  // refused start reports the engine's reason through Refusal.
  auto start = [full](image::VOVIRavadeZer& e) -> std::string {
    return e.EraseDisc(!full) ? std::string() : DiscOperation::Refusal(e);
  };
  // Run returns ExitSuccess when erased and ExitFailure otherwise, and its done text says which
  // kind of erase ran.
  return operation.Run(DiscOperationKind::Erase, start, full ? "erased (full)" : "erased");
}

const CliRegistration eraseVerb{{"erase", "erase a rewritable disc", Usage, Run, Help}};

}  // namespace
}  // namespace velmarond::cli
