#include "writer/VerifyDiscThread.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "image/FileTable.h"
#include "writer/MD5Stream.h"
#include "device/ThreadPriority.h"

namespace velmarond::writer {

namespace {

constexpr std::uint32_t SectorBytes = 2048;
constexpr std::uint32_t PieceBytes = TVerifyDiscThread::ReadSectors * SectorBytes;
// The comparison text of an empty file: nothing is read on either side.
const std::string EmptyDigest = "-";

class SourceFile {
 public:
  explicit SourceFile(const std::string& path) : Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (Fd >= 0) ::posix_fadvise(Fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  ~SourceFile() {
    if (Fd >= 0) ::close(Fd);
  }
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;
  bool IsOpen() const { return Fd >= 0; }
  // Fills `bytes` unless the file ends first; the count read, or -1 on an error.
  ssize_t ReadFull(std::uint8_t* buffer, std::size_t bytes) {
    std::size_t done = 0;
    while (done < bytes) {
      const ssize_t got = ::read(Fd, buffer + done, bytes - done);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return -1;
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
  }

 private:
  int Fd;
};

}  // namespace

TVerifyDiscThread::TVerifyDiscThread(image::TVerifyJob job) : Job(std::move(job)) {
  for (std::size_t i = 0; i < ReadAheadPieces; ++i) Spare.push_back(std::make_unique<std::uint8_t[]>(PieceBytes));
  Job.VerifiedSectors->store(0);
  Job.Drive->Statistics.ClearRing();
  // Both halves of the verification run below normal priority. One the system does not lower runs at
  // the priority it started with: that is no reason to refuse the verification.
  Reader = std::thread([this] {
    (void)device::StartBelowNormal(ReaderThreadName);
    ReadDisc();
  });
  Worker = std::thread([this] {
    (void)device::StartBelowNormal(CompareThreadName);
    Run();
  });
}

TVerifyDiscThread::~TVerifyDiscThread() { Join(); }

void TVerifyDiscThread::Join() {
  if (Worker.joinable()) Worker.join();
}

// The abort flag is set by the owner without the lock, so waits look at it again every few milliseconds.
template <typename Predicate>
void TVerifyDiscThread::WaitFor(std::unique_lock<std::mutex>& lock, Predicate ready) {
  while (!ready()) Changed.wait_for(lock, std::chrono::milliseconds(20));
}

void TVerifyDiscThread::Stop() {
  {
    std::lock_guard lock(Guard);
    Stopping = true;
  }
  Changed.notify_all();
}

void TVerifyDiscThread::ReadDisc() {
  for (std::size_t item = 0; item < Job.Items.size(); ++item) {
    std::uint32_t lba = Job.Items[item].Lba;
    std::uint64_t remaining = Job.Items[item].Size;
    while (remaining > 0) {
      std::unique_ptr<std::uint8_t[]> buffer;
      {
        std::unique_lock lock(Guard);
        WaitFor(lock, [this] { return Stopping || !Spare.empty() || Aborted(); });
        if (Stopping || Aborted()) return;
        buffer = std::move(Spare.back());
        Spare.pop_back();
      }
      const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(remaining, PieceBytes));
      const auto sectors = static_cast<std::uint16_t>((length + SectorBytes - 1) / SectorBytes);
      Piece piece;
      piece.Item = item;
      const bool read = Job.Drive->Read10(lba, sectors, std::span<std::uint8_t>(buffer.get(), PieceBytes));
      if (read) {
        piece.Bytes = std::move(buffer);
        piece.Length = length;
      } else {
        piece.Failed = true;
      }
      {
        std::lock_guard lock(Guard);
        if (!read) Spare.push_back(std::move(buffer));
        Filled.push_back(std::move(piece));
      }
      Changed.notify_all();
      // The rest of a file whose sectors cannot be read is not asked for: it differs anyway.
      if (!read) break;
      lba += sectors;
      remaining -= length;
    }
  }
}

std::optional<TVerifyDiscThread::Piece> TVerifyDiscThread::NextPiece() {
  std::unique_lock lock(Guard);
  WaitFor(lock, [this] { return !Filled.empty() || Aborted(); });
  if (Aborted()) return std::nullopt;
  Piece piece = std::move(Filled.front());
  Filled.pop_front();
  return piece;
}

void TVerifyDiscThread::Recycle(Piece& piece) {
  if (!piece.Bytes) return;
  {
    std::lock_guard lock(Guard);
    Spare.push_back(std::move(piece.Bytes));
  }
  Changed.notify_all();
}

image::TVerifyOutcome TVerifyDiscThread::Compare(std::size_t index) {
  const image::TVerifyItem& item = Job.Items[index];
  const bool digestKept = item.SourceDigest != nullptr && !item.SourceDigest->empty();
  std::optional<SourceFile> file;
  if (!digestKept) file.emplace(item.SourcePath);
  bool sourceReadable = digestKept || file->IsOpen();
  bool equal = true;
  bool discReadable = true;
  TMD5Stream sourceDigest, discDigest;
  auto sourceBuffer = std::make_unique<std::uint8_t[]>(PieceBytes);
  std::uint64_t remaining = item.Size;
  while (remaining > 0) {
    std::optional<Piece> piece = NextPiece();
    if (!piece) return image::TVerifyOutcome::NotCompared;
    if (piece->Failed) {
      Job.VerifiedSectors->fetch_add(static_cast<std::uint32_t>(image::SectorCount(remaining)));
      discReadable = false;
      break;
    }
    if (digestKept) {
      discDigest.Write(piece->Bytes.get(), piece->Length);
    } else if (sourceReadable) {
      // The source's bytes are digested for later verifications and compared with the disc's at once.
      const ssize_t got = file->ReadFull(sourceBuffer.get(), piece->Length);
      if (got < 0) {
        sourceReadable = false;
      } else {
        sourceDigest.Write(sourceBuffer.get(), static_cast<std::size_t>(got));
        equal = equal && static_cast<std::uint32_t>(got) == piece->Length &&
                std::memcmp(sourceBuffer.get(), piece->Bytes.get(), piece->Length) == 0;
      }
    }
    Job.VerifiedSectors->fetch_add(piece->Length / SectorBytes + (piece->Length % SectorBytes ? 1 : 0));
    remaining -= piece->Length;
    Recycle(*piece);
  }
  if (digestKept) {
    if (!discReadable) return image::TVerifyOutcome::DiscUnreadable;
    return discDigest.FinishText() == *item.SourceDigest ? image::TVerifyOutcome::Equal
                                                         : image::TVerifyOutcome::Differs;
  }
  // The digest covers the whole source: what follows the disc's copy (a source grown since) too.
  while (sourceReadable) {
    const ssize_t got = file->ReadFull(sourceBuffer.get(), PieceBytes);
    if (got < 0) sourceReadable = false;
    if (got <= 0) break;
    sourceDigest.Write(sourceBuffer.get(), static_cast<std::size_t>(got));
    equal = false;
    if (Aborted()) return image::TVerifyOutcome::NotCompared;
  }
  if (!sourceReadable) return image::TVerifyOutcome::SourceUnreadable;
  if (item.SourceDigest != nullptr) *item.SourceDigest = sourceDigest.FinishText();
  if (!discReadable) return image::TVerifyOutcome::DiscUnreadable;
  return equal ? image::TVerifyOutcome::Equal : image::TVerifyOutcome::Differs;
}

void TVerifyDiscThread::Run() {
  bool anyFailed = false;
  for (std::size_t i = 0; i < Job.Items.size() && !Aborted(); ++i) {
    const image::TVerifyItem& item = Job.Items[i];
    if (Job.CurrentFileId != nullptr) Job.CurrentFileId->store(static_cast<std::uint32_t>(item.FileId));
    image::TVerifyOutcome outcome;
    if (item.Size == 0) {
      // An empty source still has to exist: a source deleted since the burn is reported, not passed.
      SourceFile file(item.SourcePath);
      outcome = file.IsOpen() ? image::TVerifyOutcome::Equal : image::TVerifyOutcome::SourceUnreadable;
      if (item.SourceDigest != nullptr && file.IsOpen()) *item.SourceDigest = EmptyDigest;
    } else {
      outcome = Compare(i);
      if (outcome == image::TVerifyOutcome::NotCompared) break;
    }
    if (outcome != image::TVerifyOutcome::Equal) anyFailed = true;
    Job.FileDone(i, outcome);
  }
  const bool aborted = Aborted();
  Stop();
  if (aborted) Job.Status->store(image::TEngineStatus::Aborted);
  // The reader ends before the drive is handed back.
  Reader.join();
  Job.Status->store(image::TEngineStatus::Idle);
  Job.Finished(anyFailed, aborted);
}

}  // namespace velmarond::writer
