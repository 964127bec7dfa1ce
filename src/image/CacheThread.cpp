#include "image/CacheThread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "device/ThreadPriority.h"
#include "image/IsoStructs.h"

namespace velmarond::image {
namespace {

// Files from this size on get the kernel's sequential read-ahead; smaller ones are read in one go.
constexpr std::uint64_t SequentialHintBytes = 1 << 20;

Error ReadError(const std::string& path, const std::string& reason) {
  return MakeError("Error reading file \"" + path + "\": " + reason, ErrorOpeningFile);
}

}  // namespace

std::string OpeningFileText(const std::string& path) {
  return path.empty() ? "Error opening file" : "Error opening file \"" + path + "\"";
}

std::string CreatingFileText(const std::string& path) {
  return path.empty() ? "Error creating file" : "Error creating file \"" + path + "\"";
}

void TCacheThread::TSourceFolder::Close() {
  if (Fd >= 0) ::close(Fd);
  Fd = -1;
  Path.clear();
}

TCacheThread::TCacheThread(TEngineState& state, TCacheQueue& queue, TWriteProgress& progress, TEngineErrors& errors)
    : State(state), Queue(queue), Progress(progress), Errors(errors) {}

TCacheThread::~TCacheThread() { Join(); }

void TCacheThread::Start() {
  Worker = std::thread([this] {
    // Below normal priority, so that the window and other programs keep their pace; a priority the system
    // does not lower leaves the thread at the one it started with.
    (void)device::StartBelowNormal(ThreadName);
    Run();
  });
}

void TCacheThread::Join() {
  if (Worker.joinable()) Worker.join();
}

void TCacheThread::Run() {
  auto produced = Produce();
  if (!produced) {
    // An abort already carries its code; any other stop names its cause and stops the writer too.
    if (produced.GetError().Code != ErrorAborted) Errors.Set(produced.GetError().Code, produced.GetError().Text);
    Queue.Abort();
  }
  Folder.Close();
  State.Header.clear();
  State.Header.shrink_to_fit();
  Queue.FinishProducing();
}

Result<void> TCacheThread::CommitIfFull() {
  if (Fill < CacheBlockBytes) return {};
  Block.Bytes = CacheBlockBytes;
  Block.FileIndex = CurrentIndex;
  if (!Queue.Commit(std::move(Block))) return MakeError(AbortedText(), ErrorAborted);
  Block = Queue.NewBlock();
  Fill = 0;
  return {};
}

Result<void> TCacheThread::Append(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t piece = std::min<std::size_t>(bytes.size(), CacheBlockBytes - Fill);
    std::memcpy(Block.Data.get() + Fill, bytes.data(), piece);
    Fill += static_cast<std::uint32_t>(piece);
    Produced += piece;
    bytes = bytes.subspan(piece);
    if (auto committed = CommitIfFull(); !committed) return committed;
  }
  return {};
}

Result<void> TCacheThread::AppendZeros(std::uint64_t bytes) {
  while (bytes > 0) {
    const std::uint32_t piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, CacheBlockBytes - Fill));
    std::memset(Block.Data.get() + Fill, 0, piece);
    Fill += piece;
    Produced += piece;
    bytes -= piece;
    if (auto committed = CommitIfFull(); !committed) return committed;
  }
  return {};
}

Result<void> TCacheThread::CheckPosition(std::uint64_t sector, const char* what) const {
  if (Produced == sector * SectorBytes) return {};
  return MakeError(std::string(NotPreparedText()) + "(" + what + " does not match the layout)", ErrorNotPrepared);
}

// Reads exactly `bytes` bytes from `offset` on straight into the blocks; a file that ends early or
// cannot be read stops the image, since its extent would otherwise hold garbage.
Result<void> TCacheThread::ReadInto(const TSourceFile& source, std::uint64_t offset, std::uint64_t bytes) {
  while (bytes > 0) {
    if (Fill == 0 && bytes >= 2 * CacheBlockBytes) {
      auto gathered = ReadBlocks(source, offset, bytes);
      if (!gathered) return gathered.GetError();
      offset += *gathered;
      bytes -= *gathered;
      continue;
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, CacheBlockBytes - Fill));
    const ssize_t got = ::pread(source.Fd(), Block.Data.get() + Fill, want, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return ReadError(source.Path(), std::strerror(errno));
    }
    if (got == 0) return ReadError(source.Path(), "the file is shorter than when it was added");
    Fill += static_cast<std::uint32_t>(got);
    Produced += static_cast<std::uint64_t>(got);
    offset += static_cast<std::uint64_t>(got);
    bytes -= static_cast<std::uint64_t>(got);
    if (auto committed = CommitIfFull(); !committed) return committed;
  }
  return {};
}

// Large files are read several blocks at a time, straight into the blocks, as a copy tool would.
Result<std::uint64_t> TCacheThread::ReadBlocks(const TSourceFile& source, std::uint64_t offset, std::uint64_t bytes) {
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(bytes / CacheBlockBytes, ReadBatchBlocks));
  std::vector<TCacheBlock> blocks;
  blocks.reserve(count);
  blocks.push_back(std::move(Block));
  while (blocks.size() < count) blocks.push_back(Queue.NewBlock());
  std::vector<iovec> parts(count);
  for (std::size_t i = 0; i < count; ++i) parts[i] = {blocks[i].Data.get(), CacheBlockBytes};
  ssize_t got = -1;
  do {
    got = ::preadv(source.Fd(), parts.data(), static_cast<int>(count), static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    Block = std::move(blocks.front());
    return ReadError(source.Path(), got < 0 ? std::strerror(errno) : "the file is shorter than when it was added");
  }
  const auto full = static_cast<std::size_t>(got) / CacheBlockBytes;
  Fill = static_cast<std::uint32_t>(static_cast<std::size_t>(got) % CacheBlockBytes);
  Produced += static_cast<std::uint64_t>(got);
  for (std::size_t i = 0; i < full; ++i) {
    blocks[i].Bytes = CacheBlockBytes;
    blocks[i].FileIndex = CurrentIndex;
    if (!Queue.Commit(std::move(blocks[i]))) return MakeError(AbortedText(), ErrorAborted);
  }
  Block = full < count ? std::move(blocks[full]) : Queue.NewBlock();
  for (std::size_t i = full + 1; i < count; ++i) Queue.Recycle(std::move(blocks[i]));
  return static_cast<std::uint64_t>(got);
}

// The next file of the same folder is opened relative to it: a tree of small files would otherwise
// spend a good part of its time looking up the same folders again for every file.
int TCacheThread::FolderFd(std::string_view folder) {
  if (folder != Folder.Path) {
    Folder.Close();
    Folder.Path.assign(folder);
    Folder.Fd = ::open(Folder.Path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  return Folder.Fd;
}

Result<std::shared_ptr<const TSourceFile>> TCacheThread::OpenSource(const std::string& path) {
  const auto slash = path.rfind('/');
  const bool inFolder = slash != std::string::npos && slash > 0 && FolderFd({path.data(), slash}) >= 0;
  const int fd = inFolder ? ::openat(Folder.Fd, path.c_str() + slash + 1, O_RDONLY | O_CLOEXEC)
                          : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return MakeError(OpeningFileText(path) + ": " + std::strerror(errno), ErrorOpeningFile);
  return std::make_shared<const TSourceFile>(fd, path);
}

// The whole blocks of a file after its first `head` bytes that the writer may copy straight from the
// source. Smaller files go through blocks: one read costs less than a copy of their own. The minimum
// also bounds the source files the queued extents keep open to the block limit / 32, plus two.
std::uint64_t TCacheThread::SourceExtentBytes(std::uint64_t head, std::uint64_t size) const {
  if (!Queue.TakesSourceExtents() || size <= head) return 0;
  const std::uint64_t blocks = (size - head) / CacheBlockBytes;
  const std::uint64_t minimum = std::max<std::uint64_t>(ReadBatchBlocks, Queue.BlockLimit() / 32);
  return blocks >= minimum ? blocks * CacheBlockBytes : 0;
}

Result<void> TCacheThread::CommitSourceExtents(const std::shared_ptr<const TSourceFile>& source, std::uint64_t offset,
                                               std::uint64_t bytes) {
  for (const std::uint64_t end = offset + bytes; offset < end; offset += CacheBlockBytes) {
    TCacheBlock extent;
    extent.Bytes = CacheBlockBytes;
    extent.FileIndex = CurrentIndex;
    extent.Source = source;
    extent.SourceOffset = offset;
    if (!Queue.Commit(std::move(extent))) return MakeError(AbortedText(), ErrorAborted);
    Produced += CacheBlockBytes;
  }
  return {};
}

Result<void> TCacheThread::StreamFile(TFileEntry& entry) {
  auto opened = OpenSource(entry.SourcePath);
  if (!opened) return opened.GetError();
  const std::shared_ptr<const TSourceFile> source = std::move(*opened);
  // The layout gave the file its size: one that has grown since would be cut short on the disc
  // without a word, one that has shrunk would not fill its extent.
  struct stat now {};
  if (::fstat(source->Fd(), &now) == 0 && S_ISREG(now.st_mode) && static_cast<std::uint64_t>(now.st_size) != entry.Size)
    return ReadError(source->Path(), static_cast<std::uint64_t>(now.st_size) > entry.Size
                                         ? "the file is longer than when it was added"
                                         : "the file is shorter than when it was added");
  if (entry.Size >= SequentialHintBytes) ::posix_fadvise(source->Fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
  Progress.ReadingFileIndex = entry.DataIndex;
  Progress.SectorsRead += static_cast<std::uint32_t>(SectorCount(entry.Size));
  CurrentIndex = entry.DataIndex;
  // The part that completes the current block comes first, so that extents start on a block boundary.
  const std::uint64_t head = std::min<std::uint64_t>(entry.Size, (CacheBlockBytes - Fill) % CacheBlockBytes);
  std::uint64_t offset = 0;
  if (const std::uint64_t extents = SourceExtentBytes(head, entry.Size); extents > 0) {
    if (auto read = ReadInto(*source, 0, head); !read) return read;
    if (auto committed = CommitSourceExtents(source, head, extents); !committed) return committed;
    offset = head + extents;
  }
  if (auto read = ReadInto(*source, offset, entry.Size - offset); !read) return read;
  const std::uint64_t tail = SectorCount(entry.Size) * SectorBytes - entry.Size;
  return AppendZeros(tail);
}

Result<void> TCacheThread::Produce() {
  Block = Queue.NewBlock();
  if (auto header = Append(State.Header); !header) return header;
  if (auto at = CheckPosition(State.Layout.HeaderSectors, "header"); !at) return at;
  for (IImageExtension* extension : State.Extensions) {
    if (!extension->Enabled(State)) continue;
    if (auto streamed = extension->StreamBeforeFileData(State, *this); !streamed) return streamed;
  }
  if (auto at = CheckPosition(State.Layout.FileDataStart, "extension data"); !at) return at;

  const auto& files = State.Table.FilesInOrder();
  for (std::size_t index = 0; index < files.size(); ++index) {
    TFileEntry& entry = *files[index];
    entry.DataIndex = static_cast<std::uint32_t>(index);
    if (entry.IsDirectory() || entry.Imported || entry.Size == 0 || entry.SourcePath.empty()) continue;
    if (entry.SharesDataOf != nullptr) continue;  // a hard link: its data went out with the first link
    if (auto streamed = StreamFile(entry); !streamed) return streamed;
  }
  if (auto at = CheckPosition(std::uint64_t{State.Layout.FileDataStart} + State.Layout.FileDataSectors, "file data"); !at)
    return at;

  // Zeros up to the volume size; the extensions get a last look at the final sector.
  const std::uint64_t total = std::uint64_t{State.Layout.VolumeSize} * SectorBytes;
  const std::uint64_t beforeLast = total - Produced;
  if (beforeLast == 0) return {};
  if (beforeLast > CacheBlockBytes - Fill) {
    if (auto zeros = AppendZeros(beforeLast - (CacheBlockBytes - Fill)); !zeros) return zeros;
  }
  std::memset(Block.Data.get() + Fill, 0, CacheBlockBytes - Fill);
  for (IImageExtension* extension : State.Extensions) {
    if (extension->Enabled(State))
      extension->FinishLastSector(State, {Block.Data.get() + CacheBlockBytes - SectorBytes, SectorBytes});
  }
  Produced += CacheBlockBytes - Fill;
  Fill = CacheBlockBytes;
  return CommitIfFull();
}

}  // namespace velmarond::image
