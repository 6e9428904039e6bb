/*
 * Typed access to variant-valued fields. TGUID converts to and from 16 bytes, and TquCustomField
 * builds every typed getter and setter on GetValue, SetValue and its Try conversions. The
 * anonymous helpers give the As... reads their guarded form, which answers a default for a nil,
 * null or non-converting field. TquFieldAccess applies the same helpers to a field pointer that
 * may be nil, raising only when a write needs a field. TquFields is a list of named fields
 * searched with SameText, first match winning, and RegisterquFields publishes the TquField
 * properties by name.
 */
#include "base/quFields.h"

#include <cmath>

#include "base/quTypes.h"
#include "base/quUtils.h"
#include "platform/Format.h"
#include "platform/RttiBuilder.h"

namespace vantrel {

// ---- TGUID ---------------------------------------------------------------------------------------

TGUID TGUID::FromBytes(const TBytes& bytes) {
  // Any length other than 16 raises, including the empty array that a null field reads as.
  if (bytes.size() != 16) throw EArgumentException(Format(msg::SInvalidGuidArray, {16}));
  TGUID g;
  // The first three parts are read least significant byte first: bytes 01 02 03 04 give D1 =
  // 0x04030201; D4 is copied in order.
  g.D1 = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
  g.D2 = static_cast<uint16_t>(bytes[4] | bytes[5] << 8);
  g.D3 = static_cast<uint16_t>(bytes[6] | bytes[7] << 8);
  for (int i = 0; i < 8; ++i) g.D4[i] = bytes[8 + i];
  return g;
}

TBytes TGUID::ToBytes() const {
  TBytes b(16);
  // Mirrors FromBytes byte for byte, so FromBytes(ToBytes(g)) gives g back: D1 = 0x04030201 writes
  // 01 02 03 04.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(D1 >> (8 * i));
  b[4] = static_cast<uint8_t>(D2);
  b[5] = static_cast<uint8_t>(D2 >> 8);
  b[6] = static_cast<uint8_t>(D3);
  b[7] = static_cast<uint8_t>(D3 >> 8);
  for (int i = 0; i < 8; ++i) b[8 + i] = D4[i];
  return b;
}

// ---- guarded reads and writes --------------------------------------------------------------------

namespace {

// The default when the field is nil or null; the getter otherwise, a conversion error giving the
// default too.
template <class R, class Get>
R GuardedRead(const TquCustomField* field, Get get) {
  // R{} is the value-initialised default: 0 for the built-in numbers, false, an empty string or
  // empty bytes. Only EVariantTypeCastError is caught; any other exception from the getter reaches
  // the caller.
  if (field == nullptr || field->GetIsNull()) return R{};
  try {
    return get(*field);
  } catch (const EVariantTypeCastError&) {
    return R{};
  }
}

// The same through the getter's non-throwing form: no exception when the value does not convert.
template <class R>
R GuardedTry(const TquCustomField* field, bool (TquCustomField::*tryGet)(R&) const) {
  // A Try form answering false gives R{}; whatever it raises still goes through GuardedRead's
  // filter.
  return GuardedRead<R>(field, [tryGet](const TquCustomField& x) {
    R value{};
    return (x.*tryGet)(value) ? value : R{};
  });
}

// A Variant form under a field's Try form: a range error raises, a value that does not convert
// answers false.
template <class T>
bool ConvertValue(const Variant& v, T& out, bool (Variant::*form)(T&, TVarFailure*) const, TVarType target) {
  // Only an overflow raises; every other failure is left to the caller through the false answer.
  TVarFailure failure = vfNone;
  if ((v.*form)(out, &failure)) return true;
  if (failure == vfOverflow) RaiseVarFailure(failure, v.VarType(), target);
  return false;
}

// A getter over its Try form: raises the conversion error of the field's value.
template <class T>
T RaisingGet(const TquCustomField& field, bool (TquCustomField::*tryGet)(T&) const, TVarType target) {
  T value{};
  // A Try form that answers false becomes a type-cast error naming the value's variant type and
  // the target; an overflow has already raised inside the Try form before this point.
  if (!(field.*tryGet)(value)) RaiseVarFailure(vfTypeCast, field.GetValue().VarType(), target);
  return value;
}

TquCustomField& Writable(TquCustomField* field) {
  // Every write helper goes through here, so writing to a nil field raises SquFieldIsNil instead
  // of dereferencing null.
  if (field == nullptr) throw Exception(msg::SquFieldIsNil);
  return *field;
}

String ReadString(const TquCustomField* f) { return GuardedTry<String>(f, &TquCustomField::TryGetAsString); }
int32_t ReadInteger(const TquCustomField* f) {
  return GuardedTry<int32_t>(f, &TquCustomField::TryGetAsInteger);
}
int64_t ReadInt64(const TquCustomField* f) { return GuardedTry<int64_t>(f, &TquCustomField::TryGetAsInt64); }
double ReadDouble(const TquCustomField* f) { return GuardedTry<double>(f, &TquCustomField::TryGetAsDouble); }
bool ReadBoolean(const TquCustomField* f) {
  // The Boolean, date and time reads wrap raising getters, but those getters read through the
  // guarded AsInteger or AsDateTime, so a text like "abc" reads as false or 0 rather than raising.
  return GuardedRead<bool>(f, [](const TquCustomField& x) { return x.GetAsBoolean(); });
}
Currency ReadCurrency(const TquCustomField* f) {
  return GuardedTry<Currency>(f, &TquCustomField::TryGetAsCurrency);
}
TDateTime ReadDate(const TquCustomField* f) {
  return GuardedRead<TDateTime>(f, [](const TquCustomField& x) { return x.GetAsDate(); });
}
TDateTime ReadTime(const TquCustomField* f) {
  return GuardedRead<TDateTime>(f, [](const TquCustomField& x) { return x.GetAsTime(); });
}
TDateTime ReadDateTime(const TquCustomField* f) {
  return GuardedTry<TDateTime>(f, &TquCustomField::TryGetAsDateTime);
}
TBytes ReadBytes(const TquCustomField* f) { return GuardedTry<TBytes>(f, &TquCustomField::TryGetAsBytes); }
String ReadText(const TquCustomField* f) {
  return GuardedRead<String>(f, [](const TquCustomField& x) { return x.GetAsText(); });
}

// The unguarded text reads: a nil field gives "" (the getter's own conversion errors pass).
String UnguardedString(const TquCustomField* f) { return f ? f->GetAsString() : String(); }

void WriteNullString(TquCustomField* f, const String& value) {
  // An empty string goes to Clear instead of being stored as text.
  if (value.empty())
    Writable(f).Clear();
  else
    Writable(f).SetAsString(value);
}
void WriteUID(TquCustomField* f, const String& value) {
  // Both the empty string and "0" count as no identifier and clear the field.
  if (value.empty() || value == u"0")
    Writable(f).Clear();
  else
    Writable(f).SetAsString(value);
}
void WriteIsNull(TquCustomField* f, bool flag) {
  // The nil check runs for either flag; only true changes the field, false leaves it as it is.
  TquCustomField& field = Writable(f);
  if (flag) field.SetNull(true);
}
void WriteForeign(TquCustomField* f, int64_t value) {
  // A key of 0 clears the field, so it is never stored as the number 0.
  if (value == 0)
    Writable(f).Clear();
  else
    Writable(f).SetAsInt64(value);
}

// Keeps the sign of the value: 2.75 gives 0.75 and -2.75 gives -0.75.
double Frac(double value) { return value - std::trunc(value); }

// A text value reads as a decimal number only: the variant's integer conversion also takes the
// hexadecimal forms "$10" and "0x10", which here are no number.
bool IsHexText(const Variant& value) {
  // Only string variants are checked; numeric variants convert as usual.
  return value.VarType() == varUString && IsHexIntegerText(value.AsString());
}

}  // namespace

// ---- TquCustomField ------------------------------------------------------------------------------

void TquCustomField::AfterConstruction() {
  TObject::AfterConstruction();
  Created();
}

void TquCustomField::Assign(const TObject* source) {
  // Copies only the value, through SetValue; any other source, nil included, raises EConvertError
  // naming both classes, with "nil" for a missing source.
  if (const auto* field = dynamic_cast<const TquCustomField*>(source)) {
    SetValue(field->GetValue());
    return;
  }
  throw EConvertError(
      Format(msg::SAssignError, {source ? source->ClassName() : String(u"nil"), ClassName()}));
}

// The text getter uses the guarded AsString, so unlike GetAsString it answers "" for a value that
// does not convert.
String TquCustomField::GetAsText() const { return AsString(); }
void TquCustomField::SetAsText(const String& value) { SetAsString(value); }

String TquCustomField::GetAsString() const {
  // The raising form: a null value still reads as "" because TryGetAsString accepts it, but a
  // value that does not convert raises.
  return RaisingGet(*this, &TquCustomField::TryGetAsString, varUString);
}
void TquCustomField::SetAsString(const String& value) { SetValue(Variant(value)); }

int32_t TquCustomField::GetAsInteger() const {
  // Hex text such as "$10" is refused by TryGetAsInteger, so this raises a type-cast error for it.
  return RaisingGet(*this, &TquCustomField::TryGetAsInteger, varInteger);
}
void TquCustomField::SetAsInteger(int32_t value) { SetValue(Variant(value)); }

int64_t TquCustomField::GetAsInt64() const {
  return RaisingGet(*this, &TquCustomField::TryGetAsInt64, varInt64);
}
void TquCustomField::SetAsInt64(int64_t value) { SetValue(Variant(value)); }

double TquCustomField::GetAsDouble() const {
  return RaisingGet(*this, &TquCustomField::TryGetAsDouble, varDouble);
}
void TquCustomField::SetAsDouble(double value) { SetValue(Variant(value)); }

// Reads through the guarded AsInteger, so null, "abc" and "$10" all give false while "2" gives
// true.
bool TquCustomField::GetAsBoolean() const { return AsInteger() != 0; }
void TquCustomField::SetAsBoolean(bool value) { SetAsInteger(value ? 1 : 0); }

Currency TquCustomField::GetAsCurrency() const {
  return RaisingGet(*this, &TquCustomField::TryGetAsCurrency, varCurrency);
}
void TquCustomField::SetAsCurrency(Currency value) { SetValue(Variant(value)); }

// Drops the time part through trunc: 45000.75 gives 45000.
TDateTime TquCustomField::GetAsDate() const { return std::trunc(AsDateTime()); }
// Stores only the whole day: 45000.75 is stored as 45000.
void TquCustomField::SetAsDate(TDateTime value) { SetValue(Variant::FromDate(std::trunc(value))); }

TDateTime TquCustomField::GetAsDateTime() const {
  // Date-times convert as plain doubles, so a failure names varDouble as the target.
  return RaisingGet(*this, &TquCustomField::TryGetAsDateTime, varDouble);
}
void TquCustomField::SetAsDateTime(TDateTime value) {
  // A zero date-time clears the field instead of being stored, matching the 0 that the guarded
  // reads give for null.
  if (value == 0)
    Clear();
  else
    SetValue(Variant::FromDate(value));
}

// Keeps only the time of day: 45000.75 gives 0.75.
TDateTime TquCustomField::GetAsTime() const { return Frac(AsDateTime()); }
// The date part is lost: 45000.75 is stored as 0.75.
void TquCustomField::SetAsTime(TDateTime value) { SetValue(Variant::FromDate(Frac(value))); }

TBytes TquCustomField::GetAsBytes() const {
  return RaisingGet(*this, &TquCustomField::TryGetAsBytes, varByteArray);
}
void TquCustomField::SetAsBytes(const TBytes& value) {
  // Empty bytes clear the field, matching the empty bytes the guarded read gives for null.
  if (value.empty())
    Clear();
  else
    SetValue(Variant(value));
}

bool TquCustomField::GetIsNull() const {
  const Variant v = GetValue();
  // A never-set (empty) value, a null and a varUnknown value all count as null.
  return v.IsEmpty() || v.IsNull() || v.VarType() == varUnknown;
}

// This base form ignores the flag, so Clear and WriteIsNull take effect only where SetNull does
// something.
void TquCustomField::SetNull(bool) {}

bool TquCustomField::TryGetAsString(String& value) const {
  const Variant v = GetValue();
  // Null reads as an empty string and counts as a success; an empty variant is left to the
  // conversion.
  if (v.IsNull()) {
    value.clear();
    return true;
  }
  return ConvertValue(v, value, &Variant::TryAsString, varUString);
}
bool TquCustomField::TryGetAsInteger(int32_t& value) const {
  const Variant v = GetValue();
  // Hex text is refused before the variant conversion sees it, so only decimal text converts.
  if (IsHexText(v)) return false;
  return ConvertValue(v, value, &Variant::TryAsInteger, varInteger);
}
bool TquCustomField::TryGetAsInt64(int64_t& value) const {
  const Variant v = GetValue();
  if (IsHexText(v)) return false;
  return ConvertValue(v, value, &Variant::TryAsInt64, varInt64);
}
bool TquCustomField::TryGetAsDouble(double& value) const {
  // Unlike the integer forms, no hex check runs before the conversion.
  return ConvertValue(GetValue(), value, &Variant::TryAsDouble, varDouble);
}
bool TquCustomField::TryGetAsCurrency(Currency& value) const {
  return ConvertValue(GetValue(), value, &Variant::TryAsCurrency, varCurrency);
}
bool TquCustomField::TryGetAsDateTime(TDateTime& value) const {
  return ConvertValue(GetValue(), value, &Variant::TryAsDouble, varDouble);
}
bool TquCustomField::TryGetAsBytes(TBytes& value) const {
  return ConvertValue(GetValue(), value, &Variant::TryAsBytes, varByteArray);
}

void TquCustomField::LoadFromStream(TStream&) { throw Exception(msg::SquNotImplementedYet); }
void TquCustomField::SaveToStream(TStream&) { throw Exception(msg::SquNotImplementedYet); }

void TquCustomField::Clear() { SetNull(true); }
// Empty stores an empty variant while Clear goes through SetNull; GetIsNull reports an empty
// variant as null too.
void TquCustomField::Empty() { SetValue(Variant()); }

String TquCustomField::AsString() const { return ReadString(this); }
// Reads exactly as AsString; the difference lies in the setter, which clears on an empty string.
String TquCustomField::AsNullString() const { return ReadString(this); }
void TquCustomField::SetAsNullString(const String& value) { WriteNullString(this, value); }
String TquCustomField::AsTrimString() const { return Trim(ReadString(this)); }
void TquCustomField::SetAsTrimString(const String& value) { SetAsString(Trim(value)); }
String TquCustomField::AsText() const { return ReadText(this); }
// The Ansi, wide and UTF-8 forms read through the raising GetAsString, so a value that does not
// convert raises here while AsString answers "".
AnsiString TquCustomField::AsAnsiString() const { return StringToAnsi(GetAsString()); }
void TquCustomField::SetAsAnsiString(const AnsiString& value) { SetAsString(AnsiToString(value)); }
String TquCustomField::AsWideString() const { return GetAsString(); }
void TquCustomField::SetAsWideString(const String& value) { SetAsString(value); }
std::string TquCustomField::AsUtf8String() const { return StringToUtf8(GetAsString()); }
void TquCustomField::SetAsUtf8String(std::string_view value) { SetAsString(Utf8ToString(value)); }
// Encodes the guarded string read with TextToHex; SetAsHex decodes with HexToText before storing.
String TquCustomField::AsHex() const { return TextToHex(ReadString(this)); }
void TquCustomField::SetAsHex(const String& value) { SetAsString(HexToText(value)); }
String TquCustomField::AsUID() const { return ReadString(this); }
void TquCustomField::SetAsUID(const String& value) { WriteUID(this, value); }
int32_t TquCustomField::AsInteger() const { return ReadInteger(this); }
int64_t TquCustomField::AsInt64() const { return ReadInt64(this); }
void TquCustomField::SetAsForeign(int64_t value) { WriteForeign(this, value); }
void TquCustomField::SetIsNull(bool flag) { WriteIsNull(this, flag); }
double TquCustomField::AsDouble() const { return ReadDouble(this); }
bool TquCustomField::AsBoolean() const { return ReadBoolean(this); }
Currency TquCustomField::AsCurrency() const { return ReadCurrency(this); }
TDateTime TquCustomField::AsDate() const { return ReadDate(this); }
TDateTime TquCustomField::AsTime() const { return ReadTime(this); }
TDateTime TquCustomField::AsDateTime() const { return ReadDateTime(this); }
TBytes TquCustomField::AsBytes() const { return ReadBytes(this); }
// Needs a stored value of exactly 16 bytes; anything else, null included, raises in FromBytes.
TGUID TquCustomField::AsGuid() const { return TGUID::FromBytes(ReadBytes(this)); }
// Always 16 bytes, so SetAsBytes never takes its clearing path here.
void TquCustomField::SetAsGuid(const TGUID& value) { SetAsBytes(value.ToBytes()); }

void TquCustomField::LoadFromFile(const String& fileName) {
  Scoped<TFileStream> stream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

void TquCustomField::SaveToFile(const String& fileName) {
  Scoped<TFileStream> stream(fileName, fmCreate);
  SaveToStream(stream);
}

// ---- TquFieldAccess ------------------------------------------------------------------------------

TquCustomField& TquFieldAccess::Writable() const { return vantrel::Writable(FField); }

// A nil field reads as an empty variant; every read below likewise answers its default for nil.
Variant TquFieldAccess::Value() const { return FField ? FField->GetValue() : Variant(); }
void TquFieldAccess::SetValue(const Variant& value) const {
  // Writing a value to a nil field raises SquCanNotAssignValue, not the SquFieldIsNil of the typed
  // setters.
  if (FField == nullptr) throw Exception(msg::SquCanNotAssignValue);
  FField->SetValue(value);
}
String TquFieldAccess::AsString() const { return ReadString(FField); }
void TquFieldAccess::SetAsString(const String& value) const { Writable().SetAsString(value); }
String TquFieldAccess::AsNullString() const { return ReadString(FField); }
void TquFieldAccess::SetAsNullString(const String& value) const { WriteNullString(FField, value); }
String TquFieldAccess::AsTrimString() const { return Trim(ReadString(FField)); }
void TquFieldAccess::SetAsTrimString(const String& value) const { Writable().SetAsString(Trim(value)); }
String TquFieldAccess::AsText() const { return ReadText(FField); }
void TquFieldAccess::SetAsText(const String& value) const { Writable().SetAsText(value); }
// Through UnguardedString: a nil field gives "", but unlike AsString a value that does not convert
// raises.
AnsiString TquFieldAccess::AsAnsiString() const { return StringToAnsi(UnguardedString(FField)); }
void TquFieldAccess::SetAsAnsiString(const AnsiString& value) const { Writable().SetAsAnsiString(value); }
String TquFieldAccess::AsWideString() const { return UnguardedString(FField); }
void TquFieldAccess::SetAsWideString(const String& value) const { Writable().SetAsString(value); }
std::string TquFieldAccess::AsUtf8String() const { return StringToUtf8(UnguardedString(FField)); }
void TquFieldAccess::SetAsUtf8String(std::string_view value) const { Writable().SetAsUtf8String(value); }
String TquFieldAccess::AsHex() const { return TextToHex(ReadString(FField)); }
void TquFieldAccess::SetAsHex(const String& value) const { Writable().SetAsHex(value); }
String TquFieldAccess::AsUID() const { return ReadString(FField); }
void TquFieldAccess::SetAsUID(const String& value) const { WriteUID(FField, value); }
int32_t TquFieldAccess::AsInteger() const { return ReadInteger(FField); }
void TquFieldAccess::SetAsInteger(int32_t value) const { Writable().SetAsInteger(value); }
int64_t TquFieldAccess::AsInt64() const { return ReadInt64(FField); }
void TquFieldAccess::SetAsInt64(int64_t value) const { Writable().SetAsInt64(value); }
void TquFieldAccess::SetAsForeign(int64_t value) const { WriteForeign(FField, value); }
double TquFieldAccess::AsDouble() const { return ReadDouble(FField); }
void TquFieldAccess::SetAsDouble(double value) const { Writable().SetAsDouble(value); }
bool TquFieldAccess::AsBoolean() const { return ReadBoolean(FField); }
void TquFieldAccess::SetAsBoolean(bool value) const { Writable().SetAsBoolean(value); }
Currency TquFieldAccess::AsCurrency() const { return ReadCurrency(FField); }
void TquFieldAccess::SetAsCurrency(Currency value) const { Writable().SetAsCurrency(value); }
TDateTime TquFieldAccess::AsDate() const { return ReadDate(FField); }
void TquFieldAccess::SetAsDate(TDateTime value) const { Writable().SetAsDate(value); }
TDateTime TquFieldAccess::AsTime() const { return ReadTime(FField); }
void TquFieldAccess::SetAsTime(TDateTime value) const { Writable().SetAsTime(value); }
TDateTime TquFieldAccess::AsDateTime() const { return ReadDateTime(FField); }
void TquFieldAccess::SetAsDateTime(TDateTime value) const { Writable().SetAsDateTime(value); }
TBytes TquFieldAccess::AsBytes() const { return ReadBytes(FField); }
void TquFieldAccess::SetAsBytes(const TBytes& value) const { Writable().SetAsBytes(value); }
TGUID TquFieldAccess::AsGuid() const { return TGUID::FromBytes(ReadBytes(FField)); }
void TquFieldAccess::SetAsGuid(const TGUID& value) const { Writable().SetAsGuid(value); }
// IsNull is true both when there is no field and when the field's value is null.
bool TquFieldAccess::IsNull() const { return FField == nullptr || FField->GetIsNull(); }
// WriteIsNull raises on a nil field even when the flag is false.
void TquFieldAccess::SetIsNull(bool flag) const { WriteIsNull(FField, flag); }
void TquFieldAccess::Clear() const { Writable().Clear(); }

// ---- TquField ------------------------------------------------------------------------------------

String TquField::GetNameValue(StringView seperator) const {
  // A null value gives an empty right side: name "a", separator "=" and a null value give "a=".
  String result = FName;
  result += seperator;
  result += AsNullString();
  return result;
}

// ---- TquFields -----------------------------------------------------------------------------------

TquField* TquFields::Append(Owned<TquField> item) {
  // The pointer is taken before the move, since item is empty afterwards.
  TquField* raw = item.get();
  Base::Add(std::move(item));  // on failure the item never entered the list and is freed
  return raw;
}

TquField* TquFields::SetFieldValue(const String& name, const Variant& value) {
  // An existing field keeps its place; only a missing name appends a new field, named before it
  // enters the list.
  TquField* item = FindField(name);
  if (item == nullptr) {
    Owned<TquField> created = CreateField();
    created->SetName(name);
    item = Append(std::move(created));
  }
  item->SetValue(value);
  return item;
}

void TquFields::LoadFromStream(TStream&) { throw Exception(msg::SquNotImplementedYet); }
void TquFields::SaveToStream(TStream&) { throw Exception(msg::SquNotImplementedYet); }

TquField* TquFields::FindField(const String& name) const {
  // The first match wins, which matters because Add can put several fields of one name in the
  // list.
  for (TquField* item : *this)
    if (SameText(item->Name(), name)) return item;
  return nullptr;
}

int32_t TquFields::IndexOfName(const String& name) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (SameText(Items(i)->Name(), name)) return i;
  // -1 marks a missing name.
  return -1;
}

TquField* TquFields::FindByName(const String& name) const {
  TquField* item = FindField(name);
  // The raising form of FindField: a missing name raises SquFieldNotFound with that name.
  if (item == nullptr) throw Exception(Format(msg::SquFieldNotFound, {name}));
  return item;
}

TquField* TquFields::Add(const String& name, const String& value) {
  // Always appends, even when the name is already present; FindField and the other lookups then
  // see only the first of them.
  Owned<TquField> item = CreateField();
  item->SetValue(Variant(value));
  item->SetName(name);
  return Append(std::move(item));
}

TquField* TquFields::Put(const String& name, const String& value) {
  // Like SetFieldValue, but the value is always stored as a string variant.
  TquField* item = FindField(name);
  if (item == nullptr) {
    Owned<TquField> created = CreateField();
    created->SetName(name);
    item = Append(std::move(created));
  }
  item->SetValue(Variant(value));
  return item;
}

TquField* TquFields::AddItem(const String& s, const String& seperator, bool trimIt) {
  // Pos and Copy count from 1 and Pos answers 0 when the separator is absent; an empty separator
  // also gives 0, so the whole text becomes the value of an unnamed field.
  const int32_t p = seperator.empty() ? 0 : Pos(seperator, s);
  String name, value;
  if (p == 0) {
    value = s;
  } else {
    // For "key = val" with "=", p is 5, the name is Trim("key ") = "key" and the value is " val",
    // or "val" when trimIt is set.
    name = Trim(Copy(s, 1, p - 1));
    value = Copy(s, p + 1, static_cast<int32_t>(s.size()));
    if (trimIt) value = Trim(value);
  }
  return Add(name, value);
}

bool TquFields::RemoveByName(const String& name) {
  // Only the first field of that name is deleted; false when none matches.
  const int32_t index = IndexOfName(name);
  if (index < 0) return false;
  Delete(index);
  return true;
}

Variant TquFields::GetValues(const String& name) const {
  const TquField* item = FindField(name);
  // A missing name gives an empty variant rather than raising.
  return item ? item->GetValue() : Variant();
}

String TquFields::ToString() const {
  String result;
  // Each pair ends with a carriage return, the last one included: a field a holding "1" and a null
  // field b give "a=1\rb=\r".
  for (const TquField* item : *this) {
    result += item->Name();
    result += u'=';
    result += item->AsNullString();
    result += u'\r';
  }
  return result;
}

void TquFields::LoadFromFile(const String& fileName) {
  Scoped<TFileStream> stream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

void TquFields::SaveToFile(const String& fileName) {
  Scoped<TFileStream> stream(fileName, fmCreate);
  SaveToStream(stream);
}

// ---- registration --------------------------------------------------------------------------------

void RegisterquFields() {
  RegisterquTypes();
  RegisterClass<TquCustomField>(u"TquCustomField");
  // Properties are registered on TquField but bound to TquCustomField's guarded accessors; Value
  // and AsVariant share SetAsVariant as setter, and FullString has no setter.
  RegisterClass<TquField, TquCustomField>(u"TquField")
      .Property(u"Value", &TquCustomField::Value, &TquCustomField::SetAsVariant)
      .Property(u"IsNull", &TquCustomField::IsNull, &TquCustomField::SetIsNull)
      .Property(u"AsVariant", &TquCustomField::AsVariant, &TquCustomField::SetAsVariant)
      .Property(u"AsString", &TquCustomField::AsString, &TquCustomField::SetAsString)
      .Property(u"AsAnsiString", &TquCustomField::AsAnsiString, &TquCustomField::SetAsAnsiString)
      .Property(u"AsTrimString", &TquCustomField::AsTrimString, &TquCustomField::SetAsTrimString)
      .Property(u"AsNullString", &TquCustomField::AsNullString, &TquCustomField::SetAsNullString)
      .Property(u"AsInteger", &TquCustomField::AsInteger, &TquCustomField::SetAsInteger)
      .Property(u"AsInt64", &TquCustomField::AsInt64, &TquCustomField::SetAsInt64)
      .Property(u"AsDouble", &TquCustomField::AsDouble, &TquCustomField::SetAsDouble)
      .Property(u"AsBoolean", &TquCustomField::AsBoolean, &TquCustomField::SetAsBoolean)
      .Property(u"AsCurrency", &TquCustomField::AsCurrency, &TquCustomField::SetAsCurrency)
      .Property(u"AsDate", &TquCustomField::AsDate, &TquCustomField::SetAsDate)
      .Date()
      .Property(u"AsTime", &TquCustomField::AsTime, &TquCustomField::SetAsTime)
      .Time()
      .Property(u"AsDateTime", &TquCustomField::AsDateTime, &TquCustomField::SetAsDateTime)
      .DateTime()
      .Property(u"AsText", &TquCustomField::AsText, &TquCustomField::SetAsText)
      .Property(u"AsHex", &TquCustomField::AsHex, &TquCustomField::SetAsHex)
      .Property(u"Name", &TquField::Name, &TquField::SetName)
      .Property(u"FullString", &TquField::FullString);
}

TquField::~TquField() = default;

IStreamPersist::~IStreamPersist() = default;
IField::~IField() = default;
IFields::~IFields() = default;
TquFields::TFieldsIntf::~TFieldsIntf() = default;

}  // namespace vantrel
