#pragma once
// What a drive reads about a medium beyond its layout: the identifier its maker stamped on it, the
// book type of DVDs, the ATIP of CDs and the speeds the drive offers for it. The figures are those of
// real media and of a current DVD and Blu-ray writer, so programs that decode them show what a user
// would see with a drive.

#include <cstdint>
#include <span>
#include <string_view>

#include "vrec/MediumKind.h"

namespace velmarond::vrec {

struct MediumIdentity {
  // DVD-R/-RW: the 12 characters of the pre-recorded lead-in; DVD+R/+RW: the 8-character ADIP
  // manufacturer; BD: the 6-character disc manufacturer.
  std::string_view Manufacturer;
  std::string_view MediaType;           // DVD+R/+RW and BD: 3 characters
  std::uint8_t Revision = 0;
  std::uint8_t BookType = 0;            // DVD: book type (high nibble) and version
  std::span<const std::uint32_t> WriteKBps;  // the write speeds offered, fastest first
  std::uint32_t ReadKBps = 0;           // the fastest read speed
};

const MediumIdentity& IdentityOf(MediumKind kind);

// The ATIP of a CD-R or CD-RW: the start of the lead-in names the disc's manufacturer (a Taiyo Yuden
// CD-R, a Mitsubishi Chemical CD-RW), the last possible lead-out start its capacity.
struct AtipFigures {
  std::int64_t LeadInStart;   // LBA, negative
  std::uint8_t WritingPower;  // indicative target writing power, 0..7
  std::uint8_t SubType;       // disc sub-type, 0..7
  std::uint8_t LowestSpeed, HighestSpeed;  // CD-RW: the CLV recording speed codes of A1
};
const AtipFigures& AtipOf(MediumKind kind);

// One times speed in kB/s of a medium family, as MMC counts it.
std::uint32_t OneTimesKBps(MediumFamily family);

}  // namespace velmarond::vrec
