/*
 * Fills a KernelRingLayout with sizeof and offsetof values taken straight from the kernel's
 * target_core_user UAPI structures and constants. Because this file is compiled as C, the test
 * fake can use the kernel's own offsets instead of the project's.
 */
#include "KernelRing.h"

#include <linux/target_core_user.h>

/* Designated initialisers tie each value to its field by name, so the order here need not follow
   the struct's declaration. */
const struct KernelRingLayout KernelRing = {
    .MailboxSize = sizeof(struct tcmu_mailbox),
    .Version = offsetof(struct tcmu_mailbox, version),
    .RingOffset = offsetof(struct tcmu_mailbox, cmdr_off),
    .RingSize = offsetof(struct tcmu_mailbox, cmdr_size),
    .Head = offsetof(struct tcmu_mailbox, cmd_head),
    .Tail = offsetof(struct tcmu_mailbox, cmd_tail),
    .EntrySize = sizeof(struct tcmu_cmd_entry),
    .LengthAndOp = offsetof(struct tcmu_cmd_entry, hdr.len_op),
    .CommandId = offsetof(struct tcmu_cmd_entry, hdr.cmd_id),
    .UserFlags = offsetof(struct tcmu_cmd_entry, hdr.uflags),
    .IovCount = offsetof(struct tcmu_cmd_entry, req.iov_cnt),
    .BidiCount = offsetof(struct tcmu_cmd_entry, req.iov_bidi_cnt),
    .CdbOffset = offsetof(struct tcmu_cmd_entry, req.cdb_off),
    .Iovs = offsetof(struct tcmu_cmd_entry, req.iov),
    .IovSize = sizeof(struct iovec),
    .Status = offsetof(struct tcmu_cmd_entry, rsp.scsi_status),
    .ReadLength = offsetof(struct tcmu_cmd_entry, rsp.read_len),
    .Sense = offsetof(struct tcmu_cmd_entry, rsp.sense_buffer),
    .SenseSize = TCMU_SENSE_BUFFERSIZE,
    .MailboxVersion = TCMU_MAILBOX_VERSION,
    .OpPad = TCMU_OP_PAD,
    .OpCommand = TCMU_OP_CMD,
    .OpTmr = TCMU_OP_TMR,
    .OpMask = TCMU_OP_MASK,
    .FlagUnknownOp = TCMU_UFLAG_UNKNOWN_OP,
    .FlagReadLength = TCMU_UFLAG_READ_LEN,
};
