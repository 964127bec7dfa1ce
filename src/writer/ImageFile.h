#pragma once
// The ISO file being saved. Blocks of zeros become holes; runs of source files are copied inside the
// kernel (copy_file_range), so their bytes are neither read into nor written from our memory.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "device/Result.h"
#include "image/CacheQueue.h"

namespace velmarond::writer {

class TImageFile {
 public:
  // Takes over `fd`, open for writing at offset 0; `path` names it in error texts.
  TImageFile(int fd, std::string path);
  ~TImageFile();
  TImageFile(const TImageFile&) = delete;
  TImageFile& operator=(const TImageFile&) = delete;

  // Errors carry the engine's codes: a source that cannot be read (or ends early) gives
  // image::ErrorOpeningFile with its path, a failed write image::ErrorCreatingFile.
  Result<void> Append(std::span<const std::uint8_t> bytes);
  Result<void> AppendFromSource(const image::TSourceFile& source, std::uint64_t offset, std::uint64_t bytes);
  // Gives a trailing hole its length and closes the file.
  Result<void> Close();

  // The kernel refused copy_file_range for this pair of files; copies go through a buffer now.
  bool KernelCopyRefused() const { return !KernelCopy; }

 private:
  Result<void> CopyData(const image::TSourceFile& source, std::uint64_t offset, std::uint64_t bytes);
  Result<void> CopyThroughBuffer(const image::TSourceFile& source, std::uint64_t offset, std::uint64_t bytes);
  Result<std::uint64_t> DataBefore(const image::TSourceFile& source, std::uint64_t offset, std::uint64_t bytes) const;
  Result<std::uint64_t> HoleBefore(const image::TSourceFile& source, std::uint64_t offset, std::uint64_t bytes) const;
  Result<void> WriteAll(std::span<const std::uint8_t> bytes);
  Result<void> Skip(std::uint64_t bytes);
  Error WriteError(int error) const;

  int Fd;
  std::string Path;
  bool PendingHole = false;  // the file ends in a hole, which gives it no length by itself
  bool KernelCopy = true;
  std::unique_ptr<std::uint8_t[]> Buffer;  // for copies the kernel will not do
};

}  // namespace velmarond::writer
