#include "writer/ImageFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "image/WriteProgress.h"

namespace velmarond::writer {
namespace {

constexpr std::size_t BufferBytes = image::CacheBlockBytes;

// Comparing the bytes with themselves one byte further on checks them all with the library's vector code.
bool IsAllZero(std::span<const std::uint8_t> bytes) {
  return !bytes.empty() && bytes[0] == 0 && std::memcmp(bytes.data(), bytes.data() + 1, bytes.size() - 1) == 0;
}

Error ReadError(const image::TSourceFile& source, const std::string& reason) {
  return MakeError("Error reading file \\" + source.Path() + "\\: " + reason, image::ErrorOpeningFile);
}

Error ShortFileError(const image::TSourceFile& source) {
  return ReadError(source, "the file is shorter than when it was added");
}

// The kernel cannot copy between these two files (different file systems, a file system or kernel
// without the operation); the bytes then go through our buffer, as they would with read and write.
bool KernelCopyUnsupported(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

}  // namespace

TImageFile::TImageFile(int fd, std::string path) : Fd(fd), Path(std::move(path)) {}

TImageFile::~TImageFile() {
  if (Fd >= 0) ::close(Fd);
}

Error TImageFile::WriteError(int error) const {
  return MakeError("Error writing file \"" + Path + "\": " + std::strerror(error), image::ErrorCreatingFile);
}

// Blocks of zeros (padding, holes of sparse sources) become holes of the ISO file too.
Result<void> TImageFile::Append(std::span<const std::uint8_t> bytes) {
  if (IsAllZero(bytes)) return Skip(bytes.size());
  return WriteAll(bytes);
}

// Callers hand over one 64 KiB block at a time, never a gathered batch: a buffered write gets page-cache
// folios as large as the write, and on the machines measured in bench/ large folios took several times
// longer to fill than 64 KiB ones.
Result<void> TImageFile::WriteAll(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(Fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return WriteError(errno);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  PendingHole = false;
  return {};
}

Result<void> TImageFile::Skip(std::uint64_t bytes) {
  if (::lseek(Fd, static_cast<off_t>(bytes), SEEK_CUR) < 0) return WriteError(errno);
  PendingHole = true;
  return {};
}

// Only the data of a sparse source is copied; its holes stay holes in the image.
Result<void> TImageFile::AppendFromSource(const image::TSourceFile& source, std::uint64_t offset, std::uint64_t bytes) {
  while (bytes > 0) {
    auto data = DataBefore(source, offset, bytes);
    if (!data) return data.GetError();
    if (*data > 0) {
      if (auto copied = CopyData(source, offset, *data); !copied) return copied;
      offset += *data;
      bytes -= *data;
      continue;
    }
    auto hole = HoleBefore(source, offset, bytes);
    if (!hole) return hole.GetError();
    if (auto skipped = Skip(*hole); !skipped) return skipped;
    offset += *hole;
    bytes -= *hole;
  }
  return {};
}

// How many of the `bytes` bytes from `offset` on are data before the next hole; 0 inside a hole.
Result<std::uint64_t> TImageFile::DataBefore(const image::TSourceFile& source, std::uint64_t offset,
                                             std::uint64_t bytes) const {
  const off_t hole = ::lseek(source.Fd(), static_cast<off_t>(offset), SEEK_HOLE);
  if (hole < 0) {
    if (errno == ENXIO) return ShortFileError(source);
    return bytes;  // no hole information: all of it counts as data, and the copy finds out the rest
  }
  return std::min<std::uint64_t>(static_cast<std::uint64_t>(hole) - offset, bytes);
}

// How many of the `bytes` bytes from `offset` on, where a hole starts, are that hole.
Result<std::uint64_t> TImageFile::HoleBefore(const image::TSourceFile& source, std::uint64_t offset,
                                             std::uint64_t bytes) const {
  const off_t data = ::lseek(source.Fd(), static_cast<off_t>(offset), SEEK_DATA);
  if (data >= 0) return std::min<std::uint64_t>(static_cast<std::uint64_t>(data) - offset, bytes);
  if (errno != ENXIO) return ReadError(source, std::strerror(errno));
  // The hole runs to the end of the file, which must still reach as far as the file did when it was added.
  struct stat info {};
  if (::fstat(source.Fd(), &info) != 0) return ReadError(source, std::strerror(errno));
  if (static_cast<std::uint64_t>(info.st_size) < offset + bytes) return ShortFileError(source);
  return bytes;
}

Result<void> TImageFile::CopyData(const image::TSourceFile& source, std::uint64_t offset, std::uint64_t bytes) {
  while (KernelCopy && bytes > 0) {
    auto from = static_cast<off_t>(offset);
    const ssize_t copied = ::copy_file_range(source.Fd(), &from, Fd, nullptr, bytes, 0);
    if (copied > 0) {
      offset += static_cast<std::uint64_t>(copied);
      bytes -= static_cast<std::uint64_t>(copied);
      PendingHole = false;
      continue;
    }
    if (copied < 0 && errno == EINTR) continue;
    if (copied < 0 && KernelCopyUnsupported(errno)) KernelCopy = false;
    // Anything else (an early end, a read or write error): the copy through the buffer tells which
    // side failed, with the error code of that side.
    break;
  }
  return bytes == 0 ? Result<void>{} : CopyThroughBuffer(source, offset, bytes);
}

Result<void> TImageFile::CopyThroughBuffer(const image::TSourceFile& source, std::uint64_t offset, std::uint64_t bytes) {
  if (!Buffer) Buffer = std::make_unique<std::uint8_t[]>(BufferBytes);
  while (bytes > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, BufferBytes));
    const ssize_t got = ::pread(source.Fd(), Buffer.get(), want, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return ReadError(source, std::strerror(errno));
    }
    if (got == 0) return ShortFileError(source);
    if (auto appended = Append({Buffer.get(), static_cast<std::size_t>(got)}); !appended) return appended;
    offset += static_cast<std::uint64_t>(got);
    bytes -= static_cast<std::uint64_t>(got);
  }
  return {};
}

Result<void> TImageFile::Close() {
  Result<void> closed;
  if (PendingHole) {
    const off_t end = ::lseek(Fd, 0, SEEK_CUR);
    if (end < 0 || ::ftruncate(Fd, end) != 0) closed = WriteError(errno);
  }
  if (::close(std::exchange(Fd, -1)) != 0 && closed) closed = WriteError(errno);
  return closed;
}

}  // namespace velmarond::writer
