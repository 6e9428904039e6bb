// tavClasses: small containers and helpers of the base library.
//
// - `DataString`: a text holding a value in its storage form, read and written through typed
//   operations (decimal numbers by the process-wide settings, "True"/"False", Unix seconds).
// - `TzelSettings`: an owning list of named data strings (`TzelSetting`), with a JSON text form.
// - `TManagedParams`: a value-type array of name/value pairs, loaded from JSON or name=value lines,
//   with "_DataType_." type annotations and a typed JSON form.
// - `TDictionaryEx<K,V>`: the hash dictionary with default-returning reads, a write that says
//   whether anything changed, a shrinking reset and a change hook.
// - `TArrList<T>`: a value-type list with explicit capacity, a comparer, text loading and saving
//   and a dictionary view.
// - `TJSONValueHelper`: typed reads of a JSON value by path that never fail.
//
// Names are compared ignoring case (linguistic casing of the process-wide locale).
//
// The unit's second half, the JSON, object and stream helpers, is tavClasses_helpers.h; a source
// that uses them includes it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "base/quTypes.h"
#include "base/tavUtils.h"
#include "platform/Collections.h"
#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "platform/Json.h"
#include "platform/Objects.h"
#include "platform/Strings.h"

namespace vantrel {

// ---- JSON reads by path --------------------------------------------------------------------------

// Reads of the value at a path of a JSON value. They never raise: an empty path, a missing value
// (or a nil JSON value), null and a value that does not convert give 0, False or "".
struct TJSONValueHelper {
  // True when the path is not empty and a value (null included) stands at it.
  static bool HasPath(const TJSONValue* json, StringView path);
  static bool GetBoolean(const TJSONValue* json, StringView path);
  static int32_t GetInteger(const TJSONValue* json, StringView path);
  static int64_t GetInt64(const TJSONValue* json, StringView path);
  // The number times 10,000 rounded half to even, as the scaled integer of a currency.
  static Currency GetCurrency(const TJSONValue* json, StringView path);
  // Plain text of strings, numbers and Booleans; the JSON text of objects and arrays.
  static String GetString(const TJSONValue* json, StringView path);
  // A number with a fraction is a date-time value, a whole number Unix seconds (0 beyond the
  // calendar); any other value is read by tvu::StrToDateTime from its plain text.
  static TDateTime GetDateTime(const TJSONValue* json, StringView path);
};

// ---- data strings --------------------------------------------------------------------------------

class DataString {
 public:
  DataString() = default;
  DataString(String text) : FText(std::move(text)) {}  // NOLINT: a text is a data string
  DataString(const Char* text) : FText(text ? text : u"") {}

  const String& Text() const { return FText; }
  friend bool operator==(const DataString&, const DataString&) = default;

  String AsString() const { return FText; }
  bool AsBoolean() const;  // tvu::AsBoolean with the default False
  // 0 when the text is no decimal integer of the type's range ("$10" and "0x10" are none).
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsDouble() const;  // 0 when the text is no number
  Currency AsCurrency() const;
  // 0 for ""; a number: Unix seconds when it is an integer (0, no date, for an integer beyond
  // 64 bits or a date beyond 0001-01-01 .. 9999-12-31), else the day count itself; otherwise ISO
  // parsing ("-" between date parts), which raises for a text that is no valid date.
  TDateTime AsDateTime() const;

  void SetAsString(const String& value) { FText = value; }
  void SetAsBoolean(bool value);  // "True" / "False"
  void SetAsInteger(int32_t value);
  void SetAsInt64(int64_t value);
  void SetAsDouble(double value);  // shortest decimal text
  void SetAsCurrency(Currency value);
  void SetAsDateTime(TDateTime value);     // "" for 0, else decimal Unix seconds
  void SetValue(const TypedValue& value);  // storage form, ISO dates off

 private:
  String FText;
};

using PDataString = DataString*;

// ---- settings ------------------------------------------------------------------------------------

class TzelSetting : public TObject {
 public:
  TzelSetting() = default;
  explicit TzelSetting(String name) : FName(std::move(name)) {}
  ~TzelSetting() override;

  const String& Name() const { return FName; }
  void SetName(const String& value) { FName = value; }
  const DataString& Data() const { return FData; }
  void SetData(const DataString& value) { FData = value; }
  PDataString PData() { return &FData; }

 private:
  String FName;
  DataString FData;
};

class TzelSettings : public TObjectList<TzelSetting> {
 public:
  TzelSettings() = default;

  // The first setting of that name (case ignored), or nullptr.
  TzelSetting* Find(StringView name) const;
  // Find, else a new setting of that name with an empty value, appended.
  TzelSetting* Force(StringView name);
  PDataString GetData(StringView name) { return Force(name)->PData(); }
  PDataString Data(StringView name) { return GetData(name); }

  // "" without settings; else a JSON object of one string pair per setting with a value.
  String AsJson() const;
  // Clears the list, then sets a value per pair of the JSON object the text holds. A text that
  // does not parse leaves the list empty; a JSON value that is not an object raises EInvalidCast.
  void SetAsJson(StringView text);
};

// ---- managed parameters --------------------------------------------------------------------------

// Prefix of the type annotation of an entry: "_DataType_.<name>" = ordinal of a TquDataType.
inline constexpr const char16_t* SManagedDataTypePrefix = u"_DataType_.";

struct TManagedParam {
  String Key;
  DataString Value;

  static TManagedParam Create(const String& key, const String& value) {
    return TManagedParam{key, DataString(value)};
  }
  PDataString Data() { return &Value; }
  String NameValue() const { return Key + u"=" + Value.Text(); }
};

struct TManagedParams;
using PManagedParams = TManagedParams*;
using TManagedParamProc = std::function<void(const String& name, PDataString data)>;
using TManagedParamsProc = std::function<void(const TManagedParams& arg)>;

// Entries in insertion order. A reference to a value (PDataString) stays valid while entries are
// appended; Clear, Assign and LoadStrings end it.
struct TManagedParams {
  // Appends one entry per pair of the object, in order: the name and the value's plain text.
  void Create(const TJSONObject& object);
  // Clear, then the pairs of the JSON object the text holds (repeated names appended again); a
  // text that does not parse or is not an object leaves the record empty.
  void Create(StringView jsonText);
  // Force of the name receives the display form of the value.
  void Create(const String& name, const TypedValue& value);
  // Force of each key receives the storage form (ISO off) of the value at the same index, or ""
  // when the values are fewer.
  void Create(const std::vector<String>& keys, const std::vector<TypedValue>& values);
  void Create(const std::vector<String>& keys, const std::vector<String>& values);

  // Clear; then one entry per line "name=value" (CR LF, LF or CR); lines with an empty name or
  // value are skipped; a repeated name keeps its last value.
  void LoadStrings(StringView text);
  void Assign(const TManagedParams& other) { FParams = other.FParams; }

  void UpdateType(const String& name, TquDataType type);
  void UpdateType(const std::vector<String>& names, TquDataType type);
  void UpdateType(const std::vector<String>& names, const std::vector<TquDataType>& types);

  // A new JSON object of the entries, typed by their annotations; the caller owns it.
  Owned<TJSONObject> AsJsonObject() const;

  PManagedParams Pointer() { return this; }
  int32_t Count() const { return static_cast<int32_t>(FParams.size()); }
  const TManagedParam& Items(int32_t index) const { return FParams.at(static_cast<size_t>(index)); }
  int32_t IndexOf(StringView name) const;
  PDataString Find(StringView name);
  bool Find(StringView name, PDataString& data);
  bool Exists(StringView name) const { return IndexOf(name) >= 0; }
  PDataString Force(StringView name);
  // The values of the names (missing names appended with empty values), the non-empty ones
  // joined by one blank.
  String Concat(const std::vector<String>& names);
  void ForEach(const TManagedParamProc& proc);
  void Clear() { FParams.clear(); }

 private:
  std::deque<TManagedParam> FParams;
};

// Appends a new, empty record and returns a reference to it (valid until the array grows again).
PManagedParams AddManagedParams(std::vector<TManagedParams>& params);

// ---- TDictionaryEx<K,V> --------------------------------------------------------------------------

template <class K, class V, class Hash = std::hash<K>, class KeyEqual = std::equal_to<K>>
class TDictionaryEx : public TDictionary<K, V, Hash, KeyEqual> {
  using Base = TDictionary<K, V, Hash, KeyEqual>;

 public:
  using typename Base::TKeyParam;
  using typename Base::TValueParam;

  explicit TDictionaryEx(int32_t capacity = 0)
      : Base(capacity), FKInfo(TypeDescOf<K>()), FVInfo(TypeDescOf<V>()) {}

  const TTypeDesc& KeyInfo() const { return FKInfo; }
  const TTypeDesc& ValueInfo() const { return FVInfo; }

  // Stores the value when the key is absent or holds a different value (True); False and
  // nothing stored when the same value is there. Changed is not called.
  [[nodiscard]] bool TrySetValue(TKeyParam key, TValueParam value) {
    V current{};
    if (this->TryGetValue(key, current) && current == value) return false;
    this->AddOrSetValue(key, value);
    return true;
  }
  // A dictionary with entries is cleared and its capacity halved; an empty one is left alone.
  void Reset() {
    if (this->Count() == 0) return;
    const int32_t capacity = this->Capacity();
    this->Clear();
    this->SetCapacity(capacity / 2);
  }
  V GetData(TKeyParam key) const {
    V value{};
    return this->TryGetValue(key, value) ? value : V{};
  }
  void SetData(TKeyParam key, TValueParam value) {
    this->AddOrSetValue(key, value);
    Changed(key, value);
  }
  V GetDataDef(TKeyParam key, TValueParam def) const {
    V value{};
    return this->TryGetValue(key, value) ? value : V(def);
  }
  V Data(TKeyParam key) const { return GetData(key); }
  V DataDef(TKeyParam key, TValueParam def) const { return GetDataDef(key, def); }

 protected:
  // Runs after SetData stored the value; empty here.
  virtual void Changed(TKeyParam /*key*/, TValueParam /*value*/) {}

 private:
  TTypeDesc FKInfo;
  TTypeDesc FVInfo;
};

// ---- TArrList<T> ---------------------------------------------------------------------------------

template <class T>
struct TArrList {
  using TComparer = std::function<bool(const T& a, const T& b)>;

  // AddTextArray of the text (nothing for ""), then the record itself.
  TArrList& Create(StringView text) {
    if (!text.empty()) AddTextArray(text);
    return *this;
  }
  // Add of the value, then the record itself.
  TArrList& Create(const T& value) {
    Add(value);
    return *this;
  }

  int64_t Count() const { return FCount; }
  int64_t Capacity() const { return FSize; }
  int64_t Tag() const { return FTag; }
  void SetTag(int64_t value) { FTag = value; }
  // Equality of elements for IndexOf, Find and Delete (the default: operator==).
  void SetComparer(TComparer comparer) {
    FComparer = comparer ? std::move(comparer) : TComparer(std::equal_to<T>());
  }

  // The element, or T{} for an index outside 0..Count-1.
  T Items(int64_t index) const {
    if (index < 0 || index >= FCount) return T{};
    return FList[static_cast<size_t>(index)];
  }
  T operator[](int64_t index) const { return Items(index); }
  const std::vector<T>& List() const { return FList; }  // the whole array (capacity long)

  // Capacity := size; a size below the count drops the elements beyond it (count := size).
  void Init(int64_t size) {
    if (size < 0) size = 0;
    FList.resize(static_cast<size_t>(size));
    FSize = size;
    if (FCount > FSize) FCount = FSize;
  }
  // The previous element, or T{} outside the count (then nothing changes).
  T Replace(int64_t index, const T& value) {
    if (index < 0 || index >= FCount) return T{};
    T previous = FList[static_cast<size_t>(index)];
    FList[static_cast<size_t>(index)] = value;
    return previous;
  }
  int64_t Add(const T& value) {
    if (FCount >= FSize) Grow();
    FList[static_cast<size_t>(FCount)] = value;
    return FCount++;
  }
  int64_t Add(const std::vector<T>& values) {
    for (const T& v : values) Add(v);
    return static_cast<int64_t>(values.size());
  }
  // Appends the elements of tvu::StrToArray of the text; returns the count afterwards.
  int64_t AddTextArray(StringView text) {
    for (const T& v : tvu::StrToArray<T>(text)) Add(v);
    return FCount;
  }
  // Returns the count afterwards.
  int64_t DeleteIndex(int64_t index) {
    if (index < 0 || index >= FCount) return FCount;
    for (int64_t i = index; i + 1 < FCount; ++i)
      FList[static_cast<size_t>(i)] = std::move(FList[static_cast<size_t>(i + 1)]);
    --FCount;
    FList[static_cast<size_t>(FCount)] = T{};
    return FCount;
  }
  // DeleteIndex of IndexOf; returns that index (-1 when absent).
  int64_t Delete(const T& value) {
    const int64_t index = IndexOf(value);
    DeleteIndex(index);
    return index;
  }
  int64_t Delete(const std::vector<T>& values) {
    for (const T& v : values) Delete(v);
    return static_cast<int64_t>(values.size());
  }
  int64_t IndexOf(const T& value) const {
    for (int64_t i = 0; i < FCount; ++i)
      if (FComparer(FList[static_cast<size_t>(i)], value)) return i;
    return -1;
  }
  bool Find(const T& value) const { return IndexOf(value) != -1; }

  String AsList() const { return tvu::JoinValues(FList, 0, FCount, u','); }
  // "{a,b}" ("" without elements) as UTF-16LE text, no byte-order mark.
  void SaveToFile(StringView fileName) const { SaveTextToFile(tvu::ArrayToText(FList, 0, FCount), fileName); }
  // Count := 0; capacity and array stay.
  void Clear() { FCount = 0; }

  // A dictionary of every element (value True) for the time of the call; a repeated element
  // raises the dictionary's duplicate error. The dictionary is freed afterwards in any case.
  void FastAccess(const std::function<void(TDictionaryEx<T, bool>&)>& proc) const {
    auto dictionary = New<TDictionaryEx<T, bool>>(static_cast<int32_t>(FCount + 1024));
    for (int64_t i = 0; i < FCount; ++i) dictionary->Add(FList[static_cast<size_t>(i)], true);
    proc(*dictionary);
  }

  void Sort() {
    if (FCount > 0) tvu::SortList<T>(0, FCount - 1, *this);
  }

 private:
  friend class tvu;
  void Grow() {
    FSize = FSize == 0 ? 256 : FSize * 2;
    FList.resize(static_cast<size_t>(FSize));
  }

  std::vector<T> FList;
  int64_t FCount = 0;
  int64_t FSize = 0;
  TComparer FComparer = std::equal_to<T>();
  int64_t FTag = 0;
};

template <class T>
void tvu::SortList(int64_t first, int64_t last, TArrList<T>& list) {
  std::vector<T>& items = list.FList;
  first = std::max<int64_t>(first, 0);
  last = std::min<int64_t>(last, list.FCount - 1);
  while (first < last) {
    int64_t i = first;
    int64_t j = last;
    const T pivot = items[static_cast<size_t>(first + (last - first) / 2)];
    while (i <= j) {
      while (DefaultCompare(items[static_cast<size_t>(i)], pivot) < 0) ++i;
      while (DefaultCompare(items[static_cast<size_t>(j)], pivot) > 0) --j;
      if (i <= j) {
        if (i != j && DefaultCompare(items[static_cast<size_t>(i)], items[static_cast<size_t>(j)]) != 0)
          std::swap(items[static_cast<size_t>(i)], items[static_cast<size_t>(j)]);
        ++i;
        --j;
      }
    }
    // Recurse on the smaller side and loop on the larger one, so the depth stays logarithmic.
    if (j - first < last - i) {
      if (first < j) SortList(first, j, list);
      first = i;
    } else {
      if (i < last) SortList(i, last, list);
      last = j;
    }
  }
}

}  // namespace vantrel
