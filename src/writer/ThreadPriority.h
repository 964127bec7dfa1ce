#pragma once
// Scheduling priority of the engine's own worker threads. Linux keeps a nice value per thread, and a
// new thread starts with the nice value of the thread that made it. A worker that should run below
// normal priority (the verification) raises its own nice value by a fixed step: at +5 it gets about a
// third of the processor share of a thread at the starting value while both are busy, and all of what
// that thread leaves idle, so the window and a burn on another drive keep their pace.

#include <string>

#include "device/Result.h"

namespace velmarond::writer {

inline constexpr int BelowNormalNiceStep = 5;
inline constexpr int WeakestNice = 19;

// Names the calling thread (at most 15 bytes, as top -H and ps -L show it) and puts it below the
// priority it started with. The name only helps the user; a priority the system refuses leaves the
// thread at the one it had.
Result<void> StartBelowNormal(const std::string& name);

// The nice value of the calling thread.
int CurrentThreadNice();

}  // namespace velmarond::writer
