/*
 * Implements the shared database-layer pieces: the two-way tie between a links object and the
 * objects linked to it, hexadecimal text for binary blob items, valueless result columns, and the
 * lists that make and hold columns, fields, parameters and binds. SetLink keeps both sides in step
 * by leaving the old owner's list before joining the new one, and each teardown path clears links
 * so no side points at a freed object. The lists make items through a factory (fieldClass,
 * CreateField, CreateParam, CreateBind), set them up, pass ownership to the list and return the
 * raw pointer.
 */
#include "database/qucCommons.h"

#include "base/quUtils.h"
#include "platform/Format.h"

namespace vantrel {

VANTREL_EXCEPTION_DEFINE(EqucException);

// ---- links ---------------------------------------------------------------------------------------

void TqucLinks::Close() {
  // Deactivates members only; each stays linked.
  for (TListIndex i = 0; i < Count(); ++i) GetItem(i)->SetActive(false);
}

void TqucLinks::Unlink() {
  while (Count() > 0) GetItem(0)->SetLink(nullptr);
}

void TqucLinksObject::AfterConstruction() {
  // The list exists before the base AfterConstruction runs, so Links() is non-null from then on.
  FLinks = New<TqucLinks>();
  TqucObject::AfterConstruction();
}

void TqucLinksObject::BeforeDestruction() noexcept {
  // Unlinks while the list still exists, so each member's FLink is cleared before the list goes.
  if (FLinks) FLinks->Unlink();
  FLinks.reset();
  TqucObject::BeforeDestruction();
}

void TqucLinkObject::BeforeDestruction() noexcept {
  SetLink(nullptr);
  TqucObject::BeforeDestruction();
}

void TqucLinkObject::SetLink(TqucLinksObject* value) {
  if (value == FLink) return;
  // Links() is null once the old owner has reset its list during teardown.
  if (FLink && FLink->Links()) FLink->Links()->Remove(this);
  FLink = value;
  if (FLink) FLink->Links()->Adopt(this);
}

// ---- items -----------------------------------------------------------------------------------------

void TqucItem::Created() {
  TquCustomField::Created();
  FBlobType = blobBinary;
  FDataType = dtUnknown;
}

String TqucItem::GetAsText() const {
  if (FDataType == dtBlob && FBlobType == blobBinary) {
    const TBytes bytes = AsBytes();
    return BytesToHexText(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  return TquCustomField::GetAsText();
}

void TqucItem::SetAsText(const String& value) {
  if (FDataType == dtBlob && FBlobType == blobBinary) {
    const std::string digits = StringToUtf8(value);
    // Half the digit count: "0A1B" has 4 characters, which gives 2 bytes; the buffer is then
    // trimmed to the count HexCharsToBytes returns.
    TBytes bytes(digits.size() / 2);
    bytes.resize(static_cast<size_t>(
        HexCharsToBytes(digits.data(), bytes.data(), static_cast<int32_t>(bytes.size()))));
    SetAsBytes(bytes);
  } else {
    TquCustomField::SetAsText(value);
  }
}

// Values live in TqucFields; a column only describes them.
Variant TqucColumn::GetValue() const { throw EqucException(msg::SqucColumnHasNoValue); }
void TqucColumn::SetValue(const Variant&) { throw EqucException(msg::SqucColumnHasNoValue); }
void TqucColumn::SetNull(bool) { throw EqucException(msg::SqucColumnHasNoValue); }

// "Name" and "NAME" both give the key "name".
String qucItemKey(const String& name) { return AnsiLowerCase(name); }

TqucColumn* TqucColumns::Add(int32_t index, const String& name, TquDataType type,
                             TqucColumnClass fieldClass) {
  // The engine's own class when a factory is given, else the base column.
  Owned<TqucColumn> column = fieldClass ? fieldClass() : New<TqucColumn>();
  column->SetIndex(index);
  column->SetName(name);
  column->SetFullName(name);
  column->SetDataType(type);
  // Taken before the move, since the list owns the column afterwards.
  TqucColumn* const raw = column.get();
  Add(std::move(column));
  return raw;
}

void TqucColumns::Clone(const TqucColumns& fromColumns, TquDataType asDataType) {
  // Appends to what is already there; each Add uses Count() as the index, so cloning 3 columns
  // into an empty list gives indices 0, 1 and 2.
  for (TqucColumn* column : fromColumns) Add(column->Name(), asDataType);
}

void TqucColumns::Clone(const TqucColumns& fromColumns) {
  for (TqucColumn* column : fromColumns) Add(column->Name(), column->DataType());
}

TqucFields::TqucFields(TqucColumns* columns) : FColumns(columns) {
  if (!columns) throw EqucException(msg::SqucColumnsMissing);
}

TqucField* TqucFields::Add(TqucColumn* column) {
  // SetColumn runs even if the factory already set it; without a column the field keeps the data
  // type the factory gave it.
  Owned<TqucField> field = CreateField(column);
  field->SetColumn(column);
  if (column) field->SetDataType(column->DataType());
  TqucField* const raw = field.get();
  Add(std::move(field));
  return raw;
}

TqucField* TqucFields::Add(TqucColumn* column, const Variant& value) {
  TqucField* field = Add(column);
  field->SetValue(value);
  return field;
}

TqucField* TqucFields::Add(int32_t index, const Variant& value) {
  // An index out of range gives a field with no column, whose name is an empty string.
  TqucColumn* column = index >= 0 && index < FColumns->Count() ? FColumns->GetItem(index) : nullptr;
  return Add(column, value);
}

TqucField* TqucFields::FieldByName(const String& name) const {
  TqucField* field = Find(name);
  if (!field) throw EqucException(Format(msg::SqucFieldNotFound, {name}));
  return field;
}

Variant TqucFields::GetValues(const String& name) const {
  TqucField* field = Find(name);
  // Unlike FieldByName, a missing name is not an error here.
  return field ? field->GetValue() : Variant();
}

// Raises through FieldByName when the name is missing.
void TqucFields::SetValues(const String& name, const Variant& value) { FieldByName(name)->SetValue(value); }

TqucParam* TqucCustomParams::ParamByName(const String& name) const {
  TqucParam* param = Find(name);
  if (!param) throw EqucException(Format(msg::SqucParamNotFound, {name}));
  return param;
}

TqucParam* TqucParams::Add(const String& name) {
  Owned<TqucParam> param = CreateParam();
  param->SetName(name);
  TqucParam* const raw = param.get();
  TqucCustomParams::Add(std::move(param));
  return raw;
}

TqucParam* TqucParams::Require(const String& name) {
  TqucParam* param = Find(name);
  // Lookup ignores letter case, so Require("ID") after Add("id") returns the existing parameter.
  return param ? param : Add(name);
}

TListIndex TqucBinds::Add(TqucParam* param) {
  Owned<TqucBind> bind = CreateBind();
  bind->SetParam(param);
  // Returns the list index of the new bind, not the bind.
  return Add(std::move(bind));
}

TqucCustomField::~TqucCustomField() = default;
TqucField::~TqucField() = default;
TqucParam::~TqucParam() = default;
TqucVariantParam::~TqucVariantParam() = default;
TqucColumns::~TqucColumns() = default;
TqucFields::~TqucFields() = default;
TqucCustomParams::~TqucCustomParams() = default;
TqucParams::~TqucParams() = default;
TqucBind::~TqucBind() = default;
TqucBinds::~TqucBinds() = default;
TqucObject::~TqucObject() = default;
TqucLinks::~TqucLinks() = default;

}  // namespace vantrel
