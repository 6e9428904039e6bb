// hexcipher: hexadecimal text as a cipher, so bytes become text and back through the same stream
// filters as any encryption and chain with them. Encrypting gives two upper-case digits per byte,
// high half first ("0123456789ABCDEF"); decrypting gives one byte per pair of digits, either case.
//
//   THexCipher / THexCipherStream       the simple family (a fixed 512-byte chunk buffer)
//   TExHexCipher / THexExCipherStream   the buffered family (an odd digit waits for the next write)
//
// Text that is not hexadecimal: decoding stops at the first pair that is not two hex digits; the
// output still has one byte per pair, and that byte and every later one of the same decoder (one
// Decrypt call, one stream, one buffered cipher) are 0.
#pragma once

#include <cstdint>
#include <memory>

#include "base/ciphers.h"

namespace vantrel {

class THexCipher : public TCipher {
 public:
  // outCount = 2 * inCount.
  void Encrypt(const void* inBuffer, int32_t inCount, void* outBuffer, int32_t& outCount) override;
  // outCount = inCount div 2.
  void Decrypt(const void* inBuffer, int32_t inCount, void* outBuffer, int32_t& outCount) override;
};

// Reading: encrypting pulls the inner stream in chunks of 256 bytes (512 digits out); decrypting
// pulls 1024 digits (512 bytes out). Writing: encrypting writes 2 * count digits; decrypting keeps
// an odd last digit until the next write. Read and Write answer the bytes delivered / count.
class THexCipherStream : public TCipherStream {
 public:
  using TCipherStream::TCipherStream;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;

 protected:
  Owned<TCipher> CreateCipher() override;

 private:
  bool Refill();

  static constexpr int32_t kBufferSize = 512;
  uint8_t FBuffer[kBufferSize] = {};
  int32_t FPos = 0;
  int32_t FCount = 0;
  uint8_t FOddDigit = 0;  // decrypting read: a digit whose partner has not come yet
  bool FHasOddDigit = false;
  bool FStopped = false;  // decrypting: a pair that is not hexadecimal was met
};

class TExHexCipher : public TExStreamCipher {
 public:
  using TExStreamCipher::TExStreamCipher;

  // All n bytes become 2n digits; answers n.
  int32_t EncryptBuffer(TCipherBuffer& in, TCipherBuffer& out) override;
  // The n = count div 2 whole pairs become n bytes; answers 2n (an odd digit stays in `in`).
  int32_t DecryptBuffer(TCipherBuffer& in, TCipherBuffer& out) override;

 private:
  bool FStopped = false;
};

class THexExCipherStream : public TExCipherStream {
 public:
  using TExCipherStream::TExCipherStream;

 protected:
  // A TExHexCipher over the inner stream with the filter's way and mode.
  Owned<TExStreamCipher> CreateCipher() override;
};

// The two hex forms on ASCII bytes: `target` takes 2 * count digits / `pairs` bytes. Decoding
// stops at the first pair that is not two hex digits (or at once when `stopped` is set), writes 0
// for that pair and the rest, and sets `stopped`.
void HexEncodeBytes(const uint8_t* bytes, int32_t count, uint8_t* target);
void HexDecodeBytes(const uint8_t* digits, int32_t pairs, uint8_t* target, bool& stopped);

}  // namespace vantrel
