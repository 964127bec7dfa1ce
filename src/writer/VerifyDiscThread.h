#pragma once
// TVerifyDiscThread: compares files on the disc with their sources. A reader thread reads the disc
// ahead into a ring of pieces while this thread reads each source, digests it and compares it with the
// disc's bytes, so a verification takes about as long as the slower of the two, not their sum. A
// source whose digest an earlier verification kept is not read again: the disc's bytes are digested
// and the digests compared.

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
  static constexpr std::size_t ReadAheadPieces = 128;
  // The names the two threads carry (as top -H shows them).
  static constexpr const char* ReaderThreadName = "verify-read";
  static constexpr const char* CompareThreadName = "verify-compare";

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

  void Run();
  void ReadDisc();
  image::TVerifyOutcome Compare(std::size_t index);
  std::optional<Piece> NextPiece();
  void Recycle(Piece& piece);
  bool Aborted() const { return Job.AbortRequested->load(); }
  void Stop();
  template <typename Predicate>
  void WaitFor(std::unique_lock<std::mutex>& lock, Predicate ready);

  image::TVerifyJob Job;
  std::mutex Guard;
  std::condition_variable Changed;
  std::deque<Piece> Filled;                             // read, waiting to be compared
  std::vector<std::unique_ptr<std::uint8_t[]>> Spare;  // buffers free for the reader
  bool Stopping = false;
  std::thread Reader, Worker;
};

class TVerifierFactory final : public image::IDiscVerifierFactory {
 public:
  std::unique_ptr<image::IDiscVerifier> StartVerifier(image::TVerifyJob job) override {
    return std::make_unique<TVerifyDiscThread>(std::move(job));
  }
};

}  // namespace velmarond::writer
