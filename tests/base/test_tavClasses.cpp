// Data strings, settings, managed parameters, TDictionaryEx, TArrList and the JSON path reads of
// tavClasses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/tavClasses.h"

using namespace vantrel;

namespace {

// Converts a test string to UTF-8 so it can be streamed after << into a failure message.
std::string U8(StringView s) { return StringToUtf8(s); }

// Renders the params as their JSON object text, the form the typed-JSON test compares against.
String JsonOf(const TManagedParams& params) { return params.AsJsonObject()->ToJSON(); }

// Counts the change hook.
class TCountingDictionary : public TDictionaryEx<String, String> {
 public:
  using TDictionaryEx::TDictionaryEx;
  // Each call of the Changed hook appends "key=value" here in call order, so a test sees both how
  // often it ran and with what.
  std::vector<String> Changes;

 protected:
  void Changed(const String& key, const String& value) override { Changes.push_back(key + u"=" + value); }
};

}  // namespace

// ---- TDictionaryEx ----

TEST(TDictionaryEx, ReadsWithDefaults) {
  Scoped<TDictionaryEx<String, String>> texts;
  texts.SetData(u"a", u"1");
  EXPECT_EQ(texts.GetData(u"a"), u"1");
  // An absent key reads as the value type's default, empty text here. GetDataDef and DataDef
  // return the fallback only when the key is missing: "a" exists, so DataDef gives "1" and not
  // "x".
  EXPECT_EQ(texts.GetData(u"absent"), u"");
  EXPECT_EQ(texts.GetDataDef(u"absent", u"x"), u"x");
  EXPECT_EQ(texts.DataDef(u"a", u"x"), u"1");
  EXPECT_EQ(texts.KeyInfo().Kind, tyString);

  Scoped<TDictionaryEx<int32_t, bool>> flags;
  // For bool values an absent key reads false; GetDataDef(3, true) shows the fallback replacing
  // that default.
  EXPECT_FALSE(flags.GetData(3));
  EXPECT_TRUE(flags.GetDataDef(3, true));
  EXPECT_TRUE(IsBooleanType(flags.ValueInfo()));
}

TEST(TDictionaryEx, TrySetAndChangedHook) {
  Scoped<TCountingDictionary> d;
  struct Step {
    const char16_t* key;
    const char16_t* value;
    bool stored;
  };
  // Each step is a key, a value and whether TrySetValue reports storing it. Repeating "k"="1"
  // answers false, the new value "2" answers true, and an empty value under a new key still counts
  // as stored.
  const Step steps[] = {{u"k", u"1", true}, {u"k", u"1", false}, {u"k", u"2", true}, {u"j", u"", true}};
  for (const Step& s : steps) EXPECT_EQ(d.TrySetValue(s.key, s.value), s.stored) << U8(s.key);
  EXPECT_EQ(d.GetData(u"k"), u"2");
  EXPECT_EQ(d.Count(), 2);
  EXPECT_TRUE(d.Changes.empty());  // TrySetValue does not call Changed

  d.SetData(u"k", u"3");
  d.SetData(u"k", u"3");  // stored again: the hook runs every time
  EXPECT_EQ(d.Changes, (std::vector<String>{u"k=3", u"k=3"}));
}

TEST(TDictionaryEx, ResetHalvesTheCapacity) {
  // Starts at capacity 64. Each Reset of a non-empty dictionary clears it and halves the capacity,
  // 64 to 32 to 16.
  Scoped<TDictionaryEx<String, int32_t>> d(64);
  d.Reset();  // empty: left alone
  EXPECT_EQ(d.Capacity(), 64);
  d.SetData(u"a", 1);
  d.SetData(u"b", 2);
  d.Reset();
  EXPECT_EQ(d.Count(), 0);
  EXPECT_EQ(d.Capacity(), 32);
  d.SetData(u"c", 3);
  d.Reset();
  EXPECT_EQ(d.Capacity(), 16);
}

// ---- TArrList ----

TEST(TArrList, SortedListSavedAsText) {
  TArrList<int32_t> list;
  // Create parses the bracketed text and returns the list, so Sort chains on it; AsList joins the
  // values with commas and no brackets.
  list.Create(u"[3,1,2]").Sort();
  EXPECT_EQ(list.AsList(), u"1,2,3");

  std::string pattern = (std::filesystem::temp_directory_path() / "arrlist-XXXXXX").string();
  // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable buffer; the
  // new folder is removed at the end of the test.
  const std::filesystem::path folder = ::mkdtemp(pattern.data());
  const std::filesystem::path file = folder / "list.txt";
  list.SaveToFile(Utf8ToString(file.string()));
  std::ifstream in(file, std::ios::binary);
  // The file holds the values inside braces, as UTF-16LE: each ASCII character is followed by a
  // zero byte, so 7 characters give 14 bytes.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
            std::string("{\0001\000,\0002\000,\0003\000}\000", 14));
  in.close();

  TArrList<int32_t> empty;
  empty.SaveToFile(Utf8ToString(file.string()));  // overwritten with nothing
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
  // A path under a folder that does not exist cannot be created and raises EFCreateError.
  EXPECT_THROW(list.SaveToFile(Utf8ToString((folder / "missing" / "x").string())), EFCreateError);
  std::filesystem::remove_all(folder);
}

TEST(TArrList, GrowthAndEditing) {
  TArrList<int32_t> list;
  EXPECT_EQ(list.Capacity(), 0);
  EXPECT_EQ(list.Add(10), 0);
  // The first Add allocates 256 slots; the 257th element doubles the capacity to 512.
  EXPECT_EQ(list.Capacity(), 256);
  for (int32_t i = 1; i < 257; ++i) list.Add(10 + i);
  EXPECT_EQ(list.Count(), 257);
  EXPECT_EQ(list.Capacity(), 512);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 512);  // capacity and array stay

  // Adding a vector appends every element, duplicates included, and returns the new count 4.
  EXPECT_EQ(list.Add(std::vector<int32_t>{5, 6, 7, 6}), 4);
  EXPECT_EQ(list.Delete(9), -1);  // absent: unchanged
  EXPECT_EQ(list.AsList(), u"5,6,7,6");
  // Replace(index, value) returns the old value. Index 4 equals the count, so it returns 0 and
  // changes nothing; index 0 swaps 5 for 1 and returns 5.
  EXPECT_EQ(list.Replace(4, 1), 0);  // index equal to the count: nothing changes
  EXPECT_EQ(list.AsList(), u"5,6,7,6");
  EXPECT_EQ(list.Replace(0, 1), 5);
  EXPECT_EQ(list.Delete(6), 1);  // the first occurrence
  EXPECT_EQ(list.AsList(), u"1,7,6");
  // The expected results match the count afterwards: index 7 is outside "1,7,6", so the count
  // stays 3, and deleting index 0 leaves "7,6" with a count of 2.
  EXPECT_EQ(list.DeleteIndex(7), 3);
  EXPECT_EQ(list.DeleteIndex(0), 2);
  EXPECT_EQ(list.Delete(std::vector<int32_t>{6, 8}), 2);
  EXPECT_EQ(list.AsList(), u"7");
  EXPECT_EQ(list.Items(0), 7);
  EXPECT_EQ(list.Items(1), 0);  // outside the count: the default
  EXPECT_EQ(list.Items(-1), 0);
  EXPECT_TRUE(list.Find(7));
  EXPECT_FALSE(list.Find(6));
  // AddTextArray also accepts braces, appending 8 and 9 after 7 for a count of 3.
  EXPECT_EQ(list.AddTextArray(u"{8,9}"), 3);

  TArrList<int32_t> one;
  EXPECT_EQ(one.Create(4).AsList(), u"4");
  // Create from empty text leaves one element, not none.
  EXPECT_EQ(one.Create(u"").Count(), 1);
}

TEST(TArrList, InitSetsTheCapacity) {
  TArrList<int32_t> list;
  list.Create(u"1,2,3");
  // Init sets the capacity to exactly the given size and keeps the elements that still fit.
  list.Init(10);
  EXPECT_EQ(list.Capacity(), 10);
  EXPECT_EQ(list.AsList(), u"1,2,3");
  // Below the count: the elements beyond the new size are dropped.
  list.Init(2);
  EXPECT_EQ(list.Capacity(), 2);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.AsList(), u"1,2");
  list.Add(4);  // full: grows by doubling
  EXPECT_EQ(list.Capacity(), 4);
  EXPECT_EQ(list.AsList(), u"1,2,4");
}

TEST(TArrList, SortMatchesOrder) {
  std::mt19937 random(7);
  // Values lie in -25..24, so duplicates are common. Sort must agree with std::sort for sizes from
  // 1 to 1000.
  for (int size : {1, 2, 3, 17, 1000}) {
    TArrList<int32_t> list;
    std::vector<int32_t> expected;
    for (int i = 0; i < size; ++i) {
      const int32_t v = static_cast<int32_t>(random() % 50) - 25;  // many repeats
      list.Add(v);
      expected.push_back(v);
    }
    list.Sort();
    std::sort(expected.begin(), expected.end());
    // List() exposes the backing array, which can be longer than the count (capacity 256 here), so
    // only the first size entries are compared.
    EXPECT_EQ(std::vector<int32_t>(list.List().begin(), list.List().begin() + size), expected) << size;
  }
  TArrList<String> texts;
  texts.AddTextArray(u"b,a,B");
  texts.Sort();
  EXPECT_EQ(texts.AsList(), u"B,a,b");  // by code unit
  TArrList<int32_t> none;
  none.Sort();
  EXPECT_EQ(none.Count(), 0);
}

TEST(TArrList, FastAccessAndComparer) {
  TArrList<int32_t> list;
  list.Create(u"[4,5]");
  bool ran = false;
  // FastAccess passes the callback a dictionary that maps each element to true; a value that is
  // not in the list reads false.
  list.FastAccess([&ran](TDictionaryEx<int32_t, bool>& d) {
    ran = true;
    EXPECT_EQ(d.Count(), 2);
    EXPECT_TRUE(d.GetData(5));
    EXPECT_FALSE(d.GetData(6));
    EXPECT_GE(d.Capacity(), 1026);
  });
  EXPECT_TRUE(ran);

  // With 4 now present twice, FastAccess raises EListError before it calls the callback.
  list.Add(4);
  ran = false;
  try {
    list.FastAccess([&ran](TDictionaryEx<int32_t, bool>&) { ran = true; });
    ADD_FAILURE();
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), u"Duplicates not allowed");
  }
  EXPECT_FALSE(ran);

  // The comparer decides equality for IndexOf. Comparing last digits, 15 matches 5 at index 1.
  list.SetComparer([](int32_t a, int32_t b) { return a % 10 == b % 10; });
  EXPECT_EQ(list.IndexOf(15), 1);
  list.SetTag(9);
  EXPECT_EQ(list.Tag(), 9);
}

// ---- DataString ----

TEST(DataString, TypedReads) {
  struct Case {
    const char16_t* text;
    bool boolean;
    int32_t integer;
    int64_t int64;
    double number;
    int64_t scaled;
  };
  // Columns: text, AsBoolean, AsInteger, AsInt64, AsDouble, and AsCurrency's Scaled, which is the
  // value times 10000 ("42" gives 420000). Text past the int32 range reads 0 as an integer but
  // keeps its value as int64; text past int64 is read only by AsDouble.
  const Case cases[] = {
      {u"", false, 0, 0, 0, 0},
      {u"True", true, 0, 0, 0, 0},
      {u"yes", true, 0, 0, 0, 0},
      {u"42", false, 42, 42, 42, 420000},
      {u"1", true, 1, 1, 1, 10000},
      {u"-2.5", false, 0, 0, -2.5, -25000},
      {u"12345678901", true, 0, 12345678901, 12345678901.0, 123456789010000},
      {u"abc", false, 0, 0, 0, 0},
      {u" -7 ", false, -7, -7, -7, -70000},
      {u"2147483648", false, 0, 2147483648, 2147483648.0, 21474836480000},
      {u"9223372036854775808", false, 0, 0, 9223372036854775808.0, 0},
      // Decimal integers only: no hexadecimal forms.
      {u"$10", false, 0, 0, 0, 0},
      {u"0x10", false, 0, 0, 0, 0},
      {u"-$10", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const DataString d(c.text);
    EXPECT_EQ(d.AsString(), c.text);
    EXPECT_EQ(d.AsBoolean(), c.boolean) << U8(c.text);
    EXPECT_EQ(d.AsInteger(), c.integer) << U8(c.text);
    EXPECT_EQ(d.AsInt64(), c.int64) << U8(c.text);
    EXPECT_EQ(d.AsDouble(), c.number) << U8(c.text);
    EXPECT_EQ(d.AsCurrency().Scaled, c.scaled) << U8(c.text);
  }
}

TEST(DataString, WritesAndDates) {
  DataString d;
  d.SetAsBoolean(true);
  EXPECT_EQ(d.Text(), u"True");
  d.SetAsInteger(-7);
  EXPECT_EQ(d.Text(), u"-7");
  d.SetAsInt64(12345678901);
  EXPECT_EQ(d.Text(), u"12345678901");
  d.SetAsDouble(2.5);
  EXPECT_EQ(d.Text(), u"2.5");
  d.SetAsCurrency(StrToCurr(u"1234.5678"));
  EXPECT_EQ(d.Text(), u"1234.5678");
  // A zero date-time stores empty text and reads back as 0.
  d.SetAsDateTime(0);
  EXPECT_EQ(d.Text(), u"");
  EXPECT_EQ(d.AsDateTime(), 0);
  // Date-times are stored as Unix seconds: 1700000000 round-trips as that text, and the date
  // 2024-01-31 becomes 1706659200.
  d.SetAsDateTime(UnixToDateTime(1700000000));
  EXPECT_EQ(d.Text(), u"1700000000");
  d.SetValue(TypedValue::FromDate(EncodeDate(2024, 1, 31)));
  EXPECT_EQ(d.Text(), u"1706659200");
  d.SetValue(TypedValue::From(true));
  EXPECT_EQ(d.Text(), u"True");

  // AsDateTime accepts Unix seconds, a fractional day count such as 45000.5, an ISO date, or an
  // ISO date-time.
  const std::pair<const char16_t*, TDateTime> dates[] = {
      {u"1700000000", UnixToDateTime(1700000000)},
      {u"45000.5", 45000.5},
      {u"2024-01-31", EncodeDate(2024, 1, 31)},
      {u"2024-01-31T12:30:00", EncodeDate(2024, 1, 31) + EncodeTime(12, 30, 0, 0)},
      // Unix seconds of 0001-01-01 .. 9999-12-31 only; beyond that, and beyond 64 bits, no date.
      {u"253402300799", UnixToDateTime(253402300799)},
      {u"-62135596800", EncodeDate(1, 1, 1)},
      {u"253402300800", 0},
      {u"-62135596801", 0},
      {u"9223372036854775807", 0},
      {u"100000000000000000000", 0},
      {u"-100000000000000000000", 0},
  };
  for (const auto& [text, value] : dates) EXPECT_EQ(DataString(text).AsDateTime(), value) << U8(text);
  // An impossible ISO date is not turned into 0; month 13 raises EConvertError.
  try {
    DataString(u"2024-13-01").AsDateTime();
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"Invalid argument to date encode");
  }
}

// ---- TzelSettings ----

TEST(TzelSettings, NamesIgnoreCaseAndJson) {
  Scoped<TzelSettings> settings;
  // An empty settings object renders as empty text, not "{}".
  EXPECT_EQ(settings.AsJson(), u"");
  // GetData creates the entry on first use. Names match ignoring case, so "filename" returns the
  // same PDataString, the count stays 1, and Find keeps the first spelling.
  PDataString a = settings.GetData(u"FileName");
  EXPECT_EQ(settings.GetData(u"filename"), a);
  EXPECT_EQ(settings.Count(), 1);
  EXPECT_EQ(settings.Find(u"FILENAME")->Name(), u"FileName");
  EXPECT_EQ(settings.Find(u"other"), nullptr);

  settings.Clear();
  settings.Data(u"A")->SetAsString(u"1");
  settings.Data(u"B");
  // Entries with empty text are left out of the JSON: B exists, but only A appears.
  EXPECT_EQ(settings.AsJson(), u"{\"A\":\"1\"}");

  // SetAsJson replaces the contents. "x" and "X" are one name, so the later "last" wins, giving 3
  // entries; numbers and booleans are kept as their text.
  settings.SetAsJson(uR"({"x":"1","y":2,"z":true,"X":"last"})");
  EXPECT_EQ(settings.Count(), 3);
  EXPECT_EQ(settings.GetData(u"x")->Text(), u"last");
  EXPECT_EQ(settings.GetData(u"y")->Text(), u"2");
  EXPECT_EQ(settings.GetData(u"z")->AsBoolean(), true);

  // An array raises EInvalidCast after the old entries are already cleared; text that fails to
  // parse clears them without raising.
  EXPECT_THROW(settings.SetAsJson(u"[1]"), EInvalidCast);
  EXPECT_EQ(settings.Count(), 0);  // cleared before the error
  settings.Data(u"q")->SetAsString(u"1");
  settings.SetAsJson(u"{not json");
  EXPECT_EQ(settings.Count(), 0);
}

// ---- TManagedParams ----

TEST(TManagedParams, LoadStringsKeepsLastNonEmpty) {
  TManagedParams params;
  // LoadStrings drops lines with an empty value or an empty name, and a repeated name keeps its
  // last value, so only a=2 remains.
  params.LoadStrings(u"a=1\nb=\n=3\na=2");
  ASSERT_EQ(params.Count(), 1);
  EXPECT_EQ(params.Items(0).NameValue(), u"a=2");

  // CR LF, a lone CR and LF all split lines; "novalue" has no "=" and is dropped.
  params.LoadStrings(u"x=1\r\ny=a=b\rnovalue\r\nZ=3\r\n");
  ASSERT_EQ(params.Count(), 3);
  EXPECT_EQ(params.Find(u"Y")->Text(), u"a=b");  // the name ends at the first "="
  EXPECT_EQ(params.Find(u"z")->Text(), u"3");
  EXPECT_TRUE(params.Exists(u"X"));
  EXPECT_FALSE(params.Exists(u"novalue"));
}

TEST(TManagedParams, ConcatForceAndEach) {
  TManagedParams params;
  // Concat creates any missing names and joins the non-empty texts with single spaces: "p", "" and
  // "q" give "p q".
  EXPECT_EQ(params.Concat({u"x", u"y"}), u"");
  EXPECT_EQ(params.Count(), 2);
  EXPECT_EQ(params.Find(u"x")->Text(), u"");

  params.Force(u"x")->SetAsString(u"p");
  params.Force(u"z")->SetAsString(u"q");
  EXPECT_EQ(params.Concat({u"x", u"y", u"z"}), u"p q");
  PDataString found = nullptr;
  // The out-parameter form of Find reports success and sets found to null when the name is absent.
  EXPECT_TRUE(params.Find(u"Z", found));
  EXPECT_EQ(found->Text(), u"q");
  EXPECT_FALSE(params.Find(u"w", found));
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(params.IndexOf(u"z"), 2);
  EXPECT_EQ(params.IndexOf(u"w"), -1);

  // A reference stays valid while entries are appended.
  PDataString x = params.Force(u"x");
  // Two hundred appends must not move the entry that x points to.
  for (int i = 0; i < 200; ++i) params.Force(u"n" + IntToStr(i));
  EXPECT_EQ(x->Text(), u"p");

  String lines;
  TManagedParams small;
  small.LoadStrings(u"a=1\nb=2");
  small.ForEach(
      [&lines](const String& name, PDataString data) { lines += name + u":" + data->Text() + u";"; });
  EXPECT_EQ(lines, u"a:1;b:2;");
  EXPECT_EQ(small.Pointer(), &small);

  TManagedParams copy;
  // Assign copies the entries: clearing the source afterwards leaves the copy's 2 entries.
  copy.Assign(small);
  small.Clear();
  EXPECT_EQ(copy.Count(), 2);
  EXPECT_EQ(small.Count(), 0);

  std::vector<TManagedParams> many;
  // AddManagedParams appends an empty element to the vector and returns its address.
  PManagedParams added = AddManagedParams(many);
  EXPECT_EQ(many.size(), 1u);
  EXPECT_EQ(added, &many.back());
  EXPECT_EQ(added->Count(), 0);
}

TEST(TManagedParams, TypedJsonObject) {
  TManagedParams params;
  // A type can be set before the value exists. A float of "0" is left out of the JSON, while 2.5
  // is written as a number.
  params.UpdateType(u"price", dtFloat);
  params.Force(u"price")->SetAsString(u"0");
  EXPECT_EQ(JsonOf(params), u"{}");
  params.Force(u"price")->SetAsString(u"2.5");
  EXPECT_EQ(JsonOf(params), u"{\"price\":2.5}");

  TManagedParams all;
  all.LoadStrings(
      u"flag=\n"  // skipped by LoadStrings: added below
      u"n=42\nzero=0\nd=1700000000\nbig=12345678901\ns=x\nt=2.50\nu=7\nwhen=2024-01-31");
  all.Force(u"flag");
  all.Force(u"blank");
  all.UpdateType(std::vector<String>{u"n", u"zero"}, dtInteger);
  all.UpdateType({u"flag", u"d", u"big", u"t", u"u", u"when"},
                 {dtBoolean, dtDateTime, dtBig, dtCurrency, dtTime, dtDate});
  all.UpdateType(u"BLANK", dtBoolean);  // annotations match names ignoring case
  // "zero" is absent and "2.50" is written as 2.5. The dtTime entry u stays the string "7", "when"
  // becomes 1706659200 seconds, and the empty boolean entries come last as false.
  EXPECT_EQ(JsonOf(all),
            uR"({"n":42,"d":1700000000,"big":12345678901,"s":"x","t":2.5,"u":"7","when":1706659200,)"
            uR"("flag":false,"blank":false})");
  // Each type annotation is kept as its own entry, named "_datatype_." plus the name.
  EXPECT_EQ(all.Find(u"_datatype_.n")->Text(), u"3");
}

TEST(TManagedParams, CreateOverloads) {
  TManagedParams params;
  // Every member is appended in order: a repeated name twice, a boolean as lowercase "true", and a
  // nested object as empty text.
  params.Create(uR"({"a":"1","a":2,"b":true,"o":{"k":1}})");
  ASSERT_EQ(params.Count(), 4);  // a repeated name is appended again
  EXPECT_EQ(params.Items(1).NameValue(), u"a=2");
  EXPECT_EQ(params.Items(2).NameValue(), u"b=true");
  EXPECT_EQ(params.Items(3).NameValue(), u"o=");
  // Create from an array or from broken text clears the params and adds nothing.
  params.Create(u"[1,2]");
  EXPECT_EQ(params.Count(), 0);
  params.Force(u"left");
  params.Create(u"{broken");
  EXPECT_EQ(params.Count(), 0);

  params.Create(u"amount", TypedValue::From(StrToCurr(u"-1234.5")));  // display form
  EXPECT_EQ(params.Find(u"amount")->Text(), u"(1,234.5)");
  // Names and values pair by position; "none" has no value and gets empty text.
  params.Create(
      {u"when", u"flag", u"none"},
      std::vector<TypedValue>{TypedValue::FromDateTime(UnixToDateTime(1700000000)), TypedValue::From(true)});
  EXPECT_EQ(params.Find(u"when")->Text(), u"1700000000");  // storage form
  EXPECT_EQ(params.Find(u"flag")->Text(), u"True");
  EXPECT_EQ(params.Find(u"none")->Text(), u"");
  // AMOUNT overwrites amount because names ignore case, so only "extra" is new and the count
  // becomes 5.
  params.Create({u"AMOUNT", u"extra"}, std::vector<String>{u"5"});
  EXPECT_EQ(params.Find(u"amount")->Text(), u"5");
  EXPECT_EQ(params.Find(u"extra")->Text(), u"");
  EXPECT_EQ(params.Count(), 5);

  const auto object = TJSONValue::ParseJSONValue(std::string(R"({"c":"3"})"));
  params.Create(*static_cast<const TJSONObject*>(object.get()));  // appends, no clearing
  EXPECT_EQ(params.Count(), 6);
}

// ---- JSON reads by path ----

TEST(TJSONValueHelper, ReadsNeverFail) {
  const auto json = TJSONValue::ParseJSONValue(
      std::string(R"({"a":null,"i":12,"t":"17","b":true,"f":1.23456,"big":1e30,"o":{"k":[1]},"d":1700000000,)"
                  R"("df":45000.25,"ds":"2024-01-31","dx":"junk","dbig":253402300800,"dhuge":1e20})"));
  const TJSONValue* j = json.get();
  // A JSON null reads as 0.
  EXPECT_EQ(TJSONValueHelper::GetInteger(j, u"a"), 0);
  const struct {
    const char16_t* path;
    bool has;
  } paths[] = {{u"a", true}, {u"o.k", true}, {u"missing", false}, {u"", false}, {u"o.x", false}};
  for (const auto& p : paths) EXPECT_EQ(TJSONValueHelper::HasPath(j, p.path), p.has) << p.has;
  EXPECT_FALSE(TJSONValueHelper::HasPath(nullptr, u"a"));
  EXPECT_EQ(TJSONValueHelper::GetInteger(j, u"missing"), 0);
  EXPECT_EQ(TJSONValueHelper::GetInteger(j, u""), 0);
  EXPECT_EQ(TJSONValueHelper::GetInteger(nullptr, u"i"), 0);
  EXPECT_EQ(TJSONValueHelper::GetInteger(j, u"i"), 12);
  EXPECT_EQ(TJSONValueHelper::GetInteger(j, u"t"), 17);
  // 1e30 does not fit an integer and reads 0, as it also does as currency below.
  EXPECT_EQ(TJSONValueHelper::GetInteger(j, u"big"), 0);
  EXPECT_EQ(TJSONValueHelper::GetInt64(j, u"i"), 12);
  EXPECT_TRUE(TJSONValueHelper::GetBoolean(j, u"b"));
  EXPECT_FALSE(TJSONValueHelper::GetBoolean(j, u""));
  // GetCurrency keeps four decimals, rounding 1.23456 to Scaled 12346.
  EXPECT_EQ(TJSONValueHelper::GetCurrency(j, u"f").Scaled, 12346);
  EXPECT_EQ(TJSONValueHelper::GetCurrency(j, u"big").Scaled, 0);
  // GetString gives an object as its JSON text, an array element through [index], a boolean as
  // "true", and null as empty text.
  EXPECT_EQ(TJSONValueHelper::GetString(j, u"o"), u"{\"k\":[1]}");
  EXPECT_EQ(TJSONValueHelper::GetString(j, u"o.k[0]"), u"1");
  EXPECT_EQ(TJSONValueHelper::GetString(j, u"b"), u"true");
  EXPECT_EQ(TJSONValueHelper::GetString(j, u"a"), u"");
  EXPECT_EQ(TJSONValueHelper::GetDateTime(j, u"d"), UnixToDateTime(1700000000));
  EXPECT_EQ(TJSONValueHelper::GetDateTime(j, u"df"), 45000.25);
  EXPECT_EQ(TJSONValueHelper::GetDateTime(j, u"ds"), EncodeDate(2024, 1, 31));
  // Text that is no date, seconds past the year 9999 and 1e20 all read as 0 instead of raising.
  EXPECT_EQ(TJSONValueHelper::GetDateTime(j, u"dx"), 0);
  EXPECT_EQ(TJSONValueHelper::GetDateTime(j, u"dbig"), 0);  // seconds beyond 9999-12-31
  EXPECT_EQ(TJSONValueHelper::GetDateTime(j, u"dhuge"), 0);
  EXPECT_EQ(TJSONValueHelper::GetDateTime(j, u"missing"), 0);
}
