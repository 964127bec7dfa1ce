#pragma once
// Ctrl-C and SIGTERM during a long operation ask it to abort instead of ending the program at once, so
// that the drive is left in order (the session closed, no half-written files) and the verb can say
// "Aborted by user".

#include <csignal>

namespace velmarond::cli {

// Catches SIGINT and SIGTERM while it lives; the handlers before it come back afterwards.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  struct sigaction OldInt {}, OldTerm {};
};

// Whether an interrupt arrived while a guard was in place.
bool Interrupted();

}  // namespace velmarond::cli
