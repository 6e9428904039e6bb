// SNOW 2.0: the published keystream vectors, the cipher stream in both modes and chunk sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/snow2cipher.h"

using namespace vantrel;

namespace {

// A stream whose key, key size and IV the test sets before construction.
struct SnowTestKey {
  // The key is copied with its own length into a fixed key buffer, so it may hold no more bytes
  // than that buffer does.
  std::vector<uint8_t> key;
  // This is the size the cipher is given. The test KeyBytesBeyondSixteenCountOnlyForKey256 shows
  // that with key128, bytes past the sixteenth have no effect on the keystream.
  TSnowKeyBufSize size = key128;
};

class TTestSnowStream : public TSnow2CipherStream {
 public:
  TTestSnowStream(TStream* stream, TCipherWay way, TCipherMode mode, SnowTestKey key)
      : TSnow2CipherStream(stream, way, mode), FTestKey(std::move(key)) {}

 protected:
  // The base preparation runs first and the test key and size are written after it, so these are
  // the values left in Key and KeySize when Prepare returns.
  void Prepare() override {
    TSnow2CipherStream::Prepare();
    std::memcpy(Key, FTestKey.key.data(), FTestKey.key.size());
    KeySize = FTestKey.size;
  }

 private:
  SnowTestKey FTestKey;
};

// Builds a key of `bytes` bytes, all set to `rest` except the first, which is `first`. For
// example, (0x80, 0x00, 16, key128) gives 0x80 followed by fifteen zero bytes.
SnowTestKey SnowKeyOf(uint8_t first, uint8_t rest, int bytes, TSnowKeyBufSize size) {
  SnowTestKey k{std::vector<uint8_t>(static_cast<size_t>(bytes), rest), size};
  k.key[0] = first;
  return k;
}

// Builds the reference keystream from a fresh cipher set up the same way as in the vectors test,
// one NextByte per byte. The stream tests compare against it, so stream and cipher must agree byte
// for byte from position 0.
std::vector<uint8_t> SnowKeystream(const SnowTestKey& k, size_t count) {
  TSnowKeyBuf key{};
  std::memcpy(key, k.key.data(), k.key.size());
  auto cipher = New<TSnow2Cipher>();
  cipher->Setup(key, k.size, 0, 0, 0, 0);
  std::vector<uint8_t> out(count);
  for (auto& b : out) b = cipher->NextByte();
  return out;
}

// Reads until a read returns less than `block`. For 3000 bytes in 512-byte blocks, that is five
// full reads and then one of 440. Data ending exactly on a block boundary costs one more read,
// which returns 0.
TBytes SnowReadAll(TStream& stream, int64_t block) {
  TBytes all;
  std::vector<uint8_t> buffer(static_cast<size_t>(block));
  for (;;) {
    const int64_t n = stream.Read(buffer.data(), block);
    all.insert(all.end(), buffer.begin(), buffer.begin() + n);
    if (n < block) return all;
  }
}

}  // namespace

TEST(Snow2, PublishedKeystreamVectors) {
  struct Case {
    uint8_t first, rest;
    int bytes;
    TSnowKeyBufSize size;
    uint32_t words[5];
  };
  // Each case gives the first key byte, the filler byte, the key length, the key size and the
  // first five words expected in Block right after Setup.
  const Case cases[] = {
      {0x80, 0x00, 16, key128, {0x8D590AE9, 0xA74A7D05, 0x6DC9CA74, 0xB72D1A45, 0x99B0A083}},
      {0xAA, 0xAA, 16, key128, {0xE00982F5, 0x25F02054, 0x214992D8, 0x706F2B20, 0xDA585E5B}},
      {0x80, 0x00, 32, key256, {0x0B5BCCE2, 0x0323E28E, 0x0FC20380, 0x9C66AB73, 0xCA35A680}},
      {0xAA, 0xAA, 32, key256, {0xD9CC22FD, 0x861492D0, 0xAE6F43FB, 0x0F072012, 0x078C5AEE}},
  };
  for (const auto& c : cases) {
    const auto k = SnowKeyOf(c.first, c.rest, c.bytes, c.size);
    TSnowKeyBuf key{};
    std::memcpy(key, k.key.data(), k.key.size());
    auto cipher = New<TSnow2Cipher>();
    cipher->Setup(key, c.size, 0, 0, 0, 0);
    for (int w = 0; w < 5; ++w) EXPECT_EQ(cipher->Block[w], c.words[w]) << int(c.first) << " word " << w;
    // Bytes come low byte first, word by word.
    const auto bytes = SnowKeystream(k, 8);
    // Byte 0 is the low byte of word 0, byte 3 is its high byte, and byte 4 starts word 1.
    EXPECT_EQ(bytes[0], c.words[0] & 0xFF);
    EXPECT_EQ(bytes[3], c.words[0] >> 24);
    EXPECT_EQ(bytes[4], c.words[1] & 0xFF);
  }
}

// Only byte 20 differs between the two keys. With key256 the 200-byte keystreams must differ; with
// key128 they must be identical.
TEST(Snow2, KeyBytesBeyondSixteenCountOnlyForKey256) {
  for (auto size : {key128, key256}) {
    auto a = SnowKeyOf(0x11, 0x22, 32, size);
    auto b = a;
    b.key[20] = 0x99;
    EXPECT_EQ(SnowKeystream(a, 200) == SnowKeystream(b, 200), size == key128);
  }
}

TEST(Snow2, StreamRoundTripAcrossChunkSizes) {
  std::string text;
  // The expression is parsed as 'a' + ((i * 7) % 26), so the text runs through all 26 letters.
  for (int i = 0; i < 3000; ++i) text += static_cast<char>('a' + i * 7 % 26);
  const auto key = SnowKeyOf(0x42, 0x17, 16, key128);

  // Encrypt by reading in 512-byte blocks...
  Scoped<TBytesStream> plain(TBytes(text.begin(), text.end()));
  // In read mode the stream encrypts bytes as they are pulled out of `plain`.
  auto encryptor = New<TTestSnowStream>(&plain, cyEncrypt, cimRead, key);
  const TBytes cipherText = SnowReadAll(*encryptor, 512);
  ASSERT_EQ(cipherText.size(), text.size());
  EXPECT_NE(std::string(cipherText.begin(), cipherText.end()), text);
  // ... equals the keystream XOR the text ...
  const auto ks = SnowKeystream(key, text.size());
  // This samples every 997th byte (positions 0, 997, 1994 and 2991) against the reference
  // keystream.
  for (size_t i = 0; i < text.size(); i += 997) EXPECT_EQ(cipherText[i], uint8_t(text[i]) ^ ks[i]);

  // ... and decrypt by writing in 7-byte blocks.
  Scoped<TBytesStream> sink;
  auto decryptor = New<TTestSnowStream>(&sink, cyDecrypt, cimWrite, key);
  // 3000 bytes go out as 428 writes of 7 bytes and a last write of 4. The keystream position must
  // carry across writes for the text to come back.
  for (size_t i = 0; i < cipherText.size(); i += 7) {
    const auto n = static_cast<int64_t>(std::min<size_t>(7, cipherText.size() - i));
    EXPECT_EQ(decryptor->Write(cipherText.data() + i, n), n);
  }
  EXPECT_EQ(std::string(sink.Bytes().begin(), sink.Bytes().end()), text);
}

TEST(Snow2, ZeroByteReadsConsumeNoKeystreamAndModesHold) {
  const auto key = SnowKeyOf(0x01, 0x02, 16, key128);
  Scoped<TBytesStream> empty;
  Scoped<TBytesStream> source(TBytes{1, 2, 3});
  auto reader = New<TTestSnowStream>(&source, cyDecrypt, cimRead, key);
  uint8_t buffer[8];
  // A zero-length read must not advance the keystream. Otherwise buffer[0] would be XORed with a
  // later keystream byte than ks[0].
  EXPECT_EQ(reader->Read(buffer, 0), 0);
  EXPECT_EQ(reader->Read(buffer, 8), 3);
  const auto ks = SnowKeystream(key, 3);
  EXPECT_EQ(buffer[0], 1 ^ ks[0]);
  EXPECT_EQ(buffer[2], 3 ^ ks[2]);
  // An ended inner stream gives 0 and consumes nothing either.
  auto onEmpty = New<TTestSnowStream>(&empty, cyDecrypt, cimRead, key);
  EXPECT_EQ(onEmpty->Read(buffer, 8), 0);
  // Index 0 shows that no keystream byte was taken.
  EXPECT_EQ(onEmpty->Cipher()->Index, 0);

  // A stream made for reading rejects Write with an ECipherException.
  try {
    reader->Write(buffer, 1);
    ADD_FAILURE() << "no exception";
  } catch (const ECipherException& e) {
    EXPECT_EQ(e.Message(), u"Stream created for Read");
  }
  // The inner stream still holds its 3 bytes, so the rejected write added nothing.
  EXPECT_EQ(source.Size(), 3);
}
