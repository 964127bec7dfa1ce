#include "vrec/tcmu/TransferDirection.h"

#include <algorithm>
#include <array>

namespace velmarond::vrec::tcmu {
namespace {

// SPC, SBC and MMC commands whose data goes from the host to the drive.
constexpr std::array<std::uint8_t, 21> DataOutOpcodes{
    0x04,  // FORMAT UNIT (its format list)
    0x0A,  // WRITE (6)
    0x15,  // MODE SELECT (6)
    0x1D,  // SEND DIAGNOSTIC
    0x2A,  // WRITE (10)
    0x2E,  // WRITE AND VERIFY (10)
    0x3B,  // WRITE BUFFER
    0x3F,  // WRITE LONG (10)
    0x54,  // SEND OPC INFORMATION
    0x55,  // MODE SELECT (10)
    0x5D,  // SEND CUE SHEET
    0x5F,  // PERSISTENT RESERVE OUT
    0x8A,  // WRITE (16)
    0x8E,  // WRITE AND VERIFY (16)
    0xA2,  // SEND EVENT
    0xA3,  // SEND KEY
    0xAA,  // WRITE (12)
    0xAE,  // WRITE AND VERIFY (12)
    0xB6,  // SET STREAMING
    0xBF,  // SEND DVD STRUCTURE
    0x41,  // WRITE SAME (10)
};

}  // namespace

device::DataDirection DirectionOf(std::uint8_t opcode) {
  return std::find(DataOutOpcodes.begin(), DataOutOpcodes.end(), opcode) != DataOutOpcodes.end()
             ? device::DataDirection::Out
             : device::DataDirection::In;
}

}  // namespace velmarond::vrec::tcmu
