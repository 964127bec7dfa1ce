#pragma once
// Where target_core_user puts things in the region it shares (mailbox version 2), as byte offsets. The
// kernel's UAPI header describes the same layout, but its inline helpers are C that a C++ compiler
// refuses; the ring tests check these offsets against that header compiled as C.

#include <cstddef>
#include <cstdint>

namespace velmarond::vrec::tcmu::layout {

inline constexpr std::uint16_t MailboxVersion = 2;
inline constexpr std::size_t MailboxVersionAt = 0;   // u16
inline constexpr std::size_t RingOffsetAt = 4;       // u32 cmdr_off: where the ring starts
inline constexpr std::size_t RingSizeAt = 8;         // u32 cmdr_size
inline constexpr std::size_t HeadAt = 12;            // u32 cmd_head, moved by the kernel
inline constexpr std::size_t TailAt = 64;            // u32 cmd_tail, moved by us, on a cache line of its own
inline constexpr std::size_t MailboxSize = 128;

// An entry: an 8-byte header, then the request, which the reply overwrites in place.
inline constexpr std::size_t LengthAndOpAt = 0;      // u32: length (a multiple of 8) | operation (low 3 bits)
inline constexpr std::uint32_t OpMask = 0x7;
inline constexpr std::uint32_t OpPad = 0;
inline constexpr std::uint32_t OpCommand = 1;
inline constexpr std::size_t UserFlagsAt = 7;        // u8
inline constexpr std::uint8_t FlagUnknownOp = 0x1;
inline constexpr std::uint8_t FlagReadLength = 0x2;
inline constexpr std::size_t IovCountAt = 8;         // u32
inline constexpr std::size_t BidiIovCountAt = 12;    // u32
inline constexpr std::size_t CdbOffsetAt = 24;       // u64, from the region's start
inline constexpr std::size_t IovsAt = 48;            // iovec[]: u64 offset from the region's start, u64 length
inline constexpr std::size_t IovSize = 16;
inline constexpr std::size_t StatusAt = 8;           // u8 SCSI status
inline constexpr std::size_t ReadLengthAt = 12;      // u32 bytes filled, with FlagReadLength
inline constexpr std::size_t SenseAt = 16;           // 96 bytes
inline constexpr std::size_t SenseSize = 96;
inline constexpr std::size_t EntrySize = 112;        // the smallest command entry
inline constexpr std::size_t Alignment = 8;

}  // namespace velmarond::vrec::tcmu::layout
