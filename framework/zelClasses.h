// zelClasses: the object framework's base classes and small containers.
//
//   TzelObject, TzelNameObject      base objects (the Created hook runs after construction)
//   TzelInterfacedObject            answers interfaces without counting: its owner frees it
//   EzelException                   the framework's exception
//   TzelObjectList<T>               owning list: sorting by a caller's comparison, exchanging,
//                                   removing by a test, JSON array output; Cleared/Sorted hooks
//   TzelObjectStack<T>              LIFO of views: it never frees its items
//   TObjectDictionaryEx<K,V>        owning dictionary with default reads and a halving Reset
//   TzelClassList                   list of class records (RTTI)
//   TzelIntegerList                 integers with the text forms "1;2;3" (AsCSV), "{1,2,3}"
//                                   (AsStringArray) and growth 256, 512, ... then doubling
//   TByteSet, TNullCurrency         value types
//   TStringsHelper::AddText         a line, optionally with a number in its object slot
//   ClassHasProperty, SetPropertyText, GetPropertyText   published properties by exact name
//
// The unit continues in zelClasses_buffer.h (TzelBuffer, Base64), zelClasses_logger.h (logger,
// message boxer, gauge) and zelClasses_params.h (parameter bags); a source includes the part it
// uses. None of these classes locks: one thread uses an instance at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "base/quClasses.h"
#include "base/tavClasses.h"
#include "platform/Collections.h"
#include "platform/Currency.h"
#include "platform/Exceptions.h"
#include "platform/Json.h"
#include "platform/Objects.h"
#include "platform/Rtti.h"
#include "platform/StringList.h"
#include "platform/Strings.h"
#include "platform/Variant.h"

namespace vantrel {

// The framework's exception; raised with short English messages.
VANTREL_EXCEPTION(EzelException, Exception);

// The enumeration procedure of hash lists and parameter bags: (item, data).
using TzelEnumProc = std::function<void(TObject* item, TObject* data)>;

namespace msg {
inline constexpr const char16_t* SUnbalancedOperation = u"Unbalanced stack or queue operation";
inline constexpr const char16_t* SzelOwnedStringsNumber =
    u"A number cannot stand in the object slot of a list that owns its objects";
}  // namespace msg

// ---- objects ------------------------------------------------------------------------------------

class TzelObject : public TObject {
 public:
  ~TzelObject() override;
  // The platform's construction step, then Created.
  void AfterConstruction() override {
    TObject::AfterConstruction();
    Created();
  }

 protected:
  // Subclasses create what they own here.
  virtual void Created() {}
};

// Interface references to it do not control its lifetime: its owner frees it.
class TzelInterfacedObject : public TquInterfacedPersistent {
 public:
  ~TzelInterfacedObject() override;
};

class TzelNameObject : public TzelObject {
 public:
  ~TzelNameObject() override;
  const String& Name() const { return FName; }
  void SetName(const String& value) { FName = value; }

 protected:
  String FName;
};

// ---- TzelObjectList<T> --------------------------------------------------------------------------

template <class T>
class TzelObjectList : public TquObjectList<T> {
  using Base = TquObjectList<T>;

 public:
  using typename Base::TComparer;
  // Remove comes in False; set it to take the item out (freed when the list owns it).
  using TRemoveCheck = std::function<void(T* item, bool& remove)>;

  using Base::Base;
  using Base::Delete;
  using Base::QuickSort;

  // Sorts the whole list by `compare`, then calls Sorted; an empty list is left alone.
  void QuickSort(const TComparer& compare) {
    if (this->Count() == 0) return;
    this->SortRange(0, this->Count() - 1, compare);
    Sorted();
  }
  bool AcceptIndex(TListIndex index) const { return index >= 0 && index < this->Count(); }
  // Exchanges two positions when they differ and both are in the list; no notifications.
  void ExchangeItems(TListIndex index1, TListIndex index2) {
    if (index1 != index2 && AcceptIndex(index1) && AcceptIndex(index2)) this->Exchange(index1, index2);
  }
  // Exchanges the first positions of two items; nothing when either is absent.
  void ExchangeItems(const T* item1, const T* item2) {
    ExchangeItems(this->IndexOf(const_cast<T*>(item1)), this->IndexOf(const_cast<T*>(item2)));
  }
  // Removes every item (with notifications; an owning list frees them), then calls Cleared.
  void Clear() {
    Base::Clear();
    Cleared();
  }
  // Removes the first item that is `item` (any object); nothing when it is absent.
  void Delete(const TObject* item) {
    const auto index = static_cast<TListIndex>(this->IndexOfObject(item));
    if (index >= 0) Base::Delete(index);
  }
  // Asks `check` about every item from the last to the first and removes those it marks.
  void RemoveItems(const TRemoveCheck& check) {
    for (TListIndex i = this->Count() - 1; i >= 0; --i) {
      if (i >= this->Count()) continue;  // the check removed items itself
      bool remove = false;
      check(this->GetItem(i), remove);
      if (remove && i < this->Count()) Base::Delete(i);
    }
  }
  // A new array holding each item's AsJsonObject, in list order.
  Owned<TJSONArray> AsJsonArray() const {
    auto array = New<TJSONArray>();
    for (T* item : *this) array->Add(AsJsonObject(*item));
    return array;
  }

 protected:
  virtual void Cleared() {}
  virtual void Sorted() {}
};

// ---- TzelObjectStack<T> -------------------------------------------------------------------------

// Last in, first out, of views: Pop hands the item back and nothing is freed, not even at
// destruction. Pop and Peek on an empty stack raise EListError "Unbalanced stack or queue
// operation".
template <class T>
class TzelObjectStack : public TObject {
 public:
  TListIndex Count() const { return static_cast<TListIndex>(FItems.size()); }
  void Push(T* item) { FItems.push_back(item); }
  T* Pop() {
    T* item = Peek();
    FItems.pop_back();
    return item;
  }
  T* Peek() const {
    if (FItems.empty()) throw EListError(msg::SUnbalancedOperation);
    return FItems.back();
  }
  void Clear() { FItems.clear(); }

 private:
  std::vector<T*> FItems;
};

// ---- TObjectDictionaryEx<K,V> -------------------------------------------------------------------

template <class K, class V, class Hash = std::hash<K>, class KeyEqual = std::equal_to<K>>
class TObjectDictionaryEx : public TObjectDictionary<K, V, Hash, KeyEqual> {
  using Base = TObjectDictionary<K, V, Hash, KeyEqual>;

 public:
  using TKeyParam = detail::TItemParam<K>;
  using Base::Base;
  using typename Base::TValueArg;

  // The value under `key`, or the empty value of V (nullptr for pointers).
  virtual V GetData(TKeyParam key) const {
    V value{};
    return this->TryGetValue(key, value) ? value : V{};
  }
  // Adds, or replaces the value under `key` (an owned old value is freed).
  virtual void SetData(TKeyParam key, TValueArg value) { this->AddOrSetValue(key, std::move(value)); }
  // A dictionary with entries is cleared and prepared for half its capacity (rounded toward
  // zero); an empty one is left alone.
  void Reset() {
    if (this->Count() == 0) return;
    const int32_t capacity = this->Capacity();
    this->Clear();
    this->SetCapacity(capacity / 2);
  }
};

// ---- TzelClassList ------------------------------------------------------------------------------

// Class records in a list. Add, Insert, Items/SetItems, IndexOf, IndexOfItem, Remove, RemoveItem,
// Extract (nullptr when absent), ExtractItem, First and Last (an empty list raises the list's
// index error) come from the platform list.
class TzelClassList : public TList<const TClassInfo*> {
 public:
  const TClassInfo* GetItems(TListIndex index) const { return Items(index); }
};

// ---- TzelIntegerList ----------------------------------------------------------------------------

class TzelIntegerList : public TObject {
 public:
  using TFastAccessProc = std::function<void(TDictionary<int32_t, bool>& lookup)>;

  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return FSize; }

  // Each answers as documented: the new index; the number added; the integers read from text.
  int32_t Add(int32_t value);
  int32_t Add(const std::vector<int32_t>& values);
  // The braced form of AsStringArray: "", "{}" and "[]" add nothing; a leading "{" or "[" drops
  // the first and the last character; the rest split at ","; a part that is no number adds 0.
  int32_t Add(StringView text);
  // Removes the integer at `index` (nothing outside the list); answers the count after.
  int32_t DeleteIndex(int32_t index);
  // Removes the first occurrence; answers the index it had, or -1.
  int32_t Delete(int32_t value);
  // Deletes the first occurrence of each value in order; answers the number of values.
  int32_t Delete(const std::vector<int32_t>& values);
  int32_t DeleteNegative();     // answers the count after
  void Clear() { FCount = 0; }  // the storage stays
  Owned<TzelIntegerList> Clone() const;
  int32_t IndexOf(int32_t value) const;
  bool Find(int32_t value) const { return IndexOf(value) != -1; }
  // 0 for an index outside the list.
  int32_t GetItems(int32_t index) const;
  // Calls `proc` with a temporary dictionary from each integer to True; an integer held twice
  // raises the dictionary's EListError "Duplicates not allowed".
  void FastAccess(const TFastAccessProc& proc) const;

  std::vector<int32_t> AsArray() const;
  void SetAsArray(const std::vector<int32_t>& values);
  String AsCSV() const;  // "1;2;3", "" when empty
  void SetAsCSV(StringView value);
  String AsStringArray() const;  // "{1,2,3}", "{}" when empty
  void SetAsStringArray(StringView value);

 private:
  void AddParts(StringView text, Char separator);

  std::vector<int32_t> FList;  // its length is the capacity
  int32_t FCount = 0;
  int32_t FSize = 0;
};

// ---- value types --------------------------------------------------------------------------------

struct TByteSet {
  bool Data[256] = {};
  uint8_t Count = 0;  // kept by Include and Exclude; a full set counts 255, 256 inclusions wrap to 0

  static TByteSet Create(uint8_t value);
  static TByteSet Create(const std::vector<uint8_t>& values);

  void Clear();
  void Fill();  // every value in, Count 255
  void Include(uint8_t value);
  void Include(std::initializer_list<uint8_t> values);
  void Exclude(uint8_t value);
  void Exclude(std::initializer_list<uint8_t> values);
  bool Has(uint8_t value) const { return Data[value]; }
  // The members in ascending order joined by `separator` ("1,5,200"); "" when Count is 0.
  String Elements(Char separator) const;
  // The members in ascending order (looks at Data only).
  std::vector<uint8_t> ElmArray() const;
};

// A currency amount that can be null (the amount is 0 then). Not packed: references to the
// amount stay aligned.
struct TNullCurrency {
  bool IsNull = true;
  Currency Data{};

  TNullCurrency() = default;
  TNullCurrency(Currency amount) : IsNull(false), Data(amount) {}  // NOLINT: a conversion
  // A null variant gives null; any other (unassigned too) converts to currency.
  static TNullCurrency FromVariant(const Variant& value);
  operator Currency() const { return Data; }  // NOLINT: a conversion
};

// ---- string lists and properties ----------------------------------------------------------------

struct TStringsHelper {
  // Adds the line with no object; answers its index.
  static int32_t AddText(TStrings& strings, const String& s);
  // Adds the line with `number` kept in its object slot (read it back with NumberOf). A string
  // list that owns its objects raises EListError: it would free the number as an object.
  static int32_t AddText(TStrings& strings, const String& s, int32_t number);
  static int32_t NumberOf(const TStrings& strings, int32_t index);
};

// Published properties by their exact name (letter case included), as the filers find them.
bool ClassHasProperty(const TClassInfo* classInfo, StringView name);
// True when the property exists and took the text; False otherwise (a failure is swallowed).
bool SetPropertyText(TObject& instance, StringView name, const String& value);
// The property's value as text; "" when it does not exist or cannot be read.
String GetPropertyText(const TObject& instance, StringView name);

// Registers the published classes of the unit (TzelObject, TzelNameObject).
void RegisterzelClasses();

}  // namespace vantrel
