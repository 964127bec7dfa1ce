/*
 * Carries one UDF bridge through the image phases. Initialise resets every fact and stores the
 * recognition start. AllocateMetadata places the metadata and copies its counts into the facts.
 * Finish records where the file data lies and sizes the volume. The const writers then emit the
 * header structures, the metadata generator and the closing anchor, so calls must follow that
 * order: the writers read the layout and volume size that the earlier steps set.
 */
#include "image/UdfBridge.h"

#include "image/UdfEntities.h"

#include <random>

namespace velmarond::udf {
namespace {

constexpr std::uint32_t SectorsPerBlock = 32;

// Sixteen hexadecimal digits: the creation time first, as OSTA suggests, then random bits, so that two
// images made in the same second still differ.
std::u16string MakeVolumeSetIdentifier(std::time_t now) {
  std::random_device random;
  // The creation time, cut to 32 bits, fills the high half, and one draw of the random device
  // fills the low half.
  const std::uint64_t value = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(now)) << 32) | random();
  std::u16string text(16, u'0');
  // Digit i from the right holds nibble i, so the most significant nibble comes first: a value of
  // 0x1F gives 000000000000001F.
  for (int i = 0; i < 16; ++i) text[15 - i] = u"0123456789ABCDEF"[(value >> (4 * i)) & 0xF];
  return text;
}

}  // namespace

void UdfBridge::Initialise(std::uint32_t recognitionStart, std::u16string volumeIdentifier, std::time_t now) {
  Facts = UdfVolumeFacts{};
  Facts.VolumeIdentifier = std::move(volumeIdentifier);
  Facts.CreationTime = MakeUtcTimestamp(now);
  Facts.VolumeSetIdentifier = MakeVolumeSetIdentifier(now);
  Layout = UdfMetadataLayout{};
  RecognitionStart_ = recognitionStart;
  FileDataStart = 0;
  AnchorNeedsNewBlock = false;
}

Result<std::uint32_t> UdfBridge::AllocateMetadata(UdfTree tree, std::uint32_t metadataStart) {
  auto allocated = udf::AllocateMetadata(std::move(tree), metadataStart);
  if (!allocated) return allocated.GetError();
  Layout = std::move(allocated.Value());
  Facts.Files = Layout.FileCount;
  Facts.Directories = Layout.DirectoryCount;
  Facts.NextUniqueId = Layout.NextUniqueId;
  return Layout.MetadataSectors;
}

void UdfBridge::Finish(std::uint32_t fileDataStart, std::uint32_t fileDataSectors) {
  FileDataStart = fileDataStart;
  const std::uint32_t beforeAnchor = fileDataStart + fileDataSectors;
  // A count already on a block boundary leaves no padding for the anchor, so the anchor opens a
  // new block.
  AnchorNeedsNewBlock = beforeAnchor % SectorsPerBlock == 0;
  Facts.VolumeSize = VolumeSizeWithAnchor(beforeAnchor);
}

std::uint32_t UdfBridge::VolumeSizeWithAnchor(std::uint32_t sectorsBeforeAnchor) {
  // Rounds the data plus one anchor sector up to whole 32-sector blocks: 70 sectors give 96, and
  // 64 also give 96 because the anchor needs the 65th.
  return (sectorsBeforeAnchor + 1 + SectorsPerBlock - 1) / SectorsPerBlock * SectorsPerBlock;
}

UdfVolumeFacts UdfBridge::FactsAt(std::uint32_t sessionOffset) const {
  UdfVolumeFacts facts = Facts;
  facts.SessionOffset = sessionOffset;
  // The entry block is relative to the session: with offset 0 and entry block 300, the root's
  // logical block is 43. With no directories it stays 0.
  if (!Layout.Directories.empty()) facts.RootEntryLbn = Layout.Directories[0].EntryBlock + sessionOffset - PartitionStart;
  return facts;
}

void UdfBridge::WriteHeaderStructures(std::span<std::uint8_t> out, std::uint32_t sessionOffset) const {
  WriteVolumeStructures(out, RecognitionStart_, FactsAt(sessionOffset));
}

UdfMetadataGenerator UdfBridge::MakeGenerator(std::uint32_t sessionOffset) const {
  return UdfMetadataGenerator(Layout, {sessionOffset, FileDataStart});
}

Sector UdfBridge::ClosingAnchor(std::uint32_t sessionOffset) const {
  return MakeAnchor(FactsAt(sessionOffset), LastSector());
}

}  // namespace velmarond::udf
