/*
 * Converts names between UTF-8 and UTF-16 and cuts them at a byte or unit limit without splitting
 * a character. SequenceLength validates one UTF-8 sequence and is shared by the checker and the
 * decoder. The decoder keeps going over invalid bytes, and the encoder replaces unpaired
 * surrogates.
 */
#include "image/TextCodec.h"

#include <cstdint>

namespace velmarond::image {
namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at `at`, or 0 when the bytes there do not form one.
std::size_t SequenceLength(std::string_view text, std::size_t at, char32_t& codePoint) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  char32_t value = 0;
  // The smallest value each length may encode: C0 80 decodes to 0, which is below 0x80, and is
  // refused as overlong.
  char32_t minimum = 0;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[at + i]);
    if (!IsContinuation(byte)) return 0;
    value = (value << 6) | (byte & 0x3F);
  }
  // Values past U+10FFFF and surrogate code points are refused as well.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  codePoint = value;
  return length;
}

void AppendUtf8(std::string& out, char32_t value) {
  if (value < 0x80) {
    out += static_cast<char>(value);
  } else if (value < 0x800) {
    out += static_cast<char>(0xC0 | (value >> 6));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    out += static_cast<char>(0xE0 | (value >> 12));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (value >> 18));
    out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  }
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  char32_t ignored = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = SequenceLength(text, at, ignored);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  // Most names begin with, or are all, ASCII: that part needs no decoding.
  std::size_t at = 0;
  while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
  // The ASCII prefix is copied with each byte widened to one unit.
  std::u16string out(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at));
  // There are never more units than bytes: 4 bytes give 2 units, and every other sequence or byte
  // gives at most one.
  out.reserve(text.size());
  while (at < text.size()) {
    char32_t value = 0;
    std::size_t length = SequenceLength(text, at, value);
    // A byte that starts no valid sequence stands for the code point of its value: a lone 0xE9
    // becomes U+00E9.
    if (length == 0) {
      value = static_cast<unsigned char>(text[at]);
      length = 1;
    }
    at += length;
    // Example: U+1F600 less 0x10000 is 0xF600, which gives D83D and DE00.
    if (value >= 0x10000) {
      value -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (value >> 10));
      out += static_cast<char16_t>(0xDC00 + (value & 0x3FF));
    } else {
      out += static_cast<char16_t>(value);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    char32_t value = text[at];
    if (value >= 0xD800 && value <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
        text[at + 1] <= 0xDFFF) {
      value = 0x10000 + ((value - 0xD800) << 10) + (text[at + 1] - 0xDC00);
      ++at;
    } else if (value >= 0xD800 && value <= 0xDFFF) {
      value = 0xFFFD;
    }
    AppendUtf8(out, value);
  }
  return out;
}

std::size_t Utf8PrefixLength(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  std::size_t cut = maxBytes;
  while (cut > 0 && IsContinuation(static_cast<unsigned char>(text[cut]))) --cut;
  return cut;
}

std::size_t Utf16PrefixLength(std::u16string_view text, std::size_t maxUnits) {
  if (text.size() <= maxUnits) return text.size();
  std::size_t cut = maxUnits;
  // A low surrogate at the cut means a pair would be split, so its high half is cut off too.
  if (cut > 0 && text[cut] >= 0xDC00 && text[cut] <= 0xDFFF) --cut;
  return cut;
}

}  // namespace velmarond::image
