/*
 * Implements TzelBuffer, a growable byte block held as three pointers: FSOB (start of block), FEOD
 * (end of data) and FEOB (end of block). Text goes in as UTF-16 little-endian, two bytes per
 * character. Every write ends in Append, AppendUtf16 or a direct fill of the tail, each preceded
 * by Grow. Append, Compress and Decompress first copy any input that lies inside the buffer,
 * because a realloc can move the block. zlib output is written straight into the tail.
 * Decompression runs through Inflate, whose steps grow and whose output is capped by
 * FDecompressLimit. The file ends with a Base64 encoder and a decoder that skips characters
 * outside the alphabet.
 */
#include "framework/zelClasses_buffer.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <new>

#include "base/hexcipher.h"
#include "base/quUtils.h"
#include "base/tavUtils.h"
#include "platform/Scope.h"
#include "platform/ZStreams.h"

namespace vantrel {

namespace {

// Capacities above the largest int32 are refused with SzelBufferTooLarge.
constexpr int64_t kMaxCapacity = std::numeric_limits<int32_t>::max();

// A read-only pointer stream that can be pointed at other memory.
class TBufferPointerStream : public TPointerStream {
 public:
  TBufferPointerStream(const void* memory, int64_t size) : TPointerStream(memory, size) {}
  // Updates the memory and size of the existing stream rather than creating a new one.
  void Repoint(const void* memory, int64_t size) { SetPointer(const_cast<void*>(memory), size); }
};

// True when [data, data + count) lies inside the block [start, end).
bool Inside(const uint8_t* data, const uint8_t* start, const uint8_t* end) {
  // A null start matches nothing, so an empty buffer never treats its input as its own bytes.
  return start && data >= start && data < end;
}

[[noreturn]] void RaiseLimit(int64_t limit) {
  throw EZDecompressionError(Format(msg::SzelDecompressLimit, {limit}));
}

// Inflates zlib data read from `source` in steps and hands each step to the caller: `reserve`
// answers where up to `want` bytes go, `commit` takes the count that came. A step starts at
// `firstStep` bytes and grows with what was inflated so far, up to `maxStep`, so small bodies
// stay small and large ones need few reallocations. Stops after the first short step, at the end
// of the compressed data; damaged or truncated data raises, as does passing `limit` (when > 0).
void Inflate(TStream& source, int64_t firstStep, int64_t maxStep, int64_t limit,
             const std::function<uint8_t*(int64_t)>& reserve, const std::function<void(int64_t)>& commit) {
  Scoped<TZDecompressionStream> z(source, zwbZlib);
  int64_t total = 0;
  for (;;) {
    // With firstStep 2048 and maxStep 1 MiB, the steps want 2048, 2048, 4096, 8192 and so on, each
    // equal to the total so far, until they reach 1 MiB.
    int64_t want = std::min(std::max(firstStep, total), maxStep);
    // With limit 3000 and 2048 already read, want becomes 953. A full step brings the total to
    // 3001 and raises. Data of exactly 3000 bytes gives 952, a short step, and ends without error.
    if (limit > 0 && total + want > limit + 1) want = limit + 1 - total;  // one byte past shows it
    const int64_t n = z.Read(reserve(want), want);
    total += n;
    commit(n);
    // Checked after commit, so the caller has already received the bytes that exceeded the limit
    // when this raises.
    if (limit > 0 && total > limit) RaiseLimit(limit);
    if (n < want) break;
  }
  if (!z.Ended()) {
    // A short step before the end means a failure is pending: the next read raises it.
    uint8_t probe;
    // If this read does not raise the pending error itself, the throw below reports Z_BUF_ERROR.
    z.Read(&probe, 1);
    throw EZDecompressionError(ZErrorMessage(Z_BUF_ERROR));
  }
}

// Deflates `count` bytes into `out` (grown as needed) with the given window bits.
TBytes Deflate(const uint8_t* data, int64_t count, int windowBits) {
  z_stream z{};
  ZCompressCheck(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY));
  TBytes out;
  auto end = OnScopeExit([&z]() noexcept { deflateEnd(&z); });
  // deflateBound is the worst-case output for count bytes, so a single Z_FINISH call must reach
  // Z_STREAM_END.
  const uLong bound = deflateBound(&z, static_cast<uLong>(std::max<int64_t>(count, 0)));
  out.resize(bound);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(std::max<int64_t>(count, 0));
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  // A negative rc is zlib's own error code; any other result short of Z_STREAM_END is reported as
  // Z_BUF_ERROR.
  if (rc != Z_STREAM_END) ZCompressCheck(rc < 0 ? rc : Z_BUF_ERROR);
  out.resize(z.total_out);
  return out;
}

void PutUtf16(uint8_t* target, StringView s) {
  for (Char c : s) {
    *target++ = static_cast<uint8_t>(c & 0xFF);
    *target++ = static_cast<uint8_t>(c >> 8);
  }
}

}  // namespace

// ---- memory -------------------------------------------------------------------------------------

TzelBuffer::TzelBuffer() = default;

TzelBuffer::~TzelBuffer() { Clear(); }

void TzelBuffer::Reallocate(int64_t capacity) {
  if (capacity > kMaxCapacity) throw EzelException(msg::SzelBufferTooLarge);
  const int64_t count = Count();
  // realloc on a null FSOB allocates a new block and otherwise keeps the data. FEOD and FEOB are
  // rebuilt from the saved count because the block can move.
  void* block = std::realloc(FSOB, static_cast<size_t>(capacity));
  if (!block) throw std::bad_alloc();
  FSOB = static_cast<uint8_t*>(block);
  FEOD = FSOB + count;
  FEOB = FSOB + capacity;
}

void TzelBuffer::Grow(int64_t count, bool moveEOD) {
  if (count <= 0) return;
  if (count >= FEOB - FEOD) {
    if (count > kMaxCapacity) throw EzelException(msg::SzelBufferTooLarge);
    // The new capacity is the current Size plus count rounded down to a multiple of 2048, plus
    // 4096. For count 5000 that adds 4096 + 4096 = 8192. The growth happens when the free room is
    // not larger than count.
    Reallocate(Size() + count / 2048 * 2048 + 4096);
  }
  if (moveEOD) FEOD += count;
}

void TzelBuffer::Append(const uint8_t* data, int64_t count) {
  if (count <= 0) return;
  if (Inside(data, FSOB, FEOB)) {  // our own bytes: copy them before the block may move
    // Copied before Grow, since Grow can move the block and leave data pointing at freed memory.
    const TBytes copy(data, data + count);
    Append(copy.data(), count);
    return;
  }
  Grow(count);
  std::memcpy(FEOD, data, static_cast<size_t>(count));
  FEOD += count;
  FChanged = true;
}

void TzelBuffer::AppendUtf16(StringView s) {
  if (s.empty()) return;
  // Each UTF-16 character takes two bytes, written low byte first by PutUtf16.
  const auto count = static_cast<int64_t>(s.size()) * 2;
  Grow(count);
  PutUtf16(FEOD, s);
  FEOD += count;
  FChanged = true;
}

void TzelBuffer::ClearData() {
  // Keeps the block and its capacity; only the data end moves back.
  FEOD = FSOB;
  FChanged = true;
}

void TzelBuffer::Clear() {
  // After this FSOB is null, so AsString, RowCount and SameString answer their empty results.
  std::free(FSOB);
  FSOB = FEOD = FEOB = nullptr;
}

void TzelBuffer::Attach(TMemBlock data, int64_t size) {
  Clear();
  // A null block or zero size leaves the buffer empty.
  if (size == 0 || !data) return;
  // Any existing block has already been freed by the Clear call above.
  if (size < 0 || size > kMaxCapacity) throw EzelException(msg::SzelBufferTooLarge);
  FSOB = data.release();  // the buffer owns the block now and frees it in Clear
  // The data fills the whole attached block, so the next write must grow it first.
  FEOD = FEOB = FSOB + size;
}

void TzelBuffer::Detach(TMemBlock& data, int64_t& size) {
  size = Count();
  // The block handed out may be larger than size, because the capacity past FEOD is not reported.
  data.reset(FSOB);  // the caller owns the block now
  FSOB = FEOD = FEOB = nullptr;
}

// ---- writing ------------------------------------------------------------------------------------

void TzelBuffer::Write(const uint8_t* buffer, int64_t count) { Append(buffer, count); }
void TzelBuffer::Write(StringView s) { AppendUtf16(s); }

void TzelBuffer::Write(StringView s, Char comma) {
  AppendUtf16(s);
  // The separator is written as one more UTF-16 character after the text.
  AppendUtf16(StringView(&comma, 1));
}

void TzelBuffer::Write(std::string_view bytes) {
  Append(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int64_t>(bytes.size()));
}

void TzelBuffer::Write(const TBytes& bytes) { Append(bytes.data(), static_cast<int64_t>(bytes.size())); }
void TzelBuffer::Write(int32_t value) { AppendUtf16(IntToStr(value)); }
void TzelBuffer::Write(TDateTime date, StringView format) { AppendUtf16(FormatDateTime(format, date)); }

void TzelBuffer::Write(StringView format, std::initializer_list<FormatArg> args) {
  AppendUtf16(Format(format, args));
}

void TzelBuffer::Writeln() { AppendUtf16(u"\r\n"); }

void TzelBuffer::Writeln(StringView s) {
  AppendUtf16(s);
  AppendUtf16(u"\r\n");
}

void TzelBuffer::Writeln(StringView format, std::initializer_list<FormatArg> args) {
  AppendUtf16(Format(format, args));
  AppendUtf16(u"\r\n");
}

void TzelBuffer::WriteData(uint8_t b) { Append(&b, 1); }

// ---- reading ------------------------------------------------------------------------------------

String TzelBuffer::AsString() const {
  // A null block gives an empty string; otherwise the bytes are decoded as UTF-16 little-endian.
  return FSOB ? Utf16LEToString(FSOB, static_cast<size_t>(CharCount() * 2)) : String();
}

int32_t TzelBuffer::RowCount() const {
  if (!FSOB) return 0;
  // Counts the bytes equal to 13 across the data, so each Writeln's CR adds one row.
  return static_cast<int32_t>(std::count(FSOB, FEOD, uint8_t(13)));
}

bool TzelBuffer::SameString(StringView s) const {
  return SameString(s.data(), static_cast<int32_t>(s.size()));
}

bool TzelBuffer::SameString(const Char* s, int32_t length) const {
  // Lengths are compared first: the buffer must hold exactly two bytes per character.
  if (!s || !FSOB || length < 0 || Count() != int64_t(length) * 2) return false;
  for (int32_t i = 0; i < length; ++i)
    if (FSOB[2 * i] != (s[i] & 0xFF) || FSOB[2 * i + 1] != (s[i] >> 8)) return false;
  return true;
}

TStream& TzelBuffer::PointerStream() {
  if (!FPointerStream) {
    // Created on first use and then kept. Later calls repoint it whenever the block has moved or
    // the count has changed.
    FPointerStream = New<TBufferPointerStream>(FSOB, Count());
  } else if (FPointerStream->Memory() != FSOB || FPointerStream->Size() != Count()) {
    static_cast<TBufferPointerStream&>(*FPointerStream).Repoint(FSOB, Count());
  }
  return *FPointerStream;
}

String TzelBuffer::MD5() const {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  static const uint8_t kNothing = 0;
  // kNothing gives EVP_Digest a valid pointer when the buffer has no block; the length passed is
  // then 0.
  if (EVP_Digest(FSOB ? FSOB : &kNothing, static_cast<size_t>(Count()), digest, &length, EVP_md5(),
                 nullptr) != 1)
    throw EzelException(msg::SzelDigestFailed);
  // The digest is returned as lowercase hex text.
  return LowerCase(BytesToHexText(digest, static_cast<int32_t>(length)));
}

// ---- conversions --------------------------------------------------------------------------------

TBytes TzelBuffer::AsHex() const {
  Scoped<TBytesStream> out;
  if (Count() > 0) {
    // The cipher stream writes its hex form into out; an empty buffer gives empty bytes.
    auto hex = New<THexExCipherStream>(&out, cyEncrypt, cimWrite);
    hex->WriteBuffer(FSOB, Count());
  }
  return out.Bytes();
}

void TzelBuffer::SetAsHex(const TBytes& hex) {
  Clear();
  // The buffer is cleared first, so an empty hex input leaves it empty.
  if (hex.empty()) return;
  Scoped<TBytesStream> out;
  auto decoder = New<THexExCipherStream>(&out, cyDecrypt, cimWrite);
  decoder->WriteBuffer(hex);
  Write(out.Bytes());
}

String TzelBuffer::AsBase64() const { return EncodeBase64(FSOB, Count()); }

void TzelBuffer::SetAsBase64(StringView text) {
  Clear();
  // The decoded bytes replace the old content; an empty text leaves the buffer empty.
  if (!text.empty()) Write(DecodeBase64(text));
}

namespace {
TMemBlock AllocBlock(int64_t size) {
  if (size > kMaxCapacity) throw EzelException(msg::SzelBufferTooLarge);
  // Uses malloc because the buffer later resizes the block with realloc and frees it with free.
  TMemBlock block(static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size))));
  if (!block) throw std::bad_alloc();
  return block;
}
}  // namespace

void TzelBuffer::ConvertStringToAnsi() {
  const AnsiString ansi = StringToAnsi(AsString());
  // A conversion that yields nothing leaves the buffer freed and empty.
  if (ansi.empty()) {
    Clear();
    return;
  }
  TMemBlock block = AllocBlock(static_cast<int64_t>(ansi.size()));
  std::memcpy(block.get(), ansi.data(), ansi.size());
  // The block is exactly as large as the text, so the buffer ends up full with no spare room.
  Attach(std::move(block), static_cast<int64_t>(ansi.size()));
}

void TzelBuffer::ConvertUtf8ToString() {
  if (Count() == 0) return;
  const String text = Utf8ToString(std::string_view(reinterpret_cast<const char*>(FSOB), size_t(Count())));
  if (text.empty()) {
    Clear();
    return;
  }
  // The block holds the larger of the old byte count and the new character count, times two.
  // Example: 6 UTF-8 bytes that give 4 characters need a capacity of 12, of which 8 bytes are
  // data.
  const int64_t capacity = std::max<int64_t>(Count(), static_cast<int64_t>(text.size())) * 2;
  TMemBlock block = AllocBlock(capacity);
  PutUtf16(block.get(), text);
  Attach(std::move(block), capacity);
  // Attach set FEOD to the end of the block; this moves it back to the real data length.
  FEOD = FSOB + text.size() * 2;
}

// ---- files and streams --------------------------------------------------------------------------

void TzelBuffer::SaveToStream(TStream& stream) const {
  // An empty buffer writes nothing to the stream.
  if (Count() > 0) stream.WriteBuffer(FSOB, Count());
}

void TzelBuffer::SaveToFile(const String& fileName) const { SaveBytesToFile(FSOB, Count(), fileName); }

void TzelBuffer::SaveToFileUTF8(const String& fileName) const {
  // The UTF-8 byte order mark comes before the converted text.
  TBytes bytes{0xEF, 0xBB, 0xBF};
  const std::string utf8 = StringToUtf8(AsString());
  bytes.insert(bytes.end(), utf8.begin(), utf8.end());
  SaveBytesToFile(bytes.data(), static_cast<int64_t>(bytes.size()), fileName);
}

void TzelBuffer::LoadFromStream(TStream& stream) {
  constexpr int64_t kBlock = 8192;
  for (;;) {
    // Reserves room for a whole block, then reads straight into the tail at FEOD.
    Grow(kBlock);
    const int64_t n = stream.Read(FEOD, kBlock);
    if (n > 0) {
      FEOD += n;
      FChanged = true;
    }
    // The first short read ends the loop, so a stream that returns less than a block before its
    // end stops loading early.
    if (n < kBlock) break;
  }
}

void TzelBuffer::LoadFromFile(const String& fileName) {
  // The file is opened for reading with fmShareExclusive while it loads.
  Scoped<TFileStream> file(fileName, fmOpenRead | fmShareExclusive);
  LoadFromStream(file);
}

Owned<TFileStream> RewriteFileStream(const String& fileName) { return New<TFileStream>(fileName, fmCreate); }

// ---- compression --------------------------------------------------------------------------------

void TzelBuffer::Compress(const uint8_t* data, int64_t length) {
  if (length <= 0) return;
  if (Inside(data, FSOB, FEOB)) {
    const TBytes copy(data, data + length);
    Compress(copy.data(), length);
    return;
  }
  z_stream z{};
  ZCompressCheck(deflateInit(&z, Z_DEFAULT_COMPRESSION));
  auto end = OnScopeExit([&z]() noexcept { deflateEnd(&z); });
  const uLong bound = deflateBound(&z, static_cast<uLong>(length));
  // Reserves the worst-case size at the tail; FEOD moves only by the byte count deflate reports.
  Grow(static_cast<int64_t>(bound));
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(length);
  z.next_out = FEOD;
  z.avail_out = static_cast<uInt>(bound);
  const int rc = deflate(&z, Z_FINISH);
  if (rc != Z_STREAM_END) ZCompressCheck(rc < 0 ? rc : Z_BUF_ERROR);
  // Only the compressed bytes are counted; the rest of the reserved room stays free capacity.
  FEOD += z.total_out;
  FChanged = true;
}

void TzelBuffer::Compress(StringView text) {
  if (text.empty()) return;
  // Compresses the UTF-16 little-endian bytes, the form DecompressTo() decodes back into a string.
  const TBytes bytes = StringToUtf16LE(text);
  Compress(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TzelBuffer::DecompressFrom(TStream& source) {
  // Steps start at 2048 bytes and grow to at most 1 MiB, all landing directly in the buffer's
  // tail.
  Inflate(
      source, 2048, int64_t(1) << 20, FDecompressLimit,
      [this](int64_t want) {
        // Reserves room at the tail without moving FEOD, then hands out the current data end.
        Grow(want);
        return FEOD;
      },
      [this](int64_t got) {
        // A step that inflated nothing leaves the data end and the FChanged flag as they were.
        if (got <= 0) return;
        FEOD += got;
        FChanged = true;
      });
}

void TzelBuffer::Decompress(const uint8_t* data, int64_t length) {
  if (length <= 0) return;
  if (Inside(data, FSOB, FEOB)) {
    const TBytes copy(data, data + length);
    Decompress(copy.data(), length);
    return;
  }
  // Wraps the input in a stream without copying it, so it must stay valid until Inflate returns.
  Scoped<TPointerStream> source(data, length);
  DecompressFrom(source);
}

void TzelBuffer::Decompress(TStream& stream) { DecompressFrom(stream); }

void TzelBuffer::CompressToStream(TStream& stream, bool gzip) const {
  // The whole data is compressed in one call; gzip chooses the gzip wrapper, otherwise a zlib one.
  const TBytes packed = Deflate(FSOB, Count(), gzip ? zwbGzip : zwbZlib);
  stream.WriteBuffer(packed);
}

void TzelBuffer::CompressToFile(const String& fileName, bool gzip) const {
  const TBytes packed = Deflate(FSOB, Count(), gzip ? zwbGzip : zwbZlib);
  SaveBytesToFile(packed.data(), static_cast<int64_t>(packed.size()), fileName);
}

namespace {

TBytes InflateToBytes(const uint8_t* data, int64_t count, int64_t limit) {
  TBytes out;
  if (count <= 0) return out;
  Scoped<TPointerStream> source(data, count);
  int64_t used = 0;
  Inflate(
      source, 2048, int64_t(1) << 20, limit,
      [&](int64_t want) {
        // Each step enlarges out to hold the new bytes after those already used.
        out.resize(static_cast<size_t>(used + want));
        return out.data() + used;
      },
      [&](int64_t got) { used += got; });
  // Drops the room reserved by the last step that inflated fewer bytes than it wanted.
  out.resize(static_cast<size_t>(used));
  return out;
}

}  // namespace

String TzelBuffer::DecompressTo() const {
  // The inflated bytes are read as UTF-16 little-endian text.
  return Utf16LEToString(InflateToBytes(FSOB, Count(), FDecompressLimit));
}

void TzelBuffer::DecompressTo(TStream& stream) const {
  if (Count() <= 0) return;
  constexpr int64_t kBlock = int64_t(1) << 20;
  // One 1 MiB block is reused for every step, because each step's bytes are written to the stream
  // before the next one.
  TBytes block(static_cast<size_t>(kBlock));
  Scoped<TPointerStream> source(FSOB, Count());
  // Because firstStep equals maxStep, every step wants the whole block, or less near the limit, so
  // the reserve ignores its argument.
  Inflate(
      source, kBlock, kBlock, FDecompressLimit, [&](int64_t) { return block.data(); },
      [&](int64_t got) {
        if (got > 0) stream.WriteBuffer(block.data(), got);
      });
}

void TzelBuffer::DecompressTo(const String& fileName) const {
  const TBytes bytes = InflateToBytes(FSOB, Count(), FDecompressLimit);
  SaveBytesToFile(bytes.data(), static_cast<int64_t>(bytes.size()), fileName);
}

// ---- Base64 -------------------------------------------------------------------------------------

namespace {

constexpr char16_t kAlphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 0..63 for a character of the alphabet, 64 for "=", -1 for anything else.
constexpr int Base64Value(Char c) {
  if (c >= u'A' && c <= u'Z') return c - u'A';
  if (c >= u'a' && c <= u'z') return c - u'a' + 26;
  if (c >= u'0' && c <= u'9') return c - u'0' + 52;
  if (c == u'+') return 62;
  if (c == u'/') return 63;
  if (c == u'=') return 64;
  return -1;
}

// Base64Value of the ASCII characters.
constexpr std::array<int8_t, 128> kBase64Table = [] {
  std::array<int8_t, 128> table{};
  // Built at compile time; the fast decode path indexes it only after checking that each character
  // is below 128.
  for (int c = 0; c < 128; ++c) table[size_t(c)] = int8_t(Base64Value(Char(c)));
  return table;
}();

}  // namespace

String EncodeBase64(const void* data, int64_t count) {
  if (count <= 0 || !data) return String();
  const auto* p = static_cast<const uint8_t*>(data);
  String out;
  // Every three bytes, or part of three, become four characters: a count of 4 reserves 8.
  out.reserve(static_cast<size_t>((count + 2) / 3 * 4));
  int64_t i = 0;
  for (; i + 3 <= count; i += 3) {
    // Packs three bytes into 24 bits and emits four 6-bit indexes, most significant first.
    const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One leftover byte gives two characters plus "=="; two leftover bytes give three characters
  // plus "=".
  if (count - i == 1) {
    const uint32_t v = uint32_t(p[i]) << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += u"==";
  } else if (count - i == 2) {
    const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += u'=';
  }
  return out;
}

String EncodeBase64String(StringView text) {
  const TBytes bytes = StringToUtf16LE(text);
  return EncodeBase64(bytes.data(), static_cast<int64_t>(bytes.size()));
}

TBytes DecodeBase64(StringView text) {
  // Three bytes for each full group of four characters, plus three spare, sized before any
  // character is checked.
  TBytes out(text.size() / 4 * 3 + 3);
  // Groups of four alphabet characters, the whole text but its last group in the usual case,
  // through a table; the first group with anything else goes on below.
  size_t i = 0, n = 0;
  for (; i + 4 <= text.size(); i += 4) {
    const Char c0 = text[i], c1 = text[i + 1], c2 = text[i + 2], c3 = text[i + 3];
    // Any character of 128 or above leaves the fast path before it could index the table.
    if ((c0 | c1 | c2 | c3) >= 128) break;
    const int v0 = kBase64Table[c0], v1 = kBase64Table[c1], v2 = kBase64Table[c2], v3 = kBase64Table[c3];
    if (((v0 | v1 | v2 | v3) & ~63) != 0) break;  // "=" (64) or outside the alphabet (-1)
    const uint32_t v = uint32_t(v0) << 18 | uint32_t(v1) << 12 | uint32_t(v2) << 6 | uint32_t(v3);
    out[n] = uint8_t(v >> 16);
    out[n + 1] = uint8_t(v >> 8);
    out[n + 2] = uint8_t(v);
    n += 3;
  }
  // Trims out to the bytes the fast path wrote; the slow path below appends the rest.
  out.resize(n);
  while (i < text.size()) {
    uint32_t values[4] = {0, 0, 0, 0};
    int collected = 0, digits = 0;
    bool padded = false;
    // Collects four values, skipping characters with no value, so a group can span line breaks.
    while (collected < 4 && i < text.size()) {
      const int v = Base64Value(text[i++]);
      if (v < 0) continue;  // line breaks, blanks and other characters are skipped
      if (v == 64)
        padded = true;
      else if (!padded)
        ++digits;
      // A "=" adds a zero value, and only digits before the first "=" count toward the bytes kept.
      values[collected++] = v == 64 ? 0 : uint32_t(v);
    }
    // Nothing but skipped characters remained, so there is no group to add.
    if (collected == 0) break;
    const uint32_t v = values[0] << 18 | values[1] << 12 | values[2] << 6 | values[3];
    const uint8_t bytes[3] = {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    // Example: "QQ==" leaves the fast path at its "=", then gives 2 digits here, so 2 * 6 / 8 = 1
    // byte is kept. A group with only 1 digit keeps nothing.
    const int take = digits * 6 / 8;  // 4 digits 3 bytes, 3 digits 2, 2 digits 1
    out.insert(out.end(), bytes, bytes + take);
  }
  return out;
}

String DecodeBase64String(StringView text) {
  try {
    // Any std::exception from decoding or conversion gives an empty string instead.
    return Utf16LEToString(DecodeBase64(text));
  } catch (const std::exception&) {
    return String();
  }
}

}  // namespace vantrel
