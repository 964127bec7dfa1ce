#pragma once
// The fields of the write parameters mode page (05h) that both device layers fill: one set of names
// and setters for the data engine's record and the TSCSIDevice component.

#include <cstdint>
#include <span>

#include "device/Bytes.h"

namespace velmarond::device::writepage {

inline constexpr std::uint8_t PageCode = 0x05;
inline constexpr std::size_t Bytes = 16;  // the part of the page the setters touch
inline constexpr std::uint16_t AudioPauseLength = 150;

// Byte 2.
inline constexpr std::uint8_t Bufe = 0x40, LsV = 0x20, TestWrite = 0x10;
// Byte 3.
inline constexpr std::uint8_t MultiSessionMask = 0xC0, Fp = 0x20;

inline void SetWriteType(std::uint8_t* page, std::uint8_t type) { page[2] = static_cast<std::uint8_t>((page[2] & 0xF0) | type); }
inline void SetTrackMode(std::uint8_t* page, std::uint8_t mode) { page[3] = static_cast<std::uint8_t>((page[3] & 0xF0) | mode); }
inline void SetBit(std::uint8_t& byte, std::uint8_t bit, bool on) {
  byte = static_cast<std::uint8_t>(on ? byte | bit : byte & ~bit);
}
inline void SetMultiSession(std::uint8_t* page, bool next) {
  page[3] = static_cast<std::uint8_t>((page[3] & ~MultiSessionMask) | (next ? MultiSessionMask : 0));
}
inline bool MultiSessionAllowed(const std::uint8_t* page) { return (page[3] & MultiSessionMask) == MultiSessionMask; }
inline void SetPacketSize(std::uint8_t* page, std::uint32_t size) { PutBe32(std::span<std::uint8_t>(page, Bytes), 10, size); }
inline void SetPause(std::uint8_t* page) { PutBe16(std::span<std::uint8_t>(page, Bytes), 14, AudioPauseLength); }

}  // namespace velmarond::device::writepage
