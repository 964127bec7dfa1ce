// Identification and drive control: TEST UNIT READY, REQUEST SENSE, INQUIRY, START STOP UNIT,
// PREVENT/ALLOW MEDIUM REMOVAL, GET EVENT STATUS NOTIFICATION, MECHANISM STATUS.

#include <algorithm>
#include <array>
#include <cstring>

#include "vrec/Bytes.h"
#include "vrec/Handlers.h"

namespace velmarond::vrec {

// Reports the tray first, so an open tray counts as tray-open even with a disc inside; returns
// nullopt only when the tray is closed and a disc is loaded, and callers hand any returned check
// reply straight back.
std::optional<Reply> RequireMedium(const RecorderState& state) {
  if (state.TrayOpen) return Reply::Check(sense::NoMediumTrayOpen);
  if (!state.Disc) return Reply::Check(sense::NoMediumTrayClosed);
  return std::nullopt;
}

// True only when the command moves data to the drive and brings at least `needed` bytes, so a
// parameter list that is too short is treated the same as no data at all.
bool HasParameterData(const Command& command, std::size_t needed) {
  return command.Direction == device::DataDirection::Out && command.Data.size() >= needed;
}

Reply TestUnitReady(RecorderState& state, const Command&) {
  if (auto missing = RequireMedium(state)) return *missing;
  return Reply::Good();
}

Reply RequestSense(RecorderState& state, const Command& command) {
  std::optional<std::uint16_t> progress;
  SenseCode code = sense::NoSense;
  // Sense is chosen by priority: a running operation with its progress, then a pending unit
  // attention, then a missing medium, and otherwise no sense.
  if (auto running = RunningOperation(state)) {
    // The span is clamped to at least 1 so that an operation with equal start and end cannot
    // divide by zero. Example: start 0, end 1000, now 250 gives 250*65536/1000 = 16384, a quarter
    // of the 16-bit scale.
    const std::int64_t span = std::max<std::int64_t>(1, running->EndMs - running->StartMs);
    // The result is capped at 65535 so an operation that runs past its planned end still fits in
    // 16 bits.
    progress = static_cast<std::uint16_t>(std::min<std::int64_t>(65535, (state.Time->NowMs() - running->StartMs) * 65536 / span));
    code = running->Code;
  } else if (state.UnitAttention) {
    code = sense::MediumMayHaveChanged;
    // A unit attention is reported once; clearing it here means the next REQUEST SENSE moves on to
    // the lower-priority cases.
    state.UnitAttention = false;
  } else if (auto missing = RequireMedium(state)) {
    code = *missing->Sense;
  }
  const auto bytes = BuildFixedSense(code, progress);
  // The host's allocation length is the single byte 4 of the CDB.
  return DataIn(command, bytes, command.At(4));
}

namespace {

// Pads the field with spaces up to `width` and cuts longer text; the caller must make sure `at +
// width` lies inside `out`.
void PutText(std::span<std::uint8_t> out, std::size_t at, std::size_t width, const std::string& text) {
  for (std::size_t i = 0; i < width; ++i) out[at + i] = i < text.size() ? std::uint8_t(text[i]) : ' ';
}

}  // namespace

Reply Inquiry(RecorderState& state, const Command& command) {
  const std::size_t allocation = Get16(command.Cdb, 3);
  // With the EVPD bit set, byte 2 selects the page; only page 00 (supported pages) and page 80
  // (unit serial number) exist.
  if (command.At(1) & 0x01) {  // vital product data
    std::array<std::uint8_t, 24> page{};
    switch (command.At(2)) {
      case 0x00:
        page[1] = 0x00;
        page[3] = 2;
        page[4] = 0x00;
        page[5] = 0x80;
        // Six bytes: a 4-byte header plus the two supported page codes counted in byte 3.
        return DataIn(command, std::span(page).first(6), allocation);
      case 0x80:
        page[1] = 0x80;
        page[3] = 16;
        PutText(page, 4, 16, "VREC0001");
        // Twenty bytes: a 4-byte header plus the 16-byte space-padded serial number.
        return DataIn(command, std::span(page).first(20), allocation);
      default:
        return Reply::Check(sense::InvalidFieldInCdb);
    }
  }
  // Without EVPD a nonzero page code is an invalid request.
  if (command.At(2) != 0) return Reply::Check(sense::InvalidFieldInCdb);
  std::array<std::uint8_t, 96> data{};
  data[0] = 0x05;  // CD/DVD device
  data[1] = 0x80;  // removable medium
  data[2] = 0x05;  // SPC-3
  data[3] = 0x02;  // response data format
  // The additional length counts the bytes after byte 4: 96 - 5 = 91.
  data[4] = data.size() - 5;
  PutText(data, 8, 8, state.Drive.Vendor);
  PutText(data, 16, 16, state.Drive.Product);
  PutText(data, 32, 4, state.Drive.Revision);
  Put16(data, 58, 0x04E0);  // version descriptor: MMC-6
  return DataIn(command, data, allocation);
}

Reply StartStopUnit(RecorderState& state, const Command& command) {
  // Byte 4 holds LoEj in bit 1 and Start in bit 0; without LoEj the command changes nothing and
  // succeeds.
  const bool loadEject = command.At(4) & 0x02;
  const bool start = command.At(4) & 0x01;
  if (!loadEject) return Reply::Good();
  // Loading always closes the tray, even while removal is prevented; only ejecting is refused.
  if (start) {
    state.TrayOpen = false;
    return Reply::Good();
  }
  if (state.PreventRemoval) return Reply::Check(sense::RemovalPrevented);
  state.TrayOpen = true;
  return Reply::Good();
}

Reply PreventAllowRemoval(RecorderState& state, const Command& command) {
  // Bit 0 sets or clears the lock outright; repeated prevents are not counted, so a single allow
  // unlocks.
  state.PreventRemoval = command.At(4) & 0x01;
  return Reply::Good();
}

Reply GetEventStatusNotification(RecorderState& state, const Command& command) {
  // Bit 0 of byte 1 is the polled bit; asynchronous requests are refused.
  if (!(command.At(1) & 0x01)) return Reply::Check(sense::InvalidFieldInCdb);  // only polled operation
  constexpr std::uint8_t MediaClass = 0x10;
  std::array<std::uint8_t, 8> data{};
  data[3] = MediaClass;  // supported classes
  // When the host did not ask for the media class, only the 4-byte header goes back, with No Event
  // Available set and an event data length of 2.
  if (!(command.At(4) & MediaClass)) {
    Put16(data, 0, 2);
    data[2] = 0x80;  // no event available
    return DataIn(command, std::span(data).first(4), Get16(command.Cdb, 7));
  }
  // The event data length 6 counts the 8 bytes minus the 2-byte length field.
  Put16(data, 0, 6);
  data[2] = 0x04;  // media class
  data[4] = state.MediumEventPending ? 0x02 : 0x00;  // new media / no change
  // Bit 1 means a medium is present and bit 0 means the tray is open; a loaded disc in a closed
  // tray gives 0x02.
  data[5] = std::uint8_t((state.Disc ? 0x02 : 0x00) | (state.TrayOpen ? 0x01 : 0x00));
  // Reading the event consumes it, so the next poll reports no change until the flag is set again.
  state.MediumEventPending = false;
  return DataIn(command, data, Get16(command.Cdb, 7));
}

Reply MechanismStatus(RecorderState& state, const Command& command) {
  std::array<std::uint8_t, 8> data{};
  // Only byte 1 bit 4 (tray open) is filled in; the allocation length is read from CDB bytes 8-9.
  data[1] = state.TrayOpen ? 0x10 : 0x00;
  return DataIn(command, data, Get16(command.Cdb, 8));
}

}  // namespace velmarond::vrec
