/*
 * Turns the SNOW 2.0 generator into a byte cipher and a stream filter. Setup initialises the
 * generator and fills the first 64-byte block. Crypt XORs input with FBytes from Index onward and
 * calls NextBlock when all 64 bytes are used, so Encrypt and Decrypt do the same thing and share
 * one keystream position. The stream's Init loads the key and IV that Prepare reset, and Read and
 * Write pass every byte through Transform so the keystream advances with the data.
 */
#include "base/snow2cipher.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vantrel {

// ---- TSnow2Cipher -------------------------------------------------------------------------------

void TSnow2Cipher::Encrypt(const void* inBuffer, int32_t inCount, void* outBuffer, int32_t& outCount) {
  Crypt(inBuffer, inCount, outBuffer, outCount);
}

void TSnow2Cipher::Decrypt(const void* inBuffer, int32_t inCount, void* outBuffer, int32_t& outCount) {
  Crypt(inBuffer, inCount, outBuffer, outCount);
}

void TSnow2Cipher::Crypt(const void* inBuffer, int32_t inCount, void* outBuffer, int32_t& outCount) {
  // outCount is set first and also bounds the loop; a negative inCount becomes zero and touches
  // neither buffer.
  outCount = std::max(inCount, 0);
  const auto* in = static_cast<const uint8_t*>(inBuffer);
  auto* out = static_cast<uint8_t*>(outBuffer);
  for (int32_t done = 0; done < outCount;) {
    // Refills only when more input needs keystream, so a call ending exactly on a block boundary
    // leaves Index at 64 until the next byte.
    if (Index >= 64) NextBlock();
    // Example: 100 bytes with Index at 60 take 4 bytes here, then 64 after a refill, then the last
    // 32 after another.
    const int32_t n = std::min(outCount - done, 64 - Index);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {  // eight bytes at a time (memcpy: any alignment, same buffer allowed)
      uint64_t a, k;
      std::memcpy(&a, in + done + i, 8);
      std::memcpy(&k, FBytes + Index + i, 8);
      a ^= k;
      std::memcpy(out + done + i, &a, 8);
    }
    for (; i < n; ++i) out[done + i] = in[done + i] ^ FBytes[Index + i];
    Index += n;
    done += n;
  }
}

void TSnow2Cipher::Setup(const TSnowKeyBuf& key, TSnowKeyBufSize keySize, uint32_t iv3, uint32_t iv2,
                         uint32_t iv1, uint32_t iv0) {
  SnowSetup(Context, key, keySize, iv3, iv2, iv1, iv0);
  // Makes the first block so that Index 0 already points at generated keystream.
  NextBlock();
}

void TSnow2Cipher::NextBlock() {
  SnowNextBlock(Context, Block);
  for (int w = 0; w < 16; ++w)
    for (int j = 0; j < 4; ++j) FBytes[4 * w + j] = static_cast<uint8_t>(Block[w] >> (8 * j));
  Index = 0;
  ByteIndex = 0;
}

uint8_t TSnow2Cipher::NextByte() {
  if (Index >= 64) NextBlock();
  return FBytes[Index++];
}

// ---- TSnow2CipherStream -------------------------------------------------------------------------

Owned<TCipher> TSnow2CipherStream::CreateCipher() { return New<TSnow2Cipher>(); }

void TSnow2CipherStream::Prepare() {
  TCipherStream::Prepare();
  // Reset before a subclass's Prepare fills them; anything it does not set keeps these values when
  // Init runs.
  std::memset(Key, 0, sizeof Key);
  KeySize = key128;
  IV3 = IV2 = IV1 = IV0 = 0;
}

void TSnow2CipherStream::Init() {
  TCipherStream::Init();
  if (Cipher()) Cipher()->Setup(Key, KeySize, IV3, IV2, IV1, IV0);
}

void TSnow2CipherStream::Transform(const void* in, int32_t count, void* out) {
  int32_t outCount = 0;
  if (Way() == cyEncrypt)
    Cipher()->Encrypt(in, count, out, outCount);
  else
    Cipher()->Decrypt(in, count, out, outCount);
}

int64_t TSnow2CipherStream::Read(void* buffer, int64_t count) {
  const int64_t n = TCipherStream::Read(buffer, count);
  auto* bytes = static_cast<uint8_t*>(buffer);
  for (int64_t done = 0; done < n;) {
    // Transform takes an int32_t count, so a large read is processed in parts of at most 2^30
    // bytes.
    const auto part = static_cast<int32_t>(std::min<int64_t>(n - done, 1 << 30));
    Transform(bytes + done, part, bytes + done);
    done += part;
  }
  return n;
}

int64_t TSnow2CipherStream::Write(const void* buffer, int64_t count) {
  // A non-positive count consumes no keystream but still goes through the base Write.
  if (count <= 0) return TCipherStream::Write(buffer, 0);
  constexpr int64_t kChunk = 64 * 1024;
  // Sized to what is needed: a 100-byte write allocates 100 bytes, while anything larger reuses
  // one 64 KB buffer for every chunk.
  std::vector<uint8_t> temp(static_cast<size_t>(std::min(count, kChunk)));
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  int64_t written = 0;
  while (written < count) {
    const auto part = static_cast<int32_t>(std::min(count - written, kChunk));
    Transform(bytes + written, part, temp.data());
    const int64_t n = TCipherStream::Write(temp.data(), part);
    // Counts only what the inner stream took and stops at the first short write; by then the
    // keystream for the whole part has already been consumed.
    if (n > 0) written += n;
    if (n < part) break;
  }
  return written;
}

}  // namespace vantrel
