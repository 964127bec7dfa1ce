#include "writer/ClosingSequence.h"

#include "device/MediaTypes.h"

namespace velmarond::writer {

namespace M = device::EngineMedia;

bool IsOverwritableMedium(std::uint8_t m) {
  return m == M::DvdRam || m == M::DvdPlusRw || m == M::BdRe || m == M::DvdRwRestricted;
}

namespace {

constexpr std::uint8_t CloseTrack = 1, CloseSession = 2, CloseDeIcing = 3, CloseFinalize = 6;

void ClearDriveBuffer(device::EngineDevice& device) {
  device.BufferLength = 0;
  device.BufferFree = 0;
}

void Settle(TDriveWaiter& waiter) {
  waiter.DiscInformationWhileInProgress();
  waiter.TestUnitReadyWhileInProgress();
}

}  // namespace

void RunClosingSequence(device::EngineDevice& device, TDriveWaiter& waiter, const TClosing& c) {
  const std::uint8_t m = c.MediaType;
  const auto n = static_cast<std::uint16_t>(c.CompleteSessions);
  switch (m) {
    case M::DvdR:
      device.SynchronizeCache(false);
      ClearDriveBuffer(device);
      device.CloseTrackSession(false, CloseTrack, 0, n + 1);
      device.CloseTrackSession(false, CloseTrack, 0, n + 2);
      device.CloseTrackSession(false, CloseSession, 0, n + 3);
      break;
    case M::DvdPlusR:
      device.SynchronizeCache(false);
      ClearDriveBuffer(device);
      device.CloseTrackSession(false, CloseTrack, 0, n + 1);
      device.CloseTrackSession(false, CloseSession, 0, 0xFF);
      // Closing a DVD+R session leaves the disc appendable whatever the write parameters say: only
      // the finalizing close function keeps a finalized disc from taking another session.
      if (c.FinalizeDisc) device.CloseTrackSession(false, CloseFinalize, 0, 0);
      break;
    case M::DvdPlusRDl:
      device.SynchronizeCache(false);
      ClearDriveBuffer(device);
      device.CloseTrackSession(false, CloseTrack, 0, n + 1);
      if (c.FinalizeDisc)
        device.CloseTrackSession(false, CloseFinalize, 0, 0);
      else
        device.CloseTrackSession(false, CloseSession, 0, 0);
      break;
    case M::DvdPlusRw:
      device.SynchronizeCache(false);
      ClearDriveBuffer(device);
      device.CloseTrackSession(false, CloseDeIcing, 0, 0xFF);
      break;
    case M::DvdRwRestricted:
    case M::DvdRwSequential:
      device.SynchronizeCache(false);
      ClearDriveBuffer(device);
      device.CloseTrackSession(false, CloseTrack, 0, 1);
      device.CloseTrackSession(true, CloseSession, 0, 0);
      waiter.DiscInformationWhileInProgress();
      break;
    case M::CdR:
    case M::CdRw:
      device.SynchronizeCache(true);
      ClearDriveBuffer(device);
      Settle(waiter);
      device.SetWriteParameters(c.TestWrite, c.BurnProof, m, !c.FinalizeDisc);
      if (!device.CloseTrackSession(true, CloseSession, 0, 0)) device.CloseTrackSession(true, CloseTrack, 0, 0);
      break;
    default:
      device.SynchronizeCache(true);
      ClearDriveBuffer(device);
      if (m != M::DvdRam) Settle(waiter);
      if (!device.CloseTrackSession(false, CloseTrack, 0, 0)) device.CloseTrackSession(true, CloseTrack, 0, 0);
      device.SetWriteParameters(c.TestWrite, c.BurnProof, m, !c.FinalizeDisc);
      if (!device.CloseTrackSession(true, CloseSession, 0, 0)) device.CloseTrackSession(false, CloseSession, 0, 0);
      // A BD-R, like a DVD+R, stays appendable after its session is closed; finalizing is a close
      // function of its own.
      if (c.FinalizeDisc && (m == M::BdRSequential || m == M::BdRRandom)) {
        waiter.DiscInformationWhileInProgress();
        device.CloseTrackSession(false, CloseFinalize, 0, 0);
      }
      break;
  }
  if (m != M::DvdRam) waiter.DiscInformationWhileInProgress();
  device.AllowMediumRemoval();
  device.LoadEject(false, false);
  device.RezeroUnit();
  device.TestUnitReady();
}

}  // namespace velmarond::writer
