// zelClasses (continued): parameter bags.
//
//   IMiscParams / TMiscParams   a reference-counted bag of named values (held through Ref<>), each
//                               value kept as text (DataString) and read or written through typed
//                               accessors; names compare without regard to letter case (the key is
//                               the linguistic lower case of the name, the item keeps the name as
//                               first given); a "%s=%s" line text form
//   IParamItem / TParamItem     one named value; it lives as long as its bag holds it
//   TMiscParamsList             a locked list of item references (EnumItems)
//   IMiscParamsSupport          implemented by objects that take parameters
//   CreateMiscParams...         factory functions
//
// Objects in a bag: AsObject never turns a number written as text into a pointer. SetAsObject
// registers the object in a process-wide table of handles and stores the handle's decimal text
// ("0" for nil); AsObject looks the handle up and answers nil for an unknown handle or for an
// object whose destruction has begun (the table holds weak references).
//
// Only the reference count is thread-safe; a bag is filled and read by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "base/tavClasses.h"
#include "base/tavUtils.h"
#include "framework/zelClasses.h"
#include "platform/Collections.h"
#include "platform/RefCounted.h"
#include "platform/StringList.h"
#include "platform/Strings.h"

namespace vantrel {

// ---- object handles -----------------------------------------------------------------------------

// The handle of `object` in the process-wide table ("0" for nil); an object keeps its handle while
// it lives.
String ObjectToHandleText(TObject* object);
// The live object behind a handle text, or nil (unknown handle, no number, object gone).
TObject* HandleTextToObject(StringView text);

// ---- IParamItem ---------------------------------------------------------------------------------

// One named value of a bag. Uncounted: the bag that holds the item frees it.
class IParamItem {
 public:
  virtual String GetName() const = 0;
  virtual int64_t GetAsInt64() const = 0;
  virtual int32_t GetAsInteger() const = 0;
  virtual bool GetAsBoolean() const = 0;
  virtual String GetAsString() const = 0;
  virtual TObject* GetAsObject() const = 0;
  virtual Currency GetAsCurrency() const = 0;
  virtual double GetAsDouble() const = 0;
  virtual TDateTime GetAsDateTime() const = 0;
  virtual void SetName(const String& value) = 0;
  virtual void SetAsInt64(int64_t value) = 0;
  virtual void SetAsInteger(int32_t value) = 0;
  virtual void SetAsBoolean(bool value) = 0;
  virtual void SetAsString(const String& value) = 0;
  virtual void SetAsObject(TObject* value) = 0;
  virtual void SetAsCurrency(Currency value) = 0;
  virtual void SetAsDouble(double value) = 0;
  virtual void SetAsDateTime(TDateTime value) = 0;
  // The value text becomes the value's storage form (tvu::ValueToString); an object goes through
  // the handle table like SetAsObject.
  virtual void LoadValue(const TypedValue& value) = 0;
  virtual bool GetIsEmpty() const = 0;

  // The properties.
  String Name() const { return GetName(); }
  String AsString() const { return GetAsString(); }
  int32_t AsInteger() const { return GetAsInteger(); }
  int64_t AsInt64() const { return GetAsInt64(); }
  bool AsBoolean() const { return GetAsBoolean(); }
  double AsDouble() const { return GetAsDouble(); }
  Currency AsCurrency() const { return GetAsCurrency(); }
  TDateTime AsDateTime() const { return GetAsDateTime(); }
  TObject* AsObject() const { return GetAsObject(); }
  bool IsEmpty() const { return GetIsEmpty(); }

 protected:
  virtual ~IParamItem();
};

class TParamItem : public TzelInterfacedObject, public IParamItem {
 public:
  explicit TParamItem(String name) : FName(std::move(name)) {}

  String GetName() const override { return FName; }
  int64_t GetAsInt64() const override { return FData.AsInt64(); }
  int32_t GetAsInteger() const override { return FData.AsInteger(); }
  bool GetAsBoolean() const override { return FData.AsBoolean(); }
  String GetAsString() const override { return FData.AsString(); }
  TObject* GetAsObject() const override { return HandleTextToObject(FData.Text()); }
  Currency GetAsCurrency() const override { return FData.AsCurrency(); }
  double GetAsDouble() const override { return FData.AsDouble(); }
  // "" gives 0; an integer is Unix seconds; another number the date-time itself; otherwise an ISO
  // date-time ("-" between the date parts), which raises for a text that is no date.
  // As the data string reads it, except that a text that is neither a number nor an ISO
  // date-time raises "Not valid DateTime" instead of giving 0.
  TDateTime GetAsDateTime() const override;
  void SetName(const String& value) override { FName = value; }
  void SetAsInt64(int64_t value) override { FData.SetAsInt64(value); }
  void SetAsInteger(int32_t value) override { FData.SetAsInteger(value); }
  void SetAsBoolean(bool value) override { FData.SetAsBoolean(value); }
  void SetAsString(const String& value) override { FData.SetAsString(value); }
  void SetAsObject(TObject* value) override { FData.SetAsString(ObjectToHandleText(value)); }
  void SetAsCurrency(Currency value) override { FData.SetAsCurrency(value); }
  void SetAsDouble(double value) override { FData.SetAsDouble(value); }
  // Whole Unix seconds; "" for 0.
  void SetAsDateTime(TDateTime value) override { FData.SetAsDateTime(value); }
  void LoadValue(const TypedValue& value) override;
  bool GetIsEmpty() const override { return FData.Text().empty(); }

  const DataString& Data() const { return FData; }

 private:
  String FName;
  DataString FData;
};

// ---- TMiscParamsList ----------------------------------------------------------------------------

// Item references under a lock of the list's own.
class TMiscParamsList : public TObject {
 public:
  int32_t Add(IParamItem* item);
  int32_t Count() const;
  // EListError "List index out of bounds (%d)" outside the list.
  IParamItem* Get(int32_t index) const;
  void Put(int32_t index, IParamItem* value);
  IParamItem* Items(int32_t index) const { return Get(index); }

 private:
  mutable std::mutex FLock;
  std::vector<IParamItem*> FList;
};

// ---- IMiscParams --------------------------------------------------------------------------------

class IMiscParams : public virtual IInterface {
 public:
  virtual int32_t GetRefCount() const = 0;
  virtual String GetName() const = 0;
  virtual void SetName(const String& value) = 0;
  // One "name=value" line per named item, each ended by CR LF.
  virtual String GetText() const = 0;
  // Lines cut at CR LF, LF or CR, each split at its first "="; items already present stay.
  virtual void SetText(StringView value) = 0;
  // The item of that name (case ignored), added empty under the name as given when missing.
  virtual IParamItem* GetParam(const String& index) = 0;
  // Calls `proc` (item, data) for every named item, in the bag's order.
  virtual void Process(const TzelEnumProc& proc, TObject* data) const = 0;
  virtual IParamItem* AddValue(const String& name, const TypedValue& value) = 0;
  virtual bool IsExist(StringView name) const = 0;
  // True when there is no such item or its text is empty; never adds.
  virtual bool IsEmpty(StringView name) const = 0;
  virtual IParamItem* Append(const String& name, const TypedValue& value) = 0;
  // Every item of `source` by name and text; nothing for nil.
  virtual void Merge(const Ref<IMiscParams>& source) = 0;
  // Clear, then Merge.
  virtual void AssignParams(const Ref<IMiscParams>& source) = 0;
  // The item or nil; never adds.
  virtual IParamItem* ItemOfName(StringView name) const = 0;
  virtual void Clear() = 0;
  // A new list, the caller's, of every named item in the bag's order.
  virtual Owned<TMiscParamsList> EnumItems() const = 0;

  String Name() const { return GetName(); }
  String Text() const { return GetText(); }
  IParamItem* Param(const String& index) { return GetParam(index); }
};

// Objects that take parameters (forms and the like).
class IMiscParamsSupport {
 public:
  virtual void UpdateParams(const Ref<IMiscParams>& params) = 0;

 protected:
  ~IMiscParamsSupport() = default;
};

// ---- TMiscParams --------------------------------------------------------------------------------

class TMiscParams : public TInterfacedObject, public IMiscParams {
 public:
  TMiscParams();

  int32_t GetRefCount() const override { return RefCount(); }
  String GetName() const override { return FName; }
  void SetName(const String& value) override { FName = value; }
  String GetText() const override;
  void SetText(StringView value) override;
  IParamItem* GetParam(const String& index) override;
  void Process(const TzelEnumProc& proc, TObject* data) const override;
  IParamItem* AddValue(const String& name, const TypedValue& value) override;
  bool IsExist(StringView name) const override { return ItemOfName(name) != nullptr; }
  bool IsEmpty(StringView name) const override;
  IParamItem* Append(const String& name, const TypedValue& value) override { return AddValue(name, value); }
  void Merge(const Ref<IMiscParams>& source) override;
  void AssignParams(const Ref<IMiscParams>& source) override;
  IParamItem* ItemOfName(StringView name) const override;
  void Clear() override { FItems.Clear(); }
  Owned<TMiscParamsList> EnumItems() const override;

  // Each line split at the list's name-value separator; nothing for nil.
  void AssignStrings(const TStrings* strings);
  // The bag itself.
  Ref<IMiscParams> Invoke() { return Ref<IMiscParams>(this); }
  // Does nothing.
  void ParamEnumProc(const TzelEnumProc& /*proc*/, TObject* /*data*/) {}
  int32_t Count() const { return FItems.Count(); }

 private:
  TParamItem* Force(const String& name);

  String FName;
  Scoped<TObjectDictionaryEx<String, TParamItem*>> FItems;
};

// ---- factory functions --------------------------------------------------------------------------

Ref<IMiscParams> CreateMiscParams();
Ref<IMiscParams> CreateMiscParamsFromStrings(const TStrings* strings, const String& name);
Ref<IMiscParams> CreateMiscParamsFromText(StringView text, const String& name);
// Pairs up to the shorter of the two arrays.
Ref<IMiscParams> CreateMiscParamsFromArrays(const std::vector<String>& names,
                                            const std::vector<TypedValue>& values, const String& name);
Ref<IMiscParams> CopyMiscParams(const Ref<IMiscParams>& source, const String& name);

}  // namespace vantrel
