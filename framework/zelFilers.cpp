/*
 * Reads and writes text records through a stream, as UTF-16 code units stored little-endian.
 * TzelFiler adapts the stream it gets (used as is when already buffered, otherwise wrapped), and
 * holds the header lines, the entity table and a read buffer; a pass is Start, DoProcess, Stop,
 * and Process runs all three. TzelfWriter gathers units in its own buffer and flushes them to the
 * stream; TzelfReader pulls them through TzelStreamBuffer under a size limit and a nesting limit.
 * TzelfRttiWriter walks an object's properties, skips those holding defaults, and then hands the
 * object to the class filers in the registry, which it caches per thread and per C++ type.
 * TzelCustomProfile loads and saves itself through these filers from streams, files, strings or
 * compressed files.
 */
#include "framework/zelFilers.h"

#include <sys/stat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "base/tavUtils.h"
#include "framework/zelClasses_logger.h"
#include "platform/Format.h"
#include "platform/RttiBuilder.h"
#include "platform/Scope.h"
#include "platform/ZStreams.h"

namespace vantrel {

namespace {

// Decides whether Char units in memory already have the stream's byte order; when they do not,
// text is converted to UTF-16LE bytes on each write and the buffer's direct views are turned off.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

}  // namespace

// ---- TzelFiler ----------------------------------------------------------------------------------

TzelFiler::TzelFiler(TStream& stream) { Attach(&stream, nullptr); }

// A null stream is refused here, before Attach could wrap it.
TzelFiler::TzelFiler(Owned<TStream> stream) {
  if (!stream) throw EzelException(msg::SzelStreamNil);
  // The raw pointer is taken first because the move on the next line empties `stream`.
  TStream* const raw = stream.get();
  Attach(raw, std::move(stream));
}

// The filer owns the file stream, which is opened for reading with writers shut out, through the
// Owned constructor above.
TzelFiler::TzelFiler(const String& fileName)
    : TzelFiler(Owned<TStream>(New<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite))) {}

// Three cases. A stream that is already a TquBufferStream is used directly, and kept if owned. An
// owned plain stream is handed to a wrapper that frees it. A borrowed plain stream gets a
// non-owning wrapper kept in FWrapper. The header, the entity table and the read buffer are then
// built on whichever stream FStream ends up as.
void TzelFiler::Attach(TStream* stream, Owned<TStream> owned) {
  if (auto* buffered = dynamic_cast<TquBufferStream*>(stream)) {
    FStream = buffered;
    FOwnedStream = std::move(owned);
  } else if (owned) {
    // The wrapper frees the stream, the filer frees the wrapper.
    auto wrapper = New<TquWrapperStream>(owned.release(), u"\n", true);  // the wrapper owns it now
    // The pointer is read before the move into FOwnedStream, which leaves `wrapper` empty.
    FStream = wrapper.get();
    FOwnedStream = std::move(wrapper);
  } else {
    FWrapper = New<TquWrapperStream>(stream, u"\n", false);
    FStream = FWrapper.get();
  }
  FHeader = New<TStringList>();
  FEntities = New<TzelEntities>();
  FBuffer = New<TzelStreamBuffer>(FStream);
}

// Init runs only after the base class has finished its own construction step.
void TzelFiler::AfterConstruction() {
  TzelObject::AfterConstruction();
  Init();
}

// The buffer was built on FStream, and FWrapper or FOwnedStream owns that stream, so the buffer
// goes first and never outlives it.
void TzelFiler::BeforeDestruction() noexcept {
  FBuffer.reset();
  FWrapper.reset();
  FOwnedStream.reset();
  TzelObject::BeforeDestruction();
}

// A second Start without a Stop throws. The entity table is rebuilt on each start, so a changed
// FMultiLine applies to the next pass. The header is handled before the subclass's DoStart.
void TzelFiler::Start() {
  if (FActive) throw EzelException(msg::SzelFileAlreadyOpened);
  FActive = true;
  FEntities->Clear();
  InitEntities();
  if (FUseHeader) ProcessHeader();
  DoStart();
}

// The guard clears FActive on the way out even when DoStop throws, so a later Start is still
// possible.
void TzelFiler::Stop() {
  if (!FActive) throw EzelException(msg::SzelFileAlreadyClosed);
  struct TDeactivate {
    bool& Active;
    ~TDeactivate() { Active = false; }
  } deactivate{FActive};
  DoStop();
}

// If Start itself throws, no Stop runs. If DoProcess throws, Stop is still tried so the filer
// becomes inactive, and the DoProcess exception is rethrown in place of any exception from Stop.
void TzelFiler::Process(TObject* sender, TObject* data) {
  Start();
  try {
    DoProcess(sender, data);
  } catch (...) {
    try {
      Stop();
    } catch (...) {
      // The first failure is the one the caller hears about.
    }
    throw;
  }
  Stop();
}

// '&' and the apostrophe are always escaped in both directions. Line ends become entities only in
// single-line mode, and multi-line text keeps its breaks raw. The brackets and the semicolon are
// only decoded: writing leaves them as they are, and reading turns their entities back.
void TzelFiler::InitEntities() {
  const TEntityRenderWays both{erwEncode, erwDecode};
  const TEntityRenderWays decodeOnly{erwDecode};
  FEntities->Add(u"&and&", u"&", both);
  FEntities->Add(u"&apos&", u"'", both);
  if (!FMultiLine) {
    FEntities->Add(u"&weof&", u"\r\n", both);
    FEntities->Add(u"&ueof&", u"\n", both);
    FEntities->Add(u"&eol&", u"\n", both);
    FEntities->Add(u"&meol&", u"\r", both);
  }
  FEntities->Add(u"&null&", String(1, u'\0'), both);
  FEntities->Add(u"&obkt&", u"{", decodeOnly);
  FEntities->Add(u"&cbkt&", u"}", decodeOnly);
  FEntities->Add(u"&scln&", u";", decodeOnly);
}

// A private table with the line-end entities alone, so the header text fits on one line whatever
// FMultiLine is.
String TzelFiler::EncodeLineEnds(StringView text) {
  Scoped<TzelEntities> table;
  const TEntityRenderWays both{erwEncode, erwDecode};
  table.Add(u"&weof&", u"\r\n", both);
  table.Add(u"&ueof&", u"\n", both);
  table.Add(u"&eol&", u"\n", both);
  table.Add(u"&meol&", u"\r", both);
  return table.RenderText(text, erwEncode);
}

// Reverses EncodeLineEnds with the same four line-end entities.
String TzelFiler::DecodeLineEnds(StringView text) {
  Scoped<TzelEntities> table;
  const TEntityRenderWays both{erwEncode, erwDecode};
  table.Add(u"&weof&", u"\r\n", both);
  table.Add(u"&ueof&", u"\n", both);
  table.Add(u"&eol&", u"\n", both);
  table.Add(u"&meol&", u"\r", both);
  return table.RenderText(text, erwDecode);
}

// For a wrapped stream this is the caller's stream inside the wrapper; a buffered stream given
// directly is returned itself.
TStream* TzelFiler::DataStream() const {
  if (auto* wrapper = dynamic_cast<TquWrapperStream*>(FStream)) return wrapper->Stream();
  return FStream;
}

// Null when the data stream is not a memory stream.
TCustomMemoryStream* TzelFiler::DataMemoryStream() const {
  return dynamic_cast<TCustomMemoryStream*>(DataStream());
}

void TzelFiler::SetHeader(const TStrings& lines) { FHeader->Assign(lines); }

// ---- TzelfWriter --------------------------------------------------------------------------------

void TzelfWriter::WritelnText(StringView value, bool encode) {
  // The line end is the one DoStart took from the stream, and it is never encoded.
  WriteText(value, encode);
  Put(FLineEnd);
}

// Text with nothing to escape is put as one piece. Otherwise the renderer passes each plain
// stretch and each entity straight to Put, without building the whole encoded string.
void TzelfWriter::PutEncoded(StringView value) {
  if (Entities().IsPlain(value, erwEncode)) {
    Put(value);
    return;
  }
  // Straight into the buffer: a long text is copied once.
  Entities().RenderTextPieces(value, erwEncode, [this](StringView piece) { Put(piece); });
}

// Nothing checks for room here: FCount + count must not exceed the buffer's capacity.
void TzelfWriter::PutLong(const Char* text, size_t count) {
  std::memcpy(FOut.get() + FCount, text, count * sizeof(Char));
  FCount += count;
}

// Pending units are flushed first so the order on the stream holds. A text of up to kFlushChars
// units then fits the empty buffer, and a longer one bypasses the buffer and goes straight to the
// stream.
void TzelfWriter::PutLarge(const Char* text, size_t count) {
  Flush();
  if (count <= kFlushChars) {
    Put(text, count);
  } else {
    WriteToStream(text, count);
  }
}

// Fills the buffer up to kFlushChars and flushes whenever it is full. Example: with FCount at
// kFlushChars - 3 and count 10, three blanks fill the buffer, the next pass flushes, and seven
// blanks follow.
void TzelfWriter::PutManyBlanks(size_t count) {
  while (count > 0) {
    if (FCount == kFlushChars) Flush();
    const size_t n = std::min(count, kFlushChars - FCount);
    Char* const out = FOut.get() + FCount;
    for (size_t i = 0; i < n; ++i) out[i] = u' ';
    FCount += n;
    count -= n;
  }
}

// 24 chars hold any int64 (at most 19 digits and a sign); to_chars gives ASCII, and each char
// widens to one unit.
void TzelfWriter::WriteInteger(int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  Char wide[24];
  const auto count = static_cast<size_t>(end - digits);
  for (size_t i = 0; i < count; ++i) wide[i] = static_cast<Char>(digits[i]);
  Put(wide, count);
}

// A uint64 has at most 20 digits, so 24 chars are enough.
void TzelfWriter::WriteUnsigned(uint64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  Char wide[24];
  const auto count = static_cast<size_t>(end - digits);
  for (size_t i = 0; i < count; ++i) wide[i] = static_cast<Char>(digits[i]);
  Put(wide, count);
}

namespace {

using UInt128 = unsigned __int128;

// 10^0 .. 10^21.
const UInt128* Powers10() {
  // Built once, on first use. 10^21 < 2^70, and a 53-bit mantissa times 10^21 stays below 2^123,
  // so the products below fit in 128 bits.
  static const auto* table = [] {
    auto* powers = new UInt128[22];  // lives for the whole run
    powers[0] = 1;
    for (int32_t i = 1; i < 22; ++i) powers[i] = powers[i - 1] * 10;
    return powers;
  }();
  return table;
}

// "00" .. "99".
constexpr auto kDigitPairs = [] {
  // Pair i sits at offsets 2i and 2i+1; for 42 these are '4' and '2'.
  std::array<char, 200> pairs{};
  for (size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// 10^-5 .. 10^15 as doubles: the integer digits of a magnitude, found by comparison (checked
// exactly afterwards).
constexpr double kDecades[] = {1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0,  1e1,  1e2,  1e3,  1e4, 1e5,
                               1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The 15 significant digits of |value| rounded to nearest (ties to even, as the library's
// formatting does) and the count of its integer digits, from the exact binary value: |value| =
// mantissa x 2^-shift, scaled by a power of ten in 128-bit integers. False outside 1e-5 .. 1e15,
// where the number takes the exponent form (or is too small for the integers).
bool Digits15(double value, uint64_t& digits, int32_t& intDigits) {
  const double magnitude = std::fabs(value);
  // NaN fails both comparisons and returns false too.
  if (!(magnitude >= 1e-5 && magnitude < 1e15)) return false;
  // A normal number (the range above): the 53-bit significand with its hidden bit, and
  // magnitude = mantissa x 2^(biased exponent - 1075).
  const auto bits = std::bit_cast<uint64_t>(magnitude);
  // Inside 1e-5 .. 1e15 every number is normal, so the hidden bit is always set.
  const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  const auto biased = static_cast<int32_t>(bits >> 52);
  // Example: 1.0 has biased exponent 1023, so shift is 52 and mantissa is 2^52.
  const int32_t shift = 1075 - biased;  // magnitude = mantissa / 2^shift
  // Inside the accepted range shift lies between 3 (values near 1e15 < 2^50) and 69 (1e-5 >=
  // 2^-17).
  if (shift <= 0 || shift >= 120) return false;
  // magnitude in [10^(k-1), 10^k): started near log10(2^(biased - 1023)), then settled by
  // comparison.
  int32_t k = std::clamp(((biased - 1023) * 1233 >> 12) + 1, -4, 15);
  while (k > -4 && magnitude < kDecades[k + 4]) --k;
  while (k < 15 && magnitude >= kDecades[k + 5]) ++k;
  const UInt128* const powers = Powers10();
  const UInt128 kLow = powers[14], kHigh = powers[15];
  UInt128 scaled = 0;
  // mantissa x 10^(15-k) / 2^shift must have exactly 15 integer digits. A k that the double
  // comparisons left off by one is moved, with at most three tries. For 1.0, 2^52 x 10^14 >> 52 is
  // 10^14, which is kLow, so the loop ends at once.
  for (int32_t tries = 0;; ++tries) {
    if (tries == 3 || 15 - k < 0 || 15 - k > 21) return false;
    scaled = static_cast<UInt128>(mantissa) * powers[15 - k];
    const UInt128 whole = scaled >> shift;
    if (whole < kLow)
      --k;
    else if (whole >= kHigh)
      ++k;
    else
      break;
  }
  // The bits shifted out decide the rounding: above one half rounds up, and exactly one half
  // rounds up only on an odd last digit.
  UInt128 whole = scaled >> shift;
  const UInt128 rest = scaled - (whole << shift);
  const UInt128 half = static_cast<UInt128>(1) << (shift - 1);
  if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
  // Rounding 999999999999999.5-like digits up to 10^15 gives 16 digits; they become 10^14 with one
  // more integer digit.
  if (whole == kHigh) {
    whole = kLow;
    ++k;
  }
  digits = static_cast<uint64_t>(whole);
  intDigits = k;
  // A carry that made k 16 leaves the value at 1e15 or more, which takes the exponent form.
  return k <= 15;
}

}  // namespace

// Example 12.5: Digits15 gives 125000000000000 and exponent 2, and the trimmed count is 3. The
// else branch copies "12", then the separator, then one digit, giving "12.5". Example 0.00123: the
// exponent is -2, so the output is "0.", two of the copied zeros, then "123".
void TzelfWriter::WriteFloat(double value) {
  // The plain form straight into the buffer; zero, NAN, INF and the exponent form (rare in a
  // record) take FloatToStr itself.
  uint64_t number = 0;
  int32_t exponent = 0;  // |value| = 0.digits x 10^exponent
  if (!Digits15(value, number, exponent)) {
    Put(FloatToStr(value));
    return;
  }
  // Two digits a step from a table, the upper seven and the lower eight digits apart: two short
  // chains of 32-bit divisions instead of one of fifteen 64-bit ones.
  char digits[16];
  int32_t count = 15;
  // number < 10^15, so high has at most 7 digits and low exactly 8 (with leading zeros).
  auto high = static_cast<uint32_t>(number / 100000000);
  auto low = static_cast<uint32_t>(number % 100000000);
  // Writes digits[7..14] from low, two at a time from the right.
  for (int32_t i = 13; i >= 7; i -= 2, low /= 100)
    std::memcpy(digits + i, kDigitPairs.data() + 2 * (low % 100), 2);
  // Writes digits[1..6]; the three divisions by 100 leave high below 10 for digits[0].
  for (int32_t i = 5; i >= 1; i -= 2, high /= 100)
    std::memcpy(digits + i, kDigitPairs.data() + 2 * (high % 100), 2);
  digits[0] = static_cast<char>('0' + high);
  while (count > 0 && digits[count - 1] == '0') --count;
  // The digits widened once, '0' after the fifteenth: every piece below is a copy of a fixed 16
  // units into room enough, the position then moved by the piece's true length.
  digits[15] = '0';
  Char wide[32];
#if defined(__SSE2__)
  const __m128i narrow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits));
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(wide), _mm_unpacklo_epi8(narrow, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(wide + 8), _mm_unpackhi_epi8(narrow, zero));
  const __m128i zeros = _mm_set1_epi16(static_cast<int16_t>(u'0'));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(wide + 16), zeros);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(wide + 24), zeros);
#else
  for (size_t i = 0; i < 16; ++i) wide[i] = static_cast<Char>(digits[i]);
  for (size_t i = 16; i < 32; ++i) wide[i] = u'0';
#endif
  // The separator comes from the current FormatSettings, the same settings FloatToStr is called
  // with in the fallback.
  const Char separator = FormatSettings().DecimalSeparator;
  // The longest output is 33 units: a sign, 15 digits, the separator and a 16-unit copy; the
  // fractional form needs at most 23.
  Char out[48];  // sign, 15 integer digits, separator, 16 units copied after it
  size_t n = 0;
  if (value < 0) out[n++] = u'-';
  if (exponent <= 0) {  // 0.000ddd: at most four zeros (1e-5 and up)
    out[n++] = u'0';
    out[n++] = separator;
    std::memcpy(out + n, wide + 16, 4 * sizeof(Char));
    // -exponent is at most 4: 1e-5 has exponent -4 and is written "0.00001".
    n += static_cast<size_t>(-exponent);
    std::memcpy(out + n, wide, 16 * sizeof(Char));
    n += static_cast<size_t>(count);
  } else {  // the integer digits, '0' past the significant ones
    std::memcpy(out + n, wide, 16 * sizeof(Char));
    n += static_cast<size_t>(exponent);
    // No separator is written when every significant digit lies before the point.
    if (count > exponent) {
      out[n++] = separator;
      // Reads wide[exponent .. exponent+15], at most index 30, which the '0' fill past the digits
      // keeps defined.
      std::memcpy(out + n, wide + exponent, 16 * sizeof(Char));
      n += static_cast<size_t>(count - exponent);
    }
  }
  Put(out, n);
}

// On a little-endian host the Char units are already the stream's bytes; otherwise they are
// converted to UTF-16LE first.
void TzelfWriter::WriteToStream(const Char* text, size_t count) {
  if constexpr (kLittleEndian) {
    Stream()->WriteBuffer(text, static_cast<int64_t>(count * sizeof(Char)));
  } else {
    const TBytes bytes = StringToUtf16LE(StringView(text, count));
    Stream()->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
}

// FCount is reset before the write, so an exception from the stream drops only this batch.
void TzelfWriter::Flush() {
  if (FCount == 0) return;
  const size_t count = FCount;
  FCount = 0;  // a stream that raises loses this piece, not the next ones
  WriteToStream(FOut.get(), count);
}

// The line end is taken from the stream at each start, after the base class's own DoStart.
void TzelfWriter::DoStart() {
  TzelFiler::DoStart();
  FLineEnd = Stream()->EndOfLine();
}

// Buffered units reach the stream before the base class stops.
void TzelfWriter::DoStop() {
  Flush();
  TzelFiler::DoStop();
}

// Each header line ends with CR LF, and those line ends are then turned into entities. The whole
// header is written as one line between '<' and '>'.
void TzelfWriter::ProcessHeader() {
  String text;
  for (int32_t i = 0; i < Header().Count(); ++i) {
    text += Header().Strings(i);
    text += u"\r\n";
  }
  WritelnText(u"<" + EncodeLineEnds(text) + u">");
}

// ---- TzelfReader --------------------------------------------------------------------------------

int64_t TzelfReader::SizeLimit() const { return const_cast<TzelfReader*>(this)->Buffer().Limit(); }

// The limit counts chars, not bytes. The callback aborts the reader with its own message, which
// sets FAborted and throws, so the exception the buffer would raise next is never reached.
void TzelfReader::SetSizeLimit(int64_t chars) {
  Buffer().SetLimit(chars);
  Buffer().SetOnLimit(
      [this, chars] { Abort(Format(msg::SzelTextTooLarge, {static_cast<long long>(chars)})); });
}

void TzelfReader::Log(const String& line) { WriteLog(line); }

// The depth is checked before it is raised, so at most FMaxDepth levels are entered.
void TzelfReader::EnterBlock() {
  if (FDepth >= FMaxDepth) Abort(Format(msg::SzelNestedTooDeep, {FMaxDepth}));
  ++FDepth;
}

// FAborted stays set after the throw, so the reader knows it was stopped on purpose.
void TzelfReader::Abort(const String& message) {
  FAborted = true;
  throw EzelException(message);
}

// The first line up to "\n" is read, and the step consumes the newline itself. An empty line
// leaves the header as it was. Otherwise the first and last characters are dropped (a line of one
// character gives an empty text), and the line-end entities are decoded into header lines.
void TzelfReader::ProcessHeader() {
  String line;
  Buffer().ReadUntilChars(u"\n", line);
  Buffer().Step();
  if (line.empty()) return;
  line = line.size() >= 2 ? line.substr(1, line.size() - 2) : String();
  Header().SetText(DecodeLineEnds(line));
}

// ---- TzelfRttiWriter ----------------------------------------------------------------------------

namespace {

// The rules of IsDefault over a value already read.
bool DefaultValue(const TPropInfo& prop, const TPropValue& value) {
  // Without a getter there is nothing to write. Without a setter, only class and interface
  // properties go on to the tests below.
  if (!prop.HasGetter()) return true;
  const TTypeKind kind = prop.Kind();
  if (!prop.HasSetter() && kind != tkClass && kind != tkInterface) return true;
  switch (kind) {
    case tkInteger:
    case tkChar:
    case tkWChar:
    case tkEnumeration: {
      const int64_t* v = std::get_if<int64_t>(&value);
      return prop.HasDefault() && v && *v == prop.Default();
    }
    // The set counts as default only when its members, as bits, equal the declared default: {0, 2}
    // gives 5. A member at 64 or above never matches.
    case tkSet: {
      const TOrdinalSet* v = std::get_if<TOrdinalSet>(&value);
      if (!prop.HasDefault() || !v) return false;
      uint64_t bits = 0;
      for (size_t i = 0; i < v->size(); ++i) {
        if (!v->test(i)) continue;
        if (i >= 64) return false;
        bits |= uint64_t(1) << i;
      }
      return bits == static_cast<uint64_t>(prop.Default());
    }
    // Floats and currency are compared with zero; a declared default plays no part.
    case tkFloat:
      if (const double* d = std::get_if<double>(&value)) return *d == 0;
      if (const Currency* c = std::get_if<Currency>(&value)) return *c == Currency();
      return false;
    case tkString: {
      const String* s = std::get_if<String>(&value);
      return !s || s->empty();
    }
    // Object and interface properties are default only when they are unset (null).
    case tkClass: {
      TObject* const* o = std::get_if<TObject*>(&value);
      return !o || *o == nullptr;
    }
    case tkInterface: {
      const void* const* p = std::get_if<const void*>(&value);
      return !p || *p == nullptr;
    }
    case tkVariant: {
      const Variant* v = std::get_if<Variant>(&value);
      return !v || v->IsEmpty();
    }
    case tkInt64: {
      const int64_t* v = std::get_if<int64_t>(&value);
      return v && *v == 0;
    }
    case tkMethod: return false;
    default: return true;
  }
}

}  // namespace

// Reads the value through the getter and applies the rules of DefaultValue to it.
bool TzelfRttiWriter::IsDefault(const TObject& instance, const TPropInfo& prop) const {
  if (!prop.HasGetter()) return true;
  return IsDefaultValue(prop, prop.Get(instance));
}

bool TzelfRttiWriter::IsDefaultValue(const TPropInfo& prop, const TPropValue& value) const {
  return DefaultValue(prop, value);
}

// value.Prop must be set, as ReadValue does. For int64 the test is against zero, as in
// DefaultValue, while other ordinals need a declared default to be skipped.
bool TzelfRttiWriter::IsDefaultRead(const TReadValue& value) const {
  const TPropInfo& prop = *value.Prop;
  // The rules of DefaultValue for the kinds of the typed access (none of them class or interface).
  switch (value.Access) {
    case taNone: return IsDefaultValue(prop, value.Value);
    case taOrdinal:
      if (!prop.HasGetter() || !prop.HasSetter()) return true;
      if (prop.Kind() == tkInt64) return value.Ord == 0;
      return prop.HasDefault() && value.Ord == prop.Default();
    case taFloat: return !prop.HasGetter() || !prop.HasSetter() || value.Float == 0;
    case taString: return !prop.HasGetter() || !prop.HasSetter() || value.Text().empty();
  }
  return true;
}

// Builds the general value from whichever typed field ReadValue filled; taNone already holds it in
// Value.
TPropValue TzelfRttiWriter::TReadValue::Uniform() const {
  switch (Access) {
    case taOrdinal: return Ord;
    case taFloat: return Float;
    case taString: return Text();
    case taNone: break;
  }
  return Value;
}

// For strings, GetStr either returns a reference to a string it already has or fills Scratch. Str
// is set to null when the text sits in Scratch, so the common case needs no copy.
void TzelfRttiWriter::ReadValue(const TPropertyWalk& walk, const TPropInfo& prop, TReadValue& value) {
  value.Prop = &prop;
  value.Access = prop.TypedAccess();
  switch (value.Access) {
    case taOrdinal: value.Ord = walk.GetOrd(prop); return;
    case taFloat: value.Float = walk.GetFloat(prop); return;
    case taString: {
      const String& text = walk.GetStr(prop, value.Scratch);
      value.Str = &text == &value.Scratch ? nullptr : &text;
      return;
    }
    case taNone: value.Value = walk.Get(prop); return;
  }
}

void TzelfRttiWriter::WriteReadValue(TObject& instance, const TReadValue& value, bool isLast) {
  WritePropertyValue(instance, *value.Prop, value.Uniform(), isLast);
}

// This base version ignores the value already read and passes only the property to WriteProperty.
void TzelfRttiWriter::WritePropertyValue(TObject& instance, const TPropInfo& prop, const TPropValue&,
                                         bool isLast) {
  WriteProperty(instance, prop, isLast);
}

void TzelfRttiWriter::DoProcess(TObject*, TObject* data) {
  if (data) WriteRoot(*data);
}

// A pass is started when none is active; nothing here stops it. FRoot is set only for a component
// root, and it is cleared when this returns, even through an exception.
void TzelfRttiWriter::WriteRoot(TObject& root) {
  if (!Active()) Start();
  const TClassInfo* info = root.ClassInfo();
  FRoot = info && info->IsComponent() ? &root : nullptr;
  auto clearRoot = OnScopeExit([this]() noexcept { FRoot = nullptr; });
  WriteObject(root, true);
}

void TzelfRttiWriter::WriteObject(TObject& instance, bool full) {
  if (full) BeginObject(instance);
  WriteProperties(instance);
  if (full) EndObject(instance);
}

// Nesting beyond FMaxDepth throws. The level's list is made on first need, and TLevel lowers
// FDepth again however the method ends. Stored, non-default values are compacted at the front: a
// default one does not raise count, so the next value overwrites its slot. Example: values A,
// default B, C end as slots 0 = A, 1 = C, with count 2, and C written as the last.
void TzelfRttiWriter::WriteProperties(TObject& instance) {
  if (FDepth >= FMaxDepth) throw EzelException(Format(msg::SzelObjectsTooDeep, {FMaxDepth}));
  // Each level keeps the values it read in a list of its own, kept for the next object.
  if (FKept.size() <= static_cast<size_t>(FDepth)) FKept.resize(static_cast<size_t>(FDepth) + 1);
  std::vector<TReadValue>& props = FKept[static_cast<size_t>(FDepth)];
  struct TLevel {
    int32_t& Depth;
    explicit TLevel(int32_t& depth) : Depth(depth) { ++Depth; }
    ~TLevel() { --Depth; }
  } level(FDepth);
  const TClassInfo* info = instance.ClassInfo();
  int32_t kept = 0;
  if (info) {
    // Each value is read once, for the default test and for writing; the object's class is
    // checked once for the whole walk.
    const TPropertyWalk walk(instance, *info);
    size_t count = 0;
    for (const TPropInfo* prop : info->Properties()) {
      if (!prop->HasGetter() || !walk.IsStored(*prop)) continue;
      // Read into the next slot (its memory kept from the last object); left to be overwritten
      // when it holds the default.
      if (count == props.size()) props.emplace_back();
      ReadValue(walk, *prop, props[count]);
      if (!IsDefaultRead(props[count])) ++count;
    }
    kept = static_cast<int32_t>(count);
    // Indexed: writing an object property fills the next level's list, not this one.
    for (size_t i = 0; i < count; ++i) WriteReadValue(instance, props[i], i + 1 == count);
  }
  // The class filers are numbered on from the plain properties written, so their first index is
  // `kept`.
  RttiRegister().WriteClassProperties(u"", *this, instance, kept);
  if (info && info->IsComponent()) {
    // Children are listed against FRoot, which stays null unless the root is a component.
    info->GetChildren(instance, FRoot, [this](TObject* child) {
      if (child) WriteChild(*child);
    });
  }
}

// ---- TzelfRttiReader ----------------------------------------------------------------------------

void TzelfRttiReader::DoProcess(TObject*, TObject* data) {
  // A null object is ignored.
  if (data) ReadRoot(*data);
}

// Creates an object from its class name.
Owned<TObject> TzelfRttiReader::DoCreateObject(StringView className) { return CreateObjectByName(className); }

// ---- TzelStreamBuffer ---------------------------------------------------------------------------

TzelStreamBuffer::TzelStreamBuffer(TquBufferStream* stream) : TquReadWriteBuffer(stream) { Size = 64 * 1024; }

// A failing or empty read returns 0, which Ensure treats as the end of the stream.
int32_t TzelStreamBuffer::DoRead(void* buffer, int32_t count) {
  if (!Stream) return 0;
  const int64_t n = Stream->Read(buffer, count);
  return n > 0 ? static_cast<int32_t>(n) : 0;
}

// Without a stream nothing is written and 0 is returned.
int32_t TzelStreamBuffer::DoWrite(const void* buffer, int32_t count) {
  if (!Stream) return 0;
  return static_cast<int32_t>(Stream->Write(buffer, count));
}

// Ensures at least one whole code unit (two bytes) is buffered. FEnd, once set, ends all further
// reads. An odd byte left over is moved to the front so that the unit split across two reads is
// rebuilt. The limit counts chars as bytes / 2: with a limit of 100, 202 bytes read make 101 and
// throw, after the buffer has been emptied and the callback has run.
bool TzelStreamBuffer::Ensure() {
  if (Stop - Pos >= 2) return true;
  if (FEnd) return false;
  if (!Buffer) CreateBuffer();
  // Keep a byte of a split code unit at the front, then fill behind it.
  int32_t kept = 0;
  if (Stop - Pos == 1) {
    Buffer[0] = Buffer[static_cast<size_t>(Pos)];
    kept = 1;
  }
  Pos = 0;
  Stop = kept;
  while (Stop < 2) {
    const int32_t n = DoRead(Buffer.get() + Stop, Size - Stop);
    if (n <= 0) {
      FEnd = true;
      return false;
    }
    Stop += n;
    FBytesRead += n;
    if (FLimit > 0 && FBytesRead / 2 > FLimit) {
      FEnd = true;
      Pos = Stop = 0;
      if (FOnLimit) FOnLimit();
      throw EzelException(Format(msg::SzelTextTooLarge, {static_cast<long long>(FLimit)}));
    }
  }
  return true;
}

// Decodes the next unit little-endian without consuming it; false at the end of the stream.
bool TzelStreamBuffer::Peek(Char& c) {
  if (!Ensure()) return false;
  const uint8_t* p = Data();
  c = static_cast<Char>(p[0] | (p[1] << 8));
  return true;
}

// Consumes one unit, or nothing at the end of the stream.
void TzelStreamBuffer::Step() {
  if (Ensure()) Pos += 2;
}

// On a big-endian host the bytes are no native Chars, so the view is always empty; the buffer's
// units are not consumed.
StringView TzelStreamBuffer::Buffered() {
  if constexpr (!kLittleEndian) return StringView();
  if (!Ensure()) return StringView();
  // Whole code units from an even offset of the storage: aligned.
  return StringView(reinterpret_cast<const Char*>(Data()), static_cast<size_t>(Units()));
}

// Passes over units in the set, buffer by buffer. It returns at the first unit not in the set,
// leaving it unread, or at the end of the stream.
void TzelStreamBuffer::SkipChars(const TzelCharSet& chars) {
  while (Ensure()) {
    const uint8_t* p = Data();
    const int32_t units = Units();
    int32_t i = 0;
    while (i < units) {
      const Char c = static_cast<Char>(p[2 * i] | (p[2 * i + 1] << 8));
      if (!chars.Contains(c)) break;
      ++i;
    }
    Pos += 2 * i;
    if (i < units) return;
  }
}

// An empty stop set would never match, so it is refused.
bool TzelStreamBuffer::ReadUntilChars(StringView untilChars, StringView skipInChars, String& text) {
  if (untilChars.empty()) throw Exception(msg::SzelUntilStrEmpty);
  return ReadUntilChars(TzelCharSet(untilChars), TzelCharSet(skipInChars), text);
}

bool TzelStreamBuffer::ReadUntilChars(const TzelCharSet& until, const TzelCharSet& skipIn, String& text) {
  return ReadUntilChars(TzelScanClasses(until, skipIn), text);
}

namespace {

#if defined(__SSE2__)
// The number of code units from `p` (at most `units`) that hold none of the fast characters,
// counted in steps of eight.
int32_t PlainUnits(const uint8_t* p, int32_t units, const TzelScanClasses& classes) {
  // One comparison vector for each fast character, filled with that character.
  __m128i needles[TzelScanClasses::kMaxFast];
  for (int32_t k = 0; k < classes.FastCount; ++k)
    needles[k] = _mm_set1_epi16(static_cast<short>(classes.Fast[k]));
  int32_t i = 0;
  for (; i + 8 <= units; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
    __m128i hit = _mm_cmpeq_epi16(v, needles[0]);
    for (int32_t k = 1; k < classes.FastCount; ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi16(v, needles[k]));
    // Returns the offset of the first group of eight that holds a fast character, or the end of
    // the last whole group. Example: with 20 units and a hit at unit 11, it returns 8, and the
    // caller looks at units 8 to 15 one by one.
    if (_mm_movemask_epi8(hit) != 0) break;
  }
  return i;
}
#endif

}  // namespace

// Quote characters switch `inside`, and stop characters count only outside quotes. The state lives
// across refills, so a quoted stretch may span buffers. The matching unit is not consumed: i stops
// on it. Units at or above 256 never belong to a class. The result is false when the stream ends
// without a match, and then text holds everything read.
bool TzelStreamBuffer::ReadUntilChars(const TzelScanClasses& classes, String& text, bool* watched) {
  const uint8_t* const cls = classes.Class;
  bool inside = false;
  bool seen = false;
  bool matched = false;
  while (!matched && Ensure()) {
    const uint8_t* const p = Data();
    const int32_t units = Units();
    int32_t i = 0;
    while (i < units && !matched) {
      int32_t stop = units;
#if defined(__SSE2__)
      if (kLittleEndian && classes.FastCount > 0) {
        // Whole groups of eight ordinary characters are passed over; the group that holds a
        // character of a class is looked at one by one.
        i += PlainUnits(p + 2 * i, units - i, classes);
        // After one group is looked at one by one, the fast skip resumes from the next group.
        stop = std::min(units, i + 8);
      }
#endif
      for (; i < stop; ++i) {
        const Char c = static_cast<Char>(p[2 * i] | (p[2 * i + 1] << 8));
        if (c >= 256) continue;
        const uint8_t k = cls[c];
        if (k == 0) continue;
        if (k & TzelScanClasses::kWatch) seen = true;
        if (k & TzelScanClasses::kQuote) {
          inside = !inside;
        } else if (!inside && (k & TzelScanClasses::kUntil)) {
          matched = true;
          break;
        }
      }
    }
    // The stretch before the match (or the whole buffered run) joins the text.
    if constexpr (kLittleEndian) {
      // The buffer holds whole code units from an even offset of its storage: aligned.
      text.append(reinterpret_cast<const Char*>(p), static_cast<size_t>(i));
    } else {
      // On a big-endian host each unit is assembled from its two bytes into the text.
      const size_t base = text.size();
      text.resize(base + static_cast<size_t>(i));
      for (int32_t k = 0; k < i; ++k)
        text[base + static_cast<size_t>(k)] = static_cast<Char>(p[2 * k] | (p[2 * k + 1] << 8));
    }
    // Only the units appended to the text are consumed.
    Pos += 2 * i;
  }
  if (watched) *watched = seen;
  return matched;
}

// ---- registry -----------------------------------------------------------------------------------

const std::vector<const TzelRttiFilerClass*>& TRttiRegister::ServingFilers(const TObject& instance) const {
  // Which filers serve an object depends on its C++ type alone: each thread keeps the answer
  // per type, so a pass asks no filer per object. A registration empties every thread's cache.
  struct TCache {
    const TRttiRegister* Owner = nullptr;
    uint64_t Generation = 0;
    std::unordered_map<const std::type_info*, std::vector<const TzelRttiFilerClass*>> ByType;
    const std::type_info* LastType = nullptr;
    const std::vector<const TzelRttiFilerClass*>* Last = nullptr;
  };
  thread_local TCache cache;
  // Acquire pairs with the release half of the fetch_add in Register. A changed generation or
  // another registry empties this thread's map.
  const uint64_t generation = FGeneration.load(std::memory_order_acquire);
  if (cache.Owner != this || cache.Generation != generation) {
    cache.ByType.clear();
    cache.LastType = nullptr;
    cache.Owner = this;
    cache.Generation = generation;
  }
  const std::type_info* const type = &typeid(instance);
  // Consecutive objects of the same type reuse the last answer without a map lookup.
  if (type == cache.LastType) return *cache.Last;  // a list's items: one type after another
  auto found = cache.ByType.find(type);
  if (found == cache.ByType.end()) {
    std::vector<const TzelRttiFilerClass*> serving;
    for (const TzelRttiFilerClass* filerClass : FItems)
      if (Serves(filerClass->Data, u"", instance)) serving.push_back(filerClass);
    found = cache.ByType.emplace(type, std::move(serving)).first;
  }
  cache.LastType = type;
  cache.Last = &found->second;  // map nodes stay where they are
  return found->second;
}

// An empty name on either side matches any; after that, the filer's class must accept the
// instance, and a filer with no class serves nothing.
bool TRttiRegister::Serves(const TzelRttiFilerData& data, StringView propertyClassName,
                           const TObject& instance) {
  if (!(propertyClassName.empty() || data.PropertyClassName.empty() ||
        data.PropertyClassName == propertyClassName))
    return false;
  return data.PropertyClass && data.PropertyClass->IsInstance(&instance);
}

// A null class is ignored, and a class already listed is not added twice. Each addition bumps the
// generation, which empties the per-thread caches.
void TRttiRegister::Register(const TzelRttiFilerClass* filerClass) {
  if (!filerClass) return;
  // Passes read the list without a lock: it is complete before the class registry freezes.
  if (RegistryFrozen())
    throw EInvalidOperation(Format(msg::SRegistryFrozen, {u"the filer of " + filerClass->Data.PropertyName}));
  if (std::find(FItems.begin(), FItems.end(), filerClass) == FItems.end()) {
    FItems.push_back(filerClass);
    FGeneration.fetch_add(1, std::memory_order_acq_rel);
  }
}

// The cached list was built without a name, so each filer is tested again against
// propertyClassName. Each filer gets a fresh instance, and the indexes continue after the plain
// properties: with propIndex 3, two serving filers write at 3 and 4.
void TRttiRegister::WriteClassProperties(StringView propertyClassName, TzelfRttiWriter& writer,
                                         TObject& instance, int32_t propIndex) const {
  int32_t written = 0;
  const std::vector<const TzelRttiFilerClass*>& serving = ServingFilers(instance);
  for (const TzelRttiFilerClass* filerClass : serving) {
    if (!Serves(filerClass->Data, propertyClassName, instance)) continue;
    const Ref<TzelRttiFiler> filer = filerClass->Create();
    filer->Write(writer, instance, propIndex + written);
    ++written;
  }
}

// True when a filer in the cached list serves the instance under this name.
bool TRttiRegister::HaveClassProperties(StringView propertyClassName, const TObject& instance) const {
  for (const TzelRttiFilerClass* filerClass : ServingFilers(instance))
    if (Serves(filerClass->Data, propertyClassName, instance)) return true;
  return false;
}

// One double quote is dropped from each end of the name, which is then matched without regard to
// case. The first matching filer reads, and the result is true. False means no filer took the
// property, and the caller deals with it.
bool TRttiRegister::ReadClassProperty(StringView propName, const String& propValue, TzelfRttiReader& reader,
                                      TObject& instance) const {
  StringView name = propName;
  if (!name.empty() && name.front() == u'"') name.remove_prefix(1);
  if (!name.empty() && name.back() == u'"') name.remove_suffix(1);
  for (const TzelRttiFilerClass* filerClass : ServingFilers(instance)) {
    const TzelRttiFilerData& data = filerClass->Data;
    if (!SameText(data.PropertyName, name)) continue;
    const Ref<TzelRttiFiler> filer = filerClass->Create();
    filer->Read(reader, instance, propValue);
    return true;
  }
  return false;
}

// Scans the full list, not the per-type cache, and matches the name exactly (with case). An
// interface test stands in for the class test when isInterface is set. Without a match, the
// default filer is created, or null is returned when there is none.
Ref<TzelRttiFiler> TRttiRegister::CreateFiler(StringView propertyName, const TObject& instance,
                                              bool isInterface,
                                              const TzelRttiFilerClass* defaultFiler) const {
  for (const TzelRttiFilerClass* filerClass : FItems) {
    const TzelRttiFilerData& data = filerClass->Data;
    if (data.PropertyName != propertyName) continue;
    const bool serves = isInterface ? data.PropertyInterface && data.PropertyInterface(instance)
                                    : data.PropertyClass && data.PropertyClass->IsInstance(&instance);
    if (serves) return filerClass->Create();
  }
  return defaultFiler ? defaultFiler->Create() : nullptr;
}

// Every interface filer with this name writes, each at index 0.
void TRttiRegister::WriteInterface(StringView propertyName, TzelfRttiWriter& writer,
                                   TObject& instance) const {
  for (const TzelRttiFilerClass* filerClass : FItems) {
    const TzelRttiFilerData& data = filerClass->Data;
    if (!data.IsInterface || data.PropertyName != propertyName) continue;
    filerClass->Create()->Write(writer, instance, 0);
  }
}

// The registry is created on first use and its pointer is released, so no destructor ever runs for
// it.
TRttiRegister& RttiRegister() {
  // Owned by the process, never freed: filers may still write from static destructors.
  static auto& registry = *New<TRttiRegister>().release();
  return registry;
}

void RegisterRttiFiler(const TzelRttiFilerClass* filerClass) { RttiRegister().Register(filerClass); }

// Registers each class in turn; nulls and repeats are ignored by Register.
void RegisterRttiFilers(std::initializer_list<const TzelRttiFilerClass*> filerClasses) {
  for (const TzelRttiFilerClass* filerClass : filerClasses) RegisterRttiFiler(filerClass);
}

// ---- TzelRttiStrings ----------------------------------------------------------------------------

String DequoteFilerText(const TzelFiler& filer, StringView value) {
  // A trailing quote is removed only after a leading one: "'abc'" and "'abc" both give abc, while
  // "abc'" keeps its quote. The entities are then decoded.
  if (!value.empty() && value.front() == u'\'') {
    value.remove_prefix(1);
    if (!value.empty() && value.back() == u'\'') value.remove_suffix(1);
  }
  return filer.Entities().RenderText(value, erwDecode);
}

void TzelRttiStrings::GetFilerData(TzelRttiFilerData& data) {
  // Serves every TStrings under the property name "Text".
  data.PropertyClass = ClassInfoOf<TStrings>();
  data.PropertyName = u"Text";
}

// Written as Text = '...'; with the content encoded, so apostrophes become entities; line breaks
// become entities too, unless the filer is multi-line.
void TzelRttiStrings::DoWrite(TzelfRttiWriter& writer, TObject& instance, int32_t) {
  auto* strings = dynamic_cast<TStrings*>(&instance);
  if (!strings) throw EzelException(msg::SzelNotSupportClass);
  writer.WriteIndents();
  writer.WriteText(u"Text = '");
  writer.WriteText(strings->Text(), true);
  writer.WritelnText(u"';");
}

// Anything but a TStrings is refused; the quoted, encoded value is turned back into the lines.
void TzelRttiStrings::DoRead(TzelfRttiReader& reader, TObject& instance, const String& value) {
  auto* strings = dynamic_cast<TStrings*>(&instance);
  if (!strings) throw EzelException(msg::SzelNotSupportClass);
  strings->SetText(DequoteFilerText(reader, value));
}

// ---- TzelCustomProfile --------------------------------------------------------------------------

namespace {

// True only for an existing regular file; a directory with the name does not count.
bool FileExists(const String& fileName) {
  struct stat info {};
  return ::stat(StringToUtf8(fileName).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

// Here Init runs before the base class's construction step, the reverse of TzelFiler's order.
void TzelCustomProfile::AfterConstruction() {
  Init();
  TzelInterfacedObject::AfterConstruction();
}

// BeforeLoad runs before Clear, so it still sees the old content. The reader's size limit applies
// only when FReadLimit is positive. psChanged is cleared only after a complete read. On failure
// Loaded(true) runs and the exception is rethrown, and whatever was read so far stays.
void TzelCustomProfile::LoadFromStream(TStream& stream) {
  FProfileState.Include(psLoading);
  try {
    BeforeLoad(stream);
    Clear();
    Owned<TzelFiler> filer = GetReaderClass()(stream);
    if (auto* reader = dynamic_cast<TzelfReader*>(filer.get()); reader && FReadLimit > 0)
      reader->SetSizeLimit(FReadLimit);
    PrepareFiler(*filer);
    filer->Process(this, this);
    FProfileState.Exclude(psChanged);
  } catch (...) {
    FProfileState.Exclude(psLoading);
    Loaded(true);
    throw;
  }
  FProfileState.Exclude(psLoading);
  Loaded(false);
}

// The same shape as LoadFromStream: psChanged is cleared only after a complete write, and Saved
// gets true when the save failed.
void TzelCustomProfile::SaveToStream(TStream& stream) {
  FProfileState.Include(psSaving);
  try {
    BeforeSave(stream);
    Owned<TzelFiler> filer = GetWriterClass()(stream);
    PrepareFiler(*filer);
    filer->Process(this, this);
    FProfileState.Exclude(psChanged);
  } catch (...) {
    FProfileState.Exclude(psSaving);
    Saved(true);
    throw;
  }
  FProfileState.Exclude(psSaving);
  Saved(false);
}

// A missing file leaves the profile unchanged, without clearing it.
void TzelCustomProfile::LoadFromFile(const String& fileName) {
  if (!FileExists(fileName)) return;
  Scoped<TFileStream> file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

// Any failure leaves the profile cleared instead of half loaded, and the exception goes no
// further.
void TzelCustomProfile::SafeLoadFromFile(const String& fileName) {
  try {
    LoadFromFile(fileName);
  } catch (...) {
    Clear();
  }
}

// The whole text is built in memory first, so a save that throws never reaches the file.
void TzelCustomProfile::SaveToFile(const String& fileName) {
  Scoped<TMemoryStream> memory;
  SaveToStream(memory);
  SaveBytesToFile(static_cast<const uint8_t*>(memory.Memory()), memory.Size(), fileName);
}

// The text is built in memory and compressed before the file is written.
void TzelCustomProfile::CompressToFile(const String& fileName) {
  Scoped<TMemoryStream> memory;
  SaveToStream(memory);
  const TBytes packed = ZCompressBytes(memory.Memory(), static_cast<size_t>(memory.Size()));
  SaveBytesToFile(packed.data(), static_cast<int64_t>(packed.size()), fileName);
}

// The saved bytes are decoded from UTF-16LE.
String TzelCustomProfile::SaveToString() {
  Scoped<TMemoryStream> memory;
  SaveToStream(memory);
  return MemoryStreamText(memory);
}

// An empty text leaves the profile unchanged.
void TzelCustomProfile::LoadFromString(StringView text) {
  if (text.empty()) return;
  const Owned<TStream> stream = NewTextStream(text);
  LoadFromStream(*stream);
}

// On a little-endian host the stream reads the text's own memory without a copy, so the text must
// outlive the stream; otherwise a UTF-16LE copy is made.
Owned<TStream> NewTextStream(StringView text) {
  if constexpr (kLittleEndian) {
    return New<TPointerStream>(static_cast<const void*>(text.data()),
                               static_cast<int64_t>(text.size() * sizeof(Char)));
  } else {
    return New<TBytesStream>(StringToUtf16LE(text));
  }
}

// Reads the whole stream from its start as UTF-16LE, whatever its position.
String MemoryStreamText(TCustomMemoryStream& stream) {
  return Utf16LEToString(static_cast<const uint8_t*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

// Registers the string list classes and the profile under their names, and the Text filer for
// TStrings.
void RegisterzelFilers() {
  RegisterClass<TStrings>(u"TStrings");
  RegisterClass<TStringList, TStrings>(u"TStringList");
  RegisterClass<TzelCustomProfile>(u"TzelCustomProfile");
  RegisterRttiFiler<TzelRttiStrings>();
}

}  // namespace vantrel
