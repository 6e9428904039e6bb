/*
 * These tests check the JSON value tree. Text is parsed from UTF-8 bytes or a UTF-16 String into
 * an Owned<TJSONValue>, which ToJSON and ToJSONUtf8 print back. Trees are looked up by path, read
 * as typed values, and built and edited member by member. Parse errors, the nesting limit and the
 * freeing of chunk storage across threads are checked too. Parse and ParseError wrap the throwing
 * form of ParseJSONValue; a second argument of false selects the form that returns null on bad
 * input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Json.h"
#include "platform/Strings.h"

using namespace vantrel;

namespace {

// Throwing parse of UTF-8 text, used where the input is known to be valid.
Owned<TJSONValue> Parse(std::string_view utf8) { return TJSONValue::ParseJSONValue(utf8); }

// The message of the parse error, or "no error".
std::string ParseError(std::string_view utf8) {
  // Returns what() of the EJSONParseException. Other exception types reach the test, and on
  // success the tree is discarded and "no error" is returned.
  try {
    TJSONValue::ParseJSONValue(utf8);
  } catch (const EJSONParseException& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace

// Printing gives back the input as written: member order, repeated names, and a number's text such
// as 1.50 all survive.
TEST(Json, RoundTripKeepsOrderDuplicatesAndNumberText) {
  const std::string text = R"({"b":1.50,"a":[true,null],"b":2})";
  auto v = Parse(text);
  ASSERT_EQ(v->Kind(), jvkObject);
  EXPECT_EQ(v->ToJSONUtf8(), text);
  EXPECT_EQ(v->ToJSON(), Utf8ToString(text));
  // The cast is done only after Kind() has reported an object.
  auto* o = static_cast<TJSONObject*>(v.get());
  ASSERT_EQ(o->Count(), 3);
  EXPECT_EQ(o->Pairs(0)->Name(), u"b");
  EXPECT_EQ(o->Pairs(1)->Name(), u"a");
  EXPECT_EQ(o->Pairs(2)->Name(), u"b");
  EXPECT_EQ(o->GetValue(u"b")->Value(), u"1.50");  // the first of the repeated name
  EXPECT_EQ(o->Pairs(2)->JsonValue()->Value(), u"2");

  // Blanks go, everything else stays as written; the same from a String.
  struct Case {
    const char* in;
    const char* out;
  };
  // Whitespace outside strings is dropped. Number texts such as -0, 0.0, 1E5 and an integer too
  // long for int64 are kept digit for digit.
  const Case cases[] = {
      {" { \"x\" : [ 1 , -0 , 0.0 , 1E5 , 1e-7 , 2.50e+10 ] } \n", R"({"x":[1,-0,0.0,1E5,1e-7,2.50e+10]})"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"[[],{},\"\",[{}]]", "[[],{},\"\",[{}]]"},
      {"\t\"s\"\r\n", "\"s\""},
      {"true", "true"},
      {"null", "null"},
  };
  for (const auto& c : cases) {
    // Each case is run from UTF-8 bytes and again from a String, and the matching printer is
    // compared.
    EXPECT_EQ(Parse(c.in)->ToJSONUtf8(), c.out) << c.in;
    EXPECT_EQ(TJSONValue::ParseJSONValue(Utf8ToString(c.in))->ToJSON(), Utf8ToString(c.out)) << c.in;
  }
}

// Value() gives a scalar's plain text: the unescaped string, the number as written, or the literal
// word. It gives "" for an object or array. ToJSON and ToString both give the escaped JSON form.
TEST(Json, PlainTextOfEachKind) {
  auto v = Parse(R"({"s":"a\"b","n":-1.250,"t":true,"f":false,"z":null,"o":{"k":1},"a":[1]})");
  struct Case {
    const char16_t* name;
    const char16_t* value;
    const char16_t* json;
  };
  const Case cases[] = {
      {u"s", u"a\"b", u"\"a\\\"b\""},
      {u"n", u"-1.250", u"-1.250"},
      {u"t", u"true", u"true"},
      {u"f", u"false", u"false"},
      {u"z", u"null", u"null"},
      {u"o", u"", u"{\"k\":1}"},
      {u"a", u"", u"[1]"},
  };
  for (const auto& c : cases) {
    const TJSONValue* x = static_cast<TJSONObject*>(v.get())->GetValue(c.name);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->Value(), c.value) << StringToUtf8(c.name);
    EXPECT_EQ(x->ToJSON(), c.json) << StringToUtf8(c.name);
    EXPECT_EQ(x->ToString(), c.json) << StringToUtf8(c.name);
  }
}

TEST(Json, EscapesAndNonAsciiText) {
  // Only the quote, the backslash and control characters are escaped; everything else is written
  // as it is, in UTF-16 by ToJSON and in UTF-8 by ToJSONUtf8.
  const String text = u"q\" b\\ s/ \b\f\n\r\t\x01\x1f\x7f \u00e9 \u0639\u0631\u0628\u064a \U0001F600";
  Scoped<TJSONString> s(text);
  EXPECT_EQ(
      s.ToJSON(),
      u"\"q\\\" b\\\\ s/ \\b\\f\\n\\r\\t\\u0001\\u001F\x7f \u00e9 \u0639\u0631\u0628\u064a \U0001F600\"");
  // The UTF-8 printer gives the same text as converting the UTF-16 output.
  EXPECT_EQ(s.ToJSONUtf8(), StringToUtf8(s.ToJSON()));
  // Both parse forms read the printed text back to the original string.
  EXPECT_EQ(TJSONValue::ParseJSONValue(s.ToJSONUtf8())->Value(), text);
  EXPECT_EQ(TJSONValue::ParseJSONValue(s.ToJSON())->Value(), text);

  // Escapes read: \/ \u, surrogate pairs; raw UTF-8 read as is.
  EXPECT_EQ(Parse(R"("\/\u00E9\u0639\ud83d\ude00\u0000x")")->Value(),
            String(u"/\u00e9\u0639\U0001F600") + u'\0' + u"x");
  // Raw multi-byte UTF-8 in the input becomes the matching UTF-16 units.
  EXPECT_EQ(Parse("\"\xC3\xA9\xD8\xB9\xF0\x9F\x98\x80\"")->Value(), u"\u00e9\u0639\U0001F600");
  EXPECT_EQ(Scoped<TJSONString>(String(1, u'\0')).ToJSON(), u"\"\\u0000\"");

  // Names are escaped the same way.
  Scoped<TJSONObject> o;
  o.AddPair(u"k\"\u00e9", u"v");
  // The name's quote is escaped and its é is written as raw UTF-8 bytes.
  EXPECT_EQ(o.ToJSONUtf8(), "{\"k\\\"\xC3\xA9\":\"v\"}");

  // A lone surrogate stays in the UTF-16 text and becomes U+FFFD in UTF-8.
  Scoped<TJSONString> lone(String(u"a") + char16_t(0xD800) + u"b" + char16_t(0xDC00));
  EXPECT_EQ(lone.ToJSON(), String(u"\"a") + char16_t(0xD800) + u"b" + char16_t(0xDC00) + u"\"");
  EXPECT_EQ(lone.ToJSONUtf8(),
            "\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\"");
  // A high surrogate at the very end of the text is also replaced in the UTF-8 output.
  Scoped<TJSONString> highAtEnd(String(u"x") + char16_t(0xD83D));
  EXPECT_EQ(highAtEnd.ToJSONUtf8(), "\"x\xEF\xBF\xBD\"");
}

// A path joins names with '.' and uses [n] for array indexes. ['x'] or ["x"] selects a name that
// holds dots or quotes, or is empty.
TEST(Json, PathLookUp) {
  auto v = Parse(R"({"a":{"b":[10,{"c":"x"}]},"d.e":1,"":2,"arr":[[1,2],[3]],"a":"second","q'":5})");
  struct Case {
    const char16_t* path;
    const char* json;
  };  // nullptr: nothing found
  // A dotted path such as d.e splits at the dot, so it does not find the member named "d.e". An
  // index applied to an object, or a name applied to an array, finds nothing. Every malformed path
  // (empty steps, unclosed brackets, a non-numeric, negative or huge index) gives null rather than
  // raising.
  const Case cases[] = {
      {u"a.b[0]", "10"},    {u"a.b[1].c", "\"x\""}, {u"a.b", "[10,{\"c\":\"x\"}]"},
      {u"['d.e']", "1"},    {u"[\"d.e\"]", "1"},    {u"['']", "2"},
      {u"arr[1][0]", "3"},  {u"[\"q'\"]", "5"},     {u"['a'].b[1]['c']", "\"x\""},
      {u"a.b[2]", nullptr}, {u"a.x", nullptr},      {u"d.e", nullptr},
      {u"a.b.c", nullptr},  {u"a[0]", nullptr},     {u"arr[0].x", nullptr},
      {u"a..b", nullptr},   {u"a.", nullptr},       {u".a", nullptr},
      {u"a.b[", nullptr},   {u"a.b[x]", nullptr},   {u"a.b[-1]", nullptr},
      {u"['a'", nullptr},   {u"['a]", nullptr},     {u"a.b[99999999999]", nullptr},
  };
  for (const auto& c : cases) {
    const TJSONValue* x = v->FindValue(c.path);
    const std::string found = x == nullptr ? "nothing" : x->ToJSONUtf8();
    EXPECT_EQ(found, c.json == nullptr ? "nothing" : c.json) << StringToUtf8(c.path);
  }
  // The empty path returns the root itself, not a copy.
  EXPECT_EQ(v->FindValue(u""), v.get());
  // Of the two members named "a", the first one, which is an object, is found.
  EXPECT_EQ(v->FindValue(u"a")->Kind(), jvkObject);  // the first "a"
}

// GetValue<T>(path, default) returns the default whenever the value is missing, null, of a kind
// that does not convert, or out of range for T.
TEST(Json, TypedReadsByPath) {
  auto v = Parse(R"({"i":42,"neg":-7,"frac":1.9,"big":3000000000,"max":9223372036854775807,
                     "over":9223372036854775808,"exp":1e3,"s":"12","sx":"12x","sd":"2.5",
                     "t":true,"f":false,"z":null,"o":{"k":[1,"x"]}})");
  EXPECT_EQ(v->GetValue<int32_t>(u"i", 0), 42);
  EXPECT_EQ(v->GetValue<int32_t>(u"neg", 0), -7);
  // A fraction read as an integer is cut toward zero.
  EXPECT_EQ(v->GetValue<int32_t>(u"frac", 0), 1);   // truncated toward zero
  EXPECT_EQ(v->GetValue<int32_t>(u"big", -1), -1);  // out of range: the default
  EXPECT_EQ(v->GetValue<int64_t>(u"big", -1), 3000000000);
  // Integer reads use the number's text, so INT64_MAX comes back exactly, and one more is out of
  // range.
  EXPECT_EQ(v->GetValue<int64_t>(u"max", 0), INT64_MAX);  // exact, not through a double
  EXPECT_EQ(v->GetValue<int64_t>(u"over", -1), -1);
  // An exponent form converts when its value is a whole number in range: 1e3 gives 1000.
  EXPECT_EQ(v->GetValue<int32_t>(u"exp", 0), 1000);
  // A string holding a number converts; "12x" does not, so the default comes back.
  EXPECT_EQ(v->GetValue<int32_t>(u"s", 0), 12);
  EXPECT_EQ(v->GetValue<int32_t>(u"sx", -1), -1);
  EXPECT_EQ(v->GetValue<int32_t>(u"z", 5), 5);  // null counts as missing
  EXPECT_EQ(v->GetValue<int32_t>(u"missing", 5), 5);
  EXPECT_EQ(v->GetValue<int32_t>(u"t", 5), 5);
  EXPECT_DOUBLE_EQ(v->GetValue<double>(u"frac", 0), 1.9);
  EXPECT_DOUBLE_EQ(v->GetValue<double>(u"sd", 0), 2.5);
  EXPECT_DOUBLE_EQ(v->GetValue<double>(u"sx", -1), -1);
  EXPECT_TRUE(v->GetValue<bool>(u"t", false));
  EXPECT_FALSE(v->GetValue<bool>(u"f", true));
  // A number reads as a bool: 42 gives true.
  EXPECT_TRUE(v->GetValue<bool>(u"i", false));
  // With a default of true, this read of null returns the default.
  EXPECT_TRUE(v->GetValue<bool>(u"z", true));
  EXPECT_EQ(v->GetValue<String>(u"frac", u""), u"1.9");
  EXPECT_EQ(v->GetValue<String>(u"t", u""), u"true");
  // Reading an object as a String gives its JSON text. A string value gives its plain text without
  // quotes.
  EXPECT_EQ(v->GetValue<String>(u"o", u""), u"{\"k\":[1,\"x\"]}");
  EXPECT_EQ(v->GetValue<String>(u"o.k[1]", u""), u"x");
  EXPECT_EQ(v->GetValue<String>(u"z", u"d"), u"d");

  String s;
  // TryGetValue reports false for null and leaves s alone; on a number it gives the number's text.
  EXPECT_FALSE(v->TryGetValue(u"z", s));
  EXPECT_TRUE(v->FindValue(u"i")->TryGetValue(s));
  EXPECT_EQ(s, u"42");

  // Without a default the read raises EJSONException, with different texts for a missing path and
  // a value that cannot be read as the type.
  EXPECT_EQ(v->GetValue<int32_t>(u"o.k[0]"), 1);
  try {
    v->GetValue<int32_t>(u"o.k[5]");
    ADD_FAILURE() << "no exception";
  } catch (const EJSONException& e) {
    EXPECT_STREQ(e.what(), "No JSON value at path 'o.k[5]'");
  }
  try {
    v->GetValue<int32_t>(u"o.k");
    ADD_FAILURE() << "no exception";
  } catch (const EJSONException& e) {
    EXPECT_STREQ(e.what(), "The JSON value at path 'o.k' cannot be read as the requested type");
  }
}

TEST(Json, NumbersKeepTextAndConvert) {
  // Built from a double, an integral value prints without a point, and large or small values print
  // as exponents with a sign and at least two exponent digits. Integers of any width print all
  // their digits.
  EXPECT_EQ(Scoped<TJSONNumber>(2.5).Value(), u"2.5");
  EXPECT_EQ(Scoped<TJSONNumber>(3.0).Value(), u"3");
  EXPECT_EQ(Scoped<TJSONNumber>(0.1).Value(), u"0.1");
  EXPECT_EQ(Scoped<TJSONNumber>(1e21).Value(), u"1e+21");
  EXPECT_EQ(Scoped<TJSONNumber>(-1.5e-7).Value(), u"-1.5e-07");
  EXPECT_EQ(Scoped<TJSONNumber>(INT64_MIN).Value(), u"-9223372036854775808");
  EXPECT_EQ(Scoped<TJSONNumber>(UINT64_MAX).Value(), u"18446744073709551615");
  EXPECT_EQ(Scoped<TJSONNumber>(int16_t(-3)).Value(), u"-3");
  EXPECT_EQ(Scoped<TJSONNumber>(u"1.50").ToJSON(), u"1.50");
  // NaN and the infinities have no JSON form, so building a number from them raises.
  EXPECT_THROW(Scoped<TJSONNumber> nan(std::numeric_limits<double>::quiet_NaN()), EJSONException);
  EXPECT_THROW(Scoped<TJSONNumber> infinite(std::numeric_limits<double>::infinity()), EJSONException);
  // A number built from text must match JSON number grammar exactly: no leading plus, no leading
  // zero, digits on both sides of a point, no blanks, and no value that overflows a double.
  for (const char16_t* bad :
       {u"", u"1.", u".5", u"+1", u"01", u" 1", u"1 ", u"1e", u"0x10", u"1,5", u"1e400", u"--1"})
    EXPECT_THROW(Scoped<TJSONNumber>{StringView(bad)}, EJSONException) << StringToUtf8(bad);

  // AsInt cuts toward zero and raises EConvertError outside the int32 range.
  EXPECT_EQ(Scoped<TJSONNumber>(u"-2.9").AsInt(), -2);
  EXPECT_EQ(Scoped<TJSONNumber>(u"2147483647").AsInt(), INT32_MAX);
  EXPECT_THROW(Scoped<TJSONNumber>(u"2147483648").AsInt(), EConvertError);
  // This value lies past 2^53 and has no exact double, so the exact result shows AsInt64 reads the
  // text.
  EXPECT_EQ(Scoped<TJSONNumber>(u"9007199254740993").AsInt64(), 9007199254740993);
  EXPECT_DOUBLE_EQ(Scoped<TJSONNumber>(u"1.25e2").AsDouble(), 125.0);
  // An underflow reads as 0.0, while the parsed text keeps its digits.
  EXPECT_EQ(Scoped<TJSONNumber>(u"1e-400").AsDouble(), 0.0);  // below the smallest double
  EXPECT_EQ(Parse("1e-400")->Value(), u"1e-400");
}

TEST(Json, BuildingObjectsAndArrays) {
  // Add and AddPair return the container, so calls chain. Plain values are wrapped as JSON
  // numbers, strings, booleans or null.
  auto items = New<TJSONArray>();
  items->Add(1).Add(int64_t(-2)).Add(2.5).Add(true).Add(u"x").Add(String(u"y")).Add(New<TJSONNull>());
  Scoped<TJSONObject> o;
  o.AddPair(u"s", u"v").AddPair(u"n", 7).AddPair(u"d", 0.5).AddPair(u"b", false);
  // A repeated name is appended as a new member, not merged with the first.
  o.AddPair(u"items", std::move(items)).AddPair(u"s", String(u"again"));
  EXPECT_EQ(o.ToJSONUtf8(),
            R"({"s":"v","n":7,"d":0.5,"b":false,"items":[1,-2,2.5,true,"x","y",null],"s":"again"})");

  // Removing takes out the first of a repeated name; the next look-up finds the other.
  auto removed = o.RemovePair(u"s");
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->Value(), u"v");
  EXPECT_EQ(o.GetValue(u"s")->Value(), u"again");
  EXPECT_EQ(o.RemovePair(u"nope"), nullptr);

  // Replacing a value in place keeps the member's position.
  o.Get(u"n")->SetJsonValue(New<TJSONString>(u"seven"));
  EXPECT_EQ(o.ToJSONUtf8(),
            R"({"n":"seven","d":0.5,"b":false,"items":[1,-2,2.5,true,"x","y",null],"s":"again"})");

  auto* array = static_cast<TJSONArray*>(o.GetValue(u"items"));
  // Remove returns the element it took out; later elements shift down one place.
  auto second = array->Remove(1);
  EXPECT_EQ(second->Value(), u"-2");
  EXPECT_EQ(array->Count(), 6);
  EXPECT_EQ(array->Items(5)->Kind(), jvkNull);

  // A bad index raises EArgumentOutOfRangeException, and a null value raises EArgumentException.
  EXPECT_THROW(array->Items(6), EArgumentOutOfRangeException);
  EXPECT_THROW(array->Remove(-1), EArgumentOutOfRangeException);
  EXPECT_THROW(o.Pairs(o.Count()), EArgumentOutOfRangeException);
  EXPECT_THROW(o.AddPair(u"x", Owned<TJSONValue>()), EArgumentException);
  EXPECT_THROW(array->Add(Owned<TJSONValue>()), EArgumentException);
  EXPECT_THROW(o.Get(u"d")->SetJsonValue(nullptr), EArgumentException);
  // Six members minus the one removed leave 5; none of the failed calls above changed the object.
  EXPECT_EQ(o.Count(), 5);
}

TEST(Json, LargeObjectsFindTheFirstOfEachName) {
  // Beyond a few members the object looks names up through an index; it must give the same
  // answers as a scan: the first member of a name, also after removals and further additions.
  Scoped<TJSONObject> o;
  // Names k0..k999 each appear three times, and name k(i%1000) holds i. So the first "k5" holds 5
  // and the next holds 1005.
  for (int i = 0; i < 3000; ++i) o.AddPair(u"k" + IntToStr(i % 1000), i);
  // The parsed copy checks that a tree built by the parser answers the same way as one built by
  // AddPair.
  auto parsed = TJSONValue::ParseJSONValue(o.ToJSON());
  auto* p = static_cast<TJSONObject*>(parsed.get());
  for (TJSONObject* x : {static_cast<TJSONObject*>(&o), p}) {
    ASSERT_EQ(x->Count(), 3000);
    EXPECT_EQ(x->GetValue(u"k0")->Value(), u"0");
    EXPECT_EQ(x->GetValue(u"k999")->Value(), u"999");
    EXPECT_EQ(x->GetValue(u"k1000"), nullptr);
    EXPECT_EQ(x->RemovePair(u"k5")->Value(), u"5");
    EXPECT_EQ(x->GetValue(u"k5")->Value(), u"1005");
    EXPECT_EQ(x->GetValue(u"k6")->Value(), u"6");
    x->AddPair(u"new", 1);
    EXPECT_EQ(x->GetValue(u"new")->Value(), u"1");
    // A repeated name added at the end does not hide the earlier member of that name.
    x->AddPair(u"k7", -1);
    EXPECT_EQ(x->GetValue(u"k7")->Value(), u"7");
  }
}

TEST(Json, ParseErrorsNameTheFaultAndPlace) {
  struct Case {
    std::string in;
    const char* message;
  };
  const Case cases[] = {
      {"", "The document is empty (line 1, column 1, offset 0)"},
      {"  \n ", "The document is empty (line 2, column 2, offset 4)"},
      {"{\"a\" 1}", "Missing a colon after a name of object member (line 1, column 6, offset 5)"},
      {"{\n  \"a\": tru\n}", "Invalid value (line 2, column 11, offset 12)"},
      {"[1,2", "Missing a comma or ']' after an array element (line 1, column 5, offset 4)"},
      {"[1] 2", "The document root must not be followed by other values (line 1, column 5, offset 4)"},
      {std::string("[1]\0[2]", 7),
       "The document root must not be followed by other values (line 1, column 4, offset 3)"},
      {"\"a\xC3\"", "Invalid encoding in string (line 1, column 3, offset 2)"},
      {"1e400", "Number too big to be stored in double (line 1, column 1, offset 0)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseError(c.in), c.message) << c.in;
    // The non-throwing form gives null for the same inputs.
    EXPECT_EQ(TJSONValue::ParseJSONValue(c.in, false), nullptr) << c.in;
  }
  // The place is counted in the units of the input: code units for a String.
  try {
    // The two Arabic letters are one UTF-16 unit each, so x sits at offset 7, column 8.
    TJSONValue::ParseJSONValue(u"[\"\u0639\u0631\", x]");
    ADD_FAILURE() << "no exception";
  } catch (const EJSONParseException& e) {
    EXPECT_STREQ(e.what(), "Invalid value (line 1, column 8, offset 7)");
    EXPECT_STREQ(e.ClassName(), "EJSONParseException");
  }
}

TEST(Json, BadInputNeverCrashes) {
  const std::string bad[] = {
      " ",
      "{",
      "}",
      "[",
      "]",
      "[1,",
      "[1,]",
      "[,1]",
      "{\"a\"}",
      "{\"a\":}",
      "{\"a\":1,}",
      "{a:1}",
      "{'a':1}",
      "{1:1}",
      "tru",
      "nul",
      "True",
      "NULL",
      "01",
      "1.",
      ".1",
      "-",
      "+1",
      "1e",
      "1e+",
      "0x1",
      "NaN",
      "Infinity",
      "-Infinity",
      "\"abc",
      "\"\\x\"",
      "\"\\u12\"",
      "\"\\u12G4\"",
      "\"\\ud800\"",
      "\"\\ud800\\u0041\"",
      "\"a\nb\"",
      "\"a\tb\"",
      "\xFF",
      "\"\xC0\xAF\"",
      "\"\xED\xA0\x80\"",
      "\"\xF4\x90\x80\x80\"",
      "\xEF\xBB\xBF{}",
      "/*c*/1",
      "[1]//",
      "[1]]",
      "{}}",
      "\"\\",
      "[\"a\",",
      std::string(1, '\0'),
      std::string("\"a\0b\"", 5),
  };
  for (const auto& b : bad) {
    EXPECT_THROW(TJSONValue::ParseJSONValue(b), EJSONParseException) << b;
    EXPECT_EQ(TJSONValue::ParseJSONValue(b, false), nullptr) << b;
    // The same text as a String (only where the bytes are ASCII: a String cannot hold broken UTF-8).
    if (std::all_of(b.begin(), b.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) {
      EXPECT_EQ(TJSONValue::ParseJSONValue(Latin1ToString(b), false), nullptr) << b;
    }
  }

  // Every cut of a valid document is an error (or, for a bare number, a shorter valid one).
  const std::string doc = R"({"a":[1,-2.5e+3,true,false,null,"x\u00e9\"y"],"b":{"c":{}},"d":"\u0639)"
                          "\xD8\xB9"
                          R"(","e":[[]]})";
  ASSERT_NE(Parse(doc), nullptr);
  // Since the document starts with '{', every shorter prefix is unfinished and must give null.
  for (size_t n = 0; n < doc.size(); ++n) {
    EXPECT_EQ(TJSONValue::ParseJSONValue(std::string_view(doc.data(), n), false), nullptr) << n;
    // And the cut input copied into a buffer of exactly that size, for the sanitizers.
    const TBytes exact(doc.begin(), doc.begin() + static_cast<ptrdiff_t>(n));
    EXPECT_EQ(TJSONValue::ParseJSONValue(exact, false), nullptr) << n;
  }

  // Garbage: pseudo-random bytes from the characters JSON is made of.
  const char alphabet[] = "{}[],:\"\\/ 0123456789.eE+-truefalsnl\x80\xC3\xA9\xF0\x9F\xED\n\t";
  // A linear congruential generator with a fixed seed repeats the same junk on every run. Taking
  // sizeof minus one keeps the terminating NUL out of the choices.
  uint32_t seed = 12345;
  for (int round = 0; round < 2000; ++round) {
    std::string junk;
    // Lengths cycle from 0 to 39, so the empty text is tried as well.
    const int len = round % 40;
    for (int i = 0; i < len; ++i) {
      seed = seed * 1103515245u + 12345u;
      junk += alphabet[(seed >> 16) % (sizeof alphabet - 1)];
    }
    try {
      auto v = TJSONValue::ParseJSONValue(junk);
      // What does parse must print and parse again to the same text.
      EXPECT_EQ(Parse(v->ToJSONUtf8())->ToJSONUtf8(), v->ToJSONUtf8()) << junk;
    } catch (const EJSONParseException&) {
    }
  }
}

TEST(Json, NestingDepthIsLimited) {
  // The nesting limit is checked on both sides: JSONMaxDepth levels parse and print back, one more
  // fails.
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  auto ok = Parse(nested(JSONMaxDepth));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->ToJSONUtf8(), nested(JSONMaxDepth));
  EXPECT_EQ(ParseError(nested(JSONMaxDepth + 1)),
            "Arrays and objects nested too deeply (line 1, column 514, offset 513)");
  // Far deeper input fails the same way instead of exhausting the stack.
  EXPECT_EQ(TJSONValue::ParseJSONValue(std::string(1000000, '['), false), nullptr);
  EXPECT_EQ(TJSONValue::ParseJSONValue(std::string(1000000, '{'), false), nullptr);
  // Objects nested through member values count toward the same limit as arrays.
  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  EXPECT_EQ(TJSONValue::ParseJSONValue(objects, false), nullptr);
}

TEST(Json, TreesOutliveAndCrossTheirThreads) {
  // Storage is cut from per-thread chunks: trees made on one thread and freed on another, also
  // after the making thread has ended, must give every chunk back.
  std::string doc = "[";
  for (int i = 0; i < 200; ++i)
    doc += (i ? "," : "") + std::string(R"({"name":"employee number )") + std::to_string(i) +
           R"(","n":[1,2.5,true,null]})";
  doc += "]";
  // ChunksInUse is the count of live storage chunks; before is the baseline to return to.
  const int64_t before = json_detail::ChunksInUse();
  std::vector<Owned<TJSONValue>> made;
  // The parsing thread makes 100 trees and ends before any tree is freed.
  std::thread maker([&] {
    for (int i = 0; i < 100; ++i) made.push_back(TJSONValue::ParseJSONValue(doc));
  });
  maker.join();
  EXPECT_GT(json_detail::ChunksInUse(), before + 10);
  // Half freed here, half on another thread, interleaving chunks.
  std::vector<Owned<TJSONValue>> other;
  // The even-numbered trees move to another vector and are freed there, so chunks from the same
  // source are given back by two threads at once.
  for (size_t i = 0; i < made.size(); i += 2) other.push_back(std::move(made[i]));
  // The freer thread clears its half while the main thread clears the rest.
  std::thread freer([&] { other.clear(); });
  made.clear();
  freer.join();
  EXPECT_LE(json_detail::ChunksInUse(), before + 1);  // this thread may hold back its last chunk's count
}
