#include "vrec/MediumIdentity.h"

#include <array>

namespace velmarond::vrec {
namespace {

// Write speeds in kB/s: CD 1x = 176.4, DVD 1x = 1385, BD 1x = 4495, HD DVD 1x = 4568.
constexpr std::uint32_t CdR[] = {8467, 7056, 5645, 4234, 2822};           // 48x 40x 32x 24x 16x
constexpr std::uint32_t CdRw[] = {1411, 706, 353};                         // 8x 4x 2x: as its ATIP allows
constexpr std::uint32_t DvdR[] = {22160, 16620, 11080, 5540};             // 16x 12x 8x 4x
constexpr std::uint32_t DvdRw[] = {8310, 5540, 2770};                     // 6x 4x 2x
constexpr std::uint32_t DvdPlusRw[] = {11080, 5540, 3324};                // 8x 4x 2.4x
constexpr std::uint32_t DvdPlusRDl[] = {11080, 8310, 5540, 3324};         // 8x 6x 4x 2.4x
constexpr std::uint32_t DvdRam[] = {6925, 4155, 2770};                    // 5x 3x 2x
constexpr std::uint32_t BdR[] = {35960, 26970, 17980, 8990};              // 8x 6x 4x 2x
constexpr std::uint32_t BdRe[] = {8990, 4495};                            // 2x 1x
constexpr std::uint32_t HdDvdR[] = {9136, 4568};                          // 2x 1x

// By MediumKind. DVD-R/-RW manufacturers are the 12 characters of the pre-recorded lead-in; DVD+
// the ADIP manufacturer and media type; BD the disc information's manufacturer and media type.
constexpr std::array<MediumIdentity, MediumKindCount> Identities{{
    {"", "", 0, 0x00, CdR, 8467},                                  // CD-R
    {"", "", 0, 0x00, CdRw, 8467},                                 // CD-RW
    {"MCC 03RG20  ", "", 0, 0x25, DvdR, 22160},                    // DVD-R, book 2 version 5
    {"MKM 01RW6X01", "", 0, 0x32, DvdRw, 13850},                   // DVD-RW, book 3 version 2
    {"MKM 01RW6X01", "", 0, 0x32, DvdRw, 13850},                   // DVD-RW restricted overwrite
    {"MCC", "004", 0, 0xA1, DvdR, 22160},                          // DVD+R, book A version 1
    {"MKM", "003", 0, 0xE1, DvdPlusRDl, 13850},                    // DVD+R DL, book E version 1
    {"MKM", "A02", 0, 0x92, DvdPlusRw, 13850},                     // DVD+RW, book 9 version 2
    {"", "", 0, 0x16, DvdRam, 6925},                               // DVD-RAM, book 1 version 6
    {"VERBAT", "IMe", 0, 0x00, BdR, 35960},                        // BD-R
    {"VERBAT", "IM0", 0, 0x00, BdRe, 26970},                       // BD-RE
    {"", "", 0, 0x00, HdDvdR, 13704},                              // HD DVD-R
    {"", "", 0, 0x00, {}, 8467},                                   // CD-ROM
    {"", "", 0, 0x01, {}, 22160},                                  // DVD-ROM, book 0 version 1
    {"", "", 0, 0x00, {}, 35960},                                  // BD-ROM
}};

// Taiyo Yuden CD-R (97:24:01, lead-out 79:59:72) and Mitsubishi Chemical CD-RW (97:34:24): codes of
// the ATIP manufacturer tables that every decoder knows.
constexpr AtipFigures CdRAtip{-11'849, 4, 3, 0, 0};
constexpr AtipFigures CdRwAtip{-11'076, 5, 0, 1, 2};

}  // namespace

const MediumIdentity& IdentityOf(MediumKind kind) { return Identities[static_cast<std::size_t>(kind)]; }

const AtipFigures& AtipOf(MediumKind kind) { return kind == MediumKind::CdRw ? CdRwAtip : CdRAtip; }

std::uint32_t OneTimesKBps(MediumFamily family) {
  switch (family) {
    case MediumFamily::Cd: return 176;
    case MediumFamily::Dvd: return 1385;
    case MediumFamily::Bd: return 4495;
    case MediumFamily::HdDvd: return 4568;
  }
  return 176;
}

}  // namespace velmarond::vrec
