// Generic lists and dictionaries with change notifications.
//
// Every change of a container notifies the item (and, for dictionaries, the key and the value)
// through a virtual hook and the matching event:
//   adding        cnAdding, then the item is stored, then cnAdded
//   extracting    cnExtracting, then the item is taken out, then cnExtracted (never freed)
//   removing      cnDeleting, then the item is taken out, then cnRemoved
// A hook that raises at an "-ing" kind leaves the container unchanged. Owning containers
// (TObjectList, TObjectDictionary) free an item in their cnRemoved notification, after the
// event ran; a subclass that overrides the hook and calls the inherited one last sees the
// item alive. Exchange, Move and sorting reorder items without notifications.
//
// Destruction clears the container with notifications in BeforeDestruction (see Objects.h), while
// the container is whole, so every subclass's hook sees the removals: every item gets cnDeleting
// and cnRemoved and an owning container frees every item, while whatever a hook raises is dropped
// (teardown cannot pass it on). Subclasses add nothing for this.
//
// Ownership: owning containers take and give back Owned<T>: Add/Insert/SetItems(Owned<T>) (a hook
// that raises before the item is stored leaves it with the caller's Owned<T>, which frees it) and
// Extract answers Owned<T>. A raw T* is a view; Adopt(T*) is the one explicit way to hand a raw
// pointer over.
//
// Positions and counts are TListIndex (32-bit) in every list; an index outside the list raises
// EArgumentOutOfRangeException "Argument out of range". Not thread-safe: one thread at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Objects.h"
#include "platform/Scope.h"
#include "platform/Sets.h"

namespace vantrel {

// A position in (or a count of) any list of the framework.
using TListIndex = int32_t;

namespace msg {
inline constexpr const char16_t* SListNotOwning = u"The list does not own its objects";
inline constexpr const char16_t* SDictionaryNotOwning = u"The dictionary does not own its values";
}  // namespace msg

enum TCollectionNotification { cnAdding, cnAdded, cnExtracting, cnExtracted, cnDeleting, cnRemoved };

// Search direction of IndexOfItem, RemoveItem and ExtractItem.
enum TDirection { FromBeginning, FromEnd };

namespace detail {
// Small scalar items (pointers, numbers) are handed to hooks by value, others by reference.
template <class T>
using TItemParam = std::conditional_t<std::is_scalar_v<T>, T, const T&>;

[[noreturn]] inline void RaiseArgumentOutOfRange() {
  throw EArgumentOutOfRangeException(msg::SArgumentOutOfRange);
}

// Runs every step even when some raise; rethrows the first failure at the end.
class TFirstError {
 public:
  template <class F>
  void Run(F&& step) {
    try {
      step();
    } catch (...) {
      if (!FError) FError = std::current_exception();
    }
  }
  void Rethrow() {
    if (FError) std::rethrow_exception(FError);
  }

 private:
  std::exception_ptr FError;
};
}  // namespace detail

// ---- TList<T> -----------------------------------------------------------------------------------

template <class T>
class TList : public TObject {
 public:
  using TParam = detail::TItemParam<T>;
  using TNotifyHandler = std::function<void(TObject* sender, TParam item, TCollectionNotification action)>;
  // Negative, zero or positive as for an ordering.
  using TComparison = std::function<int32_t(TParam left, TParam right)>;
  using const_iterator = typename std::vector<T>::const_iterator;

  TList() = default;
  // Nothing left to clear after BeforeDestruction; clears here only for a list freed past it.
  ~TList() override { ClearOnDestroy(); }

  // Clears with notifications (raises dropped).
  void BeforeDestruction() noexcept override {
    ClearOnDestroy();
    TObject::BeforeDestruction();
  }

  // Runs inside Notify, before an owning list frees the item.
  TNotifyHandler OnNotify;

  TListIndex Count() const { return static_cast<TListIndex>(FItems.size()); }

  // The indexed items. SetItems notifies the old item as removed and the new one as added
  // (cnDeleting old, cnAdding new, store, cnRemoved old, cnAdded new); storing the item that is
  // already there changes nothing.
  TParam Items(TListIndex index) const {
    CheckIndex(index);
    return FItems[static_cast<size_t>(index)];
  }
  TParam operator[](TListIndex index) const { return Items(index); }
  void SetItems(TListIndex index, TParam item) {
    ReplaceItem(index, item, [] {});
  }

  // Appends and returns the new index.
  TListIndex Add(TParam item) {
    const TListIndex index = Count();
    Insert(index, item);
    return index;
  }
  // Index may be 0..Count.
  void Insert(TListIndex index, TParam item) {
    InsertItem(index, item, [] {});
  }

  void Delete(TListIndex index) {
    CheckIndex(index);
    const T item = FItems[static_cast<size_t>(index)];
    Notify(item, cnDeleting);
    FItems.erase(FItems.begin() + index);
    Notify(item, cnRemoved);
  }
  // Every item of the range gets cnDeleting (a raise leaves the list unchanged), then the range
  // is taken out, then every item gets cnRemoved, in list order. An owning list frees all of them
  // even when a hook raises at cnRemoved; the first such failure is passed on afterwards.
  void DeleteRange(TListIndex index, TListIndex count) {
    if (index < 0 || count < 0 || count > Count() - index) detail::RaiseArgumentOutOfRange();
    if (count == 0) return;
    for (TListIndex i = index; i < index + count; ++i) Notify(FItems[static_cast<size_t>(i)], cnDeleting);
    std::vector<T> removed(FItems.begin() + index, FItems.begin() + index + count);
    FItems.erase(FItems.begin() + index, FItems.begin() + index + count);
    detail::TFirstError errors;
    for (const T& item : removed) errors.Run([&] { Notify(item, cnRemoved); });
    errors.Rethrow();
  }
  void Clear() { DeleteRange(0, Count()); }

  // Removes the first (or last) occurrence and returns the index it had, or -1.
  TListIndex Remove(TParam item) { return RemoveItem(item, FromBeginning); }
  TListIndex RemoveItem(TParam item, TDirection direction) {
    const TListIndex index = IndexOfItem(item, direction);
    if (index >= 0) Delete(index);
    return index;
  }

  // Takes the first (or last) occurrence out without freeing it and returns it; returns the
  // empty value of T (nullptr for pointers) when the item is not in the list.
  T Extract(TParam item) { return ExtractItem(item, FromBeginning); }
  T ExtractItem(TParam item, TDirection direction) {
    const TListIndex index = IndexOfItem(item, direction);
    if (index < 0) return T{};
    return ExtractAt(index, [] {});
  }

  TListIndex IndexOf(TParam item) const { return IndexOfItem(item, FromBeginning); }
  TListIndex LastIndexOf(TParam item) const { return IndexOfItem(item, FromEnd); }
  TListIndex IndexOfItem(TParam item, TDirection direction) const {
    if (direction == FromBeginning) {
      for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i] == item) return static_cast<TListIndex>(i);
    } else {
      for (size_t i = FItems.size(); i-- > 0;)
        if (FItems[i] == item) return static_cast<TListIndex>(i);
    }
    return -1;
  }
  bool Contains(TParam item) const { return IndexOf(item) >= 0; }

  // Reordering, without notifications.
  void Exchange(TListIndex index1, TListIndex index2) {
    CheckIndex(index1);
    CheckIndex(index2);
    std::swap(FItems[static_cast<size_t>(index1)], FItems[static_cast<size_t>(index2)]);
  }
  void Move(TListIndex curIndex, TListIndex newIndex) {
    CheckIndex(curIndex);
    CheckIndex(newIndex);
    auto first = FItems.begin();
    if (curIndex < newIndex)
      std::rotate(first + curIndex, first + curIndex + 1, first + newIndex + 1);
    else if (curIndex > newIndex)
      std::rotate(first + newIndex, first + curIndex, first + curIndex + 1);
  }
  // Sorts by the comparison (not stable). Without one, by operator<.
  void Sort(const TComparison& comparison) {
    std::sort(FItems.begin(), FItems.end(), [&](const T& a, const T& b) { return comparison(a, b) < 0; });
  }
  void Sort() { std::sort(FItems.begin(), FItems.end()); }

  // The first or last item; an empty list raises the out-of-range error.
  TParam First() const { return Items(0); }
  TParam Last() const { return Items(Count() - 1); }

  // Enumeration; the list must not change while a loop runs over it.
  const_iterator begin() const { return FItems.begin(); }
  const_iterator end() const { return FItems.end(); }

 protected:
  // The notification hook. The base runs OnNotify.
  virtual void Notify(TParam item, TCollectionNotification action) {
    if (OnNotify) OnNotify(this, item, action);
  }
  // The steps of Insert, SetItems and Extract; `stored`/`taken` runs right after the list itself
  // changed (where an owning list takes over, or gives up, the item), before the "-ed" hooks.
  template <class F>
  void InsertItem(TListIndex index, TParam item, F&& stored) {
    if (index < 0 || index > Count()) detail::RaiseArgumentOutOfRange();
    Notify(item, cnAdding);
    // A first room of 8: small lists (a few attributes, a row's fields) grow once, not 4 times.
    if (FItems.size() == FItems.capacity()) FItems.reserve(FItems.empty() ? 8 : FItems.size() * 2);
    FItems.insert(FItems.begin() + index, item);
    stored();
    Notify(item, cnAdded);
  }
  template <class F>
  void ReplaceItem(TListIndex index, TParam item, F&& stored) {
    CheckIndex(index);
    const T old = FItems[static_cast<size_t>(index)];
    if constexpr (std::equality_comparable<T>) {
      if (old == item) return;
    }
    Notify(old, cnDeleting);
    Notify(item, cnAdding);
    FItems[static_cast<size_t>(index)] = item;
    stored();
    detail::TFirstError errors;
    errors.Run([&] { Notify(old, cnRemoved); });
    errors.Run([&] { Notify(item, cnAdded); });
    errors.Rethrow();
  }
  template <class F>
  T ExtractAt(TListIndex index, F&& taken) {
    const T found = FItems[static_cast<size_t>(index)];
    Notify(found, cnExtracting);
    FItems.erase(FItems.begin() + index);
    taken();
    Notify(found, cnExtracted);
    return found;
  }

  // Clear for teardown: the notifications of Clear, with every raise dropped.
  void ClearOnDestroy() noexcept {
    detail::TFirstError dropped;
    for (TListIndex i = 0; i < Count(); ++i)
      dropped.Run([&] { Notify(FItems[static_cast<size_t>(i)], cnDeleting); });
    std::vector<T> removed;
    removed.swap(FItems);
    for (const T& item : removed) dropped.Run([&] { Notify(item, cnRemoved); });
  }

 private:
  void CheckIndex(TListIndex index) const {
    if (index < 0 || index >= Count()) detail::RaiseArgumentOutOfRange();
  }

  std::vector<T> FItems;
};

// ---- TObjectList<T> -----------------------------------------------------------------------------

// A list of T* that frees an item at cnRemoved (Delete, Remove, Clear, replacement, destruction)
// while it owns its items. Items come in as Owned<T> and Extract hands them back as Owned<T>.
// A list that does not own its objects is a list of views: items come in through Adopt/AdoptAt,
// and Add, Insert and SetItems raise EListError "The list does not own its objects".
template <class T>
class TObjectList : public TList<T*> {
  using Base = TList<T*>;

 public:
  explicit TObjectList(bool ownsObjects = true) : FOwnsObjects(ownsObjects) {}
  // Frees what is left only for a list freed past BeforeDestruction.
  ~TObjectList() override { this->ClearOnDestroy(); }

  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool value) { FOwnsObjects = value; }

  // Appends and returns the new index. The list takes the item over once it is stored: when a
  // hook raises at cnAdding the item stays with `item` (and is freed with it).
  TListIndex Add(Owned<T> item) {
    const TListIndex index = this->Count();
    Insert(index, std::move(item));
    return index;
  }
  void Insert(TListIndex index, Owned<T> item) {
    CheckOwning();
    this->InsertItem(index, item.get(), [&] { (void)item.release(); });  // the list owns it now
  }
  // Replaces: the old item is notified as removed (and freed), the new one as added.
  void SetItems(TListIndex index, Owned<T> item) {
    CheckOwning();
    T* const raw = item.get();
    this->ReplaceItem(index, raw, [&] { (void)item.release(); });  // the list owns it now
    if (item && Base::Items(index) == raw) (void)item.release();   // it was there already: the list's
  }
  // Hands a raw pointer to the list: owned by it when it owns its objects, a view otherwise.
  TListIndex Adopt(T* item) { return Base::Add(item); }
  void AdoptAt(TListIndex index, T* item) { Base::Insert(index, item); }

  // Takes the first (or last) occurrence out and hands it over: the item when the list owned it,
  // nothing when the item is absent or the list holds views.
  Owned<T> Extract(T* item) { return ExtractItem(item, FromBeginning); }
  Owned<T> ExtractItem(T* item, TDirection direction) {
    const TListIndex index = this->IndexOfItem(item, direction);
    if (index < 0) return nullptr;
    Owned<T> result;
    const bool owned = FOwnsObjects;
    // Once out of the list the item belongs to `result`, also when cnExtracted raises.
    this->ExtractAt(index, [&] {
      if (owned) result.reset(item);
    });
    return result;
  }

 protected:
  // The item is freed even when the event raises: it has already left the list.
  void Notify(T* item, TCollectionNotification action) override {
    const bool free = FOwnsObjects && action == cnRemoved;
    auto freeItem = OnScopeExit([&]() noexcept {
      if (free) FreeObject(item);
    });
    Base::Notify(item, action);
  }

 private:
  void CheckOwning() const {
    if (!FOwnsObjects) throw EListError(msg::SListNotOwning);
  }

  bool FOwnsObjects;
};

// ---- TDictionary<K,V> ---------------------------------------------------------------------------

template <class K, class V>
struct TPair {
  K Key;
  V Value;
};

// A hash map. Enumeration order is unspecified. Keys compare by KeyEqual (texts: code units;
// callers that want case-insensitive keys store lower-cased keys).
template <class K, class V, class Hash = std::hash<K>, class KeyEqual = std::equal_to<K>>
class TDictionary : public TObject {
 public:
  using TKeyParam = detail::TItemParam<K>;
  using TValueParam = detail::TItemParam<V>;
  using TKeyNotifyHandler =
      std::function<void(TObject* sender, TKeyParam key, TCollectionNotification action)>;
  using TValueNotifyHandler =
      std::function<void(TObject* sender, TValueParam value, TCollectionNotification action)>;
  using TMap = std::unordered_map<K, V, Hash, KeyEqual>;
  using const_iterator = typename TMap::const_iterator;

  // Capacity: the number of entries the dictionary is prepared for.
  explicit TDictionary(int32_t capacity = 0) { SetCapacity(capacity); }
  // Nothing left to clear after BeforeDestruction; clears here only for one freed past it.
  ~TDictionary() override { ClearOnDestroy(); }

  // Clears with notifications (raises dropped).
  void BeforeDestruction() noexcept override {
    ClearOnDestroy();
    TObject::BeforeDestruction();
  }

  TKeyNotifyHandler OnKeyNotify;
  TValueNotifyHandler OnValueNotify;

  int32_t Count() const { return static_cast<int32_t>(FMap.size()); }

  // Capacity grows as entries are added; setting it below Count raises the out-of-range error.
  int32_t Capacity() const { return FCapacity; }
  void SetCapacity(int32_t value) {
    if (value < Count()) detail::RaiseArgumentOutOfRange();
    FCapacity = value;
    FMap.reserve(static_cast<size_t>(value));
  }

  // Raises EListError "Duplicates not allowed" when the key is present.
  void Add(TKeyParam key, TValueParam value) {
    AddEntry(key, value, [] {});
  }
  // Adds, or replaces the value under a present key: the old value is notified as removed (an
  // owning dictionary frees it) and the new one as added. Storing the value already there
  // changes nothing.
  void AddOrSetValue(TKeyParam key, TValueParam value) {
    auto it = FMap.find(key);
    if (it == FMap.end())
      Add(key, value);
    else
      Replace(it, value, [] {});
  }
  // The value under the key; raises EListError "Item not found" when it is absent.
  TValueParam Items(TKeyParam key) const {
    auto it = FMap.find(key);
    if (it == FMap.end()) throw EListError(msg::SGenericItemNotFound);
    return it->second;
  }
  void SetItems(TKeyParam key, TValueParam value) {
    auto it = FMap.find(key);
    if (it == FMap.end()) throw EListError(msg::SGenericItemNotFound);
    Replace(it, value, [] {});
  }
  [[nodiscard]] bool TryGetValue(TKeyParam key, V& value) const {
    auto it = FMap.find(key);
    if (it == FMap.end()) return false;
    value = it->second;
    return true;
  }
  bool ContainsKey(TKeyParam key) const { return FMap.find(key) != FMap.end(); }
  bool ContainsValue(TValueParam value) const {
    for (const auto& entry : FMap)
      if (entry.second == value) return true;
    return false;
  }

  // Removes the entry (nothing when absent): cnDeleting for key and value, the entry goes,
  // cnRemoved for key and value.
  void Remove(TKeyParam key) {
    auto it = FMap.find(key);
    if (it == FMap.end()) return;
    const K storedKey = it->first;
    const V value = it->second;
    KeyNotify(storedKey, cnDeleting);
    ValueNotify(value, cnDeleting);
    FMap.erase(it);
    detail::TFirstError errors;
    errors.Run([&] { KeyNotify(storedKey, cnRemoved); });
    errors.Run([&] { ValueNotify(value, cnRemoved); });
    errors.Rethrow();
  }
  // Takes the entry out without freeing anything; absent keys give the key with an empty value.
  TPair<K, V> ExtractPair(TKeyParam key) {
    return ExtractEntry(key, [](TValueParam) {});
  }
  // Removes every entry with the notifications of Remove; the capacity stays.
  void Clear() {
    if (FMap.empty()) return;
    for (const auto& entry : FMap) {
      KeyNotify(entry.first, cnDeleting);
      ValueNotify(entry.second, cnDeleting);
    }
    TMap removed;
    removed.swap(FMap);
    FMap.reserve(static_cast<size_t>(FCapacity));
    detail::TFirstError errors;
    for (const auto& entry : removed) {
      errors.Run([&] { KeyNotify(entry.first, cnRemoved); });
      errors.Run([&] { ValueNotify(entry.second, cnRemoved); });
    }
    errors.Rethrow();
  }

  std::vector<K> Keys() const {
    std::vector<K> keys;
    keys.reserve(FMap.size());
    for (const auto& entry : FMap) keys.push_back(entry.first);
    return keys;
  }
  std::vector<V> Values() const {
    std::vector<V> values;
    values.reserve(FMap.size());
    for (const auto& entry : FMap) values.push_back(entry.second);
    return values;
  }

  // Enumeration of the entries (first = key, second = value); no changes while a loop runs.
  const_iterator begin() const { return FMap.begin(); }
  const_iterator end() const { return FMap.end(); }

 protected:
  virtual void KeyNotify(TKeyParam key, TCollectionNotification action) {
    if (OnKeyNotify) OnKeyNotify(this, key, action);
  }
  virtual void ValueNotify(TValueParam value, TCollectionNotification action) {
    if (OnValueNotify) OnValueNotify(this, value, action);
  }
  // The steps of Add, of replacing a value and of ExtractPair; `stored`/`taken` runs right after
  // the map itself changed (where an owning dictionary takes over, or gives up, the value).
  template <class F>
  void AddEntry(TKeyParam key, TValueParam value, F&& stored) {
    if (FMap.find(key) != FMap.end()) throw EListError(msg::SGenericDuplicateItem);
    KeyNotify(key, cnAdding);
    ValueNotify(value, cnAdding);
    FMap.emplace(key, value);
    stored();
    Grow();
    KeyNotify(key, cnAdded);
    ValueNotify(value, cnAdded);
  }
  template <class F>
  void Replace(typename TMap::iterator it, TValueParam value, F&& stored) {
    const V old = it->second;
    if constexpr (std::equality_comparable<V>) {
      if (old == value) return;
    }
    ValueNotify(old, cnDeleting);
    ValueNotify(value, cnAdding);
    it->second = value;
    stored();
    detail::TFirstError errors;
    errors.Run([&] { ValueNotify(old, cnRemoved); });
    errors.Run([&] { ValueNotify(value, cnAdded); });
    errors.Rethrow();
  }
  template <class F>
  TPair<K, V> ExtractEntry(TKeyParam key, F&& taken) {
    auto it = FMap.find(key);
    if (it == FMap.end()) return TPair<K, V>{key, V{}};
    TPair<K, V> pair{it->first, it->second};
    KeyNotify(pair.Key, cnExtracting);
    ValueNotify(pair.Value, cnExtracting);
    FMap.erase(it);
    taken(pair.Value);
    KeyNotify(pair.Key, cnExtracted);
    ValueNotify(pair.Value, cnExtracted);
    return pair;
  }
  typename TMap::iterator FindEntry(TKeyParam key) { return FMap.find(key); }
  bool IsEnd(typename TMap::iterator it) const { return it == FMap.end(); }

  // Clear for teardown: the notifications of Clear, with every raise dropped.
  void ClearOnDestroy() noexcept {
    detail::TFirstError dropped;
    for (const auto& entry : FMap) {
      dropped.Run([&] { KeyNotify(entry.first, cnDeleting); });
      dropped.Run([&] { ValueNotify(entry.second, cnDeleting); });
    }
    TMap removed;
    removed.swap(FMap);
    for (const auto& entry : removed) {
      dropped.Run([&] { KeyNotify(entry.first, cnRemoved); });
      dropped.Run([&] { ValueNotify(entry.second, cnRemoved); });
    }
  }

 private:
  void Grow() {
    while (Count() > FCapacity) FCapacity = FCapacity < 4 ? 4 : FCapacity * 2;
  }

  TMap FMap;
  int32_t FCapacity = 0;
};

// ---- TObjectDictionary<K,V> ---------------------------------------------------------------------

enum TDictionaryOwnership { doOwnsKeys, doOwnsValues };
using TDictionaryOwnerships = TSet<TDictionaryOwnership, 2>;

// A dictionary that frees its keys and/or values (which must then be pointers) at cnRemoved:
// on Remove, on replacement of a value, on Clear and on destruction.
// Pointer values come in as Owned<> (Add, AddOrSetValue, SetItems: the dictionary takes the value
// over once stored; these raise EListError "The dictionary does not own its values" without
// doOwnsValues) and ExtractPair hands the value back as Owned<> (nothing when it was a view).
// AdoptValue stores a raw pointer value under the ownership the dictionary has. Owned keys are
// adopted: a pointer key belongs to the dictionary once its entry is stored.
template <class K, class V, class Hash = std::hash<K>, class KeyEqual = std::equal_to<K>>
class TObjectDictionary : public TDictionary<K, V, Hash, KeyEqual> {
  using Base = TDictionary<K, V, Hash, KeyEqual>;
  using TKeyParam = typename Base::TKeyParam;
  using TValueParam = typename Base::TValueParam;

 public:
  // What the value setters take and ExtractPair gives back: Owned<> for pointer values.
  using TValueArg = std::conditional_t<std::is_pointer_v<V>, Owned<std::remove_pointer_t<V>>, V>;

  // Raises EInvalidCast when asked to own keys or values that are not pointers.
  explicit TObjectDictionary(TDictionaryOwnerships ownerships, int32_t capacity = 0)
      : Base(capacity), FOwnerships(ownerships) {
    if ((!std::is_pointer_v<K> && FOwnerships.Contains(doOwnsKeys)) ||
        (!std::is_pointer_v<V> && FOwnerships.Contains(doOwnsValues)))
      throw EInvalidCast(msg::SInvalidCast);
  }
  // Frees what is left only for a dictionary freed past BeforeDestruction.
  ~TObjectDictionary() override { this->ClearOnDestroy(); }

  void Add(TKeyParam key, TValueArg value) {
    if constexpr (std::is_pointer_v<V>) {
      CheckOwnsValues();
      this->AddEntry(key, value.get(), [&] { (void)value.release(); });  // the dictionary owns it now
    } else {
      Base::Add(key, value);
    }
  }
  void AddOrSetValue(TKeyParam key, TValueArg value) {
    auto it = this->FindEntry(key);
    if (this->IsEnd(it))
      Add(key, std::move(value));
    else
      Store(it, std::move(value));
  }
  void SetItems(TKeyParam key, TValueArg value) {
    auto it = this->FindEntry(key);
    if (this->IsEnd(it)) throw EListError(msg::SGenericItemNotFound);
    Store(it, std::move(value));
  }
  // Stores a raw value (adds, or replaces the value under a present key).
  void AdoptValue(TKeyParam key, TValueParam value) { Base::AddOrSetValue(key, value); }

  // Takes the entry out without freeing anything and hands the value over (see above).
  TPair<K, TValueArg> ExtractPair(TKeyParam key) {
    if constexpr (std::is_pointer_v<V>) {
      TValueArg owned;
      const bool ownsValues = FOwnerships.Contains(doOwnsValues);
      // Once out of the dictionary the value belongs to `owned`, also when cnExtracted raises.
      TPair<K, V> pair = this->ExtractEntry(key, [&](TValueParam value) {
        if (ownsValues) owned.reset(value);
      });
      return TPair<K, TValueArg>{pair.Key, std::move(owned)};
    } else {
      return Base::ExtractPair(key);
    }
  }

  TDictionaryOwnerships Ownerships() const { return FOwnerships; }

 protected:
  // What is owned is freed even when the event raises: the entry has already left.
  void KeyNotify(typename Base::TKeyParam key, TCollectionNotification action) override {
    const bool free = action == cnRemoved && FOwnerships.Contains(doOwnsKeys);
    auto freeKey = OnScopeExit([&]() noexcept {
      if (free) Free(key);
    });
    Base::KeyNotify(key, action);
  }
  void ValueNotify(typename Base::TValueParam value, TCollectionNotification action) override {
    const bool free = action == cnRemoved && FOwnerships.Contains(doOwnsValues);
    auto freeValue = OnScopeExit([&]() noexcept {
      if (free) Free(value);
    });
    Base::ValueNotify(value, action);
  }

 private:
  template <class P>
  static void Free(P p) {
    if constexpr (std::is_pointer_v<P>) FreeObject(p);
  }
  void CheckOwnsValues() const {
    if (!FOwnerships.Contains(doOwnsValues)) throw EListError(msg::SDictionaryNotOwning);
  }
  void Store(typename Base::TMap::iterator it, TValueArg value) {
    if constexpr (std::is_pointer_v<V>) {
      CheckOwnsValues();
      V const raw = value.get();
      this->Replace(it, raw, [&] { (void)value.release(); });  // the dictionary owns it now
      if (value && it->second == raw) (void)value.release();   // it was there already
    } else {
      this->Replace(it, value, [] {});
    }
  }

  TDictionaryOwnerships FOwnerships;
};

}  // namespace vantrel
