#pragma once
// What a verification compares and how it reports. The writer library provides the thread that does it
// (TVerifyDiscThread); the engine component only knows this interface, as it does for the image writer.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/EngineDevice.h"
#include "image/EngineState.h"

namespace velmarond::image {

// One file to compare: the source on this computer against `Size` bytes from sector `Lba` of the disc.
struct TVerifyItem {
  std::int32_t FileId = 0;  // reported with the result: the file-table index, or the caller's own number
  std::string SourcePath;
  std::uint32_t Lba = 0;    // absolute
  std::uint64_t Size = 0;
  // The source's digest from an earlier verification, reused when not empty and filled when computed.
  // Null when the caller keeps none.
  std::string* SourceDigest = nullptr;
};

enum class TVerifyOutcome : std::uint8_t {
  Equal,
  Differs,           // both read, digests differ
  SourceUnreadable,  // the source cannot be opened or read (deleted, locked) since the burn
  DiscUnreadable,    // the drive could not read the file's sectors
  NotCompared,       // the verification was aborted first
};

struct TVerifyJob {
  device::EngineDevice* Drive = nullptr;
  std::vector<TVerifyItem> Items;
  std::atomic<std::uint32_t>* VerifiedSectors = nullptr;
  std::atomic<bool>* AbortRequested = nullptr;
  std::atomic<TEngineStatus>* Status = nullptr;
  // Takes the `FileId` of each item as its comparison starts, so that a progress display names the
  // file being verified. Null when the ids are the caller's own numbers rather than file-table indexes.
  std::atomic<std::uint32_t>* CurrentFileId = nullptr;
  // Called on the verification's thread for each item in order, then once at the end.
  std::function<void(std::size_t item, TVerifyOutcome outcome)> FileDone;
  std::function<void(bool anyFailed, bool aborted)> Finished;
};

class IDiscVerifier {
 public:
  virtual ~IDiscVerifier() = default;
  virtual void Join() = 0;
};

class IDiscVerifierFactory {
 public:
  virtual ~IDiscVerifierFactory() = default;
  virtual std::unique_ptr<IDiscVerifier> StartVerifier(TVerifyJob job) = 0;
};

}  // namespace velmarond::image
