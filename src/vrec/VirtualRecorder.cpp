/*
 * Turns SCSI pass-through calls into replies from an in-memory recorder model. Execute takes the
 * lock and builds a Command. Run then rejects short CDBs, lets a matching fault rule answer or
 * alter the command, and hands the rest to RunUnfaulted. RunUnfaulted reports a pending medium
 * change, holds back commands while a long operation runs, and dispatches through the opcode
 * table. Execute finally turns the Reply into status, residual and fixed-format sense. Load and
 * Save move the whole RecorderState between memory and the recorder's folder, under the same lock
 * for Save.
 */
#include "vrec/VirtualRecorder.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

#include "vrec/Bytes.h"
#include "vrec/Handlers.h"
#include "vrec/Persistence.h"

namespace velmarond::vrec {
namespace {

// A function-local static, built on first use and shared by every recorder constructed without a
// clock of its own.
Clock& DefaultClock() {
  static SystemClock clock;
  return clock;
}

// One row of the dispatch table. AllowedWhileBusy lets the row bypass the long-operation check in
// RunUnfaulted.
struct Entry {
  std::uint8_t Opcode;
  Handler Run;
  bool AllowedWhileBusy;  // answered even while a long operation runs
};

// Searched linearly and the first row with a matching opcode wins, so a second row for the same
// opcode would never run. An opcode with no row, or with a null handler, ends as INVALID OPCODE.
// Several positioning opcodes are mapped to TestUnitReady, so they only report readiness.
constexpr std::array<Entry, 39> Commands{{
    {0x00, TestUnitReady, false},        {0x03, RequestSense, true},
    {0x04, FormatUnit, false},           {0x12, Inquiry, true},
    {0x1B, StartStopUnit, false},        {0x1E, PreventAllowRemoval, true},
    {0x23, ReadFormatCapacities, false}, {0x25, ReadCapacity, false},
    {0x28, Read10, false},               {0x2A, Write10, false},
    {0x35, SynchronizeCache, false},     {0x43, ReadToc, false},
    {0x46, GetConfiguration, true},      {0x4A, GetEventStatusNotification, true},
    {0x51, ReadDiscInformation, false},  {0x52, ReadTrackInformation, false},
    {0x53, ReserveTrack, false},         {0x54, SendOpcInformation, false},
    {0x55, ModeSelect10, false},         {0x5A, ModeSense10, true},
    {0x5B, CloseTrackSession, false},    {0x5C, ReadBufferCapacity, true},
    {0x5D, SendCueSheet, false},         {0xA1, Blank, false},
    {0xA8, Read12, false},               {0xAA, Write12, false},
    {0xAC, GetPerformance, true},        {0xAD, ReadDvdStructure, false},
    {0xB6, SetStreaming, false},         {0xBB, SetCdSpeed, false},
    {0xBD, MechanismStatus, true},       {0xBE, ReadCd, false},
    {0xBF, SendDvdStructure, false},     {0x01, TestUnitReady, false},  // REZERO UNIT: nothing to seek
    {0x2B, TestUnitReady, false},        // SEEK (10)
    {0xA7, TestUnitReady, false},        // SET READ AHEAD
    {0x3C, ReadBuffer, true},            {0x42, ReadSubChannel, false},
    {0x1A, ModeSense6, true},
}};

// The LBA range a command touches, for faults that select by address.
std::optional<std::int64_t> CommandLba(const Command& c, std::int64_t& blocks) {
  // Only READ/WRITE (10), READ/WRITE (12) and READ CD carry an address here. The LBA is taken as a
  // signed 32-bit value, so an address field such as 0xFFFFFF00 becomes -256. Every other command
  // gets no LBA and zero blocks, which the fault matcher receives as they are.
  switch (c.Opcode()) {
    case 0x28: case 0x2A: blocks = Get16(c.Cdb, 7); return std::int32_t(Get32(c.Cdb, 2));
    case 0xA8: case 0xAA: blocks = Get32(c.Cdb, 6); return std::int32_t(Get32(c.Cdb, 2));
    case 0xBE: blocks = Get24(c.Cdb, 6); return std::int32_t(Get32(c.Cdb, 2));
    default: blocks = 0; return std::nullopt;
  }
}

}  // namespace

// The buffer's drain time starts at construction, so the first drain sees no time passed before
// any write.
VirtualRecorder::VirtualRecorder(DriveDescription drive, Clock* clock) {
  Current.Drive = std::move(drive);
  Current.Time = clock ? clock : &DefaultClock();
  Current.BufferDrainedAtMs = Current.Time->NowMs();
  ResetWriteParameters(Current);
}

// A returned Reply replaces the command's own answer. An empty optional lets Run execute the
// command normally.
std::optional<Reply> VirtualRecorder::InjectFault(const Command& command) {
  std::int64_t blocks = 0;
  const auto lba = CommandLba(command, blocks);
  FaultRule* rule = MatchFault(Current.Faults, command.Opcode(), lba, blocks);
  if (rule == nullptr) return std::nullopt;
  switch (rule->Action) {
    case FaultAction::CheckCondition: return Reply::Check(rule->Sense);
    case FaultAction::Busy: return Reply{StatusBusy, {}, {}, 0, false};
    case FaultAction::Timeout: {
      Reply reply;
      reply.TimedOut = true;
      return reply;
    }
    case FaultAction::RemoveMedium:
      Current.Disc.reset();
      Current.CueSheet.clear();
      return std::nullopt;  // the command then runs against the empty drive
    case FaultAction::ShortTransfer: {
      // The part of the buffer the drive never reached keeps what it held before the command.
      const std::vector<std::uint8_t> untouched(command.Data.begin(), command.Data.end());
      Reply reply = RunUnfaulted(command);
      // The reported transfer is halved and clipped to the buffer, and everything past that point
      // is restored from the copy taken before the command ran. For example, a 4096-byte read that
      // moved 4096 bytes reports 2048 and has bytes 2048 to 4095 put back as they were.
      const std::size_t moved = std::min(reply.Transferred, command.Data.size()) / 2;
      std::copy(untouched.begin() + static_cast<std::ptrdiff_t>(moved), untouched.end(),
                command.Data.begin() + static_cast<std::ptrdiff_t>(moved));
      reply.Transferred = moved;
      return reply;
    }
  }
  return std::nullopt;
}

// Checked before fault injection, so no fault rule ever sees a CDB too short for its opcode.
Reply VirtualRecorder::Run(const Command& command) {
  if (command.Cdb.empty() || command.Cdb.size() < CdbLength(command.Opcode()))
    return Reply::Check(sense::InvalidFieldInCdb);
  if (auto fault = InjectFault(command)) return *fault;
  return RunUnfaulted(command);
}

Reply VirtualRecorder::RunUnfaulted(const Command& command) {
  // A new medium is reported once, to the first command that may be told; identification and event
  // polling are never held up by it.
  constexpr std::uint8_t Untold[] = {0x03, 0x12, 0x46, 0x4A};  // REQUEST SENSE, INQUIRY, GET CONFIGURATION, GESN
  // Checked before the table lookup, so even an unknown opcode consumes the pending unit
  // attention.
  if (Current.UnitAttention && std::find(std::begin(Untold), std::end(Untold), command.Opcode()) == std::end(Untold)) {
    Current.UnitAttention = false;
    return Reply::Check(sense::MediumMayHaveChanged);
  }
  // The table is scanned by opcode, and only rows without AllowedWhileBusy are held back while a
  // long operation is running.
  for (const Entry& entry : Commands) {
    if (entry.Opcode != command.Opcode() || entry.Run == nullptr) continue;
    if (!entry.AllowedWhileBusy) {
      if (auto running = RunningOperation(Current)) {
        // Progress is the elapsed fraction scaled to 0..65535, and a span of at least 1 keeps the
        // division defined. For example, an operation from 0 to 1000 ms queried at 250 ms gives
        // 250 * 65536 / 1000 = 16384.
        const std::int64_t span = std::max<std::int64_t>(1, running->EndMs - running->StartMs);
        const std::int64_t done = Current.Time->NowMs() - running->StartMs;
        return Reply::Check(running->Code, static_cast<std::uint16_t>(std::min<std::int64_t>(65535, done * 65536 / span)));
      }
    }
    return entry.Run(Current, command);
  }
  return Reply::Check(sense::InvalidOpcode);
}

device::PassThroughResult VirtualRecorder::Execute(std::span<const std::uint8_t> cdb, device::DataDirection direction,
                                                   std::span<std::uint8_t> data, std::uint32_t timeoutMs) {
  // Held for the whole command, so commands from several threads run one at a time against the
  // same state.
  std::lock_guard guard(Lock);
  const Command command{cdb, direction, data, timeoutMs};
  const Reply reply = Run(command);
  device::PassThroughResult result;
  result.CallSucceeded = true;
  if (reply.TimedOut) {
    result.TimedOut = true;
    result.HostStatus = 0x03;  // the command did not complete in time
    result.Residual = static_cast<std::uint32_t>(data.size());
    return result;
  }
  result.ScsiStatus = reply.Status;
  // The residual is the part of the buffer the reply did not claim, and never underflows. For
  // example, a 2048-byte buffer with 512 transferred gives 1536.
  result.Residual = static_cast<std::uint32_t>(data.size() - std::min(data.size(), reply.Transferred));
  if (reply.Sense) {
    // The fixed-format sense includes the progress value, so a NOT READY reply during a long
    // operation carries its progress indicator.
    const auto bytes = BuildFixedSense(*reply.Sense, reply.Progress);
    std::copy(bytes.begin(), bytes.end(), result.Sense.begin());
    result.SenseLength = FixedSenseLength;
  }
  return result;
}

}  // namespace velmarond::vrec

namespace velmarond::vrec {

// The recorder is first built with the loaded drive so that its constructor picks the clock, given
// or default.
Result<std::unique_ptr<VirtualRecorder>> VirtualRecorder::Load(const std::string& folder, Clock* clock) {
  SavedState saved;
  auto state = LoadRecorderState(folder, saved);
  if (!state) return state.GetError();
  auto recorder = std::make_unique<VirtualRecorder>(state->Drive, clock);
  Clock* time = recorder->Current.Time;
  // Moving the loaded state in replaces every field, Time included, so the clock chosen above is
  // kept aside and restored right after.
  recorder->Current = std::move(*state);
  recorder->Current.Time = time;
  recorder->Home = folder;
  recorder->Saved = std::move(saved);
  return recorder;
}

Result<void> VirtualRecorder::Save() {
  std::lock_guard guard(Lock);
  // Only recorders made by Load have a folder, so one built directly in memory cannot be saved.
  if (Home.empty()) return MakeError("this virtual recorder has no folder");
  return SaveRecorderState(Home, Current, Saved);
}

}  // namespace velmarond::vrec
