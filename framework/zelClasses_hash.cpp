/*
 * Implements the chained hash table. Add hashes an item's key once, keeps the hash in the item and
 * links the item at the head of its bucket's chain; Find and Extract walk one chain, comparing
 * keys through SameKey. Two pointers into the chains, the last-found cache and the enumeration
 * cursor, are cleared or moved by Extract and FreeItems, so neither is left on an unlinked or
 * freed item. Process copies the item list before it calls out, and the ELF functions fold bytes
 * four bits at a time into a value below 2^28.
 */
#include "framework/zelClasses_hash.h"

namespace vantrel {

Variant TzelHashItem::Key() const { throw EAbstractError(msg::SAbstractError); }

TzelHashList::TzelHashList(uint32_t size) {
  // With no buckets, every modulo in BucketOfItem and BucketOfKey would divide by zero.
  if (size == 0) throw Exception(msg::SzelHashSizeZero);
  FBuckets.assign(size, nullptr);
}

// BeforeDestruction has already emptied every chain, so this second FreeItems finds only null
// heads and frees nothing twice.
TzelHashList::~TzelHashList() { FreeItems(); }

void TzelHashList::BeforeDestruction() noexcept {
  FreeItems();
  TzelInterfacedObject::BeforeDestruction();
}

uint32_t TzelHashList::DoHashOf(const Variant&) const { throw EAbstractError(msg::SAbstractError); }

TzelHashItem* TzelHashList::Add(Owned<TzelHashItem> item) {
  if (!item) return nullptr;
  item->FHash = HashOf(item->Key());  // may raise: nothing has changed then
  // The bucket comes from the stored hash, so Extract finds the item only if BucketOfKey of its
  // key gives the same bucket.
  const uint32_t bucket = BucketOfItem(*item);
  TzelHashItem* const raw = item.release();  // the chain of `bucket` owns it now
  raw->FNext = FBuckets[bucket];
  FBuckets[bucket] = raw;
  ++FCount;
  // Added runs after the item is linked and counted, so the hook already sees it through Find and
  // Count.
  Added(raw);
  return raw;
}

bool TzelHashList::SameKey(const Variant& itemKey, const Variant& key, bool cached) const {
  return cached ? VarSameValue(itemKey, key) : itemKey == key;
}

TzelHashItem* TzelHashList::Find(const Variant& key) {
  // The cache answers before any hashing, and it is compared with cached set to true, so a
  // subclass may test it differently from the chain walk.
  if (FLastFind && SameKey(FLastFind->Key(), key, true)) return FLastFind;
  TzelHashItem* found = nullptr;
  for (TzelHashItem* item = FBuckets[BucketOfKey(key)]; item; item = item->FNext) {
    if (SameKey(item->Key(), key, false)) {
      found = item;
      break;
    }
  }
  // A miss stores nullptr, so the cache only ever holds the result of the most recent look-up.
  FLastFind = found;
  return found;
}

Owned<TzelHashItem> TzelHashList::Extract(const Variant& key) {
  const uint32_t bucket = BucketOfKey(key);
  TzelHashItem* previous = nullptr;
  TzelHashItem* item = FBuckets[bucket];
  // Only the first matching item leaves; an older item with the same key that it shadowed answers
  // Find again.
  while (item && !SameKey(item->Key(), key, false)) {
    previous = item;
    item = item->FNext;
  }
  if (!item) return nullptr;
  if (previous)
    previous->FNext = item->FNext;
  else
    FBuckets[bucket] = item->FNext;
  // The caller owns the unlinked item and may free it, so Find must no longer return it from the
  // cache.
  if (item == FLastFind) FLastFind = nullptr;
  if (item == FCurrent) {
    // The enumeration goes on with what followed the item.
    FCurrent = previous;
    // With Current nil and the position on this bucket, NextOf reads the bucket's new head, the
    // item's former successor; when that is null it goes on to the next bucket.
    if (!previous) FCurrentPos = bucket;
  }
  --FCount;
  return Owned<TzelHashItem>(item);
}

void TzelHashList::Process(const TzelEnumProc& proc, TObject* data) {
  // The procedure may delete items (the one it is given or any other) or add some: the walk goes
  // over the items there were at its start, and each is given only while it is still in the list.
  struct TEntry {
    TzelHashItem* Item;
    uint32_t Bucket;
  };
  std::vector<TEntry> entries;
  // Exactly FCount items are linked, so the copy never reallocates.
  entries.reserve(static_cast<size_t>(FCount));
  for (uint32_t bucket = 0; bucket < Size(); ++bucket)
    for (TzelHashItem* item = FBuckets[bucket]; item; item = item->FNext)
      entries.push_back(TEntry{item, bucket});
  // The check compares addresses only, so an item freed earlier in the walk is skipped without
  // being read.
  for (const TEntry& entry : entries)
    if (InChain(entry.Bucket, entry.Item)) proc(entry.Item, data);
}

bool TzelHashList::InChain(uint32_t bucket, const TzelHashItem* item) const {
  for (const TzelHashItem* linked = FBuckets[bucket]; linked; linked = linked->FNext)
    if (linked == item) return true;
  return false;
}

void TzelHashList::Clear() { FreeItems(); }

void TzelHashList::FreeItems() noexcept {
  // Each head is cleared before its chain is freed, so the bucket is empty as soon as the walk
  // reaches it.
  for (TzelHashItem*& head : FBuckets) {
    TzelHashItem* item = head;
    head = nullptr;
    while (item) {
      // The successor is read before the item is freed.
      TzelHashItem* const next = item->FNext;
      FreeObject(item);
      item = next;
    }
  }
  // FCurrentPos is left as it is; First sets it again when the enumeration restarts.
  FLastFind = nullptr;
  FCurrent = nullptr;
  FCount = 0;
}

void TzelHashList::First() {
  FCurrent = nullptr;
  FCurrentPos = 0;
  // Current becomes the head of the first non-empty bucket, or nil for an empty list.
  Next();
}

TzelHashItem* TzelHashList::NextOf(uint32_t& pos, TzelHashItem* current) const {
  // pos already points past current's bucket, so when its chain ends the scan goes on at the next
  // bucket.
  if (current && current->FNext) return current->FNext;
  while (pos < Size()) {
    TzelHashItem* const head = FBuckets[pos++];
    if (head) return head;
  }
  return nullptr;
}

void TzelHashList::SetCurrent(TzelHashItem* item) {
  if (item == FCurrent) return;
  FCurrent = item;
  // One past the item's bucket is the position NextOf expects after it hands out a head: an item
  // in bucket 3 gives 4.
  FCurrentPos = item ? BucketOfItem(*item) + 1 : 0;
}

Owned<TzelHashItems> TzelHashList::EnumItems() {
  auto items = New<TzelHashItems>();
  // TzelHashItems does not own what it adopts, so the items stay the hash list's; the data
  // argument is unused.
  Process([&items](TObject* item, TObject*) { items->Adopt(static_cast<TzelHashItem*>(item)); }, nullptr);
  return items;
}

// Keys are stored lowercased with the value true, and Exists lowercases too, so "ABC" and "abc"
// are one entry.
void TzelStringHashList::Add(StringView text) { AddOrSetValue(AnsiLowerCase(text), true); }

bool TzelStringHashList::Exists(StringView text) const { return ContainsKey(AnsiLowerCase(text)); }

uint32_t ElfHash(const void* data, int64_t len) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint32_t h = 0;
  for (int64_t i = 0; i < len; ++i) {
    // Each byte goes into the low nibble; a nonzero top nibble is folded into bits 4 to 7 and then
    // cleared. For the bytes 1, 2: h = 0x01, then 0x12.
    h = (h << 4) + bytes[i];
    const uint32_t g = h & 0xF0000000u;
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

uint32_t ElfHashString(StringView s) {
  uint32_t h = 0;
  for (const Char c : s) {
    // Low byte then high byte of each UTF-16 unit gives the little-endian byte order: "A" (0x0041)
    // hashes 0x41, then 0x410.
    for (const uint8_t b : {static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>(c >> 8)}) {
      h = (h << 4) + b;
      const uint32_t g = h & 0xF0000000u;
      if (g != 0) h ^= g >> 24;
      h &= ~g;
    }
  }
  return h;
}

TzelHashItems::~TzelHashItems() = default;

}  // namespace vantrel
