/*
 * Sends the commands that close a track, a session or the disc after a write, chosen by medium
 * type. All commands go through note, which records only the first refusal caused by a timeout or
 * by ASC 3Ah (medium not present). Other refusals are ignored and the sequence goes on. Every
 * branch ends with the same tail (disc-information wait, unlock, load, rezero, TEST UNIT READY),
 * even after a loss, and the first recorded loss is returned.
 */
#include "writer/ClosingSequence.h"

#include "device/MediaTypes.h"

namespace velmarond::writer {

namespace M = device::EngineMedia;

bool IsOverwritableMedium(std::uint8_t m) {
  return m == M::DvdRam || m == M::DvdPlusRw || m == M::BdRe || m == M::DvdRwRestricted;
}

namespace {

constexpr std::uint8_t AscMediumNotPresent = 0x3A;
// Close-function codes for CLOSE TRACK/SESSION: 3 is the DVD+RW de-icing close, and 6 finalizes
// the disc.
constexpr std::uint8_t CloseTrack = 1, CloseSession = 2, CloseDeIcing = 3, CloseFinalize = 6;

// Run after each cache flush, so the recorded buffer state no longer shows data that is already on
// the disc.
void ClearDriveBuffer(device::EngineDevice& device) {
  device.BufferLength = 0;
  device.BufferFree = 0;
}

// Both waits run in order, and their results are ignored.
void Settle(TDriveWaiter& waiter) {
  waiter.DiscInformationWhileInProgress();
  waiter.TestUnitReadyWhileInProgress();
}

}  // namespace

std::optional<TDriveFailure> RunClosingSequence(device::EngineDevice& device, TDriveWaiter& waiter, const TClosing& c) {
  std::optional<TDriveFailure> lost;
  // Returns `done` unchanged, so `if (!close(...)) close(...)` can try a fallback. A later loss
  // never replaces the first.
  const auto note = [&](bool done) {
    if (!done && !lost && (device.LastCommandTimedOut() || device.LastCommandAsc() == AscMediumNotPresent))
      lost = DriveFailure(device);
    return done;
  };
  const auto sync = [&](bool immediate) { return note(device.SynchronizeCache(immediate)); };
  const auto close = [&](bool immediate, std::uint8_t function, std::uint8_t argument, std::uint16_t track) {
    return note(device.CloseTrackSession(immediate, function, argument, track));
  };
  const std::uint8_t m = c.MediaType;
  // The track and session numbers are counted after the sessions that are already complete. For
  // example, with 2 complete sessions a DVD-R closes tracks 3 and 4, then passes 5 to the session
  // close.
  const auto n = static_cast<std::uint16_t>(c.CompleteSessions);
  switch (m) {
    case M::DvdR:
      sync(false);
      ClearDriveBuffer(device);
      close(false, CloseTrack, 0, n + 1);
      close(false, CloseTrack, 0, n + 2);
      close(false, CloseSession, 0, n + 3);
      break;
    case M::DvdPlusR:
      sync(false);
      ClearDriveBuffer(device);
      close(false, CloseTrack, 0, n + 1);
      close(false, CloseSession, 0, 0xFF);
      // Closing a DVD+R session leaves the disc appendable whatever the write parameters say: only
      // the finalizing close function keeps a finalized disc from taking another session.
      if (c.FinalizeDisc) close(false, CloseFinalize, 0, 0);
      break;
    case M::DvdPlusRDl:
      sync(false);
      ClearDriveBuffer(device);
      close(false, CloseTrack, 0, n + 1);
      if (c.FinalizeDisc)
        close(false, CloseFinalize, 0, 0);
      else
        close(false, CloseSession, 0, 0);
      break;
    case M::DvdPlusRw:
      sync(false);
      ClearDriveBuffer(device);
      close(false, CloseDeIcing, 0, 0xFF);
      break;
    case M::DvdRwRestricted:
    case M::DvdRwSequential:
      sync(false);
      ClearDriveBuffer(device);
      close(false, CloseTrack, 0, 1);
      close(true, CloseSession, 0, 0);
      waiter.DiscInformationWhileInProgress();
      break;
    case M::CdR:
    case M::CdRw:
      sync(true);
      ClearDriveBuffer(device);
      Settle(waiter);
      // The write parameters are set again just before the session close, with the last flag set
      // unless the disc is finalized.
      device.SetWriteParameters(c.TestWrite, c.BurnProof, m, !c.FinalizeDisc);
      // A session close is tried first; a track close is sent only if the drive refuses it.
      if (!close(true, CloseSession, 0, 0)) close(true, CloseTrack, 0, 0);
      break;
    default:
      sync(true);
      ClearDriveBuffer(device);
      if (m != M::DvdRam) Settle(waiter);
      // A waiting track close comes first; if it is refused, the immediate form is tried.
      if (!close(false, CloseTrack, 0, 0)) close(true, CloseTrack, 0, 0);
      device.SetWriteParameters(c.TestWrite, c.BurnProof, m, !c.FinalizeDisc);
      // Here the order is reversed: the immediate session close comes first, and the waiting form
      // is the fallback.
      if (!close(true, CloseSession, 0, 0)) close(false, CloseSession, 0, 0);
      // A BD-R, like a DVD+R, stays appendable after its session is closed; finalizing is a close
      // function of its own.
      if (c.FinalizeDisc && (m == M::BdRSequential || m == M::BdRRandom)) {
        waiter.DiscInformationWhileInProgress();
        close(false, CloseFinalize, 0, 0);
      }
      break;
  }
  // This tail runs for every medium and after any loss. Only DVD-RAM skips the wait.
  if (m != M::DvdRam) waiter.DiscInformationWhileInProgress();
  device.AllowMediumRemoval();
  device.LoadEject(false, false);
  device.RezeroUnit();
  device.TestUnitReady();
  return lost;
}

}  // namespace velmarond::writer
