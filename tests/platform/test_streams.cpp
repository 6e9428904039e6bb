/*
 * Exercises the platform streams against their expected bytes, positions and error messages:
 * memory, pointer, bytes and string streams, file streams in a per-test temporary directory, and
 * the zlib compression and decompression streams with their byte-array wrappers. Small subclasses
 * of the memory stream simulate short reads, a read-error hook that does not raise, and a source
 * that fails partway. Exception checks match the message text exactly, so any change to a message
 * means changing these tests.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/ZStreams.h"

using namespace vantrel;

namespace {

// Builds bytes from the characters of a C string, without its terminating NUL.
TBytes B(const char* text) { return TBytes(text, text + std::strlen(text)); }

// Copies the whole stored content, whatever the current position.
TBytes Content(TCustomMemoryStream& s) {
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  // An emptied stream reports a null memory block, so the null check keeps this from doing
  // arithmetic on a null pointer.
  return p ? TBytes(p, p + s.Size()) : TBytes();
}

// Expects `action` to raise E with exactly `text` as its message.
template <class E, class F>
void ExpectRaises(F&& action, const String& text) {
  // Only E is caught. An exception of any other type escapes and fails the test, and nothing
  // raised is reported as a failure.
  try {
    action();
    ADD_FAILURE() << "nothing raised, expected " << StringToUtf8(text);
  } catch (const E& e) {
    // The message is compared exactly, so wording changes break these expectations.
    EXPECT_EQ(e.Message(), text);
  }
}

// Half compressible text, half noise, larger than every internal block.
TBytes SampleData(size_t size) {
  // The data alternates in 4096-byte blocks: for example, index 100 is in block 0 and takes the
  // text character at position 0 of the 20-character phrase, while index 5000 is in block 1 and
  // takes a random byte.
  TBytes data(size);
  // A fixed seed makes the noise, and therefore the compressed output, the same on every run.
  std::mt19937 random(7);
  for (size_t i = 0; i < size; ++i)
    data[i] = (i / 4096) % 2 ? uint8_t(random()) : uint8_t("the quick brown fox "[i % 20]);
  return data;
}

// A memory stream that hands out at most one byte per Read.
class TrickleStream : public TMemoryStream {
 public:
  // A zero or negative count is passed through unchanged, so only positive requests are cut to one
  // byte.
  int64_t Read(void* buffer, int64_t count) override {
    return TMemoryStream::Read(buffer, count > 0 ? 1 : count);
  }
};

// A stream whose read-error hook does not raise: it only counts (a stream closing its read side).
class QuietReadErrorStream : public TMemoryStream {
 public:
  // Counts the calls to the read-error hook.
  int Hooks = 0;

 protected:
  // Overriding the hook without raising lets the test see what ReadBuffer does when the hook
  // returns normally.
  void ReadError() override { ++Hooks; }
};

// A source that fails after delivering some bytes.
class FailingStream : public TMemoryStream {
 public:
  // The first read from position 0 delivers at most two bytes, and any read that starts at
  // position 2 or later throws. A full load therefore fails after partial progress.
  int64_t Read(void* buffer, int64_t count) override {
    if (Position() >= 2) throw EReadError(u"device gone");
    return TMemoryStream::Read(buffer, std::min<int64_t>(count, 2));
  }
};

// Gives each test its own fresh directory and deletes it with everything inside afterwards.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vantrel-streams-XXXXXX";
    // mkdtemp replaces the trailing X characters in place, so the pattern string then holds the
    // created path.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FDir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(FDir); }
  String Path(const char* name) const { return Utf8ToString(FDir + "/" + name); }
  // A file that cannot be opened reads as empty bytes instead of raising.
  TBytes ReadFile(const String& name) const {
    std::ifstream in(StringToUtf8(name), std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), {});
  }
  std::string FDir;
};

}  // namespace

// ---- memory kinds ------------------------------------------------------------------------------

TEST(StreamsMemory, WriteReadSeekAndSize) {
  Scoped<TMemoryStream> s;
  EXPECT_EQ(s.Write("0123456789", 10), 10);
  EXPECT_EQ(s.Size(), 10);
  EXPECT_EQ(s.Position(), 10);

  struct Case {
    int64_t from;
    int64_t offset;
    TSeekOrigin origin;
    int64_t expected;
  };
  // Each case seeks from position 4 in the 10-byte stream. Seeking 5 from the end gives 15,
  // showing that a position past the end is allowed, while -4 from the current position lands
  // exactly on 0.
  const Case seeks[] = {
      {4, 3, soBeginning, 3}, {4, 3, soCurrent, 7},  {4, -2, soEnd, 8},
      {4, 5, soEnd, 15},      {4, -4, soCurrent, 0}, {4, 0, soFromCurrent, 4},
  };
  for (const auto& c : seeks) {
    s.SetPosition(c.from);
    EXPECT_EQ(s.Seek(c.offset, c.origin), c.expected) << c.offset << " from " << int(c.origin);
    EXPECT_EQ(s.Position(), c.expected);
  }
  // Before the start: refused, the position stays.
  s.SetPosition(4);
  ExpectRaises<EStreamError>([&] { s.Seek(-5, soCurrent); }, u"Invalid stream position");
  EXPECT_EQ(s.Position(), 4);

  char got[8] = {};
  s.SetPosition(7);
  // From 7 in 10 bytes only 3 remain. A second read at the end returns 0 and does not raise.
  EXPECT_EQ(s.Read(got, 8), 3);  // only what is left
  EXPECT_EQ(std::string(got, 3), "789");
  EXPECT_EQ(s.Read(got, 8), 0);

  // Writing past the end zero-fills the gap.
  s.Seek(2, soEnd);
  // Seeking 2 past the end of 10 bytes puts the position at 12. Writing there grows the stream to
  // 13 bytes, with bytes 10 and 11 zero.
  s.WriteBuffer("!", 1);
  EXPECT_EQ(Content(s), (TBytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 0, '!'}));

  // Cutting pulls a position past the new end back to it; growing keeps the position.
  s.SetSize(4);
  // The write left the position at 13, so cutting to 4 bytes moves it to 4.
  EXPECT_EQ(s.Position(), 4);
  EXPECT_EQ(Content(s), B("0123"));
  s.SetPosition(1);
  s.SetSize(6);
  EXPECT_EQ(s.Position(), 1);
  EXPECT_EQ(Content(s), (TBytes{'0', '1', '2', '3', 0, 0}));
  ExpectRaises<EStreamError>([&] { s.SetSize(-1); }, u"Invalid stream size");

  s.Clear();
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
  // Clear releases the block itself, not just the length, which is why Content checks for null.
  EXPECT_EQ(s.Memory(), nullptr);
}

TEST(StreamsMemory, ReadBufferAndWriteBufferInsistOnTheFullCount) {
  Scoped<TMemoryStream> s;
  s.WriteBuffer("abc", 3);
  s.SetPosition(0);
  char got[4];
  // Only 3 of the 4 requested bytes exist. Read would return 3, but ReadBuffer raises instead.
  ExpectRaises<EReadError>([&] { s.ReadBuffer(got, 4); }, u"Stream read error");

  // Partial reads are gathered until the count is complete.
  Scoped<TrickleStream> trickle;
  trickle.WriteBuffer("abcdef", 6);
  trickle.SetPosition(0);
  TBytes bytes;
  // Five one-byte reads are needed here, because the trickle stream returns a single byte per
  // call.
  trickle.ReadBuffer(bytes, 5);
  EXPECT_EQ(bytes, B("abcde"));

  // A hook that does not raise still ends the read with the failure, after one call.
  Scoped<QuietReadErrorStream> quiet;
  ExpectRaises<EReadError>([&] { quiet.ReadBuffer(got, 1); }, u"Stream read error");
  EXPECT_EQ(quiet.Hooks, 1);

  uint8_t block[2] = {};
  // Built from a const pointer, the stream is read-only and refuses every write.
  Scoped<TPointerStream> readOnly(static_cast<const void*>(block), 2);
  ExpectRaises<EWriteError>([&] { readOnly.WriteBuffer("x", 1); }, u"Stream write error");
  Scoped<TPointerStream> view(block, 2);
  // The view has room for 2 of the 3 bytes. It writes those 2 and then raises instead of
  // reallocating memory it does not own.
  ExpectRaises<EWriteError>([&] { view.WriteBuffer("xyz", 3); }, u"Stream write error");
  EXPECT_EQ(block[0], 'x');  // it filled its block, then stopped: it never grows
  EXPECT_EQ(block[1], 'y');
  EXPECT_EQ(view.Size(), 2);
  ExpectRaises<EStreamError>([&] { view.SetSize(4); }, u"Stream size cannot be changed");
}

TEST(StreamsMemory, CopyFrom) {
  struct Case {
    int64_t sourcePos;
    int64_t count;
    int64_t block;
    const char* expected;
  };
  // A count of 0 ignores the source position and copies everything, which is why position 3 still
  // gives all ten digits. A positive count copies from the current position, so 4 from position 3
  // gives 3456. The block value controls the chunk size used for copying.
  const Case cases[] = {
      {3, 0, 0, "0123456789"},  // 0: the whole source from its start
      {3, 0, 3, "0123456789"},  // ... in small blocks
      {3, 4, 0, "3456"},
      {0, 10, 4, "0123456789"},
  };
  for (const auto& c : cases) {
    Scoped<TMemoryStream> source, dest;
    source.WriteBuffer("0123456789", 10);
    source.SetPosition(c.sourcePos);
    // The marker byte leaves the destination positioned at 1, so copied bytes follow it instead of
    // overwriting it.
    dest.WriteBuffer(">", 1);
    EXPECT_EQ(dest.CopyFrom(source, c.count, c.block), int64_t(std::strlen(c.expected)));
    EXPECT_EQ(Content(dest), B((std::string(">") + c.expected).c_str())) << c.count;
  }
  Scoped<TMemoryStream> source, dest;
  source.WriteBuffer("0123", 4);
  source.SetPosition(2);
  // From position 2 of 4 bytes only 2 remain for a count of 3, so the copy fails instead of
  // returning a short count.
  ExpectRaises<EReadError>([&] { dest.CopyFrom(source, 3); }, u"Stream read error");
}

TEST(StreamsMemory, LoadAndSaveStreams) {
  Scoped<TMemoryStream> source;
  source.WriteBuffer("payload", 7);
  source.SetPosition(3);

  Scoped<TMemoryStream> s;
  s.WriteBuffer("old", 3);
  // Loading replaces the old content entirely and leaves the position at 0.
  s.LoadFromStream(source);  // from the source's start, whatever its position
  EXPECT_EQ(Content(s), B("payload"));
  EXPECT_EQ(s.Position(), 0);

  Scoped<TMemoryStream> out;
  s.SetPosition(5);
  s.SaveToStream(out);  // the whole content, whatever the position
  EXPECT_EQ(Content(out), B("payload"));

  // A failing source leaves the content as it was.
  Scoped<FailingStream> failing;
  failing.WriteBuffer("abcdef", 6);
  // The failing source is read from its start, delivers two bytes and then throws. The earlier
  // content survives because nothing was committed.
  EXPECT_THROW(s.LoadFromStream(failing), EReadError);
  EXPECT_EQ(Content(s), B("payload"));
}

TEST(StreamsMemory, BytesAndStringStreams) {
  // A bytes stream starts at position 0, so appending requires the seek to the end first.
  Scoped<TBytesStream> bytes(B("abc"));
  EXPECT_EQ(bytes.Position(), 0);
  bytes.Seek(0, soEnd);
  bytes.WriteBuffer("de", 2);
  EXPECT_EQ(bytes.Bytes(), B("abcde"));
  bytes.SetSize(1);
  EXPECT_EQ(bytes.Bytes(), B("a"));

  const String text = u"A\u00e9\u20ac";
  struct Case {
    TStringEncoding encoding;
    TBytes image;
  };
  const Case cases[] = {
      {encUTF8, {0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}},
      {encUTF16LE, {0x41, 0x00, 0xE9, 0x00, 0xAC, 0x20}},
  };
  for (const auto& c : cases) {
    Scoped<TStringStream> s(text, c.encoding);
    EXPECT_EQ(s.Bytes(), c.image);
    EXPECT_EQ(s.DataString(), text);
    EXPECT_EQ(s.Position(), 0);
    // ReadString counts bytes, not characters: 3 bytes cover the first two characters in UTF-8,
    // and 4 bytes cover them in UTF-16LE.
    EXPECT_EQ(s.ReadString(c.encoding == encUTF8 ? 3 : 4), u"A\u00e9");
    s.Seek(0, soEnd);
    s.WriteString(u"z");
    EXPECT_EQ(s.DataString(), text + u"z");
    EXPECT_EQ(s.ReadString(10), String());  // at the end
  }
  // A string stream built with no arguments uses UTF-8.
  EXPECT_EQ(Scoped<TStringStream>().Encoding(), encUTF8);
  // With UTF-16LE, the odd trailing byte does not form a character, so three bytes decode to one.
  EXPECT_EQ(Scoped<TStringStream>(TBytes{0x68, 0x00, 0x69}, encUTF16LE).DataString(), u"h");
}

// ---- files -------------------------------------------------------------------------------------

using StreamsFile = TempDir;

TEST_F(StreamsFile, CreateWriteReopenAndResize) {
  const String name = Path("data.bin");
  {
    // Creating the file truncates or makes it, and the same stream can both write and read it
    // back.
    Scoped<TFileStream> f(name, fmCreate | fmShareDenyWrite);
    EXPECT_EQ(f.FileName(), name);
    f.WriteBuffer("0123456789", 10);
    EXPECT_EQ(f.Size(), 10);
    EXPECT_EQ(f.Seek(-3, soEnd), 7);
    char got[3];
    f.ReadBuffer(got, 3);
    EXPECT_EQ(std::string(got, 3), "789");
    EXPECT_EQ(f.Read(got, 3), 0);
    // Checks that the descriptor carries close-on-exec, so it is not inherited by programs the
    // process runs.
    const int flags = fcntl(f.Handle(), F_GETFD);
    EXPECT_TRUE(flags & FD_CLOEXEC);
  }
  EXPECT_EQ(ReadFile(name), B("0123456789"));
  {
    // The first write lands at offset 0 and gives ab23456789. The resize then cuts this to ab234
    // and pulls position 8 back to 5.
    Scoped<TFileStream> f(name, fmOpenWrite);  // keeps the content, writes from the start
    f.WriteBuffer("ab", 2);
    f.SetPosition(8);
    f.SetSize(5);
    EXPECT_EQ(f.Position(), 5);
    EXPECT_EQ(f.Size(), 5);
  }
  EXPECT_EQ(ReadFile(name), B("ab234"));
  {
    Scoped<TFileStream> f(name, fmOpenRead | fmShareDenyNone);
    char got[8];
    EXPECT_EQ(f.Read(got, 8), 5);
    // A file opened for reading only refuses writes.
    ExpectRaises<EWriteError>([&] { f.WriteBuffer("x", 1); }, u"Stream write error");
  }
  { Scoped<TFileStream> f(name, fmCreate); }  // empties an existing file
  EXPECT_EQ(ReadFile(name), TBytes());

  // Names are text: they reach the system as UTF-8.
  const String wide = Path("d\u00e4t\u20ac.bin");
  Scoped<TMemoryStream> m;
  m.WriteBuffer("xyz", 3);
  m.SaveToFile(wide);
  EXPECT_TRUE(std::filesystem::exists(FDir + "/d\xC3\xA4t\xE2\x82\xAC.bin"));
  Scoped<TMemoryStream> back;
  back.LoadFromFile(wide);
  EXPECT_EQ(Content(back), B("xyz"));
}

TEST_F(StreamsFile, OpenFailuresNameTheFileAndTheReason) {
  const String missing = Path("missing.txt");
  const String inMissingDir = Path("no/such/dir.txt");
  // Opening the temporary directory itself as a file gives the system's directory error.
  const String directory = Utf8ToString(FDir);
  // The embedded NUL must make the open fail instead of silently cutting the name at a.
  const String withNul = Path("a") + String(1, u'\0') + u"b";
  ExpectRaises<EFOpenError>([&] { Scoped<TFileStream> f(missing, fmOpenRead); },
                            u"Cannot open file \"" + missing + u"\". No such file or directory");
  ExpectRaises<EFCreateError>([&] { Scoped<TFileStream> f(inMissingDir, fmCreate); },
                              u"Cannot create file \"" + inMissingDir + u"\". No such file or directory");
  ExpectRaises<EFOpenError>([&] { Scoped<TFileStream> f(directory, fmOpenRead); },
                            u"Cannot open file \"" + directory + u"\". Is a directory");
  ExpectRaises<EFOpenError>([&] { Scoped<TFileStream> f(withNul, fmOpenReadWrite); },
                            u"Cannot open file \"" + withNul + u"\". Invalid argument");
  // Shows that the name was not truncated at the NUL and opened as a.
  EXPECT_FALSE(std::filesystem::exists(FDir + "/a"));
  Scoped<TMemoryStream> m;
  EXPECT_THROW(m.LoadFromFile(missing), EFOpenError);
  EXPECT_THROW(m.SaveToFile(inMissingDir), EFCreateError);
}

// ---- zlib --------------------------------------------------------------------------------------

TEST(StreamsZlib, KnownBytesOfTheWrappers) {
  // The expected bytes are fixed for this input at the default level with the zlib wrapper.
  EXPECT_EQ(ZCompressBytes(B("abc")),
            (TBytes{0x78, 0x9C, 0x4B, 0x4C, 0x4A, 0x06, 0x00, 0x02, 0x4D, 0x01, 0x27}));
  const TBytes gzip = ZCompressBytes(B("abc"), zcDefault, zwbGzip);
  ASSERT_GE(gzip.size(), 18u);
  EXPECT_EQ(gzip[0], 0x1F);
  EXPECT_EQ(gzip[1], 0x8B);
  // The raw form adds no header or trailer, so it is the shortest of the three.
  EXPECT_EQ(ZCompressBytes(B("abc"), zcDefault, zwbRaw), (TBytes{0x4B, 0x4C, 0x4A, 0x06, 0x00}));
}

TEST(StreamsZlib, RoundTrips) {
  const TBytes data = SampleData(300000);
  struct Case {
    int deflateBits;
    int inflateBits;
    int level;
  };
  // The auto setting on the reading side must recognise both the zlib and the gzip wrappers. Level
  // none still has to produce a stream that round-trips.
  const Case cases[] = {
      {zwbZlib, zwbZlib, zcDefault}, {zwbGzip, zwbGzip, zcMax},     {zwbRaw, zwbRaw, zcFastest},
      {zwbZlib, zwbAuto, zcNone},    {zwbGzip, zwbAuto, zcDefault},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.deflateBits << " -> " << c.inflateBits);
    Scoped<TMemoryStream> packed;
    {
      Scoped<TZCompressionStream> z(packed, c.level, c.deflateBits);
      // The 7777-byte pieces do not line up with the 4096-byte pattern or any internal block, and
      // the last piece is shorter.
      for (size_t at = 0; at < data.size(); at += 7777)
        z.WriteBuffer(data.data() + at, int64_t(std::min<size_t>(7777, data.size() - at)));
      // The compressor's position counts uncompressed bytes taken in, not bytes written out.
      EXPECT_EQ(z.Position(), int64_t(data.size()));
      z.Finish();
      // After Finish, everything compressed has been flushed to the target, so the byte count
      // matches its size.
      EXPECT_EQ(z.BytesOut(), packed.Size());
    }
    const TBytes compressed = Content(packed);
    EXPECT_EQ(ZDecompressBytes(compressed, c.inflateBits), data);
    EXPECT_EQ(ZDecompressBytes(ZCompressBytes(data, c.level, c.deflateBits), c.inflateBits), data);

    packed.SetPosition(0);
    Scoped<TZDecompressionStream> unz(packed, c.inflateBits);
    TBytes out;
    uint8_t chunk[1000];
    // Read returns 0 once the compressed data has ended, which ends the loop.
    for (int64_t n; (n = unz.Read(chunk, sizeof chunk)) > 0;) out.insert(out.end(), chunk, chunk + n);
    EXPECT_EQ(out, data);
    EXPECT_TRUE(unz.Ended());
    EXPECT_EQ(unz.Position(), int64_t(data.size()));
  }
  // Compressing empty input still produces a valid stream that decompresses back to empty.
  EXPECT_EQ(ZDecompressBytes(ZCompressBytes(TBytes())), TBytes());
}

TEST(StreamsZlib, CompressionStreamFinishesOnDestructionAndRefusesMisuse) {
  Scoped<TMemoryStream> packed;
  {
    Scoped<TZCompressionStream> z(packed);
    z.WriteBuffer("hello", 5);
    char c;
    // The compression stream is write-only, so reading and seeking are refused.
    ExpectRaises<EZCompressionError>([&] { z.Read(&c, 1); }, u"Invalid ZStream operation!");
    ExpectRaises<EZCompressionError>([&] { z.Seek(0, soBeginning); }, u"Invalid ZStream operation!");
  }
  // Leaving the scope finished the stream, so the target already holds complete data.
  EXPECT_EQ(ZDecompressBytes(Content(packed)), B("hello"));

  Scoped<TMemoryStream> again;
  Scoped<TZCompressionStream> z(again);
  z.Finish();
  // A second Finish has no further effect, but writing after Finish is refused.
  z.Finish();
  ExpectRaises<EZCompressionError>([&] { z.WriteBuffer("x", 1); }, u"Invalid ZStream operation!");
  // An invalid level is rejected when the stream is constructed, with the message coming from
  // zlib.
  ExpectRaises<EZCompressionError>([&] { Scoped<TZCompressionStream> bad(again, 42); }, u"stream error");

  packed.SetPosition(0);
  Scoped<TZDecompressionStream> unz(packed);
  ExpectRaises<EZDecompressionError>([&] { unz.Write("x", 1); }, u"Invalid ZStream operation!");
  // The uncompressed size is not known in advance, so Size is refused.
  ExpectRaises<EZDecompressionError>([&] { unz.Size(); }, u"Invalid ZStream operation!");
}

TEST(StreamsZlib, DecompressionLeavesTheSourceAfterTheDataAndSeeks) {
  const TBytes data = SampleData(100000);
  const TBytes compressed = ZCompressBytes(data);
  Scoped<TMemoryStream> source;
  source.WriteBuffer("HEAD", 4);
  source.WriteBuffer(compressed);
  source.WriteBuffer("TAIL", 4);
  source.SetPosition(4);

  // Decompression starts at position 4, skipping the HEAD marker.
  Scoped<TZDecompressionStream> unz(source);
  TBytes first;
  unz.ReadBuffer(first, int64_t(data.size()));
  EXPECT_EQ(first, data);
  char probe;
  EXPECT_EQ(unz.Read(&probe, 1), 0);
  // Once the end of the data is reached, the source stands exactly after the compressed bytes.
  // This lets a caller read what follows, here TAIL.
  EXPECT_EQ(source.Position(), int64_t(4 + compressed.size()));
  TBytes tail;
  source.ReadBuffer(tail, 4);
  EXPECT_EQ(tail, B("TAIL"));

  // Position 0 starts again from where the source stood at construction; forward seeks skip.
  EXPECT_EQ(unz.Seek(0, soBeginning), 0);
  // A forward seek is done by decompressing and discarding 50000 bytes.
  EXPECT_EQ(unz.Seek(50000, soCurrent), 50000);
  TBytes part;
  unz.ReadBuffer(part, 10);
  EXPECT_EQ(part, TBytes(data.begin() + 50000, data.begin() + 50010));

  Scoped<TMemoryStream> copy;
  // A count of 0 makes CopyFrom rewind the decompression stream and copy all of its output.
  EXPECT_EQ(copy.CopyFrom(unz, 0), int64_t(data.size()));  // 0: the whole, from the start
  EXPECT_EQ(Content(copy), data);
}

TEST(StreamsZlib, DamagedInputRaises) {
  const TBytes data = SampleData(100000);
  const TBytes zlib = ZCompressBytes(data);
  const TBytes gzip = ZCompressBytes(data, zcDefault, zwbGzip);
  TBytes flipped = zlib;
  // Flipping every bit of the middle byte damages the compressed data.
  flipped[flipped.size() / 2] ^= 0xFF;
  struct Case {
    const char* what;
    TBytes input;
    int bits;
    const char16_t* message;
  };
  // Mismatched wrappers and damaged data give data error. Input that ends early, including empty
  // input, gives buffer error instead.
  const Case cases[] = {
      {"not compressed", B("hello world, plain text"), zwbZlib, u"data error"},
      {"gzip read as zlib", gzip, zwbZlib, u"data error"},
      {"zlib read as gzip", zlib, zwbGzip, u"data error"},
      {"damaged middle", flipped, zwbZlib, u"data error"},
      {"truncated", TBytes(zlib.begin(), zlib.end() - 4), zwbZlib, u"buffer error"},
      {"truncated gzip", TBytes(gzip.begin(), gzip.begin() + 100), zwbAuto, u"buffer error"},
      {"empty", TBytes(), zwbZlib, u"buffer error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRaises<EZDecompressionError>([&] { ZDecompressBytes(c.input, c.bits); }, c.message);
  }

  // A wrong check value at the end: all bytes are delivered first, then the next read raises.
  TBytes badCheck = zlib;
  // The last byte belongs to the trailing check value, so the damage is noticed only after all
  // data has been produced.
  badCheck.back() ^= 0x01;
  Scoped<TBytesStream> source(badCheck);
  Scoped<TZDecompressionStream> unz(source);
  TBytes out;
  unz.ReadBuffer(out, int64_t(data.size()));
  EXPECT_EQ(out, data);
  char probe;
  ExpectRaises<EZDecompressionError>([&] { unz.Read(&probe, 1); }, u"data error");

  // The checks for callers driving zlib themselves: non-negative codes pass, others raise.
  EXPECT_EQ(ZDecompressCheck(1), 1);
  ExpectRaises<EZDecompressionError>([] { ZDecompressCheck(-3); }, u"data error");
  ExpectRaises<EZCompressionError>([] { ZCompressCheck(-2); }, u"stream error");
}
