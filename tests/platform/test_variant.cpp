/*
 * Checks Variant's conversions, error texts, type codes, kinds, Boolean reading and comparisons,
 * mostly through tables of rows run in a loop. Every row of the conversion table is checked three
 * ways: the throwing VarAsType, the non-throwing TryAsType, and, where one exists, the typed
 * TryAs* member reached through TypedTry. TypedTry picks a member function pointer for the target
 * kind, and TryWith calls it, wrapping a successful result back into a Variant so it can be
 * compared with the row's expected value by Identical.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/Exceptions.h"
#include "platform/Variant.h"

using namespace vantrel;

namespace {

// A row's expected result: a value, a conversion error (EVariantTypeCastError, vfTypeCast) or a
// range error (EVariantOverflowError, vfOverflow).
enum Outcome { kOk, kCast, kRange };

// Wraps a double as a date-kind Variant, so rows can tell a date from a plain double with the same
// value.
Variant Date(double d) { return Variant::FromDate(d); }
// Takes the scaled integer. The tables use 10000 per unit: Curr(15000) prints as 1.5, and integer
// -42 becomes Curr(-420000).
Variant Curr(int64_t scaled) { return Variant(Currency::FromScaled(scaled)); }

// The typed non-throwing form for `to` (where there is one): the reason it failed, and on success
// the result as a Variant of the target kind.
struct Tried {
  bool Has = false;  // a typed form exists for the kind
  // Stays vfNone when the typed form succeeds, and is read only when Has is set.
  TVarFailure Failure = vfNone;
  Variant Result;
};

// asDate matters only when T is double. The value is then wrapped with FromDate, so a date target
// compares as a date rather than as a double.
template <class T>
Tried TryWith(const Variant& from, bool (Variant::*form)(T&, TVarFailure*) const, bool asDate = false) {
  Tried t;
  t.Has = true;
  T value{};
  // On failure Result stays unassigned; callers compare it only when the failure is vfNone.
  if ((from.*form)(value, &t.Failure)) {
    if constexpr (std::is_same_v<T, double>) {
      t.Result = asDate ? Variant::FromDate(value) : Variant(value);
    } else {
      t.Result = Variant(value);
    }
  }
  return t;
}

Tried TypedTry(const Variant& from, TVarType to) {
  switch (to) {
    case varUString: return TryWith<String>(from, &Variant::TryAsString);
    case varInteger: return TryWith<int32_t>(from, &Variant::TryAsInteger);
    case varInt64: return TryWith<int64_t>(from, &Variant::TryAsInt64);
    case varUInt32: return TryWith<uint32_t>(from, &Variant::TryAsUInt32);
    case varUInt64: return TryWith<uint64_t>(from, &Variant::TryAsUInt64);
    case varDouble: return TryWith<double>(from, &Variant::TryAsDouble);
    case varDate: return TryWith<TDateTime>(from, &Variant::TryAsDateTime, true);
    case varCurrency: return TryWith<Currency>(from, &Variant::TryAsCurrency);
    case varBoolean: return TryWith<bool>(from, &Variant::TryAsBoolean);
    case varByteArray: return TryWith<TBytes>(from, &Variant::TryAsBytes);
    // Targets without a case here, such as varByte, varWord, varShortInt and varSingle, return Has
    // false and are checked only through TryAsType.
    default: return {};
  }
}

}  // namespace

// Every conversion rule in one table: source, target kind, and either the exact result (same kind
// and value) or the error. Conversion errors and range errors are distinct exception classes.
TEST(Variant, ConversionTable) {
  struct Row {
    const char* label;
    Variant from;
    TVarType to;
    Outcome outcome;
    Variant expected;
  };
  // NaN has no integer value, so its row expects a range error, not a conversion error.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Rounding to integers goes half to even for every source: 2.5 gives 2, 3.5 gives 4, -2.5 gives
  // -2 and date 45000.5 gives 45000, while 2.6 and 45000.75 round up. Currency keeps four
  // decimals, also half to even: 0.03125 is 312.5 units and gives 312, 0.09375 is 937.5 and gives
  // 938, and text 2.175e-2 is exactly 217.5 and gives 218. 1e15 overflows currency because 1e15 ×
  // 10000 = 1e19 is beyond the int64 range. Booleans convert to -1 or 0, but the text TRUE reads
  // as 1.
  const Row rows[] = {
      // unassigned
      {"empty to text", Variant(), varUString, kOk, u""},
      {"empty to integer", Variant(), varInteger, kOk, int32_t(0)},
      {"empty to int64", Variant(), varInt64, kOk, int64_t(0)},
      {"empty to double", Variant(), varDouble, kOk, 0.0},
      {"empty to date", Variant(), varDate, kOk, Date(0)},
      {"empty to currency", Variant(), varCurrency, kOk, Curr(0)},
      {"empty to bytes", Variant(), varByteArray, kCast, {}},
      // null
      {"null to text", Null(), varUString, kCast, {}},
      {"null to integer", Null(), varInteger, kCast, {}},
      {"null to int64", Null(), varInt64, kCast, {}},
      {"null to double", Null(), varDouble, kCast, {}},
      {"null to date", Null(), varDate, kCast, {}},
      {"null to currency", Null(), varCurrency, kCast, {}},
      // integer kinds
      {"integer to text", int32_t(-42), varUString, kOk, u"-42"},
      {"uint64 to text", std::numeric_limits<uint64_t>::max(), varUString, kOk, u"18446744073709551615"},
      {"integer to int64", int32_t(-42), varInt64, kOk, int64_t(-42)},
      {"int64 to integer", int64_t(-42), varInteger, kOk, int32_t(-42)},
      {"int64 beyond integer", int64_t(5000000000), varInteger, kRange, {}},
      {"uint64 beyond int64", std::numeric_limits<uint64_t>::max(), varInt64, kRange, {}},
      {"negative to Cardinal", int32_t(-1), varUInt32, kRange, {}},
      {"integer beyond Byte", int32_t(256), varByte, kRange, {}},
      {"Byte beyond ShortInt", uint8_t(200), varShortInt, kRange, {}},
      {"integer to Word", int32_t(65535), varWord, kOk, uint16_t(65535)},
      {"integer to double", int32_t(-42), varDouble, kOk, -42.0},
      {"integer to currency", int32_t(-42), varCurrency, kOk, Curr(-420000)},
      {"int64 beyond currency", int64_t(1000000000000000), varCurrency, kRange, {}},
      // double
      {"double to text", 1.5, varUString, kOk, u"1.5"},
      {"double to text, 15 digits", 1.23456789012345678, varUString, kOk, u"1.23456789012346"},
      {"double to text, small", 1.5e-7, varUString, kOk, u"1.5E-7"},
      {"double 2.5 to integer", 2.5, varInteger, kOk, int32_t(2)},
      {"double 3.5 to integer", 3.5, varInteger, kOk, int32_t(4)},
      {"double -2.5 to integer", -2.5, varInteger, kOk, int32_t(-2)},
      {"double 2.6 to int64", 2.6, varInt64, kOk, int64_t(3)},
      {"double beyond integer", 1e10, varInteger, kRange, {}},
      {"NaN to integer", nan, varInteger, kRange, {}},
      {"double beyond single", 1e300, varSingle, kRange, {}},
      {"double to date", 45000.25, varDate, kOk, Date(45000.25)},
      {"double half to even currency", 0.03125, varCurrency, kOk, Curr(312)},
      {"double half up currency", 0.09375, varCurrency, kOk, Curr(938)},
      {"double beyond currency", 1e20, varCurrency, kRange, {}},
      // currency
      {"currency to text", Curr(15000), varUString, kOk, u"1.5"},
      {"currency 2.5 to integer", Curr(25000), varInteger, kOk, int32_t(2)},
      {"currency 3.5 to integer", Curr(35000), varInteger, kOk, int32_t(4)},
      {"currency -2.5 to int64", Curr(-25000), varInt64, kOk, int64_t(-2)},
      {"currency to double", Curr(12345), varDouble, kOk, 1.2345},
      // Boolean
      {"true to text", true, varUString, kOk, u"True"},
      {"false to text", false, varUString, kOk, u"False"},
      {"true to integer", true, varInteger, kOk, int32_t(-1)},
      {"false to int64", false, varInt64, kOk, int64_t(0)},
      {"true to double", true, varDouble, kOk, -1.0},
      {"true to currency", true, varCurrency, kOk, Curr(-10000)},
      // date-time
      {"date with time to text", Date(45000.5), varUString, kOk, u"3/15/2023 12:00:00 PM"},
      {"date alone to text", Date(45000), varUString, kOk, u"3/15/2023"},
      {"time alone to text", Date(0.75), varUString, kOk, u"6:00:00 PM"},
      {"date 0 to text", Date(0), varUString, kOk, u"12/30/1899"},
      {"date to integer, rounded", Date(45000.5), varInteger, kOk, int32_t(45000)},
      {"date to int64, rounded", Date(45000.75), varInt64, kOk, int64_t(45001)},
      {"date to double", Date(45000.5), varDouble, kOk, 45000.5},
      {"date to currency", Date(45000.5), varCurrency, kOk, Curr(450005000)},
      // string
      {"text to integer", u" 42 ", varInteger, kOk, int32_t(42)},
      {"text fraction to integer", u"2.5", varInteger, kOk, int32_t(2)},
      {"text fraction up to integer", u"3.5", varInteger, kOk, int32_t(4)},
      {"TRUE to integer", u"TRUE", varInteger, kOk, int32_t(1)},
      {"false to int64", u"false", varInt64, kOk, int64_t(0)},
      {"word to integer", u"abc", varInteger, kCast, {}},
      {"empty text to integer", u"", varInteger, kCast, {}},
      {"text beyond integer", u"99999999999", varInteger, kRange, {}},
      {"text to int64", u"99999999999", varInt64, kOk, int64_t(99999999999)},
      {"text beyond int64", u"1e30", varInt64, kRange, {}},
      {"text to double", u"-1.5E3", varDouble, kOk, -1500.0},
      {"date text to double", u"2024-01-31", varDouble, kCast, {}},
      {"date text to date", u"2024-01-31", varDate, kCast, {}},
      {"number text to date", u"45000.5", varDate, kOk, Date(45000.5)},
      {"True to double", u"True", varDouble, kCast, {}},
      {"text to currency, rounded", u"12.34567", varCurrency, kOk, Curr(123457)},
      {"text half to even currency", u"0.00005", varCurrency, kOk, Curr(0)},
      {"text half up currency", u"0.00015", varCurrency, kOk, Curr(2)},
      {"exponent text to currency", u"1e3", varCurrency, kOk, Curr(10000000)},
      {"exponent text to currency, exact", u"2.175e-2", varCurrency, kOk, Curr(218)},
      {"word to currency", u"abc", varCurrency, kCast, {}},
      {"text beyond currency", u"1000000000000000", varCurrency, kRange, {}},
      {"text to text", u"abc", varUString, kOk, u"abc"},
      // byte array
      {"bytes to text", TBytes{1, 2}, varUString, kCast, {}},
      {"bytes to integer", TBytes{1, 2}, varInteger, kCast, {}},
      {"bytes to double", TBytes{1, 2}, varDouble, kCast, {}},
      {"bytes to currency", TBytes{1, 2}, varCurrency, kCast, {}},
      {"bytes to bytes", TBytes{1, 2}, varByteArray, kOk, TBytes{1, 2}},
      {"text to bytes", u"ab", varByteArray, kCast, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    switch (r.outcome) {
      case kOk: {
        // Identical is used because ==, per the comparison test, holds across kinds (integer 1
        // equals double 1.0). The failure message prints the resulting type and text.
        const Variant got = VarAsType(r.from, r.to);
        EXPECT_TRUE(got.Identical(r.expected))
            << StringToUtf8(VarTypeAsText(got.VarType())) << " " << StringToUtf8(VarToStr(got));
        break;
      }
      case kCast: EXPECT_THROW(VarAsType(r.from, r.to), EVariantTypeCastError); break;
      case kRange:
        // A range error is no conversion error: a handler of conversion errors lets it pass.
        EXPECT_THROW(
            {
              try {
                VarAsType(r.from, r.to);
              } catch (const EVariantTypeCastError&) {
                // Reached only if the overflow arrives as a conversion error. EXPECT_THROW then
                // fails as well, since nothing leaves the block.
                ADD_FAILURE() << "range error reported as a conversion error";
              }
            },
            EVariantOverflowError);
        break;
    }
    // The non-throwing forms agree with the throwing ones, row by row, and raise nothing.
    const TVarFailure want = r.outcome == kOk ? vfNone : (r.outcome == kCast ? vfTypeCast : vfOverflow);
    // `tried` starts as a text and `failure` as vfOverflow, so the checks show that success
    // overwrites both and failure leaves `tried` as it was.
    Variant tried(u"untouched");
    TVarFailure failure = vfOverflow;
    EXPECT_EQ(r.from.TryAsType(r.to, tried, &failure), r.outcome == kOk);
    EXPECT_EQ(failure, want);
    EXPECT_TRUE(tried.Identical(r.outcome == kOk ? r.expected : Variant(u"untouched")));
    const Tried typed = TypedTry(r.from, r.to);
    // Targets with no typed form are skipped, and a typed result is compared only on success.
    if (typed.Has) {
      EXPECT_EQ(typed.Failure, want);
      if (want == vfNone) {
        EXPECT_TRUE(typed.Result.Identical(r.expected));
      }
    }
  }
}

TEST(Variant, ErrorTextsNameBothKinds) {
  try {
    // The message names both the source kind and the target kind.
    Variant(u"abc").AsInteger();
    ADD_FAILURE();
  } catch (const EVariantTypeCastError& e) {
    EXPECT_EQ(e.Message(), u"Could not convert variant of type (UnicodeString) into type (Integer)");
  }
  try {
    Variant(int64_t(1) << 40).AsInteger();
    ADD_FAILURE();
  } catch (const EVariantOverflowError& e) {
    EXPECT_EQ(e.Message(), u"Overflow while converting variant of type (Int64) into type (Integer)");
  }
  try {
    Null().AsString();
    ADD_FAILURE();
  } catch (const EVariantTypeCastError& e) {
    EXPECT_EQ(e.Message(), u"Could not convert variant of type (Null) into type (UnicodeString)");
  }
  try {
    Variant(TBytes{1}).AsDouble();
    ADD_FAILURE();
  } catch (const EVariantTypeCastError& e) {
    EXPECT_EQ(e.Message(), u"Could not convert variant of type (Array Byte) into type (Double)");
  }
}

// The non-throwing forms leave the target alone on failure, and the failure raises with the exact
// text of the throwing form.
TEST(Variant, TryFormsKeepTheTargetAndRaiseLikeTheThrowingForms) {
  // Preset to 7, so an unchanged value shows the failed form did not write it.
  int32_t i = 7;
  TVarFailure failure = vfNone;
  EXPECT_FALSE(Variant(u"abc").TryAsInteger(i, &failure));
  EXPECT_EQ(i, 7);
  EXPECT_EQ(failure, vfTypeCast);
  EXPECT_FALSE(Variant(int64_t(1) << 40).TryAsInteger(i));  // the reason is optional
  EXPECT_EQ(i, 7);
  Ref<IInterface> intf;
  EXPECT_FALSE(Variant(u"abc").TryAsInterface(intf, &failure));
  EXPECT_EQ(failure, vfTypeCast);
  // An unassigned Variant converts to an interface and gives null.
  EXPECT_TRUE(Variant().TryAsInterface(intf, &failure));
  EXPECT_EQ(intf, nullptr);
  String s = u"kept";
  // Null has no text form, so the string keeps its earlier value.
  EXPECT_FALSE(Null().TryAsString(s, &failure));
  EXPECT_EQ(s, u"kept");

  struct Row {
    TVarFailure failure;
    TVarType from, to;
    const char16_t* message;
  };
  const Row rows[] = {
      {vfTypeCast, varUString, varInteger,
       u"Could not convert variant of type (UnicodeString) into type (Integer)"},
      {vfOverflow, varInt64, varInteger,
       u"Overflow while converting variant of type (Int64) into type (Integer)"},
  };
  for (const Row& r : rows) {
    try {
      // Builds the exception the throwing forms raise from the failure code and the two type
      // codes. Its class is checked as well: overflow for vfOverflow, and otherwise not.
      RaiseVarFailure(r.failure, r.from, r.to);
    } catch (const EVariantError& e) {
      EXPECT_EQ(e.Message(), r.message);
      EXPECT_EQ(dynamic_cast<const EVariantOverflowError*>(&e) != nullptr, r.failure == vfOverflow);
    }
  }
}

TEST(Variant, KindsAndTypeCodes) {
  struct Row {
    Variant v;
    TVarType code;
  };
  // 1LL stores with the same code as int64_t.
  const Row rows[] = {
      {Variant(), 0x0000},         {Null(), 0x0001},      {int16_t(1), 0x0002},
      {int32_t(1), 0x0003},        {1.5f, 0x0004},        {1.5, 0x0005},
      {Curr(1), 0x0006},           {Date(1), 0x0007},     {true, 0x000B},
      {Ref<IInterface>(), 0x000D}, {int8_t(1), 0x0010},   {uint8_t(1), 0x0011},
      {uint16_t(1), 0x0012},       {uint32_t(1), 0x0013}, {int64_t(1), 0x0014},
      {uint64_t(1), 0x0015},       {1LL, 0x0014},         {u"a", 0x0102},
      {TBytes{1}, 0x2011},
  };
  for (const Row& r : rows) EXPECT_EQ(VarType(r.v), r.code) << StringToUtf8(VarTypeAsText(r.code));
  EXPECT_TRUE(VarIsEmpty(Unassigned()));
  EXPECT_FALSE(VarIsEmpty(Null()));
  EXPECT_TRUE(VarIsNull(Null()));
  EXPECT_FALSE(VarIsNull(Variant()));
  // VarToStr reads null as "" where AsString raises.
  EXPECT_EQ(VarToStr(Null()), u"");
  EXPECT_EQ(VarToStr(Variant(int16_t(-7))), u"-7");
  // A single prints as 0.1, not with the extra digits its value would show as a double.
  EXPECT_EQ(VarToStr(Variant(0.1f)), u"0.1");
}

TEST(Variant, KindOfEveryStoredType) {
  struct Row {
    Variant v;
    TVarKind kind;
  };
  // The last row shows that converting a date to varDouble changes its kind to vkFloat.
  const Row rows[] = {
      {Variant(), vkEmpty},
      {Null(), vkNull},
      {int8_t(1), vkInteger},
      {int16_t(1), vkInteger},
      {int32_t(1), vkInteger},
      {int64_t(1), vkInteger},
      {uint8_t(1), vkInteger},
      {uint16_t(1), vkInteger},
      {uint32_t(1), vkInteger},
      {uint64_t(1), vkInteger},
      {true, vkBoolean},
      {1.5f, vkFloat},
      {1.5, vkFloat},
      {Curr(1), vkCurrency},
      {Date(1), vkDate},
      {u"a", vkString},
      {TBytes{1}, vkBytes},
      {Ref<IInterface>(), vkInterface},
      {Date(1).AsType(varDouble), vkFloat},
  };
  for (const Row& r : rows) EXPECT_EQ(VarKindOf(r.v), r.kind) << StringToUtf8(VarTypeAsText(VarType(r.v)));
}

TEST(Variant, BooleansFromTextsAndNumbers) {
  struct Row {
    Variant v;
    Outcome outcome;
    bool expected;
  };
  // Texts read as true or false regardless of case, or as numbers where any nonzero value is true:
  // 0.5 and 2 give true, and 0 gives false. Unassigned gives false, but null and other words
  // raise. Curr(1) is 0.0001, not 0, so it is true.
  const Row rows[] = {
      {u"tRuE", kOk, true},     {u"False", kOk, false},   {u"0", kOk, false},      {u"2", kOk, true},
      {u"0.5", kOk, true},      {u"maybe", kCast, false}, {Variant(), kOk, false}, {Null(), kCast, false},
      {int32_t(-1), kOk, true}, {0.0, kOk, false},        {Curr(1), kOk, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(StringToUtf8(VarTypeAsText(r.v.VarType())));
    if (r.outcome == kOk)
      EXPECT_EQ(r.v.AsBoolean(), r.expected);
    else
      EXPECT_THROW(r.v.AsBoolean(), EVariantTypeCastError);
  }
}

TEST(Variant, Comparisons) {
  struct Row {
    const char* label;
    Variant a, b;
    TVariantRelationship rel;
  };
  // Number texts compare as numbers (2.5 is greater than 2.0), and other texts are just not equal
  // to numbers. Two texts compare by code unit, so a (0x61) is greater than A (0x41). int64 max is
  // less than uint64 max, so the comparison does not wrap. Unassigned equals 0 and empty text,
  // null equals only null, and NaN is not equal.
  const Row rows[] = {
      {"integer and double", int32_t(1), 1.0, vrEqual},
      {"integer kinds", uint8_t(3), int64_t(3), vrEqual},
      {"number text and integer", u"1", int32_t(1), vrEqual},
      {"number text and double", u"2.5", 2.0, vrGreaterThan},
      {"word and integer", u"abc", int32_t(1), vrNotEqual},
      {"texts by code unit", u"a", u"b", vrLessThan},
      {"texts keep case", u"a", u"A", vrGreaterThan},
      {"null and null", Null(), Null(), vrEqual},
      {"null and unassigned", Null(), Variant(), vrNotEqual},
      {"null and zero", Null(), int32_t(0), vrNotEqual},
      {"unassigned and unassigned", Variant(), Variant(), vrEqual},
      {"unassigned and zero", Variant(), int32_t(0), vrEqual},
      {"unassigned and empty text", u"", Variant(), vrEqual},
      {"currency and double", Curr(15000), 1.5, vrEqual},
      {"currency and integer", Curr(10001), int32_t(1), vrGreaterThan},
      {"int64 max and uint64 max", std::numeric_limits<int64_t>::max(), std::numeric_limits<uint64_t>::max(),
       vrLessThan},
      {"true and -1", true, int32_t(-1), vrEqual},
      {"true and True text", true, u"true", vrEqual},
      {"false and true", false, true, vrLessThan},
      {"date and double", Date(2.5), 2.5, vrEqual},
      {"equal bytes", TBytes{1, 2}, TBytes{1, 2}, vrEqual},
      {"bytes and text", TBytes{1}, u"1", vrNotEqual},
      {"NaN", std::numeric_limits<double>::quiet_NaN(), 1.0, vrNotEqual},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    EXPECT_EQ(VarCompareValue(r.a, r.b), r.rel);
    // operator== agrees with VarCompareValue on every row.
    EXPECT_EQ(r.a == r.b, r.rel == vrEqual);
  }
  // The same-value test of keyed look-ups keeps unassigned and null apart from everything else.
  EXPECT_FALSE(VarSameValue(Variant(), int32_t(0)));
  EXPECT_TRUE(VarSameValue(Variant(), Variant()));
  EXPECT_TRUE(VarSameValue(Null(), Null()));
  // Integer 1 and double 1.0 still count as the same value.
  EXPECT_TRUE(VarSameValue(int32_t(1), 1.0));
  // Empty text and unassigned compare equal, but they are not the same value.
  EXPECT_FALSE(VarSameValue(u"", Variant()));
}
