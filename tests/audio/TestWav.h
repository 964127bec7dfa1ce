#pragma once
// WAV files for the audio tests, written byte by byte so that each test states the chunks it needs.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velmarond::audio::test {

inline std::string Le16(std::uint32_t v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
inline std::string Le32(std::uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

inline std::string Chunk(const std::string& id, const std::string& body) {
  std::string out = id + Le32(static_cast<std::uint32_t>(body.size())) + body;
  if (body.size() % 2) out.push_back('\0');
  return out;
}

// A "fmt " chunk body of `bytes` (16, 18 or more) for PCM with these fields.
inline std::string FormatBody(std::uint16_t channels = 2, std::uint32_t rate = 44100, std::uint16_t bits = 16,
                              std::uint32_t bytes = 16, std::uint16_t tag = 1) {
  std::string body = Le16(tag) + Le16(channels) + Le32(rate) + Le32(rate * channels * bits / 8) +
                     Le16(channels * bits / 8) + Le16(bits);
  body.resize(bytes, '\0');
  return body;
}

// Audio bytes whose value tells their position, so a shifted or foreign byte shows.
inline std::string Samples(std::size_t bytes, unsigned seed = 1) {
  std::string out(bytes, '\0');
  std::uint32_t x = seed * 2654435761u;
  for (std::size_t i = 0; i < bytes; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = static_cast<char>(x >> 16);
  }
  return out;
}

inline std::string Riff(const std::string& chunks) { return "RIFF" + Le32(static_cast<std::uint32_t>(chunks.size() + 4)) + "WAVE" + chunks; }

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A folder of the test's own, removed at the end.
struct TempFolder {
  std::filesystem::path Path;
  explicit TempFolder(const std::string& name)
      : Path(std::filesystem::temp_directory_path() / ("velmarond-audio-" + name + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(Path);
    std::filesystem::create_directories(Path);
  }
  ~TempFolder() { std::filesystem::remove_all(Path); }
  std::string operator/(const std::string& name) const { return (Path / name).string(); }
};

}  // namespace velmarond::audio::test
