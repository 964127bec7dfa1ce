#pragma once
// Where a reader of a disc's file system takes its sectors from: the drive, or bytes in memory.

#include <cstdint>
#include <functional>
#include <span>

namespace velmarond::image {

inline constexpr std::size_t DiscSectorBytes = 2048;

// Reads one 2048-byte sector at an absolute address; false when it cannot be read.
using TSectorSource = std::function<bool(std::uint32_t lba, std::span<std::uint8_t, DiscSectorBytes> sector)>;

}  // namespace velmarond::image
