// zelDB (command and row helpers): free routines over commands, rows, fields and parameters.
//
// - Statement text: GetDone, AddSQL (one more line), AddSQLFormat, ForSelect.
// - LogCommandValues writes the statement text, then (prepared commands only) one line per
//   parameter and per field with its name, kind and length. Values are written only for numeric
//   kinds (integers, floats, currency, Booleans, dates): texts and blobs never reach the log.
// - Values: AsJsonValue / AsValue of one field, AsJsonObject / AsValueArray / AsManagedParams of
//   the current row, AsJsonArray / AsManagedParams / ExportCSV of all remaining rows (the command
//   is left Done), RowMD5 of the current row.
// - Parameters: LoadParams from a JSON object (by name) or from typed values (by position),
//   AssignValue, LoadValues (prepares first).
//
// Dates in JSON and in managed params are Unix seconds (no time-zone conversion). Doubles and
// currency become JSON numbers through FloatToStr with "." as decimal separator. ExportCSV writes
// the guarded texts as they are, separated by ";" (no quoting). Every result object belongs to
// the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/tavClasses.h"
#include "base/tavUtils.h"
#include "database/qucSQL.h"
#include "database/zelSQL.h"
#include "platform/Format.h"
#include "platform/Json.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SzelParamsHeader = u"---------Params-----------";
inline constexpr const char16_t* SzelFieldsHeader = u"---------Fields-----------";
}  // namespace msg

// ---- statement text ----
bool GetDone(const TqucCommand& command);
void AddSQL(TqucSQLCommand& command, const String& text);
void AddSQLFormat(TqucSQLCommand& command, const String& pattern, std::initializer_list<FormatArg> args);
// Replaces the command's text by the builder's ForSelect of the names.
void ForSelect(TqucSQLCommand& command, const String& table, const TStringArray& fields,
               const TStringArray& keys);
void ForSelect(TqucSQLCommand& command, const String& table, const TStringArray& fields,
               const TStringArray& keys, const TStringArray& order);

// ---- logging ----
// The log line of one value: "null", "<kind> <value>" for numeric kinds, "<kind>, <n> chars" for
// texts and "<kind>, <n> bytes" for byte arrays.
String DescribeLoggedValue(const TqucItem& item);
void LogCommandValues(TqucSQLCommand& command);

// ---- one field ----
Owned<TJSONValue> AsJsonValue(const TqucField& field);
TypedValue AsValue(const TqucField& field);
bool JsonDelegate(const TqucField& field, const std::function<void(TJSONValue*)>& proc);

// ---- one row ----
Owned<TJSONObject> AsJsonObject(const TqucFields& fields);
std::vector<TypedValue> AsValueArray(const TqucFields& fields);
void AsManagedParams(const TqucFields& fields, TManagedParams& record);

// ---- all remaining rows ----
Owned<TJSONArray> AsJsonArray(TqucCommand& command);
std::vector<TManagedParams> AsManagedParams(TqucCommand& command);
String ExportCSV(TqucCommand& command);
// MD5 (lower-case hex) of the UTF-8 of: extra + "#13" (when extra is not empty), then the guarded
// texts of the current row's fields joined by the three characters "#13".
String RowMD5(const TqucCommand& command, const String& extra = String());

// ---- parameters ----
void LoadParams(TqucParams& params, const TJSONValue& value);
// Value i to parameter i; a value without a parameter raises the list-index error.
void LoadParams(TqucParams& params, const std::vector<TypedValue>& values);
void AssignValue(TqucParam& param, const TypedValue& value);
void LoadValues(TqucSQLCommand& command, const std::vector<TypedValue>& values);

}  // namespace vantrel
