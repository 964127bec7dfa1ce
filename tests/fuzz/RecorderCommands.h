#pragma once
// Commands for a virtual recorder as a byte stream, shared by the command target and the seed writer:
//   medium (1 byte): a medium kind, or none when it names no kind
//   then per command:
//     CDB length class (1 byte, low 2 bits: 6, 10, 12 or 16 bytes), the CDB,
//     direction (1 byte, modulo 3: none, in, out), transfer length (3 bytes, big-endian, cut to
//     MaxTransfer), milliseconds that pass before the command (1 byte),
//     and for data out the parameter bytes (as many as the input still holds, the rest zeros).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "device/ScsiPlatform.h"

namespace velmarond::fuzz {

inline constexpr std::size_t CdbLengths[4] = {6, 10, 12, 16};
inline constexpr std::size_t MaxTransfer = 64 * 2352;

inline void AppendCommand(std::vector<std::uint8_t>& stream, std::span<const std::uint8_t> cdb,
                          device::DataDirection direction, std::span<const std::uint8_t> data, std::size_t length) {
  std::uint8_t lengthClass = 0;
  while (lengthClass < 3 && CdbLengths[lengthClass] < cdb.size()) ++lengthClass;
  stream.push_back(lengthClass);
  for (std::size_t i = 0; i < CdbLengths[lengthClass]; ++i) stream.push_back(i < cdb.size() ? cdb[i] : 0);
  stream.push_back(direction == device::DataDirection::None ? 0 : direction == device::DataDirection::In ? 1 : 2);
  stream.push_back(std::uint8_t(length >> 16));
  stream.push_back(std::uint8_t(length >> 8));
  stream.push_back(std::uint8_t(length));
  stream.push_back(0);
  if (direction == device::DataDirection::Out) stream.insert(stream.end(), data.begin(), data.end());
}

}  // namespace velmarond::fuzz
