#pragma once
// The bytes of written sectors, kept in two sparse files: the first 2048 bytes of every sector at a
// place fixed by its address in the head file, the rest of longer (raw CD) sectors in the tail file.
// A write of N sectors is one or two system calls and costs what it writes; unwritten areas cost
// nothing. Which sectors are written, and how long each is, is kept beside the files as extents (runs
// of sectors of one length), which the recorder's state file lists. A store whose files are not
// attached to a folder keeps them in memory.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "device/Result.h"

namespace velmarond::vrec {

inline constexpr std::size_t MaxSectorBytes = 2352;

class SectorStore {
 public:
  // The addresses a store can hold: from the earliest a CD's time code can name (lead-in) to the end of
  // a 32-bit address.
  static constexpr std::int64_t FirstLba = -45150;
  static constexpr std::int64_t EndLba = 0x7FFFFFFF;

  struct Extent {
    std::int64_t End = 0;      // one past the last sector of the run
    std::uint32_t Length = 0;  // bytes of each sector
  };

  SectorStore() = default;
  SectorStore(SectorStore&& other) noexcept;
  SectorStore& operator=(SectorStore&& other) noexcept;
  SectorStore(const SectorStore&) = delete;
  SectorStore& operator=(const SectorStore&) = delete;
  ~SectorStore();

  // Stores `count` sectors of `length` bytes each (1 to MaxSectorBytes), taken one after another from
  // bytes; later writes of the same sectors replace them. Fails when the files cannot be written.
  Result<void> Write(std::int64_t lba, std::int64_t count, std::uint32_t length, std::span<const std::uint8_t> bytes);
  // The stored bytes of a sector, zeros for the rest of out; the stored length (0: unwritten), or none
  // when the files cannot be read.
  std::optional<std::size_t> Read(std::int64_t lba, std::span<std::uint8_t> out) const;
  // The first 2048 bytes of each of `count` sectors from lba into out, 2048 bytes a sector.
  bool ReadHeads(std::int64_t lba, std::int64_t count, std::span<std::uint8_t> out) const;
  // The run of written sectors that holds lba.
  std::optional<Extent> ExtentAt(std::int64_t lba) const;
  bool IsWritten(std::int64_t lba) const { return ExtentAt(lba).has_value(); }
  // One past the highest written sector, or `none` when nothing is written.
  std::int64_t End(std::int64_t none) const;
  // Forgets every sector and gives the files' space back.
  void Clear();
  // Puts what was written on the disk the files live on (nothing to do for a medium in memory).
  Result<void> Flush();
  // Every run of written sectors, by first sector.
  const std::map<std::int64_t, Extent>& Extents() const { return Runs; }

  // Persistence. Attach binds the store to files in a folder (opened when they exist, created by the
  // first write); Restore marks a run as written without storing bytes, for the extents a state file
  // lists over attached files.
  Result<void> Attach(const std::string& headPath, const std::string& tailPath);
  Result<void> Restore(std::int64_t start, std::int64_t end, std::uint32_t length);
  // The head file this store is attached to; empty while its files are in memory.
  const std::string& HeadPath() const { return Head.Path; }
  // Whether the attached files are still the ones at their paths (another process may have replaced
  // the medium and removed them).
  bool FilesStillAtTheirPaths() const;
  // Writes every stored sector into `target`.
  Result<void> CopyTo(SectorStore& target) const;

 private:
  struct File {
    std::string Path;  // empty: in memory
    mutable int Fd = -1;
    std::int64_t Unstarted = 0;  // bytes written since the disk's write-back was last started
    ~File();
    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
  };
  enum class Access { Read, Write };
  int Descriptor(const File& file, Access access) const;
  void Mark(std::int64_t start, std::int64_t end, std::uint32_t length);

  File Head, Tail;
  std::map<std::int64_t, Extent> Runs;
};

}  // namespace velmarond::vrec
