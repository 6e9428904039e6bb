// Hash lists: buckets and chains, the last-found cache, enumeration, the ELF hash, the string set,
// and the KRN hash list whose items load back under their keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "framework/Framework.h"
#include "framework/zelClasses.h"
#include "framework/zelClasses_hash.h"
#include "framework/zelKRN.h"
#include "platform/RttiBuilder.h"

using namespace vantrel;

namespace {

// An item keyed by an integer that counts how often its key is asked for.
class THashedInt : public TzelHashItem {
 public:
  explicit THashedInt(int32_t key, int32_t* keyReads = nullptr) : FKey(key), FKeyReads(keyReads) {}
  Variant Key() const override {
    if (FKeyReads) ++*FKeyReads;
    return Variant(FKey);
  }
  int32_t IntKey() const { return FKey; }

 private:
  int32_t FKey;
  int32_t* FKeyReads;
};

// Integers hash to themselves.
class THashedIntList : public TzelHashList {
 public:
  using TzelHashList::TzelHashList;

 protected:
  uint32_t DoHashOf(const Variant& key) const override { return key.AsUInt32(); }
};

class TNoKeyItem : public TzelHashItem {};

std::vector<int32_t> ProcessOrder(TzelHashList& list) {
  std::vector<int32_t> keys;
  list.Process([&](TObject* item, TObject*) { keys.push_back(static_cast<THashedInt*>(item)->IntKey()); },
               nullptr);
  return keys;
}

std::vector<int32_t> EnumerationOrder(TzelHashList& list) {
  std::vector<int32_t> keys;
  for (list.First(); !list.Eof(); list.Next())
    keys.push_back(static_cast<THashedInt*>(list.Current())->IntKey());
  return keys;
}

// The procedure of Process deletes the item it is given, and others: the walk gives every item
// that is still in the list once and never touches a freed one.
TEST(ZelHashList, ProcessSurvivesAProcedureThatDeletesItems) {
  Scoped<THashedIntList> list(7);
  for (int32_t key = 0; key < 30; ++key) list.Add(New<THashedInt>(key));  // chains of four and five
  std::vector<int32_t> given;
  list.Process(
      [&](TObject* item, TObject*) {
        const int32_t key = static_cast<THashedInt*>(item)->IntKey();
        given.push_back(key);
        list.Delete(Variant(key));                    // the item itself
        if (key >= 7) list.Delete(Variant(key - 7));  // the next one in its chain (newest first)
        list.Delete(Variant(key + 14));               // one in the chain already walked
        list.Add(New<THashedInt>(key + 100));         // a new one: not given
      },
      nullptr);
  for (const int32_t key : given) {
    EXPECT_LT(key, 30);
    EXPECT_EQ(std::count(given.begin(), given.end(), key - 7), 0) << key;  // deleted before its turn
  }
  EXPECT_FALSE(given.empty());
  EXPECT_EQ(list.Count(), static_cast<int32_t>(given.size()));  // only the added ones are left
  // A procedure that clears the list ends the walk.
  int calls = 0;
  list.Process(
      [&](TObject*, TObject*) {
        ++calls;
        list.Clear();
      },
      nullptr);
  EXPECT_EQ(calls, 1);
}

TEST(ZelHashList, NewListAndBadSizes) {
  Scoped<THashedIntList> list;
  EXPECT_EQ(list.Size(), 1023u);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(list.AutoCheck());
  list.First();
  EXPECT_TRUE(list.Eof());
  EXPECT_EQ(list.EnumItems()->Count(), 0);
  try {
    Scoped<THashedIntList> none(0u);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Size = 0 !");
  }
  // No hashing in the base, no key in an item class: the abstract error, and nothing changes.
  Scoped<TzelHashList> base;
  EXPECT_THROW(base.Add(New<THashedInt>(1)), EAbstractError);
  EXPECT_THROW(base.Find(Variant(1)), EAbstractError);
  EXPECT_EQ(base.Count(), 0);
  EXPECT_THROW(list.Add(New<TNoKeyItem>()), EAbstractError);
  EXPECT_EQ(list.Count(), 0);
}

TEST(ZelHashList, ChainsCacheAndRemoval) {
  Scoped<THashedIntList> list;
  int32_t reads = 0;
  TzelHashItem* five = list.Add(New<THashedInt>(5, &reads));
  TzelHashItem* other = list.Add(New<THashedInt>(1028, &reads));
  list.Add(New<THashedInt>(7));
  EXPECT_EQ(five->Hash(), 5u);
  EXPECT_EQ(other->Next(), five) << "the newest item heads its chain";
  EXPECT_EQ(ProcessOrder(list), (std::vector<int32_t>{1028, 5, 7}));
  EXPECT_EQ(EnumerationOrder(list), (std::vector<int32_t>{1028, 5, 7}));

  reads = 0;
  EXPECT_EQ(list.Find(Variant(5)), five);  // walks past 1028
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(list.Find(Variant(5)), five);  // from the cache: one key read for the test
  EXPECT_EQ(reads, 3);
  EXPECT_EQ(list.Find(Variant(6)), nullptr);  // clears the cache
  reads = 0;
  EXPECT_EQ(list.Find(Variant(5)), five);
  EXPECT_EQ(reads, 2);

  EXPECT_EQ(list.Extract(Variant(2051)), nullptr);  // bucket 5 holds others
  EXPECT_EQ(list.Count(), 3);
  list.Delete(Variant(5));  // the item the last Find gave
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Find(Variant(5)), nullptr);
  EXPECT_FALSE(list.IsExist(Variant(5)));
  EXPECT_TRUE(list.IsExist(Variant(1028)));

  Owned<TzelHashItem> taken = list.Extract(Variant(1028));
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(list.Count(), 1);

  // An equal key added again shadows the older item until it is removed.
  TzelHashItem* older = list.Add(New<THashedInt>(9));
  TzelHashItem* newer = list.Add(New<THashedInt>(9));
  EXPECT_EQ(list.Find(Variant(9)), newer);
  list.Delete(Variant(9));
  EXPECT_EQ(list.Find(Variant(9)), older);
}

TEST(ZelHashList, EnumerationPositionsAndDeletes) {
  Scoped<THashedIntList> list(4u);
  for (int32_t key : {0, 4, 1, 3, 7}) list.Add(New<THashedInt>(key));
  EXPECT_EQ(EnumerationOrder(list), (std::vector<int32_t>{4, 0, 1, 7, 3}));

  list.SetCurrent(list.Find(Variant(1)));
  EXPECT_EQ(list.CurrentPos(), 2u);
  list.Next();
  EXPECT_EQ(static_cast<THashedInt*>(list.Current())->IntKey(), 7);
  list.SetCurrent(nullptr);
  EXPECT_EQ(list.CurrentPos(), 0u);

  // Deleting the current item lets the walk go on with what followed it.
  std::vector<int32_t> seen;
  for (list.First(); !list.Eof(); list.Next()) {
    const int32_t key = static_cast<THashedInt*>(list.Current())->IntKey();
    seen.push_back(key);
    if (key == 4 || key == 0 || key == 3) list.Delete(Variant(key));
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{4, 0, 1, 7, 3}));
  EXPECT_EQ(EnumerationOrder(list), (std::vector<int32_t>{1, 7}));

  Owned<TzelHashItems> items = list.EnumItems();
  ASSERT_EQ(items->Count(), 2);
  EXPECT_FALSE(items->OwnsObjects());
  items.reset();
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(EnumerationOrder(list), (std::vector<int32_t>{1, 7}));

  list.First();
  list.Clear();
  EXPECT_TRUE(list.Eof());
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Find(Variant(1)), nullptr);
}

TEST(ZelHashList, ElfHash) {
  EXPECT_EQ(ElfHash("ABC", 3), 0x4563u);
  const uint8_t ab[] = {0x41, 0x00, 0x42, 0x00};
  EXPECT_EQ(ElfHash(ab, 4), 0x41420u);
  EXPECT_EQ(ElfHashString(u"AB"), 0x41420u);
  EXPECT_EQ(ElfHashString(u""), 0u);
  EXPECT_EQ(ElfHash("ABC", 0), 0u);
  // Long input keeps the hash below 2^28.
  String longText(1000, u'\uFFFF');
  EXPECT_LT(ElfHashString(longText), 0x10000000u);
  EXPECT_EQ(ElfHashString(longText),
            ElfHash(reinterpret_cast<const uint8_t*>(String(2000, u'\xFFFF').data()), 0) +
                ElfHash(std::vector<uint8_t>(2000, 0xFF).data(), 2000));
}

TEST(ZelStringHashList, TextsWithoutRegardToCase) {
  Scoped<TzelStringHashList> set;
  set.Add(u"Ankara");
  set.Add(u"ANKARA");
  set.Add(u"\u00C7ay");
  EXPECT_TRUE(set.Exists(u"ANKARA"));
  EXPECT_TRUE(set.Exists(u"ankara"));
  EXPECT_TRUE(set.Exists(u"\u00E7AY"));
  EXPECT_FALSE(set.Exists(u"Izmir"));
  EXPECT_EQ(set.Count(), 2);
}

// ---- the KRN hash list ----

class TKeyedEntry : public TzelHashItem {
 public:
  const String& Name() const { return FName; }
  void SetName(const String& value) { FName = value; }
  int32_t Size() const { return FSize; }
  void SetSize(int32_t value) { FSize = value; }
  Variant Key() const override { return Variant(FName); }

 private:
  String FName;
  int32_t FSize = 0;
};

class TKeyedEntries : public TKRNHashList {
 protected:
  Owned<TzelHashItem> DoCreateItem(StringView className, StringView) override {
    if (className != u"TKeyedEntry") return nullptr;
    return New<TKeyedEntry>();
  }
};

void RegisterKeyedEntries() {
  RegisterClass<TKeyedEntry>(u"TKeyedEntry")
      .Property(u"Name", &TKeyedEntry::Name, &TKeyedEntry::SetName)
      .Property(u"Size", &TKeyedEntry::Size, &TKeyedEntry::SetSize);
  RegisterClass<TKeyedEntries, TKRNHashList>(u"TKeyedEntries");
}
const bool kKeyedEntriesRegistered = AddRegistration(&RegisterKeyedEntries);  // runs at start-up

TEST(ZelKRNHashList, ItemsLoadBackUnderTheirKeys) {
  Scoped<TKeyedEntries> list;
  for (const auto& [name, size] :
       std::vector<std::pair<String, int32_t>>{{u"beta", 2}, {u"alpha", 1}, {u"gamma", 3}}) {
    auto entry = New<TKeyedEntry>();
    entry->SetName(name);
    entry->SetSize(size);
    list.Add(std::move(entry));
  }
  const String text = list.AsString();
  Scoped<TKeyedEntries> loaded;
  loaded.SetAsString(text);
  ASSERT_EQ(loaded.Count(), 3) << std::string(text.begin(), text.end());
  for (const auto& [name, size] :
       std::vector<std::pair<String, int32_t>>{{u"alpha", 1}, {u"beta", 2}, {u"gamma", 3}}) {
    auto* entry = static_cast<TKeyedEntry*>(loaded.Find(Variant(name)));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Size(), size);
    EXPECT_EQ(entry->Hash(), ElfHashString(name));
  }
  EXPECT_EQ(loaded.AsString(), text);
}

}  // namespace
