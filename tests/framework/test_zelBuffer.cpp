// TzelBuffer, the Base64 codec and RewriteFileStream.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "framework/zelClasses.h"
#include "framework/zelClasses_buffer.h"
#include "platform/ZStreams.h"

using namespace vantrel;

namespace {

// Copy bytes into a std::string and back, so expectations can be written as plain text.
std::string Text(const TBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
TBytes TextBytes(const std::string& text) { return TBytes(text.begin(), text.end()); }
// An empty buffer has no block (SOB() is null), so it is not turned into a range.
TBytes Data(const TzelBuffer& b) { return b.Count() ? TBytes(b.SOB(), b.EOD()) : TBytes(); }
const uint8_t* RawText(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// A linear congruential step picks each byte from eight letters. The small alphabet makes the data
// compress well, and the pseudo-random order keeps it from being a trivial run. The fixed seed
// makes every call return the same bytes.
TBytes Sample(size_t count) {  // compressible but not trivial
  TBytes bytes(count);
  uint32_t x = 12345;
  for (size_t i = 0; i < count; ++i) {
    x = x * 1103515245u + 12345u;
    bytes[i] = static_cast<uint8_t>("abcdefgh"[(x >> 16) % 8]);
  }
  return bytes;
}

class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so the pattern must be
    // a writable buffer; hence data() on a local string.
    std::string pattern = (std::filesystem::temp_directory_path() / "zelbuffer-XXXXXX").string();
    Path = ::mkdtemp(pattern.data());
  }
  // Removes the folder and everything in it, so files a test leaves behind do not outlast it.
  ~TempFolder() { std::filesystem::remove_all(Path); }
  String File(const char* name) const { return Utf8ToString((Path / name).string()); }
  static TBytes Read(const String& name) {
    std::ifstream in(StringToUtf8(name), std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened gives an empty result.
    return TBytes(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path Path;
};

template <class E>
void ExpectRaises(const std::function<void()>& call, const String& message) {
  try {
    call();
    ADD_FAILURE() << "no exception";
  } catch (const E& e) {
    EXPECT_EQ(e.Message(), message);
  }
}

}  // namespace

TEST(ZelBuffer, NewBufferIsEmpty) {
  Scoped<TzelBuffer> b;
  EXPECT_EQ(b.Count(), 0);
  EXPECT_EQ(b.Size(), 0);
  EXPECT_EQ(b.SOB(), nullptr);
  EXPECT_EQ(b.AsString(), u"");
  EXPECT_TRUE(b.AsHex().empty());
  EXPECT_EQ(b.AsBase64(), u"");
  EXPECT_EQ(b.RowCount(), 0);
  // On an empty buffer, SameString is false even against "".
  EXPECT_FALSE(b.SameString(u""));
  EXPECT_FALSE(b.SameString(u"a"));
  EXPECT_FALSE(b.Changed());
  // The well-known MD5 digest of zero bytes.
  EXPECT_EQ(b.MD5(), u"d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(b.DecompressTo(), u"");
}

TEST(ZelBuffer, WritesAppendTheirBytes) {
  Scoped<TzelBuffer> b;
  // Strings are stored as UTF-16LE at two bytes per character, so two characters give a count of
  // four and the hex "61006200".
  b.Write(u"ab");
  EXPECT_EQ(b.Count(), 4);
  EXPECT_EQ(b.CharCount(), 2);
  EXPECT_EQ(Text(b.AsHex()), "61006200");
  EXPECT_TRUE(b.Changed());
  EXPECT_TRUE(b.SameString(u"ab"));
  EXPECT_FALSE(b.SameString(u"abc"));
  EXPECT_FALSE(b.SameString(u"a"));
  EXPECT_FALSE(b.SameString(nullptr, 0));

  Scoped<TzelBuffer> line;
  line.Writeln(u"x");
  // Writeln adds CR LF in UTF-16 after the text, six bytes in all, and RowCount counts that one
  // line break.
  EXPECT_EQ(Data(line), (TBytes{'x', 0, 13, 0, 10, 0}));
  EXPECT_EQ(line.RowCount(), 1);

  Scoped<TzelBuffer> all;
  all.Write(u"a", u',');
  all.Write(std::string_view("\xC3\xA9"));  // bytes as they are
  all.Write(TBytes{1, 2});
  all.Write(-42);
  all.Write(EncodeDate(2024, 2, 29), u"yyyy-mm-dd");
  all.Write(u"[%d:%s]", {7, String(u"q")});
  all.Writeln();
  all.Writeln(u"", {});
  all.Writeln(u"%.2f", {1.5});
  all.WriteData(0xFF);
  all.Write(u"");
  all.Write(RawText("zz"), 0);
  all.Write(RawText("zz"), -1);
  // The concatenation of every write above: the separator after "a", the UTF-8 and raw bytes as
  // they are, then the number, date and formatted text in UTF-16, three line breaks and one raw
  // byte. Empty writes and writes of zero or negative length add nothing.
  const TBytes expected = [] {
    TBytes e = StringToUtf16LE(u"a,");
    e.insert(e.end(), {0xC3, 0xA9, 1, 2});
    const TBytes rest = StringToUtf16LE(u"-422024-02-29[7:q]\r\n\r\n1.50\r\n");
    e.insert(e.end(), rest.begin(), rest.end());
    e.push_back(0xFF);
    return e;
  }();
  EXPECT_EQ(Data(all), expected);
  EXPECT_EQ(all.RowCount(), 3);

  // Writing the buffer's own bytes appends a copy of them.
  Scoped<TzelBuffer> self;
  self.Write(u"xy");
  // The source lies inside the buffer's own block; the expectation shows the appended copy is
  // intact.
  self.Write(self.SOB(), self.Count());
  EXPECT_EQ(self.AsString(), u"xyxy");
}

TEST(ZelBuffer, GrowthAndMemory) {
  Scoped<TzelBuffer> b;
  b.Write(RawText("0123456789"), 10);
  // The first write allocates a 4096-byte block even for ten bytes.
  EXPECT_EQ(b.Size(), 4096);
  const TBytes fill(4086, 'f');
  // The write fills the block exactly (10 + 4086 = 4096), yet the block still grows to 10240.
  b.Write(fill);  // exactly the free room: still grows
  EXPECT_EQ(b.Size(), 4096 + 2048 + 4096);
  EXPECT_EQ(b.Count(), 4096);
  // Zero and negative growth leave the block alone.
  b.Grow(0);
  b.Grow(-5);
  EXPECT_EQ(b.Size(), 10240);
  // With the second argument, Count also advances by the grown amount: 4096 + 3.
  b.Grow(3, true);
  EXPECT_EQ(b.Count(), 4099);

  b.HitChanged();
  // ClearData keeps the block and its Size and marks the buffer changed. Clear, below, frees the
  // block and resets the changed flag.
  b.ClearData();
  EXPECT_EQ(b.Count(), 0);
  EXPECT_EQ(b.Size(), 10240);
  EXPECT_TRUE(b.Changed());
  b.HitChanged();
  b.Clear();
  EXPECT_EQ(b.Size(), 0);
  EXPECT_EQ(b.SOB(), nullptr);
  EXPECT_FALSE(b.Changed());

  Scoped<TzelBuffer> d;
  d.Write(RawText("hello"), 5);
  TMemBlock block;
  int64_t size = 0;
  // Detach hands over the block and its count and leaves the buffer empty with no block, so the
  // next write allocates a fresh 4096-byte block.
  d.Detach(block, size);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block.get()), 5), "hello");
  EXPECT_EQ(d.Count(), 0);
  EXPECT_EQ(d.Size(), 0);
  d.Write(RawText("x"), 1);
  EXPECT_NE(d.SOB(), block.get());
  EXPECT_EQ(d.Size(), 4096);

  Scoped<TzelBuffer> a;
  a.Write(RawText("old"), 3);
  // Attach drops the old contents, and Size becomes the attached count, so the next write must
  // grow.
  a.Attach(std::move(block), 5);
  EXPECT_EQ(Text(Data(a)), "hello");
  EXPECT_EQ(a.Size(), 5);
  a.Write(RawText("!"), 1);
  EXPECT_EQ(Text(Data(a)), "hello!");
  a.Attach(TMemBlock(), 0);
  EXPECT_EQ(a.Size(), 0);
}

TEST(ZelBuffer, PointerStreamFollowsTheData) {
  Scoped<TzelBuffer> b;
  b.Write(RawText("abc"), 3);
  // Each call returns the same stream object, and that stream reads the buffer's current block and
  // count.
  TStream& s = b.PointerStream();
  EXPECT_EQ(&b.PointerStream(), &s);
  EXPECT_EQ(s.Size(), 3);
  b.Write(TBytes(5000, 'x'));  // the block moves and grows
  TStream& again = b.PointerStream();
  EXPECT_EQ(&again, &s);
  EXPECT_EQ(again.Size(), 5003);
  again.SetPosition(0);
  TBytes head(3);
  again.ReadBuffer(head.data(), 3);
  EXPECT_EQ(Text(head), "abc");
  // The stream only reads: a write reports zero bytes written.
  EXPECT_EQ(again.Write("z", 1), 0);  // read-only
}

TEST(ZelBuffer, DigestAndConversions) {
  Scoped<TzelBuffer> b;
  b.Write(std::string_view("abc"));
  EXPECT_EQ(b.MD5(), u"900150983cd24fb0d6963f7d28e17f72");

  Scoped<TzelBuffer> hex;
  hex.Write(RawText("old"), 3);
  // The decoded bytes replace the old contents: 61 00 62 00 is "ab" in UTF-16LE, and the ninth
  // digit, having no partner, is ignored.
  hex.SetAsHex(TextBytes("610062000"));  // the odd last digit is dropped
  EXPECT_EQ(hex.AsString(), u"ab");
  EXPECT_EQ(hex.Count(), 4);
  hex.SetAsHex({});
  EXPECT_EQ(hex.Size(), 0);

  Scoped<TzelBuffer> b64;
  b64.Write(TBytes{1, 2, 3, 4});
  // Four bytes give one whole group, "AQID", and one byte left over, padded as "BA==".
  EXPECT_EQ(b64.AsBase64(), u"AQIDBA==");
  b64.SetAsBase64(u"AQI=");
  EXPECT_EQ(Data(b64), (TBytes{1, 2}));
  b64.SetAsBase64(u"");
  EXPECT_EQ(b64.Size(), 0);

  Scoped<TzelBuffer> ansi;
  ansi.Write(u"\u00E9\u20AC\u4E00");
  ansi.ConvertStringToAnsi();
  // Each character becomes one byte of the target code page; a character with no byte there
  // becomes '?'.
  EXPECT_EQ(Data(ansi), (TBytes{0xE9, 0x80, '?'}));
  EXPECT_EQ(ansi.Size(), 3);
  Scoped<TzelBuffer> none;
  // One byte is half a UTF-16 character, so the conversion yields nothing and Size drops to 0.
  none.Write(RawText("x"), 1);  // no whole character
  none.ConvertStringToAnsi();
  EXPECT_EQ(none.Size(), 0);

  Scoped<TzelBuffer> utf8;
  utf8.Write(std::string_view("h\xC3\xA9!"));
  utf8.ConvertUtf8ToString();
  EXPECT_EQ(utf8.AsString(), u"h\u00E9!");
  // Four UTF-8 bytes become three characters, which take six bytes in UTF-16LE.
  EXPECT_EQ(utf8.Count(), 6);
  EXPECT_EQ(utf8.Size(), 8);
  Scoped<TzelBuffer> empty;
  empty.ConvertUtf8ToString();
  EXPECT_EQ(empty.Size(), 0);
}

TEST(ZelBuffer, CompressionRoundTrips) {
  Scoped<TzelBuffer> b;
  b.Compress(u"abc");
  // Compress stores the zlib form of the string's UTF-16 bytes, so DecompressTo gives back the
  // same string.
  EXPECT_EQ(b.SOB()[0], 0x78);  // zlib header
  EXPECT_EQ(b.DecompressTo(), u"abc");

  Scoped<TzelBuffer> text;
  text.Write(u"abc");
  Scoped<TBytesStream> gz, zl;
  // The flag chooses gzip, whose stream starts with 0x1F 0x8B; without it the zlib form is
  // written.
  text.CompressToStream(gz, true);
  text.CompressToStream(zl, false);
  ASSERT_GE(gz.Bytes().size(), 2u);
  EXPECT_EQ(gz.Bytes()[0], 0x1F);
  EXPECT_EQ(gz.Bytes()[1], 0x8B);
  EXPECT_EQ(ZDecompressBytes(gz.Bytes(), zwbGzip), StringToUtf16LE(u"abc"));
  EXPECT_EQ(ZDecompressBytes(zl.Bytes()), StringToUtf16LE(u"abc"));

  // Decompression appends; every form reads the zlib form only.
  const TBytes big = Sample(300000);
  const TBytes packed = ZCompressBytes(big);
  Scoped<TzelBuffer> in;
  in.Write(RawText("pre"), 3);
  // The inflated bytes go after the existing "pre", giving 3 + 300000.
  in.Decompress(packed.data(), int64_t(packed.size()));
  ASSERT_EQ(in.Count(), 300003);
  EXPECT_EQ(TBytes(in.SOB() + 3, in.EOD()), big);
  Scoped<TzelBuffer> fromGzip;
  // Decompress reads the zlib form only, so gzip input raises.
  EXPECT_THROW(fromGzip.Decompress(gz.Bytes().data(), int64_t(gz.Bytes().size())), EZDecompressionError);

  // From a stream: the source stands right after the compressed data.
  TBytes streamed = packed;
  streamed.insert(streamed.end(), {'t', 'a', 'i', 'l'});
  Scoped<TBytesStream> source(streamed);
  Scoped<TzelBuffer> fromStream;
  fromStream.Decompress(source);
  EXPECT_EQ(Data(fromStream), big);
  // Only the compressed bytes are consumed; the four trailing bytes remain unread in the source.
  EXPECT_EQ(source.Position(), int64_t(packed.size()));

  Scoped<TzelBuffer> whole;
  whole.Write(packed);
  Scoped<TBytesStream> out;
  whole.DecompressTo(out);
  EXPECT_EQ(out.Bytes(), big);
}

TEST(ZelBuffer, DamagedAndOversizedDataRaise) {
  const TBytes big = Sample(300000);
  const TBytes packed = ZCompressBytes(big);
  Scoped<TzelBuffer> truncated;
  // Half the compressed bytes inflate part of the data before the error.
  EXPECT_THROW(truncated.Decompress(packed.data(), int64_t(packed.size() / 2)), EZDecompressionError);
  EXPECT_GT(truncated.Count(), 0);  // what came before the failure stays
  // What stays is an exact prefix of the original data.
  EXPECT_EQ(TBytes(truncated.SOB(), truncated.EOD()), TBytes(big.begin(), big.begin() + truncated.Count()));

  Scoped<TzelBuffer> garbage;
  EXPECT_THROW(garbage.Decompress(RawText("not zlib data"), 13), EZDecompressionError);
  garbage.Write(RawText("junk"), 4);
  EXPECT_THROW(garbage.DecompressTo(), EZDecompressionError);

  // The limit on inflated bytes per call.
  Scoped<TzelBuffer> limited;
  // The limit counts inflated bytes per call, so 300000 bytes of data exceed 100000.
  limited.SetDecompressLimit(100000);
  const String message = u"Decompressed data exceeds the limit of 100000 bytes";
  ExpectRaises<EZDecompressionError>([&] { limited.Decompress(packed.data(), int64_t(packed.size())); },
                                     message);
  // At most one byte past the limit may have been appended before the error.
  EXPECT_LE(limited.Count(), 100001);
  Scoped<TzelBuffer> holder;
  holder.Write(packed);
  holder.SetDecompressLimit(100000);
  ExpectRaises<EZDecompressionError>([&] { holder.DecompressTo(); }, message);
  Scoped<TBytesStream> sink;
  ExpectRaises<EZDecompressionError>([&] { holder.DecompressTo(sink); }, message);
  EXPECT_LE(sink.Size(), 100001);
  // The limit is inclusive: 300000 inflated bytes pass, giving a string of 150000 UTF-16
  // characters.
  holder.SetDecompressLimit(300000);  // exactly the inflated size passes
  EXPECT_EQ(holder.DecompressTo().size(), 150000u);
  // The default limit is 256 MiB.
  EXPECT_EQ(Scoped<TzelBuffer>().DecompressLimit(), int64_t(256) << 20);
}

TEST(ZelBuffer, Base64Codec) {
  const uint8_t bytes[] = {1, 2, 3};
  EXPECT_EQ(EncodeBase64(bytes, 3), u"AQID");
  EXPECT_EQ(EncodeBase64(bytes, 2), u"AQI=");
  EXPECT_EQ(EncodeBase64(bytes, 1), u"AQ==");
  EXPECT_EQ(EncodeBase64(bytes, 0), u"");
  EXPECT_EQ(EncodeBase64(bytes, -1), u"");
  // "A" is encoded as its UTF-16LE bytes 0x41 0x00, which give "QQA=".
  EXPECT_EQ(EncodeBase64String(u"A"), u"QQA=");
  EXPECT_EQ(DecodeBase64String(u"QQA="), u"A");
  const TBytes all = [] {
    TBytes b(256);
    for (int i = 0; i < 256; ++i) b[size_t(i)] = uint8_t(i);
    return b;
  }();
  // All 256 byte values survive an encode followed by a decode.
  EXPECT_EQ(DecodeBase64(EncodeBase64(all.data(), 256)), all);

  struct Case {
    String text;
    TBytes expected;
  };
  // Per the cases, characters outside the alphabet are skipped. A final group of two or three
  // digits without padding gives one or two bytes, and a lone digit gives none.
  const Case cases[] = {
      {u"AQID", {1, 2, 3}},
      {u"AQ\r\nI D", {1, 2, 3}},  // line breaks and blanks are skipped
      {u"AQI=", {1, 2}},
      {u"AQ==", {1}},
      {u"AQI\r\n=", {1, 2}},        // padding after a line break still counts
      {u"AQ==AQID", {1, 1, 2, 3}},  // joined texts: padding counts per group
      {u"AQI", {1, 2}},             // a short last group without padding
      {u"AQ", {1}},
      {u"A", {}},
      {u"", {}},
      {u"!!", {}},
      {u"AQIDAQ==", {1, 2, 3, 1}},              // whole groups first, then the padded one
      {u"AQIDAQ\r\nID", {1, 2, 3, 1, 2, 3}},    // a skipped character after whole groups
      {u"AQIDAQ\u00e9ID", {1, 2, 3, 1, 2, 3}},  // and one outside ASCII
      {u"AQIDA=QID", {1, 2, 3}},                // "=" inside a group ends its digits
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeBase64(c.text), c.expected) << StringToUtf8(c.text);
}

TEST(ZelBuffer, FilesAndStreams) {
  TempFolder tmp;
  const String name = tmp.File("data.bin");
  Scoped<TzelBuffer> b;
  b.Write(u"line");
  b.SaveToFile(name);
  // SaveToFile writes the raw bytes, here the UTF-16LE text.
  EXPECT_EQ(TempFolder::Read(name), StringToUtf16LE(u"line"));
  Scoped<TzelBuffer> shorter;
  shorter.Write(RawText("x"), 1);
  shorter.SaveToFile(name);  // replaces the file whole
  EXPECT_EQ(Text(TempFolder::Read(name)), "x");

  Scoped<TzelBuffer> loaded;
  loaded.Write(RawText("ab"), 2);
  // LoadFromFile appends the file after the existing bytes: "ab" + "x".
  loaded.LoadFromFile(name);
  EXPECT_EQ(Text(Data(loaded)), "abx");
  EXPECT_THROW(loaded.LoadFromFile(tmp.File("missing")), EFOpenError);
  // The failed load raises before changing the contents.
  EXPECT_EQ(Text(Data(loaded)), "abx");

  const TBytes big = Sample(20000);
  Scoped<TBytesStream> source(big);
  Scoped<TzelBuffer> fromStream;
  fromStream.Write(RawText("<"), 1);
  fromStream.LoadFromStream(source);
  EXPECT_EQ(fromStream.Count(), 20001);
  EXPECT_EQ(TBytes(fromStream.SOB() + 1, fromStream.EOD()), big);

  Scoped<TzelBuffer> empty;
  empty.SaveToFileUTF8(tmp.File("empty.txt"));
  // The UTF-8 save always writes the byte-order mark, even for an empty buffer.
  EXPECT_EQ(TempFolder::Read(tmp.File("empty.txt")), (TBytes{0xEF, 0xBB, 0xBF}));
  Scoped<TzelBuffer> utf;
  utf.Write(u"h\u00E9");
  utf.SaveToFileUTF8(tmp.File("utf.txt"));
  EXPECT_EQ(TempFolder::Read(tmp.File("utf.txt")), (TBytes{0xEF, 0xBB, 0xBF, 'h', 0xC3, 0xA9}));

  Scoped<TzelBuffer> plain;
  plain.Write(big);
  // The gzip file is checked by decoding it directly; the zlib file is loaded back and inflated to
  // another file.
  plain.CompressToFile(tmp.File("data.gz"), true);
  EXPECT_EQ(ZDecompressBytes(TempFolder::Read(tmp.File("data.gz")), zwbGzip), big);
  plain.CompressToFile(tmp.File("data.z"), false);
  Scoped<TzelBuffer> packed;
  packed.LoadFromFile(tmp.File("data.z"));
  packed.DecompressTo(tmp.File("data.out"));
  EXPECT_EQ(TempFolder::Read(tmp.File("data.out")), big);

  // A save that fails leaves nothing behind; a damaged body never reaches the target file.
  EXPECT_THROW(b.SaveToFile(tmp.File("no/such/folder.bin")), EFCreateError);
  Scoped<TzelBuffer> damaged;
  damaged.Write(RawText("nonsense"), 8);
  EXPECT_THROW(damaged.DecompressTo(name), EZDecompressionError);
  EXPECT_EQ(Text(TempFolder::Read(name)), "x");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(tmp.Path)) ++entries;
  // Six files: data.bin, empty.txt, utf.txt, data.gz, data.z and data.out. Neither failed call
  // left a file behind.
  EXPECT_EQ(entries, 6u);

  {
    // The inner scope destroys the stream before the read, and afterwards the file holds exactly
    // the two new bytes.
    auto rewrite = RewriteFileStream(name);
    rewrite->WriteBuffer("yz", 2);
  }
  EXPECT_EQ(Text(TempFolder::Read(name)), "yz");
  // A file that does not exist yet is created empty.
  auto created = RewriteFileStream(tmp.File("new.bin"));
  EXPECT_EQ(created->Size(), 0);
}
