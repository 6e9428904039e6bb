/*
 * Helpers for typed values, text, dates, identifiers and files. A TypedValue pairs a type
 * descriptor (built by DateTypeDesc or FromProperty) with its data in a variant. The accessors
 * read one alternative and fall back to zero, empty or nullptr. The tvu functions turn such values
 * into display text (AsString), storage text (ValueToString) and JSON (CreateJsonValue), and
 * UpdateValue reads them back from JSON. Random identifiers come from getrandom through
 * RandomBytes and are shaped by NewGuidDigits and WithDashes. SaveBytesToFile writes a temporary
 * file in the target's folder and renames it over the target, and the text position helpers count
 * from 1.
 */
#include "base/tavUtils.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "base/tavClasses.h"
#include "platform/Format.h"

namespace vantrel {

namespace {

// The three patterns differ only in how many digits may follow the point: 2 for currency, 10 for
// display floats and 16 for Format(double).
constexpr const char16_t* kCurrencyPattern = u"#,###0.##;(#,###0.##);\"\"";
constexpr const char16_t* kDisplayFloatPattern = u"#,###0.##########;(#,###0.##########);\"\"";
constexpr const char16_t* kFormatFloatPattern = u"#,###0.################;(#,###0.################);\"\"";

bool IsDigit(Char c) { return c >= u'0' && c <= u'9'; }

// getrandom may fill fewer bytes than asked, so the loop continues from where it stopped until all
// `count` bytes are set. An interrupted call is retried, and any other error raises EOSError with
// the system message.
void RandomBytes(uint8_t* target, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::getrandom(target + done, count - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EOSError(u"getrandom: " + SysErrorMessage(errno));
    }
    done += static_cast<size_t>(n);
  }
}

// 16 random bytes with the version 4 and variant bits, as 32 lower-case digits.
String NewGuidDigits() {
  uint8_t b[16];
  RandomBytes(b, sizeof b);
  // These bits make the result a version 4, variant 1 UUID: byte 6 keeps its low nibble under a 4,
  // and byte 8 keeps its low six bits under the bits 10.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  return LowerCase(BytesToHexText(b, 16));
}

// Puts a dash before the digits at indexes 8, 12, 16 and 20, so 32 digits come out as 8-4-4-4-12.
// Shorter input gets only the dashes it reaches: 10 digits give "xxxxxxxx-xx". The input is not
// checked.
String WithDashes(const String& digits) {
  String out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) out += u'-';
    out += digits[i];
  }
  return out;
}

bool IsHexDigit(Char c) { return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// "^(19|20|21)\d{2}-(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01])$": ISO dates of the years 1900 to 2199.
bool MatchesDatePattern(StringView t) {
  if (t.size() != 10) return false;
  if (!(t[0] == u'1' && t[1] == u'9') && !(t[0] == u'2' && (t[1] == u'0' || t[1] == u'1'))) return false;
  if (!IsDigit(t[2]) || !IsDigit(t[3]) || t[4] != u'-' || t[7] != u'-') return false;
  const bool month =
      (t[5] == u'0' && t[6] >= u'1' && t[6] <= u'9') || (t[5] == u'1' && t[6] >= u'0' && t[6] <= u'2');
  const bool day = (t[8] == u'0' && t[9] >= u'1' && t[9] <= u'9') ||
                   ((t[8] == u'1' || t[8] == u'2') && IsDigit(t[9])) ||
                   (t[8] == u'3' && (t[9] == u'0' || t[9] == u'1'));
  return month && day;
}

// The pointer is printed as 16 hex digits, whatever its value, so addresses line up in ToString
// output.
String HexAddress(const void* p) {
  return IntToHex(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)), 16);
}

// The display form drops the seconds. DateIso below keeps them.
String DateDisplay(TDateKind kind, TDateTime v) {
  switch (kind) {
    case dkDate: return FormatDateTime(u"yyyy-mm-dd", v);
    case dkTime: return FormatDateTime(u"hh:nn", v);
    default: return FormatDateTime(u"yyyy-mm-dd hh:nn", v);
  }
}

String DateIso(TDateKind kind, TDateTime v) {
  switch (kind) {
    case dkDate: return FormatDateTime(u"yyyy-mm-dd", v);
    case dkTime: return FormatDateTime(u"hh:mm:ss", v);
    default: return FormatDateTime(u"yyyy-mm-dd hh:nn:ss", v);
  }
}

// Only an unsigned Int64 is reread as uint64. An ordinal of -1 is printed as 18446744073709551615
// there and as -1 everywhere else.
String OrdinalText(const TTypeDesc& t, int64_t v) {
  if (t.Kind == tyInt64 && t.Unsigned) return UIntToStr(static_cast<uint64_t>(v));
  return IntToStr(v);
}

// A Boolean is checked before the Enum pointer, so it reads True or False even when its type has
// enum info. A type without enum info gives the bare number.
String EnumName(const TTypeDesc& t, int64_t ordinal) {
  if (IsBooleanType(t)) return ordinal != 0 ? u"True" : u"False";
  if (!t.Enum) return IntToStr(ordinal);
  return t.Enum->NameOf(ordinal);
}

const std::vector<TypedValue>& NoElements() {
  // The vector is never destroyed, so the reference that Elements returns for a non-array value
  // stays valid until the process ends, even while statics are being torn down.
  static const auto& empty = *new std::vector<TypedValue>();  // leaked on purpose
  return empty;
}

}  // namespace

// ---- type descriptors ----------------------------------------------------------------------------

namespace tav_detail {

// A size other than 1, 2 or 4 falls to the 64-bit names.
String IntegerTypeName(std::size_t size, bool isUnsigned) {
  switch (size) {
    case 1: return isUnsigned ? u"Byte" : u"ShortInt";
    case 2: return isUnsigned ? u"Word" : u"SmallInt";
    case 4: return isUnsigned ? u"Cardinal" : u"Integer";
    default: return isUnsigned ? u"UInt64" : u"Int64";
  }
}

String ClassTypeName(std::type_index type) {
  // A type without class info is named TObject.
  const TClassInfo* info = ClassInfoOf(type);
  return info ? info->ClassName() : String(u"TObject");
}

}  // namespace tav_detail

// Every date kind is a double tagged with its DateKind. Any kind other than dkDate or dkTime,
// including dkNone, is named TDateTime.
TTypeDesc DateTypeDesc(TDateKind kind) {
  TTypeDesc d;
  d.Kind = tyFloat;
  d.FloatType = ftDouble;
  d.DateKind = kind;
  d.Name = kind == dkDate ? u"TDate" : kind == dkTime ? u"TTime" : u"TDateTime";
  return d;
}

// ---- TypedValue ----------------------------------------------------------------------------------

TypedValue::TypedValue(TTypeDesc type, TTypedData data) : FType(std::move(type)), FData(std::move(data)) {}

TypedValue TypedValue::FromDate(TDateTime value) { return TypedValue(DateTypeDesc(dkDate), value); }
TypedValue TypedValue::FromTime(TDateTime value) { return TypedValue(DateTypeDesc(dkTime), value); }
TypedValue TypedValue::FromDateTime(TDateTime value) { return TypedValue(DateTypeDesc(dkDateTime), value); }

// The record's text is kept as the value's data, and ToString returns it unchanged. `managed` only
// chooses tyMRecord over tyRecord.
TypedValue TypedValue::FromRecord(String typeName, String text, bool managed) {
  TTypeDesc d;
  d.Kind = managed ? tyMRecord : tyRecord;
  d.Name = std::move(typeName);
  return TypedValue(std::move(d), std::move(text));
}

// Maps the property's kind to a descriptor and then copies its current value. Sets, interfaces and
// methods get no name here.
TypedValue TypedValue::FromProperty(const TObject& instance, const TPropInfo& prop) {
  TTypeDesc d;
  d.Unsigned = prop.IsUnsigned();
  switch (prop.Kind()) {
    case tkInteger:
      d.Kind = tyInteger;
      d.Name = d.Unsigned ? u"Cardinal" : u"Integer";
      break;
    case tkInt64:
      d.Kind = tyInt64;
      d.Name = d.Unsigned ? u"UInt64" : u"Int64";
      break;
    case tkChar:
      d.Kind = tyChar;
      d.Name = u"AnsiChar";
      break;
    case tkWChar:
      d.Kind = tyWChar;
      d.Name = u"Char";
      break;
    case tkEnumeration:
      d.Kind = tyEnumeration;
      d.Enum = prop.EnumType();
      if (d.Enum) d.Name = d.Enum->Name();
      break;
    case tkSet:
      d.Kind = tySet;
      d.Enum = prop.EnumType();
      break;
    case tkFloat:
      if (prop.DateKind() != dkNone) {
        // This replaces the whole descriptor, so the Unsigned flag set above is dropped for date
        // properties.
        d = DateTypeDesc(prop.DateKind());
      } else {
        d.Kind = tyFloat;
        d.FloatType = prop.FloatType();
        d.Name = d.FloatType == ftCurr       ? u"Currency"
                 : d.FloatType == ftSingle   ? u"Single"
                 : d.FloatType == ftExtended ? u"Extended"
                 : d.FloatType == ftComp     ? u"Comp"
                                             : u"Double";
      }
      break;
    case tkString:
      d.Kind = tyString;
      d.Name = u"string";
      break;
    case tkVariant:
      d.Kind = tyVariant;
      d.Name = u"Variant";
      break;
    case tkClass:
      d.Kind = tyClass;
      d.Name = prop.PropClass() ? prop.PropClass()->ClassName() : u"TObject";
      break;
    case tkInterface: d.Kind = tyInterface; break;
    case tkMethod: d.Kind = tyMethod; break;
    default: d.Kind = tyUnknown; break;
  }
  TTypedData data;
  // Whatever alternative the property value holds is copied into the value's data. This compiles
  // only while every alternative Get can return can be assigned to TTypedData.
  std::visit([&data](const auto& v) { data = v; }, prop.Get(instance));
  return TypedValue(std::move(d), std::move(data));
}

// Each accessor reads only its own alternative and returns zero, empty or nullptr otherwise, so a
// mismatched kind never raises.
int64_t TypedValue::Ordinal() const {
  if (const int64_t* v = std::get_if<int64_t>(&FData)) return *v;
  return 0;
}

// A Currency is converted to double, so Float also serves currency values.
double TypedValue::Float() const {
  if (const double* v = std::get_if<double>(&FData)) return *v;
  if (const Currency* c = std::get_if<Currency>(&FData)) return c->ToDouble();
  return 0;
}

// The reverse of Float: a double is turned into Currency by Currency::FromDouble.
Currency TypedValue::Curr() const {
  if (const Currency* c = std::get_if<Currency>(&FData)) return *c;
  if (const double* v = std::get_if<double>(&FData)) return Currency::FromDouble(*v);
  return Currency{};
}

String TypedValue::Text() const {
  if (const String* s = std::get_if<String>(&FData)) return *s;
  // Char values are stored as ordinals, so they are rebuilt here as a one-character string.
  if (FType.Kind == tyChar || FType.Kind == tyWChar) return String(1, static_cast<Char>(Ordinal()));
  return String();
}

TObject* TypedValue::Object() const {
  if (TObject* const* o = std::get_if<TObject*>(&FData)) return *o;
  return nullptr;
}

const void* TypedValue::Interface() const {
  if (const void* const* p = std::get_if<const void*>(&FData)) return *p;
  return nullptr;
}

const std::vector<TypedValue>& TypedValue::Elements() const {
  if (const auto* e = std::get_if<std::vector<TypedValue>>(&FData)) return *e;
  return NoElements();
}

// Plain text without display patterns. AsString and ValueToString below handle numbers and dates
// their own way and fall back to this.
String TypedValue::ToString() const {
  switch (FType.Kind) {
    case tyUnknown: return String();
    case tyInteger:
    case tyInt64: return OrdinalText(FType, Ordinal());
    case tyEnumeration: return EnumName(FType, Ordinal());
    case tyFloat:
      if (FType.DateKind == dkDate) return DateToStr(Float());
      if (FType.DateKind == dkTime) return TimeToStr(Float());
      if (FType.DateKind == dkDateTime) return DateTimeToStr(Float());
      if (FType.FloatType == ftCurr) return CurrToStr(Curr());
      return FloatToStr(Float());
    case tyChar:
    case tyWChar:
    case tyString: return Text();
    case tySet: {
      const TOrdinalSet* bits = std::get_if<TOrdinalSet>(&FData);
      // A set without enum info or without set bits prints as "[]".
      if (!FType.Enum || !bits) return u"[]";
      return SetToString(*FType.Enum, *bits, true);
    }
    case tyClass: {
      const TObject* o = Object();
      // An object prints as "(TFoo @ " plus 16 hex digits plus ")", and nullptr prints as "nil".
      return o ? u"(" + o->ClassName() + u" @ " + HexAddress(o) + u")" : String(u"nil");
    }
    case tyInterface: {
      const void* p = Interface();
      return p ? u"(interface @ " + HexAddress(p) + u")" : String(u"nil");
    }
    case tyMethod: return u"(method)";
    case tyArray:
    case tyDynArray: {
      // Elements are printed through their own ToString and joined with ", ", so nested arrays
      // print nested: "[1, [2, 3]]".
      String out = u"[";
      const auto& elements = Elements();
      for (size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) out += u", ";
        out += elements[i].ToString();
      }
      return out + u"]";
    }
    case tyVariant: {
      const Variant* v = std::get_if<Variant>(&FData);
      return v ? VarToStr(*v) : String();
    }
    case tyRecord:
    case tyMRecord: {
      const String* s = std::get_if<String>(&FData);
      return s ? *s : String(u"(record)");
    }
  }
  return String();
}

// ---- tvu -----------------------------------------------------------------------------------------

String tvu::ExeName() {
  // readlink does not add a terminator and cuts the path silently when the buffer is too small. A
  // result that fills the whole buffer may be cut, so the buffer is doubled and the call repeated.
  // An error gives an empty string.
  std::string buffer(PATH_MAX, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return String();
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      return Utf8ToString(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The trailing slash is kept: "/opt/app/run" gives "/opt/app/". A name without a slash, including
// the empty name returned on error, gives "./".
String tvu::ExePath() {
  const String name = ExeName();
  const size_t slash = name.rfind(u'/');
  return slash == String::npos ? String(u"./") : name.substr(0, slash + 1);
}

int32_t tvu::CharCount(StringView text, Char c) {
  return CharCount(text, c, 1, static_cast<int32_t>(text.size()));
}

// Positions count from 1, both ends are included, and the range is clamped to the text. For
// "a,b,c" with ',' from 3 to 99, only position 4 is looked at, so the result is 1.
int32_t tvu::CharCount(StringView text, Char c, int32_t first, int32_t last) {
  int32_t count = 0;
  const int32_t from = std::max(first, 1);
  const int32_t to = std::min(last, static_cast<int32_t>(text.size()));
  for (int32_t i = from; i <= to; ++i)
    if (text[static_cast<size_t>(i - 1)] == c) ++count;
  return count;
}

std::vector<int32_t> tvu::CharPoses(StringView text, Char c) {
  return CharPoses(text, c, 1, static_cast<int32_t>(text.size()));
}

// Returns 1-based positions under the same clamping: "a,b,c" with ',' gives {2, 4}.
std::vector<int32_t> tvu::CharPoses(StringView text, Char c, int32_t first, int32_t last) {
  std::vector<int32_t> poses;
  const int32_t from = std::max(first, 1);
  const int32_t to = std::min(last, static_cast<int32_t>(text.size()));
  for (int32_t i = from; i <= to; ++i)
    if (text[static_cast<size_t>(i - 1)] == c) poses.push_back(i);
  return poses;
}

// Each separator ends a piece, so empty pieces are kept: "a,,b" gives {"a", "", "b"} and "a,"
// gives {"a", ""}. Empty text, a count of zero or less, or an empty stretch give no pieces at all.
std::vector<String> tvu::Split(StringView text, Char separator, int32_t start, int32_t count) {
  std::vector<String> pieces;
  if (text.empty() || count <= 0) return pieces;
  const String stretch = Copy(text, start, count);
  if (stretch.empty()) return pieces;
  size_t begin = 0;
  for (size_t i = 0; i < stretch.size(); ++i) {
    if (stretch[i] == separator) {
      pieces.push_back(stretch.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  pieces.push_back(stretch.substr(begin));
  return pieces;
}

std::vector<String> tvu::Split(StringView text, Char separator) {
  return Split(text, separator, 1, static_cast<int32_t>(text.size()));
}

// Only an optional leading sign followed by digits is checked. There is no range check, so text of
// any length passes.
bool tvu::StrIsInteger(StringView text) {
  if (text.empty()) return false;
  if (!(text[0] == u'+' || text[0] == u'-' || IsDigit(text[0]))) return false;
  for (size_t i = 1; i < text.size(); ++i)
    if (!IsDigit(text[i])) return false;
  return true;
}

// A single character must be a digit. Otherwise the text may start with a sign, a digit or a
// point, a sign may not be followed by another sign or an exponent letter, and the last character
// may not be a sign, exponent letter or point. Signs are allowed again right after an exponent.
// "-1.5e3" passes: the point clears `point`, and the 'e' clears `exponent` and sets `signs`. "1."
// fails on its last character.
bool tvu::StrIsNumber(StringView text) {
  if (text.empty()) return false;
  if (text.size() == 1) return IsDigit(text[0]);
  const Char first = text[0];
  const bool firstSign = first == u'+' || first == u'-';
  if (!IsDigit(first) && !firstSign && first != u'.') return false;
  if (firstSign && (text[1] == u'+' || text[1] == u'-' || text[1] == u'E' || text[1] == u'e')) return false;
  bool point = true, exponent = true, signs = false;
  const size_t last = text.size() - 1;
  for (size_t i = 1; i < text.size(); ++i) {
    const Char c = text[i];
    const bool isSign = c == u'+' || c == u'-';
    const bool isExp = c == u'E' || c == u'e';
    const bool allowed = IsDigit(c) || (c == u'.' && point) || (isExp && exponent) || (isSign && signs);
    if (!allowed) return false;
    if (i == last && (isSign || isExp || c == u'.')) return false;
    if (c == u'.') point = false;
    if (isSign) signs = false;
    if (isExp) {
      exponent = false;
      signs = true;
    }
  }
  return true;
}

// An empty namespace gives the name alone, and an empty name gives an empty string rather than
// "ns.". "a" and "b" give "a.b".
String tvu::ConcatNS(StringView nameSpace, StringView name) {
  if (nameSpace.empty()) return String(name);
  if (name.empty()) return String();
  return String(nameSpace) + u"." + String(name);
}

// Display form: dates without seconds, currency with at most 2 decimals and other floats with at
// most 10. Every other kind uses ToString.
String tvu::AsString(const TypedValue& value) {
  const TTypeDesc& t = value.TypeInfo();
  switch (t.Kind) {
    case tyInteger:
    case tyInt64: return OrdinalText(t, value.Ordinal());
    case tyEnumeration: return EnumName(t, value.Ordinal());
    case tyFloat:
      if (t.DateKind != dkNone) return DateDisplay(t.DateKind, value.Float());
      if (t.FloatType == ftCurr) return FormatCurr(kCurrencyPattern, value.Curr());
      return FormatFloat(kDisplayFloatPattern, value.Float());
    default: return value.ToString();
  }
}

// std::get raises std::bad_variant_access when the entry's data does not hold the alternative its
// kind is read with here. Kinds not listed print as "TYPE:" followed by the kind's number.
String tvu::AsString(const TVarRec& entry) {
  const auto& v = entry.Value();
  switch (entry.Kind()) {
    case vtInteger:
    case vtInt64: return IntToStr(std::get<int64_t>(v));
    case vtCurrency: return CurrToStr(std::get<Currency>(v));
    case vtBoolean: return std::get<int64_t>(v) != 0 ? u"True" : u"False";
    case vtChar:
    case vtWideChar:
    case vtString:
    case vtPChar:
    case vtPWideChar:
    case vtAnsiString:
    case vtWideString:
    case vtUnicodeString: return std::get<String>(v);
    case vtExtended: return FloatToStr(std::get<double>(v));
    case vtObject: {
      TObject* o = std::get<TObject*>(v);
      return o ? o->ClassName() : String();
    }
    case vtClass: {
      const TClassInfo* c = std::get<const TClassInfo*>(v);
      return c ? c->ClassName() : String();
    }
    case vtVariant: return VarToStr(std::get<Variant>(v));
    default: return u"TYPE:" + IntToStr(entry.Kind());
  }
}

// Only the first character counts: "yes" and "1" give true, "Nope" gives false, and "2" or empty
// text give `def`.
bool tvu::AsBoolean(StringView text, bool def) {
  if (text.empty()) return def;
  switch (text[0]) {
    case u'1':
    case u'T':
    case u'Y':
    case u't':
    case u'y': return true;
    case u'0':
    case u'F':
    case u'N':
    case u'f':
    case u'n': return false;
    default: return def;
  }
}

// An unsigned Int64 is passed on as uint64 so large values keep their sign. Booleans become JSON
// booleans, other enums their names, dates Unix seconds, and any other kind its ToString text.
Owned<TJSONValue> tvu::CreateJsonValue(const TypedValue& value) {
  const TTypeDesc& t = value.TypeInfo();
  switch (t.Kind) {
    case tyInteger:
    case tyInt64:
      if (t.Kind == tyInt64 && t.Unsigned) return New<TJSONNumber>(static_cast<uint64_t>(value.Ordinal()));
      return New<TJSONNumber>(value.Ordinal());
    case tyEnumeration:
      if (IsBooleanType(t)) return New<TJSONBool>(value.Ordinal() != 0);
      return New<TJSONString>(EnumName(t, value.Ordinal()));
    case tyFloat:
      if (t.DateKind != dkNone) return New<TJSONNumber>(DateTimeToUnix(value.Float()));
      return New<TJSONNumber>(value.Float());
    default: return New<TJSONString>(value.ToString());
  }
}

// Storage form. With `iso`, dates are ISO text with seconds, otherwise Unix seconds as an integer.
// Objects are stored as their address in decimal.
String tvu::ValueToString(const TypedValue& value, bool iso) {
  const TTypeDesc& t = value.TypeInfo();
  switch (t.Kind) {
    case tyInteger:
    case tyInt64: return OrdinalText(t, value.Ordinal());
    case tyEnumeration: return EnumName(t, value.Ordinal());
    case tyFloat:
      if (t.DateKind != dkNone) {
        if (iso) return DateIso(t.DateKind, value.Float());
        return IntToStr(DateTimeToUnix(value.Float()));
      }
      if (t.FloatType == ftCurr) return CurrToStr(value.Curr());
      return FloatToStr(value.Float());
    case tyClass: return UIntToStr(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value.Object())));
    default: return value.ToString();
  }
}

std::vector<String> tvu::ValueToString(const std::vector<TypedValue>& values, bool iso) {
  std::vector<String> texts;
  texts.reserve(values.size());
  for (const TypedValue& v : values) texts.push_back(ValueToString(v, iso));
  return texts;
}

// The value's current kind decides how the JSON at `path` is read. A non-Boolean enum is replaced
// by the value From makes of its name, and a non-date float by the value From makes of a Currency,
// so the kind may change.
void tvu::UpdateValue(TypedValue& value, StringView path, const TJSONValue* json) {
  const TTypeDesc& t = value.TypeInfo();
  switch (t.Kind) {
    case tyInteger:
      value = TypedValue(t, static_cast<int64_t>(TJSONValueHelper::GetInteger(json, path)));
      return;
    case tyInt64: value = TypedValue(t, TJSONValueHelper::GetInt64(json, path)); return;
    case tyEnumeration:
      if (IsBooleanType(t)) {
        value = TypedValue(t, static_cast<int64_t>(TJSONValueHelper::GetBoolean(json, path) ? 1 : 0));
      } else {
        value = TypedValue::From(EnumName(t, TJSONValueHelper::GetInteger(json, path)));
      }
      return;
    case tyFloat:
      if (t.DateKind != dkNone)
        value = TypedValue(t, TJSONValueHelper::GetDateTime(json, path));
      else
        value = TypedValue::From(TJSONValueHelper::GetCurrency(json, path));
      return;
    default: value = TypedValue::From(TJSONValueHelper::GetString(json, path)); return;
  }
}

// Default means zero, empty or nullptr for the kinds listed. Currency compares its scaled integer
// with 0. Sets, records, variants, methods and unknown kinds are never default.
bool tvu::IsValueDefault(const TypedValue& value) {
  switch (value.Kind()) {
    case tyInteger:
    case tyInt64:
    case tyEnumeration: return value.Ordinal() == 0;
    case tyFloat: return value.TypeInfo().FloatType == ftCurr ? value.Curr().Scaled == 0 : value.Float() == 0;
    case tyChar:
    case tyWChar:
    case tyString: return value.Text().empty();
    case tyClass: return value.Object() == nullptr;
    case tyInterface: return value.Interface() == nullptr;
    case tyArray:
    case tyDynArray: return value.Elements().empty();
    default: return false;
  }
}

// An empty list counts as all default, while IsAnyDefault below gives false for it.
bool tvu::IsValueDefault(const std::vector<TypedValue>& values) {
  for (const TypedValue& v : values)
    if (!IsValueDefault(v)) return false;
  return true;
}

bool tvu::IsAnyDefault(const std::vector<TypedValue>& values) {
  for (const TypedValue& v : values)
    if (IsValueDefault(v)) return true;
  return false;
}

int32_t tvu::SumArr(const std::vector<int32_t>& values) {
  // The sum is kept unsigned so that overflow wraps instead of being undefined: {2147483647, 1}
  // gives -2147483648.
  uint32_t sum = 0;
  for (int32_t v : values) sum += static_cast<uint32_t>(v);
  return static_cast<int32_t>(sum);
}

Currency tvu::SumArr(const std::vector<Currency>& values) {
  Currency sum;
  for (Currency v : values) sum = sum + v;
  return sum;
}

// A zero replacement deletes the listed characters, and any other replacement takes the place of
// each one.
String tvu::RemoveChars(StringView text, const TSysCharSet& chars, Char replacement) {
  String out;
  out.reserve(text.size());
  for (Char c : text) {
    if (chars.Contains(c)) {
      if (replacement != 0) out += replacement;
    } else {
      out += c;
    }
  }
  return out;
}

// A braced, dashed, lower-case form of 38 characters. CreateUUID gives the 36 characters without
// braces, and CreateUUIDText the 32 bare digits.
String tvu::CreateGuid() { return u"{" + WithDashes(NewGuidDigits()) + u"}"; }

String tvu::CreateUUID() { return WithDashes(NewGuidDigits()); }

String tvu::CreateUUIDText() { return NewGuidDigits(); }

// Requires exactly 38 characters, braces at both ends, dashes at indexes 9, 14, 19 and 24 and hex
// digits everywhere else. The 36 characters inside the braces are returned in upper case, and any
// other input raises EConvertError.
String tvu::GuidToUUID(StringView guid) {
  bool valid = guid.size() == 38 && guid.front() == u'{' && guid.back() == u'}';
  for (size_t i = 1; valid && i < 37; ++i) {
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    valid = dash ? guid[i] == u'-' : IsHexDigit(guid[i]);
  }
  if (!valid) throw EConvertError(vantrel::Format(msg::SInvalidGUID, {guid}));
  return UpperCase(guid.substr(1, 36));
}

// No validation: the text is lower-cased, its dashes and braces are dropped and dashes are put
// back by position, so "{ABC}" gives "abc".
String tvu::FixUUID(StringView guid) {
  String digits;
  for (Char c : LowerCase(guid))
    if (c != u'-' && c != u'{' && c != u'}') digits += c;
  return WithDashes(digits);
}

int64_t tvu::CurrentEpoch() { return DateTimeToUnix(Now()); }

// Unix seconds as 16 lower-case hex digits.
String tvu::CurrentEpochHex() { return LowerCase(IntToHex(static_cast<uint64_t>(CurrentEpoch()), 16)); }

String tvu::CurrentEpochText() { return IntToStr(CurrentEpoch()); }

// Leading parts are left out until the first non-zero one, and later parts are kept even when
// zero. 90061 s is 1 day, 1 hour, 1 minute and 1 second, so all four parts appear. 3600 s gives
// hour, minute and second parts, and 45 s gives the seconds part alone.
String tvu::FormatPeriod(int64_t seconds) {
  const int64_t days = seconds / 86400;
  const int64_t hours = (seconds % 86400) / 3600;
  const int64_t minutes = (seconds % 3600) / 60;
  const int64_t secs = seconds % 60;
  String out;
  auto add = [&out](const String& part) {
    if (!out.empty()) out += u':';
    out += part;
  };
  if (days > 0) add(vantrel::Format(u"%dD", {days}));
  if (hours > 0 || days > 0) add(vantrel::Format(u"%.2dH", {hours}));
  if (minutes > 0 || hours > 0 || days > 0) add(vantrel::Format(u"%.2dM", {minutes}));
  add(vantrel::Format(u"%.2dS", {secs}));
  return out;
}

String tvu::FormatPeriod(TDateTime from, TDateTime to) {
  // Whole seconds of the span, counted from the span rounded to the millisecond.
  const double msecs = std::round(std::fabs(to - from) * static_cast<double>(MSecsPerDay));
  // Because of std::fabs the order of `from` and `to` does not matter. A span of 1.9996 s rounds
  // to 2000 ms and so to 2 s, while 1.4 s gives 1 s.
  return FormatPeriod(static_cast<int64_t>(msecs) / 1000);
}

String tvu::Format(bool value) { return value ? u"true" : u"false"; }

String tvu::Format(Currency value) { return FormatCurr(kCurrencyPattern, value); }

String tvu::Format(double value) { return FormatFloat(kFormatFloatPattern, value); }

String tvu::FormatDate(TDateTime value) { return FormatDateTime(u"yyyy-mm-dd", value); }

String tvu::FormatTime(TDateTime value) { return FormatDateTime(u"hh:mm:ss", value); }

String tvu::Format(TDateTime value, bool withTime, bool withSeconds) {
  if (!withTime) return FormatDateTime(u"yyyy-mm-dd", value);
  return FormatDateTime(withSeconds ? u"yyyy-mm-dd hh:nn:ss" : u"yyyy-mm-dd hh:nn", value);
}

// The event calls `proc` through its address, so the function passed in must outlive every call of
// the returned event.
TNotifyEvent tvu::MakeEvent(const std::function<void(TObject*)>& proc) {
  const std::function<void(TObject*)>* target = &proc;
  return [target](TObject* sender) { (*target)(sender); };
}

// Zero, infinite, NaN and text that does not parse give false. A number with a fraction is taken
// as a day count, a whole number as Unix seconds: "45000.5" is a day count, "45000" is 45000
// seconds after the Unix epoch.
bool tvu::ParseDecimalDate(StringView text, TDateTime& out) {
  double number = 0;
  if (!TryStrToFloat(text, number) || number == 0 || !std::isfinite(number)) return false;
  if (number != std::trunc(number)) {
    out = number;  // a day count with the time as the fraction
    return true;
  }
  // Unix seconds; a count beyond the calendar (or beyond 64 bits) is no date.
  return TryUnixToDateTime(number, out);
}

// A text of the ISO date shape is read as ISO and anything else through the locale's settings. A
// zero result counts as failure in both cases, so the decimal reading is tried next and `def`
// comes last.
TDateTime tvu::StrToDateValue(StringView text, TDateTime def) {
  if (text.empty()) return def;
  TDateTime result = 0;
  if (MatchesDatePattern(text)) {
    result = ISOStrToDateTime(text, 0.0, u'-', Char(0));
  } else if (!TryStrToDateTime(text, result, FormatSettings())) {
    result = 0;
  }
  if (result != 0) return result;
  if (ParseDecimalDate(text, result)) return result;
  return def;
}

// A leading '[' or '{' makes the first and last characters be dropped without checking the last
// one. Pieces are not trimmed, so "[a, b]" gives {"a", " b"}.
std::vector<String> tvu::StrToArrayPieces(StringView text) {
  if (text.empty() || text == u"{}" || text == u"[]") return {};
  if (text[0] == u'[' || text[0] == u'{') {
    if (text.size() < 2) return {};
    return Split(text.substr(1, text.size() - 2), u',');
  }
  return Split(text, u',');
}

// ---- plain functions -----------------------------------------------------------------------------

String CoalesceStr(const std::vector<String>& values) { return tvu::Coalesce(values); }
// Thin typed wrappers over the tvu templates, one per element type.
TObject* CoalesceObject(const std::vector<TObject*>& values) { return tvu::Coalesce(values); }
int32_t CoalesceInt(const std::vector<int32_t>& values) { return tvu::Coalesce(values); }
double CoalesceFloat(const std::vector<double>& values) { return tvu::Coalesce(values); }
int32_t IifInt(bool condition, int32_t a, int32_t b) { return tvu::Iif(condition, a, b); }
int64_t IifInt64(bool condition, int64_t a, int64_t b) { return tvu::Iif(condition, a, b); }
Variant IifVariant(bool condition, const Variant& a, const Variant& b) { return tvu::Iif(condition, a, b); }

// Both '/' and '\' end the folder part, and only the last extension is removed: "/a/report.tar.gz"
// gives "report.tar". A dot in the last position is not looked at, so "file." is returned
// unchanged, and a name shorter than 2 characters is returned as it is.
String ExtractPureName(StringView fileName) {
  const size_t slash = fileName.find_last_of(u"/\\");
  const StringView name = slash == StringView::npos ? fileName : fileName.substr(slash + 1);
  if (name.size() < 2) return String(name);
  const size_t dot = name.substr(0, name.size() - 1).rfind(u'.');
  if (dot == StringView::npos) return String(name);
  return String(name.substr(0, dot));
}

// Writes the bytes to a new temporary file in the target's folder, syncs it and renames it over
// the target, so the target holds either its old content or all of the new bytes. The folder is
// synced afterwards so the rename itself is stored.
void SaveBytesToFile(const uint8_t* bytes, int64_t count, StringView fileName) {
  const String displayName(fileName);
  auto createError = [&displayName](int error) {
    return EFCreateError(vantrel::Format(msg::SFCreateErrorEx, {displayName, SysErrorMessage(error)}));
  };
  std::string target = StringToUtf8(fileName);
  // An empty name is reported as ENOENT before any file call is made.
  if (target.empty()) throw createError(ENOENT);

  // Replace the file a symbolic link names, not the link.
  struct stat info {};
  // A symbolic link is resolved so that the rename replaces the file it points to and the link
  // stays. When realpath fails, the link path itself is used.
  if (::lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    if (char* real = ::realpath(target.c_str(), nullptr)) {
      target = real;
      ::free(real);
    }
  }
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
  // An existing regular file passes its permission bits on to the new file. Otherwise the 0666
  // mode given to open, minus the process umask, applies.
  const bool keepMode = ::stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode);

  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    uint8_t suffix[8];
    RandomBytes(suffix, sizeof suffix);
    // Without a slash the folder is ".", so a "/" is inserted: the temporary file becomes "./.tav"
    // plus 16 hex digits plus ".tmp". With a slash the folder already ends in one.
    temp = folder + (slash == std::string::npos ? "/" : "") + ".tav" +
           StringToUtf8(BytesToHexText(suffix, 8)) + ".tmp";
    do {
      fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    // O_EXCL never opens an existing file. A name clash (EEXIST) tries another random suffix, up
    // to 16 times, and any other error stops at once.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) throw createError(errno);

  // Every failure after the open closes the descriptor and removes the temporary file before
  // raising, so the target is never touched.
  auto fail = [&](auto error) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw error;
  };
  if (keepMode) ::fchmod(fd, info.st_mode & 07777);
  int64_t done = 0;
  while (done < count) {
    // Each write asks for at most 1 GiB, and a short write continues from where it stopped.
    const ssize_t n =
        ::write(fd, bytes + done, static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30)));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(EWriteError(String(msg::SWriteError)));
    }
    done += n;
  }
  if (::fsync(fd) != 0) fail(EWriteError(String(msg::SWriteError)));
  if (::close(fd) != 0) {
    ::unlink(temp.c_str());
    throw EWriteError(String(msg::SWriteError));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    // errno is saved before unlink can overwrite it, so the raised error names the rename's cause.
    const int error = errno;
    ::unlink(temp.c_str());
    throw createError(error);
  }
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

void SaveTextToFile(StringView text, StringView fileName) {
  // The file holds the text as UTF-16LE bytes.
  const TBytes bytes = StringToUtf16LE(text);
  SaveBytesToFile(bytes.data(), static_cast<int64_t>(bytes.size()), fileName);
}

// Each UTF-16 unit is hashed as two bytes, low byte first, each one xored into the hash and then
// multiplied. The result depends on the units only, not on any locale.
uint64_t HashText(StringView text) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (Char c : text) {
    hash = (hash ^ static_cast<uint8_t>(c & 0xFF)) * 0x100000001b3ULL;
    hash = (hash ^ static_cast<uint8_t>(c >> 8)) * 0x100000001b3ULL;
  }
  return hash;
}

// A type counts as Boolean either by being the runtime's Boolean info itself or by an enum named
// exactly "Boolean".
bool IsBooleanType(const TTypeDesc& type) {
  return type.Kind == tyEnumeration && type.Enum != nullptr &&
         (type.Enum == BooleanInfo() || type.Enum->Name() == u"Boolean");
}

bool IsDateType(const TTypeDesc& type) { return type.Kind == tyFloat && type.DateKind != dkNone; }

bool IsRecordType(const TTypeDesc& type) { return type.Kind == tyRecord || type.Kind == tyMRecord; }

// Returns 1 for Boolean, 2 for date, 3 for time, 4 for date-time, 5 for a currency float and 0 for
// everything else. Boolean is checked first because it is an enumeration, not a float.
int32_t GetValueKind(const TTypeDesc& type) {
  if (IsBooleanType(type)) return 1;
  if (type.Kind != tyFloat) return 0;
  switch (type.DateKind) {
    case dkDate: return 2;
    case dkTime: return 3;
    case dkDateTime: return 4;
    default: return type.FloatType == ftCurr ? 5 : 0;
  }
}

}  // namespace vantrel
