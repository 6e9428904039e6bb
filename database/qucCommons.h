// qucCommons: the building blocks of the database layer shared by every engine.
//
//   EqucException        the one exception class of the layer (an engine's result code in Code())
//   TqucObject           base of the layer's objects
//   TqucLinksObject      an object that lists the objects linked to it (a transaction: its commands)
//   TqucLinkObject       an object linked to a links object; unlinks itself when freed
//   TqucItem ...         columns, fields and parameters (typed fields with a data type)
//   TqucItems<T>         owning item list with a name index that ignores letter case
//   TqucColumns, TqucFields, TqucParams, TqucBinds
//
// Item lists key their items by the item's name lower-cased linguistically when the item is added;
// a renamed item keeps its old key. With two items of one name the key leads to the one added
// last, and removing either removes the key (the index never leads to a freed item).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "base/quClasses.h"
#include "base/quFields.h"
#include "base/quTypes.h"
#include "platform/Exceptions.h"
#include "platform/Objects.h"
#include "platform/Sets.h"
#include "platform/Strings.h"
#include "platform/Variant.h"

namespace vantrel {

VANTREL_EXCEPTION(EqucException, Exception);

namespace msg {
inline constexpr const char16_t* SqucConnectionIsConnected = u"Connection is connected";
inline constexpr const char16_t* SqucConnectionNotConnected = u"Connection is not connected";
inline constexpr const char16_t* SqucTransactionAlreadyActive = u"Transaction is already active.";
inline constexpr const char16_t* SqucNotStartedYet = u"Oops you have not started it yet!";
inline constexpr const char16_t* SqucTransactionNotStarted = u"Transaction not started yet!";
inline constexpr const char16_t* SqucTransactionEndedByEngine =
    u"The database ended the transaction after an error; nothing of it was committed";
inline constexpr const char16_t* SqucTransactionActive = u"Transaction is active/opened";
inline constexpr const char16_t* SqucTransactionNotActive = u"Transaction is not active/opened";
inline constexpr const char16_t* SqucConnectionMissing = u"vConnection must be not nil";
inline constexpr const char16_t* SqucCommandPrepared = u"Command is already prepared!";
inline constexpr const char16_t* SqucTransactionNotAssigned = u"Transaction not assigned";
inline constexpr const char16_t* SqucCurrentRecordNotFound = u"Current record not found";
inline constexpr const char16_t* SqucFieldNotFound = u"Field \"%s\" not found";
inline constexpr const char16_t* SqucParamNotFound = u"Param %s not found";
inline constexpr const char16_t* SqucFieldsIsNil = u"Fields is nil";
inline constexpr const char16_t* SqucColumnsMissing = u"vColumns must be not nil";
inline constexpr const char16_t* SqucColumnHasNoValue =
    u"Field have no value, You must not use it, try use Fields!";
inline constexpr const char16_t* SqucCommandNotActive = u"Command is not active/opened";
inline constexpr const char16_t* SqucCommandActive = u"Command is active/opened";
}  // namespace msg

// ---- objects and links ---------------------------------------------------------------------------

// An interfaced persistent object that counts no references of its own.
class TqucObject : public TquInterfacedPersistent {
 public:
  ~TqucObject() override;
};

class TqucLinkObject;
class TqucLinksObject;

// The objects linked to one links object, first linked first; the list does not own them.
class TqucLinks : public TquObjectList<TqucLinkObject> {
 public:
  TqucLinks() : TquObjectList<TqucLinkObject>(false) {}
  ~TqucLinks() override;
  // Active := false on every member, first to last.
  void Close();
  // Unlinks the first member until the list is empty.
  void Unlink();
};

class TqucLinksObject : public TqucObject {
 public:
  void AfterConstruction() override;
  // Every linked object is unlinked first, so none keeps a link to a freed object.
  void BeforeDestruction() noexcept override;

  TqucLinks* Links() const { return FLinks.get(); }

 private:
  Owned<TqucLinks> FLinks;
};

class TqucLinkObject : public TqucObject {
 public:
  // Unlinks itself first.
  void BeforeDestruction() noexcept override;

  TqucLinksObject* Link() const { return FLink; }
  // Leaves the current link's list and joins the new one's (at its end); nothing for the same link.
  void SetLink(TqucLinksObject* value);

  bool Active() const { return GetActive(); }
  void SetActive(bool value) { DoSetActive(value); }

  // New<T>(), then Link := link.
  template <class T, class... Args>
  static Owned<T> CreateBy(TqucLinksObject* link, Args&&... args) {
    Owned<T> object = New<T>(std::forward<Args>(args)...);
    object->SetLink(link);
    return object;
  }

 protected:
  virtual bool GetActive() const { return false; }
  virtual void DoSetActive(bool /*value*/) {}

 private:
  TqucLinksObject* FLink = nullptr;
};

// ---- items -----------------------------------------------------------------------------------------

enum TquBlobType { blobBinary, blobText };
enum TquDataOption { doRequired, doNullable };
using TquDataOptions = TSet<TquDataOption, 8>;
enum TquSubType { dstBinary, dstText, dstImage, dstXML, dstJSON };

// A typed field with a data type: the base of columns, fields and parameters.
class TqucItem : public TquCustomField {
 public:
  // A binary blob reads and writes its bytes as hexadecimal text ("0A1B"), else as inherited.
  String GetAsText() const override;
  void SetAsText(const String& value) override;

  virtual String GetName() const = 0;

  bool IsNumber() const { return FDataType == dtInteger || FDataType == dtCurrency || FDataType == dtFloat; }
  TquDataType DataType() const { return FDataType; }
  void SetDataType(TquDataType value) { FDataType = value; }
  TquBlobType BlobType() const { return FBlobType; }
  void SetBlobType(TquBlobType value) { FBlobType = value; }

 protected:
  void Created() override;

  TquDataType FDataType = dtUnknown;
  TquBlobType FBlobType = blobBinary;
};

// One result column. A column holds no value: reading, writing or nulling it raises.
class TqucColumn : public TqucItem {
 public:
  Variant GetValue() const override;
  void SetValue(const Variant& value) override;
  void SetNull(bool flag) override;
  bool GetIsNull() const override { return false; }
  String GetName() const override { return FName; }

  int32_t Index() const { return FIndex; }
  void SetIndex(int32_t value) { FIndex = value; }
  const String& FullName() const { return FFullName; }
  void SetFullName(const String& value) { FFullName = value; }
  const String& Name() const { return FName; }
  void SetName(const String& value) { FName = value; }
  const String& MetaType() const { return FMetaType; }
  void SetMetaType(const String& value) { FMetaType = value; }
  int64_t Size() const { return FSize; }
  virtual void SetSize(int64_t value) { FSize = value; }
  int16_t Scale() const { return FScale; }
  void SetScale(int16_t value) { FScale = value; }
  int32_t Decimals() const { return FDecimals; }
  virtual void SetDecimals(int32_t value) { FDecimals = value; }
  TquDataOptions Options() const { return FOptions; }
  void SetOptions(TquDataOptions value) { FOptions = value; }
  TquSubType SubType() const { return FSubType; }
  void SetSubType(TquSubType value) { FSubType = value; }
  int32_t MaxSize() const { return FMaxSize; }
  void SetMaxSize(int32_t value) { FMaxSize = value; }

 private:
  int32_t FDecimals = 0;
  String FFullName;
  String FName;
  int32_t FIndex = 0;
  int32_t FMaxSize = 0;
  TquDataOptions FOptions;
  String FMetaType;
  int16_t FScale = 0;
  int64_t FSize = 0;
  TquSubType FSubType = dstBinary;
};

class TqucCustomField : public TqucItem {
 public:
  ~TqucCustomField() override;
};

// A value of the current row; its name is its column's name.
class TqucField : public TqucCustomField {
 public:
  explicit TqucField(TqucColumn* column = nullptr) : FColumn(column) {}
  ~TqucField() override;
  String GetName() const override { return FColumn ? FColumn->Name() : String(); }
  TqucColumn* Column() const { return FColumn; }
  void SetColumn(TqucColumn* value) { FColumn = value; }

 protected:
  TqucColumn* FColumn;  // not owned
};

class TqucParam : public TqucCustomField {
 public:
  ~TqucParam() override;
  String GetName() const override { return FName; }
  // True for a TqucVariantParam (its value is read without a copy).
  virtual bool HoldsValue() const { return false; }
  // A value the parameter keeps apart from a variant, for engines to bind without a conversion:
  // hvNone (the base) means "read GetValue()".
  // hvRawText and hvRawBlob: bytes as the database stores them (Bytes), bound as they stand,
  // a length of 0 as an empty value (not NULL).
  struct THeld {
    enum TKind { hvNone, hvText, hvInt32, hvInt64, hvDouble, hvRawText, hvRawBlob } Kind = hvNone;
    const String* Text = nullptr;
    int64_t Int = 0;
    double Real = 0;
    const std::string* Bytes = nullptr;
  };
  virtual THeld Held() const { return {}; }
  const String& Name() const { return FName; }
  void SetName(const String& value) { FName = value; }

 protected:
  String FName;
};

// Field and parameter keeping their own value; only null is null (unassigned is not).
class TqucVariantField : public TqucField {
 public:
  using TqucField::TqucField;
  Variant GetValue() const override { return FValue; }
  void SetValue(const Variant& value) override { FValue = value; }
  bool GetIsNull() const override { return FValue.IsNull(); }
  void SetNull(bool) override { FValue = Variant::Null(); }

 protected:
  Variant FValue;
};

class TqucVariantParam : public TqucParam {
 public:
  ~TqucVariantParam() override;
  Variant GetValue() const override { return FValue; }
  void SetValue(const Variant& value) override { FValue = value; }
  // The typed setters store their kind at once (one copy of a text, not two).
  void SetAsString(const String& value) override { FValue = Variant(value); }
  void SetAsInteger(int32_t value) override { FValue = Variant(value); }
  void SetAsInt64(int64_t value) override { FValue = Variant(value); }
  void SetAsDouble(double value) override { FValue = Variant(value); }
  bool GetIsNull() const override { return FValue.IsNull(); }
  void SetNull(bool) override { FValue = Variant::Null(); }
  // The value as held, without a copy (engines bind from it).
  const Variant& ValueRef() const { return FValue; }
  bool HoldsValue() const override { return true; }

 protected:
  Variant FValue;
};

// ---- item lists --------------------------------------------------------------------------------------

// The key of an item name: its linguistic lower case.
String qucItemKey(const String& name);

template <class T>
class TqucItems : public TquCustomFields<T> {
  using Base = TquCustomFields<T>;

 public:
  TqucItems() { FDic.reserve(16); }

  // The item whose key equals the name's key; nullptr when none. Names found before are found
  // again by their exact spelling, without computing the key (the cache empties on every change).
  T* Find(const String& name) const {
    const auto seen = FFound.find(name);
    if (seen != FFound.end()) return seen->second;
    const auto it = FDic.find(qucItemKey(name));
    if (it == FDic.end()) return nullptr;
    if (FFound.size() >= 256) FFound.clear();
    FFound.emplace(name, it->second);
    return it->second;
  }

 protected:
  void Notify(T* item, TCollectionNotification action) override {
    if (!FFound.empty()) FFound.clear();
    if (item && (action == cnExtracting || action == cnDeleting)) DropKey(item, qucItemKey(item->GetName()));
    Base::Notify(item, action);
    if (item && action == cnAdded) {
      String key = qucItemKey(item->GetName());
      // The same item added again: the key it was stored under goes first.
      auto stored = FKeys.find(item);
      if (stored != FKeys.end()) {
        if (stored->second != key) {
          auto old = FDic.find(stored->second);
          if (old != FDic.end() && old->second == item) FDic.erase(old);
        }
        FKeys.erase(stored);
      }
      // The key leads to this item now; an item it led to before loses its stored key.
      auto [it, inserted] = FDic.try_emplace(key, item);
      if (!inserted) {
        if (it->second != item) FKeys.erase(it->second);
        it->second = item;
      }
      FKeys.emplace(item, std::move(key));
    }
  }

 private:
  // Removes the key of the item's current name (`key`) and the key it was stored under, so that
  // no key leads to an item that leaves the list.
  void DropKey(T* item, const String& key) {
    FDic.erase(key);
    auto it = FKeys.find(item);
    if (it == FKeys.end()) return;
    if (it->second == key) {  // gone with the line above
      FKeys.erase(it);
      return;
    }
    auto stored = FDic.find(it->second);
    if (stored != FDic.end() && stored->second == item) FDic.erase(stored);
    FKeys.erase(it);
  }

  std::unordered_map<String, T*> FDic;
  std::unordered_map<T*, String> FKeys;           // item -> the key it was stored under
  mutable std::unordered_map<String, T*> FFound;  // spelling asked for -> item found
};

// Makes a column of an engine's own column class.
using TqucColumnClass = Owned<TqucColumn> (*)();

class TqucColumns : public TqucItems<TqucColumn> {
 public:
  ~TqucColumns() override;
  // Empty in the base.
  virtual void Assign(const TqucColumns& /*source*/) {}
  TqucColumn* Add(int32_t index, const String& name, TquDataType type, TqucColumnClass fieldClass);
  TqucColumn* Add(const String& name, TquDataType type) { return Add(Count(), name, type, nullptr); }
  TListIndex Add(Owned<TqucColumn> column) { return TqucItems<TqucColumn>::Add(std::move(column)); }
  void Clone(const TqucColumns& fromColumns, TquDataType asDataType);
  void Clone(const TqucColumns& fromColumns);
};

template <class T>
class TqucCustomFields : public TqucItems<T> {};

// The values of one row over a column list (not owned).
class TqucFields : public TqucCustomFields<TqucField> {
  using Base = TqucCustomFields<TqucField>;

 public:
  // Raises "vColumns must be not nil" without columns.
  explicit TqucFields(TqucColumns* columns);
  ~TqucFields() override;

  TqucColumns* Columns() const { return FColumns; }
  int64_t RowID() const { return FRowID; }
  void SetRowID(int64_t value) { FRowID = value; }

  Owned<TqucField> CreateField(TqucColumn* column) { return DoCreateField(column); }
  Owned<TqucField> CreateField(int32_t index) { return CreateField(FColumns->GetItem(index)); }
  using Base::Add;
  // A field of the column (its data type taken from the column), appended.
  TqucField* Add(TqucColumn* column);
  TqucField* Add(TqucColumn* column, const Variant& value);
  // The column at index when it exists, else none.
  TqucField* Add(int32_t index, const Variant& value);
  // Raises "Field \"<name>\" not found" when missing.
  TqucField* FieldByName(const String& name) const;
  TqucField* GetField(const String& name) const { return Find(name); }
  bool IsExist(const String& name) const { return Find(name) != nullptr; }
  // Unassigned when there is no such field.
  Variant GetValues(const String& name) const;
  void SetValues(const String& name, const Variant& value);

 protected:
  virtual Owned<TqucField> DoCreateField(TqucColumn* column) = 0;

  TqucColumns* FColumns;
  int64_t FRowID = 0;
};

class TqucCustomParams : public TqucCustomFields<TqucParam> {
 public:
  ~TqucCustomParams() override;
  // Raises "Param <name> not found" when missing.
  TqucParam* ParamByName(const String& name) const;
  TqucParam* GetParam(const String& name) const { return Find(name); }
};

class TqucParams : public TqucCustomParams {
 public:
  ~TqucParams() override;
  TqucParam* Add(const String& name);
  TqucParam* Require(const String& name);

 protected:
  virtual Owned<TqucParam> CreateParam() = 0;
};

// One parameter marker of the statement, in text order.
class TqucBind : public TObject {
 public:
  ~TqucBind() override;
  TqucParam* Param() const { return FParam; }
  void SetParam(TqucParam* value) { FParam = value; }

 private:
  TqucParam* FParam = nullptr;  // not owned
};

class TqucBinds : public TquObjectList<TqucBind> {
  using Base = TquObjectList<TqucBind>;

 public:
  TqucBinds() : Base(true) {}
  ~TqucBinds() override;
  using Base::Add;
  TListIndex Add(TqucParam* param);

 protected:
  virtual Owned<TqucBind> CreateBind() { return New<TqucBind>(); }
};

}  // namespace vantrel
