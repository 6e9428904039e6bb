// quFields: the framework's value holder with typed accessors, and the owning field lists.
//
//   TquCustomField      typed accessors and conversion rules over an abstract GetValue/SetValue
//   TquField            adds a name and keeps the value (unassigned after construction)
//   TquCustomFields<T>  owning list of fields (the database layer's items use it too)
//   TquFields           owning list of TquField addressed by name (ASCII case ignored)
//   IField, IFields     the same operations as uncounted interfaces (the owner frees the object)
//
// Properties come in two kinds:
// - Guarded reads (AsString, AsInteger, ... AsBytes): a null value (GetIsNull) gives the type's
//   default (0, false, "", empty bytes) without calling the getter; a value that does not convert
//   gives the default too. Range errors (EVariantOverflowError) and a subclass's own errors pass.
//   A value that does not convert is a normal outcome here, so the reads of text, integers,
//   doubles, currency, date-times and bytes go through the non-throwing TryGetAs... forms under
//   the getters and raise nothing; a variant conversion error (EVariantTypeCastError) that a
//   subclass's getter raises is still swallowed.
// - Guarded writes: through a nil field they raise Exception "Field is nil"; otherwise the virtual
//   setter runs. On an object, the writer of a plain typed property is the virtual setter itself
//   (SetAsString, SetAsInteger, ...).
// A field reference that may be nil (the result of FindField) is read and written through
// TquFieldAccess, which gives the same properties: reads of a nil field give the defaults, writes
// raise "Field is nil" (Value/AsVariant writes: "Can not assign value").
//
// The integer getters (GetAsInteger, GetAsInt64, and so AsBoolean) read a text value as a decimal
// number only: "$10" and "0x10", which the variant's own conversion takes as hexadecimal, are a
// conversion error here (the guarded reads give 0).
//
// Typed setters store a variant of their own kind: SetAsBoolean stores the integer 1 or 0,
// SetAsDate/SetAsTime/SetAsDateTime a date, SetAsDateTime(0) and SetAsBytes({}) clear the field.
// Clear makes the value null through SetNull; Empty stores the unassigned value.
//
// Writing false to IsNull leaves the value alone (SetNull runs only for true): SetNull of a
// TquField makes the value null whatever its flag, and "not null" must not erase a value.
//
// Fields and lists take no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/quClasses.h"
#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Objects.h"
#include "platform/Streams.h"
#include "platform/Strings.h"
#include "platform/Variant.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SquFieldIsNil = u"Field is nil";
inline constexpr const char16_t* SquCanNotAssignValue = u"Can not assign value";
inline constexpr const char16_t* SquNotImplementedYet = u"Not implemented yet";
// "Field ", the name in double quotes, " not found".
inline constexpr const char16_t* SquFieldNotFound = u"Field \"%s\" not found";
// Persistent objects: assigning from an object of another kind (EConvertError; "nil" names a
// missing source).
inline constexpr const char16_t* SAssignError = u"Cannot assign a %s to a %s";
// A GUID made from bytes (EArgumentException).
inline constexpr const char16_t* SInvalidGuidArray = u"Byte array for GUID must be exactly %d bytes long";
}  // namespace msg

// A GUID as held in memory: the first three parts little-endian in its 16-byte form.
struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};

  // EArgumentException SInvalidGuidArray unless `bytes` holds exactly 16 bytes.
  static TGUID FromBytes(const TBytes& bytes);
  TBytes ToBytes() const;
  friend bool operator==(const TGUID&, const TGUID&) = default;
};

// Objects that load and save themselves through a stream.
class IStreamPersist {
 public:
  virtual void LoadFromStream(TStream& stream) = 0;
  virtual void SaveToStream(TStream& stream) = 0;

 protected:
  virtual ~IStreamPersist();
};

// The unguarded virtual operations of a field; no reference counting, the owner frees the field.
class IField : public IStreamPersist {
 public:
  virtual int32_t GetAsInteger() const = 0;
  virtual void SetAsInteger(int32_t value) = 0;
  virtual bool GetAsBoolean() const = 0;
  virtual void SetAsBoolean(bool value) = 0;
  virtual String GetAsString() const = 0;
  virtual void SetAsString(const String& value) = 0;
  virtual Currency GetAsCurrency() const = 0;
  virtual void SetAsCurrency(Currency value) = 0;
  virtual TDateTime GetAsDateTime() const = 0;
  virtual void SetAsDateTime(TDateTime value) = 0;
  virtual Variant GetValue() const = 0;
  virtual void SetValue(const Variant& value) = 0;

 protected:
  virtual ~IField();
};

// The raw memory block of a value: Size bytes from Data.
struct TqucFieldMemory {
  uint32_t Size = 0;
  const void* Data = nullptr;
};

class TquCustomField : public TObject, public IField {
 public:
  // The platform's construction step, then Created.
  void AfterConstruction() override;

  // ---- virtual operations, in slot order ---------------------------------------------------------
  // Copies the value (never the name) of another field; any other object raises EConvertError
  // SAssignError.
  virtual void Assign(const TObject* source);
  Variant GetValue() const override = 0;
  void SetValue(const Variant& value) override = 0;
  virtual String GetAsText() const;             // the guarded AsString read
  virtual void SetAsText(const String& value);  // SetAsString
  String GetAsString() const override;          // "" for null, else the value as text
  void SetAsString(const String& value) override;
  int32_t GetAsInteger() const override;
  void SetAsInteger(int32_t value) override;
  virtual int64_t GetAsInt64() const;
  virtual void SetAsInt64(int64_t value);
  virtual double GetAsDouble() const;
  virtual void SetAsDouble(double value);
  bool GetAsBoolean() const override;      // the guarded AsInteger read is not 0
  void SetAsBoolean(bool value) override;  // the integer 1 or 0
  Currency GetAsCurrency() const override;
  void SetAsCurrency(Currency value) override;
  virtual TDateTime GetAsDate() const;           // guarded AsDateTime, truncated toward zero
  virtual void SetAsDate(TDateTime value);       // whole days; 0 is stored
  TDateTime GetAsDateTime() const override;      // the value as a double (texts as numbers)
  void SetAsDateTime(TDateTime value) override;  // 0 clears; anything else (NaN too) stored
  virtual TDateTime GetAsTime() const;           // fraction of the guarded AsDateTime
  virtual void SetAsTime(TDateTime value);       // stores the fraction
  virtual TBytes GetAsBytes() const;
  virtual void SetAsBytes(const TBytes& value);  // empty clears
  virtual bool GetIsNull() const;                // unassigned, null or an interface reference
  virtual void SetNull(bool flag);               // nothing here

  // Non-throwing forms under the getters of the same kind, called by the guarded reads: true with
  // the value; false when the value does not convert (GetAsX then raises EVariantTypeCastError);
  // a value out of range raises EVariantOverflowError. The defaults convert GetValue(), and each
  // getter above raises from its Try form, so a descendant that reads its value in its own way
  // replaces the Try form (the getter follows), never the getter alone.
  [[nodiscard]] virtual bool TryGetAsString(String& value) const;  // null gives ""
  [[nodiscard]] virtual bool TryGetAsInteger(int32_t& value) const;
  [[nodiscard]] virtual bool TryGetAsInt64(int64_t& value) const;
  [[nodiscard]] virtual bool TryGetAsDouble(double& value) const;
  [[nodiscard]] virtual bool TryGetAsCurrency(Currency& value) const;
  [[nodiscard]] virtual bool TryGetAsDateTime(TDateTime& value) const;  // the value as a double
  [[nodiscard]] virtual bool TryGetAsBytes(TBytes& value) const;

 protected:
  virtual void Created() {}

 public:
  virtual TqucFieldMemory GetMemory() const { return {}; }
  void LoadFromStream(TStream& stream) override;  // "Not implemented yet"
  void SaveToStream(TStream& stream) override;    // "Not implemented yet"
  virtual void Clear();                           // SetNull(true)
  virtual void Empty();                           // stores the unassigned value

  // ---- properties (see the file comment) ---------------------------------------------------------
  Variant Value() const { return GetValue(); }
  Variant AsVariant() const { return GetValue(); }
  void SetAsVariant(const Variant& value) { SetValue(value); }
  String AsString() const;
  String AsNullString() const;
  void SetAsNullString(const String& value);  // "" clears
  String AsTrimString() const;
  void SetAsTrimString(const String& value);
  String AsText() const;
  AnsiString AsAnsiString() const;  // unguarded, in the ANSI code page
  void SetAsAnsiString(const AnsiString& value);
  String AsWideString() const;  // unguarded
  void SetAsWideString(const String& value);
  std::string AsUtf8String() const;  // unguarded, UTF-8
  void SetAsUtf8String(std::string_view value);
  String AsHex() const;  // UTF-16LE bytes of AsString in hex: "A" -> "4100"
  void SetAsHex(const String& value);
  String AsUID() const;
  void SetAsUID(const String& value);  // "" and "0" clear
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  int64_t AsID() const { return AsInt64(); }
  void SetAsID(int64_t value) { SetAsInt64(value); }
  int64_t AsForeign() const { return AsInt64(); }
  void SetAsForeign(int64_t value);  // 0 clears
  double AsDouble() const;
  bool AsBoolean() const;
  Currency AsCurrency() const;
  TDateTime AsDate() const;
  TDateTime AsTime() const;
  TDateTime AsDateTime() const;
  TBytes AsBytes() const;
  TGUID AsGuid() const;  // EArgumentException unless 16 bytes
  void SetAsGuid(const TGUID& value);
  bool IsNull() const { return GetIsNull(); }
  void SetIsNull(bool flag);  // true: SetNull(true); false: nothing
  bool IsExists() const { return true; }

  TqucFieldMemory Memory() const { return GetMemory(); }
  // Opens the file (others may read it) / creates or empties it, and runs Load/SaveToStream.
  void LoadFromFile(const String& fileName);
  void SaveToFile(const String& fileName);
};

// A field that may be nil, with the field's properties: reads of a nil field give the defaults
// (Value: unassigned, IsNull: true, IsExists: false), writes raise Exception "Field is nil" (the
// Value/AsVariant write: "Can not assign value").
class TquFieldAccess {
 public:
  TquFieldAccess(TquCustomField* field) : FField(field) {}  // NOLINT: implicit on purpose

  TquCustomField* Field() const { return FField; }

  Variant Value() const;
  Variant AsVariant() const { return Value(); }
  void SetValue(const Variant& value) const;
  void SetAsVariant(const Variant& value) const { SetValue(value); }
  String AsString() const;
  void SetAsString(const String& value) const;
  String AsNullString() const;
  void SetAsNullString(const String& value) const;
  String AsTrimString() const;
  void SetAsTrimString(const String& value) const;
  String AsText() const;
  void SetAsText(const String& value) const;
  AnsiString AsAnsiString() const;
  void SetAsAnsiString(const AnsiString& value) const;
  String AsWideString() const;
  void SetAsWideString(const String& value) const;
  std::string AsUtf8String() const;
  void SetAsUtf8String(std::string_view value) const;
  String AsHex() const;
  void SetAsHex(const String& value) const;
  String AsUID() const;
  void SetAsUID(const String& value) const;
  int32_t AsInteger() const;
  void SetAsInteger(int32_t value) const;
  int64_t AsInt64() const;
  void SetAsInt64(int64_t value) const;
  int64_t AsID() const { return AsInt64(); }
  void SetAsID(int64_t value) const { SetAsInt64(value); }
  int64_t AsForeign() const { return AsInt64(); }
  void SetAsForeign(int64_t value) const;
  double AsDouble() const;
  void SetAsDouble(double value) const;
  bool AsBoolean() const;
  void SetAsBoolean(bool value) const;
  Currency AsCurrency() const;
  void SetAsCurrency(Currency value) const;
  TDateTime AsDate() const;
  void SetAsDate(TDateTime value) const;
  TDateTime AsTime() const;
  void SetAsTime(TDateTime value) const;
  TDateTime AsDateTime() const;
  void SetAsDateTime(TDateTime value) const;
  TBytes AsBytes() const;
  void SetAsBytes(const TBytes& value) const;
  TGUID AsGuid() const;
  void SetAsGuid(const TGUID& value) const;
  bool IsNull() const;
  void SetIsNull(bool flag) const;
  bool IsExists() const { return FField != nullptr; }
  void Clear() const;

 private:
  TquCustomField& Writable() const;
  TquCustomField* FField;
};

// A named field that keeps its value.
class TquField : public TquCustomField {
 public:
  ~TquField() override;
  Variant GetValue() const override { return FValue; }
  void SetValue(const Variant& value) override { FValue = value; }
  // The value as text with no null guard (a null value is a conversion error here).
  String GetAsString() const override { return FValue.AsString(); }
  [[nodiscard]] bool TryGetAsString(String& value) const override { return FValue.TryAsString(value); }
  void SetAsString(const String& value) override { FValue = Variant(value); }
  // Only a null value is null; unassigned is not.
  bool GetIsNull() const override { return FValue.IsNull(); }
  // Null, whatever the flag.
  void SetNull(bool) override { FValue = Variant::Null(); }

  // Name, "=" and the guarded AsNullString read.
  virtual String GetFullString() const { return GetNameValue(u"="); }
  String GetNameValue(StringView seperator) const;
  String FullString() const { return GetFullString(); }

  const String& Name() const { return FName; }
  void SetName(const String& value) { FName = value; }

 protected:
  String FName;
  Variant FValue;
};

// ---- lists ---------------------------------------------------------------------------------------

// An owning list of fields.
template <class T>
class TquCustomFields : public TquObjectList<T> {
  using Base = TquObjectList<T>;

 public:
  using Base::Base;

  // Removes and frees every item.
  virtual void Clear() { Base::Clear(); }
  // Keeps the items and clears each one's value (first to last), so every value becomes null.
  virtual void Clean() {
    for (T* item : *this) item->Clear();
  }
};

class IFields : public IStreamPersist {
 public:
  virtual Variant GetValues(const String& index) const = 0;
  virtual int32_t GetCount() const = 0;
  // The field of that name; nullptr when none.
  virtual IField* GetIField(const String& fieldName) const = 0;

 protected:
  virtual ~IFields();
};

// Fields addressed by name (ASCII letter case ignored; the first of a name wins).
class TquFields : public TquCustomFields<TquField> {
  using Base = TquCustomFields<TquField>;

 public:
  TquFields() : FIntf(*this) {}

  // ---- virtual operations, in slot order ---------------------------------------------------------
  // A new item of the list's item class (not yet in the list).
  virtual Owned<TquField> CreateField() { return New<TquField>(); }
  // Finds the item (FindField) or creates, names and appends one; then stores the value with the
  // item's SetValue, so the item holds the written kind.
  virtual TquField* SetFieldValue(const String& name, const Variant& value);
  virtual void LoadFromStream(TStream& stream);  // "Not implemented yet"
  virtual void SaveToStream(TStream& stream);    // "Not implemented yet"
  // The first item whose name equals `name` ignoring ASCII case; nullptr when none.
  virtual TquField* FindField(const String& name) const;

  // ---- operations --------------------------------------------------------------------------------
  int32_t IndexOfName(const String& name) const;
  bool IsExists(const String& name) const { return FindField(name) != nullptr; }
  // FindField; a missing name raises Exception "Field \"<name>\" not found".
  TquField* FindByName(const String& name) const;
  // Always appends a new item holding the text (duplicate names allowed).
  TquField* Add(const String& name, const String& value);
  // The first item of the name (appended when missing) takes the text.
  TquField* Put(const String& name, const String& value);
  // Splits the line at the first `seperator`: the name (trimmed) before it, the value from the
  // character after its first character on (trimmed when trimIt); no separator: an empty name
  // and the whole line. Then Add.
  TquField* AddItem(const String& s, const String& seperator, bool trimIt);
  // Removes and frees the first item of the name; false when none.
  bool RemoveByName(const String& name);
  // The value of the named item; unassigned when none.
  Variant GetValues(const String& name) const;
  void SetValues(const String& name, const Variant& value) { SetFieldValue(name, value); }
  // Every item as name, "=", its guarded AsNullString and a carriage return.
  virtual String ToString() const;
  void LoadFromFile(const String& fileName);
  void SaveToFile(const String& fileName);

  // Array properties.
  Variant Values(const String& name) const { return GetValues(name); }
  TquField* FieldByName(const String& name) const { return FindByName(name); }
  TquField* Field(const String& name) const { return FindField(name); }
  bool Exists(const String& name) const { return IsExists(name); }

  // The list as IFields; no reference counting (the owner frees the list).
  IFields* AsIFields() { return &FIntf; }
  using Base::QueryInterface;
  int32_t QueryInterface(IFields*& obj) {
    obj = &FIntf;
    return 0;
  }

 private:
  // Implements IFields for the list, so the list's own GetValues stays free for descendants
  // that give it another result type.
  class TFieldsIntf final : public IFields {
   public:
    explicit TFieldsIntf(TquFields& owner) : FOwner(owner) {}
    ~TFieldsIntf() override;
    void LoadFromStream(TStream& stream) override { FOwner.LoadFromStream(stream); }
    void SaveToStream(TStream& stream) override { FOwner.SaveToStream(stream); }
    Variant GetValues(const String& index) const override { return FOwner.GetValues(index); }
    int32_t GetCount() const override { return FOwner.Count(); }
    IField* GetIField(const String& fieldName) const override { return FOwner.FindField(fieldName); }

   private:
    TquFields& FOwner;
  };
  TFieldsIntf FIntf;

  TquField* Append(Owned<TquField> item);
};

// Registers TquCustomField and TquField (published properties of TquField, in order: Value,
// IsNull, AsVariant, AsString, AsAnsiString, AsTrimString, AsNullString, AsInteger, AsInt64,
// AsDouble, AsBoolean, AsCurrency, AsDate, AsTime, AsDateTime, AsText, AsHex, Name, FullString)
// and the TquDataType enumeration. May run more than once.
void RegisterquFields();

}  // namespace vantrel
