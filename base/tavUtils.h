// tavUtils: the utility class `tvu` and the plain functions of the same unit.
//
// - `tvu` (static, never instantiated): typed-value texts (display, storage and JSON forms),
//   number tests, splitting, GUID and UUID texts, Unix seconds, period and value formatting,
//   default tests, value coalescing, and generic helpers over arrays and JSON values.
// - Typed values: `TypedValue` is a value together with its type descriptor `TTypeDesc`
//   (enumerations carry their RTTI enumeration record; floats carry their float type and date
//   kind). It is distinct from the plain `Variant`.
// - Plain functions: coalescing and choice wrappers, SafeFreeAndNil, ExtractPureName, saving
//   bytes and text to files, HashText and type-kind tests.
// - The file log of this unit (maker name, log folder, LogToFile) lives in this unit as well.
//
// Positions are 1-based UTF-16 code units. Date-times become Unix seconds and back without any
// time-zone conversion. All formatting uses the process-wide FormatSettings().
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/quUtils.h"
#include "base/tavLogs.h"
#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Json.h"
#include "platform/Objects.h"
#include "platform/RefCounted.h"
#include "platform/Rtti.h"
#include "platform/Sets.h"
#include "platform/StringList.h"
#include "platform/Strings.h"
#include "platform/TypeKind.h"
#include "platform/Variant.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SInvalidGUID = u"'%s' is not a valid GUID value";
}  // namespace msg

// ---- typed values --------------------------------------------------------------------------------

// Kinds of a typed value's type.
enum TTypedKind : uint8_t {
  tyUnknown,      // no type: the empty typed value
  tyInteger,      // 32-bit and narrower integers
  tyInt64,        // 64-bit integers
  tyEnumeration,  // enumerations; Boolean is the enumeration "Boolean"
  tyFloat,        // floating point, currency and the date types
  tyChar,         // 8-bit character
  tyWChar,        // UTF-16 character
  tyString,       // texts
  tySet,
  tyClass,      // object references
  tyInterface,  // interface references
  tyMethod,     // events
  tyArray,      // fixed arrays
  tyDynArray,   // dynamic arrays
  tyVariant,
  tyRecord,  // plain records
  tyMRecord  // records with managed fields
};

// The type descriptor of a typed value.
struct TTypeDesc {
  TTypedKind Kind = tyUnknown;
  TFloatType FloatType = ftDouble;  // floats: ftCurr is currency
  TDateKind DateKind = dkNone;      // floats: date, time or date-time
  bool Unsigned = false;            // integers
  const TEnumInfo* Enum = nullptr;  // enumerations and sets (nullptr: not registered)
  String Name;                      // the type's name ("Integer", "Boolean", "TDateTime", ...)
};

class TypedValue;

namespace tav_detail {
String IntegerTypeName(std::size_t size, bool isUnsigned);
String ClassTypeName(std::type_index type);
}  // namespace tav_detail

// The descriptor of a C++ type. TDateTime is a double: date types are described by DateTypeDesc.
template <class T>
TTypeDesc TypeDescOf() {
  using namespace tav_detail;
  constexpr TCppKind kind = CppKindOf<T>();
  TTypeDesc d;
  if constexpr (kind == ckBoolean) {
    d.Kind = tyEnumeration;
    d.Enum = BooleanInfo();
    d.Name = u"Boolean";
  } else if constexpr (kind == ckEnumeration) {
    d.Kind = tyEnumeration;
    d.Enum = EnumInfo<T>();
    if (d.Enum) d.Name = d.Enum->Name();
  } else if constexpr (kind == ckWChar) {
    d.Kind = tyWChar;
    d.Name = u"Char";
  } else if constexpr (kind == ckChar) {
    d.Kind = tyChar;
    d.Name = u"AnsiChar";
  } else if constexpr (kind == ckInteger) {
    d.Kind = sizeof(T) <= 4 ? tyInteger : tyInt64;
    d.Unsigned = std::is_unsigned_v<T>;
    d.Name = IntegerTypeName(sizeof(T), std::is_unsigned_v<T>);
  } else if constexpr (kind == ckSingle) {
    d.Kind = tyFloat;
    d.FloatType = ftSingle;
    d.Name = u"Single";
  } else if constexpr (kind == ckDouble) {
    d.Kind = tyFloat;
    d.FloatType = ftDouble;
    d.Name = u"Double";
  } else if constexpr (kind == ckCurrency) {
    d.Kind = tyFloat;
    d.FloatType = ftCurr;
    d.Name = u"Currency";
  } else if constexpr (kind == ckString) {
    d.Kind = tyString;
    d.Name = u"string";
  } else if constexpr (kind == ckAnsiString) {
    d.Kind = tyString;
    d.Name = u"AnsiString";
  } else if constexpr (kind == ckVariant) {
    d.Kind = tyVariant;
    d.Name = u"Variant";
  } else if constexpr (kind == ckSet) {
    d.Kind = tySet;
    d.Enum = EnumInfo<TSetElement<T>>();
  } else if constexpr (kind == ckObject) {
    d.Kind = tyClass;
    d.Name = ClassTypeName(typeid(std::remove_cv_t<std::remove_pointer_t<T>>));
  } else if constexpr (kind == ckRef) {
    d.Kind = tyInterface;
  } else if constexpr (kind == ckFunction) {
    d.Kind = tyMethod;
  } else if constexpr (kind == ckVector) {
    d.Kind = tyDynArray;
  } else if constexpr (kind == ckArray) {
    d.Kind = tyArray;
  } else if constexpr (kind == ckRecord) {
    d.Kind = std::is_trivially_copyable_v<T> ? tyRecord : tyMRecord;
  } else {
    static_assert(sizeof(T) == 0, "this C++ type has no typed-value kind");
  }
  return d;
}

// The descriptor of TDate (dkDate), TTime (dkTime) or TDateTime (dkDateTime).
TTypeDesc DateTypeDesc(TDateKind kind);

// The value of a typed value: ordinals (integers, characters, enumerations) as int64_t, floats as
// double, currency as Currency, texts, variants, sets, object and interface references, and the
// elements of arrays.
using TTypedData = std::variant<std::monostate, int64_t, double, Currency, String, Variant, TOrdinalSet,
                                TObject*, const void*, std::vector<TypedValue>>;

class TypedValue {
 public:
  TypedValue() = default;  // the empty value (tyUnknown)
  TypedValue(TTypeDesc type, TTypedData data);

  // A typed value of a C++ value: TypedValue::From(5), From(true), From(u"x"s), From(shRound),
  // From(Currency), From(std::vector<int32_t>{...}), From(object pointer). Dates: FromDate & co.
  template <class T>
  static TypedValue From(const T& value) {
    constexpr TCppKind kind = CppKindOf<T>();
    TTypeDesc d = TypeDescOf<T>();
    if constexpr (kind == ckBoolean || kind == ckEnumeration || kind == ckWChar || kind == ckInteger) {
      return TypedValue(std::move(d), static_cast<int64_t>(value));
    } else if constexpr (kind == ckChar) {
      return TypedValue(std::move(d), static_cast<int64_t>(static_cast<unsigned char>(value)));
    } else if constexpr (kind == ckSingle || kind == ckDouble) {
      return TypedValue(std::move(d), static_cast<double>(value));
    } else if constexpr (kind == ckCurrency || kind == ckString || kind == ckVariant) {
      return TypedValue(std::move(d), value);
    } else if constexpr (kind == ckAnsiString) {
      return TypedValue(std::move(d), AnsiToString(value));
    } else if constexpr (kind == ckSet) {
      TOrdinalSet bits;
      for (auto e : value) bits.set(static_cast<std::size_t>(e));
      return TypedValue(std::move(d), bits);
    } else if constexpr (kind == ckObject) {
      return TypedValue(std::move(d), static_cast<TObject*>(
                                          const_cast<std::remove_cv_t<std::remove_pointer_t<T>>*>(value)));
    } else if constexpr (kind == ckRef) {
      return TypedValue(std::move(d), static_cast<const void*>(value.Get()));
    } else if constexpr (kind == ckVector || kind == ckArray) {
      std::vector<TypedValue> elements;
      elements.reserve(value.size());
      for (const auto& e : value) elements.push_back(From(e));
      return TypedValue(std::move(d), std::move(elements));
    } else {
      return TypedValue(std::move(d), std::monostate{});  // methods and records: no value kept
    }
  }
  static TypedValue From(const Char* value) { return From(String(value ? value : u"")); }
  static TypedValue FromDate(TDateTime value);
  static TypedValue FromTime(TDateTime value);
  static TypedValue FromDateTime(TDateTime value);
  // A record with the text form it shows.
  static TypedValue FromRecord(String typeName, String text, bool managed = false);
  // The value of a published property of `instance`, with the property's type.
  static TypedValue FromProperty(const TObject& instance, const TPropInfo& prop);

  const TTypeDesc& TypeInfo() const { return FType; }
  TTypedKind Kind() const { return FType.Kind; }
  bool IsEmpty() const { return FType.Kind == tyUnknown; }
  const TTypedData& Data() const { return FData; }

  // Access by kind; a value of another alternative gives 0, "", nullptr or nothing.
  int64_t Ordinal() const;
  double Float() const;   // double; currency as a double too
  Currency Curr() const;  // currency; a double converted
  String Text() const;    // texts; characters as one-character texts
  TObject* Object() const;
  const void* Interface() const;
  const std::vector<TypedValue>& Elements() const;

  // The value's own text form: integers in decimal, Booleans "True"/"False", other enumerations
  // by name, floats by FloatToStr (currency by CurrToStr, date types by DateTimeToStr), characters
  // and texts as themselves, sets "[a,b]", variants by VarToStr, objects
  // "(ClassName @ 00007F...)" and interfaces "(interface @ ...)" ("nil" for none), arrays their
  // elements' own texts as "[a, b]", records by the text given to FromRecord ("(record)" without
  // one), events "(method)", the empty value "".
  String ToString() const;

 private:
  TTypeDesc FType;
  TTypedData FData;
};

// ---- argument-list entries -----------------------------------------------------------------------

// Kinds of an argument-list entry, numbered as the platform numbers them.
enum TVarRecKind : uint8_t {
  vtInteger = 0,
  vtBoolean = 1,
  vtChar = 2,
  vtExtended = 3,
  vtString = 4,
  vtPointer = 5,
  vtPChar = 6,
  vtObject = 7,
  vtClass = 8,
  vtWideChar = 9,
  vtPWideChar = 10,
  vtAnsiString = 11,
  vtCurrency = 12,
  vtVariant = 13,
  vtInterface = 14,
  vtWideString = 15,
  vtInt64 = 16,
  vtUnicodeString = 17
};

// One entry of an argument list: a value with the kind it was passed as.
class TVarRec {
 public:
  TVarRec(int32_t v) : FKind(vtInteger), FValue(int64_t(v)) {}
  TVarRec(int64_t v) : FKind(vtInt64), FValue(v) {}
  TVarRec(bool v) : FKind(vtBoolean), FValue(int64_t(v ? 1 : 0)) {}
  TVarRec(char v) : FKind(vtChar), FValue(String(1, Char(static_cast<unsigned char>(v)))) {}
  TVarRec(Char v) : FKind(vtWideChar), FValue(String(1, v)) {}
  TVarRec(double v) : FKind(vtExtended), FValue(v) {}
  TVarRec(Currency v) : FKind(vtCurrency), FValue(v) {}
  TVarRec(const String& v) : FKind(vtUnicodeString), FValue(v) {}
  TVarRec(const Char* v) : FKind(vtPWideChar), FValue(String(v ? v : u"")) {}
  TVarRec(const char* v) : FKind(vtPChar), FValue(Latin1ToString(v ? v : "")) {}
  TVarRec(const AnsiString& v) : FKind(vtAnsiString), FValue(AnsiToString(v)) {}
  TVarRec(TObject* v) : FKind(vtObject), FValue(v) {}
  TVarRec(const TClassInfo* v) : FKind(vtClass), FValue(v) {}
  TVarRec(const Variant& v) : FKind(vtVariant), FValue(v) {}
  TVarRec(const void* v) : FKind(vtPointer), FValue(v) {}
  TVarRec(const Ref<IInterface>& v) : FKind(vtInterface), FValue(static_cast<const void*>(v.Get())) {}

  TVarRecKind Kind() const { return FKind; }
  const auto& Value() const { return FValue; }

 private:
  TVarRecKind FKind;
  std::variant<int64_t, double, Currency, String, TObject*, const TClassInfo*, Variant, const void*> FValue;
};

// ---- the utility class ---------------------------------------------------------------------------

template <class T>
struct TArrList;  // tavClasses.h

class tvu {
 public:
  tvu() = delete;

  static String ExeName();  // the running program's full file name
  static String ExePath();  // its folder with a trailing path delimiter

  static int32_t CharCount(StringView text, Char c);
  // Occurrences at positions first..last (both 1-based, inclusive).
  static int32_t CharCount(StringView text, Char c, int32_t first, int32_t last);
  static std::vector<int32_t> CharPoses(StringView text, Char c);
  static std::vector<int32_t> CharPoses(StringView text, Char c, int32_t first, int32_t last);

  // The stretch of `count` characters from `start` (1-based) cut at each separator; empty pieces
  // stay. An empty text, an empty stretch or a count of 0 or less gives no pieces.
  static std::vector<String> Split(StringView text, Char separator, int32_t start, int32_t count);
  static std::vector<String> Split(StringView text, Char separator);

  static bool StrIsInteger(StringView text);
  static bool StrIsNumber(StringView text);
  static String ConcatNS(StringView nameSpace, StringView name);

  static String AsString(const TypedValue& value);  // display form
  static String AsString(const TVarRec& entry);
  static bool AsBoolean(StringView text, bool def);

  static Owned<TJSONValue> CreateJsonValue(const TypedValue& value);  // JSON form
  static String ValueToString(const TypedValue& value, bool iso);     // storage form
  static std::vector<String> ValueToString(const std::vector<TypedValue>& values, bool iso);
  // Reads the JSON value at `path` of `json` into `value` by the value's current kind.
  static void UpdateValue(TypedValue& value, StringView path, const TJSONValue* json);

  static bool IsValueDefault(const TypedValue& value);
  static bool IsValueDefault(const std::vector<TypedValue>& values);
  static bool IsAnyDefault(const std::vector<TypedValue>& values);

  static int32_t SumArr(const std::vector<int32_t>& values);  // wraps in 32 bits
  static Currency SumArr(const std::vector<Currency>& values);

  // Drops each character of the set, or replaces it when `replacement` is not code 0.
  static String RemoveChars(StringView text, const TSysCharSet& chars, Char replacement);

  static String CreateGuid();      // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", lower case
  static String CreateUUID();      // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower case
  static String CreateUUIDText();  // 32 lower-case hexadecimal digits
  // Upper case with dashes, no braces; a text that is no GUID raises EConvertError
  // "'%s' is not a valid GUID value".
  static String GuidToUUID(StringView guid);
  static String FixUUID(StringView guid);

  static int64_t CurrentEpoch();  // Unix seconds of the local clock
  static String CurrentEpochHex();
  static String CurrentEpochText();

  static String FormatPeriod(int64_t seconds);  // "1D:01H:01M:01S", "01M:01S", "05S"
  static String FormatPeriod(TDateTime from, TDateTime to);

  static String Format(bool value);           // "true" / "false"
  static String Format(Currency value);       // "#,###0.##;(#,###0.##);" and an empty zero section
  static String Format(double value);         // the same with 16 decimals
  static String FormatDate(TDateTime value);  // "yyyy-mm-dd"
  static String FormatTime(TDateTime value);  // "hh:mm:ss"
  // "yyyy-mm-dd", "yyyy-mm-dd hh:nn" (with time) or "yyyy-mm-dd hh:nn:ss" (with time and seconds).
  static String Format(TDateTime value, bool withTime, bool withSeconds = true);

  // An event that calls `proc` with the sender. It refers to `proc` without keeping it: the
  // caller keeps `proc` alive as long as the event may run.
  static TNotifyEvent MakeEvent(const std::function<void(TObject*)>& proc);
  // A temporary procedure (a lambda converted on the spot) would be gone before the event runs.
  static TNotifyEvent MakeEvent(std::function<void(TObject*)>&& proc) = delete;

  // ---- generic functions ----

  template <class T>
  static T ItemOf(const std::vector<T>& values, int64_t index) {
    if (index < 0 || index >= static_cast<int64_t>(values.size())) return T{};
    return values[static_cast<std::size_t>(index)];
  }

  // The value when it is of the JSON class T, else nullptr.
  template <class T>
  static T* CastAs(TJSONValue* value) {
    return dynamic_cast<T*>(value);
  }

  // The text as a T, else `def`: integers as decimal texts within T's range (unsigned types
  // take no "-"), other kinds by the rules below.
  template <class T>
  static T StrToValue(StringView text, const T& def);
  template <class T>
  static T StrToValue(StringView text) {
    return StrToValue<T>(text, T{});
  }
  // The date rule of StrToValue (ISO date, date text of the settings, Unix seconds or day count);
  // whole seconds beyond 0001-01-01 .. 9999-12-31 (or beyond 64 bits) are no date: `def`.
  static TDateTime StrToDateValue(StringView text, TDateTime def);
  static TDateTime StrToDateTime(StringView text) { return StrToDateValue(text, 0); }

  template <class T>
  static std::vector<T> StrToArray(StringView text) {
    std::vector<T> result;
    for (const String& piece : StrToArrayPieces(text)) result.push_back(StrToValue<T>(piece, T{}));
    return result;
  }

  // "{a,b}" of `count` elements from `start` in display form; "" for a count of 0.
  template <class T>
  static String ArrayToText(const std::vector<T>& values, int64_t start, int64_t count) {
    if (count <= 0) return String();
    return u"{" + JoinValues(values, start, count, u',') + u"}";
  }
  template <class T>
  static String JoinValues(const std::vector<T>& values, int64_t start, int64_t count, Char separator) {
    String result;
    const int64_t size = static_cast<int64_t>(values.size());
    const int64_t first = std::max<int64_t>(start, 0);
    const int64_t end = std::min<int64_t>(size, start + std::max<int64_t>(count, 0));
    for (int64_t i = first; i < end; ++i) {
      if (i > first) result += separator;
      result += AsString(TypedValue::From(values[static_cast<std::size_t>(i)]));
    }
    return result;
  }

  // Quicksort of the list's elements first..last by the default order of T.
  template <class T>
  static void SortList(int64_t first, int64_t last, TArrList<T>& list);

  template <class T>
  static Owned<TJSONValue> ToJsonValue(const T& value) {
    return CreateJsonValue(TypedValue::From(value));
  }

  // The first element that differs from T{}, else T{}.
  template <class T>
  static T Coalesce(const std::vector<T>& values) {
    for (const T& v : values)
      if (!(v == T{})) return v;
    return T{};
  }
  template <class T>
  static T Iif(bool condition, const T& a, const T& b) {
    return condition ? a : b;
  }
  template <class T>
  static bool Contains(const std::vector<T>& values, const T& value) {
    return std::find(values.begin(), values.end(), value) != values.end();
  }

  // Default order of T: negative, zero or positive.
  template <class T>
  static int32_t DefaultCompare(const T& a, const T& b) {
    if (a < b) return -1;
    if (b < a) return 1;
    return 0;
  }

 private:
  static std::vector<String> StrToArrayPieces(StringView text);
  static bool ParseDecimalDate(StringView text, TDateTime& out);
};

template <class T>
T tvu::StrToValue(StringView text, const T& def) {
  if (text.empty()) return def;
  if constexpr (std::is_same_v<T, bool>) {
    if (text == u"-1") return true;
    const Char c = text[0];
    return c == u'1' || c == u'T' || c == u'Y' || c == u't' || c == u'y';
  } else if constexpr (std::is_enum_v<T>) {
    int32_t ordinal = 0;
    if (TryStrToInt(text, ordinal)) return static_cast<T>(ordinal);
    return def;
  } else if constexpr (CppKindOf<T>() == ckInteger && std::is_signed_v<T>) {
    int64_t v = 0;  // decimal, within the range of T
    if (TryStrToDecimal(text, v) && v >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
        v <= static_cast<int64_t>(std::numeric_limits<T>::max()))
      return static_cast<T>(v);
    return def;
  } else if constexpr (CppKindOf<T>() == ckInteger) {
    uint64_t v = 0;  // unsigned decimal ("-1" is none), within the range of T
    if (TryStrToDecimal(text, v) && v <= static_cast<uint64_t>(std::numeric_limits<T>::max()))
      return static_cast<T>(v);
    return def;
  } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, float>) {
    double v = 0;
    if (TryStrToFloat(text, v)) return static_cast<T>(v);
    return def;
  } else if constexpr (std::is_same_v<T, Currency>) {
    Currency v;
    if (TryStrToCurr(text, v)) return v;
    return def;
  } else if constexpr (std::is_same_v<T, Variant>) {
    return Variant(String(text));
  } else if constexpr (std::is_constructible_v<T, StringView>) {
    return T(text);
  } else {
    static_assert(sizeof(T) == 0, "StrToValue: no text rule for this type");
  }
}

// ---- plain functions -----------------------------------------------------------------------------

String CoalesceStr(const std::vector<String>& values);
TObject* CoalesceObject(const std::vector<TObject*>& values);
int32_t CoalesceInt(const std::vector<int32_t>& values);
double CoalesceFloat(const std::vector<double>& values);
int32_t IifInt(bool condition, int32_t a, int32_t b);
int64_t IifInt64(bool condition, int64_t a, int64_t b);
Variant IifVariant(bool condition, const Variant& a, const Variant& b);

// Clears the variable first, then frees the object. (Destructors do not raise in C++, so there is
// no error to sort out while freeing.)
template <class T, class D>
void SafeFreeAndNil(std::unique_ptr<T, D>& object) {
  std::unique_ptr<T, D> doomed = std::move(object);
  object.reset();
  doomed.reset();
}

// The file name without folder ("/" or "\" ends a folder) and without its extension; a final
// dot stays: "report.final.pdf" -> "report.final", "archive." -> "archive.", ".profile" -> "".
String ExtractPureName(StringView fileName);

// Creates or overwrites the file with exactly these bytes. The bytes go to a new file in the same
// folder, which is flushed to disk and then renamed over the target (a symbolic link is followed),
// so a failed save leaves the old file as it was and no partial file behind. Failures raise
// EFCreateError "Cannot create file \"%s\". %s" (creating, renaming) or EWriteError.
void SaveBytesToFile(const uint8_t* bytes, int64_t count, StringView fileName);
// The text's UTF-16 little-endian code units, no byte-order mark.
void SaveTextToFile(StringView text, StringView fileName);

// FNV-1a 64 over the UTF-16LE bytes of the text.
uint64_t HashText(StringView text);

bool IsBooleanType(const TTypeDesc& type);
bool IsDateType(const TTypeDesc& type);
bool IsRecordType(const TTypeDesc& type);
// 1 Boolean, 2 date, 3 time, 4 date-time, 5 currency, 0 anything else.
int32_t GetValueKind(const TTypeDesc& type);

}  // namespace vantrel
