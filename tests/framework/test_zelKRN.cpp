// The KRN text format: exact texts of the writer, the tokenizer, the reader's conversions and
// reports, and bad input (cut, unbalanced, deeply nested, oversized, random).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "krn_fixtures.h"
#include "platform/Components.h"
#include "platform/RttiBuilder.h"

using namespace vantrel;
using namespace krn_test;

namespace {

enum TKrnShape { ksRound, ksSquare, ksTriangle };

class TKinds : public TzelObject {
 public:
  TKinds() : FObj(New<TSample>()) {}
  int32_t Int = 0;
  int32_t IntDef = 0;
  int64_t Big = 0;
  uint64_t UBig = 0;
  char16_t Ch = 0;
  char AnsiCh = 0;
  TKrnShape Shape = ksRound;
  TSet<TKrnShape> Shapes;
  double F = 0;
  TDateTime When = 0;
  Currency Cur;
  String Str;
  Variant V;
  Ref<IInterface> Intf;
  std::function<void()> OnEvent;
  TSample* Obj() const { return FObj.get(); }
  TSample* Nothing() const { return nullptr; }
  String ReadOnlyStr() const { return u"never written"; }

 private:
  Owned<TSample> FObj;
};

// A component: its name opens its block, its children follow its properties.
class TKrnComp : public TzelObject {
 public:
  String CompName;
  bool Sub = false;
  int32_t Tag = 0;
  std::vector<Owned<TKrnComp>> Kids;
  TKrnComp* Link() const { return Kids.empty() ? nullptr : Kids.front().get(); }
};

// An object whose object property is itself: every nested block is read into the same object.
class TSelfRef : public TzelObject {
 public:
  int32_t N = 0;
  TSelfRef* Self() const { return const_cast<TSelfRef*>(this); }
};

// A list whose items are lists of the same class.
class TNestList : public TKRNItems {
 protected:
  Owned<TKRNItem> DoCreateItem(StringView className, StringView) override {
    if (className == u"TNestList") return New<TNestList>();
    return nullptr;
  }
};

// A list whose Update hook raises while Fail is set.
class TFailingUpdateList : public TKRNItems {
 public:
  bool Fail = false;

 protected:
  void Update() override {
    if (Fail) throw EzelException(u"update");
  }
};

class TFloatOnly : public TzelObject {
 public:
  double F = 0;
};

// The lists of an object whose items fail: the factory raises for "Bad", the hook raises after
// an item made for "Hook" joined the list.
class TOosList : public TKRNItems {
 protected:
  Owned<TKRNItem> DoCreateItem(StringView className, StringView) override {
    if (className == u"Bad") throw EzelException(u"no Bad items");
    FHookFails = className == u"Hook";
    return className == u"I" || className == u"Hook" ? New<I>() : nullptr;
  }
  void Inserted(int32_t index, TKRNItem* item) override {
    TKRNItems::Inserted(index, item);
    if (FHookFails) throw EzelException(u"hook");
  }

 private:
  bool FHookFails = false;
};

class TOosKey : public TzelHashItem {
 public:
  String Name;
  Variant Key() const override { return Name; }
};

class TOosKeys : public TKRNHashList {
 protected:
  Owned<TzelHashItem> DoCreateItem(StringView className, StringView) override {
    if (className == u"Bad") throw EzelException(u"no Bad keys");
    return className == u"TOosKey" ? New<TOosKey>() : nullptr;
  }
};

class TOosOwner : public TKRNProfile {
 public:
  TOosOwner() : FList(New<TOosList>()), FKeys(New<TOosKeys>()), FViews(New<TIList>(false)) {}
  TOosList* List() const { return FList.get(); }
  TOosKeys* Keys() const { return FKeys.get(); }
  TIList* Views() const { return FViews.get(); }
  int32_t After = 0;

 private:
  Owned<TOosList> FList;
  Owned<TOosKeys> FKeys;
  Owned<TIList> FViews;
};

void RegisterKRNSamples() {
  RegisterFixtures();
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterEnum<TKrnShape>(u"TKrnShape", {u"ksRound", u"ksSquare", u"ksTriangle"});
    RegisterClass<TKinds, TzelObject>(u"TKinds")
        .Property(u"Int", &TKinds::Int, &TKinds::Int)
        .Property(u"IntDef", &TKinds::IntDef, &TKinds::IntDef)
        .Default(0)
        .Property(u"Big", &TKinds::Big, &TKinds::Big)
        .Property(u"UBig", &TKinds::UBig, &TKinds::UBig)
        .Property(u"Ch", &TKinds::Ch, &TKinds::Ch)
        .Property(u"AnsiCh", &TKinds::AnsiCh, &TKinds::AnsiCh)
        .Property(u"Shape", &TKinds::Shape, &TKinds::Shape)
        .Default(ksRound)
        .Property(u"Shapes", &TKinds::Shapes, &TKinds::Shapes)
        .Property(u"F", &TKinds::F, &TKinds::F)
        .Property(u"When", &TKinds::When, &TKinds::When)
        .DateTime()
        .Property(u"Cur", &TKinds::Cur, &TKinds::Cur)
        .Property(u"Str", &TKinds::Str, &TKinds::Str)
        .Property(u"V", &TKinds::V, &TKinds::V)
        .Property(u"Obj", &TKinds::Obj)
        .Property(u"Nothing", &TKinds::Nothing)
        .Property(u"Intf", &TKinds::Intf)
        .Property(u"OnEvent", &TKinds::OnEvent, &TKinds::OnEvent)
        .Property(u"ReadOnlyStr", &TKinds::ReadOnlyStr);
    RegisterClass<TKrnComp, TzelObject>(u"TKrnComp")
        .Property(u"Tag", &TKrnComp::Tag, &TKrnComp::Tag)
        .Property(u"Link", &TKrnComp::Link)
        .Component(&TKrnComp::CompName, &TKrnComp::Sub, [](TKrnComp& c, TObject*, const TChildProc& proc) {
          for (auto& kid : c.Kids) proc(kid.get());
        });
    RegisterClass<TSelfRef, TzelObject>(u"TSelfRef")
        .Property(u"N", &TSelfRef::N, &TSelfRef::N)
        .Property(u"Self", &TSelfRef::Self);
    RegisterClass<TNestList, TKRNItems>(u"TNestList");
    RegisterClass<TFloatOnly, TzelObject>(u"TFloatOnly").Property(u"F", &TFloatOnly::F, &TFloatOnly::F);
    RegisterClass<TOosList, TKRNItems>(u"TOosList");
    RegisterClass<TOosKey, TObject>(u"TOosKey").Property(u"Name", &TOosKey::Name, &TOosKey::Name);
    RegisterClass<TOosKeys, TKRNHashList>(u"TOosKeys");
    RegisterClass<TOosOwner, TKRNProfile>(u"TOosOwner")
        .Property(u"List", &TOosOwner::List)
        .Property(u"Keys", &TOosOwner::Keys)
        .Property(u"Views", &TOosOwner::Views)
        .Property(u"After", &TOosOwner::After, &TOosOwner::After);
  });
}
const bool kKRNSamplesRegistered = AddRegistration(&RegisterKRNSamples);  // runs at start-up

class KRN : public ::testing::Test {};

String Lines(std::initializer_list<const char16_t*> lines) {
  String text;
  for (const char16_t* line : lines) {
    text += line;
    text += u'\n';
  }
  return text;
}

const String kProfileText = Lines({
    u"P {",
    u"  L =  { ",
    u"    Objects = {",
    u"      I {",
    u"        N = 7;",
    u"      }",
    u"    }",
    u"  }",
    u"  S =  { ",
    u"    Text = 'a&weof&b&weof&';",
    u"  }",
    u"}",
});

// ---- the documented examples --------------------------------------------------------------------

TEST_F(KRN, PlainObjectIsFiveLinesAsUtf16LeWithLf) {
  Scoped<TSample> sample;
  sample.Count = 3;
  sample.Title = u"It's 100% A&B";
  sample.Active = true;
  const String expected = Lines(
      {u"TSample {", u"  Count = 3;", u"  Title = 'It&apos&s 100% A&and&B';", u"  Active = True;", u"}"});
  EXPECT_EQ(ObjectToKRN(sample), expected);

  // A writer over a plain memory stream gives the UTF-16LE bytes, each line ended by one LF.
  Scoped<TMemoryStream> memory;
  {
    Scoped<TKRNWriter> writer(memory);
    writer.Process(&sample, &sample);
  }
  EXPECT_EQ(StreamBytes(memory), Bytes(expected));
}

TEST_F(KRN, ProfileWithItemListAndStringListIsTheThirteenLines) {
  Scoped<P> profile;
  auto item = New<I>();
  item->N = 7;
  profile.L()->Add(std::move(item));
  profile.S()->Add(u"a");
  profile.S()->Add(u"b");

  Scoped<TMemoryStream> memory;
  profile.SaveToStream(memory);
  EXPECT_EQ(StreamBytes(memory), Bytes(kProfileText));
  EXPECT_EQ(profile.SaveToString(), kProfileText);

  Scoped<P> fresh;
  fresh.LoadFromString(kProfileText);
  ASSERT_EQ(fresh.L()->Count(), 1);
  auto* read = dynamic_cast<I*>(fresh.L()->GetItem(0));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->N, 7);
  EXPECT_EQ(read->Items(), fresh.L());
  EXPECT_EQ(fresh.S()->Text(), u"a\r\nb\r\n");
  EXPECT_EQ(fresh.L()->Asked, std::vector<String>{u"I"});
  EXPECT_EQ(fresh.SaveToString(), kProfileText);
}

// ---- strings and entities -----------------------------------------------------------------------

TEST_F(KRN, StringsWithSpecialCharactersRoundTrip) {
  struct TCase {
    String Value;
    String Written;  // the text between the quotes
  };
  const TCase cases[] = {
      {u"a\r\nb", u"a&weof&b"},
      {u"a\nb", u"a&ueof&b"},
      {u"a\rb", u"a&meol&b"},
      {String(u"a") + u'\0' + u"b", u"a&null&b"},
      {u"\n\r\r\n", u"&ueof&&meol&&weof&"},
      {u"{x}; y", u"{x}; y"},
      {u"a=b", u"a=b"},
      {u"'quoted'", u"&apos&quoted&apos&"},
      {u"&and&", u"&and&and&and&"},
      {u"\u0645\u0648\u0638\u0641 \U0001F600", u"\u0645\u0648\u0638\u0641 \U0001F600"},
  };
  for (const TCase& c : cases) {
    Scoped<TSample> sample;
    sample.Title = c.Value;
    const String text = ObjectToKRN(sample);
    EXPECT_EQ(text, Lines({u"TSample {", u"  Count = 0;", (u"  Title = '" + c.Written + u"';").c_str(),
                           u"  Active = False;", u"}"}))
        << Show(c.Written);
    Scoped<TSample> back;
    KRNToObject(back, text);
    EXPECT_EQ(back.Title, c.Value) << Show(c.Written);
  }
}

TEST_F(KRN, ReaderDecodesEveryEntityTheWriterNeverProduces) {
  Scoped<TSample> sample;
  KRNToObject(sample, u"TSample {\n  Title = '&obkt&x&cbkt&&scln&&eol&';\n  Note = 'a=b';\n}\n");
  EXPECT_EQ(sample.Title, u"{x};\n");
  EXPECT_EQ(sample.Note, u"a=b");
}

// ---- value forms --------------------------------------------------------------------------------

TEST_F(KRN, EveryPropertyKindIsWrittenInItsFormAndReadBack) {
  Scoped<TKinds> kinds;
  kinds.Big = -5000000000LL;
  kinds.UBig = UINT64_MAX;
  kinds.Ch = u'A';
  kinds.AnsiCh = 'z';
  kinds.Shape = ksSquare;
  kinds.Shapes = {ksRound, ksTriangle};
  kinds.F = 1.5e-7;
  kinds.When = 45000.5;
  kinds.Cur = Currency::FromScaled(123456);
  kinds.Str = u"x";
  kinds.V = Variant::FromDate(45000.5);
  kinds.Intf = NewRef<TInterfacedObject>();
  kinds.OnEvent = [] {};
  const String expected = Lines({
      u"TKinds {",
      u"  Int = 0;",
      u"  Big = -5000000000;",
      u"  UBig = 18446744073709551615;",
      u"  Ch = #65;",
      u"  AnsiCh = #122;",
      u"  Shape = ksSquare;",
      u"  Shapes = ksRound,ksTriangle;",
      u"  F = 1.5E-7;",
      u"  When = 45000.5;",
      u"  Cur = 12.3456;",
      u"  Str = 'x';",
      u"  V = 2023-03-15 12:00:00;",
      u"  Obj =  { ",
      u"    Count = 0;",
      u"    Active = False;",
      u"  }",
      u"  Intf = ;",
      u"}",
  });
  EXPECT_EQ(ObjectToKRN(kinds), expected);

  Scoped<TKinds> back;
  TLogCapture log;
  KRNToObject(back, expected);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(back.Big, -5000000000LL);
  EXPECT_EQ(back.UBig, UINT64_MAX);
  EXPECT_EQ(back.Ch, u'A');
  EXPECT_EQ(back.AnsiCh, 'z');
  EXPECT_EQ(back.Shape, ksSquare);
  EXPECT_TRUE(back.Shapes == (TSet<TKrnShape>{ksRound, ksTriangle}));
  EXPECT_EQ(back.F, 1.5e-7);
  EXPECT_EQ(back.When, 45000.5);
  EXPECT_EQ(back.Cur, Currency::FromScaled(123456));
  EXPECT_EQ(back.Str, u"x");
  // A variant always comes back as a string.
  EXPECT_EQ(back.V.VarType(), varUString);
  EXPECT_EQ(back.V.AsString(), u"2023-03-15 12:00:00");
  EXPECT_EQ(back.Intf.Get(), nullptr);
}

TEST_F(KRN, DefaultRulesDecideWhatIsWritten) {
  Scoped<TKinds> kinds;  // everything at its zero value
  EXPECT_EQ(ObjectToKRN(kinds),
            Lines({u"TKinds {", u"  Int = 0;", u"  Ch = #0;", u"  AnsiCh = #0;", u"  Shapes = ;",
                   u"  Obj =  { ", u"    Count = 0;", u"    Active = False;", u"  }", u"}"}));
  // A null variant is written (empty value), an unassigned one is not; a declared default that
  // the value leaves is written.
  kinds.V = Null();
  kinds.IntDef = 4;
  const String text = ObjectToKRN(kinds);
  EXPECT_NE(text.find(u"\n  IntDef = 4;\n"), String::npos) << Show(text);
  EXPECT_NE(text.find(u"\n  V = ;\n"), String::npos) << Show(text);

  // The empty set reads back as the empty set.
  Scoped<TKinds> back;
  back.Shapes = {ksSquare};
  KRNToObject(back, u"TKinds {\n  Shapes = ;\n}\n");
  EXPECT_TRUE(back.Shapes.IsEmpty());
}

TEST_F(KRN, IntegerTextThatIsNoNumberGivesZeroWhileOtherKindsReportIt) {
  Scoped<TKinds> kinds;
  kinds.Int = 9;
  kinds.Big = 9;
  kinds.F = 9;
  kinds.Shape = ksTriangle;
  TLogCapture log;
  KRNToObject(kinds,
              u"TKinds {\n  Int = abc;\n  Big = abc;\n  F = abc;\n  Shape = ksOval;\n  Shapes = "
              u"ksRound,ksOval;\n}\n");
  EXPECT_EQ(kinds.Int, 0);
  // A number beyond 32 bits is no integer of the property either.
  for (const char16_t* value : {u"2147483648", u"-2147483649", u"99999999999", u"-9223372036854775808"}) {
    kinds.Int = 9;
    KRNToObject(kinds, String(u"TKinds {\n  Int = ") + value + u";\n}\n");
    EXPECT_EQ(kinds.Int, 0) << Show(value);
  }
  for (const char16_t* value : {u"2147483647", u"-2147483648"}) {
    KRNToObject(kinds, String(u"TKinds {\n  Int = ") + value + u";\n}\n");
    EXPECT_EQ(IntToStr(kinds.Int), value);
  }
  EXPECT_EQ(kinds.Big, 9);
  EXPECT_EQ(kinds.F, 9);
  EXPECT_EQ(kinds.Shape, ksTriangle);
  EXPECT_EQ(log.Lines(), (std::vector<String>{u"invalid property [Big]: abc", u"invalid property [F]: abc",
                                              u"invalid property [Shape]: ksOval",
                                              u"invalid property [Shapes]: ksRound,ksOval"}));
}

// A report shows the first 200 characters of the name and of the value, however long they are.
TEST_F(KRN, InvalidPropertyReportShowsTheFirstTwoHundredCharacters) {
  Scoped<TKinds> kinds;
  TLogCapture log;
  const String value(1000000, u'9');
  const String name = u"F" + String(300, u'x');
  KRNToObject(kinds, u"TKinds {\n  Big = " + value + u";\n  " + name + u" = {\n    N = 1;\n  }\n}\n");
  EXPECT_EQ(kinds.Big, 0);
  const std::vector<String> lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], u"invalid property [Big]: " + String(200, u'9'));
  // A block with no object to read into reports its properties the same way.
  KRNToObject(kinds, u"TKinds {\n  Nothing =  { \n    " + name + u" = " + value + u";\n  }\n}\n");
  ASSERT_EQ(log.Lines().size(), 2u);
  EXPECT_EQ(log.Lines()[1], u"invalid property [" + name.substr(0, 200) + u"]: " + String(200, u'9'));
}

TEST_F(KRN, ReaderAndWriterMustAgreeOnTheDecimalSeparator) {
  Scoped<TFloatOnly> object;
  object.F = 0.5;
  const String text = ObjectToKRN(object);
  EXPECT_EQ(text, u"TFloatOnly {\n  F = 0.5;\n}\n");

  Scoped<TFloatOnly> back;
  TLogCapture log;
  {
    TSettingsScope comma([](TFormatSettings& s) { s.DecimalSeparator = u','; });
    KRNToObject(back, text);
  }
  EXPECT_EQ(back.F, 0);
  EXPECT_EQ(log.Lines(), std::vector<String>{u"invalid property [F]: 0.5"});
  EXPECT_TRUE(log.DefaultColour());
}

TEST_F(KRN, NamesAreFoundIgnoringCaseAndUnknownNamesAreIgnoredSilently) {
  Scoped<TSample> sample;
  TLogCapture log;
  KRNToObject(sample, u"count = 4;\nTITLE = 'x';\nNothing = 1;\nUnknown;\n");
  EXPECT_EQ(sample.Count, 4);
  EXPECT_EQ(sample.Title, u"x");
  EXPECT_TRUE(log.Lines().empty());
}

// ---- tokens -------------------------------------------------------------------------------------

struct TToken {
  TParserPosKind Kind;
  String Name;
  String Value;
  friend bool operator==(const TToken&, const TToken&) = default;
};

std::vector<TToken> Tokens(StringView text) {
  const Owned<TStream> stream = NewTextStream(text);
  Scoped<TKRNReader> reader(*stream);
  Scoped<TKRNParser> parser(reader);
  std::vector<TToken> tokens;
  while (parser.Next()) tokens.push_back(TToken{parser.Kind(), parser.Name(), parser.Value()});
  return tokens;
}

TEST_F(KRN, TokensOfEveryLineShape) {
  struct TCase {
    const char16_t* Text;
    std::vector<TToken> Expected;
  };
  const TCase cases[] = {
      {u"TClass {", {{ppkObject, u"TClass", u""}}},
      {u"Main: TClass {", {{ppkObject, u"Main", u"TClass"}}},
      {u"TClass{", {{ppkObject, u"TClass", u""}}},
      {u"  Title = 'a=b; {c}' ;", {{ppkProperty, u"Title", u"'a=b; {c}'"}}},
      {u"L =  { ", {{ppkProperty, u"L", u""}}},
      {u"\t}\r\n", {{ppkEOO, u"", u""}}},
      // A text without "=" ended by ";" keeps the previous name and value.
      {u"A = 1; junk;", {{ppkProperty, u"A", u"1"}, {ppkUnknown, u"A", u"1"}}},
      // Runs of terminators are one terminator: the object goes on after ";}" and "{}".
      {u"A = 1;} B = 2; X {} C = 3;",
       {{ppkProperty, u"A", u"1"},
        {ppkProperty, u"B", u"2"},
        {ppkObject, u"X", u""},
        {ppkProperty, u"C", u"3"}}},
      // Text after the last terminator is no token.
      {u"A = 1; B = 'cut", {{ppkProperty, u"A", u"1"}}},
      {u"", {}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Tokens(c.Text), c.Expected) << Show(c.Text);
}

TEST_F(KRN, PropertyLineBeforeAClosingBraceSwallowsIt) {
  Scoped<TSample> sample;
  KRNToObject(sample, u"TSample {\n  Count = 3}\n  Title = 'on';\n}\n  Note = 'after';\n");
  EXPECT_EQ(sample.Count, 3);
  EXPECT_EQ(sample.Title, u"on");
  EXPECT_EQ(sample.Note, u"");  // the closing line ended the object
}

// ---- objects, interfaces, components ------------------------------------------------------------

TEST_F(KRN, BlockOfAnEmptyObjectPropertyIsConsumedAndEachPropertyReported) {
  Scoped<TKinds> kinds;
  TLogCapture log;
  KRNToObject(kinds,
              Lines({u"TKinds {", u"  Nothing =  { ", u"    Count = 1;", u"    Inner =  { ",
                     u"      Count = 2;", u"    }", u"    Title = 'x';", u"  }", u"  Int = 5;", u"}"}));
  EXPECT_EQ(kinds.Int, 5);
  EXPECT_EQ(log.Lines(), (std::vector<String>{u"invalid property [Count]: 1", u"invalid property [Inner]: ",
                                              u"invalid property [Title]: 'x'"}));
}

TEST_F(KRN, ObjectPropertyWithNothingToWriteStillGivesItsTwoLines) {
  Scoped<P> profile;
  EXPECT_EQ(profile.SaveToString(),
            Lines({u"P {", u"  L =  { ", u"  }", u"  S =  { ", u"    Text = '';", u"  }", u"}"}));
}

TEST_F(KRN, InterfaceLineIsIgnoredWithoutDisturbingWhatFollows) {
  Scoped<TKinds> kinds;
  TLogCapture log;
  KRNToObject(
      kinds,
      u"TKinds {\n  Intf = ;\n  Str = 'after';\n  Intf =  { \n    Str = 'inside';\n  }\n  Int = 5;\n}\n");
  EXPECT_EQ(kinds.Str, u"after");
  EXPECT_EQ(kinds.Int, 5);
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(KRN, ComponentsOpenWithTheirNameAndWriteChildrenLast) {
  Scoped<TKrnComp> root;
  root.CompName = u"Main";
  root.Tag = 1;
  auto kid = New<TKrnComp>();
  kid->CompName = u"Kid";
  kid->Tag = 2;
  root.Kids.push_back(std::move(kid));
  // The held kid is an independent component: its block stays empty.
  EXPECT_EQ(ObjectToKRN(root), Lines({u"Main: TKrnComp {", u"  Tag = 1;", u"  Link =  { ", u"  }",
                                      u"  Kid: TKrnComp {", u"    Tag = 2;", u"  }", u"}"}));
  // A sub-component is written inside the property's block.
  root.Kids.front()->Sub = true;
  EXPECT_EQ(ObjectToKRN(root), Lines({u"Main: TKrnComp {", u"  Tag = 1;", u"  Link =  { ", u"    Tag = 2;",
                                      u"  }", u"  Kid: TKrnComp {", u"    Tag = 2;", u"  }", u"}"}));
}

TEST_F(KRN, ChildBlocksAndIndependentComponentsAreSkippedOnReading) {
  Scoped<TKrnComp> root;
  auto kid = New<TKrnComp>();
  kid->Tag = 2;
  root.Kids.push_back(std::move(kid));
  KRNToObject(root, Lines({u"Main: TKrnComp {", u"  Kid: TKrnComp {", u"    Tag = 20;", u"    Deeper = {",
                           u"      Tag = 30;", u"    }", u"  }", u"  Link =  { ", u"    Tag = 40;", u"  }",
                           u"  Tag = 7;", u"}"}));
  EXPECT_EQ(root.Tag, 7);
  EXPECT_EQ(root.Kids.front()->Tag, 2);
  root.Kids.front()->Sub = true;
  KRNToObject(root, u"Link =  { \n  Tag = 40;\n}\nTag = 8;\n");
  EXPECT_EQ(root.Kids.front()->Tag, 40);
  EXPECT_EQ(root.Tag, 8);
}

// ---- lists from text ----------------------------------------------------------------------------

TEST_F(KRN, ItemsOfUnknownClassesAreSkippedWithTheirWholeBlock) {
  // The middle item names a registered class the list does not make, and holds nested blocks.
  const String text = Lines({
      u"P {",
      u"  L =  { ",
      u"    Objects = {",
      u"      I {",
      u"        N = 1;",
      u"      }",
      u"      TSample {",
      u"        Count = 99;",
      u"        Objects = {",
      u"          I {",
      u"            N = 50;",
      u"          }",
      u"        }",
      u"      }",
      u"      I {",
      u"        N = 3;",
      u"      }",
      u"    }",
      u"  }",
      u"  S =  { ",
      u"    Text = 'z';",
      u"  }",
      u"}",
  });
  Scoped<P> profile;
  profile.LoadFromString(text);
  ASSERT_EQ(profile.L()->Count(), 2);
  EXPECT_EQ(static_cast<I*>(profile.L()->GetItem(0))->N, 1);
  EXPECT_EQ(static_cast<I*>(profile.L()->GetItem(1))->N, 3);
  EXPECT_EQ(profile.L()->Asked, (std::vector<String>{u"I", u"TSample", u"I"}));
  EXPECT_EQ(profile.S()->Text(), u"z\r\n");
}

// ---- bad input ----------------------------------------------------------------------------------

// One failing item leaves the block in step: its block is passed over (nested blocks with it),
// the items after it and the owner's later properties are read. A list of views reads no items.
TEST_F(KRN, FailingItemsKeepTheirBlocksInStep) {
  const String text = Lines({
      u"TOosOwner {",
      u"  List =  { ",
      u"    Objects = {",
      u"      I {",
      u"        N = 1;",
      u"      }",
      u"      Bad {",
      u"        N = 2;",
      u"        Inner =  { ",
      u"          N = 3;",
      u"        }",
      u"      }",
      u"      Hook {",
      u"        N = 4;",
      u"      }",
      u"      I {",
      u"        N = 5;",
      u"      }",
      u"    }",
      u"  }",
      u"  Keys =  { ",
      u"    Items = {",
      u"      TOosKey {",
      u"        Name = 'a';",
      u"      }",
      u"      Bad {",
      u"        Name = 'b';",
      u"      }",
      u"      TOosKey {",
      u"        Name = 'c';",
      u"      }",
      u"    }",
      u"  }",
      u"  Views =  { ",
      u"    Objects = {",
      u"      I {",
      u"        N = 9;",
      u"      }",
      u"      I {",
      u"        N = 10;",
      u"      }",
      u"    }",
      u"  }",
      u"  After = 7;",
      u"}",
  });
  TLogCapture log;
  Scoped<TOosOwner> owner;
  owner.LoadFromString(text);
  std::vector<int32_t> ns;
  for (TKRNItem* item : *owner.List()) ns.push_back(static_cast<I*>(item)->N);
  // The item whose hook raised stays where the hook left it, unread.
  EXPECT_EQ(ns, (std::vector<int32_t>{1, 0, 5}));
  EXPECT_EQ(owner.Keys()->Count(), 2);
  EXPECT_NE(owner.Keys()->Find(Variant(String(u"a"))), nullptr);
  EXPECT_NE(owner.Keys()->Find(Variant(String(u"c"))), nullptr);
  EXPECT_EQ(owner.Views()->Count(), 0);
  EXPECT_EQ(owner.After, 7);
  EXPECT_EQ(log.Lines(), std::vector<String>{
                             u"A list that does not own its items reads none: its Objects block is skipped"});
}

// The ownership of a list changes only while it is empty: a list of views that took it on would
// free another owner's items.
TEST_F(KRN, OwnershipChangesOnlyOnAnEmptyList) {
  const Owned<I> held = New<I>();  // owned here
  Scoped<TIList> views(false);
  views.Add(held.get());
  EXPECT_THROW(views.SetOwnsObjects(true), EzelException);
  EXPECT_FALSE(views.OwnsObjects());
  views.SetOwnsObjects(false);  // no change: allowed

  Scoped<TIList> owning;
  owning.Add(Owned<TKRNItem>(New<I>()));
  EXPECT_THROW(owning.SetOwnsObjects(false), EzelException);
  EXPECT_TRUE(owning.OwnsObjects());

  Scoped<TIList> empty(false);
  empty.SetOwnsObjects(true);
  EXPECT_TRUE(empty.OwnsObjects());
  empty.Add(Owned<TKRNItem>(New<I>()));
  EXPECT_EQ(empty.Count(), 1);
}

// An item leaves an owning list whose hook raises: it is freed once, by whoever holds it then
// (the item's own destruction, or the list it was moving into, which the move gave it to).
TEST_F(KRN, ItemLeavingAListWhoseHookRaisesIsFreedOnce) {
  Scoped<TFailingUpdateList> list;
  list.Add(Owned<TKRNItem>(New<I>()));
  list.Add(Owned<TKRNItem>(New<I>()));
  list.Fail = true;
  FreeObject(list.GetItem(0));
  EXPECT_EQ(list.Count(), 1);

  Scoped<TIList> target;
  TKRNItem* const moving = list.GetItem(0);
  EXPECT_THROW(target.Add(Owned<TKRNItem>(moving)), EzelException);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(target.Count(), 0);
  list.Fail = false;
}

// Setting an item at the index where it stands keeps it (it used to be taken out first, then
// the index was past the end and the item freed).
TEST_F(KRN, SettingAnItemWhereItStandsKeepsIt) {
  Scoped<TIList> list;
  list.Add(Owned<TKRNItem>(New<I>()));
  list.Add(Owned<TKRNItem>(New<I>()));
  for (int32_t index : {1, 0}) {
    TKRNItem* const item = list.GetItem(index);
    list.SetItem(index, Owned<TKRNItem>(item));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetItem(index), item);
    EXPECT_EQ(item->Items(), &list);
  }
}

TEST_F(KRN, EveryCutOfAProfileLoadsWhatCameBeforeTheCut) {
  for (size_t cut = 0; cut <= kProfileText.size(); ++cut) {
    Scoped<P> profile;
    profile.LoadFromString(StringView(kProfileText).substr(0, cut));
    EXPECT_LE(profile.L()->Count(), 1) << cut;
    if (cut >= kProfileText.find(u"  S =")) {
      ASSERT_EQ(profile.L()->Count(), 1) << cut;
      EXPECT_EQ(static_cast<I*>(profile.L()->GetItem(0))->N, 7) << cut;
    }
  }
}

TEST_F(KRN, UnbalancedBracesEndTheRead) {
  const char16_t* texts[] = {
      u"}}}}}}",
      u"{{{{{{",
      u"P {\n  L =  { \n    Objects = {\n      I {\n        N = 7;\n",
      u"P {\n  }\n  }\n  }\n  S =  { \n    Text = 'late';\n  }\n",
      u"P { L = { Objects = { I { I { I { } } N = 4; } } } } }",
      u"'''{'}';{=;}=={'",
  };
  for (const char16_t* text : texts) {
    Scoped<P> profile;
    TLogCapture log;
    EXPECT_NO_THROW(profile.LoadFromString(text)) << Show(text);
    EXPECT_NO_THROW(profile.SaveToString());
  }
}

TEST_F(KRN, HundredThousandNestedBlocksAreSkippedWithoutRecursion) {
  constexpr int kDepth = 100000;
  String text = u"TSample {\n";
  for (int i = 0; i < kDepth; ++i) text += u"X {\n";
  text += u"Count = 1;\n";
  for (int i = 0; i < kDepth; ++i) text += u"}\n";
  text += u"Count = 5;\n}\n";
  Scoped<TSample> sample;
  KRNToObject(sample, text);
  EXPECT_EQ(sample.Count, 5);
}

TEST_F(KRN, NestingDeeperThanTheLimitEndsTheReadWithAnError) {
  constexpr int kDepth = 100000;
  // Blocks read into objects: the same object over and over, and lists of lists.
  String selfText = u"TSelfRef {\n";
  for (int i = 0; i < kDepth; ++i) selfText += u"Self =  { \n";
  String listText = u"TNestList {\n";
  for (int i = 0; i < kDepth; ++i) listText += u"Objects = {\nTNestList {\n";
  TLogCapture log;

  Scoped<TSelfRef> self;
  try {
    KRNToObject(self, selfText);
    FAIL() << "no error";
  } catch (const EzelException& e) {
    EXPECT_EQ(e.Message(), u"Text is nested deeper than 64 blocks");
  }
  Scoped<TNestList> list;
  try {
    list.LoadFromString(listText);
    FAIL() << "no error";
  } catch (const EzelException& e) {
    EXPECT_EQ(e.Message(), u"Text is nested deeper than 64 blocks");
  }
  // 64 levels are read.
  String ok = u"TSelfRef {\n";
  for (int i = 1; i < 64; ++i) ok += u"Self =  { \n";
  ok += u"N = 64;\n";
  Scoped<TSelfRef> deep;
  deep.N = 0;
  {
    const Owned<TStream> stream = NewTextStream(ok);
    Scoped<TKRNReader> reader(*stream);
    reader.Process(&deep, &deep);
  }
  EXPECT_EQ(deep.N, 64);
  EXPECT_TRUE(log.Lines().empty());
}

// The writer stops where the reader would: a cycle of object properties, and lists nested past
// the reader's limit, end with an error instead of a stack overflow or an unreadable text.
TEST_F(KRN, WriterRefusesNestingTheReaderRefuses) {
  Scoped<TSelfRef> self;  // its object property is itself
  try {
    (void)ObjectToKRN(self);
    FAIL() << "no error";
  } catch (const EzelException& e) {
    EXPECT_EQ(e.Message(), u"Objects are nested deeper than 64 blocks");
  }

  // Lists of lists: `levels` lists, the root one of them.
  const auto nested = [](int levels) {
    auto root = New<TNestList>();
    TNestList* inner = root.get();
    for (int i = 1; i < levels; ++i) {
      auto next = New<TNestList>();
      TNestList* const raw = next.get();
      inner->Add(std::move(next));
      inner = raw;
    }
    return root;
  };
  for (const int levels : {65, 100}) {
    SCOPED_TRACE(levels);
    const Owned<TNestList> list = nested(levels);
    EXPECT_THROW((void)list->SaveToString(), EzelException);
  }
  // 64 levels are written, and the text reads back to the same text.
  const Owned<TNestList> list = nested(64);
  const String text = list->SaveToString();
  Scoped<TNestList> back;
  back.LoadFromString(text);
  EXPECT_EQ(back.SaveToString(), text);
  int levels = 0;
  for (TKRNItems* level = &back; level;
       level = level->Count() > 0 ? static_cast<TKRNItems*>(level->First()) : nullptr)
    ++levels;
  EXPECT_EQ(levels, 64);
}

TEST_F(KRN, ProfileLoadStopsAtTheCallersSizeLimit) {
  Scoped<P> profile;
  profile.SetReadLimit(50);
  try {
    profile.LoadFromString(kProfileText);
    FAIL() << "no error";
  } catch (const EzelException& e) {
    EXPECT_EQ(e.Message(), u"Text is longer than 50 characters");
  }
  profile.SetReadLimit(static_cast<int64_t>(kProfileText.size()));
  profile.LoadFromString(kProfileText);
  EXPECT_EQ(profile.L()->Count(), 1);
}

// Random text of `units` UTF-16 code units from a fixed seed: raw 16-bit values, or pieces of
// KRN syntax and of the fixtures' names.
String RandomText(size_t units, uint32_t seed, bool syntax) {
  std::mt19937 random(seed);
  String text;
  text.reserve(units + 16);
  if (!syntax) {
    while (text.size() < units) text += static_cast<Char>(random());
    return text;
  }
  static const char16_t*
      pieces[] = {u"P",      u"L", u"S",  u"I",  u"N",         u"Objects",     u"Text", u" = ",
                  u"=",      u";", u"{",  u"}",  u"'",         u"\n",          u" ",    u"&weof&",
                  u"&obkt&", u"7", u"x",  u":",  u"  L =  { ", u"Objects = {", u"I {",  u"N = 7;",
                  u"}",      u"}", u"};", u"}\n"};  // a few more closing braces than opening ones
  std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
  while (text.size() < units) text += pieces[pick(random)];
  text.resize(units);
  return text;
}

// Reads the whole text into a profile, block after block, until the text ends.
size_t ReadAll(StringView text, P& profile) {
  const Owned<TStream> stream = NewTextStream(text);
  Scoped<TKRNReader> reader(*stream);
  reader.Start();
  size_t blocks = 0;
  Char c = 0;
  while (reader.Buffer().Peek(c)) {
    reader.ReadObject(&profile);
    ++blocks;
  }
  reader.Stop();
  return blocks;
}

TEST_F(KRN, RandomInputEndsWithAResultOrAnError) {
  // No logger installed: the reported lines stay pending in the logger, the newest 1000 of them.
  // 50 MB of random bytes through the reader, to their end.
  {
    const String text = RandomText(25u * 1000 * 1000, 20260131, false);
    Scoped<P> profile;
    EXPECT_GT(ReadAll(text, profile), 0u);
    EXPECT_NO_THROW(profile.SaveToString());
  }
  // Text made of KRN syntax reaches the property, list and string-list paths.
  {
    const String text = RandomText(2u * 1000 * 1000, 7, true);
    Scoped<P> profile;
    EXPECT_GT(ReadAll(text, profile), 0u);
    EXPECT_GT(profile.L()->Count(), 0);  // items were made from the text
    for (size_t start = 0; start + 4096 <= text.size(); start += 100003) {
      Scoped<P> piece;
      piece.SetReadLimit(2048);
      try {
        piece.LoadFromString(StringView(text).substr(start, 4096));
      } catch (const EzelException& e) {
        EXPECT_EQ(e.Message(), u"Text is longer than 2048 characters");
      }
    }
  }
}

}  // namespace

// The writer formats numbers in place; the text must stay what FloatToStr gives, digit for digit.
TEST_F(KRN, FloatsAreWrittenAsFloatToStrGivesThem) {
  std::vector<double> values = {0.0,
                                -0.0,
                                0.5,
                                -0.5,
                                1.0,
                                10.0,
                                100.0,
                                45000.25,
                                45000.2506944444,
                                1.0 / 3,
                                -2.0 / 3,
                                1e-4,
                                1.5e-4,
                                9.99999999999999e-5,
                                1e-5,
                                123456789012345.0,
                                999999999999999.0,
                                9999999999999995.0,
                                1e15,
                                1e16,
                                1e300,
                                5e-324,
                                0.1,
                                0.2,
                                0.3,
                                1e14 + 0.5,
                                1e14 + 1.5,
                                2.5e-5,
                                1e-5,
                                9.999999999999999e-6,
                                0.0001,
                                99999.99999999999,
                                45000.5};
  std::mt19937_64 random(28);
  for (int i = 0; i < 2000; ++i) {
    uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (std::isfinite(value)) values.push_back(value);
    values.push_back(static_cast<double>(random() % 100000000) / 1440.0);
    values.push_back(-static_cast<double>(random() % 100000000000000000) /
                     static_cast<double>(1 + random() % 1000000));
    values.push_back(std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(random() % 120)));
  }
  for (const double value : values) {
    Scoped<TFloatOnly> object;
    object.F = value;
    const String text = ObjectToKRN(object);
    const String expected =
        value == 0 ? u"TFloatOnly {\n}\n" : u"TFloatOnly {\n  F = " + FloatToStr(value) + u";\n}\n";
    ASSERT_EQ(text, expected) << value;
  }
  TSettingsScope comma([](TFormatSettings& s) { s.DecimalSeparator = u','; });
  Scoped<TFloatOnly> object;
  object.F = -0.015625;
  EXPECT_EQ(ObjectToKRN(object), u"TFloatOnly {\n  F = -0,015625;\n}\n");
}
