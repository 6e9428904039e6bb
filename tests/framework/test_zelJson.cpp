// The framework's JSON form: exact texts, values that read back, item and hash lists, bad input.
#include <gtest/gtest.h>

#include <mutex>
#include <random>

#include "framework/Framework.h"
#include "framework/zelJson.h"
#include "framework/zelKRN.h"
#include "platform/RttiBuilder.h"

using namespace vantrel;

namespace json_test {

class TJsonSub : public TzelObject {
 public:
  int32_t N = 0;
  String Text;
};

// Carries one field of each kind the JSON form is tested on: 32-bit integer, text, boolean, wide
// character, double, 64-bit integer and a nested object. Clear zeroes every field except Ch and
// empties the Sub object's fields without replacing the object.
class TJsonSample : public TJsonProfile {
 public:
  // Sub is created with the sample, so the reader always has an object to fill under "Sub".
  // ValuesReadBack expects its N and Text to come back.
  TJsonSample() : FSub(New<TJsonSub>()) {}
  int32_t Count = 0;
  String Title;
  bool Active = false;
  char16_t Ch = 0;
  double Rate = 0;
  int64_t Big = 0;
  TJsonSub* Sub() const { return FSub.get(); }
  void Clear() override {
    Count = 0;
    Title.clear();
    Active = false;
    Rate = 0;
    Big = 0;
    FSub->N = 0;
    FSub->Text.clear();
  }

 private:
  Owned<TJsonSub> FSub;
};

// Count and Title only, in this order.
class TJsonPair : public TJsonProfile {
 public:
  int32_t Count = 0;
  String Title;
};

// TJsonRows names this class as its item class. TJsonBigRow descends from it and is accepted in
// the text. TJsonOther is a sibling item class and is refused.
class TJsonRow : public TJsonItem {
 public:
  int32_t N = 0;
  String Name;
  double Price = 0;
  bool Paid = false;
};

class TJsonBigRow : public TJsonRow {
 public:
  String Extra;
};

// A registered item class that does not descend from TJsonRow. Naming it inside TJsonRows'
// "Objects" must fail with "Not support this class TJsonOther".
class TJsonOther : public TJsonItem {};

class TJsonRows : public TJsonItems {
 public:
  String Title;
  // Decides which class names a load may create. The test accepts TJsonRow and its descendants and
  // refuses any other name, registered or not.
  TJsonItemClass ItemClass() const override { return ClassInfoOf<TJsonRow>(); }
};

// The key is a Variant, so one list can hold a double key and a text key side by side, for example
// 5.1 and "5.10".
class TJsonKeyed : public TzelHashItem {
 public:
  Variant K;
  int32_t Size = 0;
  Variant Key() const override { return K; }
};

class TJsonKeyedList : public TJsonHashList {
 protected:
  // An empty class name also gives a TJsonKeyed, so items written without a class name can still
  // be made. Any other name yields null.
  Owned<TzelHashItem> DoCreateItem(StringView className, StringView) override {
    if (className.empty() || className == u"TJsonKeyed") return New<TJsonKeyed>();
    return nullptr;
  }
};

class TKrnKeyedList : public TKRNHashList {
 protected:
  // Unlike the JSON list, only the exact name TJsonKeyed makes an item here; an empty name yields
  // null.
  Owned<TzelHashItem> DoCreateItem(StringView className, StringView) override {
    if (className == u"TJsonKeyed") return New<TJsonKeyed>();
    return nullptr;
  }
};

// std::call_once keeps the registrations to a single run however often this function is invoked.
// RegisterFramework goes first, ahead of the classes that name framework classes as their parents.
void RegisterJsonFixtures() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterFramework();
    RegisterClass<TJsonSub, TzelObject>(u"TJsonSub")
        .Property(u"N", &TJsonSub::N, &TJsonSub::N)
        .Property(u"Text", &TJsonSub::Text, &TJsonSub::Text);
    // Sub is registered with a getter only. Loading fills the object that Sub returns rather than
    // setting a new one.
    RegisterClass<TJsonSample, TJsonProfile>(u"TJsonSample")
        .Property(u"Count", &TJsonSample::Count, &TJsonSample::Count)
        .Property(u"Title", &TJsonSample::Title, &TJsonSample::Title)
        .Property(u"Active", &TJsonSample::Active, &TJsonSample::Active)
        .Property(u"Ch", &TJsonSample::Ch, &TJsonSample::Ch)
        .Property(u"Rate", &TJsonSample::Rate, &TJsonSample::Rate)
        .Property(u"Big", &TJsonSample::Big, &TJsonSample::Big)
        .Property(u"Sub", &TJsonSample::Sub);
    RegisterClass<TJsonPair, TJsonProfile>(u"TJsonPair")
        .Property(u"Count", &TJsonPair::Count, &TJsonPair::Count)
        .Property(u"Title", &TJsonPair::Title, &TJsonPair::Title);
    RegisterClass<TJsonRow, TJsonItem>(u"TJsonRow")
        .Property(u"N", &TJsonRow::N, &TJsonRow::N)
        .Property(u"Name", &TJsonRow::Name, &TJsonRow::Name)
        .Property(u"Price", &TJsonRow::Price, &TJsonRow::Price)
        .Property(u"Paid", &TJsonRow::Paid, &TJsonRow::Paid);
    RegisterClass<TJsonBigRow, TJsonRow>(u"TJsonBigRow")
        .Property(u"Extra", &TJsonBigRow::Extra, &TJsonBigRow::Extra);
    RegisterClass<TJsonOther, TJsonItem>(u"TJsonOther");
    RegisterClass<TJsonRows, TJsonItems>(u"TJsonRows")
        .Property(u"Title", &TJsonRows::Title, &TJsonRows::Title);
    RegisterClass<TJsonKeyed>(u"TJsonKeyed")
        .Property(u"K", &TJsonKeyed::K, &TJsonKeyed::K)
        .Property(u"Size", &TJsonKeyed::Size, &TJsonKeyed::Size);
    RegisterClass<TJsonKeyedList, TJsonHashList>(u"TJsonKeyedList");
    RegisterClass<TKrnKeyedList, TKRNHashList>(u"TKrnKeyedList");
  });
}
const bool kJsonFixturesRegistered = AddRegistration(&RegisterJsonFixtures);  // runs at start-up

// Converts UTF-16 text to UTF-8 so gtest traces and failure messages can print it.
std::string JsonShow(StringView text) { return StringToUtf8(text); }

Owned<TJsonRow> Row(int32_t n, const String& name, double price, bool paid) {
  Owned<TJsonRow> row = New<TJsonRow>();
  row->N = n;
  row->Name = name;
  row->Price = price;
  row->Paid = paid;
  return row;
}

Owned<TJsonKeyed> Keyed(const Variant& key, int32_t size) {
  Owned<TJsonKeyed> item = New<TJsonKeyed>();
  item->K = key;
  item->Size = size;
  return item;
}

// Saving to a stream writes the text as UTF-16LE. It uses two-space indents and puts the closing
// brace right after the last value. A quote inside a string becomes &quot; and reads back as a
// quote.
TEST(JsonForm, ExactBytesOfAnObject) {
  Scoped<TJsonPair> pair;
  pair.Count = 3;
  pair.Title = u"\"w\"";
  Scoped<TMemoryStream> memory;
  pair.SaveToStream(memory);
  const String expected = u"{\n  \"Count\": 3,\n  \"Title\": \"&quot;w&quot;\"}\n";
  const auto* bytes = static_cast<const uint8_t*>(memory.Memory());
  EXPECT_EQ(TBytes(bytes, bytes + memory.Size()), StringToUtf16LE(expected));
  Scoped<TJsonPair> back;
  back.SetJSONString(pair.JSONString());
  EXPECT_EQ(back.Count, 3);
  EXPECT_EQ(back.Title, u"\"w\"");
}

TEST(JsonForm, ValuesReadBack) {
  Scoped<TJsonSample> sample;
  sample.Count = -7;
  // Mixes characters the writer must escape: backslash, newline, brackets, quotes and carriage
  // return. It also holds a literal "&quot;", which is written unchanged and so comes back as a
  // plain quote.
  sample.Title = u"a\\b\nc'd [x] {y}, \"q\" &quot; \r";
  sample.Active = true;
  sample.Ch = u'x';
  sample.Rate = 2.5;
  sample.Big = INT64_MIN;
  sample.Sub()->N = 9;
  sample.Sub()->Text = u"in, side";
  const String text = sample.JSONString();
  SCOPED_TRACE(JsonShow(text));
  EXPECT_NE(text.find(u"\"Title\": \"a&slash;b\\nc&comma;d &lsqb;x&rsqb; {y}, &quot;q&quot; &quot; \\r\""),
            String::npos);
  EXPECT_NE(text.find(u"\"Active\": true,"), String::npos);
  EXPECT_NE(text.find(u"\"Ch\": ,"), String::npos);  // a wide character is written empty
  // A nested object is opened with "[" after two spaces, not with "{".
  EXPECT_NE(text.find(u"\"Sub\":  [ \n"), String::npos);

  Scoped<TJsonSample> back;
  back.Ch = u'z';
  back.SetJSONString(text);
  EXPECT_EQ(back.Count, -7);
  EXPECT_EQ(back.Title, u"a\\b\nc'd [x] {y}, \"q\" \" \r");  // the written "&quot;" reads as a quote
  EXPECT_TRUE(back.Active);
  EXPECT_EQ(back.Ch, u'z');  // not read
  EXPECT_EQ(back.Rate, 2.5);
  EXPECT_EQ(back.Big, INT64_MIN);
  EXPECT_EQ(back.Sub()->N, 9);
  EXPECT_EQ(back.Sub()->Text, u"in, side");
  // Equal even though the Titles differ, because the original's literal "&quot;" and the loaded
  // quote both write as &quot;.
  EXPECT_EQ(back.JSONString(), sample.JSONString());

  // Boolean names in any case; an unknown name is an error that reaches the caller
  back.SetJSONString(u"{ \"Active\": FALSE }");
  EXPECT_FALSE(back.Active);
  // A bad value raises EConvertError through SetJSONString instead of being skipped.
  EXPECT_THROW(back.SetJSONString(u"{ \"Active\": maybe }"), EConvertError);
  // A fractional number is refused for the 64-bit integer property.
  EXPECT_THROW(back.SetJSONString(u"{ \"Big\": 1.5 }"), EConvertError);
}

TEST(JsonForm, ItemListsRoundTripAndRefuseForeignClasses) {
  Scoped<TJsonRows> rows;
  rows.Title = u"day";
  // Names with a comma and with braces check that separators inside strings survive the round
  // trip.
  rows.Add(Row(1, u"tea, hot", 1.25, true));
  rows.Add(Row(2, u"{cake}", 0, false));
  const String text = rows.JSONString();
  SCOPED_TRACE(JsonShow(text));
  Scoped<TJsonRows> back;
  back.SetJSONString(text);
  EXPECT_EQ(back.Title, u"day");
  ASSERT_EQ(back.Count(), 2);
  // dynamic_cast plus ASSERT_TRUE makes a wrong item class fail the test instead of crashing it.
  const auto* first = dynamic_cast<TJsonRow*>(back[0]);
  const auto* second = dynamic_cast<TJsonRow*>(back[1]);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->N, 1);
  EXPECT_EQ(first->Name, u"tea, hot");
  EXPECT_EQ(first->Price, 1.25);
  EXPECT_TRUE(first->Paid);
  EXPECT_EQ(second->Name, u"{cake}");
  EXPECT_EQ(back.JSONString(), text);

  // a registered descendant named in the text is made; any other class is refused
  back.SetJSONString(u"{ \"Objects\" : [ \"TJsonBigRow\" { \"Extra\": \"e\" } ] }");
  // Count 1 after a two-item list shows that a load replaces the items instead of adding to them.
  ASSERT_EQ(back.Count(), 1);
  EXPECT_EQ(dynamic_cast<TJsonBigRow*>(back[0])->Extra, u"e");
  // Three ways to be refused: an item class outside TJsonRow's line, a registered class that is no
  // item, and an unregistered name. All three give the same message.
  for (const char16_t* name : {u"TJsonOther", u"TJsonSample", u"NoSuchClass"}) {
    try {
      back.SetJSONString(u"{ \"Objects\" : [ \"" + String(name) + u"\" { } ] }");
      ADD_FAILURE() << JsonShow(name);
    } catch (const EzelException& e) {
      EXPECT_EQ(e.Message(), u"Not support this class " + String(name));
    }
    EXPECT_EQ(back.Count(), 1);  // the failed load left the list as it was
  }
}

TEST(JsonForm, HashListsRoundTripAndKeepTextKeysApart) {
  Scoped<TJsonKeyedList> list;
  list.Add(Keyed(Variant(5.1), 1));
  list.Add(Keyed(Variant(u"5.10"), 2));
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(static_cast<TJsonKeyed*>(list.Find(Variant(5.1)))->Size, 1);
  EXPECT_EQ(static_cast<TJsonKeyed*>(list.Find(Variant(u"5.10")))->Size, 2);  // not the cached 5.1
  // Looking up the text "5.1" finds the item keyed by the double 5.1, while "5.10" stays a
  // separate key.
  EXPECT_EQ(static_cast<TJsonKeyed*>(list.Find(Variant(u"5.1")))->Size, 1);
  const String text = list.AsString();
  SCOPED_TRACE(JsonShow(text));
  Scoped<TJsonKeyedList> back;
  back.SetAsString(text);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(static_cast<TJsonKeyed*>(back.Find(Variant(u"5.1")))->Size, 1);
  EXPECT_EQ(static_cast<TJsonKeyed*>(back.Find(Variant(u"5.10")))->Size, 2);

  // The same two keys through the KRN form must also survive a save and load and stay apart.
  Scoped<TKrnKeyedList> krn;
  krn.Add(Keyed(Variant(5.1), 1));
  krn.Add(Keyed(Variant(u"5.10"), 2));
  EXPECT_EQ(static_cast<TJsonKeyed*>(krn.Find(Variant(5.1)))->Size, 1);
  EXPECT_EQ(static_cast<TJsonKeyed*>(krn.Find(Variant(u"5.10")))->Size, 2);
  Scoped<TKrnKeyedList> krnBack;
  krnBack.SetAsString(krn.AsString());
  ASSERT_EQ(krnBack.Count(), 2);
  EXPECT_EQ(static_cast<TJsonKeyed*>(krnBack.Find(Variant(u"5.10")))->Size, 2);
  EXPECT_EQ(static_cast<TJsonKeyed*>(krnBack.Find(Variant(5.1)))->Size, 1);
}

TEST(JsonForm, BadInputEndsWithAnErrorAndKeepsTheList) {
  Scoped<TJsonRows> rows;
  rows.Title = u"kept";
  rows.Add(Row(1, u"a", 1, false));
  const String good = rows.JSONString();
  // 100,000 "[" then 100,000 "]" nested inside one item's braces; case eight cuts off one "]" near
  // the end.
  const String deep =
      u"{ \"Title\": \"x\", \"Objects\" : [ {" + String(100000, u'[') + String(100000, u']') + u"} ] }";
  // 100 levels of "Objects" items, each left open, to pass the nesting limit.
  String deepObjects = u"{";
  for (int i = 0; i < 100; ++i) deepObjects += u"\"Objects\" : [ {";
  const String cases[] = {
      good.substr(0, good.size() / 2),             // truncated
      good.substr(0, good.size() - 3),             // the last brackets missing
      u"{ \"Objects\" : [ { \"N\": 1 ] }",         // closed with the other bracket
      u"{ \"Title\": \"x\" ]",                     // the root closed by "]"
      u"[ 1, 2 ]",                                 // no object
      u"{" + String(100000, u'['),                 // 100,000 open brackets, skipped without recursion
      String(100000, u'{'),                        // 100,000 nested objects
      deep.substr(0, deep.size() - 7) + u"} ] }",  // one "]" short deep inside an item
      deepObjects,                                 // items inside items past the nesting limit
  };
  // Every case must raise EzelException and leave the single row "a" in place.
  for (const String& text : cases) {
    SCOPED_TRACE(JsonShow(text.substr(0, 80)));
    EXPECT_THROW(rows.SetJSONString(text), EzelException);
    ASSERT_EQ(rows.Count(), 1);
    EXPECT_EQ(dynamic_cast<TJsonRow*>(rows[0])->Name, u"a");
  }
  // over the profile's limit
  rows.SetReadLimit(static_cast<int64_t>(good.size()) - 5);
  EXPECT_THROW(rows.SetJSONString(good), EzelException);
  EXPECT_EQ(rows.Count(), 1);
  // A limit of 0 lifts the restriction, as the later successful SetAsString on list shows for hash
  // lists.
  rows.SetReadLimit(0);

  Scoped<TJsonKeyedList> list;
  list.Add(Keyed(Variant(u"old"), 1));
  // Uses the hash list's "Items = {" form. It is cut inside the second item, so even the complete
  // "new" item must not be kept.
  const String added = u"{\nItems = {\n{ \"K\": \"new\", \"Size\": 2 }\n{ \"K\": \"cut\"";
  EXPECT_THROW(list.SetAsString(added), EzelException);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_NE(list.Find(Variant(u"old")), nullptr);
  // A limit of 10 is far below the text, so the load fails before any item is added.
  list.SetReadLimit(10);
  EXPECT_THROW(list.SetAsString(u"{\nItems = {\n{ \"K\": \"new\", \"Size\": 2 }\n}\n}\n"), EzelException);
  EXPECT_EQ(list.Count(), 1);
  list.SetReadLimit(0);
  // an item whose property fails is dropped; the others are read
  list.SetAsString(
      u"{\nItems = {\n{ \"K\": \"bad\", \"Size\": \"x\" [ 1 ] }\n{ \"K\": \"good\", \"Size\": 3 }\n}\n}\n");
  // "bad" fails on its Size value and is skipped while "good" is read. The count is two with
  // "good" present and "bad" absent.
  EXPECT_EQ(list.Find(Variant(u"bad")), nullptr);
  ASSERT_NE(list.Find(Variant(u"good")), nullptr);
  EXPECT_EQ(list.Count(), 2);
}

// The item-list and hash-list filers each throw EzelException when handed a TJsonPair, which is
// neither kind of list. The writer is started and stopped around the calls.
TEST(JsonForm, WritingTheWrongClassIsRefused) {
  Scoped<TJsonPair> pair;
  Scoped<TMemoryStream> memory;
  Scoped<TJsonWriter> writer(memory);
  writer.Start();
  EXPECT_THROW(RttiFilerClass<TJsonItemsObjectsFiler>()->Create()->Write(writer, pair, 0), EzelException);
  EXPECT_THROW(RttiFilerClass<TJsonHashListFiler>()->Create()->Write(writer, pair, 0), EzelException);
  writer.Stop();
}

// Seed 31 makes the 2000 rounds repeatable. Even rounds overwrite random positions of a valid
// text, and odd rounds build text from nothing. Either loader may throw any Exception; the test
// only needs each call to return or raise.
TEST(JsonForm, RandomTextsLoadOrRaise) {
  std::mt19937 random(31);
  // Holds the structural characters plus the letters of Title, Objects and Items and the "&" and
  // ";" of escapes. This lets mutations reach key names, escape handling and both list forms.
  const char16_t alphabet[] = u"{}[],:\"  \nNameTitle1.&;'Objects=Items";
  std::uniform_int_distribution<size_t> pick(0, std::char_traits<char16_t>::length(alphabet) - 1);
  std::uniform_int_distribution<size_t> length(1, 400);
  const String seed = u"{\n  \"Title\": \"t\",\n  \"Objects\" : [\n    {\n      \"N\": 1}\n  ]\n}\n";
  for (int round = 0; round < 2000; ++round) {
    String text = round % 2 == 0 ? seed : String();
    const size_t extra = length(random);
    for (size_t i = 0; i < extra; ++i) {
      const Char c = alphabet[pick(random)];
      if (!text.empty() && round % 2 == 0)
        text[std::uniform_int_distribution<size_t>(0, text.size() - 1)(random)] = c;
      else
        text += c;
    }
    // Fresh lists each round, so one round's damaged state cannot carry into the next.
    Scoped<TJsonRows> rows;
    Scoped<TJsonKeyedList> keyed;
    try {
      rows.SetJSONString(text);
    } catch (const Exception&) {
    }
    try {
      keyed.SetAsString(text);
    } catch (const Exception&) {
    }
  }
}

}  // namespace json_test
