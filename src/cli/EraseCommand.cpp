// velmarond-cli erase: makes a rewritable disc empty.

#include <iostream>

#include "cli/CliCommand.h"
#include "cli/DiscOperation.h"

namespace velmarond::cli {
namespace {

const char* const Usage = "erase --drive L [--full] [--log FILE]";

const char* const Help =
    "Erases the rewritable disc in the drive (CD-RW, DVD-RW, DVD+RW, DVD-RAM, BD-RE).\n"
    "  --drive L     the recorder (see velmarond-cli drives)\n"
    "  --full        erases the whole disc instead of its start (takes much longer)\n"
    "  --log FILE    writes every drive command to FILE\n"
    "Exit code: 0 erased, 1 failed, 2 bad arguments.";

int Run(const std::vector<std::string>& argv) {
  const CliCommand* self = CliRegistry::Instance().Find("erase");
  std::optional<char> drive;
  std::string logPath;
  bool full = false;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (arg == "--drive" || arg == "--log") {
      if (i + 1 >= argv.size()) return ReportUsage(*self, arg + " needs a value");
      const std::string& v = argv[++i];
      if (arg == "--log") {
        logPath = v;
      } else {
        if (v.size() != 1 && !(v.size() == 2 && v[1] == ':')) return ReportUsage(*self, "--drive takes one letter");
        drive = static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
      }
    } else if (arg == "--full") {
      full = true;
    } else {
      return ReportUsage(*self, "unexpected argument " + arg);
    }
  }
  if (!drive) return ReportUsage(*self, "--drive L is required");
  DiscOperation operation(logPath);
  if (auto problem = operation.AddDrive(*drive)) return ReportError(*problem);
  image::VOVIRavadeZer& engine = *operation.Drives().front().Engine;
  if (!engine.IsDiscErasable()) return ReportError("the disc in drive " + std::string(1, *drive) + ": cannot be erased");
  auto start = [full](image::VOVIRavadeZer& e) -> std::string {
    return e.EraseDisc(!full) ? std::string() : DiscOperation::Refusal(e);
  };
  return operation.Run(DiscOperationKind::Erase, start, full ? "erased (full)" : "erased");
}

const CliRegistration eraseVerb{{"erase", "erase a rewritable disc", Usage, Run, Help}};

}  // namespace
}  // namespace velmarond::cli
