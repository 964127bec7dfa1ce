// velmarond-cli burn: burns files and folders as a new session, to one drive or to several at once.

#include <iostream>
#include <optional>

#include "cli/CliCommand.h"
#include "cli/DiscOperation.h"
#include "cli/DriveOptions.h"
#include "image/FolderScan.h"

namespace velmarond::cli {
namespace {

// Several --drive options burn the same compilation on each recorder.
const char* const Usage =
    "burn --drive L [--drive M ...] [--volume NAME] [--udf] [--iso9660-1999] [--no-joliet] [--boot FILE]\n"
    "            [--import [N]] [--finalize] [--test-write] [--speed KBS] [--verify] [--eject] [--log FILE] PATH...";

const char* const Help =
    "Burns the files and folders given as one new session onto the disc in each drive.\n"
    "  --drive L        the recorder (see velmarond-cli drives); give it more than once to burn the\n"
    "                   same compilation on several recorders at once\n"
    "  --volume NAME    the disc's volume name\n"
    "  --udf            adds a UDF 1.50 file system beside ISO 9660\n"
    "  --iso9660-1999   adds ISO 9660:1999 names (long names up to 207 bytes)\n"
    "  --no-joliet      leaves out the Joliet names (Windows long names)\n"
    "  --boot FILE      makes the disc bootable with this El Torito boot image\n"
    "  --import [N]     the new session also shows the files of session N of the disc (default: the\n"
    "                   last one); a file given now replaces the disc's old file of the same name\n"
    "  --finalize       closes the disc: no further session can be added\n"
    "  --test-write     simulates the burn where the drive can (nothing is written)\n"
    "  --speed KBS      write speed in kB/s (default: the drive's maximum)\n"
    "  --verify         reads every file back after the burn and compares it with its source\n"
    "  --eject          ejects the disc when the burn (and the verification) succeeded\n"
    "  --log FILE       writes every drive command to FILE\n"
    "Exit code: 0 burnt (and verified), 1 failed, differing or aborted (Ctrl-C), 2 bad arguments.";

// Import unset means no import, and 0 means the last session. A Speed of 0 leaves the drive's
// speed untouched.
struct BurnArguments {
  DriveOptions Drive;
  std::string Volume, Boot;
  bool Udf = false, Iso1999 = false, Joliet = true, Finalize = false, TestWrite = false, Eject = false;
  bool Verify = false;
  std::optional<std::uint32_t> Import;  // the session to import, 0 for the last
  std::uint16_t Speed = 0;
  std::vector<std::string> Paths;
};

// The drive options accept several drives; the rest of the arguments are walked here.
std::string Parse(const std::vector<std::string>& argv, BurnArguments& out) {
  if (auto problem = ParseDriveOptions(argv, out.Drive, DriveCount::Several)) return *problem;
  const std::vector<std::string>& args = out.Drive.Rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Advances i past the option's value; gives null when the option is the last argument.
    auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
    if (arg == "--volume" || arg == "--boot" || arg == "--speed") {
      const std::string* v = value();
      if (v == nullptr) return arg + " needs a value";
      if (arg == "--volume") out.Volume = *v;
      if (arg == "--boot") out.Boot = *v;
      if (arg == "--speed") {
        // At most five digits, so std::stoul cannot overflow; "70000" passes that test but exceeds
        // 0xFFFF and is refused.
        if (v->empty() || v->size() > 5 || v->find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(*v) > 0xFFFF)
          return "--speed needs kB/s between 0 and 65535";
        out.Speed = static_cast<std::uint16_t>(std::stoul(*v));
      }
    } else if (arg == "--udf") {
      out.Udf = true;
    } else if (arg == "--iso9660-1999") {
      out.Iso1999 = true;
    } else if (arg == "--no-joliet") {
      out.Joliet = false;
    } else if (arg == "--finalize") {
      out.Finalize = true;
    } else if (arg == "--test-write") {
      out.TestWrite = true;
    } else if (arg == "--eject") {
      out.Eject = true;
    } else if (arg == "--verify") {
      out.Verify = true;
    } else if (arg == "--import") {
      // The number is optional: "--import 12" imports session 12, while in "--import 1234" the
      // next word is too long, so Import stays 0 and "1234" becomes a path.
      out.Import = 0;
      if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1].size() <= 3 &&
          args[i + 1].find_first_not_of("0123456789") == std::string::npos)
        out.Import = static_cast<std::uint32_t>(std::stoul(args[++i]));
    } else if (arg == "--") {
      out.Paths.insert(out.Paths.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return "unknown option " + arg;
    } else {
      out.Paths.push_back(arg);
    }
  }
  if (out.Drive.Drives.empty()) return "--drive L is required";
  if (out.Paths.empty()) return "give at least one file or folder";
  return {};
}

int Run(const std::vector<std::string>& argv) {
  const CliCommand* self = CliRegistry::Instance().Find("burn");
  BurnArguments args;
  if (const std::string problem = Parse(argv, args); !problem.empty()) return ReportUsage(*self, problem);

  DiscOperation operation(args.Drive.LogPath);
  for (char letter : args.Drive.Drives)
    if (auto problem = operation.AddDrive(letter)) return ReportError(*problem);

  std::size_t files = 0, folders = 0;
  for (auto& drive : operation.Drives()) {
    image::VOVIRavadeZer& engine = *drive.Engine;
    engine.SetJolietFileSystem(args.Joliet);
    engine.SetISO9660v1999FS(args.Iso1999);
    engine.SetUDFBridge(args.Udf);
    engine.FinalizeDisc = args.Finalize;
    engine.TestWrite = args.TestWrite;
    engine.SetReplaceFile(true);
    engine.ClearAll();
    if (!args.Boot.empty()) {
      engine.SetBootImage(args.Boot);
      // An empty BootImage() means the engine refused the file; the message lists the sizes
      // accepted.
      if (engine.BootImage().empty())
        return ReportError("cannot use " + args.Boot +
                           " as a boot image: it must be readable and of 2048 (no emulation), 1228800, 1474560 or "
                           "2949120 bytes (diskettes)");
    }
    image::TScanTotals totals;
    // The scan's messages are printed only for the first drive, so each appears once.
    const bool first = &drive == &operation.Drives().front();
    const image::TScanLog log = [first](const std::string& line) {
      if (first) std::cerr << "velmarond-cli: " << line << '\n';
    };
    for (const std::string& path : args.Paths) {
      // Each engine's table is filled with the same paths again.
      if (auto added = image::AddSource(engine.Table(), engine.Table().Root(), path, totals, log); !added)
        return ReportError(added.GetError().Text);
    }
    // The summary keeps the counts from the last drive's scan.
    files = totals.Files;
    folders = totals.Directories;
    if (!args.Volume.empty()) engine.SetVolumeID(args.Volume);
    if (args.Speed != 0) engine.SetDriveSpeeds(0, args.Speed);
  }
  // The layout depends on where each disc's session starts, so every engine lays out its own image.
  auto start = [&args](image::VOVIRavadeZer& engine) -> std::string {
    const std::string letter = std::string(1, engine.Drive().SelectedLetter()) + ":";
    const std::string drive = "the disc in drive " + letter;
    // Reported as no disc only when the unit is not ready and the media type is 0.
    if (!engine.TestUnitReady() && engine.MediaType() == 0) return "drive " + letter + " holds no disc";
    if (!engine.IsDiscWritable()) return drive + " cannot take another session (finalized, full or read-only)";
    // With nothing to import, the command warns and burns the session without an import.
    if (args.Import && engine.SessionCount() == 0) {
      std::cerr << "velmarond-cli: " << drive << " holds no session to import\n";
    } else if (args.Import) {
      auto imported = engine.ImportSession(*args.Import, u"\\");
      if (!imported) return imported.GetError().Text;
    }
    if (auto prepared = engine.PrepareImage(); !prepared) return prepared.GetError().Text;
    // 512 sectors count as one MiB here; free space rounds down and the need rounds up, so 1 000
    // sectors need 2 MiB.
    if (const std::uint32_t free = engine.FreeSectors(); free < engine.ImageSectors())
      return drive + " has " + std::to_string(free / 512) + " MiB free, the compilation needs " +
             std::to_string((engine.ImageSectors() + 511) / 512) + " MiB";
    return engine.BurnCompilation() ? std::string() : DiscOperation::Refusal(engine);
  };
  const std::string done = std::to_string(files) + (files == 1 ? " file, " : " files, ") + std::to_string(folders) +
                            (folders == 1 ? " folder" : " folders") + " burnt";
  int exit = operation.Run(DiscOperationKind::Write, start, done);
  // A test write puts nothing on the disc, so verification is skipped.
  if (exit == ExitSuccess && args.Verify && !args.TestWrite) {
    auto verify = [](image::VOVIRavadeZer& engine) -> std::string {
      return engine.VerifyDisc(0, 0) ? std::string() : DiscOperation::Refusal(engine);
    };
    for (auto& drive : operation.Drives()) {
      // The bytes to verify count only files from local sources, not folders or imported entries.
      drive.VerifyBytes = 0;
      for (const image::TFileEntry* entry : drive.Engine->Table().FilesInOrder())
        if (!entry->IsDirectory() && !entry->Imported && !entry->SourcePath.empty()) drive.VerifyBytes += entry->Size;
    }
    exit = operation.Run(DiscOperationKind::Verify, verify, "verified: every file equals its source");
  }
  // The discs are ejected only after the burn, and the verification if asked, succeeded on all
  // drives.
  if (exit == ExitSuccess && args.Eject)
    for (auto& drive : operation.Drives()) drive.Engine->EjectDisc(false);
  return exit;
}

const CliRegistration burnVerb{{"burn", "burn files and folders as a new session onto a disc", Usage, Run, Help}};

}  // namespace
}  // namespace velmarond::cli
