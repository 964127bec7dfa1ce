// velmarond-cli vrec-bridge: runs a Linux burning program with a virtual recorder folder standing at
// an optical drive path, through the preload bridge (tools/vrec-bridge).

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/CliCommand.h"

namespace velmarond::cli {
namespace {

namespace fs = std::filesystem;

// Used as the device path when --device is not given.
constexpr const char* DefaultDevice = "/dev/sr9";
constexpr const char* BridgeLibraryName = "libvrec-bridge.so";

struct BridgeInvocation {
  std::string Folder;
  std::string Device = DefaultDevice;
  std::vector<std::string> Program;
};

// The library named by VELMAROND_BRIDGE_LIBRARY, else the one of the build tree or installation
// this executable belongs to.
std::string FindBridgeLibrary() {
  // A non-empty environment value wins and is not checked for existence.
  if (const char* given = std::getenv("VELMAROND_BRIDGE_LIBRARY"); given && *given) return given;
  std::error_code error;
  // The executable's own path locates the library. The candidates, in order, are a build tree two
  // levels up, an installed lib/velmarond beside the executable's folder, and the executable's
  // folder itself. Empty is returned when /proc/self/exe cannot be read or no candidate exists.
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const fs::path dir = self.parent_path();
  for (const fs::path& candidate : {dir / "../../tools/vrec-bridge" / BridgeLibraryName,
                                    dir / "../lib/velmarond" / BridgeLibraryName, dir / BridgeLibraryName})
    if (fs::exists(candidate, error)) return fs::weakly_canonical(candidate, error).string();
  return {};
}

// Declared ahead so that Parse can pass the command to ReportUsage.
const CliCommand& Command();

// Words before "--" are options and the folder: --device takes the next word, the first other word
// is the folder, and a second one is an error. Everything after "--" is the program and its
// arguments.
int Parse(const std::vector<std::string>& args, BridgeInvocation& out) {
  std::size_t i = 0;
  for (; i < args.size() && args[i] != "--"; ++i) {
    if (args[i] == "--device") {
      if (++i == args.size()) return ReportUsage(Command(), "--device needs a path");
      out.Device = args[i];
    } else if (out.Folder.empty()) {
      out.Folder = args[i];
    } else {
      return ReportUsage(Command(), "unexpected \"" + args[i] + "\"");
    }
  }
  if (out.Folder.empty()) return ReportUsage(Command(), "no recorder folder given");
  // Also covers a missing "--", since i then equals args.size().
  if (i + 1 >= args.size()) return ReportUsage(Command(), "no program given after --");
  // The device and the folder are joined as "DEVICE=FOLDER" in VELMAROND_BRIDGE, so ':' or '=' in
  // the device would make that value ambiguous.
  if (out.Device.empty() || out.Device.front() != '/' || out.Device.find_first_of(":=") != std::string::npos)
    return ReportUsage(Command(), "the device must be an absolute path without ':' or '='");
  out.Program.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
  return ExitSuccess;
}

int RunBridged(const std::vector<std::string>& args) {
  BridgeInvocation invocation;
  if (const int parsed = Parse(args, invocation); parsed != ExitSuccess) return parsed;

  std::error_code error;
  const fs::path folder = fs::absolute(invocation.Folder, error);
  if (error || !fs::is_directory(folder, error))
    return ReportError("\"" + invocation.Folder + "\" is not a virtual recorder folder");
  // The folder becomes part of the same "DEVICE=FOLDER" value, so it is held to the ':' rule as
  // well.
  if (folder.string().find(':') != std::string::npos)
    return ReportError("the recorder folder path must not contain ':'");
  const std::string library = FindBridgeLibrary();
  if (library.empty()) return ReportError("cannot find " + std::string(BridgeLibraryName));

  std::string preload = library;
  // The bridge library goes first, and any preload list already set stays after it, separated by
  // ':'.
  if (const char* existing = std::getenv("LD_PRELOAD"); existing && *existing) preload += std::string(":") + existing;
#ifdef VELMAROND_SANITIZER_RUNTIME
  // The bridge of an ASan build needs ASan's runtime, loaded first, in a program built without it;
  // that program's own leaks are not what the run checks.
  preload = std::string(VELMAROND_SANITIZER_RUNTIME) + ":" + preload;
  const char* options = std::getenv("ASAN_OPTIONS");
  ::setenv("ASAN_OPTIONS", (options && *options ? std::string(options) + ":" : std::string()).append("detect_leaks=0").c_str(), 1);
#endif
  ::setenv("LD_PRELOAD", preload.c_str(), 1);
  ::setenv("VELMAROND_BRIDGE", (invocation.Device + "=" + folder.string()).c_str(), 1);

  // Replacing this process hands the program's exit code straight back to the caller.
  std::vector<char*> argv;
  // argv points into the strings of invocation.Program, which stay alive until execvp replaces the
  // process.
  for (std::string& word : invocation.Program) argv.push_back(word.data());
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  // Reached only when execvp fails. 127 is the exit code shells use for a command that cannot be
  // found or run.
  ReportError("cannot run \"" + invocation.Program.front() + "\": " + std::strerror(errno));
  return 127;
}

// A function-local static, so the command is built on first use, before the registration below
// takes it and whenever Parse reports usage.
const CliCommand& Command() {
  static const CliCommand command{
      "vrec-bridge", "run a burning program with a virtual recorder as its drive",
      "vrec-bridge DIR [--device /dev/srN] -- PROGRAM [ARGS...]   (default device /dev/sr9)", RunBridged,
      "Runs a Linux burning program (cdrskin, xorriso, growisofs, wodim, cdrdao) with the recorder in DIR\n"
      "standing at a device node of its own.\n"
      "  --device PATH   the node the program is given (default /dev/sr9)\n"
      "  -- PROGRAM ...  the program and its arguments; its exit code is returned"};
  return command;
}

const CliRegistration registration{Command()};

}  // namespace
}  // namespace velmarond::cli
