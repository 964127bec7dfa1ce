#pragma once
// Switching the computer off when an operation ends. The program asks the system's login manager;
// tests put their own request in its place.

#include <QString>

#include "device/Result.h"

namespace velmarond::app {

class TPowerOff {
 public:
  virtual ~TPowerOff() = default;
  // Asks the system to power off; an error carries the system's reason (for the user).
  virtual velmarond::Result<void> RequestPowerOff() = 0;
};

// systemd-logind's PowerOff over the system bus, without an interactive authentication prompt: a
// user the policy does not allow gets the refusal back.
class TLogindPowerOff final : public TPowerOff {
 public:
  velmarond::Result<void> RequestPowerOff() override;
};

}  // namespace velmarond::app
