#include "device/ThreadPriority.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velmarond::device {

int CurrentThreadNice() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); }

// The name comes last: whoever finds the thread by its name sees the priority it runs at.
Result<void> StartBelowNormal(const std::string& name) {
  const int nice = std::min(CurrentThreadNice() + BelowNormalNiceStep, WeakestNice);
  Result<void> lowered;
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice) != 0)
    lowered = MakeError("cannot lower the priority of the thread \"" + name + "\": " + std::strerror(errno), errno);
  (void)::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
  return lowered;
}

}  // namespace velmarond::device
