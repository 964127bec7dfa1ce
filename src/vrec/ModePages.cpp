// MODE SENSE (10) and MODE SELECT (10): error recovery (01h), write parameters (05h) and the
// capabilities page (2Ah). The write parameters are checked against the medium before they are taken.

#include <algorithm>
#include <optional>
#include <vector>

#include "vrec/Bytes.h"
#include "vrec/Handlers.h"

namespace velmarond::vrec {
namespace {

constexpr std::uint8_t PageErrorRecovery = 0x01;
constexpr std::uint8_t PageWriteParameters = 0x05;
constexpr std::uint8_t PageCapabilities = 0x2A;
constexpr std::uint8_t PageAll = 0x3F;
constexpr std::size_t ModeHeaderLength = 8;

enum class PageControl : std::uint8_t { Current = 0, Changeable = 1, Default = 2, Saved = 3 };

std::vector<std::uint8_t> CapabilitiesPage(const RecorderState& state) {
  const auto speeds = OfferedWriteKBps(state);
  const std::uint32_t maxWrite = speeds.front();
  const std::uint32_t maxRead = MaximumReadKBps(state);
  std::vector<std::uint8_t> page(32 + 4 * speeds.size(), 0);
  page[0] = PageCapabilities;
  page[1] = std::uint8_t(page.size() - 2);
  page[2] = 0x3F;  // reads CD-R, CD-RW, method 2, DVD-ROM, DVD-R, DVD-RAM
  page[3] = 0x33;  // writes CD-R, CD-RW, DVD-R, DVD-RAM (no test write: simulation is not modelled)
  page[4] = 0xF0;  // BUF, multi-session, mode 2 form 1 and 2; no audio play: PLAY AUDIO is not offered
  page[5] = 0x6F;  // CD-DA commands, accurate stream, R-W sub-channel raw and de-interleaved (READ CD),
                   // ISRC and media catalogue number (READ SUB-CHANNEL)
  page[6] = 0x29 | (state.PreventRemoval ? 0x02 : 0x00);  // tray, eject, lock
  Put16(page, 8, std::min<std::uint32_t>(maxRead, 0xFFFF));
  Put16(page, 12, std::min<std::uint32_t>(state.Drive.BufferKiB, 0xFFFF));
  Put16(page, 14, std::min<std::uint32_t>(CurrentReadKBps(state), 0xFFFF));
  Put16(page, 18, std::min<std::uint32_t>(maxWrite, 0xFFFF));
  const std::uint32_t current = CurrentWriteKBps(state);
  Put16(page, 20, std::min<std::uint32_t>(current, 0xFFFF));
  Put16(page, 28, std::min<std::uint32_t>(current, 0xFFFF));
  Put16(page, 30, std::uint32_t(speeds.size()));
  for (std::size_t i = 0; i < speeds.size(); ++i) Put16(page, 32 + 4 * i + 2, std::min<std::uint32_t>(speeds[i], 0xFFFF));
  return page;
}

std::vector<std::uint8_t> Page(const RecorderState& state, std::uint8_t code, PageControl control) {
  switch (code) {
    case PageErrorRecovery: {
      std::vector<std::uint8_t> page(12, 0);
      page[0] = PageErrorRecovery;
      page[1] = 10;
      if (control != PageControl::Changeable) page[3] = 1;  // read retry count
      return page;
    }
    case PageWriteParameters: {
      if (control == PageControl::Current) return {state.WriteParameters.begin(), state.WriteParameters.end()};
      const auto defaults = DefaultWriteParameters(state.Disc);
      std::vector<std::uint8_t> page(defaults.begin(), defaults.end());
      if (control == PageControl::Changeable) {
        std::fill(page.begin() + 2, page.end(), std::uint8_t(0));
        for (std::size_t i : {3u, 4u, 5u, 7u, 8u, 10u, 11u, 12u, 13u, 14u, 15u}) page[i] = 0xFF;
        page[2] = 0x6F;  // BUFE, LS_V, write type; test write is not changeable
      }
      return page;
    }
    case PageCapabilities: {
      auto page = CapabilitiesPage(state);
      if (control == PageControl::Changeable) std::fill(page.begin() + 2, page.end(), std::uint8_t(0));
      return page;
    }
    default:
      return {};
  }
}

struct WriteParameterCheck {
  std::uint8_t WriteType, MultiSession, DataBlockType;
  bool TestWrite;
};

// Whether a write parameters page suits the medium in the drive, as a drive judges it.
bool AcceptableForMedium(const std::optional<Medium>& disc, const WriteParameterCheck& p) {
  if (p.MultiSession == 0x2) return false;                        // reserved value
  if (p.TestWrite) return false;                                  // simulation is not offered (page 2Ah)
  if (p.WriteType > 4) return false;
  if (!disc) return p.WriteType <= 2;
  switch (disc->Kind) {
    case MediumKind::CdR:
    case MediumKind::CdRw:
      // Track-at-once and session-at-once; raw 2352-byte or user data blocks. Types 1 to 3 carry
      // sub-channel data, which this drive does not record (no R-W in its TAO and CD Mastering features).
      return (p.WriteType == 1 || p.WriteType == 2) && (p.DataBlockType == 0 || (p.DataBlockType >= 8 && p.DataBlockType <= 13));
    case MediumKind::DvdRw:
      if (disc->MinimallyBlanked) return p.WriteType == 2;         // disc-at-once only
      return p.WriteType == 0 || p.WriteType == 2;
    case MediumKind::DvdR:
    case MediumKind::HdDvdR:
      return p.WriteType == 0 || p.WriteType == 2;                 // incremental or disc-at-once
    case MediumKind::DvdPlusR:
    case MediumKind::DvdPlusRDl:
      return p.WriteType <= 1;                                     // no raw, no session-at-once
    default:
      return p.WriteType <= 2;                                     // the page does not steer these media
  }
}

// The pages a MODE SENSE asks for, without the header; none for an unknown page.
std::optional<std::vector<std::uint8_t>> RequestedPages(RecorderState& state, std::uint8_t pageByte) {
  const auto control = static_cast<PageControl>(pageByte >> 6);
  const std::uint8_t code = pageByte & 0x3F;
  std::vector<std::uint8_t> pages;
  if (code == PageAll) {
    for (std::uint8_t each : {PageErrorRecovery, PageWriteParameters, PageCapabilities}) {
      const auto page = Page(state, each, control);
      pages.insert(pages.end(), page.begin(), page.end());
    }
    return pages;
  }
  pages = Page(state, code, control);
  if (pages.empty()) return std::nullopt;
  return pages;
}

}  // namespace

Reply ModeSense10(RecorderState& state, const Command& command) {
  if (static_cast<PageControl>(command.At(2) >> 6) == PageControl::Saved) return Reply::Check(sense::SavingParametersNotSupported);
  const auto pages = RequestedPages(state, command.At(2));
  if (!pages) return Reply::Check(sense::InvalidFieldInCdb);
  std::vector<std::uint8_t> reply(ModeHeaderLength, 0);
  reply.insert(reply.end(), pages->begin(), pages->end());
  Put16(reply, 0, std::uint32_t(reply.size() - 2));
  return DataIn(command, reply, Get16(command.Cdb, 7));
}

// The 6-byte form with its 4-byte header. MMC drives on ATAPI and USB are only asked the 10-byte
// form, but the kernel asks a drive on any other SCSI transport (a target's loopback LUN among them)
// for its capabilities page with this one and never retries with the other: refused, the drive would
// be taken for a SCSI-1 CD-ROM that cannot write.
Reply ModeSense6(RecorderState& state, const Command& command) {
  if (static_cast<PageControl>(command.At(2) >> 6) == PageControl::Saved) return Reply::Check(sense::SavingParametersNotSupported);
  const auto pages = RequestedPages(state, command.At(2));
  if (!pages) return Reply::Check(sense::InvalidFieldInCdb);
  constexpr std::size_t Header6Length = 4;
  std::vector<std::uint8_t> reply(Header6Length, 0);
  reply.insert(reply.end(), pages->begin(), pages->end());
  reply[0] = std::uint8_t(std::min<std::size_t>(reply.size() - 1, 0xFF));
  return DataIn(command, reply, command.At(4));
}

Reply ModeSelect10(RecorderState& state, const Command& command) {
  const std::size_t length = Get16(command.Cdb, 7);
  if (length == 0) return Reply::Good();
  if (!HasParameterData(command, length) || length < ModeHeaderLength) return Reply::Check(sense::ParameterListLengthError);
  const auto data = command.Data.first(length);
  std::size_t at = ModeHeaderLength + Get16(data, 6);  // skip block descriptors
  while (at + 2 <= length) {
    const std::uint8_t code = data[at] & 0x3F;
    const std::size_t pageLength = data[at + 1] + 2u;
    if (at + pageLength > length) return Reply::Check(sense::ParameterListLengthError);
    const auto page = data.subspan(at, pageLength);
    if (code == PageWriteParameters) {
      if (pageLength < 16) return Reply::Check(sense::InvalidFieldInParameterList);
      const WriteParameterCheck check{std::uint8_t(page[2] & 0x0F), std::uint8_t(page[3] >> 6),
                                      std::uint8_t(page[4] & 0x0F), (page[2] & 0x10) != 0};
      if (!AcceptableForMedium(state.Disc, check)) return Reply::Check(sense::InvalidFieldInParameterList);
      std::copy_n(page.begin() + 2, std::min(pageLength, WriteParametersPageLength) - 2, state.WriteParameters.begin() + 2);
    } else if (code != PageErrorRecovery) {
      return Reply::Check(sense::InvalidFieldInParameterList);
    }
    at += pageLength;
  }
  return DataOut(command, length);
}

}  // namespace velmarond::vrec
