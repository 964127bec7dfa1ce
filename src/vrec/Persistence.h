#pragma once
// Reading and writing a recorder's state in its folder (format described in Persistence.cpp).

#include <cstdint>
#include <optional>
#include <string>

#include "device/Result.h"
#include "vrec/RecorderState.h"

namespace velmarond::vrec {

// Which recorder.state a process read or wrote last: another process that saved since has replaced it.
struct StateFileIdentity {
  std::uint64_t Device = 0, Inode = 0;
  std::int64_t Size = 0, ModifiedNs = 0;
  friend bool operator==(const StateFileIdentity&, const StateFileIdentity&) = default;
};

// The state text a recorder last read or wrote, and that file: a save that would write the same text
// over the same file is left out.
struct SavedState {
  std::string Text;
  std::optional<StateFileIdentity> Identity;
};

std::string StatePath(const std::string& folder);
Result<RecorderState> LoadRecorderState(const std::string& folder, SavedState& saved);
// Moves the medium's sectors into the folder's own files when they are elsewhere (in memory, or in
// files another process removed), so the state may change its medium's store.
Result<void> SaveRecorderState(const std::string& folder, RecorderState& state, SavedState& saved);

}  // namespace velmarond::vrec
