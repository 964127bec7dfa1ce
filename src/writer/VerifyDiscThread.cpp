#include "writer/VerifyDiscThread.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "image/FileTable.h"
#include "writer/MD5Stream.h"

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
  ssize_t Read(std::uint8_t* buffer, std::size_t bytes) {
    for (;;) {
      const ssize_t got = ::read(Fd, buffer, bytes);
      if (got >= 0 || errno != EINTR) return got;
    }
  }

 private:
  int Fd;
};

}  // namespace

TVerifyDiscThread::TVerifyDiscThread(image::TVerifyJob job) : Job(std::move(job)) {
  DiscResults.resize(Job.Items.size());
  for (std::size_t i = 0; i < ReadAheadPieces; ++i) Spare.push_back(std::make_unique<std::uint8_t[]>(PieceBytes));
  Job.VerifiedSectors->store(0);
  Job.Drive->Statistics.ClearRing();
  Reader = std::thread([this] { ReadDisc(); });
  Digester = std::thread([this] { DigestDisc(); });
  Worker = std::thread([this] { Run(); });
}

TVerifyDiscThread::~TVerifyDiscThread() { Join(); }

// The abort flag is set by the owner without the lock, so waits look at it again every few milliseconds.
template <typename Predicate>
void TVerifyDiscThread::WaitFor(std::unique_lock<std::mutex>& lock, Predicate ready) {
  while (!ready()) Changed.wait_for(lock, std::chrono::milliseconds(20));
}

void TVerifyDiscThread::Join() {
  for (std::thread* thread : {&Worker, &Digester, &Reader}) {
    if (thread->joinable()) thread->join();
  }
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

void TVerifyDiscThread::DigestDisc() {
  TMD5Stream stream;
  std::size_t current = SIZE_MAX;
  std::uint64_t remaining = 0;
  auto publish = [this](std::size_t item, std::optional<std::string> digest) {
    {
      std::lock_guard lock(Guard);
      DiscResults[item].Done = true;
      DiscResults[item].Digest = std::move(digest);
    }
    Changed.notify_all();
  };
  auto countSectors = [this](std::uint64_t bytes) {
    Job.VerifiedSectors->fetch_add(static_cast<std::uint32_t>(image::SectorCount(bytes)));
  };
  for (;;) {
    Piece piece;
    {
      std::unique_lock lock(Guard);
      WaitFor(lock, [this] { return Stopping || !Filled.empty() || Aborted(); });
      if (Filled.empty() || Aborted()) return;
      piece = std::move(Filled.front());
      Filled.pop_front();
    }
    if (piece.Item != current) {
      current = piece.Item;
      remaining = Job.Items[current].Size;
      stream.Reset();
    }
    if (piece.Failed) {
      countSectors(remaining);
      publish(current, std::nullopt);
      continue;
    }
    stream.Write(piece.Bytes.get(), piece.Length);
    countSectors(piece.Length);
    remaining -= piece.Length;
    {
      std::lock_guard lock(Guard);
      Spare.push_back(std::move(piece.Bytes));
    }
    Changed.notify_all();
    if (remaining == 0) publish(current, stream.FinishText());
  }
}

std::optional<std::string> TVerifyDiscThread::SourceDigest(const image::TVerifyItem& item) {
  if (item.SourceDigest != nullptr && !item.SourceDigest->empty()) return *item.SourceDigest;
  SourceFile file(item.SourcePath);
  if (!file.IsOpen()) return std::nullopt;
  auto buffer = std::make_unique<std::uint8_t[]>(SourcePieceBytes);
  TMD5Stream stream;
  for (;;) {
    const ssize_t got = file.Read(buffer.get(), SourcePieceBytes);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    stream.Write(buffer.get(), static_cast<std::size_t>(got));
    if (Aborted()) return std::nullopt;
  }
  std::string digest = stream.FinishText();
  if (item.SourceDigest != nullptr) *item.SourceDigest = digest;
  return digest;
}

std::optional<std::string> TVerifyDiscThread::WaitDiscDigest(std::size_t item) {
  std::unique_lock lock(Guard);
  WaitFor(lock, [&] { return DiscResults[item].Done || Aborted() || Stopping; });
  return DiscResults[item].Done ? DiscResults[item].Digest : std::nullopt;
}

void TVerifyDiscThread::Run() {
  bool anyFailed = false;
  for (std::size_t i = 0; i < Job.Items.size() && !Aborted(); ++i) {
    const image::TVerifyItem& item = Job.Items[i];
    image::TVerifyOutcome outcome;
    if (item.Size == 0) {
      // An empty source still has to exist: a source deleted since the burn is reported, not passed.
      SourceFile file(item.SourcePath);
      outcome = file.IsOpen() ? image::TVerifyOutcome::Equal : image::TVerifyOutcome::SourceUnreadable;
      if (item.SourceDigest != nullptr && file.IsOpen()) *item.SourceDigest = EmptyDigest;
    } else {
      const std::optional<std::string> source = SourceDigest(item);
      const std::optional<std::string> disc = WaitDiscDigest(i);
      if (Aborted()) break;
      outcome = !source ? image::TVerifyOutcome::SourceUnreadable
                : !disc ? image::TVerifyOutcome::DiscUnreadable
                : *source == *disc ? image::TVerifyOutcome::Equal
                                   : image::TVerifyOutcome::Differs;
    }
    if (outcome != image::TVerifyOutcome::Equal) anyFailed = true;
    Job.FileDone(i, outcome);
  }
  const bool aborted = Aborted();
  Stop();
  if (aborted) Job.Status->store(image::TEngineStatus::Aborted);
  // The reader and the digester end before the drive is handed back.
  Reader.join();
  Digester.join();
  Job.Status->store(image::TEngineStatus::Idle);
  Job.Finished(anyFailed, aborted);
}

}  // namespace velmarond::writer
