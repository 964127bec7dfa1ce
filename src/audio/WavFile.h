#pragma once
// CD-format WAV files: 44 100 Hz, 16-bit, two-channel PCM. Reading walks the RIFF chunks, so a LIST
// or fact chunk before or after the samples is never taken for audio; writing makes the plain 44-byte
// header the converter fills in when the samples are complete.

#include <cstdint>
#include <string>

#include "device/Result.h"

namespace velmarond::audio {

inline constexpr std::uint32_t CdSampleRate = 44'100;
inline constexpr std::uint32_t CdBytesPerSecond = 176'400;
inline constexpr std::uint32_t CdFrameBytes = 4;
inline constexpr std::uint32_t CdHeaderBytes = 44;

// Where the samples of a CD-format WAV file lie.
struct WavData {
  std::uint64_t Offset = 0;  // first sample byte in the file
  std::uint64_t Bytes = 0;   // sample bytes (the data chunk's size, bounded by the file's end)
};

// The samples of a CD-format WAV file, or why the file is not one.
Result<WavData> ReadCdWav(const std::string& path);

// The 44-byte header of a CD-format WAV file holding `dataBytes` of samples.
std::string CdWavHeader(std::uint32_t dataBytes);

}  // namespace velmarond::audio
