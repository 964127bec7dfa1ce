/*
 * Builds CD-TEXT packs for the album and its tracks and spreads them over R-W sub-channel blocks.
 * Latin1 converts each text. PackWriter::AddTexts lays one kind of text for the album and every
 * track into a byte stream and cuts it into 12-byte pieces. Add frames each piece as an 18-byte
 * pack with a running sequence number and a CRC, and counts the packs of each type. CdTextPacks
 * writes titles, then performers, then three size-information packs built from those counts and
 * that sequence number; SubChannelBlocks then cycles the finished packs into six-bit symbols.
 */
#include "audio/CdText.h"

#include <algorithm>
#include <array>

namespace velmarond::audio {
namespace {

constexpr std::uint8_t PackTitle = 0x80, PackPerformer = 0x81, PackSizeInfo = 0x8F;
constexpr std::size_t PackTextBytes = 12;
constexpr std::uint8_t CharsetIso8859_1 = 0x00;
constexpr std::uint8_t LanguageEnglish = 0x09;

// Text as the packs carry it: UTF-8 turned into ISO 8859-1, '?' for what it cannot hold.
std::string Latin1(const std::string& utf8) {
  std::string out;
  // The lead byte alone sets the length: 0xF0 and up takes four bytes, 0xE0 three, 0xC0 two. For
  // example, C3 A9 gives 0x03<<6 | 0x29 = 0xE9, which is one Latin-1 byte. A sequence cut off by
  // the end of the string uses only the bytes that remain.
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    std::uint32_t code = c;
    std::size_t length = 1;
    if (c >= 0xF0) length = 4, code = c & 0x07;
    else if (c >= 0xE0) length = 3, code = c & 0x0F;
    else if (c >= 0xC0) length = 2, code = c & 0x1F;
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) code = code << 6 | (utf8[i + k] & 0x3F);
    i += length;
    // Zero code points are dropped because a zero byte ends each text in the pack stream; codes
    // below 0x20 become spaces.
    if (code == 0) continue;
    out.push_back(code < 0x20 ? ' ' : code <= 0xFF ? static_cast<char>(code) : '?');
  }
  return out;
}

struct PackWriter {
  std::vector<std::uint8_t> Out;
  // The sequence number of the next pack, shared by all pack types in the block.
  std::uint8_t Sequence = 0;
  // Packs per type, indexed by the low nibble of the type byte: title 0, performer 1, size
  // information 15.
  std::array<std::uint8_t, 16> Counts{};

  void Add(std::uint8_t type, std::uint8_t track, std::uint8_t position, const std::uint8_t* text) {
    // Bytes 0-3 are type, track, sequence and character position; bytes 4-15 are text; bytes 16-17
    // are the CRC.
    std::array<std::uint8_t, CdTextPackBytes> pack{type, track, Sequence++, position};
    std::copy_n(text, PackTextBytes, pack.begin() + 4);
    const std::uint16_t crc = CdTextCrc(pack.data());
    pack[16] = static_cast<std::uint8_t>(crc >> 8);
    pack[17] = static_cast<std::uint8_t>(crc);
    Out.insert(Out.end(), pack.begin(), pack.end());
    ++Counts[type & 0x0F];
  }

  // One kind of text for the album (track 0) and every track, each ending with a zero byte, cut into
  // packs of 12 bytes; a pack names the track its first byte belongs to and how many characters of
  // that text came before it.
  void AddTexts(std::uint8_t type, const std::vector<std::string>& texts) {
    std::vector<std::uint8_t> stream;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> owner;  // track and character position of each byte
    for (std::size_t track = 0; track < texts.size(); ++track) {
      const std::string text = Latin1(texts[track]);
      for (std::size_t k = 0; k <= text.size(); ++k) {
        stream.push_back(k < text.size() ? static_cast<std::uint8_t>(text[k]) : 0);
        // Positions past 15 are recorded as 15.
        owner.emplace_back(static_cast<std::uint8_t>(track), static_cast<std::uint8_t>(std::min<std::size_t>(k, 15)));
      }
    }
    // Pads with zeros to whole packs. For example, album "AB" and one track "C" give 5 bytes,
    // padded to 12, which is one pack.
    stream.resize((stream.size() + PackTextBytes - 1) / PackTextBytes * PackTextBytes, 0);
    for (std::size_t at = 0; at < stream.size(); at += PackTextBytes) {
      // A pack takes the track and character position of its first byte.
      const auto& [track, position] = at < owner.size() ? owner[at] : owner.back();
      Add(type, track, position, stream.data() + at);
    }
  }
};

}  // namespace

// Shift register over bytes 0-15 with polynomial 0x1021, starting from zero; the result is
// inverted.
std::uint16_t CdTextCrc(const std::uint8_t* pack) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    crc ^= static_cast<std::uint16_t>(pack[i] << 8);
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return static_cast<std::uint16_t>(~crc);
}

std::vector<std::uint8_t> CdTextPacks(const TrackText& album, const std::vector<TrackText>& tracks) {
  std::vector<std::string> titles{album.Title}, performers{album.Performer};
  bool anyTitle = !album.Title.empty(), anyPerformer = !album.Performer.empty();
  for (const TrackText& track : tracks) {
    titles.push_back(track.Title);
    performers.push_back(track.Performer);
    anyTitle |= !track.Title.empty();
    anyPerformer |= !track.Performer.empty();
  }
  if (!anyTitle && !anyPerformer) return {};
  PackWriter writer;
  if (anyTitle) writer.AddTexts(PackTitle, titles);
  if (anyPerformer) writer.AddTexts(PackPerformer, performers);

  // Set before the copy below because the three size packs are only added after it.
  writer.Counts[PackSizeInfo & 0x0F] = 3;
  std::array<std::uint8_t, 36> size{};
  size[0] = CharsetIso8859_1;
  size[1] = 1;
  // Byte 2 holds the number of tracks; byte 1 gives the first track as 1.
  size[2] = static_cast<std::uint8_t>(tracks.size());
  std::copy(writer.Counts.begin(), writer.Counts.end(), size.begin() + 4);
  // Sequence is the number of text packs so far, and the three size packs take Sequence, +1 and
  // +2. With 5 text packs they take 5, 6 and 7, so 7 is stored.
  size[20] = static_cast<std::uint8_t>(writer.Sequence + 2);  // last sequence number of block 0
  size[28] = LanguageEnglish;
  // The 36 size bytes go out as three packs of 12 bytes, with track fields 0, 1 and 2.
  for (std::uint8_t k = 0; k < 3; ++k) writer.Add(PackSizeInfo, k, 0, size.data() + k * PackTextBytes);
  return writer.Out;
}

std::vector<std::uint8_t> SubChannelBlocks(const std::vector<std::uint8_t>& packs, std::size_t blocks) {
  std::vector<std::uint8_t> out(blocks * SubChannelBytes, 0);
  // A trailing fragment shorter than a pack is ignored; with no packs the blocks stay all zero.
  const std::size_t packCount = packs.size() / CdTextPackBytes;
  if (packCount == 0) return out;
  std::size_t next = 0;
  for (std::size_t symbolAt = 0; symbolAt < out.size(); symbolAt += 24) {
    // Packs repeat cyclically, one pack per 24 symbols and four per 96-byte block.
    const std::uint8_t* pack = packs.data() + (next++ % packCount) * CdTextPackBytes;
    // 18 bytes are 144 bits, 24 symbols of six bits, most significant first.
    for (std::size_t s = 0; s < 24; ++s) {
      const std::size_t bit = s * 6;
      // Each symbol reads two bytes big-endian and shifts them. For example, s = 1 is bit 6: bytes
      // 0 and 1, shifted by 4. For s = 23 (bit 138) the second byte would be byte 18, past the
      // pack, so zero is used.
      const std::uint32_t word = static_cast<std::uint32_t>(pack[bit / 8]) << 8 | (bit / 8 + 1 < 18 ? pack[bit / 8 + 1] : 0);
      out[symbolAt + s] = static_cast<std::uint8_t>((word >> (10 - bit % 8)) & 0x3F);
    }
  }
  return out;
}

}  // namespace velmarond::audio
