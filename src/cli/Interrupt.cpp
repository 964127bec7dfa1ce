/*
 * Records SIGINT and SIGTERM in one atomic flag while an InterruptGuard lives, and Interrupted
 * reads that flag. The flag is never cleared, so after one interrupt every later call returns
 * true.
 */
#include "cli/Interrupt.h"

#include <atomic>

namespace velmarond::cli {
namespace {

std::atomic<bool> InterruptSeen{false};
void OnSignal(int) { InterruptSeen = true; }

}  // namespace

InterruptGuard::InterruptGuard() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  ::sigaction(SIGINT, &action, &OldInt);
  ::sigaction(SIGTERM, &action, &OldTerm);
}

InterruptGuard::~InterruptGuard() {
  ::sigaction(SIGINT, &OldInt, nullptr);
  ::sigaction(SIGTERM, &OldTerm, nullptr);
}

bool Interrupted() { return InterruptSeen; }

}  // namespace velmarond::cli
