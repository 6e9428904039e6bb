/*
 * Turns bytes into hex digits and back, for both cipher families. Encoding looks up each half-byte
 * in a digit table. Decoding converts pairs until a pair is not hex, then zeroes the rest and sets
 * a stopped flag that each decoder keeps. THexCipherStream stages data in its 512-byte FBuffer: a
 * reading filter hands out FBuffer from FPos to FCount as Refill fills it. A decrypting writer
 * instead uses FCount 1 and FBuffer[0] to hold one pending digit. TExHexCipher fits TExCipher's
 * Process by answering how many input bytes it used.
 */
#include "base/hexcipher.h"

#include <algorithm>
#include <cstring>

namespace vantrel {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // -1 marks any byte that is not a hex digit, in either case.
  return -1;
}

}  // namespace

void HexEncodeBytes(const uint8_t* bytes, int32_t count, uint8_t* target) {
  for (int32_t i = 0; i < count; ++i) {
    // The high half picks the first digit: byte 0xA5 gives 'A' then '5'.
    target[2 * i] = static_cast<uint8_t>(kDigits[bytes[i] >> 4]);
    target[2 * i + 1] = static_cast<uint8_t>(kDigits[bytes[i] & 0x0F]);
  }
}

void HexDecodeBytes(const uint8_t* digits, int32_t pairs, uint8_t* target, bool& stopped) {
  int32_t i = 0;
  // When stopped is already set on entry, no pair is converted.
  for (; i < pairs && !stopped; ++i) {
    const int hi = HexValue(digits[2 * i]);
    const int lo = HexValue(digits[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      stopped = true;
      break;
    }
    target[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  // Reached only after a stop. For example, "4G12" with 2 pairs stops at the first pair, so both
  // output bytes are 0.
  if (i < pairs) std::memset(target + i, 0, static_cast<size_t>(pairs - i));
}

// ---- THexCipher ---------------------------------------------------------------------------------

void THexCipher::Encrypt(const void* inBuffer, int32_t inCount, void* outBuffer, int32_t& outCount) {
  // A count of 0 or less yields no digits.
  outCount = inCount > 0 ? 2 * inCount : 0;
  if (inCount > 0)
    HexEncodeBytes(static_cast<const uint8_t*>(inBuffer), inCount, static_cast<uint8_t*>(outBuffer));
}

void THexCipher::Decrypt(const void* inBuffer, int32_t inCount, void* outBuffer, int32_t& outCount) {
  // An odd last digit is ignored: 5 digits give 2 bytes.
  outCount = inCount > 0 ? inCount / 2 : 0;
  // The flag is local, so each Decrypt call starts unstopped.
  bool stopped = false;
  HexDecodeBytes(static_cast<const uint8_t*>(inBuffer), outCount, static_cast<uint8_t*>(outBuffer), stopped);
}

// ---- THexCipherStream ---------------------------------------------------------------------------

Owned<TCipher> THexCipherStream::CreateCipher() { return New<THexCipher>(); }

bool THexCipherStream::Refill() {
  // Bytes remain between FPos and FCount, so there is nothing to read yet.
  if (FPos < FCount) return true;
  FPos = FCount = 0;
  if (Way() == cyEncrypt) {
    uint8_t bytes[kBufferSize / 2];
    // Reads 256 raw bytes, whose 512 digits exactly fill FBuffer; ReadInner keeps raw bytes out of
    // FPassed.
    const auto n = static_cast<int32_t>(ReadInner(bytes, sizeof bytes));
    if (n > 0) {
      HexEncodeBytes(bytes, n, FBuffer);
      FCount = 2 * n;
    }
    // A read of 0 leaves FCount at 0, and answering false ends Read.
    return FPos < FCount;
  }
  // Decrypting: up to 1024 digits make one chunk. An inner stream that answers short reads may
  // split a pair; its first digit waits for the next read instead of being lost.
  uint8_t digits[2 * kBufferSize];
  // Loops again when a read yields only one digit, which makes no pair.
  while (FCount == 0) {
    int32_t have = 0;
    if (FHasOddDigit) digits[have++] = FOddDigit;
    // The read shrinks by one when a digit is carried, so have never exceeds 1024.
    const auto n = static_cast<int32_t>(ReadInner(digits + have, int64_t(sizeof digits) - have));
    if (n <= 0) {  // the inner stream has ended: a last odd digit is dropped
      FHasOddDigit = false;
      break;
    }
    have += n;
    // For example, reading 5 digits with no carry keeps the fifth for next time and decodes 2
    // bytes.
    FHasOddDigit = have % 2 != 0;
    if (FHasOddDigit) FOddDigit = digits[have - 1];
    FCount = have / 2;
    // FStopped persists across chunks, so after a bad pair every later byte is 0.
    HexDecodeBytes(digits, FCount, FBuffer, FStopped);
  }
  return FPos < FCount;
}

int64_t THexCipherStream::Read(void* buffer, int64_t count) {
  CheckReadable();
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t delivered = 0;
  while (count > 0 && Refill()) {
    // At most FCount - FPos (no more than 512), so the int32 cast of FPos's step is exact.
    const int64_t n = std::min<int64_t>(count, FCount - FPos);
    std::memcpy(out + delivered, FBuffer + FPos, static_cast<size_t>(n));
    FPos += static_cast<int32_t>(n);
    delivered += n;
    count -= n;
  }
  FPassed += delivered;
  return delivered;
}

int64_t THexCipherStream::Write(const void* buffer, int64_t count) {
  CheckWritable();
  if (count <= 0) return 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  if (Way() == cyEncrypt) {
    uint8_t digits[kBufferSize];
    for (int64_t done = 0; done < count;) {
      // At most 256 bytes per pass, whose 512 digits fill the digits array.
      const auto n = static_cast<int32_t>(std::min<int64_t>(count - done, kBufferSize / 2));
      HexEncodeBytes(in + done, n, digits);
      WriteInner(digits, 2 * n);
      done += n;
    }
  } else {
    // The pending digit (FCount 1, in FBuffer[0]) and the new ones, decoded a chunk at a time.
    uint8_t digits[2 * kBufferSize];
    uint8_t bytes[kBufferSize];
    int32_t have = 0;
    // A write-mode filter never runs Refill, so FCount 1 here means a digit left over from the
    // last Write.
    if (FCount == 1) digits[have++] = FBuffer[0];
    for (int64_t done = 0; done < count;) {
      // Takes only as many new digits as fit beside the carried one.
      const auto n = static_cast<int32_t>(std::min<int64_t>(count - done, int64_t(sizeof digits) - have));
      std::memcpy(digits + have, in + done, static_cast<size_t>(n));
      have += n;
      done += n;
      // For example, pending 'A' plus "BCD" makes have 4, which is 2 pairs with nothing carried; a
      // single digit makes 0 pairs, and WriteInner writes nothing.
      const int32_t pairs = have / 2;
      HexDecodeBytes(digits, pairs, bytes, FStopped);
      WriteInner(bytes, pairs);
      const bool odd = have % 2 != 0;
      if (odd) digits[0] = digits[have - 1];
      have = odd ? 1 : 0;
    }
    FCount = have;
    if (have == 1) FBuffer[0] = digits[0];
  }
  // Counts the digits taken, including one still pending.
  FPassed += count;
  return count;
}

// ---- TExHexCipher / THexExCipherStream ------------------------------------------------------------

int32_t TExHexCipher::EncryptBuffer(TCipherBuffer& in, TCipherBuffer& out) {
  const int32_t n = in.Count();
  if (n <= 0) return 0;
  // Grow leaves more than 2n free bytes, so the IncPos check passes.
  out.Grow(2 * n);
  HexEncodeBytes(in.Start(), n, out.Position());
  out.IncPos(2 * n);
  // All input is used, since every byte encodes on its own.
  return n;
}

int32_t TExHexCipher::DecryptBuffer(TCipherBuffer& in, TCipherBuffer& out) {
  const int32_t n = in.Count() / 2;
  if (n <= 0) return 0;
  out.Grow(n);
  // FStopped belongs to the cipher, so a bad pair zeroes everything it decodes afterwards.
  HexDecodeBytes(in.Start(), n, out.Position(), FStopped);
  out.IncPos(n);
  // Answers the digits used, so Process leaves an odd last digit in the input.
  return 2 * n;
}

Owned<TExStreamCipher> THexExCipherStream::CreateCipher() {
  return New<TExHexCipher>(Stream(), Way(), Mode());
}

}  // namespace vantrel
