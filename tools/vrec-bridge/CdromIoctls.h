#pragma once
// The CDROM* ioctls of the Linux cdrom driver, answered from the drive's own replies as the sr
// driver builds them (programs built on libcdio, such as cd-info, know the drive only through these).

#include "BridgeDevice.h"

namespace velmarond::bridge {

// Returns the ioctl's return value, or a negative errno; -ENOTTY for a request that is none of them.
int RunCdromIoctl(BridgeDevice& device, unsigned long request, void* argument);

}  // namespace velmarond::bridge
