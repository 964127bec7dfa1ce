#pragma once
// The commands that close a track, a session or the disc after a write, by medium family. Refusals
// are not failures: each branch tries the fallbacks its medium has and goes on. A medium taken out or
// a command the drive never answered is one: the disc is not closed then, whatever came before.

#include <cstdint>
#include <optional>

#include "device/EngineDevice.h"
#include "writer/DriveWaits.h"

namespace velmarond::writer {

struct TClosing {
  std::uint8_t MediaType = 0;
  int CompleteSessions = 0;  // before this write
  bool FinalizeDisc = false;
  bool TestWrite = false;
  bool BurnProof = true;
};

// The first failure that left the disc unclosed, or none.
std::optional<TDriveFailure> RunClosingSequence(device::EngineDevice& device, TDriveWaiter& waiter,
                                                const TClosing& closing);

// Media whose written area is overwritten in place rather than appended to: their file system grows.
bool IsOverwritableMedium(std::uint8_t mediaType);

}  // namespace velmarond::writer
