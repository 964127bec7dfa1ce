#pragma once
// The ring hands a command's data buffer up without saying which way it goes: the kernel fills it
// only for commands that send data to the drive. The CDB's operation code tells which those are.

#include <cstdint>

#include "device/ScsiPlatform.h"

namespace velmarond::vrec::tcmu {

// Out for the commands that carry a parameter list or blocks to the drive, In for every other command
// that has a buffer (including operation codes nobody knows: the drive refuses them without reading).
device::DataDirection DirectionOf(std::uint8_t opcode);

}  // namespace velmarond::vrec::tcmu
