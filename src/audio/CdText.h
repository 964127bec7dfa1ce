#pragma once
// CD-TEXT: album and track titles and performers as the 18-byte packs of the lead-in, and those packs
// spread over the R-W sub-channel (four packs of 24 six-bit symbols in each 96-byte block).

#include <cstdint>
#include <string>
#include <vector>

namespace velmarond::audio {

inline constexpr std::size_t CdTextPackBytes = 18;
inline constexpr std::size_t SubChannelBytes = 96;

struct TrackText {
  std::string Title;
  std::string Performer;
};

// The packs of one English block (ISO 8859-1 text): titles, performers, then the size information.
// Empty when there is no text at all.
std::vector<std::uint8_t> CdTextPacks(const TrackText& album, const std::vector<TrackText>& tracks);

// The CRC each pack ends with (CCITT polynomial, inverted, big-endian in bytes 16-17).
std::uint16_t CdTextCrc(const std::uint8_t* pack);

// The packs repeated to fill `blocks` sub-channel blocks of 96 bytes.
std::vector<std::uint8_t> SubChannelBlocks(const std::vector<std::uint8_t>& packs, std::size_t blocks);

}  // namespace velmarond::audio
