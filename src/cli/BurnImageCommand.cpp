// velmarond-cli burn-image: burns an ISO image file onto a disc, from its block 0.

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "cli/CliCommand.h"
#include "cli/DiscOperation.h"
#include "cli/DriveOptions.h"
#include "image/SessionImport.h"

namespace velmarond::cli {
namespace {

const char* const Usage = "burn-image --drive L [--drive M ...] [--verify] [--log FILE] FILE.iso";

const char* const Help =
    "Burns an ISO image file onto the disc in each drive, as it is, from the disc's first block.\n"
    "  --drive L     the recorder (see velmarond-cli drives); more than once for several recorders\n"
    "  --verify      reads the image back from the disc after the burn and compares it with the file\n"
    "  --log FILE    writes every drive command to FILE\n"
    "Exit code: 0 burnt (and verified), 1 failed, differing or aborted (Ctrl-C), 2 bad arguments.";

// Only --verify and one image path are accepted beyond the drive options.
int Run(const std::vector<std::string>& argv) {
  const CliCommand* self = CliRegistry::Instance().Find("burn-image");
  DriveOptions options;
  if (auto problem = ParseDriveOptions(argv, options, DriveCount::Several)) return ReportUsage(*self, *problem);
  std::string image;
  bool verify = false, optionsEnded = false;
  for (const std::string& arg : options.Rest) {
    // After "--", every argument, even "--verify", counts as the image path.
    if (arg == "--" && !optionsEnded) {
      optionsEnded = true;
    } else if (arg == "--verify" && !optionsEnded) {
      verify = true;
    } else if (arg.size() > 1 && arg[0] == '-' && !optionsEnded) {
      return ReportUsage(*self, "unknown option " + arg);
    } else if (!image.empty()) {
      return ReportUsage(*self, "give one image file");
    } else {
      image = arg;
    }
  }
  if (options.Drives.empty()) return ReportUsage(*self, "--drive L is required");
  if (image.empty()) return ReportUsage(*self, "give the image file");

  DiscOperation operation(options.LogPath);
  for (char letter : options.Drives)
    if (auto problem = operation.AddDrive(letter)) return ReportError(*problem);
  auto start = [&image](image::VOVIRavadeZer& engine) -> std::string {
    return engine.BurnImageFile(image) ? std::string() : DiscOperation::Refusal(engine);
  };
  const int exit = operation.Run(DiscOperationKind::Write, start, image + " burnt");
  // The file is compared only after a successful burn.
  if (exit != ExitSuccess || !verify) return exit;

  // The image went where the disc's last session starts: block 0 of a blank or rewritable disc.
  struct stat info {};
  // The size is read after the burn; it bounds the comparison and sets the progress total.
  if (::stat(image.c_str(), &info) != 0) return ReportError("cannot read " + image + ": " + std::strerror(errno));
  auto compare = [&](image::VOVIRavadeZer& engine) -> std::string {
    // The comparison starts at the Start of the session ChooseSession picks for 0 and covers the
    // whole file.
    auto session = image::ChooseSession(engine.Drive(), 0);
    if (!session) return session.GetError().Text;
    image::TVerifyItem item;
    item.FileId = 0;
    item.SourcePath = image;
    item.Lba = session->Start;
    item.Size = static_cast<std::uint64_t>(info.st_size);
    return engine.VerifyFiles({item}) ? std::string() : DiscOperation::Refusal(engine);
  };
  for (auto& drive : operation.Drives()) {
    // Each drive reports progress against the full image size.
    drive.VerifyBytes = static_cast<std::uint64_t>(info.st_size);
    drive.VerifyNames = {image};
  }
  return operation.Run(DiscOperationKind::Verify, compare, "verified: the disc holds the image");
}

const CliRegistration burnImageVerb{{"burn-image", "burn an ISO image file onto a disc", Usage, Run, Help}};

}  // namespace
}  // namespace velmarond::cli
