/*
 * Combines several ScsiPlatform parts into one. ListDrives collects the drives of every part in
 * order, gives each letter to the first part that reports it, and remembers that owner. Open sends
 * a letter to its owner, listing again once if the letter is unknown, and returns a composite
 * handle that maps to the part's own handle; every later call looks the handle up and forwards it.
 * Lock guards Owners, Handles, NextHandle and LastError, but it is released while a part does its
 * own work. MakeSystemPlatform puts the Linux platform ahead of the virtual recorders, so physical
 * drives win any letter both parts report.
 */
#include "platform/CompositePlatform.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "device/LinuxScsiPlatform.h"

#include "vrec/RecorderFolder.h"
#include "vrec/VirtualPlatform.h"

namespace velmarond::platform {

using namespace velmarond::device;

CompositePlatform::CompositePlatform(std::vector<std::unique_ptr<ScsiPlatform>> parts) : Parts(std::move(parts)) {}

std::vector<DriveRoot> CompositePlatform::ListDrives() {
  std::vector<DriveRoot> all;
  std::map<char, ScsiPlatform*> owners;
  for (auto& part : Parts) {
    for (DriveRoot& root : part->ListDrives()) {
      // Because parts are visited in order, a letter that two parts report goes to the earlier one
      // and the later drive is dropped from the listing.
      if (owners.count(root.Letter) != 0) continue;  // an earlier platform already owns the letter
      owners[root.Letter] = part.get();
      all.push_back(std::move(root));
    }
  }
  // The owner map is built without the lock and swapped in whole, so letters missing from this
  // listing are forgotten.
  std::lock_guard guard(Lock);
  Owners = std::move(owners);
  return all;
}

ScsiPlatform* CompositePlatform::PartOf(char letter) {
  {
    std::lock_guard guard(Lock);
    if (auto owner = Owners.find(letter); owner != Owners.end()) return owner->second;
  }
  // A letter missing from the last listing gets one fresh listing, which covers a drive that
  // appeared since then. The lock must be released first because ListDrives takes it itself and
  // std::mutex is not recursive.
  ListDrives();
  std::lock_guard guard(Lock);
  auto owner = Owners.find(letter);
  return owner == Owners.end() ? nullptr : owner->second;
}

// Returns a copy of the entry so the caller can use it after the lock is released.
std::optional<CompositePlatform::OpenDrive> CompositePlatform::Find(DriveHandle handle) {
  std::lock_guard guard(Lock);
  auto open = Handles.find(handle);
  if (open == Handles.end()) return std::nullopt;
  return open->second;
}

DriveHandle CompositePlatform::Open(char letter, OpenMode mode) {
  ScsiPlatform* part = PartOf(letter);
  if (part == nullptr) {
    std::lock_guard guard(Lock);
    // No part owns the letter, so ENODEV is reported without asking any part.
    LastError = ENODEV;
    return InvalidHandle;
  }
  const DriveHandle inner = part->Open(letter, mode);
  std::lock_guard guard(Lock);
  if (inner == InvalidHandle) {
    LastError = part->LastSystemError();
    return InvalidHandle;
  }
  LastError = 0;
  // Composite handles count up from 1 and never repeat, whatever numbers the parts use inside.
  const DriveHandle handle = NextHandle++;
  Handles[handle] = {part, inner};
  return handle;
}

void CompositePlatform::Close(DriveHandle handle) {
  auto open = Find(handle);
  if (!open) return;
  // The part closes its handle before the entry is erased. An unknown handle is ignored.
  open->Part->Close(open->Inner);
  std::lock_guard guard(Lock);
  Handles.erase(handle);
}

std::optional<ScsiAddress> CompositePlatform::GetScsiAddress(DriveHandle handle) {
  auto open = Find(handle);
  return open ? open->Part->GetScsiAddress(open->Inner) : std::nullopt;
}

PassThroughResult CompositePlatform::PassThrough(DriveHandle handle, const PassThroughRequest& request) {
  auto open = Find(handle);
  if (!open) {
    PassThroughResult result;
    // An unknown handle gives EBADF in the result but leaves LastError unchanged.
    result.SystemError = EBADF;
    return result;
  }
  PassThroughResult result = open->Part->PassThrough(open->Inner, request);
  std::lock_guard guard(Lock);
  LastError = result.SystemError;
  return result;
}

int CompositePlatform::LastSystemError() const {
  std::lock_guard guard(Lock);
  return LastError;
}

// Tries VELMAROND_HOME, then XDG_DATA_HOME, then HOME, then "." in that order, and treats an empty
// value as unset. For example, with only HOME=/home/u set the result is
// /home/u/.local/share/velmarond/recorder.
std::string DefaultRecorderFolder() {
  if (const char* home = std::getenv("VELMAROND_HOME"); home != nullptr && *home != '\0')
    return std::string(home) + "/recorder";
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data != '\0')
    return std::string(data) + "/velmarond/recorder";
  const char* user = std::getenv("HOME");
  return std::string(user != nullptr ? user : ".") + "/.local/share/velmarond/recorder";
}

namespace {

void MakeParentFolders(const std::string& path) {
  // Starting at index 1 keeps a leading slash from producing an empty path. "/a/b/c" makes "/a"
  // and "/a/b" but not "c" itself. Every mkdir failure, including an existing folder, is ignored.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    ::mkdir(path.substr(0, slash).c_str(), 0755);
}

// A new user with neither a drive nor a recorder of their own gets one to burn on at once.
std::vector<std::string> RecorderFolders(bool physicalDrives) {
  std::vector<std::string> folders = vrec::RecorderFoldersFromEnvironment();
  // Physical drives or configured recorders mean no default recorder is added.
  if (physicalDrives || !folders.empty()) return folders;
  const std::string folder = DefaultRecorderFolder();
  struct stat info {};
  // The recorder is created only when the folder does not exist. An existing folder is used as it
  // is. If creating the recorder or inserting the medium fails, the list comes back without the
  // default folder.
  if (::stat(folder.c_str(), &info) != 0) {
    MakeParentFolders(folder);
    if (!vrec::CreateRecorder(folder, vrec::DriveDescription{}) ||
        !vrec::InsertMedium(folder, vrec::MediumKind::DvdPlusRw, vrec::InsertOptions{}))
      return folders;
  }
  folders.push_back(folder);
  return folders;
}

}  // namespace

std::unique_ptr<ScsiPlatform> MakeSystemPlatform() {
  std::vector<std::unique_ptr<ScsiPlatform>> parts;
  auto physical = std::make_unique<LinuxScsiPlatform>();
  char firstVirtual = 'V';
  const auto physicalRoots = physical->ListDrives();
  // Virtual letters start at 'V' or one past the highest physical letter, whichever is later. For
  // example, physical drives up to 'X' make the recorders start at 'Y'.
  for (const DriveRoot& root : physicalRoots) firstVirtual = std::max<char>(firstVirtual, static_cast<char>(root.Letter + 1));
  parts.push_back(std::move(physical));
  parts.push_back(std::make_unique<vrec::VirtualPlatform>(RecorderFolders(!physicalRoots.empty()), firstVirtual));
  return std::make_unique<CompositePlatform>(std::move(parts));
}

}  // namespace velmarond::platform
