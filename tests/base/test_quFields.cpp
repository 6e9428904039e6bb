// Typed fields: conversions of the guarded properties, null and clearing rules, nil fields, the
// field list by name, the interfaces and the published properties.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/quFields.h"
#include "base/quTypes.h"
#include "platform/Rtti.h"

using namespace vantrel;

namespace {

// A field holding the given variant as it is, used as the starting point of the read tests.
Owned<TquField> FieldWith(const Variant& value) {
  auto f = New<TquField>();
  f->SetValue(value);
  return f;
}

// Returns the Exception's message, or "(no exception)", so a missing throw shows up as a text
// mismatch.
template <class F>
String MessageOf(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return u"(no exception)";
}

// A field keeping its value that leaves null handling to the base class.
class TPlainField : public TquCustomField {
 public:
  // Keeps the variant in FV and overrides no null handling, so every null rule seen on it is the
  // base class's.
  Variant GetValue() const override { return FV; }
  void SetValue(const Variant& value) override { FV = value; }
  Variant FV;
};

}  // namespace

// Stored data holds these ordinals. Reordering the enumeration changes them and fails this
// assertion.
static_assert(dtUnknown == 0 && dtString == 1 && dtDateTime == 8 && dtUUID == 13,
              "TquDataType is stored by its ordinal");

// ---- conversions of the guarded reads ------------------------------------------------------------

struct ReadCase {
  // Expected results of each guarded read. The test also expects AsText to equal AsString, AsInt64
  // to equal AsInteger, and AsDate to equal the truncated AsDateTime.
  const char* Label;
  Variant Value;
  String AsString;
  int32_t AsInteger;
  double AsDouble;
  bool AsBoolean;
  double AsDateTime;
};

TEST(quFieldsTest, GuardedReadsConvertOrGiveTheDefault) {
  // Halves round to even for integers: 2.5 gives 2, while 3.5 and the currency 1.5 give 4 and 2. A
  // Boolean true reads as -1 as a number, while the text "tRUE" gives 1. Text that is not a
  // decimal number, such as dates, words or hexadecimal, gives 0 and false.
  const ReadCase cases[] = {
      {"unassigned", Variant(), u"", 0, 0, false, 0},
      {"null", Variant::Null(), u"", 0, 0, false, 0},
      {"integer", Variant(int32_t(42)), u"42", 42, 42, true, 42},
      {"negative", Variant(int32_t(-7)), u"-7", -7, -7, true, -7},
      {"boolean true", Variant(true), u"True", -1, -1, true, -1},
      {"boolean false", Variant(false), u"False", 0, 0, false, 0},
      {"double half down", Variant(2.5), u"2.5", 2, 2.5, true, 2.5},
      {"double half up", Variant(3.5), u"3.5", 4, 3.5, true, 3.5},
      {"currency", Variant(Currency::FromScaled(15000)), u"1.5", 2, 1.5, true, 1.5},
      {"text True", Variant(u"tRUE"), u"tRUE", 1, 0, true, 0},
      {"text False", Variant(u"False"), u"False", 0, 0, false, 0},
      {"text number", Variant(u"12.5"), u"12.5", 12, 12.5, true, 12.5},
      {"text day count", Variant(u"45000.25"), u"45000.25", 45000, 45000.25, true, 45000.25},
      {"text date", Variant(u"2024-01-15"), u"2024-01-15", 0, 0, false, 0},
      {"text word", Variant(u"maybe"), u"maybe", 0, 0, false, 0},
      {"text decimal with blanks", Variant(u" -12 "), u" -12 ", -12, -12, true, -12},
      {"text hexadecimal $", Variant(u"$10"), u"$10", 0, 0, false, 0},  // decimal numbers only
      {"text hexadecimal 0x", Variant(u"0x10"), u"0x10", 0, 0, false, 0},
      {"text hexadecimal signed", Variant(u" -0X1f"), u" -0X1f", 0, 0, false, 0},
      {"empty text", Variant(u""), u"", 0, 0, false, 0},
      {"bytes", Variant(TBytes{1, 2}), u"", 0, 0, false, 0},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.Label);
    auto f = FieldWith(c.Value);
    EXPECT_EQ(f->AsString(), c.AsString);
    EXPECT_EQ(f->AsText(), c.AsString);
    EXPECT_EQ(f->AsInteger(), c.AsInteger);
    EXPECT_EQ(f->AsInt64(), c.AsInteger);
    EXPECT_EQ(f->AsDouble(), c.AsDouble);
    EXPECT_EQ(f->AsBoolean(), c.AsBoolean);
    EXPECT_EQ(f->AsDateTime(), c.AsDateTime);
    // 45000.25 gives the day 45000.
    EXPECT_EQ(f->AsDate(), std::trunc(c.AsDateTime));
  }
}

TEST(quFieldsTest, TypedWritesStoreTheirOwnKind) {
  auto f = New<TquField>();
  f->SetAsBoolean(true);  // the integer 1, never a Boolean
  // The Boolean write is stored as varInteger, so its text is "1" and "0", not "True" and "False".
  EXPECT_EQ(f->Value().VarType(), varInteger);
  EXPECT_EQ(f->AsString(), u"1");
  f->SetAsBoolean(false);
  EXPECT_EQ(f->AsString(), u"0");

  f->SetAsInt64(int64_t(1) << 40);
  EXPECT_EQ(f->Value().VarType(), varInt64);
  f->SetAsCurrency(Currency::FromScaled(12345));
  EXPECT_EQ(f->Value().VarType(), varCurrency);
  EXPECT_EQ(f->AsString(), u"1.2345");
  f->SetAsDouble(0.5);
  EXPECT_EQ(f->Value().VarType(), varDouble);

  // SetAsDate keeps the day part (45000.75 gives 45000). SetAsTime keeps the fraction (0.75). Both
  // store varDate.
  f->SetAsDate(45000.75);
  EXPECT_EQ(f->Value().VarType(), varDate);
  EXPECT_EQ(f->AsDateTime(), 45000);
  f->SetAsTime(45000.75);
  EXPECT_EQ(f->Value().VarType(), varDate);
  EXPECT_EQ(f->AsDateTime(), 0.75);
  EXPECT_EQ(f->AsTime(), 0.75);
  f->SetAsDateTime(45000.25);
  EXPECT_EQ(f->AsDate(), 45000);
  EXPECT_EQ(f->AsTime(), 0.25);
}

TEST(quFieldsTest, ZeroDateTimeClearsButZeroDateIsStored) {
  auto f = New<TquField>();
  // Only SetAsDateTime(0) clears. SetAsDate(0) stores a varDate 0, and NaN is stored as it is.
  f->SetAsDateTime(0);
  EXPECT_TRUE(f->IsNull());
  EXPECT_EQ(f->AsDateTime(), 0);

  f->SetAsDate(0);
  EXPECT_FALSE(f->IsNull());
  EXPECT_EQ(f->Value().VarType(), varDate);
  EXPECT_EQ(f->AsDateTime(), 0);

  f->SetAsDateTime(std::nan(""));  // anything but 0 is stored
  EXPECT_FALSE(f->IsNull());
  EXPECT_TRUE(std::isnan(f->AsDateTime()));
}

TEST(quFieldsTest, RangeErrorsPassConversionErrorsDoNot) {
  // A value of 2^40 does not fit an int32, so AsInteger raises the overflow, as it does for too
  // large a text. The non-number "abc" gives 0 instead.
  auto f = FieldWith(Variant(int64_t(1) << 40));
  EXPECT_THROW(f->AsInteger(), EVariantOverflowError);
  EXPECT_EQ(f->AsInt64(), int64_t(1) << 40);
  f->SetValue(Variant(u"99999999999"));
  EXPECT_THROW(f->AsInteger(), EVariantOverflowError);
  f->SetValue(Variant(u"abc"));
  EXPECT_EQ(f->AsInteger(), 0);
}

TEST(quFieldsTest, UnguardedTextReadsPassConversionErrors) {
  // The narrow reads and writes convert the same characters both ways, through the Ansi and UTF-8
  // encodings.
  auto f = FieldWith(Variant(u"\u00e9"));
  EXPECT_EQ(f->AsAnsiString(), AnsiString("\xE9"));
  EXPECT_EQ(f->AsUtf8String(), std::string("\xC3\xA9"));
  EXPECT_EQ(f->AsWideString(), u"\u00e9");
  f->SetAsUtf8String("\xC3\xBC");
  EXPECT_EQ(f->AsString(), u"\u00fc");
  f->SetAsAnsiString(AnsiString("\xE9"));
  EXPECT_EQ(f->AsString(), u"\u00e9");

  f->Clear();  // a null TquField: the guarded read gives "", the unguarded ones raise
  EXPECT_EQ(f->AsString(), u"");
  EXPECT_THROW(f->AsAnsiString(), EVariantTypeCastError);
  EXPECT_THROW(f->AsUtf8String(), EVariantTypeCastError);
  EXPECT_THROW(f->GetAsString(), EVariantTypeCastError);
}

// ---- null, empty and the clearing writers --------------------------------------------------------

TEST(quFieldsTest, NullAndEmptyOfAField) {
  auto f = New<TquField>();
  EXPECT_FALSE(f->IsNull());  // unassigned is not null for a TquField
  f->Clear();
  EXPECT_TRUE(f->IsNull());
  // An empty string stays a varUString and is not null; SetAsNullString("") nulls. Empty makes the
  // value unassigned, which again is not null.
  f->SetAsString(u"");
  EXPECT_FALSE(f->IsNull());
  EXPECT_EQ(f->Value().VarType(), varUString);
  f->SetAsNullString(u"");
  EXPECT_TRUE(f->IsNull());
  f->SetAsNullString(u"x");
  EXPECT_EQ(f->AsNullString(), u"x");
  f->Empty();
  EXPECT_TRUE(f->Value().IsEmpty());
  EXPECT_FALSE(f->IsNull());
}

TEST(quFieldsTest, WritingFalseToIsNullLeavesTheValue) {
  auto f = FieldWith(Variant(int32_t(5)));
  // False on a non-null field keeps 5; true clears the value.
  f->SetIsNull(false);
  EXPECT_EQ(f->AsInteger(), 5);
  f->SetIsNull(true);
  EXPECT_TRUE(f->IsNull());
  f->SetIsNull(false);
  EXPECT_TRUE(f->IsNull());  // false does not un-null either
}

TEST(quFieldsTest, ClearingWritersOfUidForeignBytes) {
  struct Case {
    const char* Label;
    std::function<void(TquField&)> Write;
    bool Null;
  };
  // Clearing writers: a UID of "0" or "", Foreign 0, empty bytes and an empty NullString. The text
  // "00" and an empty SetAsString are stored.
  const Case cases[] = {
      {"UID 0", [](TquField& f) { f.SetAsUID(u"0"); }, true},
      {"UID empty", [](TquField& f) { f.SetAsUID(u""); }, true},
      {"UID text", [](TquField& f) { f.SetAsUID(u"00"); }, false},
      {"Foreign 0", [](TquField& f) { f.SetAsForeign(0); }, true},
      {"Foreign big", [](TquField& f) { f.SetAsForeign(int64_t(5) << 33); }, false},
      {"Bytes empty", [](TquField& f) { f.SetAsBytes({}); }, true},
      {"Bytes", [](TquField& f) { f.SetAsBytes({0}); }, false},
      {"NullString empty", [](TquField& f) { f.SetAsNullString(u""); }, true},
      {"String empty", [](TquField& f) { f.SetAsString(u""); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    // Every case starts from a non-null integer, so only a clearing write makes IsNull true.
    auto f = FieldWith(Variant(int32_t(1)));
    c.Write(*f);
    EXPECT_EQ(f->IsNull(), c.Null);
  }
  auto f = New<TquField>();
  // A Foreign value above 32 bits is kept whole, and AsID reads the same number.
  f->SetAsForeign(int64_t(5) << 33);
  EXPECT_EQ(f->AsForeign(), int64_t(5) << 33);
  EXPECT_EQ(f->AsID(), int64_t(5) << 33);
  f->SetAsUID(u"abc");
  EXPECT_EQ(f->AsUID(), u"abc");
}

TEST(quFieldsTest, BaseClassCountsUnassignedAsNullAndCannotBeCleared) {
  auto f = New<TPlainField>();
  // For the base class, an unassigned value counts as null.
  EXPECT_TRUE(f->IsNull());
  f->SetAsInteger(3);
  EXPECT_FALSE(f->IsNull());
  f->Clear();  // the base SetNull does nothing
  EXPECT_EQ(f->AsInteger(), 3);
  f->SetValue(Variant::Null());
  EXPECT_EQ(f->GetAsString(), u"");  // the base GetAsString guards null itself
  // The base class offers no memory: size 0, null data.
  EXPECT_EQ(f->Memory().Size, 0u);
  EXPECT_EQ(f->Memory().Data, nullptr);
}

// ---- hexadecimal, trimmed text and GUIDs ---------------------------------------------------------

TEST(quFieldsTest, HexAndTrimmedText) {
  auto f = FieldWith(Variant(u"A"));
  // Each character gives its two bytes, low byte first ('A' gives "4100"). SetAsHex reads the same
  // form, and "E9004200" yields two characters.
  EXPECT_EQ(f->AsHex(), u"4100");
  f->SetAsHex(u"4100");
  EXPECT_EQ(f->AsString(), u"A");
  f->SetAsHex(u"e900");
  EXPECT_EQ(f->AsString(), u"\u00e9");
  f->SetAsHex(u"E9004200");
  EXPECT_EQ(f->AsString(), u"\u00e9B");

  f->SetValue(Variant(u" \t x y\r\n"));
  // Spaces, tabs and line ends go from both ends; the inner space stays. SetAsTrimString stores
  // the text trimmed.
  EXPECT_EQ(f->AsTrimString(), u"x y");
  f->SetAsTrimString(u"  z ");
  EXPECT_EQ(f->Value().AsString(), u"z");
}

TEST(quFieldsTest, GuidTravelsAsSixteenBytesInMemoryOrder) {
  const TGUID g{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  auto f = New<TquField>();
  f->SetAsGuid(g);
  // The expected bytes are the struct's memory layout, and reading them back gives g again. Two
  // bytes, or a null, raise EArgumentException.
  EXPECT_EQ(f->AsBytes(), (TBytes{4, 3, 2, 1, 6, 5, 8, 7, 9, 10, 11, 12, 13, 14, 15, 16}));
  EXPECT_EQ(f->AsGuid(), g);

  f->SetAsBytes({1, 2});
  EXPECT_EQ(MessageOf([&] { f->AsGuid(); }), u"Byte array for GUID must be exactly 16 bytes long");
  f->Clear();
  EXPECT_THROW(f->AsGuid(), EArgumentException);
}

// ---- nil fields ----------------------------------------------------------------------------------

TEST(quFieldsTest, NilFieldReadsDefaultsAndWritesRaise) {
  // A field access wrapping nullptr reports no field, reads as null, and gives each reader's
  // default.
  const TquFieldAccess nil(nullptr);
  EXPECT_FALSE(nil.IsExists());
  EXPECT_TRUE(nil.IsNull());
  EXPECT_TRUE(nil.Value().IsEmpty());
  EXPECT_EQ(nil.AsString(), u"");
  EXPECT_EQ(nil.AsAnsiString(), AnsiString());
  EXPECT_EQ(nil.AsHex(), u"");
  EXPECT_EQ(nil.AsInteger(), 0);
  EXPECT_EQ(nil.AsInt64(), 0);
  EXPECT_EQ(nil.AsDouble(), 0);
  EXPECT_FALSE(nil.AsBoolean());
  EXPECT_EQ(nil.AsCurrency(), Currency{});
  EXPECT_EQ(nil.AsDateTime(), 0);
  EXPECT_TRUE(nil.AsBytes().empty());

  // Every writer raises "Field is nil", even Clear and SetIsNull(false); SetValue raises its own
  // message.
  const std::function<void()> writes[] = {
      [&] { nil.SetAsString(u"x"); },  [&] { nil.SetAsNullString(u""); }, [&] { nil.SetAsInteger(1); },
      [&] { nil.SetAsBoolean(true); }, [&] { nil.SetAsDateTime(0); },     [&] { nil.SetAsUID(u"0"); },
      [&] { nil.SetAsForeign(0); },    [&] { nil.SetIsNull(false); },     [&] { nil.Clear(); },
      [&] { nil.SetAsHex(u"4100"); },
  };
  for (const auto& write : writes) EXPECT_EQ(MessageOf(write), u"Field is nil");
  EXPECT_EQ(MessageOf([&] { nil.SetValue(Variant(1)); }), u"Can not assign value");
}

TEST(quFieldsTest, AccessToAnExistingFieldIsTheFieldsOwn) {
  auto f = New<TquField>();
  // An access to a real field forwards to it: the Boolean write stores 1, just as on the field.
  const TquFieldAccess a(f.get());
  a.SetAsBoolean(true);
  EXPECT_EQ(f->AsString(), u"1");
  a.SetAsNullString(u"");
  EXPECT_TRUE(a.IsNull());
  EXPECT_TRUE(a.IsExists());
}

// ---- interfaces, assignment, streams -------------------------------------------------------------

TEST(quFieldsTest, InterfaceReachesTheUnguardedVirtuals) {
  auto f = New<TquField>();
  // The interface calls the unguarded getters. A null GetAsString raises, and "$10" raises a cast
  // error where the guarded AsInteger would give 0.
  IField* i = f.get();
  i->SetAsString(u"5");
  EXPECT_EQ(i->GetAsInteger(), 5);
  // Writing 0 through the interface clears, just as the property does.
  i->SetAsDateTime(0);
  EXPECT_TRUE(f->IsNull());
  EXPECT_THROW(i->GetAsString(), EVariantTypeCastError);  // the property would give ""
  i->SetAsString(u"$10");
  try {
    i->GetAsInteger();
    ADD_FAILURE() << "a hexadecimal text read as a number";
  } catch (const EVariantTypeCastError& e) {
    EXPECT_EQ(e.Message(), u"Could not convert variant of type (UnicodeString) into type (Integer)");
  }
}

TEST(quFieldsTest, AssignCopiesTheValueNotTheName) {
  auto a = New<TquField>();
  a->SetName(u"a");
  a->SetAsInt64(9);
  auto b = New<TquField>();
  b->SetName(u"b");
  // The value and its kind (varInt64) are copied, and b keeps its own name. A TquFields source or
  // nullptr raises EConvertError.
  b->Assign(a.get());
  EXPECT_EQ(b->Name(), u"b");
  EXPECT_EQ(b->Value().VarType(), varInt64);
  EXPECT_EQ(b->AsInt64(), 9);
  Scoped<TquFields> notAField;
  EXPECT_THROW(b->Assign(&notAField), EConvertError);
  EXPECT_THROW(b->Assign(nullptr), EConvertError);
}

TEST(quFieldsTest, StreamsAreNotImplemented) {
  auto f = New<TquField>();
  Scoped<TMemoryStream> stream;
  Scoped<TquFields> list;
  // Loading and saving raise the same message for a field and for a list, also through IFields.
  EXPECT_EQ(MessageOf([&] { f->LoadFromStream(stream); }), u"Not implemented yet");
  EXPECT_EQ(MessageOf([&] { f->SaveToStream(stream); }), u"Not implemented yet");
  EXPECT_EQ(MessageOf([&] { list.LoadFromStream(stream); }), u"Not implemented yet");
  EXPECT_EQ(MessageOf([&] { list.AsIFields()->SaveToStream(stream); }), u"Not implemented yet");
}

// ---- field lists ---------------------------------------------------------------------------------

TEST(quFieldsTest, AddItemSplitsAtTheFirstSeparator) {
  struct Case {
    String Line, Separator;
    bool TrimIt;
    String Name, Value;
  };
  const Case cases[] = {
      {u"  Host :  example:8080  ", u":", true, u"Host", u"example:8080"},
      {u"  Host :  example:8080  ", u":", false, u"Host", u"  example:8080  "},
      {u"no separator here", u":", true, u"", u"no separator here"},
      {u"a=b=c", u"=", true, u"a", u"b=c"},
      {u"k::v", u"::", false, u"k", u":v"},  // the value starts after the first character
  };
  for (const Case& c : cases) {
    Scoped<TquFields> list;
    // The line is split at the first occurrence of the separator. With TrimIt, both name and value
    // are trimmed. Without a separator, the name is empty and the whole line is the value. The
    // value is always stored as text.
    TquField* item = list.AddItem(c.Line, c.Separator, c.TrimIt);
    EXPECT_EQ(item->Name(), c.Name);
    EXPECT_EQ(item->AsString(), c.Value);
    EXPECT_EQ(item->Value().VarType(), varUString);
  }
}

TEST(quFieldsTest, DuplicateNamesFirstOneWins) {
  Scoped<TquFields> list;
  // Add keeps both items. FindField, Values, Put and IndexOfName, all ignoring case, reach the
  // first one; Put with a new name appends an item.
  TquField* first = list.Add(u"Name", u"1");
  TquField* second = list.Add(u"NAME", u"2");
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.FindField(u"name"), first);
  EXPECT_EQ(list.Values(u"name").AsString(), u"1");
  EXPECT_EQ(list.Put(u"name", u"3"), first);
  EXPECT_EQ(first->AsString(), u"3");
  EXPECT_EQ(second->AsString(), u"2");
  EXPECT_EQ(list.IndexOfName(u"nAmE"), 0);
  EXPECT_EQ(list.Put(u"new", u"4")->Name(), u"new");
  EXPECT_EQ(list.Count(), 3);
}

TEST(quFieldsTest, RemoveByNameFindByNameExists) {
  Scoped<TquFields> list;
  list.Add(u"a", u"1");
  list.Add(u"b", u"2");
  // RemoveByName reports whether an item went. After that, FieldByName raises, Field gives null,
  // and an access wrapping that null reads 0.
  EXPECT_FALSE(list.RemoveByName(u"zz"));
  EXPECT_EQ(list.Count(), 2);
  EXPECT_TRUE(list.RemoveByName(u"A"));
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Items(0)->Name(), u"b");
  EXPECT_TRUE(list.Exists(u"B"));
  EXPECT_FALSE(list.IsExists(u"a"));
  EXPECT_EQ(MessageOf([&] { list.FieldByName(u"a"); }), u"Field \"a\" not found");
  EXPECT_EQ(list.Field(u"a"), nullptr);
  EXPECT_EQ(TquFieldAccess(list.Field(u"a")).AsInteger(), 0);
}

TEST(quFieldsTest, ToStringJoinsWithCarriageReturns) {
  Scoped<TquFields> list;
  // Each item is written as "name=value" followed by "\r", the last one too. A null value writes
  // nothing after "=", and an empty list gives "".
  EXPECT_EQ(list.ToString(), u"");
  list.Add(u"a", u"1");
  list.Add(u"b", u"");
  list.Add(u"c", u"x")->Clear();
  EXPECT_EQ(list.ToString(), u"a=1\rb=\rc=\r");
  EXPECT_EQ(list.Items(0)->FullString(), u"a=1");
  // GetNameValue puts the given separator between name and value.
  EXPECT_EQ(list.Items(0)->GetNameValue(u": "), u"a: 1");
}

TEST(quFieldsTest, ValuesByNameKeepTheWrittenKind) {
  Scoped<TquFields> list;
  // A missing name reads as unassigned. SetValues adds the item when it is missing and keeps the
  // variant's kind; writing again changes the same item's kind.
  EXPECT_TRUE(list.Values(u"missing").IsEmpty());
  list.SetValues(u"n", Variant(int64_t(7)));
  list.SetValues(u"d", Variant::FromDate(45000));
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Values(u"N").VarType(), varInt64);
  EXPECT_EQ(list.Values(u"d").VarType(), varDate);
  list.SetValues(u"n", Variant(u"x"));  // the same item, now a text
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Values(u"n").VarType(), varUString);
}

TEST(quFieldsTest, CleanNullsEveryItemClearFreesThem) {
  Scoped<TquFields> list;
  list.Add(u"a", u"1");
  list.SetValues(u"b", Variant(2.5));
  list.Add(u"c", u"");
  // Clean keeps all three items and nulls each one; Clear then frees them.
  list.Clean();
  ASSERT_EQ(list.Count(), 3);
  for (TquField* item : list) EXPECT_TRUE(item->IsNull());
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(quFieldsTest, FieldsInterface) {
  Scoped<TquFields> list;
  list.Add(u"a", u"1");
  IFields* fields = nullptr;
  // QueryInterface returns 0 and the same pointer as AsIFields. GetValues through it ignores case,
  // and GetIField gives null for a missing name.
  EXPECT_EQ(list.QueryInterface(fields), 0);
  ASSERT_EQ(fields, list.AsIFields());
  EXPECT_EQ(fields->GetCount(), 1);
  EXPECT_EQ(fields->GetValues(u"A").AsString(), u"1");
  EXPECT_EQ(fields->GetIField(u"a"), static_cast<IField*>(list.Items(0)));
  EXPECT_EQ(fields->GetIField(u"b"), nullptr);
}

TEST(quFieldsTest, PublishedPropertiesInOrder) {  // registered at start-up (RegisterBase)
  // Properties are listed in published order, with FullString read-only. Setting AsBoolean to 1
  // through the property stores the integer 1, so FullString gives "n=1".
  const TClassInfo* info = ClassInfoOf<TquField>();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->ClassParent()->ClassName(), u"TquCustomField");
  std::vector<String> names;
  for (const TPropInfo* p : info->Properties()) names.push_back(p->Name());
  const std::vector<String> expected{u"Value",        u"IsNull",       u"AsVariant",    u"AsString",
                                     u"AsAnsiString", u"AsTrimString", u"AsNullString", u"AsInteger",
                                     u"AsInt64",      u"AsDouble",     u"AsBoolean",    u"AsCurrency",
                                     u"AsDate",       u"AsTime",       u"AsDateTime",   u"AsText",
                                     u"AsHex",        u"Name",         u"FullString"};
  EXPECT_EQ(names, expected);
  EXPECT_FALSE(info->FindProperty(u"FullString")->HasSetter());
  EXPECT_EQ(info->FindProperty(u"AsDate")->DateKind(), dkDate);

  auto f = New<TquField>();
  SetStrProp(*f, *info->FindProperty(u"Name"), u"n");
  SetOrdProp(*f, *info->FindProperty(u"AsBoolean"), 1);
  EXPECT_EQ(GetStrProp(*f, *info->FindProperty(u"FullString")), u"n=1");
  EXPECT_EQ(EnumInfo<TquDataType>()->NameOf(dtUUID), u"dtUUID");
}
