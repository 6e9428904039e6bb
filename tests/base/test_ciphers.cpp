// The cipher framework (ciphers) and the hexadecimal cipher with its streams (hexcipher).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/ciphers.h"
#include "base/hexcipher.h"

using namespace vantrel;

namespace {

// Copies bytes one for one in each direction with no text encoding, so test texts compare directly
// with stream contents.
std::string Text(const TBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
TBytes Bytes(const std::string& text) { return TBytes(text.begin(), text.end()); }

// A memory stream that counts its calls, gives at most `MaxRead` bytes per read and reports
// its destruction.
class TProbeStream : public TBytesStream {
 public:
  // A null destroyed pointer means the destructor reports nothing; the bytes are moved into the
  // memory stream, which starts at position 0.
  explicit TProbeStream(TBytes bytes = {}, bool* destroyed = nullptr)
      : TBytesStream(std::move(bytes)), FDestroyed(destroyed) {}
  ~TProbeStream() override {
    if (FDestroyed) *FDestroyed = true;
  }
  // Logs the count the caller asked for, not the count returned, so Reads shows how a filter sizes
  // its requests. A positive MaxRead below the request cuts the read: with MaxRead 3 a request for
  // 512 is logged as 512 but answers at most 3 bytes.
  int64_t Read(void* buffer, int64_t count) override {
    Reads.push_back(count);
    return TBytesStream::Read(buffer, MaxRead > 0 && count > MaxRead ? MaxRead : count);
  }
  // Logs each write size and passes the data on unchanged, so tests can see how a filter splits
  // its output.
  int64_t Write(const void* buffer, int64_t count) override {
    Writes.push_back(count);
    return TBytesStream::Write(buffer, count);
  }
  std::vector<int64_t> Reads, Writes;
  // Zero or less means no limit on a read.
  int64_t MaxRead = 0;

 private:
  bool* FDestroyed;
};

// Passes only if the call throws E with exactly this message. A call that returns adds a failure,
// and an exception of another type is not caught, so the test ends with an error.
template <class E>
void ExpectRaises(const std::function<void()>& call, const char16_t* message) {
  try {
    call();
    ADD_FAILURE() << "no exception";
  } catch (const E& e) {
    EXPECT_EQ(e.Message(), message);
  }
}

// Loops until a read returns 0, so a short but non-empty read is not taken as the end. When given,
// sizes gets every returned count, the final 0 included.
TBytes ReadAll(TStream& stream, int64_t block, std::vector<int64_t>* sizes = nullptr) {
  TBytes all;
  std::vector<uint8_t> buffer(static_cast<size_t>(block));
  for (;;) {
    const int64_t n = stream.Read(buffer.data(), block);
    if (sizes) sizes->push_back(n);
    all.insert(all.end(), buffer.begin(), buffer.begin() + n);
    if (n == 0) return all;
  }
}

// Gives fixed, varied test bytes: i * 7 + i / 256 cut to 8 bits, so index 37 gives 259, stored as
// 3. The i / 256 term shifts each 256-byte block by one, so index 256 gives 1793, stored as 1, not
// 0.
TBytes Pattern(size_t count) {
  TBytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
  return bytes;
}

// Reference encoding to check the filters against: two upper-case digits per byte, high nibble
// first, so 0xAB becomes "AB" and the text is twice as long as the input.
std::string HexOf(const TBytes& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

}  // namespace

TEST(CipherBuffer, ReadsFromTheFrontAndGrowsInSteps) {
  Scoped<TCipherBuffer> buffer;
  EXPECT_EQ(buffer.Count(), 0);
  EXPECT_EQ(buffer.Size(), 0);
  EXPECT_EQ(buffer.Start(), nullptr);

  const TBytes ten = Bytes("0123456789");
  buffer.WriteBuffer(ten.data(), 10);
  // The first write into an empty buffer allocates one whole 1024-byte step, not just the 10
  // bytes.
  EXPECT_EQ(buffer.Size(), 1024);
  char four[4];
  EXPECT_EQ(buffer.ReadBuffer(four, 4), 4);
  EXPECT_EQ(std::string(four, 4), "0123");
  EXPECT_EQ(buffer.Count(), 6);
  // Reading removes bytes from the front: the 6 unread bytes now begin at Start().
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.Start()), 6), "456789");
  char six[8];
  // Asking for more than is held returns only the 6 bytes held.
  EXPECT_EQ(buffer.ReadBuffer(six, 8), 6);
  EXPECT_EQ(std::string(six, 6), "456789");
  EXPECT_EQ(buffer.Count(), 0);
  // Draining the buffer does not free its storage.
  EXPECT_EQ(buffer.Size(), 1024);  // the storage stays
  buffer.WriteBuffer(ten.data(), 2);
  // The position marks the end of the held data, here Start plus the 2 bytes just written.
  EXPECT_EQ(buffer.Position(), buffer.Start() + 2);
  EXPECT_EQ(buffer.ReadBuffer(six, 0), 0);
  // Zero and negative counts write nothing, so Count stays 2.
  buffer.WriteBuffer(ten.data(), 0);
  buffer.WriteBuffer(ten.data(), -3);
  EXPECT_EQ(buffer.Count(), 2);

  // Grow: a free room of exactly the count reallocates, a larger one does not.
  Scoped<TCipherBuffer> edge;
  // SetSize takes the exact size, with no rounding to the 1024-byte step.
  edge.SetSize(8);
  EXPECT_EQ(edge.Size(), 8);
  edge.IncPos(6);
  // With the position at 6 of 8 the room is 2, more than the count of 1, so the size stays 8.
  edge.Grow(1);  // room 2
  EXPECT_EQ(edge.Size(), 8);
  edge.IncPos(1);
  // The room of 1 equals the count, which is not enough, so one 1024-byte step is added: 8 + 1024
  // = 1032.
  edge.Grow(1);  // room 1
  EXPECT_EQ(edge.Size(), 8 + 1024);
  EXPECT_EQ(edge.Count(), 7);
  // The count is rounded up to whole 1024-byte steps: 2500 becomes 3072, and 1032 + 3072 = 4104.
  edge.Grow(2500);
  EXPECT_EQ(edge.Size(), 8 + 1024 + 2048 + 1024);
  // A zero count never grows the storage.
  edge.Grow(0);
  EXPECT_EQ(edge.Size(), 4104);
}

TEST(CipherBuffer, PositionSizeAndSaving) {
  Scoped<TCipherBuffer> buffer;
  buffer.SetSize(100);
  EXPECT_EQ(buffer.Size(), 100);
  EXPECT_EQ(buffer.Count(), 0);
  buffer.PutChar('a');
  buffer.PutChar('b');
  // Origins 0, 1 and 2 mean beginning, current position and end, and the end is the storage size
  // (100), not the data count.
  EXPECT_EQ(buffer.Seek(10, 0), 10);
  EXPECT_EQ(buffer.Seek(-4, 1), 6);
  EXPECT_EQ(buffer.Seek(0, 2), 100);
  // An offset from the end counts backwards: 100 - 98 = 2.
  EXPECT_EQ(buffer.Seek(98, 2), 2);
  // SetSize only grows the storage and never shrinks it.
  buffer.SetSize(50);  // smaller: nothing
  EXPECT_EQ(buffer.Size(), 100);

  Scoped<TBytesStream> out;
  // Count follows the position, so saving writes the bytes from Start up to position 2: the two
  // characters put earlier.
  buffer.SaveToStream(out);
  EXPECT_EQ(Text(out.Bytes()), "ab");

  // The position never leaves the storage.
  ExpectRaises<EStreamError>([&] { buffer.Seek(101, 0); }, msg::SStreamSeekError);
  // Each of these would move the position below 0 or past the 100-byte storage, so each raises.
  ExpectRaises<EStreamError>([&] { buffer.Seek(-3, 1); }, msg::SStreamSeekError);
  ExpectRaises<EStreamError>([&] { buffer.IncPos(99); }, msg::SStreamSeekError);
  buffer.Seek(0, 2);
  // At the end of the storage PutChar raises instead of growing the buffer.
  ExpectRaises<EStreamError>([&] { buffer.PutChar('x'); }, msg::SStreamSeekError);
  // The count equals the position left by the seek to the end.
  EXPECT_EQ(buffer.Count(), 100);

  // A size of 0 frees the storage and leaves Start null.
  buffer.SetSize(0);
  EXPECT_EQ(buffer.Start(), nullptr);
  EXPECT_EQ(buffer.Size(), 0);
}

TEST(CipherStream, ModesOwnershipAndSaveToStream) {
  // A null inner stream is refused both as a plain pointer and as an empty owned pointer.
  ExpectRaises<ECipherException>(
      [] { New<TCipherStream>(static_cast<TStream*>(nullptr), cyEncrypt, cimRead); }, u"Stream = nil");
  ExpectRaises<ECipherException>([] { New<TExCipherStream>(Owned<TStream>(), cyEncrypt, cimRead); },
                                 u"Stream = nil");

  Scoped<TProbeStream> inner(Pattern(1024));
  {
    // A plain pointer leaves the inner stream with the caller, and the base stream creates no
    // cipher.
    auto reader = New<TCipherStream>(&inner, cyEncrypt, cimRead);
    EXPECT_EQ(reader->Cipher(), nullptr);
    EXPECT_FALSE(reader->CipherOwned());
    EXPECT_FALSE(reader->StreamOwned());
    // The mode is checked before the inner stream is touched: nothing is written and its position
    // stays 0.
    ExpectRaises<ECipherException>([&] { reader->Write("x", 1); }, u"Stream created for Read");
    EXPECT_TRUE(inner.Writes.empty());
    EXPECT_EQ(inner.Position(), 0);

    Scoped<TProbeStream> target;
    // With no cipher the data is copied unchanged in 512-byte blocks: two full reads, then a third
    // that returns 0 and ends the copy, so the target gets two writes.
    reader->SaveToStream(target);
    EXPECT_EQ(inner.Reads, (std::vector<int64_t>{512, 512, 512}));
    EXPECT_EQ(target.Writes, (std::vector<int64_t>{512, 512}));
    EXPECT_EQ(target.Bytes(), Pattern(1024));
    EXPECT_EQ(reader->Position(), 1024);
    // The cipher stream only moves forward, so seeking back raises.
    ExpectRaises<EStreamError>([&] { reader->Seek(0, soBeginning); }, msg::SStreamSeekError);
  }
  bool innerFreed = false;
  {
    // An owned inner stream is freed with the filter, which sets innerFreed when the block ends.
    auto writer = New<TCipherStream>(New<TProbeStream>(TBytes{}, &innerFreed), cyDecrypt, cimWrite);
    EXPECT_TRUE(writer->StreamOwned());
    char c;
    ExpectRaises<ECipherException>([&] { writer->Read(&c, 1); }, u"Stream created for Write");
    Scoped<TBytesStream> sink;
    // Saving reads from the filter, so a write-mode stream refuses it.
    ExpectRaises<ECipherException>([&] { writer->SaveToStream(sink); }, u"Stream created for Write");
    EXPECT_EQ(writer->Write("abc", 3), 3);
  }
  EXPECT_TRUE(innerFreed);

  bool notOwnedFreed = false;
  Scoped<TProbeStream> kept(TBytes{}, &notOwnedFreed);
  // A filter given a plain pointer leaves the inner stream alive when it is freed.
  New<THexCipherStream>(&kept, cyEncrypt, cimWrite).reset();
  EXPECT_FALSE(notOwnedFreed);
}

namespace {
// Sets its flag when freed, so a test can see when a filter frees its cipher.
class TTrackedCipher : public THexCipher {
 public:
  explicit TTrackedCipher(bool* destroyed) : FDestroyed(destroyed) {}
  ~TTrackedCipher() override { *FDestroyed = true; }

 private:
  bool* FDestroyed;
};

class TTrackedHexStream : public THexCipherStream {
 public:
  TTrackedHexStream(TStream* stream, bool* destroyed)
      : THexCipherStream(stream, cyEncrypt, cimWrite), FFlag(destroyed) {}

 protected:
  // Makes the filter's own cipher a tracked one, so the test can see when the owned cipher is
  // freed.
  Owned<TCipher> CreateCipher() override { return New<TTrackedCipher>(FFlag); }

 private:
  bool* FFlag;
};
}  // namespace

TEST(CipherStream, CipherPropertyOwnership) {
  Scoped<TBytesStream> inner;
  bool created = false, external = false;
  Scoped<TTrackedCipher> outside(&external);
  {
    auto filter = New<TTrackedHexStream>(&inner, &created);
    EXPECT_TRUE(filter->CipherOwned());
    TCipher* own = filter->Cipher();
    // Setting the cipher already held changes nothing: it is not freed and stays owned.
    filter->SetCipher(own);  // the same cipher: nothing happens
    EXPECT_TRUE(filter->CipherOwned());
    EXPECT_FALSE(created);
    // A different cipher frees the owned one at once, and the new one is held without ownership.
    filter->SetCipher(&outside);
    EXPECT_TRUE(created);  // the owned one went
    EXPECT_FALSE(filter->CipherOwned());
    EXPECT_EQ(filter->Cipher(), &outside);
  }
  EXPECT_FALSE(external);  // never the filter's to free
}

TEST(CipherStream, AbstractOperationsRaise) {
  Scoped<TCipher> cipher;
  int32_t out = 0;
  char buffer[4];
  // The base cipher has no transform, so both directions raise.
  ExpectRaises<EAbstractError>([&] { cipher.Encrypt("ab", 2, buffer, out); }, u"Abstract Error");
  ExpectRaises<EAbstractError>([&] { cipher.Decrypt("ab", 2, buffer, out); }, u"Abstract Error");
  Scoped<TExCipher> buffered(cyEncrypt, cimWrite);
  // A buffered cipher with data to transform reaches the abstract step and raises.
  ExpectRaises<EAbstractError>([&] { buffered.Write("ab", 2); }, u"Abstract Error");
  Scoped<TExCipher> idle(cyDecrypt, cimWrite);
  // An empty write returns 0 before the abstract step is reached.
  EXPECT_EQ(idle.Write("", 0), 0);  // nothing to transform: no call
  char none[4];
  // With no source stream set, a read answers 0 bytes.
  EXPECT_EQ(idle.Read(none, 4), 0);  // no source
}

TEST(HexCipher, EncryptAndDecrypt) {
  Scoped<THexCipher> cipher;
  const uint8_t bytes[] = {0x00, 0x01, 0xAB, 0xFF};
  char text[8];
  int32_t count = 0;
  // Each byte becomes two upper-case digits, so 4 bytes give count 8.
  cipher.Encrypt(bytes, 4, text, count);
  EXPECT_EQ(count, 8);
  EXPECT_EQ(std::string(text, 8), "0001ABFF");

  uint8_t back[4] = {9, 9, 9, 9};
  // Lower-case digits decode too, and count becomes the number of bytes, 4.
  cipher.Decrypt("0001abff", 8, back, count);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(TBytes(back, back + 4), TBytes(bytes, bytes + 4));

  // An odd last digit is not decoded; a pair that is not hexadecimal and every later pair give 0.
  struct Case {
    std::string text;
    TBytes expected;
  };
  // "414" gives count 1 because the odd last digit is dropped. "41zz42" still gives count 3: "zz"
  // and the valid "42" after it both come out as 0. An empty text gives count 0.
  const Case cases[] = {{"414", {0x41}}, {"41zz42", {0x41, 0x00, 0x00}}, {"4G", {0x00}}, {"", {}}};
  for (const Case& c : cases) {
    uint8_t out[8];
    // Filling with 0x55 makes any byte left unwritten show up.
    std::memset(out, 0x55, sizeof out);
    cipher.Decrypt(c.text.data(), static_cast<int32_t>(c.text.size()), out, count);
    ASSERT_EQ(count, static_cast<int32_t>(c.expected.size())) << c.text;
    EXPECT_EQ(TBytes(out, out + count), c.expected) << c.text;
  }
}

TEST(HexCipherStream, ReadingInChunks) {
  const TBytes data = Pattern(300);
  const std::string hex = HexOf(data);
  {
    Scoped<TBytesStream> inner(data);
    auto reader = New<THexCipherStream>(&inner, cyEncrypt, cimRead);
    std::vector<int64_t> sizes;
    // 300 bytes give 600 digits, read as 512 + 88, then a 0 that ends the loop.
    EXPECT_EQ(Text(ReadAll(*reader, 512, &sizes)), hex);
    EXPECT_EQ(sizes, (std::vector<int64_t>{512, 88, 0}));
  }
  {
    Scoped<TBytesStream> inner(data);
    auto reader = New<THexCipherStream>(&inner, cyEncrypt, cimRead);
    EXPECT_EQ(Text(ReadAll(*reader, 100)), hex);
    // The position counts the encoded bytes handed out (600), not the 300 read from the inner
    // stream.
    EXPECT_EQ(reader->Position(), 600);
  }
  {
    Scoped<TBytesStream> inner(Bytes(hex));
    auto reader = New<THexCipherStream>(&inner, cyDecrypt, cimRead);
    // The 77-byte block is odd, so decoded reads cannot line up with the 512-byte hex blocks.
    EXPECT_EQ(ReadAll(*reader, 77), data);
  }
  {
    // An inner stream that answers three bytes at a time splits pairs: no digit is lost.
    Scoped<TProbeStream> inner(Bytes(hex + "F"));
    // Three-byte answers split digit pairs across inner reads. The filter must keep the lone digit
    // for the next read, and the extra "F" makes the text 601 digits long.
    inner.MaxRead = 3;
    auto reader = New<THexCipherStream>(&inner, cyDecrypt, cimRead);
    EXPECT_EQ(ReadAll(*reader, 512), data);  // the dangling last digit is dropped
  }
}

TEST(HexCipherStream, WritingBothWays) {
  const TBytes data = Pattern(1000);
  {
    Scoped<TProbeStream> inner;
    auto writer = New<THexCipherStream>(&inner, cyEncrypt, cimWrite);
    EXPECT_EQ(writer->Write(data.data(), 1000), 1000);
    EXPECT_EQ(Text(inner.Bytes()), HexOf(data));
    // 1000 bytes give 2000 digits, and each inner write stays at or below 512 bytes.
    for (int64_t n : inner.Writes) EXPECT_LE(n, 512);
  }
  struct Case {
    std::vector<std::string> writes;
    std::string expected;
  };
  // A digit left over at the end of one write is paired with the first digit of the next. A final
  // lone digit stays pending and is never written, and "zz" decodes to a zero byte just as it does
  // in Decrypt.
  const Case cases[] = {{{"4142"}, "AB"},
                        {{"414", "2"}, "AB"},
                        {{"4", "1", "4", "2", "4"}, "AB"},  // the last digit stays pending
                        {{"41", "zz", "42"}, std::string("A\0\0", 3)}};
  for (const Case& c : cases) {
    Scoped<TBytesStream> inner;
    auto writer = New<THexCipherStream>(&inner, cyDecrypt, cimWrite);
    for (const std::string& w : c.writes)
      EXPECT_EQ(writer->Write(w.data(), int64_t(w.size())), int64_t(w.size()));
    EXPECT_EQ(Text(inner.Bytes()), c.expected);
  }
  Scoped<TBytesStream> inner;
  auto writer = New<THexCipherStream>(&inner, cyDecrypt, cimWrite);
  const std::string hex = HexOf(data);
  // A one-digit first write forces every later pair to be split across the carried digit.
  writer->Write(hex.data(), 1);
  writer->Write(hex.data() + 1, int64_t(hex.size()) - 1);
  EXPECT_EQ(inner.Bytes(), data);
}

TEST(HexExCipherStream, WritingCarriesTheOddDigit) {
  {
    Scoped<TProbeStream> inner;
    auto writer = New<THexExCipherStream>(&inner, cyEncrypt, cimWrite);
    ASSERT_NE(writer->Cipher(), nullptr);
    EXPECT_TRUE(writer->CipherOwned());
    // The buffered stream encodes a whole write at once: 3 bytes reach the inner stream as one
    // 6-byte write.
    EXPECT_EQ(writer->Write("\x01\xAB\xFF", 3), 3);
    EXPECT_EQ(inner.Writes, (std::vector<int64_t>{6}));
    EXPECT_EQ(Text(inner.Bytes()), "01ABFF");
  }
  for (const std::vector<std::string>& writes :
       {std::vector<std::string>{"4142"}, {"414", "2"}, {"4", "14", "2"}}) {
    Scoped<TBytesStream> inner;
    auto writer = New<THexExCipherStream>(&inner, cyDecrypt, cimWrite);
    for (const std::string& w : writes) writer->Write(w.data(), int64_t(w.size()));
    EXPECT_EQ(Text(inner.Bytes()), "AB");
    // After an even number of digits the cipher's buffer is empty, whatever way the writes split
    // the pairs.
    EXPECT_EQ(writer->Cipher()->BufferCount(), 0);
  }
  Scoped<TBytesStream> inner;
  auto writer = New<THexExCipherStream>(&inner, cyDecrypt, cimWrite);
  writer->Write("414", 3);
  EXPECT_EQ(Text(inner.Bytes()), "A");
  // The odd third digit is kept in the cipher's buffer, so only "A" is written.
  EXPECT_EQ(writer->Cipher()->BufferCount(), 1);
}

TEST(HexExCipherStream, ReadingRoundTrip) {
  const TBytes data = Pattern(5000);
  Scoped<TBytesStream> plain(data);
  auto encoder = New<THexExCipherStream>(&plain, cyEncrypt, cimRead);
  // 5000 bytes give 10000 digits, read in 700-byte blocks that do not divide it evenly.
  const TBytes hex = ReadAll(*encoder, 700);
  EXPECT_EQ(Text(hex), HexOf(data));

  Scoped<TBytesStream> text(hex);
  auto decoder = New<THexExCipherStream>(&text, cyDecrypt, cimRead);
  EXPECT_EQ(ReadAll(*decoder, 333), data);
  // The decoder is read-mode, so writing raises.
  ExpectRaises<ECipherException>([&] { decoder->Write("00", 2); }, u"Stream created for Read");
}

// A source that answers short reads (a byte at a time, three, 1000 bytes) has not ended: the
// buffered stream reads on until the source answers nothing, both ways.
TEST(HexExCipherStream, ShortInnerReadsAreNoEnd) {
  // Each of the three limits is run through both directions; the 1000 limit still cuts every
  // 700-byte request on the decoding side to a short answer.
  const TBytes data = Pattern(3000);
  const std::string hex = HexOf(data);
  for (const int64_t maxRead : {1, 3, 1000}) {
    SCOPED_TRACE(maxRead);
    Scoped<TProbeStream> plain(data);
    plain.MaxRead = maxRead;
    auto encoder = New<THexExCipherStream>(&plain, cyEncrypt, cimRead);
    EXPECT_EQ(Text(ReadAll(*encoder, 700)), hex);

    Scoped<TProbeStream> text(Bytes(hex + "F"));
    text.MaxRead = maxRead;
    auto decoder = New<THexExCipherStream>(&text, cyDecrypt, cimRead);
    EXPECT_EQ(ReadAll(*decoder, 333), data);  // the dangling last digit is dropped
  }
}
