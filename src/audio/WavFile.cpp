/*
 * Reads and writes the WAV framing of CD audio. ReadCdWav opens the file read-only through a
 * descriptor wrapper and checks the RIFF/WAVE header. It then walks the chunks from byte 12,
 * requires a fmt chunk for 44.1 kHz 16-bit stereo PCM before the data chunk, and returns the
 * data's file offset and its length cut to whole frames. CdWavHeader goes the other way: it builds
 * the fixed PCM header for a given number of sample bytes, using the same little-endian field
 * writers.
 */
#include "audio/WavFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace velmarond::audio {
namespace {

constexpr std::uint16_t FormatPcm = 1;
constexpr std::uint16_t FormatExtensible = 0xFFFE;
// A data chunk with this length is taken to run to the end of the file.
constexpr std::uint32_t UnknownLength = 0xFFFFFFFF;  // written by programs that stream their output

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void PutLe16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void PutLe32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Owns the descriptor and closes it on destruction. Copying is deleted so that a copy can never
// close it a second time.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::string& path) : Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~ReadOnlyFile() {
    if (Fd >= 0) ::close(Fd);
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  bool Opened() const { return Fd >= 0; }
  bool ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t bytes) const {
    // A short read counts as a failure, so a chunk header cut off by the end of the file stops the
    // walk.
    return ::pread(Fd, out, bytes, static_cast<off_t>(offset)) == static_cast<ssize_t>(bytes);
  }
  // Gives 0 when fstat fails, so the chunk loop never runs and the result is "holds no audio data
  // chunk".
  std::uint64_t Size() const {
    struct stat info {};
    return ::fstat(Fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  }

 private:
  int Fd;
};

}  // namespace

Result<WavData> ReadCdWav(const std::string& path) {
  ReadOnlyFile file(path);
  if (!file.Opened()) return MakeError("cannot open " + path + ": " + std::strerror(errno));
  const std::uint64_t size = file.Size();
  std::array<std::uint8_t, 12> riff{};
  // Only bytes 0-3 and 8-11 are checked; the RIFF size field in bytes 4-7 is not used.
  if (!file.ReadAt(0, riff.data(), riff.size()) || std::memcmp(riff.data(), "RIFF", 4) != 0 ||
      std::memcmp(riff.data() + 8, "WAVE", 4) != 0)
    return MakeError(path + " is not a WAV file");

  bool formatSeen = false;
  std::uint64_t at = 12;
  while (at + 8 <= size) {
    std::array<std::uint8_t, 8> header{};
    if (!file.ReadAt(at, header.data(), header.size())) break;
    const std::uint32_t chunkBytes = Le32(header.data() + 4);
    const std::uint64_t body = at + 8;
    if (std::memcmp(header.data(), "fmt ", 4) == 0) {
      std::array<std::uint8_t, 16> format{};
      // Only the first 16 bytes are read. Any longer tail, such as the extensible format's extra
      // fields, is passed over through the chunk length.
      if (chunkBytes < format.size() || !file.ReadAt(body, format.data(), format.size()))
        return MakeError(path + " has a damaged format chunk");
      const std::uint16_t tag = Le16(format.data());
      // Format tag at 0, channel count at 2, sample rate at 4 and bits per sample at 14.
      if ((tag != FormatPcm && tag != FormatExtensible) || Le16(format.data() + 2) != 2 ||
          Le32(format.data() + 4) != CdSampleRate || Le16(format.data() + 14) != 16)
        return MakeError(path + " is not 44.1 kHz 16-bit stereo PCM");
      formatSeen = true;
    } else if (std::memcmp(header.data(), "data", 4) == 0) {
      if (!formatSeen) return MakeError(path + " has its samples before their format");
      const std::uint64_t available = size - body;
      // A length larger than the file holds is cut to what is really there, so the reader never
      // runs past the end.
      const std::uint64_t bytes = chunkBytes == UnknownLength ? available : std::min<std::uint64_t>(chunkBytes, available);
      // A trailing partial frame is dropped.
      return WavData{body, bytes - bytes % CdFrameBytes};
    }
    // An odd-length chunk is followed by one pad byte: a 3-byte chunk at 12 puts the next header
    // at 12 + 8 + 3 + 1 = 24.
    at = body + chunkBytes + (chunkBytes & 1);  // chunks are padded to an even length
  }
  // Also reached when a chunk header cannot be read before a data chunk is found.
  return MakeError(path + " holds no audio data chunk");
}

std::string CdWavHeader(std::uint32_t dataBytes) {
  std::string header = "RIFF";
  // The RIFF size counts every byte after the first eight.
  PutLe32(header, dataBytes + CdHeaderBytes - 8);
  header += "WAVEfmt ";
  PutLe32(header, 16);
  PutLe16(header, FormatPcm);
  PutLe16(header, 2);
  PutLe32(header, CdSampleRate);
  PutLe32(header, CdBytesPerSecond);
  PutLe16(header, CdFrameBytes);
  PutLe16(header, 16);
  header += "data";
  PutLe32(header, dataBytes);
  return header;
}

}  // namespace velmarond::audio
