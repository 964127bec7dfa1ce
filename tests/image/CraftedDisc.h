/*
 * Builds ISO 9660 discs in memory for session reader tests. The free functions encode directory
 * records and system use entries as byte vectors. CraftedDisc writes descriptors, terminators and
 * directories into the 2048-byte sectors of one byte vector and hands them out through a sector
 * source. Each call writes only its own sectors, so calls can come in any order, and a later write
 * overwrites bytes an earlier one placed.
 */
#pragma once
// Discs made byte by byte for the session reader: descriptors, directory records and system use
// entries placed where a test wants them, damaged where it wants them.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "image/SectorSource.h"

namespace velmarond::image::testing {

// Writes v little-endian into p[0..3] and big-endian into p[4..7]; for example 0x01020304 becomes
// 04 03 02 01 01 02 03 04.
inline void Both32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    p[7 - i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

struct Record {
  std::string Id;  // bytes as stored
  std::uint32_t Extent = 0;
  std::uint32_t Size = 0;
  std::uint8_t Flags = 0;
  std::vector<std::uint8_t> SystemUse;
  std::uint8_t Date[7] = {120, 6, 15, 10, 30, 0, 0};  // 2020-06-15 10:30:00 UTC
};

inline std::vector<std::uint8_t> RecordBytes(const Record& r) {
  const std::size_t id = r.Id.size();
  // The 33 fixed bytes plus an even id length would give an odd record, so a zero pad byte follows
  // the id: a 2-byte id gives 36 bytes, a 1-byte id gives 34.
  const std::size_t pad = id % 2 == 0 ? 1 : 0;
  std::vector<std::uint8_t> b(33 + id + pad + r.SystemUse.size(), 0);
  b[0] = static_cast<std::uint8_t>(b.size());
  Both32(&b[2], r.Extent);
  Both32(&b[10], r.Size);
  std::memcpy(&b[18], r.Date, 7);
  b[25] = r.Flags;
  // Volume sequence number 1, stored as a 16-bit value in both byte orders at 28 and 30.
  b[28] = 1;
  b[31] = 1;
  b[32] = static_cast<std::uint8_t>(id);
  std::memcpy(&b[33], r.Id.data(), id);
  std::copy(r.SystemUse.begin(), r.SystemUse.end(), b.begin() + std::ptrdiff_t(33 + id + pad));
  return b;
}

// Header is the two signature characters, the entry length including this 4-byte header, then
// version 1.
inline std::vector<std::uint8_t> Entry(const char* signature, std::vector<std::uint8_t> body) {
  std::vector<std::uint8_t> e = {static_cast<std::uint8_t>(signature[0]), static_cast<std::uint8_t>(signature[1]),
                                 static_cast<std::uint8_t>(4 + body.size()), 1};
  e.insert(e.end(), body.begin(), body.end());
  return e;
}

inline std::vector<std::uint8_t> NameEntry(const std::string& name, std::uint8_t flags = 0) {
  std::vector<std::uint8_t> body = {flags};
  body.insert(body.end(), name.begin(), name.end());
  return Entry("NM", body);
}

// Mode at body offset 0 and link count 1 at offset 8, both in both byte orders; the other fields
// stay zero.
inline std::vector<std::uint8_t> PosixEntry(std::uint32_t mode) {
  std::vector<std::uint8_t> body(40, 0);
  Both32(&body[0], mode);
  Both32(&body[8], 1);
  return Entry("PX", body);
}

class CraftedDisc {
 public:
  explicit CraftedDisc(std::uint32_t sectors = 64) : Bytes(std::size_t{sectors} * 2048, 0) {}

  std::uint8_t* Sector(std::uint32_t lba) { return &Bytes[std::size_t{lba} * 2048]; }

  // A descriptor at `lba`: type 1 (primary) or 2 (Joliet when `joliet`, else enhanced), root at `root`.
  void Descriptor(std::uint32_t lba, std::uint8_t type, std::uint32_t root, std::uint32_t rootSize, bool joliet = false) {
    std::uint8_t* s = Sector(lba);
    s[0] = type;
    std::memcpy(&s[1], "CD001", 5);
    // An enhanced descriptor (type 2 without Joliet) gets version 2; every other descriptor gets
    // 1.
    s[6] = type == 2 && !joliet ? 2 : 1;
    std::memset(&s[40], ' ', 32);
    std::memcpy(&s[40], "CRAFTED", 7);
    // The volume space size covers the whole disc.
    Both32(&s[80], static_cast<std::uint32_t>(Bytes.size() / 2048));
    if (joliet) std::memcpy(&s[88], "%/E", 3);
    Record rootRecord{std::string(1, '\0'), root, rootSize, 0x02};
    const auto b = RecordBytes(rootRecord);
    // The root record has a 1-byte id and no pad, so it is exactly 34 bytes.
    std::memcpy(&s[156], b.data(), 34);
  }
  void Terminator(std::uint32_t lba) {
    std::uint8_t* s = Sector(lba);
    s[0] = 255;
    std::memcpy(&s[1], "CD001", 5);
    s[6] = 1;
  }
  // A directory at `lba`: "." and ".." then the records, packed into consecutive sectors as writers do.
  void Directory(std::uint32_t lba, std::uint32_t parent, const std::vector<Record>& records,
                 std::vector<std::uint8_t> selfSystemUse = {}) {
    std::vector<std::vector<std::uint8_t>> all;
    Record self{std::string(1, '\0'), lba, 2048, 0x02, std::move(selfSystemUse)};
    all.push_back(RecordBytes(self));
    all.push_back(RecordBytes(Record{std::string(1, '\1'), parent, 2048, 0x02}));
    for (const Record& r : records) all.push_back(RecordBytes(r));
    std::uint32_t sector = lba;
    std::size_t at = 0;
    for (const auto& b : all) {
      // A record never crosses a sector boundary: one that would not fit starts the next sector,
      // and the rest of the current sector stays zero.
      if (at + b.size() > 2048) {
        ++sector;
        at = 0;
      }
      std::memcpy(Sector(sector) + at, b.data(), b.size());
      at += b.size();
    }
  }

  TSectorSource Source() {
    return [this](std::uint32_t lba, std::span<std::uint8_t, DiscSectorBytes> sector) {
      // Refuses any sector that would end past Bytes; widening to size_t before adding 1 keeps a
      // large lba from wrapping.
      if ((std::size_t{lba} + 1) * 2048 > Bytes.size()) return false;
      std::memcpy(sector.data(), &Bytes[std::size_t{lba} * 2048], 2048);
      return true;
    };
  }

  // Public, so a test can damage any byte after building the disc.
  std::vector<std::uint8_t> Bytes;
};

}  // namespace velmarond::image::testing
