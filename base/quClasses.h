// The smallest building blocks of the system: the base object with its construction hook, named
// and name/value objects, and three owning lists built on each other:
//   TquObjectList<T>           owning list with Removing/Added hooks, Compare and quicksort
//   TquNamedObjectList<T>      adds lookup by name, optionally through a dictionary
//   TquNameValueObjectList<T>  adds values read and written by name
//
// Hooks run in this order for one change of a TquObjectList:
//   cnExtracted / cnRemoved: Removing(item) first (the item is still alive), then the platform
//   list's notification (which frees the item at cnRemoved when the list owns its items);
//   cnAdded: the platform list's notification, then Added(item).
// A named list with a dictionary drops an item's key at cnExtracting / cnDeleting and (re)stores
// it at cnAdded. The key is the item's Name lower-cased by the user's locale (linguistic casing),
// taken when the item is added: renaming an item later does not update the dictionary. The key
// dropped is the one the item was stored under, and only while it still leads to that item, so
// a renamed item never leaves a key to freed memory behind and removing one of two equally
// named items keeps the other findable.
//
// Destruction clears the list in BeforeDestruction (see platform/Objects.h), so every subclass's
// Removing sees the items freed by destruction. Items come in as Owned<T> (Add, Insert, SetItem)
// and leave as Owned<T> (Extract); positions are TListIndex.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "platform/Collections.h"
#include "platform/Exceptions.h"
#include "platform/Objects.h"
#include "platform/RefCounted.h"
#include "platform/Strings.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SquInvalideAssignClass = u"Invalide assign class";
inline constexpr const char16_t* SquCompareSuffix = u".Compare";
}  // namespace msg

// Answer of QueryInterface for an interface the object does not support.
inline constexpr int32_t E_NOINTERFACE = static_cast<int32_t>(0x80004002u);

// ---- objects ------------------------------------------------------------------------------------

class TquObject : public TObject {
 public:
  ~TquObject() override;
  // The platform's construction step, then Created.
  void AfterConstruction() override {
    TObject::AfterConstruction();
    Created();
  }

 protected:
  // Subclasses create the objects they own here.
  virtual void Created() {}
};

// A persistent object whose reference counting is delegated to its owner: AddRef and Release go
// to the owner's count when the owner is counted, and answer -1 (no counting) otherwise.
class TquInterfacedPersistent : public TObject, public virtual IInterface {
 public:
  int32_t AddRef() noexcept override;
  int32_t Release() noexcept override;
  void AfterConstruction() override {
    TObject::AfterConstruction();
    Created();
  }
  // The object whose count stands for this one; nothing in the base.
  virtual TObject* GetOwner() const { return nullptr; }

 protected:
  virtual void Created() {}
};

class TquNamedObject : public TquObject {
 public:
  ~TquNamedObject() override;
  const String& Name() const { return FName; }

  // Stores the value and does nothing else.
  virtual void SetName(const String& value) { FName = value; }

 protected:
  String FName;
};

// Name and value. The constructor's arguments reach the virtual constructor `Create` (and so the
// overridable setters) in AfterConstruction, before `Created`.
class TquNameValueObject : public TquNamedObject {
 public:
  struct TCreateFrom {};

  TquNameValueObject() = default;
  TquNameValueObject(const String& name, const String& value) : FInitName(name), FInitValue(value) {}
  // The empty object, then Assign(from).
  TquNameValueObject(TCreateFrom, const TObject* from) : FInitFrom(from), FHasInitFrom(true) {}

  void AfterConstruction() override;

  const String& Value() const { return FValue; }

  virtual void SetValue(const String& value) { FValue = value; }
  // Copies Name and Value of another name/value object straight into the fields (no setter runs);
  // any other object raises Exception "Invalide assign class".
  virtual void Assign(const TObject* from);

  // New<T>(TCreateFrom{}, from), for any name/value class T.
  template <class T>
  static Owned<T> CreateFrom(const TObject* from) {
    return New<T>(TCreateFrom{}, from);
  }

 protected:
  struct TStored {};
  // Name and value stored straight into the fields: neither Create nor a setter runs for them.
  // Only for a class whose setters just store (and whose subclasses add none of their own).
  TquNameValueObject(TStored, String&& name, String&& value) : FValue(std::move(value)), FStored(true) {
    FName = std::move(name);
  }

  // The virtual constructor: sets Name and Value through SetName and SetValue.
  virtual void Create(const String& name, const String& value) {
    SetName(name);
    SetValue(value);
  }

  String FValue;

 private:
  String FInitName, FInitValue;
  const TObject* FInitFrom = nullptr;
  bool FHasInitFrom = false;
  bool FStored = false;
};

// ---- TquObjectList<T> ---------------------------------------------------------------------------

template <class T>
class TquObjectList;

// Enumerates a TquObjectList by index; the caller of GetEnumerator frees it.
template <class T>
class TquObjectListEnumerator : public TObject {
 public:
  explicit TquObjectListEnumerator(const TquObjectList<T>* list) : FList(list) {}
  // True while there is an item at the next position.
  bool MoveNext() {
    ++FIndex;
    return FIndex < FList->Count();
  }
  T* Current() const { return FList->GetItem(FIndex); }

 private:
  const TquObjectList<T>* FList;  // not owned
  TListIndex FIndex = -1;
};

template <class T>
class TquObjectList : public TObjectList<T> {
  using Base = TObjectList<T>;

 public:
  using TComparer = std::function<int32_t(T* left, T* right)>;

  explicit TquObjectList(bool ownsObjects = true) : Base(ownsObjects) {}

  void AfterConstruction() override {
    Base::AfterConstruction();
    Created();
  }

  // -1 when `item` is nothing or not a T; else its first index, or -1.
  TListIndex IndexOfObject(const TObject* item) const {
    if (!item) return -1;
    T* typed = dynamic_cast<T*>(const_cast<TObject*>(item));
    if (!typed) return -1;
    return this->IndexOf(typed);
  }

  // GetItem(index) when index < Count (so a negative index raises), else nothing.
  T* Peek(TListIndex index) const { return index < this->Count() ? GetItem(index) : nullptr; }
  // Nothing for an empty list.
  T* First() const { return this->Count() > 0 ? GetItem(0) : nullptr; }
  T* Last() const { return this->Count() > 0 ? GetItem(this->Count() - 1) : nullptr; }

  // Raises EArgumentOutOfRangeException outside 0..Count-1.
  T* GetItem(TListIndex index) const { return Base::Items(index); }
  // Replaces: the old item is notified as removed (freed), the new one as added.
  void SetItem(TListIndex index, Owned<T> object) { Base::SetItems(index, std::move(object)); }

  Owned<TquObjectListEnumerator<T>> GetEnumerator() const { return New<TquObjectListEnumerator<T>>(this); }

  // 0 and `obj` set when the list implements I; E_NOINTERFACE and nothing otherwise.
  template <class I>
  int32_t QueryInterface(I*& obj) {
    obj = dynamic_cast<I*>(this);
    return obj ? 0 : E_NOINTERFACE;
  }

  // Sorts the whole list by Compare.
  virtual void QuickSort() {
    if (this->Count() > 1)  // one item sorts without comparing
      SortRange(0, this->Count() - 1, [this](T* l, T* r) { return Compare(l, r); });
  }
  // Hoare quicksort over l..r with the caller's comparer; items move without notifications.
  void SortRange(TListIndex l, TListIndex r, const TComparer& comparer) {
    const TComparer keep = comparer;  // kept alive for the whole call
    DoSortRange(l, r, keep);
  }

 protected:
  virtual void Removing(T* /*item*/) {}
  virtual void Added(T* /*item*/) {}
  // Ordering of two items; the base raises ENotImplemented "<ClassName>.Compare".
  virtual int32_t Compare(T* /*left*/, T* /*right*/) {
    throw ENotImplemented(this->ClassName() + msg::SquCompareSuffix);
  }
  virtual void Created() {}

  void Notify(T* item, TCollectionNotification action) override {
    if (action == cnExtracted || action == cnRemoved) {
      try {
        Removing(item);
      } catch (...) {
        // The item has left the list already: an owning list still frees it.
        Base::Notify(item, action);
        throw;
      }
    }
    Base::Notify(item, action);
    if (action == cnAdded) Added(item);
  }

 private:
  void DoSortRange(TListIndex l, TListIndex r, const TComparer& comparer) {
    TListIndex i = l, j = r;
    T* const pivot = GetItem((l + r) / 2);
    do {
      while (comparer(GetItem(i), pivot) < 0) ++i;
      while (comparer(GetItem(j), pivot) > 0) --j;
      if (i <= j) {
        if (i != j && comparer(GetItem(i), GetItem(j)) != 0) this->Exchange(i, j);
        ++i;
        --j;
      }
    } while (i <= j);
    if (l < j) DoSortRange(l, j, comparer);
    if (i < r) DoSortRange(i, r, comparer);
  }
};

// ---- TquNamedObjectList<T> ----------------------------------------------------------------------

// The dictionary key of a name: lower-cased by the user's locale with linguistic casing.
inline String quNameKey(const String& name) { return AnsiLowerCase(name); }

template <class T>
class TquNamedObjectList : public TquObjectList<T> {
  using Base = TquObjectList<T>;

 public:
  // dicSize > 0 asks for a dictionary of that initial capacity (created in AfterConstruction,
  // after Created: items added in Created never enter it).
  explicit TquNamedObjectList(int32_t dicSize = 0, bool freeObjects = true)
      : Base(freeObjects), FDicSize(dicSize) {}
  void AfterConstruction() override {
    Base::AfterConstruction();
    if (FDicSize > 0) FDic = New<TDictionary<String, T*>>(FDicSize);
  }

  int32_t DicSize() const { return FDicSize; }
  bool HasDictionary() const { return FDic != nullptr; }

  // The item with that name, or nothing. With a dictionary by the lower-cased name; without, the
  // first item whose Name equals `name` ignoring ASCII case (nothing for an empty name).
  T* Find(const String& name) const {
    if (FDic) {
      T* found = nullptr;
      return FDic->TryGetValue(quNameKey(name), found) ? found : nullptr;
    }
    if (name.empty()) return nullptr;
    for (T* item : *this)
      if (SameText(item->Name(), name)) return item;
    return nullptr;
  }
  TListIndex IndexOfName(const String& name) const {
    T* found = Find(name);
    return found ? this->IndexOf(found) : -1;
  }

 protected:
  void Notify(T* item, TCollectionNotification action) override {
    if (FDic && item && (action == cnExtracting || action == cnDeleting)) DropKey(item);
    Base::Notify(item, action);
    if (FDic && item && action == cnAdded) {
      const String key = quNameKey(item->Name());
      T* previous = nullptr;
      if (FDic->TryGetValue(key, previous) && previous != item) FKeys.erase(previous);
      DropKey(item);  // the same item added twice keeps its newest key only
      FDic->AddOrSetValue(key, item);
      FKeys[item] = key;
    }
  }

 private:
  // Removes the key the item was stored under (not its current Name, which may have changed
  // since), and only while that key still leads to this item.
  void DropKey(T* item) {
    auto it = FKeys.find(item);
    if (it == FKeys.end()) return;
    T* stored = nullptr;
    if (FDic->TryGetValue(it->second, stored) && stored == item) FDic->Remove(it->second);
    FKeys.erase(it);
  }

  int32_t FDicSize;
  Owned<TDictionary<String, T*>> FDic;
  std::unordered_map<T*, String> FKeys;  // item -> the key it was stored under
};

// ---- TquNameValueObjectList<T> ------------------------------------------------------------------

template <class T>
class TquNameValueObjectList : public TquNamedObjectList<T> {
  using Base = TquNamedObjectList<T>;

 public:
  using Base::Add;
  using Base::Base;

  // When set, writing an empty value by name removes the item.
  bool AutoRemove = false;

  // A new T made with its Create(name, value), appended; answers it. The texts reach T's
  // constructor as given (a temporary is moved, not copied).
  template <class N, class V>
  T* Add(N&& name, V&& value) {
    Owned<T> item = New<T>(std::forward<N>(name), std::forward<V>(value));
    T* const raw = item.get();
    Base::Add(std::move(item));
    return raw;
  }

  // The value of the item named `name`, or "" when none.
  String GetValues(const String& name) const {
    T* item = this->Find(name);
    return item ? item->Value() : String();
  }
  // Sets the value of the named item (adding one when missing); with AutoRemove an empty value
  // removes the item instead.
  void SetValues(const String& name, const String& value) {
    T* item = this->Find(name);
    if (!AutoRemove || !value.empty()) {
      if (item)
        item->SetValue(value);
      else
        Add(name, value);
    } else if (item) {
      this->Remove(item);
    }
  }
};

}  // namespace vantrel
