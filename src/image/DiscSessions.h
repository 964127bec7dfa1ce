#pragma once
// The sessions and tracks of the disc in a drive, from READ DISC INFORMATION and READ TRACK
// INFORMATION: what an import chooses from and what a sessions list shows.

#include <cstdint>
#include <string>
#include <vector>

#include "device/EngineDevice.h"
#include "device/Result.h"

namespace velmarond::image {

enum class TDiscState : std::uint8_t { Blank, Appendable, Complete, Overwritable };
enum class TSessionState : std::uint8_t { Empty, Incomplete, Damaged, Complete };

struct TTrack {
  std::uint32_t Number = 0;
  std::uint32_t Session = 0;
  std::uint32_t Start = 0;
  std::uint32_t Size = 0;
  std::uint32_t NextWritable = 0;  // valid when NextWritableValid
  std::uint32_t Free = 0;
  bool Data = true;
  bool Blank = false;
  bool NextWritableValid = false;
};

struct TDiscSessions {
  TDiscState State = TDiscState::Blank;
  TSessionState LastSessionState = TSessionState::Empty;
  std::uint32_t Sessions = 0;  // as the drive counts them, an empty last session included
  std::vector<TTrack> Tracks;

  // Sessions that hold something: an empty session left open for appending is not one of them.
  std::uint32_t RecordedSessions() const;
  // The first data track of a session that holds data; null when there is none.
  const TTrack* FirstDataTrack(std::uint32_t session) const;
};

Result<TDiscSessions> ReadDiscSessions(device::EngineDevice& drive);

}  // namespace velmarond::image
