// zelClasses (hash lists): TzelHashList, a chained hash table of items keyed by a variant, and the
// ELF hash functions.
//
// The list owns its items. Add puts an item at the head of its bucket's chain without looking
// for an equal key (so a newer item shadows an older one in Find until it is removed); Find
// answers a repeated look-up of the same key from the last-found cache. The bucket count is fixed
// at construction (1023 by default). The hashing of a key is left to a subclass (DoHashOf); the
// base raises the platform's abstract error, as does an item class without a Key.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/tavClasses.h"
#include "framework/zelClasses.h"
#include "platform/Variant.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SzelHashSizeZero = u"Size = 0 !";
}  // namespace msg

// The enumeration callback of hash lists: the item and the caller's data.
using TzelEnumProc = std::function<void(TObject* item, TObject* data)>;

class TzelHashList;
class TzelHashItems;

class TzelHashItem : public TzelInterfacedObject {
 public:
  uint32_t Hash() const { return FHash; }
  TzelHashItem* Next() const { return FNext; }
  // The item's key; every item class supplies it (the base raises the abstract error).
  virtual Variant Key() const;

 private:
  friend class TzelHashList;
  uint32_t FHash = 0;
  TzelHashItem* FNext = nullptr;
};

// The items of a hash list in enumeration order; the list does not own them.
class TzelHashItems : public TzelObjectList<TzelHashItem> {
 public:
  TzelHashItems() : TzelObjectList<TzelHashItem>(false) {}
  ~TzelHashItems() override;
};

class TzelHashList : public TzelInterfacedObject {
 public:
  static constexpr uint32_t kDefaultSize = 1023;

  // Raises Exception "Size = 0 !" for no buckets.
  explicit TzelHashList(uint32_t size = kDefaultSize);
  ~TzelHashList() override;
  // Frees the items while the list is whole.
  void BeforeDestruction() noexcept override;

  uint32_t Size() const { return static_cast<uint32_t>(FBuckets.size()); }
  int32_t Count() const { return FCount; }

  uint32_t HashOf(const Variant& key) const { return DoHashOf(key); }
  // Takes the item over and puts it at the head of its bucket's chain, then Added.
  TzelHashItem* Add(Owned<TzelHashItem> item);
  TzelHashItem* Find(const Variant& key);
  bool IsExist(const Variant& key) { return Find(key) != nullptr; }
  // Unlinks the first item of the key's chain with that key and hands it over; nullptr when none.
  Owned<TzelHashItem> Extract(const Variant& key);
  void Delete(const Variant& key) { (void)Extract(key); }
  // Calls proc(item, data) bucket by bucket, each chain from its head (newest first), for the
  // items there were when the walk began; an item the procedure deleted is not given, an item
  // it added is not given either.
  virtual void Process(const TzelEnumProc& proc, TObject* data);
  // Frees every item. The enumeration ends (Current nil) and starts again with First.
  virtual void Clear();

  // Enumeration in Process order: First, then Next until Eof. Deleting the current item moves
  // Current back to the item before it in its chain (or before its bucket), so Next goes on with
  // the items after it.
  void First();
  void Next() { FCurrent = NextOf(FCurrentPos, FCurrent); }
  bool Eof() const { return FCurrent == nullptr; }
  TzelHashItem* Current() const { return FCurrent; }
  // Positions the enumeration at `item` (nil: back to the first bucket).
  void SetCurrent(TzelHashItem* item);
  uint32_t CurrentPos() const { return FCurrentPos; }
  // A new list, the caller's, of every item in Process order; it does not own them.
  Owned<TzelHashItems> EnumItems();
  // Kept for callers; nothing reads it.
  bool AutoCheck() const { return FAutoCheck; }
  void SetAutoCheck(bool value) { FAutoCheck = value; }

 protected:
  virtual uint32_t BucketOfItem(const TzelHashItem& item) const { return item.Hash() % Size(); }
  virtual uint32_t BucketOfKey(const Variant& key) const { return HashOf(key) % Size(); }
  // The hash of a key; the base raises the abstract error.
  virtual uint32_t DoHashOf(const Variant& key) const;
  // Whether an item's key answers a look-up of `key`: in the base, equal values (the last-found
  // cache: the same value, VarSameValue). A subclass that hashes another form of the key compares
  // that form.
  virtual bool SameKey(const Variant& itemKey, const Variant& key, bool cached) const;
  // The enumeration step: the next item of `current`'s chain, else the head of the next bucket
  // that has one from `pos` on (pos moves past it); nil when the buckets are exhausted.
  virtual TzelHashItem* NextOf(uint32_t& pos, TzelHashItem* current) const;
  virtual void Added(TzelHashItem* /*item*/) {}

 private:
  void FreeItems() noexcept;
  // The item is linked in the bucket's chain (compared by address only: it may be freed).
  bool InChain(uint32_t bucket, const TzelHashItem* item) const;

  std::vector<TzelHashItem*> FBuckets;  // chain heads, owned through the chains
  TzelHashItem* FLastFind = nullptr;
  TzelHashItem* FCurrent = nullptr;
  uint32_t FCurrentPos = 0;
  int32_t FCount = 0;
  bool FAutoCheck = true;
};

// A set of texts compared without regard to letter case (stored by their linguistic lower case).
class TzelStringHashList : public TDictionaryEx<String, bool> {
 public:
  void Add(StringView text);
  bool Exists(StringView text) const;
};

// The ELF hash of `len` bytes; 0 for none.
uint32_t ElfHash(const void* data, int64_t len);
// The ELF hash of the text's UTF-16LE bytes; 0 for the empty text.
uint32_t ElfHashString(StringView s);

}  // namespace vantrel
