/*
 * Creates recorder folders, puts media in and takes them out, and holds a folder against other
 * processes with an exclusive flock on its "lock" file. HoldRecorder takes the lock before it
 * loads the recorder, so the loaded state stays the one on disk for as long as the returned lock
 * lives. Update chains HoldRecorder, a change to the state and Save, and saves only when the
 * change succeeds; InsertMedium and EjectMedium both go through it. CreateRecorder checks the
 * folder and the drive description, takes the lock and writes the first state file.
 */
#include "vrec/RecorderFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vrec/Persistence.h"
#include "vrec/VirtualRecorder.h"

namespace velmarond::vrec {

Result<FolderLock> FolderLock::Acquire(const std::string& folder) {
  const std::string path = folder + "/lock";
  // O_CREAT lets the first holder make the lock file; O_CLOEXEC keeps programs started by exec
  // from inheriting the descriptor.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return MakeError("cannot open " + path + ": " + std::strerror(errno), errno);
  // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting for it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // errno is saved first because close may overwrite it.
    const int error = errno;
    ::close(fd);
    // A held lock is reported as EBUSY, so callers can tell "in use" apart from other failures.
    if (error == EWOULDBLOCK) return MakeError("virtual recorder " + folder + " is busy (in use by another process)", EBUSY);
    return MakeError("cannot lock " + path + ": " + std::strerror(error), error);
  }
  return FolderLock(fd);
}

FolderLock::~FolderLock() {
  if (Fd >= 0) ::close(Fd);  // closing releases the flock
}

Result<HeldRecorder> HoldRecorder(const std::string& folder) {
  auto lock = FolderLock::Acquire(folder);
  // When loading fails below, the lock is released as `lock` goes out of scope.
  if (!lock) return lock.GetError();
  auto recorder = VirtualRecorder::Load(folder);
  if (!recorder) return recorder.GetError();
  HeldRecorder held;
  // FolderLock has no move assignment, so the optional constructs it in place from the moved lock.
  held.Lock.emplace(std::move(*lock));
  held.Recorder = std::move(*recorder);
  return held;
}

namespace {

// Loads, changes and saves a recorder while holding its folder.
template <typename Change>
Result<void> Update(const std::string& folder, Change&& change) {
  auto held = HoldRecorder(folder);
  if (!held) return held.GetError();
  // A failed change returns before Save, so nothing of it reaches the folder.
  if (auto changed = change(held->Recorder->State()); !changed) return changed;
  return held->Recorder->Save();
}

}  // namespace

Result<void> CreateRecorder(const std::string& folder, const DriveDescription& drive) {
  // EEXIST is accepted so an existing empty folder can become a recorder; the stat below rejects a
  // file of that name.
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return MakeError("cannot create " + folder + ": " + std::strerror(errno));
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return MakeError(folder + " is not a folder");
  if (::access(StatePath(folder).c_str(), F_OK) == 0) return MakeError(folder + " already holds a virtual recorder");
  if (drive.Vendor.size() > 8 || drive.Product.size() > 16 || drive.Revision.size() > 4)
    return MakeError("vendor, product and revision are at most 8, 16 and 4 characters");
  if (drive.BufferKiB == 0) return MakeError("the drive buffer must be at least 1 KiB");
  auto lock = FolderLock::Acquire(folder);
  if (!lock) return lock.GetError();
  RecorderState state;
  state.Drive = drive;
  ResetWriteParameters(state);
  SavedState saved;
  return SaveRecorderState(folder, state, saved);
}

Result<void> InsertMedium(const std::string& folder, MediumKind kind, const InsertOptions& options) {
  const bool readOnly = TraitsOf(kind).Recorded == Recording::ReadOnly;
  std::int64_t imageBlocks = 0;
  std::string image;
  if (readOnly) {
    if (options.ImageFile.empty()) return MakeError(std::string(MediumKindName(kind)) + " needs an image (--image FILE)");
    char* resolved = ::realpath(options.ImageFile.c_str(), nullptr);
    struct stat info {};
    if (!resolved || ::stat(resolved, &info) != 0 || !S_ISREG(info.st_mode)) {
      std::free(resolved);
      return MakeError("cannot read image " + options.ImageFile);
    }
    image = resolved;
    std::free(resolved);
    // The image size is rounded up to whole 2048-byte blocks: 4097 bytes give (4097 + 2047) / 2048
    // = 3 blocks, 0 bytes give 0 and the error below.
    imageBlocks = (info.st_size + 2047) / 2048;
    if (imageBlocks == 0) return MakeError("image " + options.ImageFile + " is empty");
  } else if (!options.ImageFile.empty()) {
    return MakeError("an image can only be loaded as cd-rom, dvd-rom or bd-rom");
  }
  // An override must be a positive 32-bit sector count.
  if (options.Sectors && (*options.Sectors <= 0 || *options.Sectors > 0x7FFFFFFF)) return MakeError("bad sector count");
  return Update(folder, [&](RecorderState& state) -> Result<void> {
    // A recordable medium with no override gets nullopt and so the default capacity of its kind.
    Medium medium = MakeBlankMedium(kind, readOnly ? std::optional<std::int64_t>(imageBlocks) : options.Sectors);
    // An image medium appears as one closed, finalized session holding one closed track that spans
    // every image block.
    if (readOnly) {
      medium.ImagePath = image;
      Track track;
      track.Number = 1;
      track.Session = 1;
      track.Start = 0;
      track.Recorded = imageBlocks;
      track.Closed = true;
      medium.Tracks.push_back(track);
      medium.ClosedSessions = 1;
      medium.SessionEnds.push_back(imageBlocks);
      medium.Finalized = true;
    }
    state.Disc = std::move(medium);
    state.TrayOpen = false;
    // Both flags make the host see a new medium, through event status and through a 6/28/00 unit
    // attention.
    state.MediumEventPending = true;
    state.UnitAttention = true;
    // A cue sheet, busy operation and write parameters left from the previous medium do not carry
    // over to this one.
    state.CueSheet.clear();
    state.Busy.reset();
    ResetWriteParameters(state);
    return {};
  });
}

Result<void> EjectMedium(const std::string& folder) {
  return Update(folder, [](RecorderState& state) -> Result<void> {
    // With no medium the change fails and Update saves nothing.
    if (!state.Disc) return MakeError("no medium in " + std::string("the virtual recorder"));
    state.Disc.reset();
    state.CueSheet.clear();
    state.Busy.reset();
    ResetWriteParameters(state);
    return {};
  });
}

}  // namespace velmarond::vrec
