#include "image/rockridge/RockRidgeReader.h"

#include <array>
#include <chrono>
#include <vector>

#include "device/Bytes.h"

namespace velmarond::image {

namespace {

std::optional<std::time_t> InstantOf(int year, int month, int day, int hour, int minute, int second, int offset) {
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  if (offset < -48 || offset > 52) offset = 0;  // out of the range ECMA-119 allows: taken as UTC
  using namespace std::chrono;
  const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                            std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok()) return std::nullopt;
  const sys_seconds local = sys_days{date} + hours{hour} + minutes{minute} + seconds{second};
  return static_cast<std::time_t>(local.time_since_epoch().count()) - std::time_t{offset} * 15 * 60;
}

}  // namespace

std::optional<std::time_t> ShortDate(std::span<const std::uint8_t> b) {
  if (b.size() < 7) return std::nullopt;
  if (b[0] == 0 && b[1] == 0 && b[2] == 0) return std::nullopt;
  return InstantOf(1900 + b[0], b[1], b[2], b[3], b[4], b[5], static_cast<std::int8_t>(b[6]));
}

namespace rockridge {

namespace {

constexpr std::size_t EntryHeader = 4;
constexpr int MaxContinuations = 32;  // more than any writer needs; a loop of CE entries ends here

int Digits(std::span<const std::uint8_t> b, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t c = b[at + i];
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The 17-byte form: "YYYYMMDDHHMMSScc" in digits and the offset byte.
std::optional<std::time_t> LongDate(std::span<const std::uint8_t> b) {
  const int year = Digits(b, 0, 4);
  if (year <= 0) return std::nullopt;
  return InstantOf(year, Digits(b, 4, 2), Digits(b, 6, 2), Digits(b, 8, 2), Digits(b, 10, 2), Digits(b, 12, 2),
                   static_cast<std::int8_t>(b[16]));
}

void ReadTimes(std::span<const std::uint8_t> entry, TSystemUse& out) {
  if (entry.size() < 5) return;
  const std::uint8_t flags = entry[4];
  const std::size_t width = (flags & 0x80) ? 17 : 7;
  std::size_t at = 5;
  // Creation, modification, access, attributes, backup, expiration, effective: in this order when present.
  for (int bit = 0; bit < 7; ++bit) {
    if (!(flags & (1 << bit))) continue;
    if (at + width > entry.size()) {
      out.Damaged = true;
      return;
    }
    const auto stamp = entry.subspan(at, width);
    const auto instant = width == 17 ? LongDate(stamp) : ShortDate(stamp);
    if (bit == 1) out.Modified = instant;
    if (bit == 2) out.Accessed = instant;
    if (bit == 3) out.Changed = instant;
    at += width;
  }
}

// The reading state of names and link targets, whose pieces may go on in the next entry.
struct TPieces {
  bool NameContinues = false;
  bool ComponentContinues = false;  // the last link component goes on in the next one
};

// Link components: flags (goes on, ".", "..", the root), a length and the text. A component that does not
// go on from the one before starts after a separator.
void ReadLink(std::span<const std::uint8_t> entry, TSystemUse& out, TPieces& pieces) {
  out.SymbolicLink = true;
  std::string& target = out.LinkTarget;
  std::size_t at = 5;
  while (at + 2 <= entry.size()) {
    const std::uint8_t flags = entry[at];
    const std::size_t length = entry[at + 1];
    if (at + 2 + length > entry.size()) {
      out.Damaged = true;
      return;
    }
    const std::string_view text(reinterpret_cast<const char*>(entry.data()) + at + 2, length);
    at += 2 + length;
    if (flags & 0x38) {  // the root, the volume's root, the host: the path starts at "/"
      target = "/";
      pieces.ComponentContinues = false;
      continue;
    }
    if (!pieces.ComponentContinues && !target.empty() && target.back() != '/') target += '/';
    target += (flags & 0x02) ? std::string_view(".") : (flags & 0x04) ? std::string_view("..") : text;
    pieces.ComponentContinues = (flags & 0x01) != 0;
  }
}

struct Continuation {
  std::uint32_t Block = 0, Offset = 0, Length = 0;
};

// One area's entries; a CE entry found in it is returned so the caller reads that area next.
std::optional<Continuation> ReadArea(std::span<const std::uint8_t> area, TSystemUse& out, TPieces& pieces) {
  std::optional<Continuation> next;
  std::size_t at = 0;
  while (at + EntryHeader <= area.size()) {
    const std::uint8_t length = area[at + 2];
    if (area[at] == 0) break;  // padding to the end of the area
    if (length < EntryHeader || at + length > area.size()) {
      out.Damaged = true;
      break;
    }
    const auto entry = area.subspan(at, length);
    const char a = static_cast<char>(entry[0]), b = static_cast<char>(entry[1]);
    auto is = [&](char x, char y) { return a == x && b == y; };
    if (is('S', 'T')) break;
    if (is('S', 'P') && length >= 7 && entry[4] == 0xBE && entry[5] == 0xEF) {
      out.SharingProtocol = true;
      out.SkipBytes = entry[6];
    } else if (is('C', 'E') && length >= 28) {
      next = Continuation{device::GetLe32(entry, 4), device::GetLe32(entry, 12), device::GetLe32(entry, 20)};
    } else if (is('N', 'M') && length >= 5) {
      out.RockRidge = true;
      const std::uint8_t flags = entry[4];
      // The current and parent folder flags name "." and "..", never a file.
      if (!(flags & 0x06)) {
        std::string part(entry.begin() + 5, entry.end());
        if (out.Name && pieces.NameContinues) {
          *out.Name += part;
        } else if (!out.Name) {
          out.Name = std::move(part);
        }
        pieces.NameContinues = (flags & 0x01) != 0;
      }
    } else if (is('P', 'X') && length >= 36) {
      out.RockRidge = true;
      out.Mode = device::GetLe32(entry, 4);
      out.Uid = device::GetLe32(entry, 20);
      out.Gid = device::GetLe32(entry, 28);
    } else if (is('T', 'F')) {
      out.RockRidge = true;
      ReadTimes(entry, out);
    } else if (is('S', 'L') && length >= 5) {
      out.RockRidge = true;
      ReadLink(entry, out, pieces);
    } else if (is('C', 'L') && length >= 12) {
      out.RockRidge = true;
      out.ChildLink = device::GetLe32(entry, 4);
    } else if (is('R', 'E')) {
      out.RockRidge = true;
      out.Relocated = true;
    } else if (is('Z', 'F')) {
      out.Compressed = true;
    } else if (is('R', 'R') || is('P', 'N') || is('P', 'L')) {
      out.RockRidge = true;
    }
    at += length;
  }
  return next;
}

}  // namespace

TSystemUse ReadSystemUse(std::span<const std::uint8_t> area, const TSectorSource& sectors) {
  TSystemUse out;
  TPieces pieces;
  std::optional<Continuation> next = ReadArea(area, out, pieces);
  std::array<std::uint8_t, DiscSectorBytes> sector{};
  for (int hops = 0; next && hops < MaxContinuations; ++hops) {
    // A continuation area lies within one sector.
    if (next->Offset >= DiscSectorBytes || next->Length > DiscSectorBytes - next->Offset || !sectors(next->Block, sector)) {
      out.Damaged = true;
      return out;
    }
    const auto continued = std::span<const std::uint8_t>(sector).subspan(next->Offset, next->Length);
    const std::vector<std::uint8_t> copy(continued.begin(), continued.end());
    next = ReadArea(copy, out, pieces);
  }
  if (next) out.Damaged = true;
  return out;
}

}  // namespace rockridge
}  // namespace velmarond::image
