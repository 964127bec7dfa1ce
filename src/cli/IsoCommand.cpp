// velmarond-cli iso: builds an ISO image file from files and folders, as the application saves one.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>

#include "cli/CliCommand.h"
#include "cli/Interrupt.h"
#include "cli/ProgressBar.h"
#include "device/EventDispatch.h"
#include "device/NoDrivesPlatform.h"
#include "image/FolderScan.h"
#include "image/TextCodec.h"
#include "image/VOVIRavadeZer.h"
#include "writer/WriteThread.h"

namespace velmarond::cli {
namespace {

// Joliet and Rock Ridge are on by default, ISO 9660:1999 and UDF are off, ownership defaults to
// root, and the cache defaults to 32 MiB.
struct IsoArguments {
  std::string Output;
  std::string Volume;
  bool Joliet = true;
  bool Iso1999 = false;
  bool Udf = false;
  bool RockRidge = true;
  image::TOwnership Ownership = image::TOwnership::Root;
  image::TScanOptions Scan;
  std::string BootImage;
  std::string BootCatalogName;
  std::uint32_t CacheMiB = 32;
  std::vector<std::string> Paths;
};

const char* const Usage =
    "iso -o OUT.iso [--volume NAME] [--no-joliet] [--no-rock-ridge] [--keep-ownership] [--keep-links]\n"
    "    [--skip-unreadable] [--iso9660-1999] [--udf] [--boot FILE [--boot-catalog-name NAME]] [--cache-mb N] PATH...";


// Only 1 to 9 decimal digits are accepted, so the value fits in 32 bits (at most 999999999) and
// stoul cannot throw. Signs, spaces and an empty text give no value.
std::optional<std::uint32_t> ParseCount(const std::string& text) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return static_cast<std::uint32_t>(std::stoul(text));
}

// Returns the problem with the arguments, or an empty text.
std::string Parse(const std::vector<std::string>& args, IsoArguments& out) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Advancing i here stops the value from being read again as an option or a path.
    auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
    if (arg == "-o" || arg == "--volume" || arg == "--cache-mb" || arg == "--boot" || arg == "--boot-catalog-name") {
      const std::string* v = value();
      if (v == nullptr) return arg + " needs a value";
      if (arg == "-o") out.Output = *v;
      if (arg == "--volume") out.Volume = *v;
      if (arg == "--boot") out.BootImage = *v;
      if (arg == "--boot-catalog-name") out.BootCatalogName = *v;
      if (arg == "--cache-mb") {
        auto count = ParseCount(*v);
        if (!count) return "--cache-mb needs a number of megabytes";
        out.CacheMiB = *count;
      }
    } else if (arg == "--no-joliet") {
      out.Joliet = false;
    } else if (arg == "--iso9660-1999") {
      out.Iso1999 = true;
    } else if (arg == "--udf") {
      out.Udf = true;
    } else if (arg == "--no-rock-ridge") {
      out.RockRidge = false;
    } else if (arg == "--keep-ownership") {
      out.Ownership = image::TOwnership::Source;
    } else if (arg == "--keep-links") {
      out.Scan.Links = image::TLinkHandling::Keep;
    } else if (arg == "--skip-unreadable") {
      out.Scan.Unreadable = image::TUnreadableHandling::Skip;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "--") {
      return "unknown option " + arg;
    } else {
      if (arg != "--") out.Paths.push_back(arg);
      if (arg == "--") out.Paths.insert(out.Paths.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      if (arg == "--") break;
    }
  }
  if (out.Output.empty()) return "-o OUT.iso is required";
  if (out.Paths.empty()) return "give at least one file or folder";
  if (!out.BootCatalogName.empty() && out.BootImage.empty()) return "--boot-catalog-name needs --boot FILE";
  return {};
}

// Splits at the last slash: "a/b.iso" gives "a", "/b.iso" gives "/", "b.iso" gives "." and "a/"
// gives "a".
std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// realpath resolves links and relative parts. An empty result means the path did not resolve, and
// errno is left as realpath set it.
std::string Resolve(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// The prefix must end on a whole component: "/a/bc" is not inside "/a/b", but "/a/b/c" is. Every
// absolute path is inside "/", and a path counts as inside itself.
bool IsInside(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            (folder == "/" || path[folder.size()] == '/'));
}

// The output may not be one of the sources nor lie inside a source folder: the image would read itself.
std::string CheckSources(const IsoArguments& args, std::string& outputFolder) {
  // The folder is resolved but the file name is not, so the output path is rebuilt from the
  // resolved folder to compare with the resolved sources. For example, -o out/x.iso with out
  // resolving to /data/out gives /data/out/x.iso. A name ending in a slash is refused.
  outputFolder = Resolve(DirectoryOf(args.Output));
  if (outputFolder.empty()) return "cannot write " + args.Output + ": its folder does not exist";
  const auto slash = args.Output.rfind('/');
  const std::string outputName = slash == std::string::npos ? args.Output : args.Output.substr(slash + 1);
  if (outputName.empty()) return "-o needs a file name, not a folder";
  const std::string output = (outputFolder == "/" ? "" : outputFolder) + "/" + outputName;
  // The finished image replaces the target by a rename, which must never hit a device or a folder.
  struct stat existing {};
  if (::stat(output.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
    return "cannot write " + args.Output + ": it exists and is not a regular file";
  // Every source must resolve. A source that equals the output, or a folder that contains it, is
  // refused.
  for (const std::string& path : args.Paths) {
    const std::string source = Resolve(path);
    if (source.empty()) return "cannot find " + path + ": " + std::strerror(errno);
    if (IsInside(output, source)) return "the output " + args.Output + " lies inside the compilation (" + path + ")";
  }
  return {};
}

// The image is built beside the target and renamed into place only when complete.
class TemporaryImage {
 public:
  // mkstemp replaces the XXXXXX and creates a file with a unique name in the target's folder, so
  // the final rename stays within one file system. The descriptor is closed at once because the
  // engine is given the name. On failure Path is empty, Created returns false, and errno is left
  // as mkstemp set it.
  explicit TemporaryImage(const std::string& folder) {
    Path = folder + "/.velmarond-iso-XXXXXX";
    const int fd = ::mkstemp(Path.data());
    if (fd < 0) {
      Path.clear();
      return;
    }
    ::close(fd);
  }
  // Until MoveTo succeeds, the destructor deletes the partial image, so any early return in Run
  // leaves no temporary file behind.
  ~TemporaryImage() {
    if (!Path.empty()) ::unlink(Path.c_str());
  }
  TemporaryImage(const TemporaryImage&) = delete;
  TemporaryImage& operator=(const TemporaryImage&) = delete;

  bool Created() const { return !Path.empty(); }
  const std::string& Name() const { return Path; }
  bool MoveTo(const std::string& target) {
    // The umask can only be read by setting it, so it is set to 0 and restored at once. mkstemp
    // created the file as 0600, and chmod gives it the mode a new file would normally get, such as
    // 0644 under umask 022.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(Path.c_str(), 0666 & ~mask);
    // A failed rename keeps Path, so the destructor removes the temporary file. errno is left for
    // the caller.
    if (::rename(Path.c_str(), target.c_str()) != 0) return false;
    Path.clear();
    return true;
  }

 private:
  std::string Path;
};


// The steps are: parse and check the arguments, configure an engine on a platform with no drives,
// add the sources, prepare the image, write into a temporary file, then rename it over the target.
// Every failure returns before the target is touched.
int Run(const std::vector<std::string>& argv) {
  const CliCommand* self = CliRegistry::Instance().Find("iso");
  IsoArguments args;
  if (const std::string problem = Parse(argv, args); !problem.empty()) return ReportUsage(*self, problem);
  std::string outputFolder;
  if (const std::string problem = CheckSources(args, outputFolder); !problem.empty()) return ReportError(problem);

  QueueDispatch dispatch;
  writer::TFileWriterFactory writers;
  device::NoDrivesPlatform noDrives;
  image::VOVIRavadeZer engine(dispatch, writers, noDrives);
  if (auto cache = engine.SetCacheSize(args.CacheMiB); !cache) return ReportError(cache.GetError().Text);
  engine.SetJolietFileSystem(args.Joliet);
  engine.SetISO9660v1999FS(args.Iso1999);
  engine.SetUDFBridge(args.Udf);
  engine.SetRockRidge(args.RockRidge);
  engine.SetOwnership(args.Ownership);
  engine.ClearAll();
  if (!args.BootImage.empty()) {
    engine.SetBootImage(args.BootImage);
    engine.SetBootCatalogName(image::Utf8ToUtf16(args.BootCatalogName));
    // The engine's boot image is read back afterwards; an empty result means the file was not
    // accepted.
    if (engine.BootImage().empty())
      return ReportError("cannot use " + args.BootImage +
                         " as a boot image: it must be readable and of 2048 (no emulation), 1228800, 1474560 or "
                         "2949120 bytes (diskettes)");
  }

  image::TScanTotals totals;
  // Scan messages go to stderr with the program's prefix.
  const image::TScanLog log = [](const std::string& line) { std::cerr << "velmarond-cli: " << line << '\n'; };
  for (const std::string& path : args.Paths) {
    // Each path is added at the root of the image's table. totals gathers counts and unreadable
    // entries across all the paths.
    if (auto added = image::AddSource(engine.Table(), engine.Table().Root(), path, totals, log, args.Scan); !added)
      return ReportError(added.GetError().Text);
  }
  // Any unreadable entry stops the build, with a hint about --skip-unreadable.
  if (!totals.Unreadable.empty())
    return ReportError(image::UnreadableSourcesText(totals.Unreadable) + "\nleave them out with --skip-unreadable");
  if (!args.Volume.empty()) engine.SetVolumeID(args.Volume);
  if (auto prepared = engine.PrepareImage(); !prepared) return ReportError(prepared.GetError().Text);

  TemporaryImage temporary(outputFolder);
  if (!temporary.Created()) return ReportError("cannot write in " + outputFolder + ": " + std::strerror(errno));
  // failed stays empty until the write's done event arrives, and its value then gives the outcome.
  std::optional<bool> failed;
  engine.OnWriteDone = [&failed](image::VOVIRavadeZer&, std::uint8_t, bool writeFailed) { failed = writeFailed; };

  // The guard is set just before saving, so Ctrl-C during the write becomes an abort through the
  // loop below.
  InterruptGuard signals;
  if (!engine.SaveImageFile(temporary.Name())) return ReportError(engine.LastErrorText());
  ProgressBar bar("iso");
  // 1000 image sectors are 2048000 bytes, the total the bar measures against.
  const std::uint64_t total = std::uint64_t{engine.ImageSectors()} * 2048;
  // Events are drained every 100 ms until the done event. An interrupt calls Abort on every pass
  // while the engine reports Busy, and the loop still waits for the done event after an abort.
  while (!failed) {
    dispatch.DrainFor(std::chrono::milliseconds(100));
    if (Interrupted() && engine.Busy()) engine.Abort();
    bar.Update(std::uint64_t{engine.SectorsWritten()} * 2048, total);
  }
  bar.Finish();
  // The engine names the temporary file it wrote; the user knows the image by the name they gave.
  if (*failed) return ReportError("cannot save " + args.Output + ": " + engine.LastErrorText());
  // Only a complete image replaces the target. If the rename fails, the target is left as it was
  // and the temporary file is deleted.
  if (!temporary.MoveTo(args.Output)) return ReportError("cannot write " + args.Output + ": " + std::strerror(errno));
  char size[32];
  // 300000 sectors are 614400000 bytes, printed as "585.9 MiB".
  std::snprintf(size, sizeof size, "%.1f MiB", static_cast<double>(total) / 1048576.0);
  // Counts of one take the singular word, so the summary reads "1 file, 2 folders".
  std::cout << args.Output << ": " << totals.Files << (totals.Files == 1 ? " file, " : " files, ") << totals.Directories
            << (totals.Directories == 1 ? " folder" : " folders") << "; volume size " << engine.ImageSectors()
            << " sectors (" << size << ")\n";
  return ExitSuccess;
}

const CliRegistration isoVerb{{"iso", "build an ISO image file from files and folders", Usage, Run,
                               "Builds an ISO image file of the files and folders given, as a disc would hold them.\n"
                               "  -o OUT.iso       the image file (replaced only once the new one is complete)\n"
                               "  --volume NAME    the volume name\n"
                               "  --no-joliet      leaves out the Joliet names (Windows long names)\n"
                               "  --iso9660-1999   adds ISO 9660:1999 names (long names up to 207 bytes)\n"
                               "  --udf            adds a UDF 1.50 file system beside ISO 9660\n"
                               "  --boot FILE      makes the image bootable with this El Torito boot image\n"
                               "  --cache-mb N     the image cache in MiB (2 to 625, default 32)"}};

}  // namespace
}  // namespace velmarond::cli
