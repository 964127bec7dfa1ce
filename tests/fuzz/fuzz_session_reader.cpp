// The session reader over arbitrary disc bytes. It must end, without a crash, a hang
// or a read outside the disc, whatever the descriptors, records and system use entries say.

#include <cstdint>
#include <cstring>
#include <span>

#include "image/IsoTreeReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmarond::image;
  const std::size_t sectors = size / DiscSectorBytes;
  const TSectorSource source = [&](std::uint32_t lba, std::span<std::uint8_t, DiscSectorBytes> sector) {
    if (lba >= sectors) return false;
    std::memcpy(sector.data(), data + std::size_t{lba} * DiscSectorBytes, DiscSectorBytes);
    return true;
  };
  (void)ReadDiscTree(source, 0, static_cast<std::uint32_t>(sectors));
  (void)ReadDiscTree(source, 0, 0);
  return 0;
}
