// velmarond-cli verify --drive L PATH...: compares the files of a disc's session with their sources,
// file by file, for any disc (burnt by this program or another one).

#include <atomic>
#include <csignal>
#include <iostream>
#include <map>
#include <optional>

#include "cli/CliCommand.h"
#include "cli/Interrupt.h"
#include "cli/DriveOptions.h"
#include "cli/ProgressBar.h"
#include "device/EventDispatch.h"
#include "image/FolderScan.h"
#include "image/SessionImport.h"
#include "image/TextCodec.h"
#include "image/VOVIRavadeZer.h"
#include "platform/CompositePlatform.h"
#include "writer/VerifyDiscThread.h"
#include "writer/WriteThread.h"

namespace velmarond::cli {
namespace {

const char* const Usage =
    "verify --drive L [--session N] [--log FILE] PATH...";

const char* const Help =
    "Compares every file of the disc's last session with its source: each PATH as burn adds it (a\n"
    "file, or a folder as a folder of that name in the disc's root; give FOLDER/* to compare a folder's\n"
    "contents with the root). Names every file that differs, is missing or cannot be read.\n"
    "  --drive L     the drive holding the disc (see velmarond-cli drives)\n"
    "  --session N   compare with session N instead of the last one (see velmarond-cli sessions)\n"
    "  --log FILE    write every command sent to the drive to FILE\n"
    "Exit status: 0 when every file is equal, 1 when a file differs or is missing, 2 on bad usage.";

// A file of the sources with the disc node of the same path, when there is one.
struct Pair {
  // Slash-joined from the root, e.g. "/docs/a.txt"; every line printed about the file uses it.
  std::string Path;
  const image::TFileEntry* Source = nullptr;
  // Null when the disc has no file of that name at that place, which is reported as missing.
  const image::TDiscNode* Disc = nullptr;
};

// Matches the exact UTF-16 name among direct children only. A null node, such as a folder absent
// on the disc, gives null for everything below it.
const image::TDiscNode* ChildNamed(const image::TDiscNode* node, std::u16string_view name) {
  if (node == nullptr) return nullptr;
  for (const image::TDiscNode& child : node->Children)
    if (child.Name == name) return &child;
  return nullptr;
}

// Walks the source tree depth first and pairs each source file with the disc node at the same
// path. Pairs that found a disc file are counted in matched. Folders are still descended when the
// disc lacks them, so all their files become pairs with no disc node.
void PairUp(const image::TDirEntry& folder, const image::TDiscNode* disc, const std::string& path,
            std::vector<Pair>& pairs, std::size_t& matched) {
  for (const image::TFileEntry* entry = folder.FirstChild; entry != nullptr; entry = entry->Next) {
    const std::string entryPath = path + "/" + image::Utf16ToUtf8(entry->LongName);
    const image::TDiscNode* node = ChildNamed(disc, entry->LongName);
    if (entry->IsDirectory()) {
      // A kind mismatch drops the node: a source folder facing a disc file is treated as absent.
      if (node != nullptr && !node->IsDirectory) node = nullptr;
      PairUp(*entry->Directory, node, entryPath, pairs, matched);
      continue;
    }
    // The same applies the other way: a source file facing a disc folder is treated as absent.
    if (node != nullptr && node->IsDirectory) node = nullptr;
    if (node != nullptr) ++matched;
    pairs.push_back({entryPath, entry, node});
  }
}

// Counts non-directory nodes at any depth; empty folders add nothing.
std::size_t CountFiles(const image::TDiscNode& node) {
  std::size_t files = 0;
  for (const image::TDiscNode& child : node.Children) files += child.IsDirectory ? CountFiles(child) : 1;
  return files;
}

// Collects the sources the way a burn would lay them out and reads the chosen session's tree. It
// pairs files by path and reports missing and size-mismatched files at once. The remaining files
// go to the engine's verifier; the outcome of each file and a summary are then printed, and
// success is returned only when nothing is missing or differs.
int Run(const std::vector<std::string>& argv) {
  const CliCommand* self = CliRegistry::Instance().Find("verify");
  DriveOptions options;
  if (auto problem = ParseDriveOptions(argv, options)) return ReportUsage(*self, *problem);
  std::uint32_t session = 0;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < options.Rest.size(); ++i) {
    const std::string& arg = options.Rest[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << "usage: velmarond-cli " << Usage << "\n\n" << Help << '\n';
      return ExitSuccess;
    }
    if (arg == "--session") {
      if (i + 1 >= options.Rest.size()) return ReportUsage(*self, "--session needs a number");
      const std::string& value = options.Rest[++i];
      // At most five digits keeps stoul in range. Zero is refused because 0 is the value below
      // that selects the last session.
      if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos ||
          std::stoul(value) == 0)
        return ReportUsage(*self, "--session needs a session number from 1 on");
      session = static_cast<std::uint32_t>(std::stoul(value));
    } else if (arg.size() > 1 && arg[0] == '-') {
      return ReportUsage(*self, "unknown option " + arg);
    } else {
      paths.push_back(arg);
    }
  }
  if (!options.Drive()) return ReportUsage(*self, "--drive L is required");
  if (paths.empty()) return ReportUsage(*self, "give at least one file or folder to compare");

  // Installed before the scan, so an interrupt during any of the long steps below is seen by
  // Interrupted().
  InterruptGuard signals;
  // The sources, as a burn of the same paths would have laid them out.
  image::TFileTable sources;
  image::TScanTotals totals;
  const image::TScanLog log = [](const std::string& line) { std::cerr << "velmarond-cli: " << line << '\n'; };
  for (const std::string& path : paths) {
    if (auto added = image::AddSource(sources, sources.Root(), path, totals, log); !added)
      return ReportError(added.GetError().Text);
  }

  QueueDispatch dispatch;
  writer::TFileWriterFactory writers;
  writer::TVerifierFactory verifiers;
  auto platform = platform::MakeSystemPlatform();
  image::VOVIRavadeZer engine(dispatch, writers, *platform);
  engine.SetVerifierFactory(verifiers);
  engine.InitDevices(false, {}, options.LogPath);
  bool known = false;
  // The letter is checked against the listed drives before selection, so an unknown letter and a
  // drive that does not answer give different messages.
  for (const auto& entry : engine.Drive().Entries()) known = known || entry.Letter == *options.Drive();
  if (!known) return ReportError("unknown drive letter " + std::string(1, *options.Drive()) + " (see velmarond-cli drives)");
  if (!engine.SelectDeviceByLetter(*options.Drive()))
    return ReportError("drive " + std::string(1, *options.Drive()) + ": does not answer");
  if (!engine.Drive().TestUnitReady()) return ReportError("no disc in drive " + std::string(1, *options.Drive()) + ":");

  // One open of the drive for the tree and the comparison, not one per command.
  engine.Drive().SetCloseAfterEachCommand(false);
  // A session of 0 picks the last session. The returned start and end bound the tree read.
  auto chosen = image::ChooseSession(engine.Drive(), session);
  if (!chosen) return ReportError(chosen.GetError().Text);
  auto tree = image::ReadDiscTree(image::DriveSectors(engine.Drive()), chosen->Start, chosen->End);
  if (!tree) return ReportError("session " + std::to_string(chosen->Session) + ": " + tree.GetError().Text);
  for (const std::string& warning : tree->Warnings) std::cerr << "velmarond-cli: the disc: " << warning << '\n';

  std::vector<Pair> pairs;
  std::size_t matched = 0;
  PairUp(sources.Root(), &tree->Root, "", pairs, matched);
  std::vector<image::TVerifyItem> items;
  std::vector<std::size_t> itemPair;
  std::uint64_t totalBytes = 0;
  int failures = 0;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const Pair& pair = pairs[i];
    if (pair.Disc == nullptr) {
      std::cout << "missing: " << pair.Path << '\n';
      ++failures;
      continue;
    }
    // A size mismatch is decided here without reading any file data.
    if (pair.Disc->Size != pair.Source->Size) {
      std::cout << "differs: " << pair.Path << " (" << pair.Source->Size << " bytes here, " << pair.Disc->Size
                << " on the disc)\n";
      ++failures;
      continue;
    }
    image::TVerifyItem item;
    // FileId is the index in items, and itemPair records the pair at that same index for reporting
    // later.
    item.FileId = static_cast<std::int32_t>(items.size());
    item.SourcePath = pair.Source->SourcePath;
    item.Lba = pair.Disc->Extent;
    item.Size = pair.Disc->Size;
    // Each file is rounded up to whole 2048-byte sectors, e.g. a 3000-byte file counts as 4096, so
    // the total is counted in the same sector units as the progress figure.
    totalBytes += image::SectorCount(item.Size) * 2048;
    items.push_back(std::move(item));
    itemPair.push_back(i);
  }

  std::optional<bool> finished;
  // Only the final callback, the one with fileId -1, ends the wait. Its flag is stored, but only
  // its presence is tested.
  engine.OnVerifyDone = [&finished](image::VOVIRavadeZer&, std::uint8_t, int fileId, bool failed) {
    if (fileId == -1) finished = failed;
  };
  if (Interrupted()) return ReportError("Aborted by user");
  if (!engine.VerifyFiles(items)) return ReportError(engine.LastErrorText());
  ProgressBar bar("verify");
  // The engine's callbacks run through dispatch, so the loop must drain it or the final report
  // never arrives. An interrupt only asks the engine to abort, and the loop keeps waiting for that
  // final report.
  while (!finished) {
    dispatch.DrainFor(std::chrono::milliseconds(100));
    if (Interrupted()) engine.Abort();
    bar.Update(std::uint64_t{engine.VerifiedSectors()} * 2048, totalBytes);
  }
  bar.Finish();
  const auto& outcomes = engine.VerifyOutcomes();
  std::size_t equal = 0;
  // Outcomes are indexed like items, so itemPair[i] leads back to the path.
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const std::string& path = pairs[itemPair[i]].Path;
    switch (outcomes[i]) {
      case image::TVerifyOutcome::Equal: ++equal; break;
      case image::TVerifyOutcome::Differs: std::cout << "differs: " << path << '\n'; break;
      case image::TVerifyOutcome::SourceUnreadable: std::cout << "differs: " << path << " (the source cannot be read)\n"; break;
      case image::TVerifyOutcome::DiscUnreadable: std::cout << "differs: " << path << " (unreadable on the disc)\n"; break;
      case image::TVerifyOutcome::NotCompared: break;
    }
    // NotCompared counts neither as equal nor as a failure.
    if (outcomes[i] != image::TVerifyOutcome::Equal && outcomes[i] != image::TVerifyOutcome::NotCompared) ++failures;
  }
  // An aborted run ends here, after any differences found so far have been printed.
  if (engine.LastError() == image::ErrorAborted) return ReportError("Aborted by user");
  // matched counts only source files paired with a disc file, so the difference is the number of
  // disc files that no source named.
  const std::size_t onDiscOnly = CountFiles(tree->Root) - matched;
  std::cout << "session " << chosen->Session << " (" << image::DiscNamesText(tree->Names) << " names): " << pairs.size()
            << (pairs.size() == 1 ? " file" : " files") << ", " << equal << " equal, " << failures
            << (failures == 1 ? " differs or is missing" : " differ or are missing");
  if (onDiscOnly > 0) std::cout << "; " << onDiscOnly << " more on the disc, not among the sources";
  std::cout << '\n';
  return failures == 0 ? ExitSuccess : ExitFailure;
}

const CliRegistration verifyVerb{{"verify", "compare the files of a disc with their sources", Usage, Run, Help}};

}  // namespace
}  // namespace velmarond::cli
