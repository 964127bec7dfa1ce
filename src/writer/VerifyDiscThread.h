#pragma once
// TVerifyDiscThread: compares files on the disc with their sources by MD5 digest. The disc is read
// ahead by a reader thread and digested by a second one while this thread digests the sources, so a
// verification takes about as long as the slower of the two sides, not their sum.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "image/DiscVerifier.h"

namespace velmarond::writer {

class TVerifyDiscThread final : public image::IDiscVerifier {
 public:
  static constexpr std::uint32_t ReadSectors = 32;  // one READ (10) of 64 KiB
  static constexpr std::size_t ReadAheadPieces = 64;
  static constexpr std::size_t SourcePieceBytes = 1 << 20;

  explicit TVerifyDiscThread(image::TVerifyJob job);
  ~TVerifyDiscThread() override;
  TVerifyDiscThread(const TVerifyDiscThread&) = delete;
  TVerifyDiscThread& operator=(const TVerifyDiscThread&) = delete;

  void Join() override;

 private:
  // A piece of one item's data read from the disc; no bytes when the read failed.
  struct Piece {
    std::size_t Item = 0;
    std::unique_ptr<std::uint8_t[]> Bytes;
    std::uint32_t Length = 0;
    bool Failed = false;
  };
  // The disc side of an item: its digest text, or none when its sectors could not be read.
  struct DiscResult {
    bool Done = false;
    std::optional<std::string> Digest;
  };

  void Run();
  void ReadDisc();
  void DigestDisc();
  std::optional<std::string> SourceDigest(const image::TVerifyItem& item);
  std::optional<std::string> WaitDiscDigest(std::size_t item);
  bool Aborted() const { return Job.AbortRequested->load(); }
  template <typename Predicate>
  void WaitFor(std::unique_lock<std::mutex>& lock, Predicate ready);
  void Stop();

  image::TVerifyJob Job;
  std::mutex Guard;
  std::condition_variable Changed;
  std::deque<Piece> Filled;                             // read, waiting to be digested
  std::vector<std::unique_ptr<std::uint8_t[]>> Spare;  // buffers free for the reader
  std::vector<DiscResult> DiscResults;
  bool Stopping = false;
  std::thread Reader, Digester, Worker;
};

class TVerifierFactory final : public image::IDiscVerifierFactory {
 public:
  std::unique_ptr<image::IDiscVerifier> StartVerifier(image::TVerifyJob job) override {
    return std::make_unique<TVerifyDiscThread>(std::move(job));
  }
};

}  // namespace velmarond::writer
