// Base objects and owning lists: hook order, dictionary keys, values by name, sorting.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "base/quClasses.h"

using namespace vantrel;

namespace {

using Log = std::vector<String>;

// An item that records its end and the setter calls made on it.
class TRecItem : public TquNameValueObject {
 public:
  using TquNameValueObject::TquNameValueObject;
  // The end is logged only when a log is attached; items from Make share the list's log, so their
  // frees show up between the list's own events in one sequence.
  ~TRecItem() override {
    if (FLog) FLog->push_back(u"free:" + Name());
  }
  // The base setter runs first, so the name is already stored when the call is recorded;
  // construction also passes through here, as the create test expects.
  void SetName(const String& value) override {
    TquNameValueObject::SetName(value);
    Calls.push_back(u"SetName:" + value);
  }
  void SetValue(const String& value) override {
    TquNameValueObject::SetValue(value);
    Calls.push_back(u"SetValue:" + value);
  }
  // Setter calls and Created, in the order they happened; checked by the create and CreateFrom
  // test.
  Log Calls;
  // Not owned. An item that outlives the list must have this cleared before it is freed, or its
  // destructor would write to the list's log.
  Log* FLog = nullptr;

 protected:
  // Recorded after the setters, which is the order construction is expected to follow.
  void Created() override { Calls.push_back(u"Created"); }
};

// Records the list's hooks and the platform notifications; hands its log to every item added.
class TRecList : public TquNameValueObjectList<TRecItem> {
 public:
  TRecList(int32_t dicSize, bool owns = true) : TquNameValueObjectList<TRecItem>(dicSize, owns) {
    // The names are indexed by the action's ordinal, so their order must follow the notification
    // enumeration, from cnAdding to cnRemoved.
    OnNotify = [this](TObject*, TRecItem* item, TCollectionNotification action) {
      static const char16_t* names[] = {u"cnAdding",    u"cnAdded",    u"cnExtracting",
                                        u"cnExtracted", u"cnDeleting", u"cnRemoved"};
      Events.push_back(String(names[action]) + u":" + item->Name());
    };
  }
  // The item is made with an empty value. When Mirror is set, its end goes there, so a free that
  // happens while the list is destroyed lands in a vector that outlives the list.
  Owned<TRecItem> Make(const String& name) {
    Owned<TRecItem> item = New<TRecItem>(name, u"");
    item->FLog = Mirror ? Mirror : &Events;
    return item;
  }
  Log Events;
  Log* Mirror = nullptr;  // also receives Removing, and the items' ends, when set
  // When true, Created adds an item named "early". This checks that items added during Created are
  // not keyed.
  bool AddInCreated = false;

 protected:
  // Logged to both logs, so the destructor test can still see Removing after the list's own Events
  // is gone.
  void Removing(TRecItem* item) override {
    Events.push_back(u"Removing:" + item->Name());
    if (Mirror) Mirror->push_back(u"Removing:" + item->Name());
  }
  void Added(TRecItem* item) override { Events.push_back(u"Added:" + item->Name()); }
  // Runs from AfterConstruction. Here the item goes through Add(name, value), not through Make.
  void Created() override {
    if (AddInCreated) Add(u"early", u"1");
  }
  // Used by QuickSort. Ordering by name gives ascending names, for example "d" before "e".
  int32_t Compare(TRecItem* l, TRecItem* r) override { return CompareStr(l->Name(), r->Name()); }
};

// Events is cleared after the items are added, so each case compares only the events of its own
// change.
Owned<TRecList> MakeList(int32_t dicSize, std::initializer_list<const char16_t*> names) {
  auto list = New<TRecList>(dicSize);
  for (auto name : names) list->Add(list->Make(name));
  list->Events.clear();
  return list;
}

// A list that does not override Compare.
class TPlainList : public TquObjectList<TquNamedObject> {};

// For a replace, cnDeleting of the old item and cnAdding of the new one come before the old item's
// removal. Clear sends every cnDeleting first and then removes and frees the items in order.
// Extract never frees.
TEST(quObjectList, NotificationOrderOfEachChange) {
  struct Case {
    const char* what;
    std::function<void(TRecList&)> change;
    Log events;
  };
  const std::vector<Case> cases = {
      {"add", [](TRecList& l) { l.Add(l.Make(u"c")); }, {u"cnAdding:c", u"cnAdded:c", u"Added:c"}},
      {"insert", [](TRecList& l) { l.Insert(0, l.Make(u"c")); }, {u"cnAdding:c", u"cnAdded:c", u"Added:c"}},
      {"delete",
       [](TRecList& l) { l.Delete(0); },
       {u"cnDeleting:a", u"Removing:a", u"cnRemoved:a", u"free:a"}},
      {"remove",
       [](TRecList& l) { l.Remove(l.GetItem(1)); },
       {u"cnDeleting:b", u"Removing:b", u"cnRemoved:b", u"free:b"}},
      {"extract",
       [](TRecList& l) {
         Owned<TRecItem> out = l.Extract(l.GetItem(0));
         // The extracted item is freed when the lambda ends, so its log is cleared first and no
         // "free:a" is expected.
         out->FLog = nullptr;
       },
       {u"cnExtracting:a", u"Removing:a", u"cnExtracted:a"}},
      {"replace",
       [](TRecList& l) { l.SetItem(0, l.Make(u"c")); },
       {u"cnDeleting:a", u"cnAdding:c", u"Removing:a", u"cnRemoved:a", u"free:a", u"cnAdded:c", u"Added:c"}},
      {"clear",
       [](TRecList& l) { l.Clear(); },
       {u"cnDeleting:a", u"cnDeleting:b", u"Removing:a", u"cnRemoved:a", u"free:a", u"Removing:b",
        u"cnRemoved:b", u"free:b"}},
  };
  for (const auto& c : cases) {
    // Each change runs without a dictionary (size 0) and with one (size 8); the events must be the
    // same both ways.
    for (int32_t dicSize : {0, 8}) {
      SCOPED_TRACE(std::string(c.what) + " dic " + std::to_string(dicSize));
      auto list = MakeList(dicSize, {u"a", u"b"});
      c.change(*list);
      EXPECT_EQ(list->Events, c.events);
    }
  }
}

// Freeing the list clears it while it is whole: the subclass's Removing sees every item before it
// is freed, with and without the dictionary.
TEST(quObjectList, FreeingTheListRunsTheSubclassHooks) {
  for (int32_t dicSize : {0, 8}) {
    SCOPED_TRACE("dic " + std::to_string(dicSize));
    Log outside;
    auto list = New<TRecList>(dicSize);
    list->Mirror = &outside;
    list->Add(list->Make(u"a"));
    list->Add(list->Make(u"b"));
    // Freeing the list destroys Events, so the expected order is read from outside: Removing and
    // then free, item by item.
    list.reset();
    EXPECT_EQ(outside, (Log{u"Removing:a", u"free:a", u"Removing:b", u"free:b"}));
  }
}

TEST(quObjectList, PeekFirstLastAndIndexes) {
  auto list = MakeList(0, {u"a", u"b"});
  EXPECT_EQ(list->Peek(1)->Name(), u"b");
  // Peek past the end gives null, but a negative index raises; GetItem raises for any index out of
  // range.
  EXPECT_EQ(list->Peek(2), nullptr);
  EXPECT_THROW(list->Peek(-1), EArgumentOutOfRangeException);
  EXPECT_THROW(list->GetItem(2), EArgumentOutOfRangeException);
  EXPECT_EQ(list->First()->Name(), u"a");
  EXPECT_EQ(list->Last()->Name(), u"b");
  list->Clear();
  EXPECT_EQ(list->First(), nullptr);
  EXPECT_EQ(list->Last(), nullptr);
  EXPECT_FALSE(list->GetEnumerator()->MoveNext());
}

// IndexOfObject gives -1 for a plain TquObject and for nullptr. QueryInterface to the list's own
// type returns 0 and yields the list; IInterface gives E_NOINTERFACE.
TEST(quObjectList, IndexOfObjectOnlyFindsItemsOfTheListsClass) {
  auto list = New<TquObjectList<TquNamedObject>>();
  Owned<TquNamedObject> owned = New<TquNamedObject>();
  TquNamedObject* named = owned.get();
  list->Add(New<TquNamedObject>());
  list->Add(std::move(owned));
  auto plain = New<TquObject>();
  EXPECT_EQ(list->IndexOfObject(named), 1);
  EXPECT_EQ(list->IndexOfObject(plain.get()), -1);
  EXPECT_EQ(list->IndexOfObject(nullptr), -1);
  TquObjectList<TquNamedObject>* self = nullptr;
  EXPECT_EQ(list->QueryInterface(self), 0);
  EXPECT_EQ(self, list.get());
  IInterface* counted = nullptr;
  EXPECT_EQ(list->QueryInterface(counted), E_NOINTERFACE);
}

TEST(quObjectList, EnumeratorWalksInOrder) {
  auto list = MakeList(0, {u"a", u"b", u"c"});
  String seen;
  auto e = list->GetEnumerator();
  while (e->MoveNext()) seen += e->Current()->Name();
  EXPECT_EQ(seen, u"abc");
}

TEST(quObjectList, QuickSortAndSortRangeMoveWithoutNotifications) {
  // SortRange reverses the order of the three items at indexes 1 to 3: "d b e a c b" becomes "d e
  // b a c b". QuickSort then uses the overridden Compare, keeps both "b" items and sends no
  // notification.
  auto list = MakeList(0, {u"d", u"b", u"e", u"a", u"c", u"b"});
  auto names = [&] {
    String s;
    for (auto* item : *list) s += item->Name();
    return s;
  };
  list->SortRange(1, 3, [](TRecItem* l, TRecItem* r) { return CompareStr(r->Name(), l->Name()); });
  EXPECT_EQ(names(), u"debacb");
  list->QuickSort();
  EXPECT_EQ(names(), u"abbcde");
  EXPECT_TRUE(list->Events.empty());
}

TEST(quObjectList, CompareWithoutOverrideRaisesOnFirstComparison) {
  // With one item, QuickSort never compares. With two, the default Compare raises ENotImplemented,
  // named by the class and the method.
  Scoped<TPlainList> list;
  list.Add(New<TquNamedObject>());
  EXPECT_NO_THROW(list.QuickSort());  // one item: nothing compared
  list.Add(New<TquNamedObject>());
  try {
    list.QuickSort();
    FAIL() << "no exception";
  } catch (const ENotImplemented& e) {
    EXPECT_EQ(e.Message(), u"TPlainList.Compare");
  }
}

TEST(quNamedObjectList, FindByNameWithAndWithoutDictionary) {
  struct Case {
    int32_t dicSize;
    const char16_t* asked;
    const char16_t* found;  // nullptr: nothing
  };
  // The dictionary keys by linguistic lower case; the scan compares ASCII letters only.
  const Case cases[] = {
      {8, u"abc", u"ABC"},  {0, u"abc", u"ABC"}, {8, u"ABC", u"ABC"}, {8, u"äbc", u"ÄBC"},
      {0, u"äbc", nullptr}, {0, u"", nullptr},   {8, u"x", nullptr},  {0, u"x", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.asked) + " dic " + std::to_string(c.dicSize));
    // For each case, IndexOfName must agree with IndexOf of the item Find returned, or be -1 when
    // nothing is found.
    auto list = MakeList(c.dicSize, {u"first", u"ABC", u"ÄBC"});
    EXPECT_EQ(list->HasDictionary(), c.dicSize > 0);
    TRecItem* item = list->Find(c.asked);
    if (c.found) {
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->Name(), c.found);
      EXPECT_EQ(list->IndexOfName(c.asked), list->IndexOf(item));
    } else {
      EXPECT_EQ(item, nullptr);
      EXPECT_EQ(list->IndexOfName(c.asked), -1);
    }
  }
}

TEST(quNamedObjectList, DictionaryKeysFollowAddExtractAndRename) {
  auto list = MakeList(8, {u"Alpha", u"Beta"});
  // Find ignores case: "alpha" finds "Alpha".
  TRecItem* alpha = list->Find(u"alpha");
  ASSERT_NE(alpha, nullptr);

  // Extract drops the key and hands the item back unfreed. Its log is cleared so its later end is
  // not recorded.
  Owned<TRecItem> out = list->Extract(alpha);
  out->FLog = nullptr;
  EXPECT_EQ(list->Find(u"alpha"), nullptr);
  EXPECT_EQ(out->Name(), u"Alpha");  // not freed
  EXPECT_EQ(list->Events, (Log{u"cnExtracting:Alpha", u"Removing:Alpha", u"cnExtracted:Alpha"}));

  // The key is taken when added: a later rename is not seen by the dictionary.
  TRecItem* beta = list->Find(u"beta");
  beta->SetName(u"Gamma");
  // The item is still found under its old name, "beta", and not under its new one.
  EXPECT_EQ(list->Find(u"beta"), beta);
  EXPECT_EQ(list->Find(u"gamma"), nullptr);

  // Deleting drops the key it was stored under: no key to a freed item is left.
  list->Delete(0);
  EXPECT_EQ(list->Find(u"beta"), nullptr);
  // Alpha was extracted earlier, so deleting index 0 empties the list.
  EXPECT_EQ(list->Count(), 0);

  // Of two equally named items the last added is found; removing the other keeps it findable.
  Owned<TRecItem> ownedFirst = list->Make(u"dup");
  Owned<TRecItem> ownedSecond = list->Make(u"DUP");
  TRecItem* first = ownedFirst.get();
  TRecItem* second = ownedSecond.get();
  list->Add(std::move(ownedFirst));
  list->Add(std::move(ownedSecond));
  // Both items key to the same lower-case name; the second one added, "DUP", holds the key.
  EXPECT_EQ(list->Find(u"Dup"), second);
  list->Remove(first);
  EXPECT_EQ(list->Find(u"Dup"), second);
  list->Remove(second);
  EXPECT_EQ(list->Find(u"Dup"), nullptr);
}

TEST(quNamedObjectList, ItemsAddedInCreatedStayOutOfTheDictionary) {
  // AfterConstruction is called here, so Created adds "early". It is counted, but neither Find nor
  // GetValues sees it.
  auto list = New<TRecList>(8);
  list->AddInCreated = true;
  list->AfterConstruction();
  EXPECT_EQ(list->Count(), 1);
  EXPECT_EQ(list->Find(u"early"), nullptr);
  EXPECT_EQ(list->GetValues(u"early"), u"");
}

TEST(quNameValueObjectList, SetValuesByName) {
  struct Case {
    bool autoRemove;
    const char16_t* name;
    const char16_t* value;
    const char16_t* after;  // "name=value;..." of the list afterwards
  };
  // Names match regardless of case: "X" sets x's value, and x keeps its name. With AutoRemove, an
  // empty value removes an existing item and adds no missing one. Without it, an empty value is
  // stored, and a missing name is appended.
  const Case cases[] = {
      {false, u"x", u"9", u"x=9;y=2;"},    {true, u"X", u"9", u"x=9;y=2;"},    {false, u"x", u"", u"x=;y=2;"},
      {true, u"x", u"", u"y=2;"},          {false, u"z", u"", u"x=1;y=2;z=;"}, {true, u"z", u"", u"x=1;y=2;"},
      {true, u"z", u"3", u"x=1;y=2;z=3;"},
  };
  for (const auto& c : cases) {
    for (int32_t dicSize : {0, 4}) {
      SCOPED_TRACE(StringToUtf8(c.name) + "=" + StringToUtf8(c.value) + (c.autoRemove ? " auto" : "") +
                   " dic " + std::to_string(dicSize));
      auto list = New<TRecList>(dicSize);
      list->Add(u"x", u"1");
      list->Add(u"y", u"2");
      list->AutoRemove = c.autoRemove;
      list->SetValues(c.name, c.value);
      String after;
      for (auto* item : *list) after += item->Name() + u"=" + item->Value() + u";";
      EXPECT_EQ(after, c.after);
      // GetValues must agree with Find: the found item's value, or "" when there is none.
      EXPECT_EQ(list->GetValues(c.name), list->Find(c.name) ? list->Find(c.name)->Value() : u"");
    }
  }
}

TEST(quNameValueObject, CreateRunsTheSettersBeforeCreatedAndAssignCopiesFields) {
  auto a = New<TRecItem>(u"n", u"v");
  // New runs SetName, then SetValue, then Created.
  EXPECT_EQ(a->Calls, (Log{u"SetName:n", u"SetValue:v", u"Created"}));

  // CreateFrom constructs with empty name and value, which calls the setters with "", and then
  // copies the fields through Assign.
  auto b = TquNameValueObject::CreateFrom<TRecItem>(a.get());
  EXPECT_EQ(b->Name(), u"n");
  EXPECT_EQ(b->Value(), u"v");
  EXPECT_EQ(b->Calls, (Log{u"SetName:", u"SetValue:", u"Created"}));  // Assign calls no setter

  auto plain = New<TquNamedObject>();
  try {
    // Assigning from a TquNamedObject, which is not a TquNameValueObject, raises an Exception; so
    // does nullptr.
    b->Assign(plain.get());
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Invalide assign class");
  }
  EXPECT_THROW(b->Assign(nullptr), Exception);
}

}  // namespace
