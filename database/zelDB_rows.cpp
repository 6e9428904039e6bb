// zelDB: command and row helpers (see zelDB_rows.h).
#include "database/zelDB_rows.h"

#include <climits>

#include "base/tavClasses_helpers.h"
#include "framework/zelClasses.h"
#include "framework/zelClasses_buffer.h"
#include "framework/zelClasses_logger.h"
#include "platform/DateTime.h"
#include "platform/Strings.h"

namespace vantrel {

namespace {

// Gives a '.' decimal separator, so currency and float fields become JSON number text whatever
// separator the locale uses; it is built once, on the first call.
const TFormatSettings& JsonNumberSettings() {
  static const TFormatSettings& settings =
      *new TFormatSettings([] {  // leaked on purpose: no exit-time destructor
        TFormatSettings s;
        s.DecimalSeparator = u'.';
        return s;
      }());
  return settings;
}

// These three types are the ones stored as Unix time in records and read back from JSON numbers in
// LoadParams.
bool IsDateType(TquDataType type) { return type == dtDate || type == dtTime || type == dtDateTime; }

}  // namespace

// ---- statement text -------------------------------------------------------------------------------

bool GetDone(const TqucCommand& command) { return command.Done(); }

// Appends one line to the statement text. The ForSelect forms below call SetText instead, which
// replaces any lines added before.
void AddSQL(TqucSQLCommand& command, const String& text) { command.SQL()->Add(text); }

void AddSQLFormat(TqucSQLCommand& command, const String& pattern, std::initializer_list<FormatArg> args) {
  AddSQL(command, Format(pattern, args));
}

void ForSelect(TqucSQLCommand& command, const String& table, const TStringArray& fields,
               const TStringArray& keys) {
  command.SQL()->SetText(ForSelect(table, fields, keys));
}

void ForSelect(TqucSQLCommand& command, const String& table, const TStringArray& fields,
               const TStringArray& keys, const TStringArray& order) {
  command.SQL()->SetText(ForSelect(table, fields, keys, order));
}

// ---- logging ----------------------------------------------------------------------------------------

String DescribeLoggedValue(const TqucItem& item) {
  // Null is checked before the value is read, so null items always log as "null".
  if (item.IsNull()) return u"null";
  const Variant value = item.GetValue();
  switch (VarKindOf(value)) {
    // Bytes and texts log only their size, never their content: a 12-character text logs as "text,
    // 12 chars".
    case vkBytes: return u"bytes, " + IntToStr(static_cast<int64_t>(item.AsBytes().size())) + u" bytes";
    case vkInteger: return u"integer " + item.AsString();
    case vkBoolean: return u"boolean " + item.AsString();
    case vkFloat: return u"float " + item.AsString();
    case vkCurrency: return u"currency " + item.AsString();
    case vkDate: return u"date " + item.AsString();
    case vkString: return u"text, " + IntToStr(static_cast<int64_t>(item.AsString().size())) + u" chars";
    case vkEmpty:
    case vkNull:
    case vkInterface: break;
  }
  // Empty, null and interface kinds end here and log their variant type number.
  return u"value of kind " + IntToStr(static_cast<int32_t>(value.VarType()));
}

void LogCommandValues(TqucSQLCommand& command) {
  String text;
  const TStringList* sql = command.SQL();
  // Each statement line ends with CRLF, and the whole statement goes out as one log entry.
  for (int32_t i = 0; i < sql->Count(); ++i) text += sql->Strings(i) + u"\r\n";
  WriteLog(text);
  // Parameters and fields are logged only once the command is prepared.
  if (!command.Prepared()) return;
  if (TqucParams* params = command.Params()) {
    WriteLog(msg::SzelParamsHeader);
    for (TqucParam* param : *params) WriteLog(param->Name() + u" = " + DescribeLoggedValue(*param));
  }
  if (TqucFields* fields = command.Fields()) {
    WriteLog(msg::SzelFieldsHeader);
    for (TqucField* field : *fields) WriteLog(field->GetName() + u" = " + DescribeLoggedValue(*field));
  }
}

// ---- one field ----------------------------------------------------------------------------------------

Owned<TJSONValue> AsJsonValue(const TqucField& field) {
  if (field.IsNull()) return New<TJSONNull>();
  // The column's type, when the field has a column, wins over the field's own type; AsValue and
  // AsManagedParams choose the type the same way.
  const TquDataType type = field.Column() ? field.Column()->DataType() : field.DataType();
  switch (type) {
    case dtBoolean: return New<TJSONBool>(field.AsBoolean());
    case dtInteger:
      // Engines keep integer columns in 64 bits: a key beyond 32 bits keeps its value.
      return New<TJSONNumber>(field.AsInt64());
    case dtCurrency: return New<TJSONNumber>(StringView(CurrToStr(field.AsCurrency(), JsonNumberSettings())));
    case dtFloat: return New<TJSONNumber>(StringView(FloatToStr(field.AsDouble(), JsonNumberSettings())));
    case dtDate:
    case dtTime:
    // Dates, times and date-times become Unix-time numbers.
    case dtDateTime: return New<TJSONNumber>(DateTimeToUnix(field.AsDateTime()));
    default: break;
  }
  const String text = field.AsNullString();
  // For other types an empty text gives JSON null, so an empty string and SQL null look alike.
  if (text.empty()) return New<TJSONNull>();
  // Text starting with '[' or '{' is tried as JSON. If parsing yields nothing, the text is kept as
  // a plain string, so "{bad" stays a string.
  if (text[0] == u'[' || text[0] == u'{') {
    if (Owned<TJSONValue> parsed = TJSONValue::ParseJSONValue(StringView(text), false)) return parsed;
  }
  return New<TJSONString>(text);
}

TypedValue AsValue(const TqucField& field) {
  if (field.IsNull()) return TypedValue();
  const TquDataType type = field.Column() ? field.Column()->DataType() : field.DataType();
  switch (type) {
    case dtBoolean: return TypedValue::From(field.AsBoolean());
    case dtInteger: {
      const int64_t value = field.AsInt64();
      // Values that fit in 32 bits become int32, others stay int64: 3000000000 is above INT32_MAX
      // (2147483647) and keeps 64 bits.
      if (value >= INT32_MIN && value <= INT32_MAX) return TypedValue::From(static_cast<int32_t>(value));
      return TypedValue::From(value);
    }
    case dtCurrency: return TypedValue::From(field.AsCurrency());
    case dtFloat: return TypedValue::From(field.AsDouble());
    case dtDate:
    case dtTime:
    case dtDateTime: return TypedValue::FromDateTime(field.AsDateTime());
    default: break;
  }
  const String text = field.AsNullString();
  // As in AsJsonValue, an empty text gives the same empty TypedValue as SQL null.
  return text.empty() ? TypedValue() : TypedValue::From(text);
}

bool JsonDelegate(const TqucField& field, const std::function<void(TJSONValue*)>& proc) {
  // The procedure runs only when the field text parses as JSON. The parsed value is owned here, so
  // the procedure sees it only during the call.
  Owned<TJSONValue> value = TJSONValue::ParseJSONValue(StringView(field.AsNullString()), false);
  if (!value) return false;
  proc(value.get());
  return true;
}

// ---- one row --------------------------------------------------------------------------------------------

Owned<TJSONObject> AsJsonObject(const TqucFields& fields) {
  Owned<TJSONObject> object = New<TJSONObject>();
  for (TqucField* field : fields) object->AddPair(field->GetName(), AsJsonValue(*field));
  return object;
}

std::vector<TypedValue> AsValueArray(const TqucFields& fields) {
  std::vector<TypedValue> values;
  values.reserve(static_cast<size_t>(fields.Count()));
  for (TqucField* field : fields) values.push_back(AsValue(*field));
  return values;
}

void AsManagedParams(const TqucFields& fields, TManagedParams& record) {
  for (TqucField* field : fields) {
    // Force finds or adds the entry with the field's name. The record is not cleared first, so
    // entries for names not among these fields keep their values.
    PDataString data = record.Force(field->GetName());
    const TquDataType type = field->Column() ? field->Column()->DataType() : field->DataType();
    // Date types are stored as Unix-time integers, every other type as its text.
    if (IsDateType(type))
      data->SetAsInt64(DateTimeToUnix(field->AsDateTime()));
    else
      data->SetAsString(field->AsNullString());
  }
}

// ---- all remaining rows
// ------------------------------------------------------------------------------------

Owned<TJSONArray> AsJsonArray(TqucCommand& command) {
  Owned<TJSONArray> array = New<TJSONArray>();
  // Reads from the current row to the end and moves the command on. Afterwards Done is true, so a
  // second call on the same command returns an empty array.
  while (!command.Done()) {
    array->Add(Owned<TJSONValue>(AsJsonObject(*command.Fields())));
    command.Next();
  }
  return array;
}

std::vector<TManagedParams> AsManagedParams(TqucCommand& command) {
  std::vector<TManagedParams> rows;
  while (!command.Done()) {
    // Each row fills a new empty record at the back of the vector.
    rows.emplace_back();
    AsManagedParams(*command.Fields(), rows.back());
    command.Next();
  }
  return rows;
}

String ExportCSV(TqucCommand& command) {
  const TqucFields* fields = command.Fields();
  // An inactive or finished command, or one without fields, yields empty text with no header line.
  if (!command.Active() || command.Done() || fields == nullptr || fields->Count() == 0) return String();
  Scoped<TzelBuffer> buffer;
  // The header line holds the field names. Every value, header included, is followed by ';', so
  // each line ends with a separator.
  for (TqucField* field : *fields) buffer.Write(field->GetName(), u';');
  while (!command.Done()) {
    // The line break comes before each row, so the text does not end with one.
    buffer.Writeln();
    for (TqucField* field : *command.Fields()) buffer.Write(field->AsNullString(), u';');
    command.Next();
  }
  return buffer.AsString();
}

String RowMD5(const TqucCommand& command, const String& extra) {
  String text = extra;
  // Parts are joined with the four-character text "#13": extra "a" with fields "x" and "y" gives
  // "a#13x#13y". Only the current row is read, and the command does not move.
  if (!extra.empty()) text += u"#13";
  if (const TqucFields* fields = command.Fields()) {
    const int32_t count = fields->Count();
    for (int32_t i = 0; i < count; ++i) {
      text += fields->GetItem(i)->AsNullString();
      if (i < count - 1) text += u"#13";
    }
  }
  Scoped<TzelBuffer> buffer;
  // The joined text is hashed as UTF-8.
  buffer.Write(std::string_view(StringToUtf8(text)));
  return buffer.MD5();
}

// ---- parameters
// -----------------------------------------------------------------------------------------------

void LoadParams(TqucParams& params, const TJSONValue& value) {
  for (TqucParam* param : params) {
    // Parameters are matched by name. A missing name or a JSON null clears the parameter.
    const TJSONValue* found = value.FindValue(param->Name());
    if (found == nullptr || found->Null()) {
      param->Clear();
    } else if (found->Kind() == jvkObject || found->Kind() == jvkArray) {
      // Objects and arrays are stored as their JSON text.
      param->SetAsString(found->ToJSON());
    } else if (found->Kind() == jvkBool) {
      param->SetAsBoolean(static_cast<const TJSONBool*>(found)->AsBoolean());
    } else if (found->Kind() == jvkNumber && IsDateType(param->DataType())) {
      param->SetAsDateTime(UnixToDateTime(static_cast<const TJSONNumber*>(found)->AsInt64()));
    } else {
      param->SetAsString(found->Value());
    }
  }
}

void LoadParams(TqucParams& params, const std::vector<TypedValue>& values) {
  // Values are matched to parameters by position, so their order must follow the parameters'
  // order. Parameters beyond the last value keep what they held.
  for (size_t i = 0; i < values.size(); ++i)
    AssignValue(*params.GetItem(static_cast<TListIndex>(i)), values[i]);
}

void AssignValue(TqucParam& param, const TypedValue& value) {
  const TTypeDesc& type = value.TypeInfo();
  switch (type.Kind) {
    case tyUnknown: param.Clear(); break;
    // Integer kinds are narrowed to 32 bits here, and tyInt64 below keeps 64 bits.
    case tyInteger: param.SetAsInteger(static_cast<int32_t>(value.Ordinal())); break;
    case tyEnumeration:
      // Booleans arrive as an enumeration named Boolean; any other enumeration is sent as its
      // text.
      if (SameText(type.Name, u"Boolean"))
        param.SetAsBoolean(value.Ordinal() != 0);
      else
        param.SetAsString(value.ToString());
      break;
    case tyFloat:
      // Date kinds are checked before currency, and any other float goes in as a double.
      if (type.DateKind != dkNone)
        param.SetAsDateTime(value.Float());
      else if (type.FloatType == ftCurr)
        param.SetAsCurrency(value.Curr());
      else
        param.SetAsDouble(value.Float());
      break;
    case tyInt64: param.SetAsInt64(value.Ordinal()); break;
    // Every remaining kind is sent as its text.
    default: param.SetAsString(value.ToString()); break;
  }
}

void LoadValues(TqucSQLCommand& command, const std::vector<TypedValue>& values) {
  // Preparing first makes the parameters available before the values are loaded into them.
  if (!command.Prepared()) command.Prepare();
  LoadParams(*command.Params(), values);
}

}  // namespace vantrel
