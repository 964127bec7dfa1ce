/*
 * Copies what is recorded on the virtual medium into host files. ExportIso writes the 2048-byte
 * user data of the whole recorded range, or of one session's first recorded data track. ExportCue
 * writes a raw-sector BIN plus a CUE sheet for a single-session CD. Both write through
 * AtomicOutput, which buffers into a ".part" file and renames it into place on Commit. UserData
 * supplies the user bytes from the disc image or from stored sectors, and Mode1Sector wraps data
 * blocks back into raw sectors for the BIN.
 */
#include "vrec/Export.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "vrec/Bytes.h"

namespace velmarond::vrec {
namespace {

// Output written to a temporary file and renamed into place, so a failed export leaves no partial file.
class AtomicOutput {
 public:
  explicit AtomicOutput(std::string path) : Target(std::move(path)), Temporary(Target + ".part") {
    // O_TRUNC discards any leftover ".part" file; on failure Fd stays -1, which Opened reports and
    // the destructor skips.
    Fd = ::open(Temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  // Commit sets Fd to -1 after closing, so this cleanup runs only for output that was never
  // committed or whose flush or fsync failed.
  ~AtomicOutput() {
    if (Fd >= 0) {
      ::close(Fd);
      ::unlink(Temporary.c_str());
    }
  }
  bool Opened() const { return Fd >= 0; }
  bool Append(std::span<const std::uint8_t> bytes) {
    // Flushes only when something is already pending and the new bytes would push the buffer past
    // 1 MiB. Example: 900 KiB pending plus a 200 KiB append flushes first; a single large append
    // into an empty buffer is kept whole.
    if (!Pending.empty() && Pending.size() + bytes.size() > 1 << 20 && !Flush()) return false;
    Pending.insert(Pending.end(), bytes.begin(), bytes.end());
    return true;
  }
  Result<void> Commit() {
    // The bytes must be flushed and fsynced before the rename, so the target name never points at
    // data that has not been written to disk.
    if (!Flush() || ::fsync(Fd) != 0) return MakeError("cannot write " + Target + ": " + std::strerror(errno));
    ::close(Fd);
    Fd = -1;
    if (::rename(Temporary.c_str(), Target.c_str()) != 0) return MakeError("cannot write " + Target + ": " + std::strerror(errno));
    return {};
  }
  // Relies on errno still holding the failure from open, so it must be called right after Opened
  // returns false.
  Error OpenError() const { return MakeError("cannot create " + Target + ": " + std::strerror(errno)); }

 private:
  bool Flush() {
    std::size_t done = 0;
    // Loops because write may accept fewer bytes than asked; a negative return stops with errno
    // left for the caller's message.
    while (done < Pending.size()) {
      const ssize_t n = ::write(Fd, Pending.data() + done, Pending.size() - done);
      if (n < 0) return false;
      done += std::size_t(n);
    }
    Pending.clear();
    return true;
  }
  std::string Target, Temporary;
  int Fd = -1;
  std::vector<std::uint8_t> Pending;
};

Error UnreadableSector(std::int64_t lba) { return MakeError("cannot read sector " + std::to_string(lba) + " of the medium"); }

// The user data a reader of the block sees: 2048 bytes, zeros where nothing (or audio) is recorded.
Result<void> UserData(const Medium& disc, std::int64_t lba, std::span<std::uint8_t> out) {
  // Zeroing first means audio blocks, and any bytes the image stream does not deliver, come out as
  // zeros.
  std::fill(out.begin(), out.end(), std::uint8_t(0));
  // Read-only media come straight from the image file at offset lba*2048.
  if (disc.IsReadOnly()) {
    std::ifstream image(disc.ImagePath, std::ios::binary);
    image.seekg(lba * 2048);
    image.read(reinterpret_cast<char*>(out.data()), 2048);
    return {};
  }
  const Track* track = disc.TrackAt(lba);
  if (track && track->Kind == TrackKind::Audio) return {};
  std::uint8_t sector[MaxSectorBytes];
  const auto stored = disc.Sectors.Read(lba, sector);
  if (!stored) return UnreadableSector(lba);
  // A stored sector of full size carries 16 bytes of sync and header before the user data; a
  // shorter one begins with user data.
  const std::size_t offset = *stored == MaxSectorBytes ? 16 : 0;
  std::copy_n(sector + offset, 2048, out.begin());
  return {};
}

// EDC: a reflected CRC with polynomial 0xD8018001, initial value 0 and no final XOR, taken over
// sync, header and user data.
std::uint32_t Edc(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0;
  for (std::uint8_t b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (crc & 1 ? 0xD8018001u : 0u);
  }
  return crc;
}

// Packs 0-99 into two BCD digits; 42 becomes 0x42.
std::uint8_t Bcd(int v) { return std::uint8_t(v / 10 << 4 | v % 10); }

// A mode 1 sector around 2048 bytes of user data: sync, header and EDC (the ECC bytes stay zero).
void Mode1Sector(std::int64_t lba, std::span<const std::uint8_t> user, std::span<std::uint8_t> out) {
  std::fill(out.begin(), out.end(), std::uint8_t(0));
  // Sync pattern: byte 0 zero, bytes 1-10 0xFF, byte 11 zero. The header that follows is BCD
  // minute, second and frame, then mode 1.
  std::fill(out.begin() + 1, out.begin() + 11, std::uint8_t(0xFF));
  const Msf msf = LbaToMsf(lba);
  out[12] = Bcd(msf.Minute);
  out[13] = Bcd(msf.Second);
  out[14] = Bcd(msf.Frame);
  out[15] = 1;
  std::copy(user.begin(), user.end(), out.begin() + 16);
  const std::uint32_t edc = Edc(out.first(2064));
  // The EDC is stored least significant byte first in bytes 2064-2067.
  for (int i = 0; i < 4; ++i) out[2064 + i] = std::uint8_t(edc >> (8 * i));
}

// Converts a block count to MM:SS:FF at 75 frames a second and 4500 a minute; 4575 blocks give
// "01:01:00". Minutes are not wrapped.
std::string Time(std::int64_t blocks) {
  char text[48];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", (long long)(blocks / 4500), (long long)(blocks / 75 % 60),
                (long long)(blocks % 75));
  return text;
}

}  // namespace

Result<void> ExportIso(const RecorderState& state, const std::string& path, std::optional<std::uint32_t> session) {
  if (!state.Disc) return MakeError("no medium in the virtual recorder");
  const Medium& disc = *state.Disc;
  std::int64_t first = 0, end = disc.RecordedEnd();
  if (session) {
    const Track* found = nullptr;
    for (const Track& track : disc.Tracks) {
      // With a session given, only the first data track of that session that holds recorded blocks
      // is exported, not the whole session.
      if (track.Session == *session && track.Kind == TrackKind::Data && track.Recorded > 0) {
        found = &track;
        break;
      }
    }
    if (!found) return MakeError("session " + std::to_string(*session) + " holds no data track");
    first = found->Start;
    end = found->Start + found->Recorded;
  }
  // Checked before any file is created, so an empty range leaves nothing behind.
  if (end <= first) return MakeError("nothing is recorded on the medium");
  AtomicOutput out(path);
  if (!out.Opened()) return out.OpenError();
  std::uint8_t block[2048];
  for (std::int64_t lba = first; lba < end; ++lba) {
    // Any unreadable sector aborts; the AtomicOutput destructor then removes the partial ".part"
    // file.
    if (auto read = UserData(disc, lba, block); !read) return read;
    if (!out.Append(block)) return MakeError("cannot write " + path + ": " + std::strerror(errno));
  }
  return out.Commit();
}

Result<void> ExportCue(const RecorderState& state, const std::string& cuePath) {
  if (!state.Disc || !state.Disc->IsCd()) return MakeError("BIN/CUE export needs a CD in the virtual recorder");
  const Medium& disc = *state.Disc;
  std::vector<const Track*> tracks;
  for (const Track& track : disc.Tracks) {
    if (track.Recorded > 0) tracks.push_back(&track);
  }
  if (tracks.empty()) return MakeError("nothing is recorded on the CD");
  // Compares only the sessions of the first and last recorded tracks.
  if (tracks.back()->Session != tracks.front()->Session)
    return MakeError("a multi-session CD cannot be one BIN/CUE; export a session with --iso --session N");
  // "/x/disc.cue" gives "/x/disc.bin"; a name without ".cue" gets ".bin" appended, so "disc" gives
  // "disc.bin".
  const std::string base = cuePath.size() > 4 && cuePath.ends_with(".cue") ? cuePath.substr(0, cuePath.size() - 4) : cuePath;
  const std::string binPath = base + ".bin";
  // The FILE line names the BIN without its directory; with no slash, npos + 1 wraps to 0 and the
  // whole path is kept.
  const std::string binName = binPath.substr(binPath.find_last_of('/') + 1);

  AtomicOutput bin(binPath);
  if (!bin.Opened()) return bin.OpenError();
  std::string cue = "FILE \"" + binName + "\" BINARY\n";
  // All CUE times are measured from the first recorded track's start, which becomes 00:00:00 in
  // the BIN.
  const std::int64_t origin = tracks.front()->Start;
  std::uint8_t user[2048], sector[MaxSectorBytes];
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const Track& track = *tracks[i];
    const bool audio = track.Kind == TrackKind::Audio;
    char line[64];
    std::snprintf(line, sizeof line, "  TRACK %02u %s\n", track.Number, audio ? "AUDIO" : "MODE1/2352");
    cue += line;
    // Each track's sectors start where the previous track's recorded part ended, so a gap goes
    // into the BIN and is marked with INDEX 00. Example: previous end 1000, start 1150 writes 150
    // gap sectors, with INDEX 00 at 1000 and INDEX 01 at 1150, both relative to the origin.
    const std::int64_t from = i == 0 ? origin : tracks[i - 1]->Start + tracks[i - 1]->Recorded;
    if (track.Start > from) cue += "    INDEX 00 " + Time(from - origin) + "\n";
    cue += "    INDEX 01 " + Time(track.Start - origin) + "\n";
    for (std::int64_t lba = from; lba < track.Start + track.Recorded; ++lba) {
      if (audio) {
        // Audio sectors are copied raw, exactly as stored.
        if (!disc.Sectors.Read(lba, sector)) return UnreadableSector(lba);
      } else {
        if (auto read = UserData(disc, lba, user); !read) return read;
        // Data blocks are rebuilt as mode 1 sectors from their user data, whatever form they were
        // stored in.
        Mode1Sector(lba, user, sector);
      }
      if (!bin.Append(std::span<const std::uint8_t>(sector, MaxSectorBytes))) return MakeError("cannot write " + binPath);
    }
  }
  // The BIN is committed before the CUE is written, so a failure on the CUE leaves the finished
  // BIN in place.
  if (auto done = bin.Commit(); !done) return done;
  AtomicOutput cueFile(cuePath);
  if (!cueFile.Opened()) return cueFile.OpenError();
  if (!cueFile.Append(std::span(reinterpret_cast<const std::uint8_t*>(cue.data()), cue.size()))) return MakeError("cannot write " + cuePath);
  return cueFile.Commit();
}

}  // namespace velmarond::vrec
