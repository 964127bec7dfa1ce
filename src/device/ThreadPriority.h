#pragma once
// Scheduling priority of the engines' own worker threads. Linux keeps a nice value per thread, and a
// new thread starts with the nice value of the thread that made it. The workers (the burn's reader and
// writer, the verification, the audio conversion and the audio CD's reader) raise their own nice value
// by a fixed step: at +5 a worker gets about a third of the processor share of a thread at the starting
// value while both are busy, and all of what that thread leaves idle, so the window and a burn on
// another drive keep their pace. Going back up needs privileges an ordinary user lacks, so a worker's
// level is fixed for its life rather than following the fill of its cache.

#include <string>

#include "device/Result.h"

namespace velmarond::device {

inline constexpr int BelowNormalNiceStep = 5;
inline constexpr int WeakestNice = 19;

// Names the calling thread (at most 15 bytes, as top -H and ps -L show it) and puts it below the
// priority it started with. The name only helps the user; a priority the system refuses leaves the
// thread at the one it had.
Result<void> StartBelowNormal(const std::string& name);

// The nice value of the calling thread.
int CurrentThreadNice();

}  // namespace velmarond::device
