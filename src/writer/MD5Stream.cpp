#include "writer/MD5Stream.h"

#include <bit>
#include <cstring>

namespace velmarond::writer {

namespace {

static_assert(std::endian::native == std::endian::little, "the block words are read in place as little-endian");

inline std::uint32_t Word(const std::uint8_t* p, int index) {
  std::uint32_t word;
  std::memcpy(&word, p + 4 * index, 4);
  return word;
}

// The four auxiliary functions in the forms that need the fewest operations: F selects bits by masking
// with xor; G's two halves are added apart, so the half that does not wait for b (the previous step's
// result) is computed while that step still runs.
#define MD5_STEP(f, a, b, c, d, x, t, s) \
  a += f(b, c, d) + (x) + (t);           \
  a = std::rotl(a, s) + (b)
#define MD5_STEP_G(a, b, c, d, x, t, s)    \
  a += (x) + (t) + ((c) & ~(d));           \
  a += (b) & (d);                          \
  a = std::rotl(a, s) + (b)
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

}  // namespace

void TMD5Stream::Reset() {
  BlockCount = 0;
  BufferCount = 0;
  A = 0x67452301;
  B = 0xEFCDAB89;
  C = 0x98BADCFE;
  D = 0x10325476;
}

void TMD5Stream::Transform(const std::uint8_t* p, std::size_t blocks) {
  std::uint32_t a = A, b = B, c = C, d = D;
  for (; blocks > 0; --blocks, p += 64) {
    const std::uint32_t sa = a, sb = b, sc = c, sd = d;
    const std::uint32_t x0 = Word(p, 0), x1 = Word(p, 1), x2 = Word(p, 2), x3 = Word(p, 3), x4 = Word(p, 4),
                        x5 = Word(p, 5), x6 = Word(p, 6), x7 = Word(p, 7), x8 = Word(p, 8), x9 = Word(p, 9),
                        x10 = Word(p, 10), x11 = Word(p, 11), x12 = Word(p, 12), x13 = Word(p, 13),
                        x14 = Word(p, 14), x15 = Word(p, 15);

    MD5_STEP(MD5_F, a, b, c, d, x0, 0xd76aa478, 7);
    MD5_STEP(MD5_F, d, a, b, c, x1, 0xe8c7b756, 12);
    MD5_STEP(MD5_F, c, d, a, b, x2, 0x242070db, 17);
    MD5_STEP(MD5_F, b, c, d, a, x3, 0xc1bdceee, 22);
    MD5_STEP(MD5_F, a, b, c, d, x4, 0xf57c0faf, 7);
    MD5_STEP(MD5_F, d, a, b, c, x5, 0x4787c62a, 12);
    MD5_STEP(MD5_F, c, d, a, b, x6, 0xa8304613, 17);
    MD5_STEP(MD5_F, b, c, d, a, x7, 0xfd469501, 22);
    MD5_STEP(MD5_F, a, b, c, d, x8, 0x698098d8, 7);
    MD5_STEP(MD5_F, d, a, b, c, x9, 0x8b44f7af, 12);
    MD5_STEP(MD5_F, c, d, a, b, x10, 0xffff5bb1, 17);
    MD5_STEP(MD5_F, b, c, d, a, x11, 0x895cd7be, 22);
    MD5_STEP(MD5_F, a, b, c, d, x12, 0x6b901122, 7);
    MD5_STEP(MD5_F, d, a, b, c, x13, 0xfd987193, 12);
    MD5_STEP(MD5_F, c, d, a, b, x14, 0xa679438e, 17);
    MD5_STEP(MD5_F, b, c, d, a, x15, 0x49b40821, 22);

    MD5_STEP_G(a, b, c, d, x1, 0xf61e2562, 5);
    MD5_STEP_G(d, a, b, c, x6, 0xc040b340, 9);
    MD5_STEP_G(c, d, a, b, x11, 0x265e5a51, 14);
    MD5_STEP_G(b, c, d, a, x0, 0xe9b6c7aa, 20);
    MD5_STEP_G(a, b, c, d, x5, 0xd62f105d, 5);
    MD5_STEP_G(d, a, b, c, x10, 0x02441453, 9);
    MD5_STEP_G(c, d, a, b, x15, 0xd8a1e681, 14);
    MD5_STEP_G(b, c, d, a, x4, 0xe7d3fbc8, 20);
    MD5_STEP_G(a, b, c, d, x9, 0x21e1cde6, 5);
    MD5_STEP_G(d, a, b, c, x14, 0xc33707d6, 9);
    MD5_STEP_G(c, d, a, b, x3, 0xf4d50d87, 14);
    MD5_STEP_G(b, c, d, a, x8, 0x455a14ed, 20);
    MD5_STEP_G(a, b, c, d, x13, 0xa9e3e905, 5);
    MD5_STEP_G(d, a, b, c, x2, 0xfcefa3f8, 9);
    MD5_STEP_G(c, d, a, b, x7, 0x676f02d9, 14);
    MD5_STEP_G(b, c, d, a, x12, 0x8d2a4c8a, 20);

    MD5_STEP(MD5_H, a, b, c, d, x5, 0xfffa3942, 4);
    MD5_STEP(MD5_H, d, a, b, c, x8, 0x8771f681, 11);
    MD5_STEP(MD5_H, c, d, a, b, x11, 0x6d9d6122, 16);
    MD5_STEP(MD5_H, b, c, d, a, x14, 0xfde5380c, 23);
    MD5_STEP(MD5_H, a, b, c, d, x1, 0xa4beea44, 4);
    MD5_STEP(MD5_H, d, a, b, c, x4, 0x4bdecfa9, 11);
    MD5_STEP(MD5_H, c, d, a, b, x7, 0xf6bb4b60, 16);
    MD5_STEP(MD5_H, b, c, d, a, x10, 0xbebfbc70, 23);
    MD5_STEP(MD5_H, a, b, c, d, x13, 0x289b7ec6, 4);
    MD5_STEP(MD5_H, d, a, b, c, x0, 0xeaa127fa, 11);
    MD5_STEP(MD5_H, c, d, a, b, x3, 0xd4ef3085, 16);
    MD5_STEP(MD5_H, b, c, d, a, x6, 0x04881d05, 23);
    MD5_STEP(MD5_H, a, b, c, d, x9, 0xd9d4d039, 4);
    MD5_STEP(MD5_H, d, a, b, c, x12, 0xe6db99e5, 11);
    MD5_STEP(MD5_H, c, d, a, b, x15, 0x1fa27cf8, 16);
    MD5_STEP(MD5_H, b, c, d, a, x2, 0xc4ac5665, 23);

    MD5_STEP(MD5_I, a, b, c, d, x0, 0xf4292244, 6);
    MD5_STEP(MD5_I, d, a, b, c, x7, 0x432aff97, 10);
    MD5_STEP(MD5_I, c, d, a, b, x14, 0xab9423a7, 15);
    MD5_STEP(MD5_I, b, c, d, a, x5, 0xfc93a039, 21);
    MD5_STEP(MD5_I, a, b, c, d, x12, 0x655b59c3, 6);
    MD5_STEP(MD5_I, d, a, b, c, x3, 0x8f0ccc92, 10);
    MD5_STEP(MD5_I, c, d, a, b, x10, 0xffeff47d, 15);
    MD5_STEP(MD5_I, b, c, d, a, x1, 0x85845dd1, 21);
    MD5_STEP(MD5_I, a, b, c, d, x8, 0x6fa87e4f, 6);
    MD5_STEP(MD5_I, d, a, b, c, x15, 0xfe2ce6e0, 10);
    MD5_STEP(MD5_I, c, d, a, b, x6, 0xa3014314, 15);
    MD5_STEP(MD5_I, b, c, d, a, x13, 0x4e0811a1, 21);
    MD5_STEP(MD5_I, a, b, c, d, x4, 0xf7537e82, 6);
    MD5_STEP(MD5_I, d, a, b, c, x11, 0xbd3af235, 10);
    MD5_STEP(MD5_I, c, d, a, b, x2, 0x2ad7d2bb, 15);
    MD5_STEP(MD5_I, b, c, d, a, x9, 0xeb86d391, 21);

    a += sa;
    b += sb;
    c += sc;
    d += sd;
  }
  A = a;
  B = b;
  C = c;
  D = d;
}

#undef MD5_STEP
#undef MD5_STEP_G
#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

std::size_t TMD5Stream::Write(const void* buffer, std::size_t count) {
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  std::size_t left = count;
  if (BufferCount > 0) {
    const std::size_t take = std::min<std::size_t>(64 - BufferCount, left);
    std::memcpy(Buffer.data() + BufferCount, p, take);
    BufferCount += static_cast<std::uint32_t>(take);
    p += take;
    left -= take;
    if (BufferCount < 64) return count;
    Transform(Buffer.data(), 1);
    ++BlockCount;
    BufferCount = 0;
  }
  // Whole blocks straight from the caller's buffer, without a copy.
  const std::size_t blocks = left / 64;
  if (blocks > 0) {
    Transform(p, blocks);
    BlockCount += blocks;
    p += blocks * 64;
    left -= blocks * 64;
  }
  std::memcpy(Buffer.data(), p, left);
  BufferCount = static_cast<std::uint32_t>(left);
  return count;
}

TMD5Stream::TDigest TMD5Stream::Finish() {
  const std::uint64_t bits = (BlockCount * 64 + BufferCount) * 8;
  std::array<std::uint8_t, 72> tail{};
  tail[0] = 0x80;
  const std::size_t padding = (BufferCount < 56 ? 56 : 120) - BufferCount;
  for (int i = 0; i < 8; ++i) tail[padding + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
  Write(tail.data(), padding + 8);
  TDigest digest{};
  const std::uint32_t words[4] = {A, B, C, D};
  for (int w = 0; w < 4; ++w) {
    for (int i = 0; i < 4; ++i) digest[static_cast<std::size_t>(4 * w + i)] = static_cast<std::uint8_t>(words[w] >> (8 * i));
  }
  Reset();
  return digest;
}

std::string TMD5Stream::FinishText() {
  static constexpr char Hex[] = "0123456789ABCDEF";
  const TDigest digest = Finish();
  std::string text(32, '0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    text[2 * i] = Hex[digest[i] >> 4];
    text[2 * i + 1] = Hex[digest[i] & 0x0F];
  }
  return text;
}

std::string MD5Text(std::span<const std::uint8_t> bytes) {
  TMD5Stream stream;
  stream.Write(bytes);
  return stream.FinishText();
}

}  // namespace velmarond::writer
