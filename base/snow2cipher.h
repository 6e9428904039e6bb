// snow2cipher: SNOW 2.0 (base/snow2.h) as a cipher of the simple family (base/ciphers.h).
//
//   TSnow2Cipher        the keystream generator as a TCipher: Encrypt and Decrypt both XOR the
//                       input with the next keystream bytes (input and output may be one buffer)
//   TSnow2CipherStream  a filter owning one; a subclass fills Key (and KeySize, the IV words) in its
//                       Prepare after calling this one's; Init then loads them
//
// Keystream bytes are taken word by word in production order, each word low byte first. The
// keystream only moves forward: every byte passed consumes one; a new stream starts it again.
// In Write the keystream is consumed before the base refuses a read-mode stream.
#pragma once

#include <cstdint>

#include "base/ciphers.h"
#include "base/snow2.h"

namespace vantrel {

class TSnow2Cipher : public TCipher {
 public:
  void Encrypt(const void* inBuffer, int32_t inCount, void* outBuffer, int32_t& outCount) override;
  void Decrypt(const void* inBuffer, int32_t inCount, void* outBuffer, int32_t& outCount) override;
  // outCount = inCount; every byte XOR the next keystream byte.
  virtual void Crypt(const void* inBuffer, int32_t inCount, void* outBuffer, int32_t& outCount);

  // Loads the key and IV, runs the initialisation and makes the first block.
  void Setup(const TSnowKeyBuf& key, TSnowKeyBufSize keySize, uint32_t iv3, uint32_t iv2, uint32_t iv1,
             uint32_t iv0);
  // 16 more keystream words into Block; Index back to 0.
  void NextBlock();
  uint8_t NextByte();

  TSnowContext Context{};
  TSnowBlock Block{};
  int32_t Index = 0;
  int32_t ByteIndex = 0;

 private:
  uint8_t FBytes[64] = {};  // Block as bytes, each word low byte first
};

class TSnow2CipherStream : public TCipherStream {
 public:
  using TCipherStream::TCipherStream;

  TSnow2Cipher* Cipher() const { return static_cast<TSnow2Cipher*>(TCipherStream::Cipher()); }

  // The inner stream's bytes, transformed in place.
  int64_t Read(void* buffer, int64_t count) override;
  // Transforms into a temporary (64 KB at a time) and writes that; answers what the inner
  // stream took.
  int64_t Write(const void* buffer, int64_t count) override;

 protected:
  Owned<TCipher> CreateCipher() override;
  // Zero key and IV, key128.
  void Prepare() override;
  // Cipher()->Setup with Key, KeySize and the IV words.
  void Init() override;

  TSnowKeyBuf Key{};
  TSnowKeyBufSize KeySize = key128;
  uint32_t IV3 = 0, IV2 = 0, IV1 = 0, IV0 = 0;

 private:
  void Transform(const void* in, int32_t count, void* out);
};

}  // namespace vantrel
