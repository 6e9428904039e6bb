#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/Collections.h"
#include "platform/Sets.h"

using namespace vantrel;

namespace {

const char* KindName(TCollectionNotification action) {
  static const char* const names[] = {"cnAdding",    "cnAdded",    "cnExtracting",
                                      "cnExtracted", "cnDeleting", "cnRemoved"};
  return names[action];
}

using TLog = std::vector<std::string>;

// An item that writes its freeing into the log; reading Name() after it was freed fails under ASan.
class TItem : public TObject {
 public:
  TItem(std::string name, TLog* log) : FName(std::move(name)), FLog(log) {}
  ~TItem() override { FLog->push_back("free " + FName); }
  const std::string& Name() const { return FName; }

 private:
  std::string FName;
  TLog* FLog;
};

// An owning list whose hook and event both log, the hook first (like a subclass that calls the
// inherited notification after its own work).
class TLoggedList : public TObjectList<TItem> {
 public:
  TLoggedList(TLog* log, bool owns) : TObjectList<TItem>(owns), FLog(log) {
    OnNotify = [this](TObject*, TItem* item, TCollectionNotification action) {
      const std::string what = std::string(KindName(action)) + " " + item->Name();
      FLog->push_back("event " + what);
      if (what == FailAt) throw Exception(u"event failed");
    };
  }
  std::string FailAt;  // "<kind> <name>" makes the event raise there

 protected:
  void Notify(TItem* item, TCollectionNotification action) override {
    const std::string what = std::string(KindName(action)) + " " + item->Name();
    FLog->push_back("hook " + what);
    TObjectList<TItem>::Notify(item, action);
  }

 private:
  TLog* FLog;
};

class ObjectListTest : public ::testing::Test {
 protected:
  Owned<TItem> Make(const std::string& name) { return New<TItem>(name, &log); }
  TLog Take() {
    TLog out;
    out.swap(log);
    return out;
  }
  TLog log;
};

TEST_F(ObjectListTest, NotificationOrderAndOwnership) {
  Owned<TLoggedList> list = New<TLoggedList>(&log, true);
  Owned<TItem> ownedA = Make("a");
  TItem* a = ownedA.get();
  EXPECT_EQ(list->Add(std::move(ownedA)), 0);
  EXPECT_EQ(Take(), (TLog{"hook cnAdding a", "event cnAdding a", "hook cnAdded a", "event cnAdded a"}));
  list->Insert(0, Make("b"));
  Take();

  // Extract hands the item over without freeing it.
  Owned<TItem> extracted = list->Extract(a);
  EXPECT_EQ(extracted.get(), a);
  EXPECT_EQ(Take(), (TLog{"hook cnExtracting a", "event cnExtracting a", "hook cnExtracted a",
                          "event cnExtracted a"}));
  EXPECT_EQ(list->Extract(a), nullptr);  // no longer there: nothing notified
  EXPECT_TRUE(log.empty());

  // Delete: hooks and event run before the owning list frees the item.
  list->Delete(0);
  EXPECT_EQ(Take(), (TLog{"hook cnDeleting b", "event cnDeleting b", "hook cnRemoved b", "event cnRemoved b",
                          "free b"}));
  EXPECT_EQ(list->Count(), 0);

  // Replacing an item: the old one is removed (and freed), the new one added.
  list->Add(Make("c"));
  Take();
  Owned<TItem> ownedD = Make("d");
  TItem* d = ownedD.get();
  list->SetItems(0, std::move(ownedD));
  EXPECT_EQ(Take(),
            (TLog{"hook cnDeleting c", "event cnDeleting c", "hook cnAdding d", "event cnAdding d",
                  "hook cnRemoved c", "event cnRemoved c", "free c", "hook cnAdded d", "event cnAdded d"}));
  EXPECT_EQ(list->Items(0), d);

  // Remove gives the index it had; freeing the list clears it with the subclass's hook.
  Owned<TItem> ownedE = Make("e");
  TItem* e = ownedE.get();
  list->Add(std::move(ownedE));
  Take();
  EXPECT_EQ(list->Remove(e), 1);
  EXPECT_EQ(list->Remove(e), -1);
  Take();
  list.reset();
  EXPECT_EQ(Take(), (TLog{"hook cnDeleting d", "event cnDeleting d", "hook cnRemoved d", "event cnRemoved d",
                          "free d"}));
  extracted.reset();
  EXPECT_EQ(Take(), (TLog{"free a"}));
}

TEST_F(ObjectListTest, ClearNotifiesInListOrderAndViewsFreeNothing) {
  {
    Scoped<TLoggedList> list(&log, true);
    list.Add(Make("a"));
    list.Add(Make("b"));
    Take();
    list.Clear();
    EXPECT_EQ(Take(), (TLog{"hook cnDeleting a", "event cnDeleting a", "hook cnDeleting b",
                            "event cnDeleting b", "hook cnRemoved a", "event cnRemoved a", "free a",
                            "hook cnRemoved b", "event cnRemoved b", "free b"}));
  }
  Scoped<TItem> a("a", &log), b("b", &log);
  {
    // A list that does not own its objects holds views: they come in through Adopt, Owned<T>
    // is refused (nothing stored, the object freed with its Owned<T>), Extract hands nothing over.
    Scoped<TLoggedList> list(&log, false);
    list.Adopt(&a);
    list.AdoptAt(0, &b);
    try {
      list.Add(Make("c"));
      ADD_FAILURE() << "a list of views took an owned object";
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), u"The list does not own its objects");
    }
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Extract(&b), nullptr);
    list.Adopt(&b);
    list.Delete(0);
    Take();
  }
  EXPECT_EQ(Take(),
            (TLog{"hook cnDeleting b", "event cnDeleting b", "hook cnRemoved b", "event cnRemoved b"}));
}

// A hook that raises before the item is stored leaves it with the caller's Owned<T>, which frees
// it: nothing leaks and nothing is freed twice (ASan checks both).
TEST_F(ObjectListTest, RaisingEvents) {
  Scoped<TLoggedList> list(&log, true);
  list.Add(Make("a"));
  list.FailAt = "cnAdding b";
  EXPECT_THROW(list.Add(Make("b")), Exception);
  EXPECT_EQ(list.Count(), 1);  // unchanged
  EXPECT_EQ(log.back(), "free b");
  list.FailAt = "cnAdding c";
  EXPECT_THROW(list.SetItems(0, Make("c")), Exception);
  EXPECT_EQ(log.back(), "free c");
  EXPECT_EQ(list.Items(0)->Name(), "a");

  // At cnAdded the item is stored already: the list owns it, the raise passes on.
  list.FailAt = "cnAdded d";
  EXPECT_THROW(list.Insert(0, Make("d")), Exception);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Items(0)->Name(), "d");
  // At cnExtracted the item has left: the caller gets nothing, the item is freed.
  list.FailAt = "cnExtracted d";
  Take();
  EXPECT_THROW(list.Extract(list.Items(0)), Exception);
  EXPECT_EQ(log.back(), "free d");
  EXPECT_EQ(list.Count(), 1);

  list.FailAt = "cnDeleting a";
  EXPECT_THROW(list.Delete(0), Exception);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_THROW(list.Clear(), Exception);
  EXPECT_EQ(list.Count(), 1);

  // At cnRemoved the item has left the list: it is freed even though the event raises.
  list.FailAt = "cnRemoved a";
  Take();
  EXPECT_THROW(list.Delete(0), Exception);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(log.back(), "free a");
}

TEST_F(ObjectListTest, ClearFreesEveryItemWhenAnEventRaises) {
  Scoped<TLoggedList> list(&log, true);
  list.Add(Make("a"));
  list.Add(Make("b"));
  list.Add(Make("c"));
  list.FailAt = "cnRemoved a";
  Take();
  EXPECT_THROW(list.Clear(), Exception);
  EXPECT_EQ(list.Count(), 0);
  TLog frees;
  for (const auto& line : log)
    if (line.rfind("free ", 0) == 0) frees.push_back(line);
  EXPECT_EQ(frees, (TLog{"free a", "free b", "free c"}));
}

// Teardown cannot pass a hook's raise on: the items are still notified and freed.
TEST_F(ObjectListTest, DestructionFreesEveryItemWhenEventsRaise) {
  {
    Scoped<TObjectList<TItem>> list;
    list.Add(Make("a"));
    list.Add(Make("b"));
    list.OnNotify = [](TObject*, TItem*, TCollectionNotification) { throw Exception(u"event failed"); };
  }
  EXPECT_EQ(Take(), (TLog{"free a", "free b"}));
  {
    Scoped<TObjectDictionary<String, TItem*>> dic(TDictionaryOwnerships{doOwnsValues});
    dic.Add(u"x", Make("x"));
    dic.OnKeyNotify = [](TObject*, const String&, TCollectionNotification) { throw Exception(u"key"); };
    dic.OnValueNotify = [](TObject*, TItem*, TCollectionNotification) { throw Exception(u"value"); };
  }
  EXPECT_EQ(Take(), (TLog{"free x"}));
}

TEST(List, OutOfRangeRaisesArgumentOutOfRange) {
  Scoped<TList<int>> list;
  list.Add(1);
  list.Add(2);
  Scoped<TList<int>> empty;
  const std::vector<std::function<void()>> calls = {
      [&] { list.Items(-1); },         [&] { list.Items(2); },       [&] { list.SetItems(2, 0); },
      [&] { list.Insert(3, 0); },      [&] { list.Insert(-1, 0); },  [&] { list.Delete(2); },
      [&] { list.DeleteRange(1, 2); }, [&] { list.Exchange(0, 2); }, [&] { list.Move(-1, 0); },
      [&] { empty.First(); },          [&] { empty.Last(); },
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    try {
      calls[i]();
      ADD_FAILURE() << "call " << i << " did not raise";
    } catch (const EArgumentOutOfRangeException& e) {
      EXPECT_EQ(e.Message(), u"Argument out of range") << "call " << i;
    }
  }
  EXPECT_EQ(list.Count(), 2);
}

TEST(List, ReorderingSearchAndEnumeration) {
  int notified = 0;  // before the list: its destruction notifies too
  Scoped<TList<int>> list;
  for (int v : {5, 3, 9, 3, 1}) list.Add(v);
  list.OnNotify = [&](TObject*, int, TCollectionNotification) { ++notified; };

  auto items = [&] { return std::vector<int>(list.begin(), list.end()); };
  list.Move(0, 3);
  EXPECT_EQ(items(), (std::vector<int>{3, 9, 3, 5, 1}));
  list.Move(4, 1);
  EXPECT_EQ(items(), (std::vector<int>{3, 1, 9, 3, 5}));
  list.Exchange(0, 4);
  EXPECT_EQ(items(), (std::vector<int>{5, 1, 9, 3, 3}));
  list.Sort([](int a, int b) { return b - a; });
  EXPECT_EQ(items(), (std::vector<int>{9, 5, 3, 3, 1}));
  list.Sort();
  EXPECT_EQ(items(), (std::vector<int>{1, 3, 3, 5, 9}));
  EXPECT_EQ(notified, 0);  // reordering notifies nothing

  EXPECT_EQ(list.IndexOf(3), 1);
  EXPECT_EQ(list.LastIndexOf(3), 2);
  EXPECT_EQ(list.IndexOfItem(7, FromEnd), -1);
  EXPECT_EQ(list.RemoveItem(3, FromEnd), 2);
  EXPECT_EQ(list.First(), 1);
  EXPECT_EQ(list.Last(), 9);
  EXPECT_EQ(notified, 2);  // cnDeleting and cnRemoved of the removed 3
  list.DeleteRange(0, 2);
  EXPECT_EQ(items(), (std::vector<int>{5, 9}));
}

// ---- dictionaries -------------------------------------------------------------------------------

TEST(Dictionary, AccessAndErrors) {
  Scoped<TDictionary<String, int>> dic;
  dic.Add(u"one", 1);
  dic.Add(u"two", 2);
  try {
    dic.Add(u"one", 3);
    ADD_FAILURE() << "duplicate key accepted";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), u"Duplicates not allowed");
  }
  try {
    dic.Items(u"three");
    ADD_FAILURE() << "missing key answered";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), u"Item not found");
  }
  EXPECT_THROW(dic.SetItems(u"three", 3), EListError);
  EXPECT_EQ(dic.Items(u"one"), 1);
  int value = -1;
  EXPECT_FALSE(dic.TryGetValue(u"ONE", value));  // keys compare by code unit
  EXPECT_EQ(value, -1);
  EXPECT_TRUE(dic.TryGetValue(u"two", value));
  EXPECT_EQ(value, 2);
  dic.AddOrSetValue(u"two", 22);
  dic.AddOrSetValue(u"three", 3);
  EXPECT_EQ(dic.Count(), 3);
  EXPECT_TRUE(dic.ContainsKey(u"three"));
  EXPECT_TRUE(dic.ContainsValue(22));
  dic.Remove(u"one");
  dic.Remove(u"absent");
  auto keys = dic.Keys();
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<String>{u"three", u"two"}));
  auto values = dic.Values();
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<int>{3, 22}));
  const auto pair = dic.ExtractPair(u"two");
  EXPECT_EQ(pair.Key, u"two");
  EXPECT_EQ(pair.Value, 22);
  EXPECT_EQ(dic.ExtractPair(u"two").Value, 0);
  int sum = 0;
  for (const auto& entry : dic) sum += entry.second;
  EXPECT_EQ(sum, 3);
}

TEST(Dictionary, Capacity) {
  Scoped<TDictionary<int, bool>> dic(64);
  EXPECT_EQ(dic.Capacity(), 64);
  for (int i = 0; i < 10; ++i) dic.Add(i, true);
  EXPECT_EQ(dic.Capacity(), 64);
  dic.Clear();
  dic.SetCapacity(32);  // what a shrinking reset does
  EXPECT_EQ(dic.Capacity(), 32);
  for (int i = 0; i < 40; ++i) dic.Add(i, true);
  EXPECT_GE(dic.Capacity(), 40);
  EXPECT_THROW(dic.SetCapacity(39), EArgumentOutOfRangeException);
}

TEST(Dictionary, KeyAndValueNotifications) {
  Scoped<TDictionary<String, int>> dic;
  TLog log;
  dic.OnKeyNotify = [&](TObject*, const String& key, TCollectionNotification action) {
    log.push_back(std::string("key ") + KindName(action) + " " + StringToUtf8(key));
  };
  dic.OnValueNotify = [&](TObject*, int value, TCollectionNotification action) {
    log.push_back(std::string("value ") + KindName(action) + " " + std::to_string(value));
  };
  dic.Add(u"k", 1);
  dic.AddOrSetValue(u"k", 2);
  dic.AddOrSetValue(u"k", 2);  // same value: nothing
  dic.ExtractPair(u"k");
  dic.Add(u"m", 3);
  dic.Remove(u"m");
  EXPECT_EQ(log,
            (TLog{"key cnAdding k",     "value cnAdding 1",     "key cnAdded k",     "value cnAdded 1",
                  "value cnDeleting 1", "value cnAdding 2",     "value cnRemoved 1", "value cnAdded 2",
                  "key cnExtracting k", "value cnExtracting 2", "key cnExtracted k", "value cnExtracted 2",
                  "key cnAdding m",     "value cnAdding 3",     "key cnAdded m",     "value cnAdded 3",
                  "key cnDeleting m",   "value cnDeleting 3",   "key cnRemoved m",   "value cnRemoved 3"}));
}

TEST(ObjectDictionary, OwnsValues) {
  TLog log;
  auto item = [&](const char* name) { return New<TItem>(name, &log); };
  auto dic = New<TObjectDictionary<String, TItem*>>(TDictionaryOwnerships{doOwnsValues});
  // The event sees the value alive: it runs before the value is freed.
  dic->OnValueNotify = [&](TObject*, TItem* value, TCollectionNotification action) {
    if (action == cnRemoved) log.push_back("removed " + value->Name());
  };
  dic->Add(u"x", item("a"));
  dic->AddOrSetValue(u"x", item("b"));
  EXPECT_EQ(log, (TLog{"removed a", "free a"}));
  dic->Add(u"y", item("c"));
  dic->Remove(u"y");
  EXPECT_EQ(log, (TLog{"removed a", "free a", "removed c", "free c"}));
  // A duplicate key is refused before anything is stored: the value goes with its Owned<>.
  EXPECT_THROW(dic->Add(u"x", item("dup")), EListError);
  EXPECT_EQ(log.back(), "free dup");
  EXPECT_THROW(dic->SetItems(u"absent", item("none")), EListError);
  EXPECT_EQ(log.back(), "free none");
  log.clear();
  Owned<TItem> kept = dic->ExtractPair(u"x").Value;
  EXPECT_EQ(kept->Name(), "b");
  EXPECT_EQ(dic->ExtractPair(u"x").Value, nullptr);
  dic->Add(u"z", item("d"));
  dic.reset();
  EXPECT_EQ(log, (TLog{"removed d", "free d"}));
}

TEST(ObjectDictionary, OwnsKeysAndValues) {
  TLog log;
  {
    Scoped<TObjectDictionary<TItem*, TItem*>> dic(TDictionaryOwnerships{doOwnsKeys, doOwnsValues});
    Owned<TItem> key = New<TItem>("key", &log);
    dic.Add(key.get(), New<TItem>("value", &log));
    dic.Remove(key.release());  // the dictionary adopted the key when the entry was stored
    EXPECT_EQ(log, (TLog{"free key", "free value"}));
    dic.Add(New<TItem>("k2", &log).release(), New<TItem>("v2", &log));  // adopted: see above
  }
  EXPECT_EQ(log.size(), 4u);
  {
    // Values held as views: only AdoptValue stores them; ExtractPair hands nothing over.
    Scoped<TObjectDictionary<String, TItem*>> views(TDictionaryOwnerships{});
    Scoped<TItem> plain("plain", &log);
    views.AdoptValue(u"p", &plain);
    try {
      views.Add(u"q", New<TItem>("refused", &log));
      ADD_FAILURE() << "a dictionary of views took an owned value";
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), u"The dictionary does not own its values");
    }
    EXPECT_EQ(log.back(), "free refused");
    EXPECT_EQ(views.ExtractPair(u"p").Value, nullptr);
    EXPECT_EQ(views.Count(), 0);
  }
  {
    Scoped<TObjectDictionary<TItem*, TItem*>> dic(TDictionaryOwnerships{doOwnsValues});
    Scoped<TItem> key("plain", &log);
    dic.Add(&key, New<TItem>("v3", &log));
    dic.Clear();
    EXPECT_EQ(log.back(), "free v3");
  }
  using TIntDic = TObjectDictionary<int, TItem*>;
  EXPECT_THROW(TIntDic(TDictionaryOwnerships{doOwnsKeys}), EInvalidCast);
}

// ---- sets ---------------------------------------------------------------------------------------

enum TTestKind { tkNone, tkText, tkNumber, tkDate, tkBlob };
using TTestKinds = TSet<TTestKind>;

TEST(Set, AlgebraAndEnumeration) {
  TTestKinds a{tkText, tkDate};
  TTestKinds b{tkDate, tkBlob};
  EXPECT_TRUE(a.Contains(tkText));
  EXPECT_FALSE(a.Contains(tkNumber));
  EXPECT_EQ(a + b, (TTestKinds{tkText, tkDate, tkBlob}));
  EXPECT_EQ(a - b, (TTestKinds{tkText}));
  EXPECT_EQ(a * b, (TTestKinds{tkDate}));
  EXPECT_EQ(a + tkNone, (TTestKinds{tkNone, tkText, tkDate}));
  EXPECT_TRUE(TTestKinds{tkDate} <= a);
  EXPECT_FALSE(b <= a);
  EXPECT_TRUE(a >= TTestKinds{});
  a.Include(tkNumber).Exclude(tkText).Exclude(tkBlob);
  EXPECT_EQ(a.Count(), 2);
  std::vector<TTestKind> members(a.begin(), a.end());
  EXPECT_EQ(members, (std::vector<TTestKind>{tkNumber, tkDate}));
  EXPECT_TRUE(TTestKinds{}.IsEmpty());

  TSet<TTestKind, 4> small;
  EXPECT_THROW(small.Include(tkBlob), ERangeError);  // ordinal 4 does not fit
  EXPECT_FALSE(small.Contains(tkBlob));
  TSet<int8_t> bytes{0, 127};
  EXPECT_THROW(bytes.Include(-1), ERangeError);
  EXPECT_EQ(bytes.Count(), 2);
}

}  // namespace
