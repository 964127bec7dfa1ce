#pragma once
// TCueBurner: writes a track layout of WAV (or raw) files disc-at-once or track-at-once. WriteDisc
// starts a reader that fills the cache from the write plan and, once the cache is primed, a writer
// thread that prepares the drive, sends the blocks and closes the disc; the end of a write comes as
// OnWriteDone through the owner's event dispatch, with an empty text on success. The event refers to
// the burner: the owner runs it (drains its dispatch) before destroying the burner.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/CdText.h"
#include "audio/CueCacheThread.h"
#include "audio/CueSheet.h"
#include "audio/TrackLayout.h"
#include "device/EventDispatch.h"
#include "device/ScsiDevice.h"

namespace velmarond::audio {

inline constexpr std::uint64_t MinimumCacheSize = 2'097'152;

class TCueBurner : public device::TSCSIDevice {
 public:
  using TWriteDoneEvent = std::function<void(TCueBurner& sender, const std::string& error)>;

  TCueBurner(device::ScsiPlatform& platform, EventDispatch& dispatch);
  ~TCueBurner() override;

  // Layout (see TTrackLayout).
  Result<void> AddFile(const std::string& name, std::uint8_t kind) { return Layout.AddFile(name, kind); }
  void AddTrack(TTrackType mode) { Layout.AddTrack(mode); }
  bool AddIndex(std::uint32_t sector) { return Layout.AddIndex(sector); }
  bool AddIndexMSF(std::uint32_t m, std::uint32_t s, std::uint32_t f) { return Layout.AddIndexMSF(m, s, f); }
  void SetPregap(std::uint32_t sectors) { Layout.SetPregap(sectors); }
  void ClearLayout() { Layout.ClearLayout(); }
  const TTrackLayout& TrackLayout() const { return Layout; }

  // Starts a write; false when the disc is not writable or the layout cannot be written
  // (LastErrorDetail says why). A file the reader cannot read before the cache is full ends the write
  // through OnWriteDone, with nothing sent to the drive.
  bool WriteDisc();
  // True between a started write and its OnWriteDone.
  bool Busy() const { return Running.load(); }
  // Waits for the writer thread of the last write to end.
  void Join();

  void SetCacheSize(std::uint64_t bytes);
  std::uint64_t CacheSize() const { return Cache; }
  void SetWriteSpeed(std::uint16_t kbps);
  std::uint16_t WriteSpeed() const { return WriteKBps; }
  std::uint16_t ReadSpeed = 0;
  bool UnderrunProtection = true;
  bool PerformOPC = false;
  std::string CDTitle, CDPerformer, CDSongWriter, CDCatalog;
  // Title and performer of each track, in order; written in the lead-in of a disc-at-once write
  // together with CDTitle and CDPerformer when any of them is set.
  std::vector<TrackText> TrackTexts;
  TWriteDoneEvent OnWriteDone;

  // Progress, read by the owner from any thread.
  std::atomic<std::uint64_t> BytesWritten{0};
  std::atomic<std::uint64_t> TotalBytes{0};
  // The track and the file of the block being written (not of the reader, which runs ahead).
  std::atomic<std::uint32_t> CurrentTrack{0};
  std::string CurrentFile() const;
  int CacheFillPercent() const;
  std::string LastErrorDetail() const;

 private:
  void ThreadedWrite(std::shared_ptr<TCueCacheThread> reader, TCueBuild build);
  bool PrepareDrive(TCueCacheThread& reader, const TCueBuild& build, std::uint32_t& blockSize, std::int64_t& lba);
  bool WriteLeadInText(const std::vector<std::uint8_t>& packs);
  // Of each write-plan entry: its track, counted from 0, and the file that track plays.
  struct TPlanPosition {
    std::uint32_t Track = 0;
    std::string File;
  };
  static std::vector<TPlanPosition> PlanPositions(const std::vector<TFilesQue>& plan);
  void WriteBlocks(TCueCacheThread& reader, const std::vector<TPlanPosition>& positions, std::uint32_t blockSize,
                   std::int64_t lba);
  bool SendBlock(TCueCacheThread& reader, std::int64_t lba, std::uint32_t bytes, std::uint32_t blockSize);
  void NextTrackAtOnce(const CacheBlock& block, std::uint32_t& blockSize, std::int64_t& lba);
  void FinishWrite(TCueCacheThread& reader, std::uint8_t mediaType);
  void SetDetail(const std::string& text);
  void Finish(const std::string& error);

  EventDispatch& Dispatch;
  TTrackLayout Layout;
  std::uint64_t Cache = 4'194'304;
  std::uint16_t WriteKBps = 0;
  std::atomic<bool> Running{false};
  std::shared_ptr<TCueCacheThread> Reader;
  std::vector<std::uint8_t> Transfer;
  mutable std::mutex TextGuard;
  std::string CurrentFileName;
  std::string Detail;
  std::thread Writer;
};

}  // namespace velmarond::audio
