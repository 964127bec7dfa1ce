#pragma once
// The kernel's command ring layout, taken from its UAPI header by a C translation unit (the header's
// inline helpers are C only), so the fake kernel of the tests does not share our own offsets.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct KernelRingLayout {
  size_t MailboxSize, Version, RingOffset, RingSize, Head, Tail;
  size_t EntrySize, LengthAndOp, CommandId, UserFlags, IovCount, BidiCount, CdbOffset, Iovs, IovSize;
  size_t Status, ReadLength, Sense, SenseSize;
  uint32_t MailboxVersion, OpPad, OpCommand, OpTmr, OpMask, FlagUnknownOp, FlagReadLength;
};

extern const struct KernelRingLayout KernelRing;

#ifdef __cplusplus
}
#endif
