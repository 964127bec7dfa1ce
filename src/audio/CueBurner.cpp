/*
 * Starts and reports an audio write. WriteDisc checks the disc, builds the cue sheet and write
 * plan, starts a TCueCacheThread reader and then the writer thread; Finish reports the end through
 * the dispatch. The status texts and the reader pointer share TextGuard because the owner reads
 * them from other threads.
 */
#include "audio/CueBurner.h"

#include <algorithm>
#include <cmath>

#include "device/CommandBlock.h"

namespace velmarond::audio {

TCueBurner::TCueBurner(device::ScsiPlatform& platform, EventDispatch& dispatch)
    : TSCSIDevice(platform), Dispatch(dispatch), Transfer(CueBlockBytes) {}

TCueBurner::~TCueBurner() {
  // Abort is raised before the join, so the join waits on a write that has been told to stop.
  Abort = true;
  Join();
}

void TCueBurner::Join() {
  if (Writer.joinable()) Writer.join();
}

void TCueBurner::SetCacheSize(std::uint64_t bytes) {
  // Rounds down to whole MiB with a floor of 2 MiB: 5 000 000 gives 4 194 304, and 1 000 000 gives
  // 2 097 152.
  Cache = bytes < MinimumCacheSize ? MinimumCacheSize : bytes / 1'048'576 * 1'048'576;
}

void TCueBurner::SetWriteSpeed(std::uint16_t kbps) {
  WriteKBps = kbps;
  SetCDSpeed(ReadSpeed, WriteKBps);
}

std::string TCueBurner::CurrentFile() const {
  std::lock_guard lock(TextGuard);
  return CurrentFileName;
}

std::string TCueBurner::LastErrorDetail() const {
  std::lock_guard lock(TextGuard);
  return Detail;
}

void TCueBurner::SetDetail(const std::string& text) {
  std::lock_guard lock(TextGuard);
  Detail = text;
}

int TCueBurner::CacheFillPercent() const {
  std::shared_ptr<TCueCacheThread> reader;
  {
    std::lock_guard lock(TextGuard);
    // Copying the shared pointer keeps the reader alive while it is read, even if a new write
    // replaces Reader.
    reader = Reader;
  }
  if (!reader || Cache == 0) return 0;
  return static_cast<int>(std::lround(static_cast<double>(reader->FillBytes()) * 100.0 / static_cast<double>(Cache)));
}

// Every end of a write, successful or not, goes through here exactly once.
void TCueBurner::Finish(const std::string& error) {
  // Cleared before posting, so Busy is already false when OnWriteDone runs on the dispatch thread.
  Running = false;
  Dispatch.Post([this, error] {
    if (OnWriteDone) OnWriteDone(*this, error);
  });
}

bool TCueBurner::WriteDisc() {
  if (Running) {
    SetDetail("a write is already running on this drive");
    return false;
  }
  // Joins the thread of a finished write before Writer is reassigned; assigning to a joinable
  // std::thread terminates the program.
  Join();
  SetDetail({});
  if (!IsDiscWritable()) {
    Debug(">>> DISC IS NOT WRITABLE", 4);
    if (DiscInfo.Erasable()) Debug(">>> BUT DISC IS ERASABLE, ERASE IT FIRST", 4);
    SetDetail("the disc is neither blank nor appendable");
    return false;
  }
  // The cue sheet counts its times from the start of the disc: disc-at-once writes a blank CD only.
  if (WriteMethod != device::TWriteMethod::wmTAO && DiscInfo.DiscStatus() != 0) {
    SetDetail("disc-at-once writes only onto a blank CD; this one already holds a session");
    return false;
  }
  auto build = BuildCueSheet(Layout, WriteMethod);
  if (!build) {
    SetDetail(build.GetError().Text);
    return false;
  }
  TotalBytes = build->TotalBytes;
  BytesWritten = 0;
  CurrentTrack = 0;
  Abort = false;
  // The reader starts reading files as soon as it is constructed, before the writer thread exists.
  auto reader = std::make_shared<TCueCacheThread>(Cache, build->WritePlan);
  {
    std::lock_guard lock(TextGuard);
    Reader = reader;
  }
  // Set before the thread starts, so Busy is true as soon as WriteDisc returns true.
  Running = true;
  Writer = std::thread([this, reader, plan = std::move(*build)]() mutable { ThreadedWrite(reader, std::move(plan)); });
  return true;
}

}  // namespace velmarond::audio
