// Parameter bags: names without regard to case, the line text form, typed values, counting and
// objects carried through handles.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "framework/zelClasses.h"
#include "framework/zelClasses_params.h"
#include "platform/DateTime.h"

using namespace vantrel;

namespace {

// Splits the text at each CR LF and sorts the pieces, so a test does not depend on the order in
// which the bag lists its items. Text that does not end in CR LF leaves a tail that is not
// returned; the check below flags it. For "a=1\r\nb=2\r\n", start ends at 10, which equals the
// size, and the result is {"a=1", "b=2"}.
std::vector<String> SortedLines(const String& text) {
  std::vector<String> lines;
  std::size_t start = 0;
  // Each search starts just past the previous CR LF, since start moves two past the found
  // position.
  for (std::size_t at; (at = text.find(u"\r\n", start)) != String::npos; start = at + 2)
    lines.push_back(text.substr(start, at - start));
  // An empty text passes, because start stays 0.
  EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Collects the name of each item that Process hands to the callback, sorted. The callback's second
// argument and the one passed to Process are both nullptr here.
std::vector<String> ProcessedNames(const Ref<IMiscParams>& params) {
  std::vector<String> names;
  params->Process([&](TObject* item, TObject*) { names.push_back(static_cast<TParamItem*>(item)->Name()); },
                  nullptr);
  std::sort(names.begin(), names.end());
  return names;
}

// Any spelling of the name finds the same item, and Name keeps the spelling that created it.
TEST(ZelParams, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
  Ref<IMiscParams> params = CreateMiscParams();
  IParamItem* width = params->Param(u"Width");
  EXPECT_EQ(params->ItemOfName(u"WIDTH"), width);
  EXPECT_EQ(params->GetParam(u"wIdTh"), width);
  EXPECT_EQ(width->Name(), u"Width");
  // Linguistic lower case, not only ASCII.
  params->Param(u"\u00C4rger")->SetAsString(u"x");
  EXPECT_EQ(params->ItemOfName(u"\u00E4RGER")->AsString(), u"x");
  // An item created without a value still appears in Text, as "Width=".
  EXPECT_EQ(SortedLines(params->Text()), (std::vector<String>{u"Width=", u"\u00C4rger=x"}));
}

// Only GetParam and Param create items; IsEmpty, IsExist and ItemOfName leave a missing name
// missing.
TEST(ZelParams, IsEmptyNeverAddsAndGetParamAddsAnEmptyItem) {
  Ref<TMiscParams> params = NewRef<TMiscParams>();
  EXPECT_TRUE(params->IsEmpty(u"Missing"));
  EXPECT_FALSE(params->IsExist(u"Missing"));
  EXPECT_EQ(params->ItemOfName(u"Missing"), nullptr);
  EXPECT_EQ(params->Count(), 0);
  // The result is discarded; only the item it adds is checked.
  params->GetParam(u"Missing");
  EXPECT_TRUE(params->IsExist(u"MISSING"));
  EXPECT_TRUE(params->IsEmpty(u"missing"));
  // Param on an existing name returns that item, so Count stays 1.
  params->Param(u"Missing")->SetAsString(u"v");
  EXPECT_FALSE(params->IsEmpty(u"missing"));
  EXPECT_EQ(params->Count(), 1);
}

// SetText adds to the existing items, so "c=3" from the factory is still there afterwards.
TEST(ZelParams, TextLinesAddToWhatIsThere) {
  Ref<IMiscParams> params = CreateMiscParamsFromText(u"c=3", u"bag");
  params->SetText(u"a=1\r\nb=2");
  EXPECT_EQ(SortedLines(params->Text()), (std::vector<String>{u"a=1", u"b=2", u"c=3"}));
  EXPECT_EQ(params->Name(), u"bag");

  // Every line end, two separators, a line without a name, a line without a separator.
  Ref<IMiscParams> mixed = CreateMiscParamsFromText(u"a=b=c\rx=1\ny=2\r\n=5\r\nlone\n", u"");
  // Only the first separator splits a line, so the value keeps "b=c".
  EXPECT_EQ(mixed->ItemOfName(u"a")->AsString(), u"b=c");
  // A lone CR and a lone LF end a line just as CR LF does.
  EXPECT_EQ(mixed->ItemOfName(u"x")->AsInteger(), 1);
  EXPECT_EQ(mixed->ItemOfName(u"y")->AsInteger(), 2);
  // The unnamed item holds the last unnamed line and is never shown.
  ASSERT_NE(mixed->ItemOfName(u""), nullptr);
  // Both "=5" and "lone" go to the unnamed item, and the later line overwrites the earlier one.
  EXPECT_EQ(mixed->ItemOfName(u"")->AsString(), u"lone");
  EXPECT_EQ(SortedLines(mixed->Text()), (std::vector<String>{u"a=b=c", u"x=1", u"y=2"}));
  // Process, EnumItems and Text all leave out the unnamed item.
  EXPECT_EQ(ProcessedNames(mixed), (std::vector<String>{u"a", u"x", u"y"}));
  EXPECT_EQ(mixed->EnumItems()->Count(), 3);
  Ref<IMiscParams> copy = CopyMiscParams(mixed, u"copy");
  // The copy drops the unnamed item; its Text is the same length because Text never showed that
  // item.
  EXPECT_FALSE(copy->IsExist(u""));
  EXPECT_EQ(copy->Text().size(), mixed->Text().size());

  Ref<IMiscParams> one = CreateMiscParams();
  one->Param(u"Width")->SetAsInteger(10);
  // A single item still ends with CR LF.
  EXPECT_EQ(one->Text(), u"Width=10\r\n");
}

// The string list's own separator, ':' here, splits each line, so the '=' stays in the value.
TEST(ZelParams, StringsSplitAtTheListsSeparator) {
  Scoped<TStringList> lines;
  lines.SetNameValueSeparator(u':');
  lines.Add(u"Host:db=1");
  lines.Add(u"noseparator");
  Ref<IMiscParams> params = CreateMiscParamsFromStrings(&lines, u"conn");
  EXPECT_EQ(params->ItemOfName(u"host")->AsString(), u"db=1");
  // A line without the separator goes to the unnamed item, as with text.
  EXPECT_EQ(params->ItemOfName(u"")->AsString(), u"noseparator");
  EXPECT_EQ(params->Name(), u"conn");
  // A null list gives an empty bag rather than an error.
  EXPECT_EQ(CreateMiscParamsFromStrings(nullptr, u"n")->Text(), u"");
}

TEST(ZelParams, TypedValuesAsText) {
  Ref<IMiscParams> params = CreateMiscParams();
  IParamItem* item = params->Param(u"v");
  // Pairs a write into the shared item with the text that AsString must then return.
  struct Case {
    std::function<void()> write;
    const char16_t* text;
  };
  // Currency shows its scaled value divided by 10000, so 12500 shows as "1.25". A date-time shows
  // as Unix seconds, and 0 shows as empty text.
  const Case cases[] = {
      {[&] { item->SetAsBoolean(true); }, u"True"},
      {[&] { item->SetAsBoolean(false); }, u"False"},
      {[&] { item->SetAsInteger(-42); }, u"-42"},
      {[&] { item->SetAsInt64(9007199254740993LL); }, u"9007199254740993"},
      {[&] { item->SetAsDouble(0.5); }, u"0.5"},
      {[&] { item->SetAsDouble(1234567.25); }, u"1234567.25"},
      {[&] { item->SetAsCurrency(Currency::FromScaled(12500)); }, u"1.25"},
      {[&] { item->SetAsDateTime(0); }, u""},
      {[&] { item->SetAsDateTime(EncodeDate(1970, 1, 2)); }, u"86400"},
      {[&] { item->LoadValue(TypedValue::From(int32_t(7))); }, u"7"},
      {[&] { item->LoadValue(TypedValue::From(String(u"t"))); }, u"t"},
      {[&] { item->LoadValue(TypedValue::From(true)); }, u"True"},
  };
  // Every case writes the same item, so each write replaces the value of the one before.
  for (const Case& c : cases) {
    c.write();
    EXPECT_EQ(item->AsString(), c.text);
  }
  struct Read {
    const char16_t* text;
    int32_t integer;
    double number;
  };
  // A text must parse completely: "12x" and "True" read as 0, and "2.5" reads as 0 as an integer
  // but as 2.5 as a double.
  const Read reads[] = {
      {u"12x", 0, 0}, {u"12", 12, 12}, {u"", 0, 0}, {u"2.5", 0, 2.5}, {u"True", 0, 0}, {u"-3", -3, -3},
  };
  for (const Read& r : reads) {
    item->SetAsString(r.text);
    EXPECT_EQ(item->AsInteger(), r.integer)
        << std::string(r.text, r.text + std::char_traits<char16_t>::length(r.text));
    EXPECT_EQ(item->AsDouble(), r.number);
    // IsEmpty is true only for the empty text.
    EXPECT_EQ(item->IsEmpty(), r.text[0] == 0);
  }
  // "yes" reads as true and "x" as false, so True is not the only text that counts as true.
  for (const auto& [text, expected] : std::vector<std::pair<String, bool>>{
           {u"True", true}, {u"False", false}, {u"yes", true}, {u"x", false}, {u"", false}}) {
    item->SetAsString(text);
    EXPECT_EQ(item->AsBoolean(), expected);
  }
}

TEST(ZelParams, DatesReadFromNumbersByTheirForm) {
  Ref<IMiscParams> params = CreateMiscParams();
  IParamItem* item = params->Param(u"When");
  struct Case {
    const char16_t* text;
    TDateTime expected;
  };
  // An integer is read as Unix seconds, any other number as the date value itself, and ISO form is
  // accepted with either a blank or 'T' between date and time.
  const Case cases[] = {
      {u"", 0},
      {u"86400", EncodeDate(1970, 1, 2)},                                   // integer: Unix seconds
      {u"0", EncodeDate(1970, 1, 1)},                                       // still Unix seconds
      {u"45000.5", 45000.5},                                                // another number: itself
      {u"2024-01-31 12:30:00", EncodeDateTime(2024, 1, 31, 12, 30, 0, 0)},  // ISO
      {u"2024-01-31T06:00:00", EncodeDateTime(2024, 1, 31, 6, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    item->SetAsString(c.text);
    EXPECT_DOUBLE_EQ(item->AsDateTime(), c.expected);
  }
  item->SetAsDateTime(EncodeDateTime(2024, 1, 31, 12, 30, 0, 0));
  // Writing a date-time stores it as Unix seconds, in the same form that "86400" is read above.
  EXPECT_EQ(item->AsString(), u"1706704200");
  // A time alone lies on the default date; impossible parts raise, and so does a text that is
  // no date-time at all (it does not read as 1899-12-30).
  item->SetAsString(u"12:30");
  EXPECT_DOUBLE_EQ(item->AsDateTime(), EncodeTime(12, 30, 0, 0));
  item->SetAsString(u"2024-13-45");
  // Month 13 and day 45 make the conversion throw.
  EXPECT_THROW(item->AsDateTime(), Exception);
  // Each text must raise Exception with exactly this message; ADD_FAILURE records a failure when
  // nothing is thrown.
  for (const char16_t* text : {u"not a date", u"2024-01", u"x:y", u"2024-01-31 noon", u"-"}) {
    // Adds the text being tried to any failure reported inside the loop.
    SCOPED_TRACE(StringToUtf8(text));
    item->SetAsString(text);
    try {
      (void)item->AsDateTime();
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), u"Not valid DateTime");
    }
  }
}

// A procedure may clear the bag or refill it while the walk goes on: it is given only items
// that are still there, never a freed one.
TEST(ZelParams, ProcessSurvivesAProcedureThatChangesTheBag) {
  Ref<IMiscParams> params = CreateMiscParamsFromText(u"a=1\nb=2\nc=3\nd=4", u"");
  int calls = 0;
  // The first call clears the bag, so the walk finds nothing more and the callback runs once.
  params->Process(
      [&](TObject* item, TObject*) {
        ++calls;
        EXPECT_FALSE(static_cast<TParamItem*>(item)->Name().empty());
        params->Clear();  // frees every item, the one given among them
      },
      nullptr);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(params->EnumItems()->Count(), 0);

  // Cleared and given again under the same names: each name is looked up anew.
  params->SetText(u"a=1\nb=2\nc=3");
  // Each call clears the bag and refills it under the same names, so the walk finds every later
  // name again, now holding "x".
  std::vector<String> seen;
  params->Process(
      [&](TObject* item, TObject*) {
        seen.push_back(static_cast<TParamItem*>(item)->GetAsString());
        params->Clear();
        params->SetText(u"a=x\nb=x\nc=x");
      },
      nullptr);
  // Only the first value was read before any refill, so it is not checked.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1], u"x");
  EXPECT_EQ(seen[2], u"x");
}

TEST(ZelParams, MergeAssignAndFactories) {
  Ref<IMiscParams> params = CreateMiscParamsFromText(u"a=1\nb=2", u"");
  // Merging nullptr leaves the bag as it was.
  params->Merge(nullptr);
  EXPECT_EQ(SortedLines(params->Text()), (std::vector<String>{u"a=1", u"b=2"}));

  Ref<IMiscParams> other = CreateMiscParamsFromText(u"B=20\nc=3", u"");
  // "B" matches the existing "b": the value becomes 20 but the spelling "b" stays, and "c" is
  // added.
  params->Merge(other);
  EXPECT_EQ(SortedLines(params->Text()), (std::vector<String>{u"a=1", u"b=20", u"c=3"}));
  params->Merge(params);  // merging a bag into itself changes nothing
  EXPECT_EQ(SortedLines(params->Text()), (std::vector<String>{u"a=1", u"b=20", u"c=3"}));

  // AssignParams replaces the whole content, so the names now take the other bag's spelling "B".
  params->AssignParams(other);
  EXPECT_EQ(SortedLines(params->Text()), (std::vector<String>{u"B=20", u"c=3"}));
  params->AssignParams(params);
  EXPECT_EQ(SortedLines(params->Text()), (std::vector<String>{u"B=20", u"c=3"}));
  // Assigning nullptr empties the bag.
  params->AssignParams(nullptr);
  EXPECT_EQ(params->Text(), u"");

  // Names and values pair by position; "Extra" has no value and is not added.
  Ref<IMiscParams> arrays = CreateMiscParamsFromArrays(
      {u"Id", u"Name", u"Extra"}, {TypedValue::From(int32_t(5)), TypedValue::From(String(u"Ali"))}, u"arr");
  EXPECT_EQ(SortedLines(arrays->Text()), (std::vector<String>{u"Id=5", u"Name=Ali"}));
  EXPECT_EQ(arrays->Name(), u"arr");

  Ref<IMiscParams> copy = CopyMiscParams(arrays, u"copy");
  arrays->Param(u"Id")->SetAsInteger(6);
  // The copy does not share items with its source.
  EXPECT_EQ(copy->ItemOfName(u"id")->AsInteger(), 5);
  EXPECT_EQ(CopyMiscParams(nullptr, u"empty")->Text(), u"");

  // EnumItems hands back a list the caller owns; an index past the end throws EListError.
  Owned<TMiscParamsList> list = copy->EnumItems();
  ASSERT_EQ(list->Count(), 2);
  std::vector<String> names{list->Items(0)->Name(), list->Items(1)->Name()};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<String>{u"Id", u"Name"}));
  EXPECT_THROW(list->Get(2), EListError);
}

TEST(ZelParams, ReferenceCountIsObservable) {
  Ref<IMiscParams> params = CreateMiscParams();
  EXPECT_EQ(params->GetRefCount(), 1);
  {
    Ref<IMiscParams> second = params;
    EXPECT_EQ(params->GetRefCount(), 2);
    // Invoke hands out one more reference, which raises the count to 3.
    auto* bag = static_cast<TMiscParams*>(params.Get());
    Ref<IMiscParams> third = bag->Invoke();
    EXPECT_EQ(params->GetRefCount(), 3);
  }
  // Leaving the block releases second and third.
  EXPECT_EQ(params->GetRefCount(), 1);

  // A bag still referenced cannot be freed by an owner.
  auto owned = New<TMiscParams>();
  // An object made by New starts at a count of 0 and is held by the Owned pointer.
  EXPECT_EQ(owned->GetRefCount(), 0);
  owned->AddRef();
  // Free throws while the count is above zero and leaves both the object and the pointer in place.
  EXPECT_THROW(Free(owned), EInvalidPointer);
  EXPECT_NE(owned, nullptr);
  EXPECT_EQ(owned->GetRefCount(), 1);
  // Give the reference back without the count reaching zero through Release.
  TMiscParams* raw = owned.get();
  (void)owned.release();  // the count's last Release frees it now
  raw->Release();
}

// Objects travel as handles: a number written as text never becomes a pointer.
TEST(ZelParams, ObjectsTravelThroughHandles) {
  Ref<IMiscParams> params = CreateMiscParams();
  auto object = New<TzelNameObject>();
  IParamItem* item = params->Param(u"Session");
  // The item stores a handle as text, not the pointer.
  item->SetAsObject(object.get());
  EXPECT_EQ(item->AsObject(), object.get());
  const String handle = item->AsString();
  item->SetAsObject(object.get());
  // Setting the same live object again reuses its handle.
  EXPECT_EQ(item->AsString(), handle) << "one handle per live object";

  params->Param(u"Other")->LoadValue(TypedValue::From(object.get()));
  EXPECT_EQ(params->ItemOfName(u"Other")->AsObject(), object.get());
  // A copy keeps the handle text, and the handle still resolves, including through a lookup with a
  // different case.
  EXPECT_EQ(CopyMiscParams(params, u"")->ItemOfName(u"session")->AsObject(), object.get());

  // The address itself, or any other number, is no handle.
  const String address = IntToStr(static_cast<int64_t>(reinterpret_cast<intptr_t>(object.get())));
  // The real address, numbers that are not handles, and non-numbers all resolve to nullptr.
  for (const String& text : {address, String(u"999999999"), String(u"-1"), String(u"0"), String(u"x")}) {
    item->SetAsString(text);
    EXPECT_EQ(item->AsObject(), nullptr);
  }
  item->SetAsObject(nullptr);
  // A null object is written as "0".
  EXPECT_EQ(item->AsString(), u"0");
  EXPECT_EQ(item->AsObject(), nullptr);

  item->SetAsString(handle);
  // Frees the object while the item still holds its handle.
  object.reset();
  EXPECT_EQ(item->AsObject(), nullptr) << "a freed object is not handed out";
}

}  // namespace
