/*
 * Wraps one client-library XSQLVAR entry so the layer can read and write its value as strings,
 * numbers, dates, bytes, variants and blob IDs, and keeps a whole blob in memory as a seekable
 * stream. Each reader dispatches on the entry's type code with the null bit masked off and
 * converts from the raw bytes, applying the entry's decimal scale. Each writer clears the null
 * state first, retypes the entry and reallocates its value buffer to the new length. Blob access
 * goes through TFBBlobStream: it reads the stored blob into a byte buffer on first use and writes
 * that buffer back as a new blob. The wrapper's writer then stores the new blob's ID into the
 * entry. Both classes use the database and transaction handles they were given, and blob work
 * raises "Handles not opened" without them.
 */
#include "database/qucFBClasses.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/Strings.h"

namespace vantrel {

// Defines the two exception classes the header declares with the macro; the other two spell out
// ClassName by hand.
VANTREL_EXCEPTION_DEFINE(EFBRoleError);
VANTREL_EXCEPTION_DEFINE(EFBClientError);
const char* EFBError::ClassName() const { return "EFBError"; }
const char* EFBExceptionError::ClassName() const { return "EFBExceptionError"; }

namespace {

// Marked noreturn, so the converters below can end a non-void path with this call and need no
// dummy return.
[[noreturn]] void FBConversionError() { RaiseClientError(fbceInvalidDataConversion); }

// Computes 10^n by repeated multiplication, with no overflow check; n of 0 or less gives 1, and n
// = 4 gives 10000.
int64_t FBPow10(int32_t n) {
  int64_t r = 1;
  while (n-- > 0) r *= 10;
  return r;
}

// Writes two uppercase hex digits per byte, high nibble first, so the byte 0x3C gives "3C".
String FBHexOf(const uint8_t* p, size_t n) {
  static const char16_t digits[] = u"0123456789ABCDEF";
  String out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(digits[p[i] >> 4]);
    out.push_back(digits[p[i] & 15]);
  }
  return out;
}

// The longest prefix of at most `limit` bytes that ends on a whole UTF-8 sequence.
size_t FBUtf8Cut(const std::string& bytes, size_t limit) {
  // Walks back from `limit` while the byte there is a UTF-8 continuation byte (10xxxxxx). For "aé"
  // (61 C3 A9) with limit 2, byte 2 is A9, so cut becomes 1; byte 1 is C3, so 1 is returned and
  // the split sequence is dropped.
  if (bytes.size() <= limit) return bytes.size();
  size_t cut = limit;
  while (cut > 0 && (static_cast<uint8_t>(bytes[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

// A CHAR(n) of a multi-byte character set comes padded to its bytes (n times the widest
// character); the blanks beyond its n characters go.
void FBTrimPadding(String& text, int16_t length, int16_t subtype) {
  // The low byte of the subtype selects the bytes per character: 4 gives 4, 3 gives 3, and any
  // other value gives 1, which needs no trimming.
  const int32_t width = (subtype & 0xFF) == 4 ? 4 : (subtype & 0xFF) == 3 ? 3 : 1;
  if (width == 1) return;
  const size_t chars = size_t(length / width);
  size_t count = 0;
  // Counts characters rather than UTF-16 units, so a surrogate pair counts once.
  for (size_t i = 0; i < text.size(); ++i)
    if ((text[i] & 0xFC00) != 0xDC00) ++count;  // a low surrogate belongs to the character before
  // Only trailing blanks beyond the declared character count are removed. With length 12 and width
  // 4, a 12-character "ab" plus ten blanks keeps 3 characters: "ab ".
  while (count > chars && !text.empty() && text.back() == u' ') {
    text.pop_back();
    --count;
  }
}

// Firebird's time unit is a ten-thousandth of a second.
constexpr int32_t kFBTimeUnitsPerMs = 10;

}  // namespace

// ---- TFBBlobStream -----------------------------------------------------------------------------

TFBBlobStream::~TFBBlobStream() {
  // Closes a blob left open by a failed load or write; the status is discarded.
  if (FHandle) {
    TStatusVector status{};
    FBLib().isc_close_blob(status.data(), &FHandle);  // a destructor raises nothing
  }
}

void TFBBlobStream::CheckReadable() const {
  if (FMode == bmWrite) RaiseClientError(fbceBlobCannotBeRead);
}

void TFBBlobStream::CheckWritable() const {
  if (FMode == bmRead) RaiseClientError(fbceBlobCannotBeWritten);
}

// Loads the blob lazily on the first read, write, seek or size request, and SetBlobID and SetMode
// reset the flag so the next access reloads. bmWrite, or bmReadWrite with both ID halves zero,
// starts from an empty buffer. Any other case reads the stored blob and so needs a readable mode.
void TFBBlobStream::EnsureLoaded() {
  if (FBlobInitialized) return;
  const bool empty =
      FMode == bmWrite || (FMode == bmReadWrite && FBlobID.gds_quad_high == 0 && FBlobID.gds_quad_low == 0);
  if (empty) {
    CheckWritable();
    FBlobID = {};
    FBuffer.clear();
    FBlobSize = 0;
  } else {
    CheckReadable();
    LoadBlob();
  }
  FPosition = 0;
  FBlobInitialized = true;
}

// Opens the blob, asks for its segment count, maximum segment and total size, reads all of it into
// FBuffer, and closes it again, so no blob handle stays open between calls.
void TFBBlobStream::LoadBlob() {
  if (!FDBHandle || !FTRHandle) throw EFBClientError(0, msg::SFBHandlesNotOpened);
  TStatusVector status{};
  Call(FBLib().isc_open_blob2(status.data(), FDBHandle, FTRHandle, &FHandle, &FBlobID, 0, nullptr), status,
       true);
  try {
    GetBlobInfo(&FHandle, FBlobNumSegments, FBlobMaxSegmentSize, FBlobSize, FBlobType);
    // A length past 2 GiB comes back negative in the 32 bits it is read as: refuse it rather
    // than read the blob as empty.
    if (FBlobSize < 0) RaiseClientError(37, {});
    FBuffer.assign(size_t(FBlobSize), 0);
    ReadBlob(&FHandle, FBuffer.data(), FBlobSize);
  } catch (...) {
    TStatusVector closing{};
    FBLib().isc_close_blob(closing.data(), &FHandle);
    FHandle = 0;
    throw;
  }
  Call(FBLib().isc_close_blob(status.data(), &FHandle), status, true);
  FHandle = 0;
}

int64_t TFBBlobStream::Read(void* buffer, int64_t count) {
  CheckReadable();
  EnsureLoaded();
  // Reading at or past the end returns 0 rather than failing.
  if (count <= 0 || FPosition >= int64_t(FBuffer.size())) return 0;
  const int64_t n = std::min<int64_t>(count, int64_t(FBuffer.size()) - FPosition);
  std::memcpy(buffer, FBuffer.data() + FPosition, size_t(n));
  FPosition += n;
  return n;
}

int64_t TFBBlobStream::Write(const void* buffer, int64_t count) {
  CheckWritable();
  EnsureLoaded();
  if (count > 0) {
    // Finalize passes the buffer size as a 32-bit count, so a write that would take the contents
    // past INT32_MAX is refused.
    if (FPosition + count > std::numeric_limits<int32_t>::max())
      FBConversionError();  // blobs here stay below 2 GiB
    // A write past the end grows the buffer, and a gap left by seeking beyond the end is
    // zero-filled by the resize.
    if (FPosition + count > int64_t(FBuffer.size())) FBuffer.resize(size_t(FPosition + count));
    std::memcpy(FBuffer.data() + FPosition, buffer, size_t(count));
    FPosition += count;
    FModified = true;
  }
  return count;
}

int64_t TFBBlobStream::Seek(int64_t offset, TSeekOrigin origin) {
  EnsureLoaded();
  // The position is taken as computed, with no clamping; Read and Write treat a position past the
  // end as described above.
  if (origin == soBeginning)
    FPosition = offset;
  else if (origin == soCurrent)
    FPosition += offset;
  else
    FPosition = int64_t(FBuffer.size()) + offset;
  return FPosition;
}

int64_t TFBBlobStream::Size() {
  EnsureLoaded();
  return int64_t(FBuffer.size());
}

void TFBBlobStream::SetSize(int64_t size) {
  EnsureLoaded();
  FBuffer.resize(size_t(size < 0 ? 0 : size));
}

// Replaces the whole contents with the source stream read from its start and marks them modified;
// the stream position is left where it was.
void TFBBlobStream::LoadFromStream(TStream& stream) {
  CheckWritable();
  EnsureLoaded();
  const int64_t size = stream.Size();
  stream.SetPosition(0);
  FBuffer.resize(size_t(size));
  if (size > 0) stream.ReadBuffer(FBuffer.data(), size);
  FModified = true;
}

void TFBBlobStream::SaveToStream(TStream& stream) {
  CheckReadable();
  EnsureLoaded();
  if (!FBuffer.empty()) stream.WriteBuffer(FBuffer.data(), int64_t(FBuffer.size()));
}

// Does nothing before the contents were ever loaded, or in bmRead. Otherwise it creates a new
// blob, which also sets FBlobID to the new ID, writes the whole buffer, and closes it. On a failed
// write the blob is closed and the exception is rethrown.
void TFBBlobStream::Finalize() {
  if (!FBlobInitialized || FMode == bmRead) return;
  if (!FDBHandle || !FTRHandle) throw EFBClientError(0, msg::SFBHandlesNotOpened);
  TStatusVector status{};
  Call(FBLib().isc_create_blob2(status.data(), FDBHandle, FTRHandle, &FHandle, &FBlobID, 0, nullptr), status,
       true);
  try {
    WriteBlob(&FHandle, FBuffer.data(), int32_t(FBuffer.size()));
  } catch (...) {
    TStatusVector cancelling{};
    FBLib().isc_close_blob(cancelling.data(), &FHandle);
    FHandle = 0;
    throw;
  }
  Call(FBLib().isc_close_blob(status.data(), &FHandle), status, true);
  FHandle = 0;
  FModified = false;
}

// Discards unsaved changes by reloading the stored blob from FBlobID.
void TFBBlobStream::Cancel() {
  if (!FBlobInitialized || FMode == bmRead || !FModified) return;
  CheckReadable();
  LoadBlob();
  FModified = false;
}

// ---- TqucSQLVAR: buffers -------------------------------------------------------------------------

TqucSQLVAR::~TqucSQLVAR() = default;

// Pointers are nulled after freeing, so a later Prepare allocates fresh buffers instead of reusing
// freed ones.
void TqucSQLVAR::FreeBuffers() {
  if (!FXSQLVAR) return;
  std::free(FXSQLVAR->sqldata);
  std::free(FXSQLVAR->sqlind);
  FXSQLVAR->sqldata = nullptr;
  FXSQLVAR->sqlind = nullptr;
}

void TqucSQLVAR::UpdateData(int32_t oldSize, int32_t newSize) {
  if (newSize <= 0) {
    std::free(FXSQLVAR->sqldata);
    FXSQLVAR->sqldata = nullptr;
    return;
  }
  void* block = std::realloc(FXSQLVAR->sqldata, size_t(newSize));
  if (!block) throw std::bad_alloc();
  // Only the grown part is zeroed. Every caller in this file passes oldSize 0, so each call zeroes
  // the whole new buffer.
  if (newSize > oldSize) std::memset(static_cast<char*>(block) + oldSize, 0, size_t(newSize - oldSize));
  FXSQLVAR->sqldata = static_cast<ISC_SCHAR*>(block);
}

void TqucSQLVAR::UpdateSQLInd() {
  if (IsNullable()) {
    // calloc starts the indicator at 0, which is the not-null state.
    if (!FXSQLVAR->sqlind) FXSQLVAR->sqlind = static_cast<ISC_SHORT*>(std::calloc(1, sizeof(ISC_SHORT)));
    if (!FXSQLVAR->sqlind) throw std::bad_alloc();
  } else if (FXSQLVAR->sqlind) {
    std::free(FXSQLVAR->sqlind);
    FXSQLVAR->sqlind = nullptr;
  }
}

void TqucSQLVAR::Prepare() {
  const int16_t type = SqlDef();
  FMaxLen = (type == fbtChar || type == fbtVarchar) ? SqlLen() : 0;
  if (!FXSQLVAR->sqldata) {
    switch (type) {
      // A VARCHAR buffer holds a 2-byte length before its SqlLen bytes of text.
      case fbtVarchar: UpdateData(0, SqlLen() + 2); break;
      case fbtChar:
      case fbtDouble:
      case fbtFloat:
      case fbtLong:
      case fbtShort:
      case fbtTimestamp:
      case fbtBlob:
      case fbtDFloat:
      case fbtArray:
      case fbtQuad:
      case fbtTime:
      case fbtDate:
      case fbtInt64:
      case fbtInt128:
      // An entry of length 0 still gets a one-byte buffer, so SqlData is never null after Prepare.
      case fbtBoolean: UpdateData(0, SqlLen() == 0 ? 1 : SqlLen()); break;
      default: RaiseClientError(fbceUnknownSQLDataType, {int32_t(type)});
    }
  }
  UpdateSQLInd();
}

void TqucSQLVAR::CopySQLVAR(const TqucSQLVAR& value) {
  // Keeps this entry's own buffer pointers across the struct copy, so the two wrappers never
  // share, and later free, the same buffers.
  ISC_SCHAR* data = FXSQLVAR->sqldata;
  ISC_SHORT* ind = FXSQLVAR->sqlind;
  *FXSQLVAR = *value.FXSQLVAR;
  FXSQLVAR->sqldata = data;
  FXSQLVAR->sqlind = ind;
  UpdateSQLInd();
  // The null flag comes from the source's sqltype in the copy, and UpdateSQLInd has just made the
  // indicator match it before the indicator's value is copied.
  if (FXSQLVAR->sqlind && value.FXSQLVAR->sqlind) *FXSQLVAR->sqlind = *value.FXSQLVAR->sqlind;
  // The copied length includes the 2-byte prefix for VARCHAR.
  const int32_t length = SqlLen() + (SqlDef() == fbtVarchar ? 2 : 0);
  UpdateData(0, length);
  if (length > 0 && value.FXSQLVAR->sqldata)
    std::memcpy(FXSQLVAR->sqldata, value.FXSQLVAR->sqldata, size_t(length));
  FModified = true;
}

bool TqucSQLVAR::IsNull() const { return IsNullable() && FXSQLVAR->sqlind && *FXSQLVAR->sqlind == -1; }

void TqucSQLVAR::SetIsNull(bool value) {
  if (value) {
    // Making the entry nullable allocates the indicator, so the store of -1 below has memory to
    // write to.
    if (!IsNullable()) SetIsNullable(true);
    *FXSQLVAR->sqlind = -1;
  } else if (IsNullable() && FXSQLVAR->sqlind) {
    *FXSQLVAR->sqlind = 0;
  }
  FModified = true;
}

void TqucSQLVAR::SetIsNullable(bool value) {
  if (value == IsNullable()) return;
  // Bit 0 of sqltype is the nullable flag; setting or clearing it also adds or frees the
  // indicator.
  FXSQLVAR->sqltype = static_cast<ISC_SHORT>(value ? (FXSQLVAR->sqltype | 1) : (FXSQLVAR->sqltype & ~1));
  UpdateSQLInd();
}

int32_t TqucSQLVAR::SqlPrecision() const {
  switch (SqlDef()) {
    // A fixed digit count per integer type, not the column's declared precision; non-integer types
    // report 0.
    case fbtLong: return 9;
    case fbtShort: return 4;
    case fbtInt64:
    case fbtInt128: return 18;
    default: return 0;
  }
}

String TqucSQLVAR::SqlName() const {
  // The length read from the entry is clamped to 0..32, the size of the name arrays, so a bad
  // length cannot read past them.
  return AnsiToString(
      std::string_view(FXSQLVAR->sqlname, size_t(std::clamp<int>(FXSQLVAR->sqlname_length, 0, 32))));
}
String TqucSQLVAR::RelName() const {
  return AnsiToString(
      std::string_view(FXSQLVAR->relname, size_t(std::clamp<int>(FXSQLVAR->relname_length, 0, 32))));
}
String TqucSQLVAR::AliasName() const {
  return Utf8ToString(
      std::string_view(FXSQLVAR->aliasname, size_t(std::clamp<int>(FXSQLVAR->aliasname_length, 0, 32))));
}

// Blob streams need both handles given by Attach.
void TqucSQLVAR::CheckHandles() const {
  if (!FDBHandle || !FTRHandle) throw EFBClientError(0, msg::SFBHandlesNotOpened);
}

// ---- readers -------------------------------------------------------------------------------------

int64_t TqucSQLVAR::RawInteger() const {
  const char* p = FXSQLVAR->sqldata;
  switch (SqlDef()) {
    case fbtShort: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case fbtLong: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    case fbtInt64: {
      int64_t v;
      std::memcpy(&v, p, 8);
      return v;
    }
    // INT128 is read as its low 8 bytes followed by its high 8 bytes. It fits in 64 bits only if
    // the high half is the sign extension of the low half: -5 is stored as low -5, high -1.
    case fbtInt128: {
      int64_t low, high;
      std::memcpy(&low, p, 8);
      std::memcpy(&high, p + 8, 8);
      if (high != (low < 0 ? -1 : 0)) FBConversionError();  // beyond 64 bits
      return low;
    }
    default: FBConversionError();
  }
}

namespace {
// Type groups used by the converters to pick a conversion path.
bool FBIsIntegerType(int16_t t) { return t == fbtShort || t == fbtLong || t == fbtInt64 || t == fbtInt128; }
bool FBIsFloatType(int16_t t) { return t == fbtDouble || t == fbtFloat || t == fbtDFloat; }
bool FBIsTextType(int16_t t) { return t == fbtChar || t == fbtVarchar; }
}  // namespace

TBytes TqucSQLVAR::TextBytes() const {
  const char* p = FXSQLVAR->sqldata;
  if (!p) return {};
  if (SqlDef() == fbtVarchar) {
    // The 2-byte length prefix is decoded with isc_vax_integer and clamped to 0..SqlLen, so a bad
    // prefix cannot read past the buffer.
    const int32_t n = std::clamp<int32_t>(FBLib().isc_vax_integer(p, 2), 0, SqlLen());
    return TBytes(p + 2, p + 2 + n);
  }
  // CHAR returns all SqlLen bytes, padding included.
  return TBytes(p, p + std::max<int16_t>(SqlLen(), 0));
}

TBytes TqucSQLVAR::ReadBlobBytes() const {
  Owned<TFBBlobStream> stream = CreateReadBlobStream();
  TBytes out(size_t(stream->Size()));
  if (!out.empty()) stream->ReadBuffer(out.data(), int64_t(out.size()));
  return out;
}

double TqucSQLVAR::AsDouble() const {
  if (IsNull()) return 0;
  const int16_t t = SqlDef();
  if (FBIsTextType(t)) {
    double v;
    if (!TryStrToFloat(AsString(), v)) FBConversionError();
    return v;
  }
  if (t == fbtFloat) {
    float v;
    std::memcpy(&v, SqlData(), 4);
    return v;
  }
  if (t == fbtDouble || t == fbtDFloat) {
    double v;
    std::memcpy(&v, SqlData(), 8);
    return v;
  }
  // Applies the decimal scale: 12345 at scale -2 reads as 123.45.
  if (FBIsIntegerType(t)) return double(RawInteger()) * std::pow(10.0, SqlScale());
  if (t == fbtBoolean) return SqlData()[0] ? 1 : 0;
  FBConversionError();
}

double TqucSQLVAR::AsFloat() const { return AsDouble(); }

int64_t TqucSQLVAR::AsInt64() const {
  if (IsNull()) return 0;
  const int16_t t = SqlDef();
  if (FBIsTextType(t)) {
    int64_t v;
    if (!TryStrToInt64(Trim(AsString()), v)) FBConversionError();
    return v;
  }
  if (FBIsFloatType(t)) {
    const double d = AsDouble();
    // Values that do not fit in int64, and NaN, where the comparison is false, raise a conversion
    // error.
    if (!(std::fabs(d) < 9.2e18)) FBConversionError();
    return int64_t(d);
  }
  if (FBIsIntegerType(t)) {
    const int64_t v = RawInteger();
    // Integer division truncates toward zero: 12345 at scale -2 gives 123, and -12345 gives -123.
    return SqlScale() >= 0 ? v * FBPow10(SqlScale()) : v / FBPow10(-SqlScale());
  }
  if (t == fbtBoolean) return SqlData()[0] ? 1 : 0;
  FBConversionError();
}

int32_t TqucSQLVAR::AsInteger() const {
  if (IsNull()) return 0;
  const int16_t t = SqlDef();
  // Date and time types return their first 4 raw bytes, which for TIMESTAMP is the date half.
  if (t == fbtTimestamp || t == fbtTime || t == fbtDate) {
    int32_t v;
    std::memcpy(&v, SqlData(), 4);
    return v;
  }
  if (FBIsTextType(t)) {
    int32_t v;
    if (!TryStrToInt(Trim(AsString()), v)) FBConversionError();
    return v;
  }
  if (t == fbtBoolean) return SqlData()[0] ? 1 : 0;
  // Converts through double with truncation toward zero: 12345 at scale -2 gives 123.45 and then
  // 123.
  const double d = FBIsIntegerType(t) ? double(RawInteger()) * std::pow(10.0, SqlScale()) : AsDouble();
  // The bounds exclude NaN and any value outside the int32 range.
  if (!(d > -2147483649.0 && d < 2147483648.0)) FBConversionError();
  return int32_t(d);
}

int16_t TqucSQLVAR::AsShort() const {
  try {
    // The cast to 16 bits is unchecked. A client error passes through unchanged, and any other
    // Exception from the conversion becomes "Invalid data conversion".
    return static_cast<int16_t>(AsInteger());
  } catch (const EFBClientError&) {
    throw;
  } catch (const Exception&) {
    FBConversionError();
  }
}

Currency TqucSQLVAR::AsCurrency() const {
  if (IsNull()) return {};
  const int16_t t = SqlDef();
  if (FBIsTextType(t)) {
    Currency c;
    if (!TryStrToCurr(AsString(), c)) FBConversionError();
    return c;
  }
  if (FBIsFloatType(t)) {
    const double d = AsDouble();
    // Currency holds the value times 10^4, as the -4 scale in SetAsCurrency shows, so doubles are
    // limited to stay inside int64 after scaling.
    if (!(std::fabs(d) < 9.2e14)) FBConversionError();
    return Currency::FromDouble(d);
  }
  if (FBIsIntegerType(t)) {
    const int64_t v = RawInteger();
    // Moves the integer from its own scale to Currency's 4 decimals. At scale -2, 12345 is
    // multiplied by 100 to 1234500 (123.45). At scale -6 it is divided by 100, truncating the
    // extra digits.
    const int32_t shift = SqlScale() + 4;
    if (shift >= 0) {
      const int64_t factor = FBPow10(shift);
      // Refuses a multiplication that would overflow int64.
      if (v > INT64_MAX / factor || v < INT64_MIN / factor) FBConversionError();
      return Currency::FromScaled(v * factor);
    }
    return Currency::FromScaled(v / FBPow10(-shift));
  }
  FBConversionError();
}

// Only integer and BOOLEAN entries convert; any other type, text included, raises.
bool TqucSQLVAR::AsBoolean() const {
  if (IsNull()) return false;
  const int16_t t = SqlDef();
  if (FBIsIntegerType(t)) return RawInteger() != 0;
  if (t == fbtBoolean) return SqlData()[0] != 0;
  FBConversionError();
}

TBytes TqucSQLVAR::AsBytes() const {
  if (IsNull()) return {};
  if (!FBIsTextType(SqlDef())) FBConversionError();
  return TextBytes();
}

String TqucSQLVAR::AsString() const {
  if (IsNull()) return String();
  const int16_t t = SqlDef();
  if (FBIsTextType(t)) {
    const TBytes bytes = TextBytes();
    // An OCTETS text reads as hex digits, not as UTF-8.
    if (IsOctets()) return FBHexOf(bytes.data(), bytes.size());
    String text = Utf8ToString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // Only CHAR is padded, so only CHAR has padding trimmed.
    if (t == fbtChar) FBTrimPadding(text, SqlLen(), SqlSubtype());
    return text;
  }
  if (FBIsFloatType(t)) return FloatToStr(AsDouble());
  if (FBIsIntegerType(t)) {
    // A zero scale prints the integer exactly. Scales from -4 up, other than 0, print through
    // Currency, so 12345 at scale -2 gives CurrToStr(123.45). Finer scales print as floating
    // point.
    if (SqlScale() == 0) return IntToStr(RawInteger());
    if (SqlScale() < -4) return FloatToStr(AsDouble());
    return CurrToStr(AsCurrency());
  }
  switch (t) {
    case fbtBoolean: return SqlData()[0] ? u"True" : u"False";
    case fbtTimestamp: return FormatDateTime(u"yyyy-mm-dd hh:nn:ss", AsDateTime());
    case fbtDate: return FormatDateTime(u"yyyy-mm-dd", AsDateTime());
    case fbtTime: return TimeToStr(AsDateTime());
    case fbtBlob: {
      const TBytes bytes = ReadBlobBytes();
      return Utf8ToString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    case fbtArray: return u"[Array]";
    default: FBConversionError();
  }
}

String TqucSQLVAR::AsTrimString() const { return TrimRight(AsString()); }

// A non-blob value is turned into its string and then to hex through a TquField, whose conversion
// decides the result.
String TqucSQLVAR::AsHex() const {
  if (SqlDef() == fbtBlob && !IsNull()) {
    const TBytes bytes = ReadBlobBytes();
    return FBHexOf(bytes.data(), bytes.size());
  }
  TquField field;
  field.SetAsString(AsString());
  return field.AsHex();
}

String TqucSQLVAR::AsText() const {
  // A blob whose subtype is not 1 goes through hex; other entries read as strings.
  if (SqlDef() == fbtBlob && SqlSubtype() != 1) return AsHex();
  return AsString();
}

TDateTime TqucSQLVAR::AsDateTime() const {
  if (IsNull()) return 0;
  TqucFBLib& lib = FBLib();
  const int16_t t = SqlDef();
  std::tm tm{};
  TDateTime date = 0, time = 0;
  int32_t ms = 0;
  switch (t) {
    case fbtChar:
    case fbtVarchar: {
      if (!TryStrToDate(AsString(), date, FormatSettings())) FBConversionError();
      return date;
    }
    case fbtTimestamp: {
      auto* ts = reinterpret_cast<const ISC_TIMESTAMP*>(SqlData());
      lib.isc_decode_date(reinterpret_cast<const ISC_QUAD*>(ts), &tm);
      // Both time fields count ten-thousandths of a second. The remainder mod 10000 is the part
      // below a second, so a remainder of 5678 gives 567 ms.
      ms = int32_t(ts->timestamp_time % 10000) / kFBTimeUnitsPerMs;
      if (!TryEncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, date) ||
          !TryEncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec, ms, time))
        FBConversionError();
      // For a negative date the time fraction is subtracted so its magnitude grows: date -1 with
      // time 0.25 gives -1.25.
      return date < 0 ? date - time : date + time;
    }
    case fbtTime: {
      auto* value = reinterpret_cast<const ISC_TIME*>(SqlData());
      lib.isc_decode_sql_time(value, &tm);
      ms = int32_t(*value % 10000) / kFBTimeUnitsPerMs;
      if (!TryEncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec, ms, time)) FBConversionError();
      return time;
    }
    case fbtDate: {
      lib.isc_decode_sql_date(reinterpret_cast<const ISC_DATE*>(SqlData()), &tm);
      if (!TryEncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, date)) FBConversionError();
      return date;
    }
    default: FBConversionError();
  }
}

Variant TqucSQLVAR::AsVariant() const {
  if (IsNull()) return Variant::Null();
  const int16_t t = SqlDef();
  if (FBIsTextType(t)) return IsOctets() ? Variant(TextBytes()) : Variant(AsString());
  if (FBIsFloatType(t)) return Variant(AsDouble());
  if (FBIsIntegerType(t)) {
    if (SqlScale() == 0) {
      // BIGINT and INT128 give 64-bit variants, and SMALLINT and INTEGER give 32-bit ones. Scaled
      // integers follow the same split as AsString.
      if (t == fbtInt64 || t == fbtInt128) return Variant(RawInteger());
      return Variant(int32_t(RawInteger()));
    }
    if (SqlScale() < -4) return Variant(AsDouble());
    return Variant(AsCurrency());
  }
  switch (t) {
    case fbtTimestamp:
    case fbtTime:
    case fbtDate: return Variant::FromDate(AsDateTime());
    case fbtBlob: return SqlSubtype() == 1 ? Variant(AsString()) : Variant(String(u"[Blob]"));
    case fbtArray: return Variant(String(u"[Array]"));
    case fbtBoolean: return Variant(SqlData()[0] != 0);
    default: FBConversionError();
  }
}

TGDS_QUAD TqucSQLVAR::AsQuad() const {
  const int16_t t = SqlDef();
  if (t != fbtBlob && t != fbtArray && t != fbtQuad) FBConversionError();
  TGDS_QUAD q{};
  // A null blob, array or quad reads as a quad of zeros.
  if (!IsNull()) std::memcpy(&q, SqlData(), sizeof q);
  return q;
}

TGUID TqucSQLVAR::AsGUID() const {
  // Returns an empty GUID for null or for anything but an OCTETS text entry; an OCTETS entry must
  // hold exactly 16 bytes.
  if (IsNull() || !FBIsTextType(SqlDef()) || !IsOctets()) return {};
  const TBytes bytes = TextBytes();
  if (bytes.size() != 16) FBConversionError();
  return TGUID::FromBytes(bytes);
}

// ---- writers -------------------------------------------------------------------------------------

void TqucSQLVAR::BeginWrite() {
  // Clears the null flag so the value written next is visible to the engine.
  if (IsNullable()) SetIsNull(false);
  FModified = true;
}

void TqucSQLVAR::SetType(int16_t type, int16_t scale, int16_t length) {
  // Keeps the entry's nullable bit while replacing the type code.
  FXSQLVAR->sqltype = static_cast<ISC_SHORT>(type | (FXSQLVAR->sqltype & 1));
  FXSQLVAR->sqlscale = scale;
  FXSQLVAR->sqllen = length;
  // The new buffer is zero-filled, and a length of 0 frees it.
  UpdateData(0, length);
}

void TqucSQLVAR::SetAsInteger(int32_t value) {
  BeginWrite();
  SetType(fbtLong, 0, 4);
  std::memcpy(SqlData(), &value, 4);
}

void TqucSQLVAR::SetAsShort(int16_t value) {
  BeginWrite();
  SetType(fbtShort, 0, 2);
  std::memcpy(SqlData(), &value, 2);
}

void TqucSQLVAR::SetAsInt64(int64_t value) {
  BeginWrite();
  SetType(fbtInt64, 0, 8);
  std::memcpy(SqlData(), &value, 8);
}

void TqucSQLVAR::SetAsCurrency(Currency value) {
  BeginWrite();
  SetType(fbtInt64, -4, 8);
  std::memcpy(SqlData(), &value.Scaled, 8);
}

void TqucSQLVAR::SetAsDouble(double value) {
  BeginWrite();
  SetType(fbtDouble, 0, 8);
  std::memcpy(SqlData(), &value, 8);
}

void TqucSQLVAR::SetAsFloat(float value) {
  BeginWrite();
  SetType(fbtFloat, 0, 4);
  std::memcpy(SqlData(), &value, 4);
}

void TqucSQLVAR::SetAsDate(TDateTime value) {
  int32_t y, m, d;
  DecodeDate(value, y, m, d);
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  BeginWrite();
  // The current scale is kept for DATE, TIME and TIMESTAMP.
  SetType(fbtDate, SqlScale(), 4);
  FBLib().isc_encode_sql_date(&tm, reinterpret_cast<ISC_DATE*>(SqlData()));
}

void TqucSQLVAR::SetAsTime(TDateTime value) {
  int32_t h, n, s, ms;
  DecodeTime(value, h, n, s, ms);
  std::tm tm{};
  tm.tm_hour = h;
  tm.tm_min = n;
  tm.tm_sec = s;
  BeginWrite();
  SetType(fbtTime, SqlScale(), 4);
  auto* time = reinterpret_cast<ISC_TIME*>(SqlData());
  // isc_encode_sql_time takes whole seconds from the tm struct, so the milliseconds are added
  // afterwards in ten-thousandths: 250 ms adds 2500.
  FBLib().isc_encode_sql_time(&tm, time);
  *time += ISC_TIME(ms * kFBTimeUnitsPerMs);
}

void TqucSQLVAR::SetAsDateTime(TDateTime value) {
  int32_t y, m, d, h, n, s, ms;
  DecodeDate(value, y, m, d);
  DecodeTime(value, h, n, s, ms);
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = n;
  tm.tm_sec = s;
  BeginWrite();
  SetType(fbtTimestamp, SqlScale(), 8);
  auto* ts = reinterpret_cast<ISC_TIMESTAMP*>(SqlData());
  FBLib().isc_encode_date(&tm, reinterpret_cast<ISC_QUAD*>(ts));
  // Adds the milliseconds to the time half, as SetAsTime does.
  ts->timestamp_time += ISC_TIME(ms * kFBTimeUnitsPerMs);
}

void TqucSQLVAR::SetAsBytes(const TBytes& value) {
  // The longest value accepted is 32765 bytes.
  if (value.size() > 32765) FBConversionError();
  BeginWrite();
  SetType(fbtChar, 0, static_cast<int16_t>(value.size()));
  // An empty value gets a one-byte buffer, because SetType with length 0 just freed it.
  if (value.empty())
    UpdateData(0, 1);
  else
    std::memcpy(SqlData(), value.data(), value.size());
}

void TqucSQLVAR::SetAsBoolean(bool value) {
  const int16_t t = SqlDef();
  const int16_t scale = SqlScale();
  // The value whole, in the entry's own type (a scaled integer holds 1 at its scale).
  if (FBIsIntegerType(t) && t != fbtInt128) {
    // Keeps the entry's type and stores 1 at its scale: true at scale -2 stores 100, which reads
    // back as 1.00.
    const int64_t raw = value ? (scale < 0 ? FBPow10(-scale) : 1) : 0;
    BeginWrite();
    if (t == fbtShort) {
      const int16_t v = int16_t(raw);
      std::memcpy(SqlData(), &v, 2);
    } else if (t == fbtLong) {
      const int32_t v = int32_t(raw);
      std::memcpy(SqlData(), &v, 4);
    } else
      std::memcpy(SqlData(), &raw, 8);
    return;
  }
  if (t == fbtBoolean) {
    BeginWrite();
    SqlData()[0] = value ? 1 : 0;
    return;
  }
  // Floating and text entries are retyped by their own writers. OCTETS text and any other type
  // raise.
  if (t == fbtDouble || t == fbtDFloat) return SetAsDouble(value ? 1 : 0);
  if (t == fbtFloat) return SetAsFloat(value ? 1 : 0);
  if (FBIsTextType(t) && !IsOctets()) return SetAsString(value ? u"1" : u"0");
  FBConversionError();
}

void TqucSQLVAR::SetAsQuad(const TGDS_QUAD& value) {
  const int16_t t = SqlDef();
  if (t != fbtBlob && t != fbtArray) FBConversionError();
  BeginWrite();
  // Makes sure the buffer can hold the 8-byte ID.
  if (SqlLen() < 8 || !SqlData()) {
    FXSQLVAR->sqllen = 8;
    UpdateData(0, 8);
  }
  std::memcpy(SqlData(), &value, 8);
}

void TqucSQLVAR::SetAsGUID(const TGUID& value) {
  if (!FBIsTextType(SqlDef()) || !IsOctets()) FBConversionError();
  // A declared FMaxLen of 1..15 cannot hold the 16 bytes, while 0 means there is no declared
  // limit.
  if (FMaxLen > 0 && FMaxLen < 16) FBConversionError();
  const TBytes bytes = value.ToBytes();
  const int16_t subtype = SqlSubtype();
  BeginWrite();
  SetType(fbtChar, 0, 16);
  FXSQLVAR->sqlsubtype = subtype;
  std::memcpy(SqlData(), bytes.data(), 16);
}

void TqucSQLVAR::SetAsString(const String& value) {
  const int16_t t = SqlDef();
  // An empty string makes a non-text entry null instead of attempting a parse.
  if (value.empty() && !FBIsTextType(t)) return SetIsNull(true);
  if (t == fbtBlob) {
    Owned<TBytesStream> source = New<TBytesStream>(StringToUtf8Bytes(value));
    return LoadFromStream(*source);
  }
  if (t == fbtTimestamp || t == fbtDate || t == fbtTime) {
    TDateTime v;
    if (!TryStrToDateTime(value, v, FormatSettings())) FBConversionError();
    return SetAsDateTime(v);
  }
  const std::string bytes = StringToUtf8(value);
  const String name = UpperCase(SqlName());
  // A key column keeps its type and buffer. The raw bytes are copied in, cut to SqlLen, and any
  // rest of the buffer is left as it was.
  if (name == u"DB_KEY" || name == u"RDB$DB_KEY") {
    BeginWrite();
    std::memcpy(SqlData(), bytes.data(),
                std::min<size_t>(bytes.size(), size_t(std::max<int16_t>(SqlLen(), 0))));
    return;
  }
  size_t keep = bytes.size();
  // Cuts a text longer than the declared FMaxLen at a whole UTF-8 sequence.
  if (FMaxLen > 0 && keep > size_t(FMaxLen)) keep = FBUtf8Cut(bytes, size_t(FMaxLen));
  if (keep > 32765) FBConversionError();
  BeginWrite();
  FXSQLVAR->sqltype = static_cast<ISC_SHORT>(fbtChar | (FXSQLVAR->sqltype & 1));
  FXSQLVAR->sqlscale = 0;
  FXSQLVAR->sqllen = static_cast<ISC_SHORT>(keep);
  // Allocates one byte more than sqllen, so an empty text still has a buffer.
  UpdateData(0, int32_t(keep) + 1);
  std::memcpy(SqlData(), bytes.data(), keep);
}

void TqucSQLVAR::SetAsTrimString(const String& value) {
  // Unlike SetAsString, an empty string makes even a text entry null.
  if (value.empty()) return SetIsNull(true);
  SetAsString(TrimRight(value));
}

void TqucSQLVAR::SetAsHex(const String& value) {
  TquField field;
  field.SetAsHex(value);
  SetAsString(field.AsString());
}

void TqucSQLVAR::SetAsText(const String& value) {
  if (SqlDef() == fbtBlob && SqlSubtype() != 1) return SetAsHex(value);
  SetAsString(value);
}

void TqucSQLVAR::SetAsVariant(const Variant& value) {
  const TVarType type = value.VarType();
  if (type == varNull || type == varEmpty) return SetIsNull(true);
  // Any variant array is taken as bytes.
  if (type & varArray) return SetAsBytes(value.AsBytes());
  switch (type & varTypeMask) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varUInt32: return SetAsInteger(value.AsInteger());
    case varSingle:
    case varDouble: return SetAsDouble(value.AsDouble());
    case varCurrency: return SetAsCurrency(value.AsCurrency());
    // The date variant's double is passed on as the TDateTime value.
    case varDate: return SetAsDateTime(value.AsDouble());
    case varUString: return SetAsString(value.AsString());
    case varBoolean: return SetAsBoolean(value.AsBoolean());
    case varInt64: return SetAsInt64(value.AsInt64());
    case varUnknown: RaiseClientError(fbceNotPermitted);
    default: RaiseClientError(fbceUnsupportedFeature);
  }
}

// ---- blobs ---------------------------------------------------------------------------------------

Owned<TFBBlobStream> TqucSQLVAR::CreateReadBlobStream() const {
  CheckHandles();
  Owned<TFBBlobStream> stream = New<TFBBlobStream>(FDBHandle, FTRHandle);
  stream->SetMode(bmRead);
  stream->SetBlobID(AsQuad());
  return stream;
}

Owned<TFBBlobStream> TqucSQLVAR::CreateWriteBlobStream() const {
  CheckHandles();
  Owned<TFBBlobStream> stream = New<TFBBlobStream>(FDBHandle, FTRHandle);
  stream->SetMode(bmWrite);
  return stream;
}

void TqucSQLVAR::SaveToStream(TStream& stream) const { CreateReadBlobStream()->SaveToStream(stream); }

void TqucSQLVAR::LoadFromStream(TStream& stream) {
  if (SqlDef() != fbtBlob && SqlDef() != fbtArray) FBConversionError();
  // The blob must be written before its ID exists: Finalize creates it and assigns the ID, and
  // only then can SetAsQuad store that ID in the entry.
  Owned<TFBBlobStream> blob = CreateWriteBlobStream();
  blob->LoadFromStream(stream);
  blob->Finalize();
  SetAsQuad(blob->BlobID());
}

}  // namespace vantrel
