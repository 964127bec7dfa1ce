#pragma once
// The command ring target_core_user shares with the process that serves a logical unit: a mailbox,
// a circular list of command entries and a data area, all in one mapping whose addresses are offsets
// from its start. The kernel appends entries and moves the head; we answer each entry in place and
// move the tail past it. Nothing here touches a file: the mapping may as well be a buffer in a test.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "device/Result.h"
#include "device/ScsiPlatform.h"

namespace velmarond::vrec::tcmu {

// Runs one command: Data is the whole buffer the initiator gave (already holding what it sends when
// Direction is Out). The reply's Residual tells how much of an In buffer was not filled.
using Responder = std::function<device::PassThroughResult(std::span<const std::uint8_t> cdb, device::DataDirection direction,
                                                          std::span<std::uint8_t> data)>;

class CommandRing {
 public:
  // Checks the mailbox of a mapped region: its version, and that the ring lies inside the region.
  static Result<CommandRing> Attach(std::span<std::uint8_t> region);

  // True while the kernel has placed entries we have not answered.
  bool HasPending() const;

  // Answers every entry between the tail and the head, in ring order, and moves the tail past each.
  // Returns how many entries were consumed (the kernel wants a notification when it is not zero); an
  // error means the ring itself is inconsistent and cannot be walked any further.
  Result<std::size_t> ServePending(const Responder& respond);

  std::span<std::uint8_t> Region() const { return Mapping; }

 private:
  explicit CommandRing(std::span<std::uint8_t> region);
  std::uint32_t Head() const;
  std::uint32_t Tail() const;
  void SetTail(std::uint32_t tail);
  void Answer(std::uint32_t at, std::uint32_t length, const Responder& respond);

  std::span<std::uint8_t> Mapping;
  std::uint32_t RingOffset = 0;
  std::uint32_t RingSize = 0;
  std::vector<std::uint8_t> Buffer;  // one command's data, gathered from and scattered to the data area
};

}  // namespace velmarond::vrec::tcmu
