/*
 * Serves the target_core_user ring inside a shared mapping. Attach validates the mailbox and ring
 * bounds before any access. ServePending walks the entries from tail to the head seen at entry,
 * then skips padding, flags unknown operations and passes command entries to Answer. After each
 * entry it publishes the tail with release ordering. Answer copies the CDB and the iovec extents
 * out of the entry before overwriting it with the reply. It gathers Out data into the reused
 * Buffer, calls the responder, then writes status and sense and scatters In data back into the
 * data area.
 */
#include "vrec/tcmu/CommandRing.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <optional>

#include "vrec/Command.h"
#include "vrec/Sense.h"
#include "vrec/tcmu/RingLayout.h"
#include "vrec/tcmu/TransferDirection.h"

namespace velmarond::vrec::tcmu {
namespace {

using namespace layout;

constexpr std::uint8_t StatusCheckCondition = 0x02;

// Load and Store copy through memcpy, so they work at any offset in the mapping, whatever the
// alignment.
template <typename T>
T Load(std::span<const std::uint8_t> region, std::size_t at) {
  T value;
  std::memcpy(&value, region.data() + at, sizeof value);
  return value;
}

template <typename T>
void Store(std::span<std::uint8_t> region, std::size_t at, T value) {
  std::memcpy(region.data() + at, &value, sizeof value);
}

// Unlike Load and Store, this gives a real reference for atomic_ref, which needs 4-byte alignment.
// Attach checks the region's start, and the head and tail offsets are multiples of 4.
std::uint32_t& Word(std::span<std::uint8_t> region, std::size_t at) {
  return *reinterpret_cast<std::uint32_t*>(region.data() + at);
}

struct Extent {
  std::uint64_t Offset = 0;
  std::uint64_t Length = 0;
};

// Relies on Answer having zeroed the reply part of the entry first, so the sense area holds
// nothing besides this sense.
void Fail(std::span<std::uint8_t> region, std::size_t entry, SenseCode code) {
  Store<std::uint8_t>(region, entry + StatusAt, StatusCheckCondition);
  const auto sense = BuildFixedSense(code);
  std::memcpy(region.data() + entry + SenseAt, sense.data(), sense.size());
}

}  // namespace

CommandRing::CommandRing(std::span<std::uint8_t> region) : Mapping(region) {
  RingOffset = Load<std::uint32_t>(region, RingOffsetAt);
  RingSize = Load<std::uint32_t>(region, RingSizeAt);
}

Result<CommandRing> CommandRing::Attach(std::span<std::uint8_t> region) {
  if (region.size() < MailboxSize) return MakeError("the command ring's mapping is smaller than its mailbox");
  // Checked before any word is used through atomic_ref.
  if (reinterpret_cast<std::uintptr_t>(region.data()) % alignof(std::uint32_t) != 0)
    return MakeError("the command ring's mapping is not aligned");
  const auto version = Load<std::uint16_t>(region, MailboxVersionAt);
  if (version != MailboxVersion)
    return MakeError("the kernel's command ring has version " + std::to_string(version) + ", not " +
                     std::to_string(MailboxVersion));
  CommandRing ring(region);
  // The ring must start past the mailbox, hold at least one minimal command entry and end inside
  // the mapping. The sum is taken in 64 bits so a huge offset plus size cannot wrap.
  if (ring.RingOffset < MailboxSize || ring.RingSize < EntrySize ||
      std::uint64_t(ring.RingOffset) + ring.RingSize > region.size() || ring.RingOffset % Alignment != 0)
    return MakeError("the kernel's command ring lies outside its mapping");
  return ring;
}

std::uint32_t CommandRing::Head() const {
  // Acquire ordering pairs with the kernel's update of the head, so entries up to the head are
  // fully visible before they are read.
  return std::atomic_ref<std::uint32_t>(Word(Mapping, HeadAt)).load(std::memory_order_acquire);
}

std::uint32_t CommandRing::Tail() const {
  // Only this side writes the tail, so relaxed ordering is enough to read it back.
  return std::atomic_ref<std::uint32_t>(Word(Mapping, TailAt)).load(std::memory_order_relaxed);
}

void CommandRing::SetTail(std::uint32_t tail) {
  // Everything written into the entry must be visible before the kernel sees it answered.
  std::atomic_ref<std::uint32_t>(Word(Mapping, TailAt)).store(tail, std::memory_order_release);
}

bool CommandRing::HasPending() const { return Head() != Tail(); }

Result<std::size_t> CommandRing::ServePending(const Responder& respond) {
  // The head is read once, so entries the kernel adds during the loop are left for the next call.
  const std::uint32_t head = Head();
  std::uint32_t tail = Tail();
  if (head >= RingSize || tail >= RingSize || head % Alignment || tail % Alignment)
    return MakeError("the command ring's head or tail points outside it");
  std::size_t consumed = 0;
  while (tail != head) {
    // The 8-byte entry header must fit before the ring's end to be read.
    if (RingSize - tail < 8) return MakeError("a command ring entry crosses the ring's end");
    const std::size_t entry = std::size_t(RingOffset) + tail;
    const auto lenOp = Load<std::uint32_t>(Mapping, entry);
    const std::uint32_t length = lenOp & ~OpMask;
    // A zero length would never advance the tail. A length past the ring's end would let the entry
    // run outside the ring.
    if (length == 0 || length % Alignment || length > RingSize - tail)
      return MakeError("a command ring entry has a length of " + std::to_string(length) + " bytes");
    switch (lenOp & OpMask) {
      // A pad entry is consumed like any other. For example, with a 4096-byte ring and the tail at
      // 4032, a 64-byte pad wraps the tail to 0.
      case OpPad: break;  // filler up to the ring's end
      case OpCommand:
        if (length < EntrySize) return MakeError("a command ring entry is too short for its reply");
        Answer(tail, length, respond);
        break;
      default: {
        // Told to the kernel, which then fails that request; the ring goes on.
        const auto flags = Load<std::uint8_t>(Mapping, entry + UserFlagsAt);
        Store<std::uint8_t>(Mapping, entry + UserFlagsAt, flags | FlagUnknownOp);
        break;
      }
    }
    // The tail moves past each entry, even on an error later in the loop. The consumed count
    // includes pads and unknown operations.
    tail = (tail + length) % RingSize;
    SetTail(tail);
    ++consumed;
  }
  return consumed;
}

void CommandRing::Answer(std::uint32_t at, std::uint32_t length, const Responder& respond) {
  const std::size_t entry = std::size_t(RingOffset) + at;
  // The request and the reply share the entry: read everything of the request first.
  const auto iovCount = Load<std::uint32_t>(Mapping, entry + IovCountAt);
  const auto bidiCount = Load<std::uint32_t>(Mapping, entry + BidiIovCountAt);
  // Read before the memset below, which overwrites the request fields from offset 8 onward,
  // including these counts and the CDB offset.
  const auto cdbOffset = Load<std::uint64_t>(Mapping, entry + CdbOffsetAt);
  std::uint8_t cdb[16]{};
  std::size_t cdbLength = 0;
  // The CDB's length comes from its opcode. If the offset or the whole CDB falls outside the
  // mapping, the length stays zero and the entry fails.
  if (cdbOffset < Mapping.size()) {
    cdbLength = CdbLength(Mapping[cdbOffset]);
    if (cdbOffset + cdbLength > Mapping.size()) cdbLength = 0;
    else std::memcpy(cdb, Mapping.data() + cdbOffset, cdbLength);
  }
  std::vector<Extent> extents;
  // The iovec array must fit in the entry's own length. Since length is at least 112 here, the
  // subtraction cannot wrap, and 112 bytes allow (112 - 48) / 16 = 4 extents.
  bool extentsValid = iovCount <= (length - IovsAt) / IovSize;
  const std::uint64_t dataStart = std::uint64_t(RingOffset) + RingSize;
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; extentsValid && i < iovCount; ++i) {
    const Extent extent{Load<std::uint64_t>(Mapping, entry + IovsAt + i * IovSize),
                        Load<std::uint64_t>(Mapping, entry + IovsAt + i * IovSize + 8)};
    // Each extent must lie in the data area after the ring and end inside the mapping. The first
    // bad one stops the loop and fails the entry.
    extentsValid = extent.Offset >= dataStart && extent.Offset <= Mapping.size() &&
                   extent.Length <= Mapping.size() - extent.Offset;
    extents.push_back(extent);
    total += extent.Length;
  }
  // Clears status, read length and sense before the reply is written, so fields the reply leaves
  // alone read as zero.
  std::memset(Mapping.data() + entry + StatusAt, 0, EntrySize - StatusAt);

  if (cdbLength == 0 || !extentsValid) {
    Fail(Mapping, entry, sense::InvalidFieldInCdb);
    return;
  }
  if (bidiCount != 0) {  // no MMC command moves data both ways
    Fail(Mapping, entry, sense::InvalidFieldInCdb);
    return;
  }

  // A command with no data extents moves nothing, whatever its opcode.
  const device::DataDirection direction = total == 0 ? device::DataDirection::None : DirectionOf(cdb[0]);
  // An In buffer starts zeroed, so whatever the reply leaves unfilled never carries the data area's
  // earlier contents (another command's blocks) up to the initiator.
  Buffer.assign(total, 0);
  if (direction == device::DataDirection::Out) {
    std::size_t filled = 0;
    for (const Extent& extent : extents) {
      std::memcpy(Buffer.data() + filled, Mapping.data() + extent.Offset, extent.Length);
      filled += extent.Length;
    }
  }

  // The span passed to the responder covers the whole gathered buffer.
  const device::PassThroughResult result = respond(std::span(cdb, cdbLength), direction, Buffer);

  std::uint8_t status = result.ScsiStatus;
  if (!result.CallSucceeded || result.TimedOut) {
    // The command never completed at the drive: the initiator learns it as an aborted command.
    status = StatusCheckCondition;
    const auto sense = BuildFixedSense(SenseCode{0x0B, 0x00, 0x00});
    std::memcpy(Mapping.data() + entry + SenseAt, sense.data(), sense.size());
  } else if (result.SenseLength > 0) {
    // Clipped to the entry's 96-byte sense area.
    std::memcpy(Mapping.data() + entry + SenseAt, result.Sense.data(),
                std::min<std::size_t>(result.SenseLength, SenseSize));
  }
  Store<std::uint8_t>(Mapping, entry + StatusAt, status);

  // The whole buffer is scattered back even on CHECK CONDITION, so the unfilled, zeroed part
  // overwrites the data area.
  if (direction == device::DataDirection::In) {
    std::size_t copied = 0;
    for (const Extent& extent : extents) {
      std::memcpy(Mapping.data() + extent.Offset, Buffer.data() + copied, extent.Length);
      copied += extent.Length;
    }
    // The length actually filled, so the initiator sees the residual. The kernel takes a read length
    // of zero as "not given" and would report the whole buffer as filled; the zeroed buffer is then
    // what arrives.
    const std::uint64_t filled = total - std::min<std::uint64_t>(total, result.Residual);
    // For example, 4096 bytes with a residual of 1024 report 3072. When nothing was filled, or on
    // CHECK CONDITION, no read length is written and the flag stays clear.
    if (filled > 0 && status != StatusCheckCondition) {
      Store<std::uint32_t>(Mapping, entry + ReadLengthAt, static_cast<std::uint32_t>(filled));
      const auto flags = Load<std::uint8_t>(Mapping, entry + UserFlagsAt);
      Store<std::uint8_t>(Mapping, entry + UserFlagsAt, flags | FlagReadLength);
    }
  }
}

}  // namespace velmarond::vrec::tcmu
