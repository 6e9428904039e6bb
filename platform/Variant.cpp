#include "platform/Variant.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace vantrel {

using Int128 = __int128;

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

template <class T>
constexpr bool kIsInt = std::is_integral_v<T> && !std::is_same_v<T, bool>;

constexpr int64_t kMaxCurrencyUnits = std::numeric_limits<int64_t>::max() / Currency::Scale;

[[noreturn]] void CastError(TVarType from, TVarType to) {
  throw EVariantTypeCastError(Format(msg::SVarTypeCastError, {VarTypeAsText(from), VarTypeAsText(to)}));
}

[[noreturn]] void OverflowError(TVarType from, TVarType to) {
  throw EVariantOverflowError(Format(msg::SVarOverflow, {VarTypeAsText(from), VarTypeAsText(to)}));
}

// Nearest integer, halves to even; false when the value is no finite number or needs more than
// 64 bits of magnitude.
bool RoundEven(double x, Int128& out) {
  if (!std::isfinite(x)) return false;
  double whole = std::floor(x);
  const double fraction = x - whole;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  if (std::fabs(whole) >= 18446744073709551616.0) return false;  // 2^64
  out = static_cast<Int128>(whole);
  return true;
}

// Scaled currency to whole units, halves to even.
int64_t CurrencyUnits(Currency c) {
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

// The value as an integer of unlimited range (checked by the caller against its target).
Int128 ToWideInteger(const Variant& v, TVarType target) {
  const TVarType from = v.VarType();
  return std::visit(
      [&](const auto& x) -> Int128 {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, EmptyTag>) {
          return 0;
        } else if constexpr (kIsInt<T>) {
          return static_cast<Int128>(x);
        } else if constexpr (std::is_same_v<T, bool>) {
          return x ? -1 : 0;
        } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
          Int128 r = 0;
          if (!RoundEven(static_cast<double>(x), r)) OverflowError(from, target);
          return r;
        } else if constexpr (std::is_same_v<T, DateTag>) {
          Int128 r = 0;
          if (!RoundEven(x.Value, r)) OverflowError(from, target);
          return r;
        } else if constexpr (std::is_same_v<T, Currency>) {
          return CurrencyUnits(x);
        } else if constexpr (std::is_same_v<T, String>) {
          int64_t i = 0;
          if (TryStrToInt64(x, i)) return i;
          bool b = false;
          if (ParseBoolName(x, b)) return b ? 1 : 0;
          double d = 0;
          if (!ParseFloat(x, d)) CastError(from, target);
          Int128 r = 0;
          if (!RoundEven(d, r)) OverflowError(from, target);
          return r;
        } else {
          CastError(from, target);
        }
      },
      VariantAccess::Value(v));
}

template <class T>
T ToInteger(const Variant& v, TVarType target) {
  const Int128 wide = ToWideInteger(v, target);
  if (wide < static_cast<Int128>(std::numeric_limits<T>::min()) ||
      wide > static_cast<Int128>(std::numeric_limits<T>::max())) {
    OverflowError(v.VarType(), target);
  }
  return static_cast<T>(wide);
}

double ToDouble(const Variant& v, TVarType target) {
  const TVarType from = v.VarType();
  return std::visit(
      [&](const auto& x) -> double {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, EmptyTag>) {
          return 0.0;
        } else if constexpr (kIsInt<T> || std::is_same_v<T, float> || std::is_same_v<T, double>) {
          return static_cast<double>(x);
        } else if constexpr (std::is_same_v<T, bool>) {
          return x ? -1.0 : 0.0;
        } else if constexpr (std::is_same_v<T, DateTag>) {
          return x.Value;
        } else if constexpr (std::is_same_v<T, Currency>) {
          return x.ToDouble();
        } else if constexpr (std::is_same_v<T, String>) {
          double d = 0;
          if (!ParseFloat(x, d)) CastError(from, target);
          return d;
        } else {
          CastError(from, target);
        }
      },
      VariantAccess::Value(v));
}

Currency CurrencyFromWide(Int128 units, TVarType from) {
  if (units > kMaxCurrencyUnits || units < -kMaxCurrencyUnits) OverflowError(from, varCurrency);
  return Currency::FromScaled(static_cast<int64_t>(units) * Currency::Scale);
}

Currency CurrencyFromDouble(double d, TVarType from) {
  Int128 r = 0;
  if (!RoundEven(d * Currency::Scale, r) || r > std::numeric_limits<int64_t>::max() ||
      r < std::numeric_limits<int64_t>::min()) {
    OverflowError(from, varCurrency);
  }
  return Currency::FromScaled(static_cast<int64_t>(r));
}

Currency ToCurrency(const Variant& v) {
  const TVarType from = v.VarType();
  return std::visit(
      [&](const auto& x) -> Currency {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, EmptyTag>) {
          return Currency{};
        } else if constexpr (kIsInt<T>) {
          return CurrencyFromWide(static_cast<Int128>(x), from);
        } else if constexpr (std::is_same_v<T, bool>) {
          return CurrencyFromWide(x ? -1 : 0, from);
        } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
          return CurrencyFromDouble(static_cast<double>(x), from);
        } else if constexpr (std::is_same_v<T, DateTag>) {
          return CurrencyFromDouble(x.Value, from);
        } else if constexpr (std::is_same_v<T, Currency>) {
          return x;
        } else if constexpr (std::is_same_v<T, String>) {
          // Read exactly; a text that is a number but no currency is out of its range.
          Currency c;
          if (TryStrToCurr(x, c)) return c;
          double d = 0;
          if (ParseFloat(x, d)) OverflowError(from, varCurrency);
          CastError(from, varCurrency);
        } else {
          CastError(from, varCurrency);
        }
      },
      VariantAccess::Value(v));
}

String DateText(TDateTime value) {
  const TFormatSettings& fs = FormatSettings();
  const double days = std::trunc(value);
  const bool hasTime = value != days;
  if (!hasTime) return FormatDateTime(fs.ShortDateFormat, value, fs);
  if (days == 0) return FormatDateTime(fs.LongTimeFormat, value, fs);
  return FormatDateTime(fs.ShortDateFormat, value, fs) + u" " + FormatDateTime(fs.LongTimeFormat, value, fs);
}

String ToText(const Variant& v) {
  const TVarType from = v.VarType();
  return std::visit(
      [&](const auto& x) -> String {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, EmptyTag>) {
          return String();
        } else if constexpr (kIsInt<T>) {
          if constexpr (std::is_signed_v<T>) return IntToStr(x);
          else return UIntToStr(x);
        } else if constexpr (std::is_same_v<T, bool>) {
          return x ? u"True" : u"False";
        } else if constexpr (std::is_same_v<T, float>) {
          return FloatToStrF(static_cast<double>(x), ffGeneral, 7, 0);
        } else if constexpr (std::is_same_v<T, double>) {
          return FloatToStr(x);
        } else if constexpr (std::is_same_v<T, DateTag>) {
          return DateText(x.Value);
        } else if constexpr (std::is_same_v<T, Currency>) {
          return CurrToStr(x);
        } else if constexpr (std::is_same_v<T, String>) {
          return x;
        } else {
          CastError(from, varUString);
        }
      },
      VariantAccess::Value(v));
}

bool ToBoolean(const Variant& v) {
  const TVarType from = v.VarType();
  return std::visit(
      [&](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, EmptyTag>) {
          return false;
        } else if constexpr (kIsInt<T> || std::is_same_v<T, float> || std::is_same_v<T, double>) {
          return x != 0;
        } else if constexpr (std::is_same_v<T, bool>) {
          return x;
        } else if constexpr (std::is_same_v<T, DateTag>) {
          return x.Value != 0;
        } else if constexpr (std::is_same_v<T, Currency>) {
          return x.Scaled != 0;
        } else if constexpr (std::is_same_v<T, String>) {
          bool b = false;
          if (ParseBoolName(x, b)) return b;
          int64_t i = 0;
          if (TryStrToInt64(x, i)) return i != 0;
          double d = 0;
          if (ParseFloat(x, d)) return d != 0;
          CastError(from, varBoolean);
        } else {
          CastError(from, varBoolean);
        }
      },
      VariantAccess::Value(v));
}

float ToSingle(const Variant& v) {
  const double d = ToDouble(v, varSingle);
  if (std::isfinite(d) && std::fabs(d) > FLT_MAX) OverflowError(v.VarType(), varSingle);
  return static_cast<float>(d);
}

}  // namespace

TVarType Variant::VarType() const {
  return std::visit(
      [](const auto& x) -> TVarType {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, EmptyTag>) return varEmpty;
        else if constexpr (std::is_same_v<T, NullTag>) return varNull;
        else if constexpr (std::is_same_v<T, int8_t>) return varShortInt;
        else if constexpr (std::is_same_v<T, int16_t>) return varSmallint;
        else if constexpr (std::is_same_v<T, int32_t>) return varInteger;
        else if constexpr (std::is_same_v<T, int64_t>) return varInt64;
        else if constexpr (std::is_same_v<T, uint8_t>) return varByte;
        else if constexpr (std::is_same_v<T, uint16_t>) return varWord;
        else if constexpr (std::is_same_v<T, uint32_t>) return varUInt32;
        else if constexpr (std::is_same_v<T, uint64_t>) return varUInt64;
        else if constexpr (std::is_same_v<T, float>) return varSingle;
        else if constexpr (std::is_same_v<T, double>) return varDouble;
        else if constexpr (std::is_same_v<T, Currency>) return varCurrency;
        else if constexpr (std::is_same_v<T, DateTag>) return varDate;
        else if constexpr (std::is_same_v<T, bool>) return varBoolean;
        else if constexpr (std::is_same_v<T, String>) return varUString;
        else if constexpr (std::is_same_v<T, TBytes>) return varByteArray;
        else return varUnknown;
      },
      FValue);
}

String Variant::AsString() const { return ToText(*this); }
int32_t Variant::AsInteger() const { return ToInteger<int32_t>(*this, varInteger); }
int64_t Variant::AsInt64() const { return ToInteger<int64_t>(*this, varInt64); }
uint32_t Variant::AsUInt32() const { return ToInteger<uint32_t>(*this, varUInt32); }
uint64_t Variant::AsUInt64() const { return ToInteger<uint64_t>(*this, varUInt64); }
double Variant::AsDouble() const { return ToDouble(*this, varDouble); }
TDateTime Variant::AsDateTime() const { return ToDouble(*this, varDate); }
Currency Variant::AsCurrency() const { return ToCurrency(*this); }
bool Variant::AsBoolean() const { return ToBoolean(*this); }

TBytes Variant::AsBytes() const {
  if (const auto* bytes = std::get_if<TBytes>(&FValue)) return *bytes;
  CastError(VarType(), varByteArray);
}

Ref<IInterface> Variant::AsInterface() const {
  if (const auto* ref = std::get_if<IntfRef>(&FValue)) return *ref;
  if (IsEmpty()) return nullptr;
  CastError(VarType(), varUnknown);
}

Variant Variant::AsType(TVarType type) const {
  if (type == VarType()) return *this;
  switch (type) {
    case varEmpty: return Variant();
    case varNull: return Variant::Null();
    case varShortInt: return ToInteger<int8_t>(*this, type);
    case varSmallint: return ToInteger<int16_t>(*this, type);
    case varInteger: return ToInteger<int32_t>(*this, type);
    case varInt64: return ToInteger<int64_t>(*this, type);
    case varByte: return ToInteger<uint8_t>(*this, type);
    case varWord: return ToInteger<uint16_t>(*this, type);
    case varUInt32: return ToInteger<uint32_t>(*this, type);
    case varUInt64: return ToInteger<uint64_t>(*this, type);
    case varSingle: return ToSingle(*this);
    case varDouble: return AsDouble();
    case varCurrency: return AsCurrency();
    case varDate: return Variant::FromDate(AsDateTime());
    case varBoolean: return AsBoolean();
    case varUString: return AsString();
    case varByteArray: return AsBytes();
    case varUnknown: return AsInterface();
    default: CastError(VarType(), type);
  }
}

bool VarIsOrdinal(const Variant& v) {
  switch (v.VarType()) {
    case varShortInt: case varSmallint: case varInteger: case varInt64:
    case varByte: case varWord: case varUInt32: case varUInt64: case varBoolean:
      return true;
    default:
      return false;
  }
}

bool VarIsFloat(const Variant& v) {
  switch (v.VarType()) {
    case varSingle: case varDouble: case varCurrency: case varDate:
      return true;
    default:
      return false;
  }
}

bool VarIsNumeric(const Variant& v) { return VarIsOrdinal(v) || VarIsFloat(v); }
bool VarIsStr(const Variant& v) { return v.VarType() == varUString; }

String VarToStr(const Variant& v) { return v.IsNull() ? String() : v.AsString(); }

Variant VarAsType(const Variant& v, TVarType type) { return v.AsType(type); }

String VarTypeAsText(TVarType type) {
  String base;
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
    default: base = u"$" + IntToHex(type & varTypeMask, 4); break;
  }
  if (type & varArray) return u"Array " + base;
  return base;
}

// ---- comparisons ---------------------------------------------------------------------------------

namespace {

TVariantRelationship Relate(auto a, auto b) {
  if (a < b) return vrLessThan;
  if (b < a) return vrGreaterThan;
  if (a == b) return vrEqual;
  return vrNotEqual;  // NaN
}

enum class Cls { kEmpty, kNull, kInt, kCurr, kFloat, kBool, kStr, kBytes, kIntf };

Cls Classify(const Variant& v) {
  switch (v.VarType()) {
    case varEmpty: return Cls::kEmpty;
    case varNull: return Cls::kNull;
    case varShortInt: case varSmallint: case varInteger: case varInt64:
    case varByte: case varWord: case varUInt32: case varUInt64:
      return Cls::kInt;
    case varCurrency: return Cls::kCurr;
    case varSingle: case varDouble: case varDate: return Cls::kFloat;
    case varBoolean: return Cls::kBool;
    case varUString: return Cls::kStr;
    case varByteArray: return Cls::kBytes;
    default: return Cls::kIntf;
  }
}

bool IsNumberClass(Cls c) { return c == Cls::kInt || c == Cls::kCurr || c == Cls::kFloat || c == Cls::kBool; }

// Both sides numeric (Boolean as -1/0): exact for integers and currency, else as doubles.
TVariantRelationship CompareNumbers(const Variant& a, Cls ca, const Variant& b, Cls cb) {
  const bool exactA = ca == Cls::kInt || ca == Cls::kBool || ca == Cls::kCurr;
  const bool exactB = cb == Cls::kInt || cb == Cls::kBool || cb == Cls::kCurr;
  if (exactA && exactB) {
    auto scaled = [](const Variant& v, Cls c) -> Int128 {
      if (c == Cls::kCurr) return v.AsCurrency().Scaled;
      return ToWideInteger(v, varInt64) * Currency::Scale;
    };
    return Relate(scaled(a, ca), scaled(b, cb));
  }
  return Relate(ToDouble(a, varDouble), ToDouble(b, varDouble));
}

}  // namespace

TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
  Cls ca = Classify(a), cb = Classify(b);
  if (ca == Cls::kNull || cb == Cls::kNull) return ca == cb ? vrEqual : vrNotEqual;
  if (ca == Cls::kEmpty && cb == Cls::kEmpty) return vrEqual;
  // Unassigned reads as the other side's empty value.
  if (ca == Cls::kEmpty || cb == Cls::kEmpty) {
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
    return swap ? VarCompareValue(blank, other) : VarCompareValue(other, blank);
  }
  const auto& va = VariantAccess::Value(a);
  const auto& vb = VariantAccess::Value(b);
  if (ca == Cls::kStr && cb == Cls::kStr) {
    const int c = std::get<String>(va).compare(std::get<String>(vb));
    return c < 0 ? vrLessThan : (c > 0 ? vrGreaterThan : vrEqual);
  }
  if (ca == Cls::kBytes || cb == Cls::kBytes || ca == Cls::kIntf || cb == Cls::kIntf) {
    return a.Identical(b) ? vrEqual : vrNotEqual;
  }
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
    if (cn == Cls::kBool && ParseBoolName(text, flag)) parsed = flag;
    else if (TryStrToInt64(text, i)) parsed = i;
    else if (ParseFloat(text, d)) parsed = d;
    else return vrNotEqual;
    return textFirst ? VarCompareValue(parsed, number) : VarCompareValue(number, parsed);
  }
  if (IsNumberClass(ca) && IsNumberClass(cb)) return CompareNumbers(a, ca, b, cb);
  return vrNotEqual;
}

bool operator==(const Variant& a, const Variant& b) { return VarCompareValue(a, b) == vrEqual; }

bool VarSameValue(const Variant& a, const Variant& b) {
  if (a.IsEmpty() || b.IsEmpty()) return a.IsEmpty() && b.IsEmpty();
  if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
  return a == b;
}

}  // namespace vantrel
