#pragma once
// One scratch folder per fuzzing process, on a memory file system when there is one: the targets that
// read files save with fsync on every run. And the layout of a recorder folder in one fuzz input.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace velmarond::fuzz {

inline const std::string& ScratchFolder() {
  static const std::string folder = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = base ? base : ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    pattern += "/velmarond-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
  }();
  return folder;
}


// The fuzz_vrec_folder input: the recorder.state text, a zero byte, then the medium files the state
// names as "medium-1": a little-endian int32 LBA and uint32 length, that many bytes of medium-1.head
// from the LBA's place in it, and the rest as medium-1.tail from the same LBA's place. The files are
// sparse, so an input only carries the sectors that hold data. A state of the first format (one
// sector file) takes all bytes after the zero as its sectors-1.bin instead.
inline constexpr const char* FolderMediumFiles = "medium-1";
// How the store places sectors in its files: the first 2048 bytes of each in the head, the other 304
// bytes of a raw CD sector in the tail, both counted from the first address a CD can name.
inline constexpr std::int64_t MediumFirstLba = -45150;
inline constexpr std::int64_t MediumHeadBytes = 2048, MediumTailBytes = 304;
// Addresses beyond this are clamped, so that a fuzzed LBA never asks for a file of terabytes.
inline constexpr std::int64_t MediumLastLba = 1 << 22;

struct FolderInput {
  std::string_view State, AfterState, Head, Tail;
  std::int64_t Lba = 0;
};

inline std::uint32_t Le32(const char* bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

inline FolderInput SplitFolderInput(std::string_view input) {
  FolderInput parts;
  const std::size_t split = std::min(input.find('\0'), input.size());
  parts.State = input.substr(0, split);
  std::string_view rest = split < input.size() ? input.substr(split + 1) : std::string_view();
  parts.AfterState = rest;
  if (rest.size() < 8) return parts;
  const auto lba = std::int64_t(std::int32_t(Le32(rest.data())));
  parts.Lba = std::min(std::max(lba, MediumFirstLba), MediumLastLba);
  const std::size_t headLength = std::min<std::size_t>(Le32(rest.data() + 4), rest.size() - 8);
  parts.Head = rest.substr(8, headLength);
  parts.Tail = rest.substr(8 + headLength);
  return parts;
}

inline std::string FolderInputBytes(std::string_view state, std::int64_t lba, std::string_view head, std::string_view tail) {
  std::string out(state);
  out += '\0';
  for (std::uint32_t value : {std::uint32_t(std::int32_t(lba)), std::uint32_t(head.size())})
    for (int shift = 0; shift < 32; shift += 8) out += char((value >> shift) & 0xFF);
  out += head;
  out += tail;
  return out;
}

}  // namespace velmarond::fuzz
