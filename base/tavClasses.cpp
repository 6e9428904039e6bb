/*
 * Reads typed values out of JSON documents and text-backed data, and keeps two collections of
 * named values. The JSON getters resolve a path to a non-null value and fall back to the type's
 * zero when the value is missing, has the wrong type or a conversion throws. DataString stores its
 * value as text and converts on every read and write, with dates kept as Unix seconds.
 * TzelSettings and TManagedParams match names without regard to case and create missing entries
 * through Force. TManagedParams also stores type annotations as extra entries under prefixed keys,
 * and AsJsonObject reads these to choose each value's JSON type.
 */
#include "base/tavClasses.h"

#include <cmath>
#include <limits>

#include "base/quUtils.h"
#include "platform/Format.h"

namespace vantrel {

namespace {

const TJSONValue* ValueAt(const TJSONValue* json, StringView path) {
  if (json == nullptr || path.empty()) return nullptr;
  const TJSONValue* v = json->FindValue(path);
  // A JSON null counts as absent, so every getter that uses this returns its default for it.
  return v == nullptr || v->Null() ? nullptr : v;
}

template <class T>
T ReadAt(const TJSONValue* json, StringView path) {
  const TJSONValue* v = ValueAt(json, path);
  T out{};
  // Both a failed TryGetValue and an exception give a value-initialised T, such as 0 or false.
  try {
    if (v != nullptr && v->TryGetValue(out)) return out;
  } catch (const Exception&) {
  }
  return T{};
}

bool IsAnnotation(StringView key) {
  // The prefix is compared without regard to case, so a key that starts with it in any case counts
  // as an annotation.
  const size_t n = std::char_traits<char16_t>::length(SManagedDataTypePrefix);
  return key.size() >= n && AnsiSameText(key.substr(0, n), SManagedDataTypePrefix);
}

}  // namespace

// ---- TJSONValueHelper ----------------------------------------------------------------------------

bool TJSONValueHelper::HasPath(const TJSONValue* json, StringView path) {
  // Unlike the getters, this counts a path that holds an explicit null as present.
  return json != nullptr && !path.empty() && json->FindValue(path) != nullptr;
}

bool TJSONValueHelper::GetBoolean(const TJSONValue* json, StringView path) {
  return ReadAt<bool>(json, path);
}

int32_t TJSONValueHelper::GetInteger(const TJSONValue* json, StringView path) {
  return ReadAt<int32_t>(json, path);
}

int64_t TJSONValueHelper::GetInt64(const TJSONValue* json, StringView path) {
  return ReadAt<int64_t>(json, path);
}

Currency TJSONValueHelper::GetCurrency(const TJSONValue* json, StringView path) {
  const double value = ReadAt<double>(json, path);
  try {
    // Currency holds ten-thousandths, so the double is scaled by 10000 and rounded half to even; a
    // scaled tie such as 12344.5 becomes 12344.
    return Currency::FromScaled(RoundHalfEven(value * 10000.0));
  } catch (const Exception&) {
    return Currency{};  // outside the currency range
  }
}

String TJSONValueHelper::GetString(const TJSONValue* json, StringView path) {
  const TJSONValue* v = ValueAt(json, path);
  if (v == nullptr) return String();
  // Objects and arrays come back as their JSON text instead of Value().
  if (v->Kind() == jvkObject || v->Kind() == jvkArray) return v->ToJSON();
  return v->Value();
}

TDateTime TJSONValueHelper::GetDateTime(const TJSONValue* json, StringView path) {
  const TJSONValue* v = ValueAt(json, path);
  if (v == nullptr) return 0;
  try {
    if (const auto* number = dynamic_cast<const TJSONNumber*>(v)) {
      const double d = number->AsDouble();
      if (!std::isfinite(d)) return 0;
      // Only whole numbers are read as Unix seconds: 45000.5 is returned as a TDateTime serial as
      // it is, while 45000 means 45000 seconds after the Unix epoch.
      if (d != std::trunc(d)) return d;
      TDateTime date = 0;
      return TryUnixToDateTime(d, date) ? date : 0;  // seconds beyond the calendar: no date
    }
    // Strings and every other non-number kind go through the text date parser.
    return tvu::StrToDateTime(v->Value());
  } catch (const Exception&) {
    return 0;
  }
}

// ---- DataString ----------------------------------------------------------------------------------

bool DataString::AsBoolean() const { return tvu::AsBoolean(FText, false); }

int32_t DataString::AsInteger() const {
  int64_t value = 0;
  // An out-of-range value gives 0 instead of wrapping: 3000000000 parses into int64 but exceeds
  // int32, so the result is 0.
  if (!TryStrToDecimal(FText, value) || value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<int32_t>::max())
    return 0;
  return static_cast<int32_t>(value);
}

int64_t DataString::AsInt64() const {
  int64_t value = 0;
  return TryStrToDecimal(FText, value) ? value : 0;
}

double DataString::AsDouble() const { return StrToFloatDef(FText, 0); }

Currency DataString::AsCurrency() const { return StrToCurrDef(FText, Currency{}); }

TDateTime DataString::AsDateTime() const {
  if (FText.empty()) return 0;
  // Integer text is read as Unix seconds, other numeric text as a TDateTime serial, and anything
  // else as ISO date text.
  if (tvu::StrIsNumber(FText)) {
    if (tvu::StrIsInteger(FText)) {
      // Unix seconds; a count that does not fit 64 bits or lies beyond the calendar is no date.
      int64_t seconds = 0;
      TDateTime date = 0;
      return TryStrToDecimal(FText, seconds) && TryUnixToDateTime(seconds, date) ? date : 0;
    }
    return StrToFloatDef(FText, 0);
  }
  return ISOStrToDateTime(FText, 0.0, u'-', Char(0));
}

void DataString::SetAsBoolean(bool value) { FText = value ? u"True" : u"False"; }

void DataString::SetAsInteger(int32_t value) { FText = IntToStr(value); }

void DataString::SetAsInt64(int64_t value) { FText = IntToStr(value); }

void DataString::SetAsDouble(double value) { FText = FloatToStr(value); }

void DataString::SetAsCurrency(Currency value) { FText = CurrToStr(value); }

void DataString::SetAsDateTime(TDateTime value) {
  // Zero is stored as empty text, which AsDateTime reads back as 0. Any other value becomes whole
  // Unix seconds through IntToStr.
  FText = value == 0 ? String() : IntToStr(DateTimeToUnix(value));
}

void DataString::SetValue(const TypedValue& value) { FText = tvu::ValueToString(value, false); }

// ---- TzelSettings --------------------------------------------------------------------------------

TzelSetting* TzelSettings::Find(StringView name) const {
  // The first match wins, compared without regard to case.
  for (TzelSetting* setting : *this)
    if (AnsiSameText(setting->Name(), name)) return setting;
  return nullptr;
}

TzelSetting* TzelSettings::Force(StringView name) {
  if (TzelSetting* found = Find(name)) return found;
  Owned<TzelSetting> setting = New<TzelSetting>(String(name));
  TzelSetting* const added = setting.get();
  Add(std::move(setting));
  return added;
}

String TzelSettings::AsJson() const {
  // An empty collection gives empty text, not "{}". Settings whose text is empty are left out of
  // the object.
  if (Count() == 0) return String();
  Scoped<TJSONObject> object;
  for (const TzelSetting* setting : *this)
    if (!setting->Data().Text().empty()) object.AddPair(setting->Name(), setting->Data().Text());
  return object.ToJSON();
}

void TzelSettings::SetAsJson(StringView text) {
  // The collection is cleared before parsing, so text that fails to parse, or a non-object that
  // throws EInvalidCast, leaves it empty.
  Clear();
  Owned<TJSONValue> value = TJSONValue::ParseJSONValue(StringToUtf8(text), false);
  if (!value) return;
  const auto* object = dynamic_cast<const TJSONObject*>(value.get());
  if (!object) throw EInvalidCast(msg::SInvalidCast);
  for (int32_t i = 0; i < object->Count(); ++i) {
    const TJSONPair* pair = object->Pairs(i);
    // Each value is stored as its Value() text, whatever its JSON kind.
    GetData(pair->Name())->SetAsString(pair->JsonValue()->Value());
  }
}

// ---- TManagedParams ------------------------------------------------------------------------------

void TManagedParams::Create(const TJSONObject& object) {
  for (int32_t i = 0; i < object.Count(); ++i) {
    const TJSONPair* pair = object.Pairs(i);
    // Appends without a lookup and does not clear, so a name already in the list, or repeated in
    // the object, gives a second entry.
    FParams.push_back(TManagedParam::Create(String(pair->Name()), pair->JsonValue()->Value()));
  }
}

void TManagedParams::Create(StringView jsonText) {
  Clear();
  Owned<TJSONValue> value = TJSONValue::ParseJSONValue(StringToUtf8(jsonText), false);
  // Anything other than a JSON object, including text that fails to parse, leaves the list empty.
  if (const auto* object = dynamic_cast<const TJSONObject*>(value.get())) Create(*object);
}

void TManagedParams::Create(const String& name, const TypedValue& value) {
  Force(name)->SetAsString(tvu::AsString(value));
}

void TManagedParams::Create(const std::vector<String>& keys, const std::vector<TypedValue>& values) {
  for (size_t i = 0; i < keys.size(); ++i)
    Force(keys[i])->SetAsString(i < values.size() ? tvu::ValueToString(values[i], false) : String());
}

void TManagedParams::Create(const std::vector<String>& keys, const std::vector<String>& values) {
  for (size_t i = 0; i < keys.size(); ++i)
    Force(keys[i])->SetAsString(i < values.size() ? values[i] : String());
}

void TManagedParams::LoadStrings(StringView text) {
  Clear();
  size_t start = 0;
  // Lines end at CR, LF or CRLF, so "a=1\r\nb=2" sets a and b. The <= comparison also visits the
  // empty last line after a trailing break.
  while (start <= text.size()) {
    size_t end = start;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
    const StringView line = text.substr(start, end - start);
    const size_t eq = line.find(u'=');
    // The name and the value must both be non-empty, so "=1" and "x=" are skipped. Only the first
    // '=' splits the line, so "a=b=c" sets a to "b=c".
    if (eq != StringView::npos && eq > 0 && eq + 1 < line.size())
      Force(line.substr(0, eq))->SetAsString(String(line.substr(eq + 1)));
    if (end >= text.size()) break;
    // A CR directly followed by LF counts as one break; a lone CR or LF also counts as one.
    start = end + ((text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ? 2 : 1);
  }
}

void TManagedParams::UpdateType(const String& name, TquDataType type) {
  // The type is stored as its integer under the name with SManagedDataTypePrefix in front, and is
  // read back by AsJsonObject.
  Force(SManagedDataTypePrefix + name)->SetAsString(IntToStr(static_cast<int32_t>(type)));
}

void TManagedParams::UpdateType(const std::vector<String>& names, TquDataType type) {
  for (const String& name : names) UpdateType(name, type);
}

void TManagedParams::UpdateType(const std::vector<String>& names, const std::vector<TquDataType>& types) {
  // Pairs names with types only as far as the shorter list goes.
  for (size_t i = 0; i < names.size() && i < types.size(); ++i) UpdateType(names[i], types[i]);
}

Owned<TJSONObject> TManagedParams::AsJsonObject() const {
  auto object = New<TJSONObject>();
  for (const TManagedParam& param : FParams) {
    // Annotation entries are used for lookups only and are never written to the object themselves.
    if (IsAnnotation(param.Key)) continue;
    const DataString& value = param.Value;
    const int32_t annotation = IndexOf(SManagedDataTypePrefix + param.Key);
    // A name with no annotation gets -1, which falls to the default case and is written as text.
    const int32_t type = annotation < 0 ? -1 : FParams[static_cast<size_t>(annotation)].Value.AsInteger();
    switch (type) {
      case dtBoolean: object->AddPair(param.Key, value.AsBoolean()); break;
      case dtInteger:
        // Numeric and date values equal to zero are left out, as is empty text in the default
        // case; a boolean is always written, even when false.
        if (const int32_t v = value.AsInteger(); v != 0) object->AddPair(param.Key, v);
        break;
      case dtCurrency:
      case dtFloat:
        if (const double v = value.AsDouble(); v != 0) object->AddPair(param.Key, v);
        break;
      case dtDate:
      case dtDateTime:
        // Dates go into the JSON as Unix seconds, matching what DataString stores.
        if (const TDateTime v = value.AsDateTime(); v != 0) object->AddPair(param.Key, DateTimeToUnix(v));
        break;
      case dtBig:
        if (const int64_t v = value.AsInt64(); v != 0) object->AddPair(param.Key, v);
        break;
      default:
        if (!value.Text().empty()) object->AddPair(param.Key, value.Text());
        break;
    }
  }
  return object;
}

int32_t TManagedParams::IndexOf(StringView name) const {
  for (size_t i = 0; i < FParams.size(); ++i)
    if (AnsiSameText(FParams[i].Key, name)) return static_cast<int32_t>(i);
  return -1;
}

PDataString TManagedParams::Find(StringView name) {
  const int32_t index = IndexOf(name);
  return index < 0 ? nullptr : FParams[static_cast<size_t>(index)].Data();
}

bool TManagedParams::Find(StringView name, PDataString& data) {
  data = Find(name);
  return data != nullptr;
}

PDataString TManagedParams::Force(StringView name) {
  if (PDataString found = Find(name)) return found;
  FParams.push_back(TManagedParam::Create(String(name), String()));
  return FParams.back().Data();
}

String TManagedParams::Concat(const std::vector<String>& names) {
  String result;
  for (const String& name : names) {
    // Force adds an empty entry for every name not yet present, so Concat can grow the list. Empty
    // values are skipped and the others are joined by single spaces.
    const String value = Force(name)->Text();
    if (value.empty()) continue;
    if (!result.empty()) result += u' ';
    result += value;
  }
  return result;
}

void TManagedParams::ForEach(const TManagedParamProc& proc) {
  // By index: the procedure may append entries (Force) while the walk runs.
  for (size_t i = 0; i < FParams.size(); ++i) proc(FParams[i].Key, FParams[i].Data());
}

PManagedParams AddManagedParams(std::vector<TManagedParams>& params) {
  // The returned pointer points into the vector and stays valid only until the vector reallocates.
  params.emplace_back();
  return &params.back();
}

TzelSetting::~TzelSetting() = default;

}  // namespace vantrel
