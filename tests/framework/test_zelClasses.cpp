// The framework's base objects, lists, dictionary, class list, integer list and value types.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/tavClasses_helpers.h"
#include "framework/Framework.h"
#include "framework/zelClasses.h"
#include "platform/RttiBuilder.h"

using namespace vantrel;

namespace {

// An item that records its end.
class TItem : public TzelNameObject {
 public:
  // freed may be null, in which case the item's end is not recorded.
  TItem(const String& name, std::vector<String>* freed) : FFreed(freed) { SetName(name); }
  ~TItem() override {
    if (FFreed) FFreed->push_back(Name());
  }

 private:
  // Not owned; the vector must outlive the item.
  std::vector<String>* FFreed;
};

class THookedList : public TzelObjectList<TItem> {
 public:
  // Count the hook calls, so the tests can check that Clear and QuickSort each fire their hook
  // once.
  int32_t ClearedCalls = 0, SortedCalls = 0;

 protected:
  void Cleared() override { ++ClearedCalls; }
  void Sorted() override { ++SortedCalls; }
};

// Names in list order, used to check sorting, exchanges and deletes.
std::vector<String> Names(const TzelObjectList<TItem>& list) {
  std::vector<String> names;
  for (TItem* item : list) names.push_back(item->Name());
  return names;
}

class TCreatedProbe : public TzelObject {
 public:
  bool SeenInConstructor = false, CreatedRan = false;
  // Reads CreatedRan during construction, so it stays false when Created runs only after the
  // constructor.
  TCreatedProbe() { SeenInConstructor = CreatedRan; }

 protected:
  void Created() override { CreatedRan = true; }
};

class TCounted : public TzelObject {
 public:
  int32_t Count() const { return FCount; }
  void SetCount(int32_t value) { FCount = value; }

 private:
  int32_t FCount = 0;
};

// Registers TCounted with a Count property through its getter and setter, for the property-text
// test.
void RegisterClassFixtures() {
  RegisterClass<TCounted, TzelObject>(u"TzelClassesCounted")
      .Property(u"Count", &TCounted::Count, &TCounted::SetCount);
}
// Held in a namespace-scope const so the call happens during static initialisation.
const bool kClassFixturesRegistered = AddRegistration(&RegisterClassFixtures);  // runs at start-up

}  // namespace

TEST(ZelObjects, CreatedRunsAfterTheConstructor) {
  // The test expects New to have run Created once the constructor returned.
  auto probe = New<TCreatedProbe>();
  EXPECT_FALSE(probe->SeenInConstructor);
  EXPECT_TRUE(probe->CreatedRan);
}

TEST(ZelObjectList, SortExchangeDeleteAndHooks) {
  std::vector<String> freed;
  auto list = New<THookedList>();
  // Sorting an empty list returns without calling Sorted.
  list->QuickSort([](TItem*, TItem*) { return 0; });
  EXPECT_EQ(list->SortedCalls, 0);  // an empty list is left alone
  for (const char16_t* n : {u"c", u"a", u"d", u"b"}) list->Add(New<TItem>(n, &freed));
  // The comparator returns CompareStr's sign; one sort fires Sorted once.
  list->QuickSort([](TItem* l, TItem* r) { return CompareStr(l->Name(), r->Name()); });
  EXPECT_EQ(Names(*list), (std::vector<String>{u"a", u"b", u"c", u"d"}));
  EXPECT_EQ(list->SortedCalls, 1);

  // AcceptIndex is true only for 0 through Count-1.
  EXPECT_TRUE(list->AcceptIndex(3));
  EXPECT_FALSE(list->AcceptIndex(4));
  EXPECT_FALSE(list->AcceptIndex(-1));
  // Exchanging an index with itself, or with one out of range, leaves the order unchanged.
  list->ExchangeItems(2, 2);
  list->ExchangeItems(0, list->Count());
  list->ExchangeItems(-1, 0);
  EXPECT_EQ(Names(*list), (std::vector<String>{u"a", u"b", u"c", u"d"}));
  list->ExchangeItems(0, 3);
  EXPECT_EQ(Names(*list), (std::vector<String>{u"d", u"b", u"c", u"a"}));
  Scoped<TItem> stranger(u"x", nullptr);
  // stranger is not in the list, so an exchange by pointer does nothing.
  list->ExchangeItems(list->GetItem(1), &stranger);
  list->ExchangeItems(list->GetItem(1), list->GetItem(2));
  EXPECT_EQ(Names(*list), (std::vector<String>{u"d", u"c", u"b", u"a"}));

  list->Delete(&stranger);  // absent: nothing
  Scoped<TCounted> other;
  // A TCounted cannot be a TItem, so Delete ignores it.
  list->Delete(&other);  // not even an item class: nothing
  // Deleting through a TObject pointer frees the item, which records "c".
  list->Delete(static_cast<const TObject*>(list->GetItem(1)));
  EXPECT_EQ(Names(*list), (std::vector<String>{u"d", u"b", u"a"}));
  EXPECT_EQ(freed, (std::vector<String>{u"c"}));

  // Clear frees the rest in list order, d, b, a, and calls Cleared once.
  list->Clear();
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->ClearedCalls, 1);
  EXPECT_EQ(freed, (std::vector<String>{u"c", u"d", u"b", u"a"}));
}

TEST(ZelObjectList, RemoveItemsVisitsFromTheLast) {
  std::vector<String> freed, visited;
  auto list = New<TzelObjectList<TItem>>();
  for (const char16_t* n : {u"a", u"b", u"c", u"d"}) list->Add(New<TItem>(n, &freed));
  // The callback gets remove set to false for each item. Visits run from the last index down, so a
  // removal never shifts an item not yet visited.
  list->RemoveItems([&](TItem* item, bool& remove) {
    EXPECT_FALSE(remove);
    visited.push_back(item->Name());
    remove = item->Name() == u"b" || item->Name() == u"d";
  });
  EXPECT_EQ(visited, (std::vector<String>{u"d", u"c", u"b", u"a"}));
  EXPECT_EQ(Names(*list), (std::vector<String>{u"a", u"c"}));
  // Removed items are freed at once, in visit order.
  EXPECT_EQ(freed, (std::vector<String>{u"d", u"b"}));
  list->RemoveItems([](TItem*, bool& remove) { remove = true; });
  EXPECT_EQ(list->Count(), 0);
  // The list is already empty, so all four frees came from RemoveItems.
  list.reset();
  EXPECT_EQ(freed.size(), 4u);
}

TEST(ZelObjectList, AsJsonArray) {
  auto list = New<TzelObjectList<TzelNameObject>>();
  EXPECT_EQ(list->AsJsonArray()->ToJSON(), u"[]");
  for (const char16_t* name : {u"one", u"", u"tw\"o"}) {
    auto item = New<TzelNameObject>();
    item->SetName(name);
    list->Add(std::move(item));
  }
  // An empty name is left out, giving {}, and the quote in tw"o is escaped.
  EXPECT_EQ(list->AsJsonArray()->ToJSON(), u"[{\"Name\":\"one\"},{},{\"Name\":\"tw\\\"o\"}]");
}

TEST(ZelObjectStack, PopsViewsAndFreesNothing) {
  Scoped<TItem> a(u"a", nullptr), b(u"b", nullptr);
  std::vector<String> freed;
  {
    // The stack holds pointers only; a and b belong to the test's Scoped values.
    auto stack = New<TzelObjectStack<TItem>>();
    stack->Push(&a);
    stack->Push(&b);
    EXPECT_EQ(stack->Count(), 2);
    EXPECT_EQ(stack->Peek(), &b);
    EXPECT_EQ(stack->Pop(), &b);
    EXPECT_EQ(stack->Pop(), &a);
    try {
      // Popping an empty stack raises EListError, and so does Peek.
      stack->Pop();
      ADD_FAILURE();
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), u"Unbalanced stack or queue operation");
    }
    EXPECT_THROW(stack->Peek(), EListError);
    // Still readable afterwards, which shows destroying the stack did not free a.
    stack->Push(&a);  // left on the stack at destruction
  }
  EXPECT_EQ(a.Name(), u"a");
}

TEST(ZelDictionary, DefaultsReplaceAndReset) {
  std::vector<String> freed;
  // doOwnsValues: the dictionary frees the values it replaces or drops.
  auto dic = New<TObjectDictionaryEx<String, TItem*>>(TDictionaryOwnerships{doOwnsValues});
  // A missing key gives the value type's default: nullptr here, and 0 for int32_t below.
  EXPECT_EQ(dic->GetData(u"x"), nullptr);
  dic->Reset();  // empty: nothing
  // Reset on an empty dictionary keeps capacity 0.
  EXPECT_EQ(dic->Capacity(), 0);
  dic->SetData(u"x", New<TItem>(u"x1", &freed));
  dic->SetData(u"y", New<TItem>(u"y1", &freed));
  dic->SetData(u"x", New<TItem>(u"x2", &freed));
  EXPECT_EQ(dic->GetData(u"x")->Name(), u"x2");
  // Replacing x frees x1 at once.
  EXPECT_EQ(freed, (std::vector<String>{u"x1"}));
  for (int i = 0; i < 20; ++i) dic->SetData(IntToStr(i), New<TItem>(IntToStr(i), &freed));
  const int32_t capacity = dic->Capacity();
  dic->Reset();
  EXPECT_EQ(dic->Count(), 0);
  // Reset frees the values and halves the capacity.
  EXPECT_EQ(dic->Capacity(), capacity / 2);
  // 23 = x1 on replacement, then x2, y1 and the 20 numbered items on Reset.
  EXPECT_EQ(freed.size(), 23u);

  auto values = New<TObjectDictionaryEx<String, int32_t>>(TDictionaryOwnerships{});
  EXPECT_EQ(values->GetData(u"none"), 0);
  values->SetData(u"a", 5);
  values->SetData(u"a", 6);
  EXPECT_EQ(values->GetData(u"a"), 6);
}

TEST(ZelClassList, ClassRecords) {
  const TClassInfo* object = ClassInfoOf<TzelObject>();
  const TClassInfo* named = ClassInfoOf<TzelNameObject>();
  ASSERT_NE(object, nullptr);
  ASSERT_NE(named, nullptr);
  auto list = New<TzelClassList>();
  // First and Last on an empty list raise EArgumentOutOfRangeException.
  EXPECT_THROW(list->First(), EArgumentOutOfRangeException);
  EXPECT_THROW(list->Last(), EArgumentOutOfRangeException);
  // Add returns the new index and accepts duplicates.
  EXPECT_EQ(list->Add(object), 0);
  EXPECT_EQ(list->Add(named), 1);
  list->Add(object);
  EXPECT_EQ(list->IndexOf(object), 0);
  // Searching from the end finds the second object entry, at 2.
  EXPECT_EQ(list->IndexOfItem(object, FromEnd), 2);
  EXPECT_EQ(list->GetItems(1), named);
  // Remove deletes the first occurrence and returns its index 0, leaving named then object.
  EXPECT_EQ(list->Remove(object), 0);
  // Extracting an absent class returns nullptr and changes nothing.
  EXPECT_EQ(list->Extract(ClassInfoOf<TCounted>()), nullptr);
  EXPECT_EQ(list->Extract(named), named);
  EXPECT_EQ(list->First(), object);
  EXPECT_EQ(list->Count(), 1);
}

TEST(ZelIntegerList, TextForms) {
  auto list = New<TzelIntegerList>();
  EXPECT_EQ(list->AsStringArray(), u"{}");
  EXPECT_EQ(list->AsCSV(), u"");

  struct Case {
    String text;
    std::vector<int32_t> expected;
  };
  // One pair of [] or {} may wrap the values, which split at commas with spaces allowed. A
  // non-number or empty item reads as 0, and without its closing bracket "{5" or "{" reads as a
  // single 0.
  const Case arrays[] = {
      {u"[7,x,9]", {7, 0, 9}}, {u"7,8", {7, 8}}, {u"", {}},     {u"{}", {}},          {u"[]", {}},
      {u"{1, 2}", {1, 2}},     {u"{5", {0}},     {u"-4", {-4}}, {u"1,,2", {1, 0, 2}}, {u"{", {0}},
  };
  for (const Case& c : arrays) {
    list->SetAsStringArray(c.text);
    EXPECT_EQ(list->AsArray(), c.expected) << StringToUtf8(c.text);
  }
  list->SetAsStringArray(u"[7,x,9]");
  // Output always uses braces and commas; the CSV form uses ';'.
  EXPECT_EQ(list->AsStringArray(), u"{7,0,9}");
  EXPECT_EQ(list->AsCSV(), u"7;0;9");
  // Adding array text appends the values and returns how many were added: 2, then 0 for "".
  EXPECT_EQ(list->Add(u"{3,4}"), 2);
  EXPECT_EQ(list->Add(u""), 0);
  EXPECT_EQ(list->AsCSV(), u"7;0;9;3;4");

  // In CSV form "a" reads as 0 and " 2" as 2.
  list->SetAsCSV(u"1;a; 2;-3");
  EXPECT_EQ(list->AsArray(), (std::vector<int32_t>{1, 0, 2, -3}));
  list->SetAsCSV(u"");
  EXPECT_EQ(list->Count(), 0);
  list->SetAsArray({5, 6});
  EXPECT_EQ(list->AsStringArray(), u"{5,6}");
}

TEST(ZelIntegerList, EditingGrowthAndClones) {
  auto list = New<TzelIntegerList>();
  EXPECT_EQ(list->Capacity(), 0);
  // The first Add raises the capacity from 0 to 256.
  EXPECT_EQ(list->Add(10), 0);
  EXPECT_EQ(list->Capacity(), 256);
  for (int32_t i = 1; i < 256; ++i) list->Add(i);
  EXPECT_EQ(list->Capacity(), 256);
  // Capacity doubles when full: 256 becomes 512 here, and 1024 becomes 2048 on the 1025th Add.
  list->Add(256);  // the 257th
  EXPECT_EQ(list->Capacity(), 512);
  while (list->Count() < 1024) list->Add(1);
  EXPECT_EQ(list->Capacity(), 1024);
  list->Add(1);
  EXPECT_EQ(list->Capacity(), 2048);
  list->Clear();
  // Clear keeps the capacity.
  EXPECT_EQ(list->Capacity(), 2048);

  EXPECT_EQ(list->Add(std::vector<int32_t>{4, -1, 5, 4, -7, 6}), 6);
  // GetItems out of range gives 0.
  EXPECT_EQ(list->GetItems(-1), 0);
  EXPECT_EQ(list->GetItems(list->Count()), 0);
  EXPECT_EQ(list->GetItems(1), -1);
  // IndexOf finds the first 4, at 0, not the one at 3.
  EXPECT_EQ(list->IndexOf(4), 0);
  EXPECT_TRUE(list->Find(6));
  EXPECT_FALSE(list->Find(9));
  // Delete by value removes the first occurrence and returns its index, or -1 when absent.
  EXPECT_EQ(list->Delete(4), 0);
  EXPECT_EQ(list->Delete(99), -1);
  EXPECT_EQ(list->AsArray(), (std::vector<int32_t>{-1, 5, 4, -7, 6}));
  // Removes -1 and -7 and returns the count left, 3.
  EXPECT_EQ(list->DeleteNegative(), 3);
  EXPECT_EQ(list->AsArray(), (std::vector<int32_t>{5, 4, 6}));
  // DeleteIndex returns the count left; an out-of-range index changes nothing and returns 2.
  EXPECT_EQ(list->DeleteIndex(1), 2);
  EXPECT_EQ(list->DeleteIndex(5), 2);
  EXPECT_EQ(list->DeleteIndex(-1), 2);
  EXPECT_EQ(list->Delete(std::vector<int32_t>{6, 8}), 2);
  EXPECT_EQ(list->AsArray(), (std::vector<int32_t>{5}));

  // Clone copies the values and the capacity into a list that changes independently.
  auto copy = list->Clone();
  EXPECT_EQ(copy->Capacity(), list->Capacity());
  copy->Add(7);
  list->Delete(5);
  EXPECT_EQ(copy->AsArray(), (std::vector<int32_t>{5, 7}));
  EXPECT_EQ(list->Count(), 0);

  std::vector<int32_t> seen;
  // FastAccess passes a lookup keyed by the list's values, and the callback runs once.
  copy->FastAccess([&](TDictionary<int32_t, bool>& lookup) {
    EXPECT_EQ(lookup.Count(), 2);
    EXPECT_TRUE(lookup.ContainsKey(7));
    EXPECT_FALSE(lookup.ContainsKey(6));
    seen.push_back(lookup.Count());
  });
  EXPECT_EQ(seen.size(), 1u);
  copy->Add(7);
  // With 7 held twice, FastAccess raises EListError.
  EXPECT_THROW(copy->FastAccess([](TDictionary<int32_t, bool>&) {}), EListError);
}

TEST(ZelValueTypes, ByteSet) {
  // Duplicates collapse, so 200, 1, 5, 5 gives 3 elements. Elements lists them in ascending order
  // with the given separator.
  TByteSet set = TByteSet::Create({200, 1, 5, 5});
  EXPECT_EQ(set.Count, 3);
  EXPECT_EQ(set.Elements(u','), u"1,5,200");
  EXPECT_TRUE(set.Has(5));
  // Excluding the absent 6 is ignored.
  set.Exclude({5, 6});
  EXPECT_EQ(set.Count, 2);
  EXPECT_EQ(set.Elements(u';'), u"1;200");
  EXPECT_EQ(TByteSet::Create(uint8_t(9)).Elements(u','), u"9");

  TByteSet full;
  full.Fill();
  // After Fill the Count field is 255, while Elements lists all 256 values from 0 to 255.
  EXPECT_EQ(full.Count, 255);
  String expected;
  for (int i = 0; i < 256; ++i) expected += (i ? u"," : u"") + IntToStr(i);
  EXPECT_EQ(full.Elements(u','), expected);

  TByteSet wrapped;
  for (int i = 0; i < 256; ++i) wrapped.Include(static_cast<uint8_t>(i));
  // Including all 256 values one by one leaves Count at 0. Elements then gives "", while ElmArray
  // still holds 256 entries.
  EXPECT_EQ(wrapped.Count, 0);
  EXPECT_EQ(wrapped.Elements(u','), u"");
  EXPECT_EQ(wrapped.ElmArray().size(), 256u);
  wrapped.Clear();
  EXPECT_TRUE(wrapped.ElmArray().empty());
  EXPECT_EQ(TByteSet().Elements(u','), u"");
}

TEST(ZelValueTypes, NullCurrency) {
  const TNullCurrency amount = Currency::FromInt(3);
  EXPECT_FALSE(amount.IsNull);
  // Currency is scaled by 10000, so 3 becomes 30000.
  EXPECT_EQ(Currency(amount).Scaled, 30000);
  EXPECT_TRUE(TNullCurrency().IsNull);

  // Only a Null variant gives IsNull; an empty Variant reads as a non-null 0.
  const TNullCurrency null = TNullCurrency::FromVariant(Null());
  EXPECT_TRUE(null.IsNull);
  EXPECT_EQ(null.Data.Scaled, 0);
  const TNullCurrency empty = TNullCurrency::FromVariant(Variant());
  EXPECT_FALSE(empty.IsNull);
  EXPECT_EQ(empty.Data.Scaled, 0);
  // 12.5 becomes 125000, and the text "2.25" becomes 22500.
  EXPECT_EQ(TNullCurrency::FromVariant(Variant(12.5)).Data.Scaled, 125000);
  EXPECT_EQ(TNullCurrency::FromVariant(Variant(u"2.25")).Data.Scaled, 22500);
}

TEST(ZelStringsHelper, AddTextKeepsANumber) {
  Scoped<TStringList> lines;
  EXPECT_EQ(TStringsHelper::AddText(lines, u"a"), 0);
  // The number is kept in the line's Objects slot; without a number the slot is nullptr.
  EXPECT_EQ(TStringsHelper::AddText(lines, u"b", 42), 1);
  EXPECT_EQ(TStringsHelper::AddText(lines, u"c", -7), 2);
  EXPECT_EQ(lines.Objects(0), nullptr);
  EXPECT_EQ(TStringsHelper::NumberOf(lines, 1), 42);
  EXPECT_EQ(TStringsHelper::NumberOf(lines, 2), -7);

  Scoped<TStringList> owning(true);
  // A list that owns its objects refuses a number and adds no line.
  EXPECT_THROW(TStringsHelper::AddText(owning, u"x", 1), EListError);
  EXPECT_EQ(owning.Count(), 0);
}

TEST(ZelProperties, ByExactName) {
  auto item = New<TzelNameObject>();
  // Property names match exactly: "name" misses, TzelObject has no Name, and a null class gives
  // false.
  EXPECT_TRUE(ClassHasProperty(ClassInfoOf<TzelNameObject>(), u"Name"));
  EXPECT_FALSE(ClassHasProperty(ClassInfoOf<TzelNameObject>(), u"name"));
  EXPECT_FALSE(ClassHasProperty(ClassInfoOf<TzelObject>(), u"Name"));
  EXPECT_FALSE(ClassHasProperty(nullptr, u"Name"));

  EXPECT_TRUE(SetPropertyText(*item, u"Name", u"caption"));
  EXPECT_EQ(item->Name(), u"caption");
  EXPECT_EQ(GetPropertyText(*item, u"Name"), u"caption");
  // Setting also matches names exactly and returns false on a miss; reading an unknown name gives
  // "".
  EXPECT_FALSE(SetPropertyText(*item, u"NAME", u"x"));
  EXPECT_EQ(GetPropertyText(*item, u"Missing"), u"");

  auto counted = New<TCounted>();
  EXPECT_TRUE(SetPropertyText(*counted, u"Count", u"12"));
  EXPECT_EQ(GetPropertyText(*counted, u"Count"), u"12");
  // Text that does not parse for the int property returns false and keeps 12.
  EXPECT_FALSE(SetPropertyText(*counted, u"Count", u"twelve"));  // the failure is swallowed
  EXPECT_EQ(counted->Count(), 12);
}
