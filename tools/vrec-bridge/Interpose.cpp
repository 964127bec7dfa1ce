// The libc entry points the bridge replaces when preloaded. Each one checks whether its path or
// descriptor is bridged and otherwise hands the call, unchanged, to the next definition (libc).

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <string>
#include <vector>

#include "BridgeRegistry.h"

using velmarond::bridge::BridgedPath;
using velmarond::bridge::BridgeRegistry;

namespace {

// Looks up the definition of name that follows this library in symbol search order, so a wrapper
// reaches libc instead of calling itself again.
template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Each wrapper resolves its libc function once, into a function-local static, on first use. C++
// runs that initialisation only once, even when threads race.
#define NEXT(name) static const auto real = Next<decltype(&::name)>(#name)

BridgeRegistry& Registry() { return BridgeRegistry::Instance(); }

mode_t ModeArgument(int flags, va_list arguments) {
  // The mode is an optional variadic argument, present only with O_CREAT or O_TMPFILE. All of
  // __O_TMPFILE's bits must be set, so O_DIRECTORY alone does not count.
  return (flags & O_CREAT) || (flags & __O_TMPFILE) == __O_TMPFILE ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

// Bridged opens never use the mode; the registry gets only the path and the flags.
int OpenBridged(const BridgedPath& path, int flags) {
  const int fd = Registry().Open(path, flags);
  Registry().Trace("open " + path.DevicePath + " flags=" + std::to_string(flags) + " -> " + std::to_string(fd));
  return fd;
}

// Opening /dev/fd/N or /proc/self/fd/N of a bridged descriptor reopens the drive.
int AdoptReopen(const char* path, int fd) {
  // A failed open or a null path passes its result through untouched.
  if (fd < 0 || !path) return fd;
  // Only a whole number after the prefix counts: /dev/fd/3x is ignored, because strtol stops at
  // the x.
  for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (std::strncmp(path, prefix.data(), prefix.size()) != 0) continue;
    char* end = nullptr;
    const long original = std::strtol(path + prefix.size(), &end, 10);
    // The new real descriptor is tied to the bridged one it reopens, so later calls on it also go
    // to the drive.
    if (end && *end == '\0' && Registry().IsBridged(static_cast<int>(original)))
      Registry().AdoptDuplicate(static_cast<int>(original), fd);
  }
  return fd;
}

// Resolves a path relative to dirfd only for the one case the programs use: AT_FDCWD or absolute.
const BridgedPath* MatchAt(int dirfd, const char* path) {
  // A relative path against any directory other than the working one is never matched and goes to
  // libc. A relative path under AT_FDCWD reaches Match as written.
  if (!path || (path[0] != '/' && dirfd != AT_FDCWD)) return nullptr;
  return Registry().Match(path);
}

// Once the path has matched, this always succeeds; the stat comes from the registry, not the file
// system.
int FillStat(const BridgedPath& path, struct stat* out, const char* call) {
  Registry().Trace(std::string(call) + " " + path.DevicePath);
  *out = Registry().StatOf(path);
  return 0;
}

void FillStatx(const struct stat& info, struct statx* out) {
  // Zeroed first, so any field not copied below, such as size or times, reads 0.
  std::memset(out, 0, sizeof *out);
  out->stx_mask = STATX_BASIC_STATS;
  out->stx_mode = static_cast<__u16>(info.st_mode);
  out->stx_nlink = static_cast<__u32>(info.st_nlink);
  out->stx_uid = info.st_uid;
  out->stx_gid = info.st_gid;
  out->stx_ino = info.st_ino;
  out->stx_blksize = static_cast<__u32>(info.st_blksize);
  // statx keeps device numbers as separate major and minor halves.
  out->stx_rdev_major = major(info.st_rdev);
  out->stx_rdev_minor = minor(info.st_rdev);
  out->stx_dev_major = major(info.st_dev);
  out->stx_dev_minor = minor(info.st_dev);
}

// A global whose constructor registers fork handlers at load time. The registry is locked before a
// fork, unlocked afterwards in the parent, and reset in the child with ResetInChild instead of
// being unlocked.
struct ForkGuard {
  ForkGuard() {
    pthread_atfork([] { Registry().LockForFork(); }, [] { Registry().UnlockInParent(); },
                   [] { Registry().ResetInChild(); });
  }
} forkGuard;

// The pieces of a vectored write as one buffer.
std::vector<char> Gather(const struct iovec* pieces, int count) {
  // Pieces are appended in order, so the joined buffer holds exactly the bytes writev would send;
  // an empty list gives an empty buffer.
  std::vector<char> joined;
  for (int i = 0; i < count; ++i) {
    const char* base = static_cast<const char*>(pieces[i].iov_base);
    joined.insert(joined.end(), base, base + pieces[i].iov_len);
  }
  return joined;
}

// growisofs, among others, exits with the drive still open; what it wrote must not be lost.
__attribute__((destructor)) void SaveAtExit() { Registry().SaveAll(); }

// An exec replaces the process without running destructors, and the new program finds the drive
// again from the recorder folder (growisofs re-executes itself to reload the tray with the drive
// still open): what this process did to the medium must be on disk first.
void SaveBeforeExec(const char* program) {
  Registry().Trace(std::string("exec ") + (program ? program : "?"));
  Registry().SaveAll();
}

// The argument list of an execl-style call, up to and including its terminating null pointer.
std::vector<char*> CollectArguments(const char* first, va_list& arguments) {
  // The first argument is included, then va_arg pulls pointers until one is null, and that null is
  // kept as the terminator execv needs. The list is taken by reference so execle can then read the
  // environment that follows it.
  std::vector<char*> list{const_cast<char*>(first)};
  while (list.back() != nullptr) list.push_back(va_arg(arguments, char*));
  return list;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  // The mode is read before matching so that an unbridged open can still pass it on; a bridged
  // path never reaches libc.
  if (const BridgedPath* bridged = Registry().Match(path)) return OpenBridged(*bridged, flags);
  NEXT(open);
  // A real open of /dev/fd/N or /proc/self/fd/N may duplicate a bridged descriptor, so AdoptReopen
  // checks the path.
  return AdoptReopen(path, real(path, flags, mode));
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  if (const BridgedPath* bridged = Registry().Match(path)) return OpenBridged(*bridged, flags);
  NEXT(open64);
  return AdoptReopen(path, real(path, flags, mode));
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  // Paths reach the bridge only when absolute or relative to AT_FDCWD; see MatchAt.
  if (const BridgedPath* bridged = MatchAt(dirfd, path)) return OpenBridged(*bridged, flags);
  NEXT(openat);
  return AdoptReopen(path, real(dirfd, path, flags, mode));
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  if (const BridgedPath* bridged = MatchAt(dirfd, path)) return OpenBridged(*bridged, flags);
  NEXT(openat64);
  return AdoptReopen(path, real(dirfd, path, flags, mode));
}

// The fortified variants programs built with _FORTIFY_SOURCE call instead of open.
int __open_2(const char* path, int flags) { return open(path, flags); }
// Each goes through the wrapper above rather than straight to libc, so the fortified entry points
// are bridged too.
int __open64_2(const char* path, int flags) { return open64(path, flags); }
int __openat_2(int dirfd, const char* path, int flags) { return openat(dirfd, path, flags); }
int __openat64_2(int dirfd, const char* path, int flags) { return openat64(dirfd, path, flags); }

int close(int fd) {
  // The registry forgets the descriptor before the real close, and the real close still runs
  // because the bridged descriptor is a real one.
  if (Registry().IsBridged(fd)) {
    Registry().Trace("close " + std::to_string(fd));
    Registry().Forget(fd);
  }
  NEXT(close);
  return real(fd);
}

int dup(int fd) {
  NEXT(dup);
  const int duplicate = real(fd);
  // The registry is told of every duplicate, whatever the source descriptor, even when the real
  // dup failed with -1.
  Registry().AdoptDuplicate(fd, duplicate);
  return duplicate;
}

int dup2(int fd, int target) {
  NEXT(dup2);
  // dup2 closes an open target silently, so a bridged target is forgotten first. When fd equals
  // target, dup2 changes nothing, and neither step happens.
  if (fd != target && Registry().IsBridged(target)) Registry().Forget(target);
  const int duplicate = real(fd, target);
  if (fd != target) Registry().AdoptDuplicate(fd, duplicate);
  return duplicate;
}

int dup3(int fd, int target, int flags) {
  NEXT(dup3);
  if (Registry().IsBridged(target)) Registry().Forget(target);
  const int duplicate = real(fd, target, flags);
  Registry().AdoptDuplicate(fd, duplicate);
  return duplicate;
}

int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  NEXT(fcntl);
  const int result = real(fd, command, argument);
  // Only F_DUPFD and F_DUPFD_CLOEXEC create a descriptor the registry needs to hear about.
  if (command == F_DUPFD || command == F_DUPFD_CLOEXEC) Registry().AdoptDuplicate(fd, result);
  return result;
}
int fcntl64(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  // fcntl64 goes through the fcntl wrapper so that duplicates are followed the same way.
  return fcntl(fd, command, argument);
}

// The file offset lives in the real descriptor, so dup'd descriptors share it as with a device.
ssize_t read(int fd, void* out, size_t count) {
  NEXT(read);
  // The offset is read and moved with libc's lseek rather than the wrapper below. It advances only
  // by the bytes actually read, so an error or an end of device leaves it where it was.
  if (!Registry().IsBridged(fd)) return real(fd, out, count);
  static const auto realSeek = Next<decltype(&::lseek)>("lseek");
  const off_t offset = realSeek(fd, 0, SEEK_CUR);
  const long n = Registry().Read(fd, out, count, static_cast<std::uint64_t>(offset));
  if (n > 0) realSeek(fd, offset + n, SEEK_SET);
  return n;
}

ssize_t pread(int fd, void* out, size_t count, off_t offset) {
  NEXT(pread);
  if (!Registry().IsBridged(fd)) return real(fd, out, count, offset);
  // pread takes its offset from the caller and leaves the descriptor's offset alone.
  return Registry().Read(fd, out, count, static_cast<std::uint64_t>(offset));
}
ssize_t pread64(int fd, void* out, size_t count, off64_t offset) { return pread(fd, out, count, offset); }

// The fortified variants of programs built with _FORTIFY_SOURCE.
ssize_t __read_chk(int fd, void* out, size_t count, size_t) { return read(fd, out, count); }
// The object-size argument is dropped, and each call forwards to the matching wrapper above.
ssize_t __pread_chk(int fd, void* out, size_t count, off_t offset, size_t) { return pread(fd, out, count, offset); }
ssize_t __pread64_chk(int fd, void* out, size_t count, off64_t offset, size_t) { return pread(fd, out, count, offset); }

// Writes reach the medium as the block driver would put them there; the memfd behind the descriptor
// never takes them.
ssize_t write(int fd, const void* data, size_t count) {
  NEXT(write);
  if (!Registry().IsBridged(fd)) return real(fd, data, count);
  static const auto realSeek = Next<decltype(&::lseek)>("lseek");
  const off_t offset = realSeek(fd, 0, SEEK_CUR);
  // Data goes to the registry at the descriptor's current offset. Only that offset moves, by the
  // bytes written.
  const long n = Registry().Write(fd, data, count, static_cast<std::uint64_t>(offset));
  if (n > 0) realSeek(fd, offset + n, SEEK_SET);
  return n;
}

ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
  NEXT(pwrite);
  if (!Registry().IsBridged(fd)) return real(fd, data, count, offset);
  return Registry().Write(fd, data, count, static_cast<std::uint64_t>(offset));
}
ssize_t pwrite64(int fd, const void* data, size_t count, off64_t offset) { return pwrite(fd, data, count, offset); }

ssize_t writev(int fd, const struct iovec* pieces, int count) {
  NEXT(writev);
  if (!Registry().IsBridged(fd)) return real(fd, pieces, count);
  // A vectored write becomes one joined buffer and one call to the write wrapper, so the offset
  // advances once.
  const std::vector<char> joined = Gather(pieces, count);
  return write(fd, joined.data(), joined.size());
}

ssize_t pwritev(int fd, const struct iovec* pieces, int count, off_t offset) {
  NEXT(pwritev);
  if (!Registry().IsBridged(fd)) return real(fd, pieces, count, offset);
  const std::vector<char> joined = Gather(pieces, count);
  return pwrite(fd, joined.data(), joined.size(), offset);
}
ssize_t pwritev64(int fd, const struct iovec* pieces, int count, off64_t offset) {
  return pwritev(fd, pieces, count, offset);
}
ssize_t pwritev2(int fd, const struct iovec* pieces, int count, off_t offset, int flags) {
  NEXT(pwritev2);
  if (!Registry().IsBridged(fd)) return real(fd, pieces, count, offset, flags);
  // An offset of -1 means the current file position, so that case goes through writev. The flags
  // are dropped for bridged descriptors.
  return offset == -1 ? writev(fd, pieces, count) : pwritev(fd, pieces, count, offset);
}

int fsync(int fd) {
  NEXT(fsync);
  if (!Registry().IsBridged(fd)) return real(fd);
  // Both fsync and fdatasync flush through the registry; neither syncs the memfd.
  return Registry().Flush(fd);
}

int fdatasync(int fd) {
  NEXT(fdatasync);
  if (!Registry().IsBridged(fd)) return real(fd);
  return Registry().Flush(fd);
}

// The kernel copies into a file inside itself; to the bridge's memfd that would be a silent loss.
// Programs fall back to read and write when these calls are refused, as for a block device.
ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t count, unsigned flags) {
  NEXT(copy_file_range);
  // If either side is bridged, the copy is refused with EINVAL.
  if (Registry().IsBridged(out) || Registry().IsBridged(in)) {
    errno = EINVAL;
    return -1;
  }
  return real(in, inOffset, out, outOffset, count, flags);
}

ssize_t sendfile(int out, int in, off_t* offset, size_t count) {
  NEXT(sendfile);
  if (Registry().IsBridged(out) || Registry().IsBridged(in)) {
    errno = EINVAL;
    return -1;
  }
  return real(out, in, offset, count);
}
ssize_t sendfile64(int out, int in, off64_t* offset, size_t count) { return sendfile(out, in, offset, count); }

off_t lseek(int fd, off_t offset, int whence) {
  NEXT(lseek);
  if (whence == SEEK_END && Registry().IsBridged(fd))
    return real(fd, static_cast<off_t>(Registry().Size(fd)) + offset, SEEK_SET);
  return real(fd, offset, whence);
}
off64_t lseek64(int fd, off64_t offset, int whence) { return lseek(fd, offset, whence); }

int ioctl(int fd, unsigned long request, ...) {
  va_list arguments;
  va_start(arguments, request);
  // The argument is always read as a pointer. For requests that pass an integer, such as
  // CDROM_LOCKDOOR, RunCdromIoctl reads the pointer's value.
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  if (Registry().IsBridged(fd)) return Registry().Ioctl(fd, request, argument);
  NEXT(ioctl);
  return real(fd, request, argument);
}

int execve(const char* path, char* const argv[], char* const envp[]) {
  // The save must come first because a successful exec never returns and runs no destructors; if
  // the exec fails, the save has simply happened early.
  SaveBeforeExec(path);
  NEXT(execve);
  return real(path, argv, envp);
}

int execv(const char* path, char* const argv[]) {
  SaveBeforeExec(path);
  NEXT(execv);
  return real(path, argv);
}

int execvp(const char* file, char* const argv[]) {
  SaveBeforeExec(file);
  NEXT(execvp);
  return real(file, argv);
}

int execvpe(const char* file, char* const argv[], char* const envp[]) {
  SaveBeforeExec(file);
  NEXT(execvpe);
  return real(file, argv, envp);
}

int fexecve(int fd, char* const argv[], char* const envp[]) {
  SaveBeforeExec(argv[0]);  // argv is declared non-null; SaveBeforeExec takes a null name
  NEXT(fexecve);
  return real(fd, argv, envp);
}

int execl(const char* path, const char* argument, ...) {
  va_list arguments;
  va_start(arguments, argument);
  const std::vector<char*> list = CollectArguments(argument, arguments);
  va_end(arguments);
  // Goes through the execv wrapper, so the save happens there.
  return execv(path, list.data());
}

int execlp(const char* file, const char* argument, ...) {
  va_list arguments;
  va_start(arguments, argument);
  const std::vector<char*> list = CollectArguments(argument, arguments);
  va_end(arguments);
  return execvp(file, list.data());
}

int execle(const char* path, const char* argument, ...) {
  va_list arguments;
  va_start(arguments, argument);
  const std::vector<char*> list = CollectArguments(argument, arguments);
  // The environment pointer sits just after the null terminator, which CollectArguments has
  // already consumed.
  char* const* environment = va_arg(arguments, char* const*);
  va_end(arguments);
  return execve(path, list.data(), environment);
}

int stat(const char* path, struct stat* out) {
  // Bridged paths are answered by FillStat without touching the file system.
  if (const BridgedPath* bridged = Registry().Match(path)) return FillStat(*bridged, out, "stat");
  NEXT(stat);
  return real(path, out);
}

int lstat(const char* path, struct stat* out) {
  if (const BridgedPath* bridged = Registry().Match(path)) return FillStat(*bridged, out, "lstat");
  NEXT(lstat);
  return real(path, out);
}

int fstat(int fd, struct stat* out) {
  // When the registry holds a stat for this descriptor it is returned; otherwise libc answers.
  if (auto info = Registry().StatOfDescriptor(fd)) {
    *out = *info;
    return 0;
  }
  NEXT(fstat);
  return real(fd, out);
}

int fstatat(int dirfd, const char* path, struct stat* out, int flags) {
  if (const BridgedPath* bridged = MatchAt(dirfd, path)) return FillStat(*bridged, out, "fstatat");
  // An empty path with AT_EMPTY_PATH means dirfd itself, as with fstat.
  if (path[0] == '\0' && (flags & AT_EMPTY_PATH)) {
    if (auto info = Registry().StatOfDescriptor(dirfd)) {
      *out = *info;
      return 0;
    }
  }
  NEXT(fstatat);
  return real(dirfd, path, out, flags);
}

// On 64-bit Linux struct stat64 and struct stat are the same layout.
int stat64(const char* path, struct stat64* out) { return stat(path, reinterpret_cast<struct stat*>(out)); }
int lstat64(const char* path, struct stat64* out) { return lstat(path, reinterpret_cast<struct stat*>(out)); }
int fstat64(int fd, struct stat64* out) { return fstat(fd, reinterpret_cast<struct stat*>(out)); }
int fstatat64(int dirfd, const char* path, struct stat64* out, int flags) {
  return fstatat(dirfd, path, reinterpret_cast<struct stat*>(out), flags);
}

// Programs linked against glibc before 2.33 reach stat through these versioned entry points.
int __xstat(int, const char* path, struct stat* out) { return stat(path, out); }
// The leading version argument is ignored, and each forwards to its modern wrapper.
int __lxstat(int, const char* path, struct stat* out) { return lstat(path, out); }
int __fxstat(int, int fd, struct stat* out) { return fstat(fd, out); }
int __xstat64(int, const char* path, struct stat64* out) { return stat64(path, out); }
int __lxstat64(int, const char* path, struct stat64* out) { return lstat64(path, out); }
int __fxstat64(int, int fd, struct stat64* out) { return fstat64(fd, out); }
int __fxstatat(int, int dirfd, const char* path, struct stat* out, int flags) {
  return fstatat(dirfd, path, out, flags);
}

int statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* out) {
  const BridgedPath* bridged = MatchAt(dirfd, path);
  if (bridged) {
    Registry().Trace("statx " + bridged->DevicePath);
    // Uses the same registry stat, converted by FillStatx; flags and mask are ignored for bridged
    // paths.
    FillStatx(Registry().StatOf(*bridged), out);
    return 0;
  }
  NEXT(statx);
  return real(dirfd, path, flags, mask, out);
}

int access(const char* path, int mode) {
  if (const BridgedPath* bridged = Registry().Match(path)) {
    Registry().Trace("access " + bridged->DevicePath);
    // Any access mode is granted for a bridged path without checking the caller's permissions.
    return 0;
  }
  NEXT(access);
  return real(path, mode);
}

int faccessat(int dirfd, const char* path, int mode, int flags) {
  if (const BridgedPath* bridged = MatchAt(dirfd, path)) {
    Registry().Trace("faccessat " + bridged->DevicePath);
    return 0;
  }
  NEXT(faccessat);
  return real(dirfd, path, mode, flags);
}

}  // extern "C"
