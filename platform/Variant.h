// Variant: a value of one of the platform's kinds, with the platform's conversion rules.
//
// Kinds and their type codes (VarType):
//   varEmpty (unassigned), varNull, varShortInt/varSmallint/varInteger/varInt64 (8/16/32/64-bit
//   signed), varByte/varWord/varUInt32/varUInt64 (unsigned), varSingle, varDouble, varCurrency,
//   varDate (a TDateTime day count), varBoolean, varUString (text), varArray|varByte (byte array)
//   and varUnknown (a counted interface reference).
//
// Conversions (AsString, AsInteger, AsDouble, ... and VarAsType):
//   - unassigned reads as "", 0, False; null converts to nothing (a conversion error);
//   - a double rounds to the nearest integer (halves to even), to four places for currency;
//   - a date converts as its day count (rounded for integers); to text as the date, then the time
//     when the time of day is not zero (the time alone for day 0);
//   - a Boolean converts to -1 or 0, to text "True" or "False";
//   - a text is parsed as a decimal number in the process number format ("True"/"False" in any
//     letter case give 1 and 0 for integers); a text that does not parse is a conversion error;
//   - a byte array converts only to a byte array, and only a byte array does.
// A failed conversion raises EVariantTypeCastError ("Could not convert variant of type (%s) into
// type (%s)"); a number outside the target's range raises EVariantOverflowError ("Overflow while
// converting variant of type (%s) into type (%s)"), which is not a conversion error.
//
// Under every As... form lies a TryAs... form that raises nothing: where a value that does not
// convert is a normal outcome (a guarded field read that gives the default, a report summing a
// mixed column), use it instead of catching the error.
#pragma once

#include <concepts>
#include <cstdint>
#include <variant>

#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "platform/RefCounted.h"
#include "platform/Strings.h"

namespace vantrel {

using TVarType = uint16_t;

inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varUnknown = 0x000D;
inline constexpr TVarType varShortInt = 0x0010;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varWord = 0x0012;
inline constexpr TVarType varUInt32 = 0x0013;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varUInt64 = 0x0015;
inline constexpr TVarType varUString = 0x0102;
inline constexpr TVarType varTypeMask = 0x0FFF;
inline constexpr TVarType varArray = 0x2000;
inline constexpr TVarType varByteArray = varArray | varByte;

// Why a non-throwing conversion failed: the value does not convert (the As... form raises
// EVariantTypeCastError) or is out of the target's range (EVariantOverflowError).
enum TVarFailure { vfNone, vfTypeCast, vfOverflow };

// Raises the error of a failed conversion of a `from` value into `to`, with its text.
[[noreturn]] void RaiseVarFailure(TVarFailure failure, TVarType from, TVarType to);

class Variant {
 public:
  Variant() = default;  // unassigned

  // Integers keep their width and signedness (int32_t is varInteger, uint8_t varByte, ...).
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char8_t> &&
           !std::same_as<T, char16_t> && !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>)
      Variant(T value)
      : FValue(Store(value)) {}
  Variant(bool value) : FValue(value) {}
  Variant(float value) : FValue(value) {}
  Variant(double value) : FValue(value) {}
  Variant(Currency value) : FValue(value) {}
  Variant(String value) : FValue(std::move(value)) {}
  Variant(StringView value) : FValue(String(value)) {}
  Variant(const char16_t* value) : FValue(String(value ? value : u"")) {}
  Variant(TBytes value) : FValue(std::move(value)) {}
  Variant(Ref<IInterface> value) : FValue(std::move(value)) {}
  // Not variants: a character (use a one-character text) and byte text (convert it first).
  Variant(Char) = delete;
  Variant(const char*) = delete;

  static Variant Null() {
    Variant v;
    v.FValue = NullTag{};
    return v;
  }
  static Variant FromDate(TDateTime value) {
    Variant v;
    v.FValue = DateTag{value};
    return v;
  }

  TVarType VarType() const;
  bool IsEmpty() const { return std::holds_alternative<EmptyTag>(FValue); }
  bool IsNull() const { return std::holds_alternative<NullTag>(FValue); }

  // Conversions by the rules above.
  String AsString() const;
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  uint32_t AsUInt32() const;
  uint64_t AsUInt64() const;
  double AsDouble() const;
  TDateTime AsDateTime() const;
  Currency AsCurrency() const;
  bool AsBoolean() const;  // numbers: not 0; texts: "True"/"False" in any case, else a number
  TBytes AsBytes() const;
  Ref<IInterface> AsInterface() const;  // only an interface reference (or unassigned: nil)

  // The value converted to the kind `type` (varEmpty and varNull give those values).
  Variant AsType(TVarType type) const;

  // The same conversions without raising: true and the result in `value`; false and `value`
  // untouched when the As... form would raise, with the reason in `*failure` when given.
  [[nodiscard]] bool TryAsString(String& value, TVarFailure* failure = nullptr) const;
  [[nodiscard]] bool TryAsInteger(int32_t& value, TVarFailure* failure = nullptr) const;
  [[nodiscard]] bool TryAsInt64(int64_t& value, TVarFailure* failure = nullptr) const;
  [[nodiscard]] bool TryAsUInt32(uint32_t& value, TVarFailure* failure = nullptr) const;
  [[nodiscard]] bool TryAsUInt64(uint64_t& value, TVarFailure* failure = nullptr) const;
  [[nodiscard]] bool TryAsDouble(double& value, TVarFailure* failure = nullptr) const;
  [[nodiscard]] bool TryAsDateTime(TDateTime& value, TVarFailure* failure = nullptr) const;
  [[nodiscard]] bool TryAsCurrency(Currency& value, TVarFailure* failure = nullptr) const;
  [[nodiscard]] bool TryAsBoolean(bool& value, TVarFailure* failure = nullptr) const;
  [[nodiscard]] bool TryAsBytes(TBytes& value, TVarFailure* failure = nullptr) const;
  [[nodiscard]] bool TryAsInterface(Ref<IInterface>& value, TVarFailure* failure = nullptr) const;
  [[nodiscard]] bool TryAsType(TVarType type, Variant& value, TVarFailure* failure = nullptr) const;

  // Same kind and same value (a date is not a double, 1 is not 1.0); texts and bytes exactly.
  bool Identical(const Variant& other) const { return FValue == other.FValue; }

 private:
  struct EmptyTag {
    friend bool operator==(EmptyTag, EmptyTag) { return true; }
  };
  struct NullTag {
    friend bool operator==(NullTag, NullTag) { return true; }
  };
  struct DateTag {
    TDateTime Value;
    friend bool operator==(DateTag a, DateTag b) { return a.Value == b.Value; }
  };
  using Storage =
      std::variant<EmptyTag, NullTag, int8_t, int16_t, int32_t, int64_t, uint8_t, uint16_t, uint32_t,
                   uint64_t, float, double, Currency, DateTag, bool, String, TBytes, Ref<IInterface>>;

  template <class T>
  static Storage Store(T value) {
    if constexpr (std::is_signed_v<T>) {
      if constexpr (sizeof(T) == 1)
        return int8_t(value);
      else if constexpr (sizeof(T) == 2)
        return int16_t(value);
      else if constexpr (sizeof(T) == 4)
        return int32_t(value);
      else
        return int64_t(value);
    } else {
      if constexpr (sizeof(T) == 1)
        return uint8_t(value);
      else if constexpr (sizeof(T) == 2)
        return uint16_t(value);
      else if constexpr (sizeof(T) == 4)
        return uint32_t(value);
      else
        return uint64_t(value);
    }
  }

  friend class VariantAccess;
  Storage FValue{EmptyTag{}};
};

inline Variant Null() { return Variant::Null(); }
inline Variant Unassigned() { return Variant(); }

inline TVarType VarType(const Variant& v) { return v.VarType(); }
inline bool VarIsNull(const Variant& v) { return v.IsNull(); }
inline bool VarIsEmpty(const Variant& v) { return v.IsEmpty(); }
bool VarIsOrdinal(const Variant& v);  // integer kinds and Boolean
bool VarIsFloat(const Variant& v);    // single, double, currency and date
bool VarIsNumeric(const Variant& v);  // ordinal or float
bool VarIsStr(const Variant& v);
// The kind of a value, for code that treats the integer widths (and single and double) alike: a
// switch over VarKindOf in place of one over every VarType code.
enum TVarKind : uint8_t {
  vkEmpty,     // unassigned
  vkNull,      // null
  vkInteger,   // every integer width, signed or not
  vkBoolean,   // Boolean
  vkFloat,     // single and double
  vkCurrency,  // currency
  vkDate,      // date
  vkString,    // text
  vkBytes,     // byte array
  vkInterface  // interface reference
};
TVarKind VarKindOf(const Variant& v);
// The value as text; null gives "" here (AsString raises for it).
String VarToStr(const Variant& v);
Variant VarAsType(const Variant& v, TVarType type);
// The name of a kind as messages give it ("Integer", "UnicodeString", "Array Byte").
String VarTypeAsText(TVarType type);

// Comparisons. Null equals only null; unassigned reads as 0 or "" against another kind; a text
// and a number compare as numbers when the text parses, else they differ. Two texts compare by
// code unit, two byte arrays by their bytes. Equality never raises.
enum TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);
bool operator==(const Variant& a, const Variant& b);
// The same-value test of keyed look-ups: unassigned matches only unassigned, null only null,
// anything else by equality.
bool VarSameValue(const Variant& a, const Variant& b);

}  // namespace vantrel
