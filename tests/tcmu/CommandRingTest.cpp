// The command ring answered on a region laid out as target_core_user lays it out: a mailbox, entries
// placed at the head (with a pad entry where one would not fit before the ring's end) and data
// blocks scattered over the data area.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "KernelRing.h"
#include "vrec/VirtualRecorder.h"
#include "vrec/tcmu/RingLayout.h"
#include "vrec/tcmu/CommandRing.h"
#include "vrec/tcmu/TransferDirection.h"

namespace velmarond::vrec::tcmu {
namespace {

using device::DataDirection;
using device::PassThroughResult;
using Bytes = std::vector<std::uint8_t>;

// Checks CommandRing against a fake kernel that writes entries into a plain byte region using
// offsets taken from the kernel's own header through KernelRing, so the code under test and the
// fake never share layout constants. Each test builds a FakeKernel and queues commands with Queue,
// which publishes a new head. Serve then attaches a fresh CommandRing to the same bytes, runs
// ServePending with a Responder and expects the tail to have caught up with the head. Responders
// such as Counting record what the drive was handed and fill In buffers. The tests then read
// status, flags, read length and sense back out of each entry.
const KernelRingLayout& K = KernelRing;
// The ring starts right after the mailbox, so its offset equals the mailbox size.
const std::uint32_t RingOffset = static_cast<std::uint32_t>(KernelRing.MailboxSize);
// A small ring, so the wrap test reaches the ring's end after a handful of entries.
constexpr std::uint32_t RingSize = 2048;
// The data area follows the ring directly; every iovec base is an offset from the region's start
// that lands at or after this point.
const std::uint32_t DataOffset = RingOffset + RingSize;
constexpr std::uint32_t BlockSize = 4096;
// Eight blocks of 4096 bytes give a 32768-byte data area, which ends the region.
constexpr std::uint32_t Blocks = 8;

// One iovec as Queue lays it out: a start block and a byte count copied contiguously from that
// block's start, so a length above BlockSize would run on into the next block.
struct Extent {
  std::uint32_t Block;   // data block the extent starts in
  std::uint32_t Length;
};

// Plays the kernel's side of the ring, with the kernel's own offsets.
class FakeKernel {
 public:
  // Storage counts 64-bit words: the byte size divided by 8, plus one word to cover any remainder.
  // The vector starts zeroed, so head, tail and every entry begin at 0; only the version, ring
  // offset and ring size are written, as a kernel's mailbox would carry them.
  FakeKernel() : Storage((DataOffset + Blocks * BlockSize) / 8 + 1) {
    Set<std::uint16_t>(K.Version, static_cast<std::uint16_t>(K.MailboxVersion));
    Set<std::uint32_t>(K.RingOffset, RingOffset);
    Set<std::uint32_t>(K.RingSize, RingSize);
  }

  // Exposes exactly the laid-out bytes; the spare word of Storage lies outside the span.
  std::span<std::uint8_t> Region() {
    return {reinterpret_cast<std::uint8_t*>(Storage.data()), DataOffset + Blocks * BlockSize};
  }
  // Reads through memcpy, so a field at any offset is read without alignment or aliasing trouble;
  // Set writes the same way.
  template <typename T>
  T Get(std::size_t at) {
    T value;
    std::memcpy(&value, Region().data() + at, sizeof value);
    return value;
  }
  template <typename T>
  void Set(std::size_t at, T value) {
    std::memcpy(Region().data() + at, &value, sizeof value);
  }
  std::uint32_t Head() { return Get<std::uint32_t>(K.Head); }
  std::uint32_t Tail() { return Get<std::uint32_t>(K.Tail); }
  // Start of a data block, with no bounds check; callers keep block below Blocks.
  std::uint8_t* Block(std::uint32_t block) { return Region().data() + DataOffset + block * BlockSize; }

  // An entry's field, by the entry's place in the ring.
  std::size_t Field(std::uint32_t at, std::size_t field) { return RingOffset + at + field; }
  // These accessors read response fields of the entry that begins `at` bytes into the ring, as
  // returned by Queue.
  std::uint8_t Status(std::uint32_t at) { return Get<std::uint8_t>(Field(at, K.Status)); }
  std::uint8_t Flags(std::uint32_t at) { return Get<std::uint8_t>(Field(at, K.UserFlags)); }
  std::uint32_t ReadLength(std::uint32_t at) { return Get<std::uint32_t>(Field(at, K.ReadLength)); }
  std::uint8_t Sense(std::uint32_t at, std::size_t i) { return Get<std::uint8_t>(Field(at, K.Sense + i)); }
  // Offset of the i-th iovec inside an entry; pass it through Field to reach the bytes in the
  // region.
  std::size_t Iov(std::size_t i) { return K.Iovs + i * K.IovSize; }

  // The op sits in the OpMask bits of the word, so those bits of the length are cleared before the
  // op is or'ed in.
  void SetHeader(std::uint32_t at, std::uint32_t op, std::uint32_t length) {
    Set<std::uint32_t>(Field(at, K.LengthAndOp), (length & ~K.OpMask) | op);
  }

  // Places a command at the head, as the kernel does, and returns where its entry is.
  std::uint32_t Queue(const Bytes& cdb, const std::vector<Extent>& extents, const Bytes& dataOut = {}) {
    // The fixed part of the entry is at least EntrySize and grows when the iovec array runs past
    // it; the CDB goes right after it.
    const std::size_t base = std::max(K.Iovs + extents.size() * K.IovSize, K.EntrySize);
    // The CDB is rounded up to 8 bytes: a 6-byte CDB adds 8 to the entry, a 10-byte CDB adds 16.
    const std::uint32_t size = static_cast<std::uint32_t>(base + (cdb.size() + 7) / 8 * 8);
    std::uint32_t head = Head();
    // When the entry would run past the ring's end, a pad entry fills the rest and the command
    // starts at 0. For example, with head 1900 and size 200, a 148-byte pad goes at 1900. The tail
    // is not checked, so callers serve earlier entries first.
    if (RingSize - head < size) {
      SetHeader(head, K.OpPad, RingSize - head);
      head = 0;
    }
    // Zeroing clears any status, flags or sense an earlier entry left at this place.
    std::memset(Region().data() + RingOffset + head, 0, size);
    SetHeader(head, K.OpCommand, size);
    // Command ids count up from 1 for each FakeKernel.
    Set<std::uint16_t>(Field(head, K.CommandId), ++LastId);
    Set<std::uint32_t>(Field(head, K.IovCount), static_cast<std::uint32_t>(extents.size()));
    std::size_t sent = 0;
    for (std::size_t i = 0; i < extents.size(); ++i) {
      // The iovec base is an offset into the mapping, not a pointer; its length is the next 8
      // bytes.
      Set<std::uint64_t>(Field(head, Iov(i)), DataOffset + extents[i].Block * BlockSize);
      Set<std::uint64_t>(Field(head, Iov(i) + 8), extents[i].Length);
      // Outgoing data is split across extents in order: extent i receives dataOut bytes [sent,
      // sent + Length), so dataOut must hold the sum of all lengths.
      if (!dataOut.empty()) std::memcpy(Block(extents[i].Block), dataOut.data() + sent, extents[i].Length);
      sent += extents[i].Length;
    }
    // The CDB offset is counted from the mapping's start, not from the entry.
    const std::uint64_t cdbOffset = RingOffset + head + base;
    Set<std::uint64_t>(Field(head, K.CdbOffset), cdbOffset);
    std::memcpy(Region().data() + cdbOffset, cdb.data(), cdb.size());
    // The head is published only once the entry is complete. The modulo sends it back to 0 when an
    // entry ends exactly at the ring's end.
    Set<std::uint32_t>(K.Head, (head + size) % RingSize);
    return head;
  }

 private:
  // Kept as 64-bit words so the byte region is 8-byte aligned.
  std::vector<std::uint64_t> Storage;  // 8-byte aligned, as a mapping is
  std::uint16_t LastId = 0;
};

// A copy of one call to the drive. Data is copied before the drive writes, so for In commands it
// holds the buffer as it was handed over.
struct Seen {
  Bytes Cdb;
  DataDirection Direction = DataDirection::None;
  Bytes Data;
};

// A drive that fills an In buffer with bytes counting up from 1 for `fill` bytes.
Responder Counting(std::size_t fill, std::vector<Seen>& seen) {
  // seen is captured by reference and must outlive every use of the returned responder.
  return [fill, &seen](std::span<const std::uint8_t> cdb, DataDirection direction, std::span<std::uint8_t> data) {
    seen.push_back({Bytes(cdb.begin(), cdb.end()), direction, Bytes(data.begin(), data.end())});
    PassThroughResult result;
    result.CallSucceeded = true;
    // At most the buffer's size is filled. The cast wraps at 256, so byte i holds (i + 1) mod 256.
    const std::size_t n = std::min(fill, data.size());
    if (direction == DataDirection::In)
      for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(i + 1);
    // For In, the residual is the unfilled tail: a 96-byte buffer with fill 36 gives 60. Other
    // directions report 0.
    result.Residual = static_cast<std::uint32_t>(direction == DataDirection::In ? data.size() - n : 0);
    return result;
  };
}

// Attaches a new CommandRing on every call, so nothing carries over between Serve calls but the
// region's bytes. Returns the count of consumed entries, or 0 when serving failed.
std::size_t Serve(FakeKernel& kernel, const Responder& respond) {
  auto ring = CommandRing::Attach(kernel.Region());
  EXPECT_TRUE(ring) << ring.GetError().Text;
  auto consumed = ring->ServePending(respond);
  EXPECT_TRUE(consumed) << consumed.GetError().Text;
  EXPECT_EQ(kernel.Tail(), kernel.Head());
  return consumed ? *consumed : 0;
}

// READ (10) with LBA 16 and a transfer length of 2 in bytes 7-8.
const Bytes Read10TwoBlocks{0x28, 0, 0, 0, 0, 0x10, 0, 0, 2, 0};

TEST(CommandRing, ReadDataLandsInScatteredBlocksInOrder) {
  FakeKernel kernel;
  // The kernel hands out whatever data blocks are free: here the later half sits lower in the area.
  const std::uint32_t at = kernel.Queue(Read10TwoBlocks, {{5, 2048}, {2, 2048}});
  std::vector<Seen> seen;
  // The drive fills the whole 4096-byte gathered buffer, and exactly one entry is consumed.
  EXPECT_EQ(Serve(kernel, Counting(4096, seen)), 1u);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Direction, DataDirection::In);
  EXPECT_EQ(seen[0].Data.size(), 4096u);
  // Block 5 takes the first 2048 bytes: byte 2047 holds 2048 mod 256 = 0. Block 2 continues with
  // 2049 mod 256 = 1, which shows the extents are filled in queued order.
  EXPECT_EQ(kernel.Block(5)[0], 1);
  EXPECT_EQ(kernel.Block(5)[2047], std::uint8_t(2048));
  EXPECT_EQ(kernel.Block(2)[0], std::uint8_t(2049));
  // Status 0 is GOOD.
  EXPECT_EQ(kernel.Status(at), 0);
}

TEST(CommandRing, ShortReplyTellsItsLengthAndNeverCarriesOldBlocks) {
  FakeKernel kernel;
  std::memset(kernel.Block(0), 0xEE, BlockSize);  // what an earlier command left in the data area
  const std::uint32_t at = kernel.Queue({0x12, 0, 0, 0, 96, 0}, {{0, 96}});  // INQUIRY, 96 bytes allowed
  std::vector<Seen> seen;
  // The drive fills 36 of the 96 bytes allowed, so the residual is 60.
  Serve(kernel, Counting(36, seen));
  EXPECT_TRUE(kernel.Flags(at) & K.FlagReadLength);
  EXPECT_EQ(kernel.ReadLength(at), 36u);
  EXPECT_EQ(kernel.Block(0)[35], 36);
  // None of the 0xEE left in the block may appear past the 36 bytes the drive wrote.
  for (int i = 36; i < 96; ++i) ASSERT_EQ(kernel.Block(0)[i], 0) << "byte " << i;
}

TEST(CommandRing, WrittenDataIsGatheredFromItsBlocksInOrder) {
  FakeKernel kernel;
  Bytes blocks(4096);
  // The pattern is i * 7 mod 256, so any shift or reordering of the two extents shows up as a
  // mismatch.
  for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<std::uint8_t>(i * 7);
  // WRITE (10) split as 1000 bytes in block 6, then 3096 bytes in block 1; the drive must see them
  // joined in that order.
  const std::uint32_t at = kernel.Queue({0x2A, 0, 0, 0, 0, 0x20, 0, 0, 2, 0}, {{6, 1000}, {1, 3096}}, blocks);
  std::vector<Seen> seen;
  Serve(kernel, Counting(0, seen));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Direction, DataDirection::Out);
  EXPECT_EQ(seen[0].Data, blocks);
  // Out commands get no read length.
  EXPECT_FALSE(kernel.Flags(at) & K.FlagReadLength);
}

TEST(CommandRing, PadEntryAtTheRingsEndIsSkippedAndTheRingWraps) {
  FakeKernel kernel;
  std::vector<Seen> seen;
  // Answered commands without buffers (one entry and an 8-byte CDB each) until two no longer fit
  // before the ring's end: the first of the next two still does, the second wraps.
  const std::uint32_t Entry = static_cast<std::uint32_t>(K.EntrySize) + 8;
  // The head moves up in steps of Entry from 0, so the loop stops with at least one Entry but
  // fewer than two left before the end. The following INQUIRY is at least Entry long and so cannot
  // fit after the first command.
  while (RingSize - kernel.Head() >= 2 * Entry) {
    kernel.Queue({0x00, 0, 0, 0, 0, 0}, {});
    // Serving each command at once keeps the tail level with the head, so the ring never fills.
    Serve(kernel, Counting(0, seen));
  }
  const std::size_t before = seen.size();
  kernel.Queue({0x00, 0, 0, 0, 0, 0}, {});
  const std::uint32_t wrapped = kernel.Queue({0x12, 0, 0, 0, 36, 0}, {{3, 36}});
  EXPECT_EQ(wrapped, 0u) << "the second command should have gone to the ring's start";
  // The pad is consumed but never reaches the drive, so seen grows by two.
  EXPECT_EQ(Serve(kernel, Counting(36, seen)), 3u);  // command, pad, command
  ASSERT_EQ(seen.size(), before + 2);
  EXPECT_EQ(seen.back().Cdb[0], 0x12);
  // Byte 0 of block 3 is 1, which shows the wrapped INQUIRY was answered through its own iovec.
  EXPECT_EQ(kernel.Block(3)[0], 1);
}

TEST(CommandRing, CheckConditionCarriesTheDrivesSense) {
  FakeKernel kernel;
  // READ CAPACITY (10) with an 8-byte buffer.
  const std::uint32_t at = kernel.Queue({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {{0, 8}});
  auto refuse = [](std::span<const std::uint8_t>, DataDirection, std::span<std::uint8_t> data) {
    PassThroughResult result;
    result.CallSucceeded = true;
    // CHECK CONDITION with fixed-format sense: sense key 2 in byte 2, ASC and ASCQ in bytes 12 and
    // 13. These must reach the entry's sense buffer unchanged.
    result.ScsiStatus = 0x02;
    result.Sense = {0x70, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x3A, 0x01};
    result.SenseLength = 18;
    result.Residual = static_cast<std::uint32_t>(data.size());
    return result;
  };
  Serve(kernel, refuse);
  EXPECT_EQ(kernel.Status(at), 0x02);
  EXPECT_EQ(kernel.Sense(at, 0), 0x70);
  EXPECT_EQ(kernel.Sense(at, 2), 0x02);
  EXPECT_EQ(kernel.Sense(at, 12), 0x3A);
  EXPECT_EQ(kernel.Sense(at, 13), 0x01);
  // A failed command gets no read length, even though its residual covered the whole buffer.
  EXPECT_FALSE(kernel.Flags(at) & K.FlagReadLength);
}

TEST(CommandRing, TimedOutCommandIsReportedAborted) {
  FakeKernel kernel;
  // SYNCHRONIZE CACHE (10) with no data.
  const std::uint32_t at = kernel.Queue({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {});
  auto hang = [](std::span<const std::uint8_t>, DataDirection, std::span<std::uint8_t>) {
    PassThroughResult result;
    result.CallSucceeded = true;
    result.TimedOut = true;
    return result;
  };
  Serve(kernel, hang);
  EXPECT_EQ(kernel.Status(at), 0x02);
  // A timeout becomes CHECK CONDITION with sense key ABORTED COMMAND (0x0B) in the low nibble of
  // byte 2.
  EXPECT_EQ(kernel.Sense(at, 2) & 0x0F, 0x0B);
}

TEST(CommandRing, EntryOfAnUnknownKindIsFlaggedAndTheRingGoesOn) {
  FakeKernel kernel;
  // A hand-made 64-byte task management entry at ring offset 0. The head is moved past it by hand,
  // so Queue places the next command at 64.
  kernel.SetHeader(0, K.OpTmr, 64);
  kernel.Set<std::uint32_t>(K.Head, 64);
  kernel.Queue({0x00, 0, 0, 0, 0, 0}, {});
  std::vector<Seen> seen;
  // Both entries are consumed, but only the command reaches the drive; the other is marked
  // FlagUnknownOp.
  EXPECT_EQ(Serve(kernel, Counting(0, seen)), 2u);
  EXPECT_TRUE(kernel.Flags(0) & K.FlagUnknownOp);
  EXPECT_EQ(seen.size(), 1u);
}

// Requests that point outside the data area are refused one by one; a ring whose entries cannot be
// walked is reported, never read past.
TEST(CommandRing, MalformedRequestsAreRefusedAndBrokenRingsReported) {
  // Spoil damages the freshly queued entry or the mailbox. RingBroken tells whether ServePending
  // as a whole must fail, rather than refuse just that entry.
  struct Case {
    const char* Name;
    void (*Spoil)(FakeKernel&, std::uint32_t at);
    bool RingBroken;
  };
  // The first five cases leave the entry walkable and must be refused with CHECK CONDITION; the
  // last three break the walk itself: a zero length, an entry longer than the ring, and a head
  // past the ring.
  const Case cases[] = {
      {"buffer beyond the mapping",
       [](FakeKernel& k, std::uint32_t at) { k.Set<std::uint64_t>(k.Field(at, k.Iov(0) + 8), Blocks * BlockSize + 1); }, false},
      {"buffer inside the command ring",
       [](FakeKernel& k, std::uint32_t at) { k.Set<std::uint64_t>(k.Field(at, k.Iov(0)), RingOffset); }, false},
      {"more buffers than the entry holds",
       [](FakeKernel& k, std::uint32_t at) { k.Set<std::uint32_t>(k.Field(at, K.IovCount), 1000); }, false},
      {"CDB beyond the mapping",
       [](FakeKernel& k, std::uint32_t at) { k.Set<std::uint64_t>(k.Field(at, K.CdbOffset), k.Region().size() - 2); }, false},
      {"data both ways", [](FakeKernel& k, std::uint32_t at) { k.Set<std::uint32_t>(k.Field(at, K.BidiCount), 1); }, false},
      {"entry of length zero", [](FakeKernel& k, std::uint32_t at) { k.SetHeader(at, K.OpCommand, 0); }, true},
      {"entry past the ring's end", [](FakeKernel& k, std::uint32_t at) { k.SetHeader(at, K.OpCommand, RingSize + 8); }, true},
      {"head outside the ring", [](FakeKernel& k, std::uint32_t) { k.Set<std::uint32_t>(K.Head, RingSize + 8); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    FakeKernel kernel;
    // Every case starts from a fresh kernel holding one READ (10) with a single 4096-byte iovec at
    // block 1.
    const std::uint32_t at = kernel.Queue(Read10TwoBlocks, {{1, 4096}});
    c.Spoil(kernel, at);
    std::vector<Seen> seen;
    auto ring = CommandRing::Attach(kernel.Region());
    ASSERT_TRUE(ring);
    auto consumed = ring->ServePending(Counting(4096, seen));
    // Only the failure is checked here; Serve is not used because it expects success.
    if (c.RingBroken) {
      EXPECT_FALSE(consumed);
      continue;
    }
    ASSERT_TRUE(consumed) << consumed.GetError().Text;
    EXPECT_TRUE(seen.empty()) << "the drive should never see a request it cannot be given";
    EXPECT_EQ(kernel.Status(at), 0x02);
    EXPECT_EQ(kernel.Sense(at, 12), 0x24);  // invalid field in CDB
    // A refused entry is still consumed, so the tail reaches the head.
    EXPECT_EQ(kernel.Tail(), kernel.Head());
  }
}

// Our offsets against the kernel's header.
TEST(RingLayout, MatchesTheKernelsHeader) {
  // Any change in the kernel's header that moves a field breaks one of these equalities.
  EXPECT_EQ(layout::MailboxSize, K.MailboxSize);
  EXPECT_EQ(layout::MailboxVersion, K.MailboxVersion);
  EXPECT_EQ(layout::MailboxVersionAt, K.Version);
  EXPECT_EQ(layout::RingOffsetAt, K.RingOffset);
  EXPECT_EQ(layout::RingSizeAt, K.RingSize);
  EXPECT_EQ(layout::HeadAt, K.Head);
  EXPECT_EQ(layout::TailAt, K.Tail);
  EXPECT_EQ(layout::EntrySize, K.EntrySize);
  EXPECT_EQ(layout::LengthAndOpAt, K.LengthAndOp);
  EXPECT_EQ(layout::UserFlagsAt, K.UserFlags);
  EXPECT_EQ(layout::IovCountAt, K.IovCount);
  EXPECT_EQ(layout::BidiIovCountAt, K.BidiCount);
  EXPECT_EQ(layout::CdbOffsetAt, K.CdbOffset);
  EXPECT_EQ(layout::IovsAt, K.Iovs);
  EXPECT_EQ(layout::IovSize, K.IovSize);
  EXPECT_EQ(layout::StatusAt, K.Status);
  EXPECT_EQ(layout::ReadLengthAt, K.ReadLength);
  EXPECT_EQ(layout::SenseAt, K.Sense);
  EXPECT_EQ(layout::SenseSize, K.SenseSize);
  EXPECT_EQ(layout::OpPad, K.OpPad);
  EXPECT_EQ(layout::OpCommand, K.OpCommand);
  EXPECT_EQ(layout::OpMask, K.OpMask);
  EXPECT_EQ(layout::FlagUnknownOp, K.FlagUnknownOp);
  EXPECT_EQ(layout::FlagReadLength, K.FlagReadLength);
}

TEST(CommandRing, MailboxOfAnotherVersionIsNotServed) {
  FakeKernel kernel;
  // Overwrites the version the constructor wrote; Attach must then give no ring at all.
  kernel.Set<std::uint16_t>(K.Version, 1);
  EXPECT_FALSE(CommandRing::Attach(kernel.Region()));
}

// The commands that carry data to the drive, and a few that bring data back, by operation code.
TEST(TransferDirection, ParameterListsAndBlocksGoOutEverythingElseComesIn) {
  // DirectionOf decides from the operation code alone. The unassigned 0xFF falls to In along with
  // everything not listed as Out.
  const std::pair<std::uint8_t, DataDirection> cases[] = {
      {0x2A, DataDirection::Out},  // WRITE (10)
      {0xAA, DataDirection::Out},  // WRITE (12)
      {0x55, DataDirection::Out},  // MODE SELECT (10)
      {0x15, DataDirection::Out},  // MODE SELECT (6)
      {0x5D, DataDirection::Out},  // SEND CUE SHEET
      {0x54, DataDirection::Out},  // SEND OPC INFORMATION
      {0xB6, DataDirection::Out},  // SET STREAMING
      {0xBF, DataDirection::Out},  // SEND DVD STRUCTURE
      {0x04, DataDirection::Out},  // FORMAT UNIT
      {0xA3, DataDirection::Out},  // SEND KEY
      {0x12, DataDirection::In},   // INQUIRY
      {0x28, DataDirection::In},   // READ (10)
      {0xBE, DataDirection::In},   // READ CD
      {0x5A, DataDirection::In},   // MODE SENSE (10)
      {0x46, DataDirection::In},   // GET CONFIGURATION
      {0xAD, DataDirection::In},   // READ DVD STRUCTURE
      {0xA4, DataDirection::In},   // REPORT KEY
      {0xFF, DataDirection::In},   // nobody's
  };
  // On failure the opcode is printed in hex.
  for (const auto& [opcode, direction] : cases) EXPECT_EQ(DirectionOf(opcode), direction) << std::hex << int(opcode);
}

// Through the recorder's model: identification as an MMC drive, and the empty drive's sense.
TEST(CommandRing, VirtualRecorderAnswersThroughTheRing) {
  FakeKernel kernel;
  // The recorder answers through the same Responder signature as the test drives.
  VirtualRecorder recorder(DriveDescription{});
  const Responder respond = [&](std::span<const std::uint8_t> cdb, DataDirection direction, std::span<std::uint8_t> data) {
    return recorder.Execute(cdb, direction, data);
  };
  // INQUIRY allowing 255 bytes into block 0, then TEST UNIT READY, which carries no data.
  const std::uint32_t inquiry = kernel.Queue({0x12, 0, 0, 0, 0xFF, 0}, {{0, 255}});
  const std::uint32_t ready = kernel.Queue({0x00, 0, 0, 0, 0, 0}, {});
  Serve(kernel, respond);
  EXPECT_EQ(kernel.Block(0)[0] & 0x1F, 0x05) << "peripheral device type of a CD/DVD drive";
  EXPECT_TRUE(kernel.Flags(inquiry) & K.FlagReadLength);
  // The model's INQUIRY data is shorter than 255 bytes, so the ring must report the shorter
  // length.
  EXPECT_LT(kernel.ReadLength(inquiry), 255u);
  // With no disc loaded, TEST UNIT READY is answered with CHECK CONDITION.
  EXPECT_EQ(kernel.Status(ready), 0x02);
  EXPECT_EQ(kernel.Sense(ready, 12), 0x3A) << "medium not present";
}

}  // namespace
}  // namespace velmarond::vrec::tcmu
