#pragma once
// TMD5Stream: the MD5 message digest (RFC 1321) as a write-only stream. Verification feeds it source
// files and the bytes read back from the disc and compares the digests as text.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace velmarond::writer {

class TMD5Stream {
 public:
  using TDigest = std::array<std::uint8_t, 16>;

  TMD5Stream() { Reset(); }

  // Adds `count` bytes; returns count.
  std::size_t Write(const void* buffer, std::size_t count);
  std::size_t Write(std::span<const std::uint8_t> bytes) { return Write(bytes.data(), bytes.size()); }

  // Finishing pads the message, gives the digest and resets the stream for the next message.
  TDigest Finish();
  // The digest as 32 upper-case hexadecimal digits.
  std::string FinishText();
  void Reset();

 private:
  void Transform(const std::uint8_t* block, std::size_t blocks);

  std::uint64_t BlockCount = 0;
  std::uint32_t BufferCount = 0;
  std::array<std::uint8_t, 64> Buffer{};
  std::uint32_t A = 0, B = 0, C = 0, D = 0;
};

// The digest text of a whole byte range.
std::string MD5Text(std::span<const std::uint8_t> bytes);

}  // namespace velmarond::writer
