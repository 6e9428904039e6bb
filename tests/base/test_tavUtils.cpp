// The utility class tvu and the plain functions of tavUtils.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/tavClasses.h"
#include "base/tavUtils.h"
#include "platform/RttiBuilder.h"

using namespace vantrel;
using namespace vantrel::literals;

namespace {

// Registered with RegisterEnum so its names are known at run time. The text forms of TypedValue
// then show "shSquare" rather than an ordinal.
enum TProbeShape { shRound, shSquare };

// Registered but empty. It gives the object text forms a class with a known name.
class TProbeObject : public TObject {};

void RegisterProbes() {
  RegisterEnum<TProbeShape>(u"TProbeShape", {u"shRound", u"shSquare"});
  RegisterClass<TProbeObject>(u"TProbeObject");
}
// Held in a constant so the registration is queued at static initialisation, before any test runs.
const bool kProbesRegistered = AddRegistration(&RegisterProbes);  // runs at start-up

// Used only to label failing expectations, which gtest prints as narrow text.
std::string Utf8Of(StringView s) { return StringToUtf8(s); }

const TDateTime kDate = EncodeDate(2024, 1, 31);
const TDateTime kTime = EncodeTime(12, 30, 45, 0);
// kStamp joins the whole-day part of kDate with the day fraction of kTime into 2024-01-31
// 12:30:45.
const TDateTime kStamp = kDate + kTime;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the file's bytes as they are. Binary mode keeps line endings from being translated.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates a uniquely named folder under the system temp directory and removes it, with everything
// inside, on destruction. Each save test thus works in a folder of its own.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavutils-XXXXXX").string();
    // mkdtemp fills in the XXXXXX of the pattern in place, which is why the pattern is held in a
    // mutable std::string.
    FPath = ::mkdtemp(pattern.data());
  }
  ~TempFolder() { std::filesystem::remove_all(FPath); }
  const std::filesystem::path& Path() const { return FPath; }
  // Gives a path inside the folder as the String that the save functions take.
  String File(const char* name) const { return Utf8ToString((FPath / name).string()); }
  // Names in the folder (the save's temporary files would show here).
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(FPath))
      names.push_back(e.path().filename().string());
    // Sorted, so the comparison with an expected list does not depend on the order the directory
    // is listed in.
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path FPath;
};

}  // namespace

TEST(tvu, NumberAndIntegerTests) {
  struct Case {
    String text;
    bool number, integer;
  };
  // Each row gives a text, whether StrIsNumber accepts it and whether StrIsInteger does. The two
  // differ on some rows, as "-" passes only the integer test and "-1.5" only the number test.
  const Case cases[] = {
      {u"12", true, true},      {u"-1.5", true, false},   {u"1e5", true, false},  {u"1E+5", true, false},
      {u".5", true, false},     {u"+.5", true, false},    {u"..5", true, false},  {u"1e5.5", true, false},
      {u"1e", false, false},    {u"1.5.5", false, false}, {u"1-2", false, false}, {u"-", false, true},
      {u"e5", false, false},    {u"", false, false},      {u"7", true, true},     {u"-12", true, true},
      {u"+-1", false, false},   {u"-e5", false, false},   {u"1.", false, false},  {u"1e+", false, false},
      {u"1e5e5", false, false}, {u"1+", false, false},    {u"12a", false, false},
  };
  for (const Case& c : cases) {
    // The text goes into the failure message, so a failing row names itself.
    EXPECT_EQ(tvu::StrIsNumber(c.text), c.number) << Utf8Of(c.text);
    EXPECT_EQ(tvu::StrIsInteger(c.text), c.integer) << Utf8Of(c.text);
  }
}

TEST(tvu, AsBooleanByFirstCharacter) {
  struct Case {
    String text;
    bool def, expected;
  };
  // AsBoolean goes by the first character. In the rows shown, 'y', 't' and '1' give true, while
  // 'N', 'F' and '0' give false. "maybe" and empty text give the default.
  const Case cases[] = {
      {u"yes", false, true}, {u"No", true, false},  {u"maybe", true, true}, {u"maybe", false, false},
      {u"", true, true},     {u"1", false, true},   {u"0", true, false},    {u"true", false, true},
      {u"F", true, false},   {u"-1", false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(tvu::AsBoolean(c.text, c.def), c.expected) << Utf8Of(c.text);
}

TEST(tvu, SplitCharCountAndNamespaces) {
  using V = std::vector<String>;
  // Empty fields are kept, so n separators give n+1 parts. The exception is empty text, which
  // gives no parts at all.
  EXPECT_EQ(tvu::Split(u"a,,b", u','), (V{u"a", u"", u"b"}));
  EXPECT_EQ(tvu::Split(u"abc", u','), (V{u"abc"}));
  EXPECT_EQ(tvu::Split(u",", u','), (V{u"", u""}));
  EXPECT_EQ(tvu::Split(u"", u','), V{});
  // Positions are 1-based and the last argument is a length: from position 3 of "a,b,c,d", three
  // characters give "b,c".
  EXPECT_EQ(tvu::Split(u"a,b,c,d", u',', 3, 3), (V{u"b", u"c"}));  // the stretch "b,c"
  // A zero length gives no parts, not one empty part.
  EXPECT_EQ(tvu::Split(u"a,b", u',', 1, 0), V{});

  EXPECT_EQ(tvu::CharCount(u"a,b,,c", u','), 3);
  EXPECT_EQ(tvu::CharCount(u"a,b,,c", u',', 3, 4), 1);  // positions 3 and 4: the fourth is a position
  // Positions are 1-based: in "a,b,,c" the commas sit at 2, 4 and 5.
  EXPECT_EQ(tvu::CharPoses(u"a,b,,c", u','), (std::vector<int32_t>{2, 4, 5}));
  // The end 99 lies past the text and is cut to its length instead of failing.
  EXPECT_EQ(tvu::CharPoses(u"a,b,,c", u',', 3, 99), (std::vector<int32_t>{4, 5}));

  // Parts are joined with a dot. An empty namespace gives the name alone, but an empty name gives
  // empty text, not "ns".
  EXPECT_EQ(tvu::ConcatNS(u"", u"name"), u"name");
  EXPECT_EQ(tvu::ConcatNS(u"ns", u""), u"");
  EXPECT_EQ(tvu::ConcatNS(u"ns", u"name"), u"ns.name");
}

TEST(tvu, FormatPeriod) {
  // Fields are two digits, zero-padded, except days ("1D", "12D"). Leading zero units are dropped
  // down to seconds, but once a larger unit appears, all smaller ones follow: 3600 gives
  // "01H:00M:00S".
  const std::pair<int64_t, String> cases[] = {
      {90061, u"1D:01H:01M:01S"},
      {61, u"01M:01S"},
      {5, u"05S"},
      {0, u"00S"},
      {3600, u"01H:00M:00S"},
      {86400, u"1D:00H:00M:00S"},
      {12 * 86400 + 59, u"12D:00H:00M:59S"},
  };
  for (const auto& [seconds, expected] : cases) EXPECT_EQ(tvu::FormatPeriod(seconds), expected) << seconds;

  // 90061 seconds is 86400 + 3600 + 60 + 1, one of each unit. The two-date form uses the absolute
  // difference, so swapping the arguments gives the same text.
  const TDateTime later = kStamp + 90061.0 / SecsPerDay;
  EXPECT_EQ(tvu::FormatPeriod(kStamp, later), u"1D:01H:01M:01S");
  EXPECT_EQ(tvu::FormatPeriod(later, kStamp), u"1D:01H:01M:01S");
}

TEST(tvu, GuidAndUuidTexts) {
  auto isLowerHex = [](Char c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); };
  // Requires 36 characters, dashes at indexes 8, 13, 18 and 23, and lower-case hex everywhere
  // else.
  auto checkDashed = [&](StringView s) {
    ASSERT_EQ(s.size(), 36u) << Utf8Of(s);
    for (size_t i = 0; i < s.size(); ++i) {
      if (i == 8 || i == 13 || i == 18 || i == 23)
        EXPECT_EQ(s[i], u'-') << Utf8Of(s);
      else
        EXPECT_TRUE(isLowerHex(s[i])) << Utf8Of(s);
    }
    EXPECT_EQ(s[14], u'4') << Utf8Of(s);  // random (version 4) GUIDs
  };
  // CreateGuid wraps the dashed form in braces, 36 + 2 = 38 characters. CreateUUID gives the bare
  // dashed form, and CreateUUIDText gives 32 hex digits with no dashes.
  const String guid = tvu::CreateGuid();
  ASSERT_EQ(guid.size(), 38u);
  EXPECT_EQ(guid.front(), u'{');
  EXPECT_EQ(guid.back(), u'}');
  checkDashed(guid.substr(1, 36));
  checkDashed(tvu::CreateUUID());
  const String text = tvu::CreateUUIDText();
  ASSERT_EQ(text.size(), 32u);
  for (Char c : text) EXPECT_TRUE(isLowerHex(c));
  // Two calls in a row differ, so the value is generated anew on each call.
  EXPECT_NE(tvu::CreateUUIDText(), text);

  // The braces are required. They are dropped and every hex digit is upper-cased.
  EXPECT_EQ(tvu::GuidToUUID(u"{abcdef01-2345-6789-abcd-EF0123456789}"),
            u"ABCDEF01-2345-6789-ABCD-EF0123456789");
  // A missing pair of braces, a non-hex 'g' and empty text each throw EConvertError, with a
  // message that quotes the input.
  for (const String& bad :
       {u"abcdef01-2345-6789-abcd-ef0123456789"_s, u"{abcdef01-2345-6789-abcd-ef012345678g}"_s, u""_s}) {
    try {
      tvu::GuidToUUID(bad);
      ADD_FAILURE() << Utf8Of(bad);
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), u"'" + bad + u"' is not a valid GUID value");
    }
  }

  // FixUUID lower-cases, strips braces and puts a dash wherever a digit follows the 8th, 12th,
  // 16th or 20th. Short input gets only the dashes it reaches: 10 digits give "abcdef01-23", 8
  // digits get none.
  const std::pair<String, String> fixes[] = {
      {u"{ABCDEF01-2345-6789-ABCD-EF0123456789}", u"abcdef01-2345-6789-abcd-ef0123456789"},
      {u"ABCDEF0123456789ABCDEF0123456789", u"abcdef01-2345-6789-abcd-ef0123456789"},
      {u"ABCDEF0123", u"abcdef01-23"},
      {u"{abcdef01}", u"abcdef01"},
      {u"", u""},
  };
  for (const auto& [in, out] : fixes) EXPECT_EQ(tvu::FixUUID(in), out) << Utf8Of(in);
}

TEST(tvu, EpochTexts) {
  const String hex = tvu::CurrentEpochHex();
  // 16 lower-case hex digits is the width of a 64-bit value. The decimal text is checked only as
  // above 1700000000.
  ASSERT_EQ(hex.size(), 16u);
  for (Char c : hex) EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')) << Utf8Of(hex);
  EXPECT_GT(StrToInt64(tvu::CurrentEpochText()), 1700000000);
}

TEST(tvu, FormatOverloads) {
  EXPECT_EQ(tvu::Format(true), u"true");
  EXPECT_EQ(tvu::Format(false), u"false");
  // Currency and double share one pattern: thousands separators, negatives in parentheses and
  // empty text for zero.
  const std::pair<Currency, String> currencies[] = {
      {Currency{}, u""},
      {StrToCurr(u"-1234.5"), u"(1,234.5)"},
      {StrToCurr(u"1234567.891"), u"1,234,567.89"},
      {StrToCurr(u"0.004"), u""},  // rounds to zero: the zero section
  };
  for (const auto& [value, text] : currencies) EXPECT_EQ(tvu::Format(value), text) << value.Scaled;
  const std::pair<double, String> doubles[] = {
      {0.0, u""}, {1234.5, u"1,234.5"}, {-0.25, u"(0.25)"}, {1e6, u"1,000,000"}, {0.125, u"0.125"},
  };
  for (const auto& [value, text] : doubles) EXPECT_EQ(tvu::Format(value), text) << value;

  EXPECT_EQ(tvu::FormatDate(kStamp), u"2024-01-31");
  EXPECT_EQ(tvu::FormatTime(kStamp), u"12:30:45");
  EXPECT_EQ(tvu::Format(kStamp, false), u"2024-01-31");
  // The second argument adds the time and the third adds seconds to it.
  EXPECT_EQ(tvu::Format(kStamp, true, false), u"2024-01-31 12:30");
  EXPECT_EQ(tvu::Format(kStamp, true, true), u"2024-01-31 12:30:45");
}

TEST(tvu, TypedValueTextForms) {
  TProbeObject* none = nullptr;
  struct Case {
    const char* what;
    TypedValue value;
    String display, storage, storageIso, json;
  };
  // Each row holds four texts: AsString for display, ValueToString without and with ISO dates for
  // storage, and CreateJsonValue. Without ISO, dates are stored as Unix seconds. Display drops
  // seconds, zero doubles display as empty text but store "0", and JSON quotes enumerations,
  // characters, missing objects, arrays and variants.
  const Case cases[] = {
      {"integer", TypedValue::From(int32_t(-1234567)), u"-1234567", u"-1234567", u"-1234567", u"-1234567"},
      {"int64", TypedValue::From(int64_t(1) << 40), u"1099511627776", u"1099511627776", u"1099511627776",
       u"1099511627776"},
      {"uint64", TypedValue::From(UINT64_MAX), u"18446744073709551615", u"18446744073709551615",
       u"18446744073709551615", u"18446744073709551615"},
      {"boolean", TypedValue::From(true), u"True", u"True", u"True", u"true"},
      {"enumeration", TypedValue::From(shSquare), u"shSquare", u"shSquare", u"shSquare", u"\"shSquare\""},
      {"date", TypedValue::FromDate(kDate), u"2024-01-31", u"1706659200", u"2024-01-31", u"1706659200"},
      {"time", TypedValue::FromTime(kTime), u"12:30", u"-2209116555", u"12:30:45", u"-2209116555"},
      {"date-time", TypedValue::FromDateTime(kStamp), u"2024-01-31 12:30", u"1706704245",
       u"2024-01-31 12:30:45", u"1706704245"},
      {"currency", TypedValue::From(StrToCurr(u"-1234.5")), u"(1,234.5)", u"-1234.5", u"-1234.5", u"-1234.5"},
      {"double", TypedValue::From(1234.56789), u"1,234.56789", u"1234.56789", u"1234.56789", u"1234.56789"},
      {"zero double", TypedValue::From(0.0), u"", u"0", u"0", u"0"},
      {"text", TypedValue::From(u"a\"b"), u"a\"b", u"a\"b", u"a\"b", u"\"a\\\"b\""},
      {"character", TypedValue::From(u'x'), u"x", u"x", u"x", u"\"x\""},
      {"no object", TypedValue::From(none), u"nil", u"0", u"0", u"\"nil\""},
      {"array", TypedValue::From(std::vector<int32_t>{1, 2}), u"[1, 2]", u"[1, 2]", u"[1, 2]", u"\"[1, 2]\""},
      {"variant", TypedValue::From(Variant(int32_t(7))), u"7", u"7", u"7", u"\"7\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tvu::AsString(c.value), c.display) << c.what;
    EXPECT_EQ(tvu::ValueToString(c.value, false), c.storage) << c.what;
    EXPECT_EQ(tvu::ValueToString(c.value, true), c.storageIso) << c.what;
    EXPECT_EQ(tvu::CreateJsonValue(c.value)->ToJSON(), c.json) << c.what;
  }
  Scoped<TProbeObject> probe;
  const TypedValue object = TypedValue::From(&probe);
  // A real object is stored as its address in unsigned decimal, and displayed with its class name
  // followed by "@".
  EXPECT_EQ(tvu::ValueToString(object, false), UIntToStr(reinterpret_cast<uintptr_t>(&probe)));
  EXPECT_TRUE(StartsStr(u"(TProbeObject @ ", tvu::AsString(object))) << Utf8Of(tvu::AsString(object));
  // ToJsonValue builds the JSON value straight from a plain C++ value.
  EXPECT_EQ(tvu::ToJsonValue(int32_t(3))->ToJSON(), u"3");
  // The vector overload converts each value in order, using the same storage forms.
  EXPECT_EQ(tvu::ValueToString({TypedValue::From(1), TypedValue::From(false)}, false),
            (std::vector<String>{u"1", u"False"}));
}

TEST(tvu, ValueDefaults) {
  TObject* none = nullptr;
  Scoped<TObject> object;
  // Zero numbers, false, zero currency and date, empty text, null objects and empty arrays are
  // default. An array holding one 0, an empty Variant and a TypedValue that was never set are not.
  const std::pair<TypedValue, bool> cases[] = {
      {TypedValue::From(0), true},
      {TypedValue::From(1), false},
      {TypedValue::From(int64_t(0)), true},
      {TypedValue::From(false), true},
      {TypedValue::From(true), false},
      {TypedValue::From(0.0), true},
      {TypedValue::From(Currency{}), true},
      {TypedValue::FromDate(0), true},
      {TypedValue::From(String()), true},
      {TypedValue::From(u"a"), false},
      {TypedValue::From(none), true},
      {TypedValue::From(&object), false},
      {TypedValue::From(std::vector<int32_t>{}), true},
      {TypedValue::From(std::vector<int32_t>{0}), false},
      {TypedValue::From(Variant()), false},
      {TypedValue(), false},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(tvu::IsValueDefault(cases[i].first), cases[i].second) << "case " << i;

  const std::vector<TypedValue> allDefault{TypedValue::From(0), TypedValue::From(String())};
  const std::vector<TypedValue> mixed{TypedValue::From(0), TypedValue::From(2)};
  const std::vector<TypedValue> noDefault{TypedValue::From(1)};
  // Over an empty list, IsValueDefault is true and IsAnyDefault false, as "all" and "any" over
  // nothing.
  EXPECT_TRUE(tvu::IsValueDefault(std::vector<TypedValue>{}));
  EXPECT_FALSE(tvu::IsAnyDefault(std::vector<TypedValue>{}));
  EXPECT_TRUE(tvu::IsValueDefault(allDefault));
  EXPECT_FALSE(tvu::IsValueDefault(mixed));
  // In mixed, one value is default, so "any" holds while "all" does not.
  EXPECT_TRUE(tvu::IsAnyDefault(mixed));
  EXPECT_FALSE(tvu::IsAnyDefault(noDefault));
}

TEST(tvu, UpdateValueFromJson) {
  const auto json = TJSONValue::ParseJSONValue(
      std::string(R"({"i":7,"b":true,"e":1,"d":1700000000,"df":45000.25,"f":1.23456,"s":"x","o":{"k":1},)"
                  R"("big":12345678901,"n":null})"));
  struct Case {
    const char* path;
    TypedValue start;
    TTypedKind kind;
    String storage;  // ValueToString with ISO dates
  };
  // Each row reads the JSON at its path into a value of the starting kind and checks the kind and
  // text afterwards. The enumeration read from 1 becomes text holding "shSquare", the double
  // becomes a currency (1.23456 stored as 1.2346), and an object is held as its JSON text. Null
  // and missing paths reset the value to the zero of its kind instead of keeping 5. The empty path
  // empties the text.
  const Case cases[] = {
      {"i", TypedValue::From(0), tyInteger, u"7"},
      {"b", TypedValue::From(false), tyEnumeration, u"True"},
      {"e", TypedValue::From(shRound), tyString, u"shSquare"},  // the name, now held as text
      {"d", TypedValue::FromDateTime(0), tyFloat, u"2023-11-14 22:13:20"},
      {"df", TypedValue::FromDateTime(0), tyFloat, u"2023-03-15 06:00:00"},
      {"f", TypedValue::From(0.0), tyFloat, u"1.2346"},  // now a currency
      {"s", TypedValue::From(String()), tyString, u"x"},
      {"o", TypedValue::From(String()), tyString, u"{\"k\":1}"},
      {"big", TypedValue::From(int64_t(0)), tyInt64, u"12345678901"},
      {"n", TypedValue::From(5), tyInteger, u"0"},
      {"missing", TypedValue::From(5), tyInteger, u"0"},
      {"", TypedValue::From(String(u"kept?")), tyString, u""},
  };
  for (const Case& c : cases) {
    TypedValue v = c.start;
    // The path is given as narrow text and widened per character here.
    tvu::UpdateValue(v, Latin1ToString(c.path), json.get());
    EXPECT_EQ(v.Kind(), c.kind) << c.path;
    EXPECT_EQ(tvu::ValueToString(v, true), c.storage) << c.path;
  }
  TypedValue f = TypedValue::From(0.0);
  tvu::UpdateValue(f, u"f", json.get());
  // ftCurr confirms that the float read from "f" is held as a currency.
  EXPECT_EQ(f.TypeInfo().FloatType, ftCurr);
}

TEST(tvu, StrToValueAndArrays) {
  EXPECT_EQ(tvu::StrToValue<int32_t>(u"42"), 42);
  // Text that does not parse in full, such as "4x" or empty text, returns the given default.
  EXPECT_EQ(tvu::StrToValue<int32_t>(u"4x", 9), 9);
  EXPECT_EQ(tvu::StrToValue<int32_t>(u"", 9), 9);
  EXPECT_EQ(tvu::StrToValue<int64_t>(u"12345678901"), 12345678901);
  EXPECT_EQ(tvu::StrToValue<double>(u"2.5"), 2.5);
  EXPECT_EQ(tvu::StrToValue<double>(u"x", 1.5), 1.5);
  // Currency keeps four decimals, rounding 1.23456 to the scaled value 12346.
  EXPECT_EQ(tvu::StrToValue<Currency>(u"1.23456").Scaled, 12346);
  // Text is returned as is, spaces included.
  EXPECT_EQ(tvu::StrToValue<String>(u" a "), u" a ");
  EXPECT_EQ(tvu::StrToValue<TProbeShape>(u"1"), shSquare);
  EXPECT_EQ(tvu::StrToValue<TProbeShape>(u"shSquare", shRound), shRound);  // ordinals only
  EXPECT_TRUE(tvu::StrToValue<Variant>(u"v") == Variant(u"v"));
  // Each row passes the opposite of its expected value as the default, so a match shows the text
  // was read, not the fallback taken. "2" and "-2" read as false.
  const std::pair<String, bool> booleans[] = {
      {u"-1", true},  {u"yes", true}, {u"t", true},   {u"1", true},
      {u"no", false}, {u"2", false},  {u"-2", false},
  };
  for (const auto& [text, value] : booleans)
    EXPECT_EQ(tvu::StrToValue<bool>(text, !value), value) << Utf8Of(text);

  // Accepted forms are an ISO date, a date in the process-wide settings, or a number. A whole
  // number is read as Unix seconds and a fraction as a TDateTime value. Anything else gives 0.
  const std::pair<String, TDateTime> dates[] = {
      {u"2024-01-31", kDate},
      {u"1/31/2024", kDate},  // a date of the process-wide settings
      {u"1700000000", UnixToDateTime(1700000000)},
      {u"45000.5", 45000.5},
      {u"0", 0},
      {u"abc", 0},
      {u"", 0},
      {u"2024-01-31 12:30", 0},  // not the ISO date pattern, no date of the settings, no number
      {u"1899-12-31", 0},        // years before 1900 are not ISO here: no date, no number
      // Whole numbers are Unix seconds within 0001-01-01 .. 9999-12-31; beyond that no date.
      {u"253402300799", UnixToDateTime(253402300799)},
      {u"253402300800", 0},
      {u"-62135596800", EncodeDate(1, 1, 1)},
      {u"-62135596801", 0},
      {u"9200000000000000000", 0},
      {u"100000000000000000000", 0},  // not even 64 bits
  };
  for (const auto& [text, value] : dates) EXPECT_EQ(tvu::StrToDateTime(text), value) << Utf8Of(text);
  // StrToDateValue returns the given default where StrToDateTime would give 0.
  EXPECT_EQ(tvu::StrToDateValue(u"abc", 7.5), 7.5);

  // Square brackets, braces or no brackets at all are accepted. An element that does not parse
  // becomes 0, and text elements keep the space after a comma (" b").
  EXPECT_EQ(tvu::StrToArray<int32_t>(u"[1,2,3]"), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(tvu::StrToArray<int32_t>(u"{1,x,3}"), (std::vector<int32_t>{1, 0, 3}));
  EXPECT_EQ(tvu::StrToArray<int32_t>(u"4,5"), (std::vector<int32_t>{4, 5}));
  EXPECT_EQ(tvu::StrToArray<String>(u"[a, b]"), (std::vector<String>{u"a", u" b"}));
  // Empty text, empty brackets of either kind and a lone "[" each give an empty array.
  for (const String& empty : {u""_s, u"[]"_s, u"{}"_s, u"["_s})
    EXPECT_TRUE(tvu::StrToArray<int32_t>(empty).empty()) << Utf8Of(empty);

  const std::vector<int32_t> values{1, 2, 3};
  // The arguments are a 0-based start and a count. The result is wrapped in braces, and a count of
  // 0 gives empty text rather than "{}".
  EXPECT_EQ(tvu::ArrayToText(values, 0, 3), u"{1,2,3}");
  EXPECT_EQ(tvu::ArrayToText(values, 0, 0), u"");
  EXPECT_EQ(tvu::JoinValues(values, 1, 2, u';'), u"2;3");
  EXPECT_EQ(tvu::JoinValues(std::vector<double>{1234.5, 0}, 0, 2, u'|'), u"1,234.5|");  // display form
}

// Integers read as decimal texts within the range of their type; unsigned types read unsigned.
TEST(tvu, StrToValueReadsIntegersAsDecimalsOfTheirType) {
  using std::nullopt;
  // Each optional is the expected result for that type. nullopt means the text is rejected and the
  // default 7 comes back.
  struct Case {
    const char16_t* text;
    std::optional<int32_t> i32;
    std::optional<int64_t> i64;
    std::optional<uint32_t> u32;
    std::optional<uint64_t> u64;
  };
  // Surrounding spaces and a plus sign are accepted, but anything other than plain decimal digits
  // is rejected. Each type checks its own bounds: "2147483648" is one past INT32_MAX and fits only
  // the wider or unsigned types, while "-1" fits neither unsigned type.
  const Case cases[] = {
      {u"42", 42, 42, 42u, 42u},
      {u" +42 ", 42, 42, 42u, 42u},
      {u"-1", -1, -1, nullopt, nullopt},
      {u"-0", 0, 0, 0u, 0u},
      {u"2147483648", nullopt, 2147483648, 2147483648u, 2147483648u},
      {u"-2147483648", INT32_MIN, -2147483648LL, nullopt, nullopt},
      {u"4294967295", nullopt, 4294967295LL, 4294967295u, 4294967295u},
      {u"4294967296", nullopt, 4294967296LL, nullopt, 4294967296u},
      {u"9223372036854775807", nullopt, INT64_MAX, nullopt, 9223372036854775807u},
      {u"9223372036854775808", nullopt, nullopt, nullopt, 9223372036854775808u},  // the upper half
      {u"-9223372036854775808", nullopt, INT64_MIN, nullopt, nullopt},
      {u"18446744073709551615", nullopt, nullopt, nullopt, UINT64_MAX},
      {u"18446744073709551616", nullopt, nullopt, nullopt, nullopt},
      {u"$10", nullopt, nullopt, nullopt, nullopt},  // decimal only
      {u"0x10", nullopt, nullopt, nullopt, nullopt},
      {u"1e3", nullopt, nullopt, nullopt, nullopt},
      {u"1.0", nullopt, nullopt, nullopt, nullopt},
      {u"+", nullopt, nullopt, nullopt, nullopt},
      {u"- 1", nullopt, nullopt, nullopt, nullopt},
      {u"1 2", nullopt, nullopt, nullopt, nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tvu::StrToValue<int32_t>(c.text, 7), c.i32.value_or(7)) << Utf8Of(c.text);
    EXPECT_EQ(tvu::StrToValue<int64_t>(c.text, 7), c.i64.value_or(7)) << Utf8Of(c.text);
    EXPECT_EQ(tvu::StrToValue<uint32_t>(c.text, 7), c.u32.value_or(7)) << Utf8Of(c.text);
    EXPECT_EQ(tvu::StrToValue<uint64_t>(c.text, 7), c.u64.value_or(7)) << Utf8Of(c.text);
  }
  // The narrow types check their own ranges too: 256 and 32768 each exceed their type by one.
  EXPECT_EQ(tvu::StrToValue<uint8_t>(u"255"), 255);
  EXPECT_EQ(tvu::StrToValue<uint8_t>(u"256", 9), 9);
  EXPECT_EQ(tvu::StrToValue<int16_t>(u"-32768"), -32768);
  EXPECT_EQ(tvu::StrToValue<int16_t>(u"32768", 9), 9);
  // In an array, a rejected element becomes 0, as "-1" does for uint64_t.
  EXPECT_EQ(tvu::StrToArray<uint64_t>(u"[18446744073709551615,-1]"), (std::vector<uint64_t>{UINT64_MAX, 0}));
}

TEST(tvu, CoalesceChoiceAndSums) {
  // With every element empty, the result is the empty value.
  EXPECT_EQ(tvu::Coalesce(std::vector<String>{u"", u"", u""}), u"");
  // The Coalesce variants return the first element that is not empty, zero or null.
  EXPECT_EQ(CoalesceStr({u"", u"b", u"c"}), u"b");
  EXPECT_EQ(CoalesceInt({0, 0, 3, 4}), 3);
  EXPECT_EQ(CoalesceFloat({0.0, 2.5}), 2.5);
  Scoped<TObject> object;
  EXPECT_EQ(CoalesceObject({nullptr, &object}), &object);
  EXPECT_EQ(IifInt(true, 1, 2), 1);
  EXPECT_EQ(IifInt64(false, 1, 2), 2);
  EXPECT_TRUE(IifVariant(false, Variant(1), Variant(u"b")) == Variant(u"b"));
  EXPECT_TRUE(tvu::Contains(std::vector<String>{u"a", u"b"}, String(u"b")));
  EXPECT_FALSE(tvu::Contains(std::vector<int32_t>{1, 2}, 3));
  EXPECT_EQ(tvu::ItemOf(std::vector<int32_t>{5, 6}, 1), 6);
  // An index out of range on either side gives the element type's default instead of failing.
  EXPECT_EQ(tvu::ItemOf(std::vector<int32_t>{5, 6}, 2), 0);
  EXPECT_EQ(tvu::ItemOf(std::vector<String>{u"a"}, -1), u"");
  EXPECT_EQ(tvu::SumArr(std::vector<int32_t>{INT32_MAX, 1}), INT32_MIN);  // 32-bit arithmetic
  // Currency adds its scaled integers, so 0.1 + 0.2 equals 0.3 exactly.
  EXPECT_EQ(tvu::SumArr(std::vector<Currency>{StrToCurr(u"0.1"), StrToCurr(u"0.2")}), StrToCurr(u"0.3"));

  const auto json = TJSONValue::ParseJSONValue(std::string(R"({"a":[1]})"));
  // CastAs returns nullptr for a JSON value of another kind instead of throwing.
  EXPECT_NE(tvu::CastAs<TJSONObject>(json.get()), nullptr);
  EXPECT_EQ(tvu::CastAs<TJSONArray>(json.get()), nullptr);
}

TEST(tvu, RemoveCharsAndHash) {
  const TSysCharSet set{u'-', u'_'};
  // Characters in the set are dropped when the replacement is 0, and replaced by it when it is
  // not.
  EXPECT_EQ(tvu::RemoveChars(u"a-b_c-", set, 0), u"abc");
  EXPECT_EQ(tvu::RemoveChars(u"a-b_c", set, u'.'), u"a.b.c");
  EXPECT_EQ(tvu::RemoveChars(u"\u012D-", TSysCharSet{Char(0x2D)}, 0), u"\u012D");  // codes above 255 stay

  // Fixed expected hashes, including a character above U+00FF, so any change to HashText shows
  // here.
  const std::pair<String, uint64_t> hashes[] = {
      {u"", 0xcbf29ce484222325ULL},
      {u"a", 0x089be207b544f1e4ULL},
      {u"Ab\u20AC", 0x610af8b3ba89256aULL},
  };
  for (const auto& [text, hash] : hashes) EXPECT_EQ(HashText(text), hash) << Utf8Of(text);
}

TEST(tvu, ExtractPureName) {
  // Folders are removed at either kind of slash, and then the last extension. A trailing dot alone
  // stays ("archive."), a name that is only an extension becomes empty, and a dot in a folder name
  // does not count.
  const std::pair<String, String> cases[] = {
      {u"C:\\data\\report.final.pdf", u"report.final"},
      {u"/var/log/app.tar.gz", u"app.tar"},
      {u"archive.", u"archive."},
      {u".profile", u""},
      {u"noext", u"noext"},
      {u"a.b.", u"a"},
      {u"/folder.d/name", u"name"},
      {u"", u""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ExtractPureName(in), out) << Utf8Of(in);
}

TEST(tvu, ArgumentEntries) {
  Scoped<TProbeObject> probe;
  TObject* noObject = nullptr;
  // Objects and classes give their class name and a null object gives empty text. Entries with no
  // text form give "TYPE:" followed by a number.
  const std::pair<TVarRec, String> cases[] = {
      {TVarRec(int32_t(-5)), u"-5"},
      {TVarRec(int64_t(1) << 40), u"1099511627776"},
      {TVarRec(StrToCurr(u"1234.5")), u"1234.5"},
      {TVarRec(true), u"True"},
      {TVarRec(false), u"False"},
      {TVarRec('c'), u"c"},
      {TVarRec(u'\u00FC'), u"\u00FC"},
      {TVarRec(2.5), u"2.5"},
      {TVarRec(String(u"text")), u"text"},
      {TVarRec("bytes"), u"bytes"},
      {TVarRec(static_cast<TObject*>(&probe)), u"TProbeObject"},
      {TVarRec(noObject), u""},
      {TVarRec(ClassInfoOf<TProbeObject>()), u"TProbeObject"},
      {TVarRec(Variant(int32_t(7))), u"7"},
      {TVarRec(static_cast<const void*>(&probe)), u"TYPE:5"},
      {TVarRec(Ref<IInterface>()), u"TYPE:14"},
  };
  for (const auto& [entry, text] : cases) EXPECT_EQ(tvu::AsString(entry), text) << Utf8Of(text);
}

TEST(tvu, TypeKinds) {
  // Boolean, date, time, date-time and currency give 1 to 5. Every other type listed gives 0.
  const std::pair<TTypeDesc, int32_t> kinds[] = {
      {TypeDescOf<bool>(), 1},        {DateTypeDesc(dkDate), 2},   {DateTypeDesc(dkTime), 3},
      {DateTypeDesc(dkDateTime), 4},  {TypeDescOf<Currency>(), 5}, {TypeDescOf<double>(), 0},
      {TypeDescOf<TProbeShape>(), 0}, {TypeDescOf<String>(), 0},
  };
  for (size_t i = 0; i < std::size(kinds); ++i) EXPECT_EQ(GetValueKind(kinds[i].first), kinds[i].second) << i;
  EXPECT_TRUE(IsBooleanType(TypeDescOf<bool>()));
  EXPECT_FALSE(IsBooleanType(TypeDescOf<TProbeShape>()));
  EXPECT_TRUE(IsDateType(DateTypeDesc(dkTime)));
  EXPECT_FALSE(IsDateType(TypeDescOf<double>()));
  struct Plain {
    int32_t a;
  };
  // A plain struct counts as a record type, and so does a TypedValue built by FromRecord.
  EXPECT_TRUE(IsRecordType(TypeDescOf<Plain>()));
  EXPECT_TRUE(IsRecordType(TypedValue::FromRecord(u"TRec", u"r", true).TypeInfo()));
  EXPECT_FALSE(IsRecordType(TypeDescOf<int32_t>()));
}

TEST(tvu, MakeEventCallsTheProcedure) {
  TObject* seen = nullptr;
  const std::function<void(TObject*)> proc = [&seen](TObject* sender) { seen = sender; };
  // MakeEvent wraps a std::function as a TNotifyEvent. Calling the event passes the sender through
  // unchanged.
  const TNotifyEvent event = tvu::MakeEvent(proc);
  Scoped<TObject> sender;
  event(&sender);
  EXPECT_EQ(seen, &sender);
}

TEST(tvu, ExeNameAndPath) {
  const String name = tvu::ExeName();
  // ExePath ends with a slash and is a prefix of ExeName, so ExeName is the full path.
  EXPECT_TRUE(StartsStr(tvu::ExePath(), name));
  EXPECT_TRUE(EndsStr(u"/", tvu::ExePath()));
  EXPECT_EQ(ExtractPureName(name), u"tests_base");
}

TEST(tvu, SaveFilesReplaceWhole) {
  TempFolder folder;
  const String file = folder.File("out.bin");
  // Each UTF-16 code unit is written low byte first, with nothing before the text.
  SaveTextToFile(u"AB\u20AC", file);
  EXPECT_EQ(ReadFile(folder.Path() / "out.bin"), std::string("A\0B\0\xAC\x20", 6));
  const uint8_t bytes[] = {1, 2, 3};
  // The save replaces the whole file, so writing fewer bytes leaves nothing of the old content.
  SaveBytesToFile(bytes, 2, file);  // overwrite with fewer bytes
  EXPECT_EQ(ReadFile(folder.Path() / "out.bin"), std::string("\x01\x02", 2));
  SaveTextToFile(u"", file);
  // Saving empty text leaves an empty file in place.
  EXPECT_EQ(ReadFile(folder.Path() / "out.bin"), "");

  // A link is followed: the file it names gets the bytes, the link stays.
  std::filesystem::create_symlink("out.bin", folder.Path() / "link.bin");
  SaveTextToFile(u"Z", folder.File("link.bin"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder.Path() / "link.bin"));
  EXPECT_EQ(ReadFile(folder.Path() / "out.bin"), std::string("Z\0", 2));
  // Only the link and its target remain, so no temporary file was left behind.
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"link.bin", "out.bin"}));
}

TEST(tvu, FailedSaveLeavesNothingBehind) {
  TempFolder folder;
  std::filesystem::create_directory(folder.Path() / "dir");
  std::ofstream(folder.Path() / "dir" / "keep.txt") << "kept";
  const String dir = folder.File("dir");
  const String missing = folder.File("nowhere/x.txt");
  // A target that is a folder, or that lies in a folder that does not exist, makes the save throw
  // EFCreateError. Its message starts with the quoted path.
  for (const String& target : {dir, missing}) {
    try {
      SaveTextToFile(u"data", target);
      ADD_FAILURE() << Utf8Of(target);
    } catch (const EFCreateError& e) {
      EXPECT_TRUE(StartsStr(u"Cannot create file \"" + target + u"\". ", e.Message())) << e.what();
    }
  }
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"dir"}));  // no temporary file left
  // The folder that refused the save keeps its contents untouched.
  EXPECT_EQ(ReadFile(folder.Path() / "dir" / "keep.txt"), "kept");
}
