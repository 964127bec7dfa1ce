/*
 * Finds the UIO node that target_core_user created for one backstore by matching the name file in
 * each sysfs entry, then opens that node and maps its shared command ring. The map's size comes
 * from sysfs, so FindTcmuDevice and Open take the same class directory. The UioDevice object owns
 * the descriptor and the mapping; a move empties the source, and the destructor releases whatever
 * is still held. TakeEvents clears pending events before a poll, and Notify tells the kernel that
 * answers are ready.
 */
#include "vrec/tcmu/UioDevice.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace velmarond::vrec::tcmu {
namespace {

namespace fs = std::filesystem;

// A file that is missing or empty gives an empty string, which fails every check made on it later.
std::string FirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

Result<std::string> FindTcmuDevice(const std::string& classDir, std::string_view path) {
  std::error_code error;
  fs::directory_iterator entries(classDir, error);
  if (error) return MakeError("cannot list the UIO devices in " + classDir + ": " + error.message());
  for (const fs::directory_entry& entry : entries) {
    // tcm-user/<hba>/<device>/<subtype>/<path>; the path may itself hold slashes.
    const std::string name = FirstLine(entry.path() / "name");
    std::size_t at = 0;
    // Leaves `at` on the third slash. For "tcm-user/1/dev/velmarond/a" the loop finds the slashes
    // at 8, 10 and 14, so config becomes "velmarond/a".
    for (int field = 0; field < 3 && at != std::string::npos; ++field) at = name.find('/', at == 0 ? 0 : at + 1);
    if (name.rfind("tcm-user/", 0) != 0 || at == std::string::npos) continue;
    const std::string_view config = std::string_view(name).substr(at + 1);
    // The subtype must be followed by a slash, so a subtype that only begins with "velmarond" is
    // skipped.
    if (config.substr(0, Subtype.size()) != Subtype || config.size() <= Subtype.size() || config[Subtype.size()] != '/')
      continue;
    // The rest must equal path exactly; slashes inside it are kept.
    if (config.substr(Subtype.size() + 1) == path) return entry.path().filename().string();
  }
  return MakeError("no TCMU device is configured for " + std::string(path) + " (dev_config=" + std::string(Subtype) +
                   "/" + std::string(path) + ")");
}

Result<UioDevice> UioDevice::Open(const std::string& classDir, const std::string& name) {
  const std::string sizeText = FirstLine(fs::path(classDir) / name / "maps/map0/size");
  std::size_t size = 0;
  try {
    // Base 0 also accepts a "0x" prefix. An empty or non-numeric file throws, and that becomes the
    // error below.
    size = std::stoull(sizeText, nullptr, 0);
  } catch (...) {
    return MakeError("cannot read the size of " + name + "'s shared region");
  }
  const std::string node = "/dev/" + name;
  const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return MakeError("cannot open " + node + ": " + std::strerror(errno), errno);
  void* mapping = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapping == MAP_FAILED) {
    // errno is saved first because close() may overwrite it.
    const int saved = errno;
    ::close(fd);
    return MakeError("cannot map " + node + "'s command ring: " + std::strerror(saved), saved);
  }
  return UioDevice(fd, static_cast<std::uint8_t*>(mapping), size);
}

// The source is left holding -1 and nullptr, so its destructor releases nothing.
UioDevice::UioDevice(UioDevice&& other) noexcept : Handle(other.Handle), Mapping(other.Mapping), Size(other.Size) {
  other.Handle = -1;
  other.Mapping = nullptr;
}

UioDevice::~UioDevice() {
  if (Mapping) ::munmap(Mapping, Size);
  if (Handle >= 0) ::close(Handle);
}

Result<void> UioDevice::TakeEvents() {
  std::uint32_t count = 0;
  // EAGAIN and EINTR count as "no events" rather than errors. The count that was read is thrown
  // away.
  if (::read(Handle, &count, sizeof count) != sizeof count && errno != EAGAIN && errno != EINTR)
    return MakeError(std::string("cannot read the TCMU device's events: ") + std::strerror(errno), errno);
  return {};
}

Result<void> UioDevice::Notify() {
  // Only the write itself matters here; the value written is zero.
  const std::uint32_t any = 0;
  if (::write(Handle, &any, sizeof any) != sizeof any)
    return MakeError(std::string("cannot notify the TCMU device: ") + std::strerror(errno), errno);
  return {};
}

}  // namespace velmarond::vrec::tcmu
