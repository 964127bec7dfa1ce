/*
 * Splits each written sector at 2048 bytes into a fixed-size slot of the head file and of the tail
 * file, so a sector's place is computed from its address alone, and records in Runs which sectors
 * are written and how long each is. Write pads each slice to its slot, punches holes for all-zero
 * data, sends the slices with batched pwritev and then calls Mark to update Runs. Read asks
 * ExtentAt for the stored length before reading, so unwritten sectors never touch the files.
 * Descriptors open lazily on the first write, as an anonymous memfd when a file has no path.
 * Attach and Restore rebuild Runs over existing files, and CopyTo replays every run through Read
 * and Write.
 */
#include "vrec/SectorStore.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace velmarond::vrec {
namespace {

constexpr std::size_t HeadBytes = 2048;
// The tail slot is 2352 - 2048 = 304 bytes, the part of a raw CD sector past its first 2048.
constexpr std::size_t TailBytes = MaxSectorBytes - HeadBytes;
// 32 MiB of writes between starts of the kernel's write-back.
constexpr std::int64_t WritebackStep = 32 << 20;
// Source of padding iovecs; 2048 bytes covers the largest padding either slot can need.
const std::uint8_t Zeros[HeadBytes] = {};

bool AllZero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// pwritev of every part, however the kernel splits it.
bool WriteParts(int fd, std::vector<iovec>& parts, off_t offset) {
  std::size_t first = 0;
  while (first < parts.size()) {
    // pwritev takes at most IOV_MAX vectors, so longer lists go in batches.
    const int batch = static_cast<int>(std::min<std::size_t>(parts.size() - first, IOV_MAX));
    const ssize_t written = ::pwritev(fd, &parts[first], batch, offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A zero-byte write gets EIO so FileError has a cause to report.
      if (written == 0) errno = EIO;
      return false;
    }
    offset += written;
    std::size_t left = static_cast<std::size_t>(written);
    while (first < parts.size() && left >= parts[first].iov_len) left -= parts[first++].iov_len;
    if (left > 0) {
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
      parts[first].iov_len -= left;
    }
  }
  return true;
}

Error FileError(const std::string& what, const std::string& path) {
  // errno is read here, so this must be called straight after the failing call.
  return MakeError("cannot " + what + " " + (path.empty() ? std::string("the medium in memory") : path) + ": " +
                   std::strerror(errno), errno);
}

}  // namespace

SectorStore::File::~File() {
  if (Fd >= 0) ::close(Fd);
}

SectorStore::File::File(File&& other) noexcept : Path(std::move(other.Path)), Fd(other.Fd), Unstarted(other.Unstarted) {
  other.Fd = -1;
}

SectorStore::File& SectorStore::File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The current descriptor is closed before the other's is taken, so none leaks.
    if (Fd >= 0) ::close(Fd);
    Path = std::move(other.Path);
    Fd = other.Fd;
    Unstarted = other.Unstarted;
    other.Fd = -1;
  }
  return *this;
}

SectorStore::SectorStore(SectorStore&& other) noexcept = default;
SectorStore& SectorStore::operator=(SectorStore&& other) noexcept = default;
SectorStore::~SectorStore() = default;

int SectorStore::Descriptor(const File& file, Access access) const {
  // Read access returns whatever descriptor exists; only a write opens or creates the file, a
  // memfd when Path is empty.
  if (file.Fd >= 0 || access == Access::Read) return file.Fd;
  file.Fd = file.Path.empty() ? static_cast<int>(::memfd_create("vrec-medium", MFD_CLOEXEC))
                              : ::open(file.Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  return file.Fd;
}

Result<void> SectorStore::Write(std::int64_t lba, std::int64_t count, std::uint32_t length,
                                std::span<const std::uint8_t> bytes) {
  // No sectors is success without touching the files.
  if (count <= 0) return {};
  if (length == 0 || length > MaxSectorBytes || bytes.size() < std::size_t(count) * length)
    return MakeError("a sector write of " + std::to_string(length) + " bytes a sector does not fit its data");
  if (lba < FirstLba || lba + count > EndLba) return MakeError("sector " + std::to_string(lba) + " lies outside the medium");
  // Bytes beyond count sectors are ignored.
  bytes = bytes.first(std::size_t(count) * length);
  const bool zeros = AllZero(bytes);
  // Each file holds a fixed slice of every sector; a shorter sector leaves zeros in the rest of its slot.
  for (File* file : {&Head, &Tail}) {
    // A 2352-byte sector puts 2048 bytes in the head slot and 304 in the tail slot; a 2336-byte
    // one puts 288 bytes in the tail slot plus 16 zeros.
    const std::size_t from = file == &Head ? 0 : HeadBytes;
    const std::size_t slot = file == &Head ? HeadBytes : TailBytes;
    // Sectors of 2048 bytes or fewer never touch the tail file.
    if (length <= from) break;
    const std::size_t piece = std::min<std::size_t>(length - from, slot);
    const int fd = Descriptor(*file, Access::Write);
    if (fd < 0) return FileError("create", file->Path);
    // Offsets count from FirstLba, so the earliest lead-in sector is at 0 and LBA 0 of the head
    // file is at 45150 * 2048 = 92,467,200.
    const off_t at = off_t(lba - FirstLba) * off_t(slot);
    // Zeros (padding, blanked areas) become holes where the file system can make them.
    if (zeros && ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, at, off_t(count) * off_t(slot)) == 0) continue;
    std::vector<iovec> parts;
    // Full-length sectors that fill their slot exactly are already laid out as the file needs them
    // and go as one vector.
    if (piece == length && piece == slot) {
      parts.push_back(iovec{const_cast<std::uint8_t*>(bytes.data()), bytes.size()});
    } else {
      parts.reserve(std::size_t(count) * 2);
      for (std::int64_t i = 0; i < count; ++i) {
        parts.push_back(iovec{const_cast<std::uint8_t*>(bytes.data()) + std::size_t(i) * length + from, piece});
        // The padding overwrites what a longer earlier sector left in the slot.
        if (piece < slot) parts.push_back(iovec{const_cast<std::uint8_t*>(Zeros), slot - piece});
      }
    }
    if (!WriteParts(fd, parts, at)) return FileError("write", file->Path);
    // The disk gets the bytes while the burn goes on, so the flush before the next save finds little
    // left to wait for.
    file->Unstarted += std::int64_t(count) * std::int64_t(slot);
    if (!file->Path.empty() && file->Unstarted >= WritebackStep) {
      ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
      file->Unstarted = 0;
    }
  }
  // Runs change only after both files hold the bytes, so a failed write leaves the old lengths.
  Mark(lba, lba + count, length);
  return {};
}

namespace {

// pread into out; what lies past the end of the file stays as it is (zeros).
bool ReadPart(int fd, off_t at, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, at + off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // End of file: the rest of out keeps the zeros the caller filled in, which is how unwritten
    // tails read.
    if (n == 0) break;
    done += std::size_t(n);
  }
  return true;
}

}  // namespace

std::optional<std::size_t> SectorStore::Read(std::int64_t lba, std::span<std::uint8_t> out) const {
  std::fill(out.begin(), out.end(), std::uint8_t(0));
  const auto run = ExtentAt(lba);
  // An unwritten sector gives 0 with out all zeros, not a read failure.
  if (!run) return 0;
  const std::size_t length = run->Length;
  // A shorter out gets only its share of the sector, yet the full stored length is returned.
  const std::size_t wanted = std::min(length, out.size());
  const std::size_t headPiece = std::min(wanted, HeadBytes);
  if (headPiece > 0 && !ReadPart(Descriptor(Head, Access::Read), off_t(lba - FirstLba) * off_t(HeadBytes), out.first(headPiece)))
    return std::nullopt;
  if (wanted > HeadBytes &&
      !ReadPart(Descriptor(Tail, Access::Read), off_t(lba - FirstLba) * off_t(TailBytes), out.subspan(HeadBytes, wanted - HeadBytes)))
    return std::nullopt;
  return length;
}

bool SectorStore::ReadHeads(std::int64_t lba, std::int64_t count, std::span<std::uint8_t> out) const {
  // ReadHeads reads the head file in one stretch without consulting Runs, so unwritten sectors
  // come back as zeros.
  out = out.first(std::size_t(count) * HeadBytes);
  std::fill(out.begin(), out.end(), std::uint8_t(0));
  return ReadPart(Descriptor(Head, Access::Read), off_t(lba - FirstLba) * off_t(HeadBytes), out);
}

std::optional<SectorStore::Extent> SectorStore::ExtentAt(std::int64_t lba) const {
  // The candidate is the last run starting at or before lba; End is exclusive.
  auto after = Runs.upper_bound(lba);
  if (after == Runs.begin()) return std::nullopt;
  const Extent& run = std::prev(after)->second;
  if (run.End <= lba) return std::nullopt;
  return run;
}

// Runs never overlap, so the run with the highest start also has the highest End.
std::int64_t SectorStore::End(std::int64_t none) const { return Runs.empty() ? none : Runs.rbegin()->second.End; }

void SectorStore::Mark(std::int64_t start, std::int64_t end, std::uint32_t length) {
  // The runs the new one overlaps keep only what lies outside it.
  auto it = Runs.lower_bound(start);
  if (it != Runs.begin()) {
    auto before = std::prev(it);
    if (before->second.End > start) {
      const Extent old = before->second;
      before->second.End = start;
      // A run that covers the new one on both sides is split, its right part re-keyed at end.
      if (old.End > end) Runs.emplace(end, old);
    }
  }
  it = Runs.lower_bound(start);
  // Runs starting inside the new range are erased, or re-keyed at end when they reach past it.
  while (it != Runs.end() && it->first < end) {
    if (it->second.End > end) {
      const Extent rest = it->second;
      Runs.erase(it);
      Runs.emplace(end, rest);
      break;
    }
    it = Runs.erase(it);
  }
  // Neighbours of the same length join it, so a track written command by command stays one run.
  auto placed = Runs.emplace(start, Extent{end, length}).first;
  if (placed != Runs.begin()) {
    auto before = std::prev(placed);
    if (before->second.End == start && before->second.Length == length) {
      before->second.End = end;
      Runs.erase(placed);
      placed = before;
    }
  }
  auto after = std::next(placed);
  if (after != Runs.end() && after->first == placed->second.End && after->second.Length == length) {
    placed->second.End = after->second.End;
    Runs.erase(after);
  }
}

void SectorStore::Clear() {
  Runs.clear();
  // Without the runs nothing of the files is read again; a truncation that fails only keeps the space.
  for (const File* file : {&Head, &Tail}) {
    // Truncating gives the file space back; Runs is already empty, so the lost bytes are never
    // read.
    if (file->Fd >= 0) (void)::ftruncate(file->Fd, 0);
  }
}

Result<void> SectorStore::Flush() {
  for (const File* file : {&Head, &Tail}) {
    // Memory-backed files have no disk to sync and are skipped.
    if (!file->Path.empty() && file->Fd >= 0 && ::fdatasync(file->Fd) != 0) return FileError("write", file->Path);
  }
  return {};
}

Result<void> SectorStore::Attach(const std::string& headPath, const std::string& tailPath) {
  Runs.clear();
  // Assigning fresh Files closes the old descriptors through the move assignment.
  Head = File{};
  Tail = File{};
  Head.Path = headPath;
  Tail.Path = tailPath;
  for (File* file : {&Head, &Tail}) {
    file->Fd = ::open(file->Path.c_str(), O_RDWR | O_CLOEXEC);
    // A folder the user may only read still shows its medium.
    if (file->Fd < 0 && (errno == EACCES || errno == EROFS)) file->Fd = ::open(file->Path.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing file is no error: Descriptor creates it on the first write.
    if (file->Fd < 0 && errno != ENOENT) return FileError("open", file->Path);
  }
  return {};
}

Result<void> SectorStore::Restore(std::int64_t start, std::int64_t end, std::uint32_t length) {
  if (start < FirstLba || end <= start || end > EndLba || length == 0 || length > MaxSectorBytes)
    return MakeError("bad run of written sectors");
  for (const File* file : {&Head, &Tail}) {
    // The tail file is needed only by runs longer than 2048 bytes.
    if (file->Fd < 0 && (file == &Head || length > HeadBytes))
      return MakeError((file->Path.empty() ? std::string("a sector file") : file->Path) + " is missing");
  }
  Mark(start, end, length);
  return {};
}

bool SectorStore::FilesStillAtTheirPaths() const {
  // A store in memory has no paths to check and answers false.
  if (Head.Path.empty()) return false;
  for (const File* file : {&Head, &Tail}) {
    if (file->Fd < 0) continue;  // nothing of ours there yet
    struct stat open {}, named {};
    if (::fstat(file->Fd, &open) != 0 || ::stat(file->Path.c_str(), &named) != 0) return false;
    // The same path now naming another device or inode means the file was replaced.
    if (open.st_dev != named.st_dev || open.st_ino != named.st_ino) return false;
  }
  return true;
}

Result<void> SectorStore::CopyTo(SectorStore& target) const {
  constexpr std::int64_t Batch = 64;
  // Room for 64 sectors of the largest length; each batch packs its sectors at run.Length apart so
  // one Write takes them.
  std::vector<std::uint8_t> buffer(Batch * MaxSectorBytes);
  for (const auto& [start, run] : Runs) {
    for (std::int64_t lba = start; lba < run.End; lba += Batch) {
      const std::int64_t count = std::min(Batch, run.End - lba);
      for (std::int64_t i = 0; i < count; ++i) {
        if (!Read(lba + i, std::span(buffer).subspan(std::size_t(i) * run.Length, run.Length)))
          return FileError("read", Head.Path);
      }
      if (auto done = target.Write(lba, count, run.Length, buffer); !done) return done;
    }
  }
  return {};
}

}  // namespace velmarond::vrec
