#include "base/snow2.h"

#include <array>

namespace vantrel {

namespace {

// Multiplication in GF(2^8) reduced by `poly` (the 9-bit polynomial).
constexpr uint8_t GfMul(uint8_t a, uint8_t b, unsigned poly) {
  unsigned r = 0, x = a;
  for (; b; b >>= 1) {
    if (b & 1) r ^= x;
    x <<= 1;
    if (x & 0x100) x ^= poly;
  }
  return static_cast<uint8_t>(r);
}

constexpr unsigned kBetaPoly = 0x1A9;  // x^8 + x^7 + x^5 + x^3 + 1, beta its root
constexpr unsigned kAesPoly = 0x11B;

constexpr uint8_t BetaPow(int n) {
  uint8_t r = 1;
  for (int i = 0; i < n; ++i) r = GfMul(r, 2, kBetaPoly);
  return r;
}

// alpha is a root of x^4 + b^23 x^3 + b^245 x^2 + b^48 x + b^239 over GF(2^8): multiplying a word by
// alpha shifts it up a byte and adds the table entry of the byte shifted out; dividing shifts it down.
// The powers of beta come in already raised (raising them per entry is most of the tables' work).
constexpr uint32_t WordOf(uint8_t c, uint8_t b3, uint8_t b2, uint8_t b1, uint8_t b0) {
  return uint32_t(GfMul(c, b3, kBetaPoly)) << 24 | uint32_t(GfMul(c, b2, kBetaPoly)) << 16 |
         uint32_t(GfMul(c, b1, kBetaPoly)) << 8 | uint32_t(GfMul(c, b0, kBetaPoly));
}

constexpr uint8_t AesSbox(uint8_t x) {
  // The multiplicative inverse in GF(2^8) (x^254), then the affine map.
  uint8_t inv = 0;
  if (x) {
    uint8_t p = x, r = 1;
    for (int e = 254; e; e >>= 1) {
      if (e & 1) r = GfMul(r, p, kAesPoly);
      p = GfMul(p, p, kAesPoly);
    }
    inv = r;
  }
  uint8_t s = inv;
  for (int i = 1; i <= 4; ++i) s ^= static_cast<uint8_t>(inv << i | inv >> (8 - i));
  return static_cast<uint8_t>(s ^ 0x63);
}

struct SnowTables {
  std::array<uint32_t, 256> mulAlpha{}, divAlpha{}, t0{}, t1{}, t2{}, t3{};
};

constexpr SnowTables MakeTables() {
  SnowTables t;
  const uint8_t m3 = BetaPow(23), m2 = BetaPow(245), m1 = BetaPow(48), m0 = BetaPow(239);
  const uint8_t d3 = BetaPow(16), d2 = BetaPow(39), d1 = BetaPow(6), d0 = BetaPow(64);
  for (int c = 0; c < 256; ++c) {
    const auto b = static_cast<uint8_t>(c);
    t.mulAlpha[c] = WordOf(b, m3, m2, m1, m0);
    t.divAlpha[c] = WordOf(b, d3, d2, d1, d0);
    // One AES round (SubBytes and MixColumn) of a column with a single non-zero byte.
    const uint8_t s = AesSbox(b);
    const uint32_t s2 = GfMul(s, 2, kAesPoly), s3 = GfMul(s, 3, kAesPoly);
    const uint32_t w = s3 << 24 | uint32_t(s) << 16 | uint32_t(s) << 8 | s2;
    t.t0[c] = w;
    t.t1[c] = w << 8 | w >> 24;
    t.t2[c] = w << 16 | w >> 16;
    t.t3[c] = w << 24 | w >> 8;
  }
  return t;
}

constexpr SnowTables kTables = MakeTables();

inline uint32_t MulAlpha(uint32_t w) { return w << 8 ^ kTables.mulAlpha[w >> 24]; }
inline uint32_t DivAlpha(uint32_t w) { return w >> 8 ^ kTables.divAlpha[w & 0xFF]; }
inline uint32_t Substitute(uint32_t w) {
  return kTables.t0[w & 0xFF] ^ kTables.t1[w >> 8 & 0xFF] ^ kTables.t2[w >> 16 & 0xFF] ^ kTables.t3[w >> 24];
}

// The register is kept in place: after step i, s[i] holds the newest word, so after 16 steps the
// words are in order s0..s15 again.
template <bool Init>
inline void Clock16(TSnowContext& c, uint32_t* out) {
  uint32_t* s = c.s;
  uint32_t r1 = c.r1, r2 = c.r2;
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) {
    if constexpr (Init) {
      const uint32_t f = (s[(i + 15) & 15] + r1) ^ r2;
      s[i] = MulAlpha(s[i]) ^ s[(i + 2) & 15] ^ DivAlpha(s[(i + 11) & 15]) ^ f;
      const uint32_t t = r2 + s[(i + 5) & 15];
      r2 = Substitute(r1);
      r1 = t;
    } else {
      s[i] = MulAlpha(s[i]) ^ s[(i + 2) & 15] ^ DivAlpha(s[(i + 11) & 15]);
      const uint32_t t = r2 + s[(i + 5) & 15];
      r2 = Substitute(r1);
      r1 = t;
      out[i] = ((r1 + s[i]) ^ r2) ^ s[(i + 1) & 15];
    }
  }
  c.r1 = r1;
  c.r2 = r2;
}

uint32_t BigEndianWord(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

}  // namespace

void SnowSetup(TSnowContext& context, const TSnowKeyBuf& key, TSnowKeyBufSize keySize, uint32_t iv3,
               uint32_t iv2, uint32_t iv1, uint32_t iv0) {
  uint32_t* s = context.s;
  if (keySize == key128) {
    for (int i = 0; i < 4; ++i) {
      const uint32_t k = BigEndianWord(key + 4 * i);
      s[15 - i] = k;
      s[11 - i] = ~k;
      s[7 - i] = k;
      s[3 - i] = ~k;
    }
  } else {
    for (int i = 0; i < 8; ++i) {
      const uint32_t k = BigEndianWord(key + 4 * i);
      s[15 - i] = k;
      s[7 - i] = ~k;
    }
  }
  s[15] ^= iv0;
  s[12] ^= iv1;
  s[10] ^= iv2;
  s[9] ^= iv3;
  context.r1 = context.r2 = 0;
  Clock16<true>(context, nullptr);
  Clock16<true>(context, nullptr);
}

void SnowNextBlock(TSnowContext& context, TSnowBlock& block) { Clock16<false>(context, block); }

}  // namespace vantrel
