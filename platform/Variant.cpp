/*
 * Converts a Variant's stored value between kinds and compares two Variants by value. Each
 * conversion helper visits the stored alternative through VariantAccess, writes its result on
 * success and returns a TVarFailure code. Raising turns that code into an exception through
 * RaiseVarFailure for the As... members, and Trying hands it back for the TryAs... members. ToType
 * maps a TVarType target onto the same helpers, and every integer target passes through
 * ToWideInteger so range checks happen once, in 128 bits. Comparison classifies both sides,
 * settles Null, Empty and text first, then compares numbers exactly when both are integral or
 * currency and as doubles otherwise.
 */
#include "platform/Variant.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace vantrel {

using Int128 = __int128;

// Gives the helpers in this file read access to the stored alternative and to the tag types that
// mark Empty, Null and Date values.
class VariantAccess {
 public:
  static const Variant::Storage& Value(const Variant& v) { return v.FValue; }
  using EmptyTag = Variant::EmptyTag;
  using NullTag = Variant::NullTag;
  using DateTag = Variant::DateTag;
};

namespace {

using EmptyTag = VariantAccess::EmptyTag;
using NullTag = VariantAccess::NullTag;
using DateTag = VariantAccess::DateTag;
using IntfRef = Ref<IInterface>;

// Boolean is kept out so each visitor can give it its own branch, where True counts as -1 rather
// than 1.
template <class T>
constexpr bool kIsInt = std::is_integral_v<T> && !std::is_same_v<T, bool>;

// Largest whole-unit count whose scaled value still fits in int64; CurrencyFromWide checks this
// bound before it multiplies, so the product cannot overflow.
constexpr int64_t kMaxCurrencyUnits = std::numeric_limits<int64_t>::max() / Currency::Scale;

// The conversions answer vfNone with the result in `out`, or the reason they failed (and leave
// `out` alone); the As... forms raise from the reason, the TryAs... forms pass it on.

// Nearest integer, halves to even; false when the value is no finite number or needs more than
// 64 bits of magnitude.
bool RoundEven(double x, Int128& out) {
  // Infinities and NaN have no nearest integer, so they fail here instead of reaching the cast.
  if (!std::isfinite(x)) return false;
  double whole = std::floor(x);
  const double fraction = x - whole;
  // Rounds half to even from the floor: 2.5 has floor 2, fraction 0.5 and an even floor, so it
  // stays 2; 3.5 goes to 4; -2.5 has floor -3, which is odd, so it goes to -2.
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  // The bound covers the whole uint64 range in Int128; UINT64_MAX as a double rounds up to exactly
  // 2^64 and is therefore rejected.
  if (std::fabs(whole) >= 18446744073709551616.0) return false;  // 2^64
  out = static_cast<Int128>(whole);
  return true;
}

// Scaled currency to whole units, halves to even.
int64_t CurrencyUnits(Currency c) {
  // Division truncates toward zero, so the remainder takes the sign of Scaled and the tie test
  // uses its magnitude: with Scaled at -3.5 units, q is -3, the remainder is minus half a unit, q
  // is odd, and the result is -4.
  int64_t q = c.Scaled / Currency::Scale;
  const int64_t r = c.Scaled % Currency::Scale;
  const int64_t half = Currency::Scale / 2;
  const int64_t ar = r < 0 ? -r : r;
  if (ar > half || (ar == half && (q % 2) != 0)) q += (r < 0 ? -1 : 1);
  return q;
}

bool ParseFloat(StringView s, double& out) { return TryStrToFloat(s, out); }

// "True"/"False" in any letter case.
bool ParseBoolName(StringView s, bool& out) {
  // Surrounding blanks are ignored, so " true " also counts as a Boolean name.
  const String t = Trim(s);
  if (SameText(t, u"True")) {
    out = true;
    return true;
  }
  if (SameText(t, u"False")) {
    out = false;
    return true;
  }
  return false;
}

// RoundEven fails only on NaN, infinity or a magnitude of 2^64 or more, so every such failure is
// reported as an overflow.
TVarFailure RoundedWide(double x, Int128& out) { return RoundEven(x, out) ? vfNone : vfOverflow; }

// The value as an integer of unlimited range (checked by the caller against its target).
TVarFailure ToWideInteger(const Variant& v, Int128& out) {
  return std::visit(
      [&](const auto& x) -> TVarFailure {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, EmptyTag>) {
          out = 0;
        } else if constexpr (kIsInt<T>) {
          out = static_cast<Int128>(x);
        } else if constexpr (std::is_same_v<T, bool>) {
          // Boolean True becomes -1 here, but the text "True" becomes 1 in the String branch
          // below.
          out = x ? -1 : 0;
        } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
          return RoundedWide(static_cast<double>(x), out);
        } else if constexpr (std::is_same_v<T, DateTag>) {
          return RoundedWide(x.Value, out);
        } else if constexpr (std::is_same_v<T, Currency>) {
          out = CurrencyUnits(x);
        } else if constexpr (std::is_same_v<T, String>) {
          int64_t i = 0;
          bool b = false;
          double d = 0;
          // Integer parsing comes first so that large integer texts keep their exact value instead
          // of losing digits as doubles; "2.5" falls through to the float path and rounds to 2.
          if (TryStrToInt64(x, i))
            out = i;
          else if (ParseBoolName(x, b))
            out = b ? 1 : 0;
          else if (ParseFloat(x, d))
            return RoundedWide(d, out);
          else
            return vfTypeCast;
        } else {
          return vfTypeCast;
        }
        return vfNone;
      },
      VariantAccess::Value(v));
}

template <class T>
TVarFailure ToInteger(const Variant& v, T& out) {
  // Working in 128 bits lets one check cover both signed and unsigned targets: -1 into uint8_t and
  // 300 into int8_t both fail the range test below and return vfOverflow.
  Int128 wide = 0;
  if (const TVarFailure f = ToWideInteger(v, wide)) return f;
  if (wide < static_cast<Int128>(std::numeric_limits<T>::min()) ||
      wide > static_cast<Int128>(std::numeric_limits<T>::max())) {
    return vfOverflow;
  }
  out = static_cast<T>(wide);
  return vfNone;
}

TVarFailure ToDouble(const Variant& v, double& out) {
  return std::visit(
      [&](const auto& x) -> TVarFailure {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, EmptyTag>) {
          out = 0.0;
        } else if constexpr (kIsInt<T> || std::is_same_v<T, float> || std::is_same_v<T, double>) {
          out = static_cast<double>(x);
        } else if constexpr (std::is_same_v<T, bool>) {
          // Boolean True reads as -1.0, matching the integer conversion.
          out = x ? -1.0 : 0.0;
        } else if constexpr (std::is_same_v<T, DateTag>) {
          out = x.Value;
        } else if constexpr (std::is_same_v<T, Currency>) {
          out = x.ToDouble();
        } else if constexpr (std::is_same_v<T, String>) {
          double d = 0;
          // Only numeric text converts; Boolean names such as "True" are a type cast failure here,
          // unlike in the integer and Boolean conversions.
          if (!ParseFloat(x, d)) return vfTypeCast;
          out = d;
        } else {
          return vfTypeCast;
        }
        return vfNone;
      },
      VariantAccess::Value(v));
}

TVarFailure CurrencyFromWide(Int128 units, Currency& out) {
  // The bound is symmetric, so the most negative int64 scaled value can never be produced from
  // whole units.
  if (units > kMaxCurrencyUnits || units < -kMaxCurrencyUnits) return vfOverflow;
  out = Currency::FromScaled(static_cast<int64_t>(units) * Currency::Scale);
  return vfNone;
}

TVarFailure CurrencyFromDouble(double d, Currency& out) {
  Int128 r = 0;
  // Rounds in scaled units, so fractions finer than the currency scale are settled half to even; a
  // product of 2^64 or more fails inside RoundEven, and anything outside int64 fails the checks
  // that follow.
  if (!RoundEven(d * Currency::Scale, r) || r > std::numeric_limits<int64_t>::max() ||
      r < std::numeric_limits<int64_t>::min()) {
    return vfOverflow;
  }
  out = Currency::FromScaled(static_cast<int64_t>(r));
  return vfNone;
}

TVarFailure ToCurrency(const Variant& v, Currency& out) {
  return std::visit(
      [&](const auto& x) -> TVarFailure {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, EmptyTag>) {
          out = Currency{};
        } else if constexpr (kIsInt<T>) {
          return CurrencyFromWide(static_cast<Int128>(x), out);
        } else if constexpr (std::is_same_v<T, bool>) {
          // True becomes minus one whole unit, as in the integer conversion.
          return CurrencyFromWide(x ? -1 : 0, out);
        } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
          return CurrencyFromDouble(static_cast<double>(x), out);
        } else if constexpr (std::is_same_v<T, DateTag>) {
          return CurrencyFromDouble(x.Value, out);
        } else if constexpr (std::is_same_v<T, Currency>) {
          out = x;
        } else if constexpr (std::is_same_v<T, String>) {
          // Read exactly; a text that is a number but no currency is out of its range.
          Currency c;
          double d = 0;
          // TryStrToCurr is tried first so the scaled value comes straight from the text, without
          // the error a double would add.
          if (TryStrToCurr(x, c))
            out = c;
          else if (ParseFloat(x, d))
            return vfOverflow;
          else
            return vfTypeCast;
        } else {
          return vfTypeCast;
        }
        return vfNone;
      },
      VariantAccess::Value(v));
}

String DateText(TDateTime value) {
  const TFormatSettings& fs = FormatSettings();
  // std::trunc goes toward zero, so a value of -0.25 yields a zero day part; 1.5 prints date and
  // time, 2.0 prints the date alone and 0.25 prints only the time.
  const double days = std::trunc(value);
  const bool hasTime = value != days;
  if (!hasTime) return FormatDateTime(fs.ShortDateFormat, value, fs);
  if (days == 0) return FormatDateTime(fs.LongTimeFormat, value, fs);
  return FormatDateTime(fs.ShortDateFormat, value, fs) + u" " + FormatDateTime(fs.LongTimeFormat, value, fs);
}

TVarFailure ToText(const Variant& v, String& out) {
  return std::visit(
      [&](const auto& x) -> TVarFailure {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, EmptyTag>) {
          out.clear();
        } else if constexpr (kIsInt<T>) {
          if constexpr (std::is_signed_v<T>)
            out = IntToStr(x);
          else
            out = UIntToStr(x);
        } else if constexpr (std::is_same_v<T, bool>) {
          out = x ? u"True" : u"False";
        } else if constexpr (std::is_same_v<T, float>) {
          // Singles print with seven significant digits in general format, which stops
          // float-to-double widening from showing spurious trailing digits.
          out = FloatToStrF(static_cast<double>(x), ffGeneral, 7, 0);
        } else if constexpr (std::is_same_v<T, double>) {
          out = FloatToStr(x);
        } else if constexpr (std::is_same_v<T, DateTag>) {
          out = DateText(x.Value);
        } else if constexpr (std::is_same_v<T, Currency>) {
          out = CurrToStr(x);
        } else if constexpr (std::is_same_v<T, String>) {
          out = x;
        } else {
          // Null, byte arrays and interfaces have no text form.
          return vfTypeCast;
        }
        return vfNone;
      },
      VariantAccess::Value(v));
}

TVarFailure ToBoolean(const Variant& v, bool& out) {
  return std::visit(
      [&](const auto& x) -> TVarFailure {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, EmptyTag>) {
          out = false;
        } else if constexpr (kIsInt<T> || std::is_same_v<T, float> || std::is_same_v<T, double>) {
          // NaN compares unequal to zero, so a NaN reads as true.
          out = x != 0;
        } else if constexpr (std::is_same_v<T, bool>) {
          out = x;
        } else if constexpr (std::is_same_v<T, DateTag>) {
          out = x.Value != 0;
        } else if constexpr (std::is_same_v<T, Currency>) {
          out = x.Scaled != 0;
        } else if constexpr (std::is_same_v<T, String>) {
          bool b = false;
          int64_t i = 0;
          double d = 0;
          // Boolean names are tried before numbers, so "False" and "0" both give false and any
          // nonzero number gives true.
          if (ParseBoolName(x, b))
            out = b;
          else if (TryStrToInt64(x, i))
            out = i != 0;
          else if (ParseFloat(x, d))
            out = d != 0;
          else
            return vfTypeCast;
        } else {
          return vfTypeCast;
        }
        return vfNone;
      },
      VariantAccess::Value(v));
}

TVarFailure ToSingle(const Variant& v, float& out) {
  double d = 0;
  if (const TVarFailure f = ToDouble(v, d)) return f;
  // Only finite values beyond the float range fail; infinities and NaN carry over into the float
  // unchanged.
  if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return vfOverflow;
  out = static_cast<float>(d);
  return vfNone;
}

TVarFailure ToBytes(const Variant& v, TBytes& out) {
  // Only a stored byte array converts; even an Empty Variant is a type cast failure.
  const auto* bytes = std::get_if<TBytes>(&VariantAccess::Value(v));
  if (!bytes) return vfTypeCast;
  out = *bytes;
  return vfNone;
}

TVarFailure ToInterface(const Variant& v, IntfRef& out) {
  if (const auto* ref = std::get_if<IntfRef>(&VariantAccess::Value(v))) {
    out = *ref;
    return vfNone;
  }
  // An Empty Variant yields a null reference; Null and every other kind fail.
  if (!v.IsEmpty()) return vfTypeCast;
  out = nullptr;
  return vfNone;
}

// A converted value of a kind, as a Variant.
template <class T>
TVarFailure Into(Variant& result, TVarFailure (*convert)(const Variant&, T&), const Variant& v) {
  // The value is built locally and stored into result only on success, so a failed conversion
  // leaves result untouched.
  T value{};
  if (const TVarFailure f = convert(v, value)) return f;
  result = Variant(std::move(value));
  return vfNone;
}

TVarFailure ToType(const Variant& v, TVarType type, Variant& result) {
  // A matching type is copied without any conversion, which is also how a Null converts to Null.
  if (type == v.VarType()) {
    result = v;
    return vfNone;
  }
  switch (type) {
    case varEmpty: result = Variant(); return vfNone;
    // Any source, whatever its kind, becomes Null or Empty without being read.
    case varNull: result = Variant::Null(); return vfNone;
    case varShortInt: return Into<int8_t>(result, ToInteger<int8_t>, v);
    case varSmallint: return Into<int16_t>(result, ToInteger<int16_t>, v);
    case varInteger: return Into<int32_t>(result, ToInteger<int32_t>, v);
    case varInt64: return Into<int64_t>(result, ToInteger<int64_t>, v);
    case varByte: return Into<uint8_t>(result, ToInteger<uint8_t>, v);
    case varWord: return Into<uint16_t>(result, ToInteger<uint16_t>, v);
    case varUInt32: return Into<uint32_t>(result, ToInteger<uint32_t>, v);
    case varUInt64: return Into<uint64_t>(result, ToInteger<uint64_t>, v);
    case varSingle: return Into<float>(result, ToSingle, v);
    case varDouble: return Into<double>(result, ToDouble, v);
    case varCurrency: return Into<Currency>(result, ToCurrency, v);
    case varDate: {
      double d = 0;
      // A date is only a double serial here, so any number or numeric text becomes a date, with no
      // range check.
      if (const TVarFailure f = ToDouble(v, d)) return f;
      result = Variant::FromDate(d);
      return vfNone;
    }
    case varBoolean: return Into<bool>(result, ToBoolean, v);
    case varUString: return Into<String>(result, ToText, v);
    case varByteArray: return Into<TBytes>(result, ToBytes, v);
    case varUnknown: return Into<IntfRef>(result, ToInterface, v);
    default: return vfTypeCast;
  }
}

// The throwing form over a conversion.
template <class T>
T Raising(const Variant& v, TVarType target, TVarFailure (*convert)(const Variant&, T&)) {
  T value{};
  // RaiseVarFailure never returns, so value is returned only after a successful conversion.
  if (const TVarFailure f = convert(v, value)) RaiseVarFailure(f, v.VarType(), target);
  return value;
}

// The non-throwing form over a conversion.
template <class T>
bool Trying(const Variant& v, T& value, TVarFailure* failure, TVarFailure (*convert)(const Variant&, T&)) {
  const TVarFailure f = convert(v, value);
  // The failure code is written even on success, when it is vfNone.
  if (failure) *failure = f;
  return f == vfNone;
}

}  // namespace

TVarType Variant::VarType() const {
  return std::visit(
      [](const auto& x) -> TVarType {
        using T = std::decay_t<decltype(x)>;
        // Each stored alternative maps to exactly one TVarType; the final else covers the
        // interface reference.
        if constexpr (std::is_same_v<T, EmptyTag>)
          return varEmpty;
        else if constexpr (std::is_same_v<T, NullTag>)
          return varNull;
        else if constexpr (std::is_same_v<T, int8_t>)
          return varShortInt;
        else if constexpr (std::is_same_v<T, int16_t>)
          return varSmallint;
        else if constexpr (std::is_same_v<T, int32_t>)
          return varInteger;
        else if constexpr (std::is_same_v<T, int64_t>)
          return varInt64;
        else if constexpr (std::is_same_v<T, uint8_t>)
          return varByte;
        else if constexpr (std::is_same_v<T, uint16_t>)
          return varWord;
        else if constexpr (std::is_same_v<T, uint32_t>)
          return varUInt32;
        else if constexpr (std::is_same_v<T, uint64_t>)
          return varUInt64;
        else if constexpr (std::is_same_v<T, float>)
          return varSingle;
        else if constexpr (std::is_same_v<T, double>)
          return varDouble;
        else if constexpr (std::is_same_v<T, Currency>)
          return varCurrency;
        else if constexpr (std::is_same_v<T, DateTag>)
          return varDate;
        else if constexpr (std::is_same_v<T, bool>)
          return varBoolean;
        else if constexpr (std::is_same_v<T, String>)
          return varUString;
        else if constexpr (std::is_same_v<T, TBytes>)
          return varByteArray;
        else
          return varUnknown;
      },
      FValue);
}

void RaiseVarFailure(TVarFailure failure, TVarType from, TVarType to) {
  // Every failure other than vfOverflow, including vfNone if it were passed, is reported as a type
  // cast error.
  if (failure == vfOverflow) {
    throw EVariantOverflowError(Format(msg::SVarOverflow, {VarTypeAsText(from), VarTypeAsText(to)}));
  }
  throw EVariantTypeCastError(Format(msg::SVarTypeCastError, {VarTypeAsText(from), VarTypeAsText(to)}));
}

String Variant::AsString() const { return Raising<String>(*this, varUString, ToText); }
int32_t Variant::AsInteger() const { return Raising<int32_t>(*this, varInteger, ToInteger<int32_t>); }
int64_t Variant::AsInt64() const { return Raising<int64_t>(*this, varInt64, ToInteger<int64_t>); }
uint32_t Variant::AsUInt32() const { return Raising<uint32_t>(*this, varUInt32, ToInteger<uint32_t>); }
uint64_t Variant::AsUInt64() const { return Raising<uint64_t>(*this, varUInt64, ToInteger<uint64_t>); }
double Variant::AsDouble() const { return Raising<double>(*this, varDouble, ToDouble); }
// Uses the double conversion but names varDate as the target in the error message.
TDateTime Variant::AsDateTime() const { return Raising<double>(*this, varDate, ToDouble); }
Currency Variant::AsCurrency() const { return Raising<Currency>(*this, varCurrency, ToCurrency); }
bool Variant::AsBoolean() const { return Raising<bool>(*this, varBoolean, ToBoolean); }
TBytes Variant::AsBytes() const { return Raising<TBytes>(*this, varByteArray, ToBytes); }
Ref<IInterface> Variant::AsInterface() const { return Raising<IntfRef>(*this, varUnknown, ToInterface); }

Variant Variant::AsType(TVarType type) const {
  Variant result;
  // result starts Empty and is returned only when ToType succeeds.
  if (const TVarFailure f = ToType(*this, type, result)) RaiseVarFailure(f, VarType(), type);
  return result;
}

bool Variant::TryAsString(String& value, TVarFailure* failure) const {
  return Trying<String>(*this, value, failure, ToText);
}
bool Variant::TryAsInteger(int32_t& value, TVarFailure* failure) const {
  return Trying<int32_t>(*this, value, failure, ToInteger<int32_t>);
}
bool Variant::TryAsInt64(int64_t& value, TVarFailure* failure) const {
  return Trying<int64_t>(*this, value, failure, ToInteger<int64_t>);
}
bool Variant::TryAsUInt32(uint32_t& value, TVarFailure* failure) const {
  return Trying<uint32_t>(*this, value, failure, ToInteger<uint32_t>);
}
bool Variant::TryAsUInt64(uint64_t& value, TVarFailure* failure) const {
  return Trying<uint64_t>(*this, value, failure, ToInteger<uint64_t>);
}
bool Variant::TryAsDouble(double& value, TVarFailure* failure) const {
  return Trying<double>(*this, value, failure, ToDouble);
}
bool Variant::TryAsDateTime(TDateTime& value, TVarFailure* failure) const {
  return Trying<double>(*this, value, failure, ToDouble);
}
bool Variant::TryAsCurrency(Currency& value, TVarFailure* failure) const {
  return Trying<Currency>(*this, value, failure, ToCurrency);
}
bool Variant::TryAsBoolean(bool& value, TVarFailure* failure) const {
  return Trying<bool>(*this, value, failure, ToBoolean);
}
bool Variant::TryAsBytes(TBytes& value, TVarFailure* failure) const {
  return Trying<TBytes>(*this, value, failure, ToBytes);
}
bool Variant::TryAsInterface(Ref<IInterface>& value, TVarFailure* failure) const {
  return Trying<IntfRef>(*this, value, failure, ToInterface);
}
bool Variant::TryAsType(TVarType type, Variant& value, TVarFailure* failure) const {
  Variant result;
  const TVarFailure f = ToType(*this, type, result);
  if (failure) *failure = f;
  // value is replaced only on success; on failure the caller's Variant is left as it was.
  if (f != vfNone) return false;
  value = std::move(result);
  return true;
}

bool VarIsOrdinal(const Variant& v) {
  switch (v.VarType()) {
    case varShortInt:
    case varSmallint:
    case varInteger:
    case varInt64:
    case varByte:
    case varWord:
    case varUInt32:
    case varUInt64:
    // Boolean counts as ordinal here, while Currency and Date count as floats in VarIsFloat.
    case varBoolean: return true;
    default: return false;
  }
}

bool VarIsFloat(const Variant& v) {
  switch (v.VarType()) {
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDate: return true;
    default: return false;
  }
}

bool VarIsNumeric(const Variant& v) { return VarIsOrdinal(v) || VarIsFloat(v); }
bool VarIsStr(const Variant& v) { return v.VarType() == varUString; }

TVarKind VarKindOf(const Variant& v) {
  return std::visit(
      [](const auto& x) -> TVarKind {
        using T = std::decay_t<decltype(x)>;
        // Unlike Classify below, this keeps Date apart from the floating-point kinds and separates
        // integers from Boolean.
        if constexpr (std::is_same_v<T, EmptyTag>)
          return vkEmpty;
        else if constexpr (std::is_same_v<T, NullTag>)
          return vkNull;
        else if constexpr (kIsInt<T>)
          return vkInteger;
        else if constexpr (std::is_same_v<T, bool>)
          return vkBoolean;
        else if constexpr (std::is_floating_point_v<T>)
          return vkFloat;
        else if constexpr (std::is_same_v<T, Currency>)
          return vkCurrency;
        else if constexpr (std::is_same_v<T, DateTag>)
          return vkDate;
        else if constexpr (std::is_same_v<T, String>)
          return vkString;
        else if constexpr (std::is_same_v<T, TBytes>)
          return vkBytes;
        else
          return vkInterface;
      },
      VariantAccess::Value(v));
}

// Null gives an empty string instead of going to AsString, where ToText would fail with a type
// cast error.
String VarToStr(const Variant& v) { return v.IsNull() ? String() : v.AsString(); }

Variant VarAsType(const Variant& v, TVarType type) { return v.AsType(type); }

String VarTypeAsText(TVarType type) {
  String base;
  // Only the base type picks the name; the varArray flag is handled after the switch.
  switch (type & varTypeMask) {
    case varEmpty: base = u"Empty"; break;
    case varNull: base = u"Null"; break;
    case varSmallint: base = u"Smallint"; break;
    case varInteger: base = u"Integer"; break;
    case varSingle: base = u"Single"; break;
    case varDouble: base = u"Double"; break;
    case varCurrency: base = u"Currency"; break;
    case varDate: base = u"Date"; break;
    case varBoolean: base = u"Boolean"; break;
    case varUnknown: base = u"Unknown"; break;
    case varShortInt: base = u"ShortInt"; break;
    case varByte: base = u"Byte"; break;
    case varWord: base = u"Word"; break;
    case varUInt32: base = u"Cardinal"; break;
    case varInt64: base = u"Int64"; break;
    case varUInt64: base = u"UInt64"; break;
    case varUString: base = u"UnicodeString"; break;
    // Codes without a case print as "$" followed by four hex digits of the masked code.
    default: base = u"$" + IntToHex(type & varTypeMask, 4); break;
  }
  // A code with the array flag gets an "Array " prefix on its base name.
  if (type & varArray) return u"Array " + base;
  return base;
}

// ---- comparisons ---------------------------------------------------------------------------------

namespace {

// When none of the three tests holds, as with a NaN on either side, the pair is unordered and
// reported as vrNotEqual.
TVariantRelationship Relate(auto a, auto b) {
  if (a < b) return vrLessThan;
  if (b < a) return vrGreaterThan;
  if (a == b) return vrEqual;
  return vrNotEqual;  // NaN
}

// Groups the TVarType values by how they compare; Date counts as a float, and every type not
// listed lands in kIntf.
enum class Cls { kEmpty, kNull, kInt, kCurr, kFloat, kBool, kStr, kBytes, kIntf };

Cls Classify(const Variant& v) {
  switch (v.VarType()) {
    case varEmpty: return Cls::kEmpty;
    case varNull: return Cls::kNull;
    case varShortInt:
    case varSmallint:
    case varInteger:
    case varInt64:
    case varByte:
    case varWord:
    case varUInt32:
    case varUInt64: return Cls::kInt;
    case varCurrency: return Cls::kCurr;
    case varSingle:
    case varDouble:
    case varDate: return Cls::kFloat;
    case varBoolean: return Cls::kBool;
    case varUString: return Cls::kStr;
    case varByteArray: return Cls::kBytes;
    default: return Cls::kIntf;
  }
}

bool IsNumberClass(Cls c) { return c == Cls::kInt || c == Cls::kCurr || c == Cls::kFloat || c == Cls::kBool; }

// Both sides numeric (Boolean as -1/0): exact for integers and currency, else as doubles.
TVariantRelationship CompareNumbers(const Variant& a, Cls ca, const Variant& b, Cls cb) {
  // Integers, Booleans and currency can all be compared exactly as scaled integers; a float on
  // either side forces the double path.
  const bool exactA = ca == Cls::kInt || ca == Cls::kBool || ca == Cls::kCurr;
  const bool exactB = cb == Cls::kInt || cb == Cls::kBool || cb == Cls::kCurr;
  if (exactA && exactB) {
    // Brings integers onto the currency scale so both sides share a unit: Integer 1 and a currency
    // of 1.0 both become Scale, and Boolean True becomes -Scale.
    auto scaled = [](const Variant& v, Cls c) -> Int128 {
      if (c == Cls::kCurr) return v.AsCurrency().Scaled;
      Int128 wide = 0;
      // The return code is ignored because integer and Boolean Variants never fail this
      // conversion.
      ToWideInteger(v, wide);  // integers and Booleans always convert
      return wide * Currency::Scale;
    };
    return Relate(scaled(a, ca), scaled(b, cb));
  }
  double da = 0, db = 0;
  // Every class that reaches this point has a double conversion that cannot fail, so the codes are
  // ignored.
  ToDouble(a, da);  // numbers always convert
  ToDouble(b, db);
  return Relate(da, db);
}

}  // namespace

TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
  Cls ca = Classify(a), cb = Classify(b);
  // Null has no order: it is equal only to Null, and against anything else the result is
  // vrNotEqual.
  if (ca == Cls::kNull || cb == Cls::kNull) return ca == cb ? vrEqual : vrNotEqual;
  if (ca == Cls::kEmpty && cb == Cls::kEmpty) return vrEqual;
  // Unassigned reads as the other side's empty value.
  if (ca == Cls::kEmpty || cb == Cls::kEmpty) {
    // The swap keeps the operands in their order so that less-than and greater-than keep their
    // meaning: Empty against 5 compares 0 with 5 and gives vrLessThan.
    const bool swap = ca == Cls::kEmpty;
    const Variant& other = swap ? b : a;
    const Cls co = swap ? cb : ca;
    Variant blank;
    switch (co) {
      case Cls::kStr: blank = String(); break;
      case Cls::kBytes: blank = TBytes(); break;
      case Cls::kIntf: blank = IntfRef(); break;
      default: blank = int32_t(0); break;
    }
    // The blank is never Empty, so the recursion ends after one step.
    return swap ? VarCompareValue(blank, other) : VarCompareValue(other, blank);
  }
  const auto& va = VariantAccess::Value(a);
  const auto& vb = VariantAccess::Value(b);
  if (ca == Cls::kStr && cb == Cls::kStr) {
    // The sign of String::compare becomes the relationship.
    const int c = std::get<String>(va).compare(std::get<String>(vb));
    return c < 0 ? vrLessThan : (c > 0 ? vrGreaterThan : vrEqual);
  }
  if (ca == Cls::kBytes || cb == Cls::kBytes || ca == Cls::kIntf || cb == Cls::kIntf) {
    // Byte arrays and interfaces are never ordered; they are either Identical or not equal.
    return a.Identical(b) ? vrEqual : vrNotEqual;
  }
  // Two Booleans compare as 0 and 1, so True is greater than False, while against other numbers
  // True counts as -1.
  if (ca == Cls::kBool && cb == Cls::kBool) return Relate(int(std::get<bool>(va)), int(std::get<bool>(vb)));
  // A text against a number: as numbers when the text reads as one (a Boolean name against a
  // Boolean), else they differ.
  if (ca == Cls::kStr || cb == Cls::kStr) {
    const bool textFirst = ca == Cls::kStr;
    const String& text = std::get<String>(textFirst ? va : vb);
    const Variant& number = textFirst ? b : a;
    const Cls cn = textFirst ? cb : ca;
    Variant parsed;
    bool flag = false;
    int64_t i = 0;
    double d = 0;
    // A Boolean name is tried only against a Boolean, so "True" matches Boolean True but is not
    // equal to Integer 1; "-1" against True parses to -1 and compares equal.
    if (cn == Cls::kBool && ParseBoolName(text, flag))
      parsed = flag;
    else if (TryStrToInt64(text, i))
      parsed = i;
    else if (ParseFloat(text, d))
      parsed = d;
    else
      return vrNotEqual;
    // The parsed side is a Boolean, int64 or double, never text, so the recursion settles on a
    // later check.
    return textFirst ? VarCompareValue(parsed, number) : VarCompareValue(number, parsed);
  }
  // By this point both sides fall in a numeric class.
  if (IsNumberClass(ca) && IsNumberClass(cb)) return CompareNumbers(a, ca, b, cb);
  return vrNotEqual;
}

// Only vrEqual counts, so NaN is never equal to itself, while Empty equals both 0 and "".
bool operator==(const Variant& a, const Variant& b) { return VarCompareValue(a, b) == vrEqual; }

bool VarSameValue(const Variant& a, const Variant& b) {
  // Empty matches only Empty and Null only Null, so Empty against Integer 0 is true for == but
  // false here.
  if (a.IsEmpty() || b.IsEmpty()) return a.IsEmpty() && b.IsEmpty();
  if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
  return a == b;
}

}  // namespace vantrel
