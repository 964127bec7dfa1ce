// The data engine's device record: initialisation, enumeration, selection and execution.

#include "device/EngineDevice.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "device/AspiLibrary.h"
#include "device/BlockPassThrough.h"
#include "device/CompletionEvent.h"
#include "device/SenseTexts.h"

namespace velmarond::device {

namespace {

// The INQUIRY allocation length used by both scans, and the size of their reply buffers.
constexpr std::uint8_t InquiryLength = 64;
// Compared against the low five bits of byte 0 of an INQUIRY reply, the peripheral device type.
constexpr std::uint8_t OpticalType = 5;
// Bounds of the ASPI scan: targets 0 to 7 and units 0 to 6 on each adapter.
constexpr std::uint8_t AspiTargets = 8, AspiUnits = 7;
// The adapter count used when the host adapter inquiry reports none.
constexpr std::uint8_t DefaultAdapterCount = 7;

std::string TypeNumber(DriveType type) { return std::to_string(static_cast<int>(type)); }

}  // namespace

EngineDevice::EngineDevice(ScsiPlatform& platform) : Platform(platform) {}

// Release closes any open handle and the log.
EngineDevice::~EngineDevice() { Release(); }

void EngineDevice::Release() {
  CloseHandle();
  Log.Close();
}

// Also clears the exclusive flag, so after any close the next open is a shared one unless
// OpenExclusive runs again.
void EngineDevice::CloseHandle() {
  if (Handle != InvalidHandle) Platform.Close(Handle);
  Handle = InvalidHandle;
  HandleExclusive = false;
}

// First resets the drive list, the selection and the mode flags, so a failed call leaves no drive
// usable. Pass-through is tried unless preferAspi is set, and ASPI is tried when pass-through was
// skipped or found no drive. The result says whether either way is ready.
bool EngineDevice::Initialize(bool preferAspi, const std::string& aspiPath, const std::string& logPath) {
  CloseHandle();
  Drives.clear();
  Selected = {};
  Ready = PassThroughMode = false;
  PreferAspi = preferAspi;
  LastAscAscq = 0;
  Library.reset();
  if (!logPath.empty()) Log.Open(logPath);
  if (!preferAspi) {
    ScanPassThrough();
    if (!Drives.empty()) Ready = PassThroughMode = true;
  }
  if (!Ready) Ready = ScanAspi(aspiPath);
  return Ready;
}

void EngineDevice::ScanPassThrough() {
  struct Found {
    DriveEntry Entry;
    std::optional<ScsiAddress> Address;
    std::array<std::uint8_t, InquiryLength> Inquiry{};
  };
  std::vector<Found> found;
  for (const DriveRoot& root : Platform.ListDrives()) {
    // Only letters C to Z are considered, and once MaxDrives drives are found, further roots are
    // skipped.
    if (root.Letter < 'C' || root.Letter > 'Z' || found.size() >= MaxDrives) continue;
    if (root.Type != DriveType::Optical) {
      Log.Write(std::string(1, root.Letter) + ": ( " + TypeNumber(root.Type) + ")\r\n");
      continue;
    }
    DriveHandle handle = Platform.Open(root.Letter, OpenMode::ReadWrite);
    if (handle == InvalidHandle) {
      Log.Write("System Error Code: " + std::to_string(Platform.LastSystemError()) + "\r\n");
      continue;
    }
    Found drive;
    drive.Entry.Letter = root.Letter;
    drive.Entry.Type = root.Type;
    drive.Address = Platform.GetScsiAddress(handle);
    // A six-byte INQUIRY with the allocation length in byte 4. The reply buffer starts zeroed, and
    // the handle is not kept after the reply.
    const std::uint8_t cdb[6] = {0x12, 0, 0, 0, InquiryLength, 0};
    Platform.PassThrough(handle, {cdb, DataDirection::In, drive.Inquiry, PassThroughTimeoutMs});
    Platform.Close(handle);
    found.push_back(std::move(drive));
  }
  // Addresses the 8-bit adapter field can hold first, in discovery order; the others behind them,
  // each on an adapter of its own above every real one.
  std::vector<std::optional<ScsiAddress>> linux;
  for (const auto& drive : found) linux.push_back(drive.Address);
  // assigned holds, per found drive and in the same order, an address or none. highest is the
  // largest adapter among them.
  const auto assigned = AssignAdapters(linux);
  unsigned highest = 0;
  for (const auto& address : assigned) {
    if (address) highest = std::max<unsigned>(highest, address->Adapter);
  }
  std::vector<DriveEntry> withAddress, without;
  // Drives without an address get adapters counting up from highest + 1, with target and unit 0,
  // capped at HighestAdapterNumber. For three drives where only the second has no address and the
  // others got adapters 0 and 1, the list becomes first, third, then second on adapter 2.
  unsigned nextSynthetic = highest + 1;
  for (std::size_t i = 0; i < found.size(); ++i) {
    DriveEntry entry = found[i].Entry;
    const auto& reply = found[i].Inquiry;
    if (assigned[i]) {
      entry.Address = *assigned[i];
      entry.Line = EngineDeviceLine(entry.Address, entry.Letter, reply);
      withAddress.push_back(entry);
    } else {
      entry.Address = {static_cast<std::uint8_t>(std::min(nextSynthetic++, HighestAdapterNumber)), 0, 0};
      entry.Line = EngineDeviceLine(entry.Address, entry.Letter, reply);
      without.push_back(entry);
    }
  }
  // Drives with an assigned address come first, in discovery order, followed by those with a
  // synthetic one.
  Drives = withAddress;
  Drives.insert(Drives.end(), without.begin(), without.end());
  for (const DriveEntry& entry : Drives)
    Log.Write(std::string(1, entry.Letter) + ": " + TypeNumber(entry.Type) + " - ( " + entry.Line + ")\r\n");
}

bool EngineDevice::ScanAspi(const std::string& aspiPath) {
  // A library that fails to load, or that reports 0 from GetSupportInfo, is dropped and the scan
  // fails.
  Library = AspiLibrary::Load(aspiPath);
  if (!Library || Library->GetSupportInfo() == 0) {
    Library.reset();
    return false;
  }
  HostAdapterInquiryBlock inquiry{};
  inquiry.Header.Command = SrbCommand::HostAdapterInquiry;
  Library->SendCommand(&inquiry);
  // The scan walks adapters × 8 targets × 7 units, sending an INQUIRY to each address. Once
  // MaxDrives entries exist, the unit loop ends at once for every remaining target.
  const std::uint8_t adapters = inquiry.AdapterCount == 0 ? DefaultAdapterCount : inquiry.AdapterCount;
  for (std::uint8_t adapter = 0; adapter < adapters; ++adapter) {
    for (std::uint8_t target = 0; target < AspiTargets; ++target) {
      for (std::uint8_t unit = 0; unit < AspiUnits && Drives.size() < MaxDrives; ++unit) {
        std::array<std::uint8_t, InquiryLength> reply{};
        EngineCommandBlock block{};
        block.Header.Command = SrbCommand::ExecuteScsi;
        block.Header.HostAdapter = adapter;
        block.Header.Flags = SrbFlags::In;
        block.Target = target;
        block.Lun = unit;
        block.SenseLength = 24;
        block.CdbLength = 6;
        block.Cdb[0] = 0x12;
        block.Cdb[4] = InquiryLength;
        block.SetBuffer(reply.data(), InquiryLength);
        CompletionEvent event;
        block.CompletionEvent = event.Handle();
        // The event is signalled after the status shows the end: wait for it all the same, so that it
        // is not closed while the library still writes to it.
        if (Library->SendCommand(&block) == SrbStatus::Pending) event.Wait(PassThroughTimeoutMs);
        // An address becomes an entry only if its command completed and the low five bits of its
        // reply's byte 0 equal OpticalType.
        if (block.Header.Status != SrbStatus::Complete || (reply[0] & 0x1F) != OpticalType) continue;
        DriveEntry entry;
        entry.Type = DriveType::Optical;
        entry.Address = {adapter, target, unit};
        entry.Letter = '?';
        DiskInfoBlock disk{};
        disk.Header.Command = SrbCommand::GetDiskInfo;
        disk.Header.HostAdapter = adapter;
        disk.Target = target;
        disk.Lun = unit;
        Library->SendCommand(&disk);
        // The letter is the disk info drive number counted from 'A', so 3 gives 'D'. Without a
        // complete reply, the letter stays '?'.
        if (disk.Header.Status == SrbStatus::Complete) entry.Letter = static_cast<char>('A' + disk.DriveNumber);
        entry.Line = EngineDeviceLine(entry.Address, entry.Letter, reply);
        Drives.push_back(entry);
      }
    }
  }
  // Success means the library answered, even if it found no optical drive.
  return true;
}

// An index out of range gives an empty line rather than failing.
std::string EngineDevice::DeviceLine(int index) const {
  return index >= 0 && index < DeviceCount() ? Drives[static_cast<std::size_t>(index)].Line : std::string();
}

// The selection and the statistics are cleared before the index check, so a bad index leaves no
// drive selected.
bool EngineDevice::SelectDevice(int index) {
  Selected = {};
  Statistics.ClearTotals();
  if (index < 0 || index >= DeviceCount()) return false;
  const DriveEntry& entry = Drives[static_cast<std::size_t>(index)];
  Selected.Address = entry.Address;
  Selected.Letter = entry.Letter;
  Selected.Type = entry.Type;
  CloseHandle();
  std::array<std::uint8_t, 64> reply{};
  const bool identified = Inquiry(reply);
  if (identified) {
    // Vendor and product are copied from bytes 8–15 and 16–31 of the reply, padding included.
    // Capabilities are refreshed whether or not the inquiry succeeded, and the return value
    // reports only the inquiry.
    Vendor.assign(reinterpret_cast<const char*>(&reply[8]), 8);
    Product.assign(reinterpret_cast<const char*>(&reply[16]), 16);
  }
  RefreshCapabilities();
  return identified;
}

// The first drive with that letter wins, which matters when several ASPI drives share '?'.
bool EngineDevice::SelectDeviceByLetter(char letter) {
  for (int i = 0; i < DeviceCount(); ++i) {
    if (Drives[static_cast<std::size_t>(i)].Letter == letter) return SelectDevice(i);
  }
  return false;
}

// Works only in pass-through mode with a drive selected. While the exclusive handle is held, the
// handle is not closed after each command.
bool EngineDevice::OpenExclusive() {
  if (!PassThroughMode || Selected.Address.Adapter == NoSelection) return false;
  CloseHandle();
  Handle = Platform.Open(Selected.Letter, OpenMode::ExclusiveReadWrite);
  LastSystemError = Handle == InvalidHandle ? Platform.LastSystemError() : 0;
  HandleExclusive = Handle != InvalidHandle;
  if (HandleExclusive) CloseAfterEachCommand = false;
  return HandleExclusive;
}

// Does nothing unless an exclusive handle is open. Closing it turns closing after each command
// back on.
void EngineDevice::CloseExclusive() {
  if (!HandleExclusive) return;
  CloseHandle();
  CloseAfterEachCommand = true;
}

// Both read the sense saved by the most recent Execute that got past its readiness check, even
// when that command reported no error.
std::uint8_t EngineDevice::LastCommandAsc() const { return DecodeSense(LastSense).Asc; }
std::uint8_t EngineDevice::LastCommandAscq() const { return DecodeSense(LastSense).Ascq; }

std::uint8_t EngineDevice::Execute(EngineCommandBlock& block) {
  // If the device is not ready or no adapter and target are selected, the block fails with Error
  // before anything is sent.
  if (!Ready || Selected.Address.Adapter == NoSelection || Selected.Address.Target == NoSelection) {
    block.Header.Status = SrbStatus::Error;
    return block.Header.Status;
  }
  // The addressing fields are always overwritten from the selection, so whatever the caller put
  // there is ignored.
  block.Header.Command = SrbCommand::ExecuteScsi;
  block.Header.HostAdapter = Selected.Address.Adapter;
  block.Target = Selected.Address.Target;
  block.Lun = Selected.Address.Lun;
  block.SenseLength = 24;
  // With Write10Quirk on, CDB bytes 2 and 3 of a WRITE(10) are zeroed; these are the upper half of
  // its block address. LBA 0x00012345 is therefore sent as 0x00002345.
  if (Write10Quirk && block.Opcode() == 0x2A) block.Cdb[2] = block.Cdb[3] = 0;

  LastResidual = 0;
  if (PassThroughMode) {
    // The shared handle is opened lazily, on the first command after a close.
    if (Handle == InvalidHandle) Handle = Platform.Open(Selected.Letter, OpenMode::ReadWrite);
    if (Handle == InvalidHandle) {
      LastSystemError = Platform.LastSystemError();
      block.Header.Status = SrbStatus::Error;
      // A failed open is reported as a selection timeout, and the platform's error is kept in
      // LastSystemError.
      block.HostStatus = HostAdapterStatus::SelectionTimeout;
    } else {
      PassThroughResult result = RunBlockThroughPlatform(Platform, Handle, block, PassThroughTimeoutMs, SenseBufferSize);
      LastSystemError = result.SystemError;
      LastResidual = result.Residual;
      // The handle is kept between commands only when it is exclusive or when
      // CloseAfterEachCommand is off.
      if (CloseAfterEachCommand && !HandleExclusive) CloseHandle();
    }
  } else if (Library) {
    CompletionEvent event;
    block.CompletionEvent = event.Handle();
    // As in the scan: a command that went on in the background is over once its event is signalled.
    if (Library->SendCommand(&block) == SrbStatus::Pending && !event.Wait(PassThroughTimeoutMs) &&
        std::atomic_ref<std::uint8_t>(block.Header.Status).load() == SrbStatus::Pending) {
      AbortBlock abort{};
      abort.Header.Command = SrbCommand::AbortScsi;
      abort.Header.HostAdapter = block.Header.HostAdapter;
      abort.PendingBlock = reinterpret_cast<std::uintptr_t>(&block);
      Library->SendCommand(&abort);
      block.Header.Status = SrbStatus::Error;
      block.HostStatus = HostAdapterStatus::CommandTimeout;
    }
  } else {
    block.Header.Status = SrbStatus::Error;
  }
  if (Log.IsOpen()) Log.LogCommand(block, PassThroughMode, LastSystemError);
  const std::uint8_t status = block.Header.Status;
  // TargetBusy and TimedOut describe only this command and are recomputed on each call that passes
  // the readiness check.
  TargetBusy = status != SrbStatus::Pending && status != SrbStatus::Complete && block.TargetStatus == TargetStatus::Busy;
  TimedOut = status == SrbStatus::Error && block.HostStatus == HostAdapterStatus::CommandTimeout;
  std::copy(std::begin(block.Sense), std::end(block.Sense), LastSense.begin());
  const DecodedSense sense = DecodeSense(block.Sense);
  // LastAscAscq changes only when the sense has a non-zero ASC, so it keeps the last reported pair
  // across clean commands. ASC 0x24 with ASCQ 0x01 is stored as 0x2401.
  if (sense.Asc != 0) LastAscAscq = static_cast<std::uint16_t>(sense.Asc * 256 + sense.Ascq);
  return status;
}

}  // namespace velmarond::device
