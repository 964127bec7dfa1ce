#pragma once
// Reading Rock Ridge from a directory record of an earlier session: the system use entries (SUSP) with
// the full name (NM), POSIX mode and owner (PX), times (TF), symbolic links (SL), relocated folders
// (CL, RE) and continuation areas (CE). Every length is checked against the bytes that hold it.

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>

#include "image/SectorSource.h"

namespace velmarond::image::rockridge {

struct TSystemUse {
  bool SharingProtocol = false;  // an SP entry: SUSP is in use (read from the root's "." record)
  std::uint8_t SkipBytes = 0;    // SP's count of bytes to skip at the start of every system use area
  bool RockRidge = false;        // any Rock Ridge entry was found
  std::optional<std::string> Name;  // NM, continued parts joined
  std::optional<std::uint32_t> Mode, Uid, Gid;
  std::optional<std::time_t> Modified, Accessed, Changed;
  bool SymbolicLink = false;
  std::string LinkTarget;  // SL: the target as a path, components joined
  bool Compressed = false;  // ZF: the data on the disc is compressed, not the file's own bytes
  std::optional<std::uint32_t> ChildLink;  // CL: where a relocated folder really is
  bool Relocated = false;                  // RE: this record is the relocated folder's stand-in place
  bool Damaged = false;                    // an entry's length did not fit its area
};

// Reads the entries of `area` (the system use bytes after the identifier and its padding, with SP's
// skip bytes already taken off) and of the continuation areas it points at.
TSystemUse ReadSystemUse(std::span<const std::uint8_t> area, const TSectorSource& sectors);

}  // namespace velmarond::image::rockridge

namespace velmarond::image {

// An ISO 9660 seven-byte date (years since 1900 .. seconds, offset from UTC in 15-minute units) as an
// instant; none when a field is out of range or the date is all zeros.
std::optional<std::time_t> ShortDate(std::span<const std::uint8_t> bytes);

}  // namespace velmarond::image
