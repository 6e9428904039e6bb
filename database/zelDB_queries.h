// zelDB (transaction query helpers): ready-made queries over an SQL transaction.
//
// Every helper creates its own command on the transaction and frees it before it returns (also
// when it raises). None starts or ends the transaction except the TRExecute family.
//
// Values never go into the statement text: the lookups, deletes and updates bind them as the
// parameters "?ID", "?Number", "?UID", "?Guid" and "?Name" (the statement shapes are those of the
// formatted forms, "select ... where Key = ?UID"). Table, field and key names come from callers'
// data, so they pass through the strict quoting form (StrictDBName of the default dialect: plain
// names stay, any other is enclosed in double quotes with its quotes doubled). Texts that are SQL
// by contract are used as they stand: the where condition of CountTable, the call of
// ExecuteProcedure, the statement of LookupRowEx (vSQL), and builders' texts.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/tavClasses.h"
#include "database/qucSQL.h"
#include "database/zelDB_rows.h"
#include "database/zelSQL.h"
#include "database/zelSQLite.h"
#include "platform/Exceptions.h"
#include "platform/Json.h"

namespace vantrel {

using TTransactionProc = std::function<void(TqucSQLTransaction&)>;
using TCommandProc = std::function<void(TqucSQLCommand&)>;
using TExceptionProc = std::function<void(const Exception&)>;

// ---- running work in a transaction ----
// Start; the procedure; Commit when still active; on failure Rollback and the error passes on.
void TRExecute(TqucSQLTransaction& transaction, const std::function<void()>& proc);  // always ticks
void TRExecute(TqucSQLTransaction& transaction, const TTransactionProc& proc, bool vTick);
void TRExecute(TqucSQLTransaction& transaction, const TCommandProc& proc, bool vTick);
// Without tick; vFailProc sees the error first, then it passes on.
void TRExecute(TqucSQLTransaction& transaction, const TCommandProc& proc, const TExceptionProc& vFailProc);
// A new transaction of the connection, freed afterwards.
void TRExecute(TqucSQLConnection& connection, const TCommandProc& proc);
// A new transaction, neither started nor ended here.
void TRExecute(TqucSQLConnection& connection, const TTransactionProc& proc);
void Enter(TzelSQLiteConnection& connection);
void Leave(TzelSQLiteConnection& connection);
TqucSQLConnection* SQLConnection(const TqucSQLTransaction& transaction);

// "*" for no names, else the strict names joined by "," (empty names left out).
String HelperFieldList(const TStringArray& vFields);

// ---- one row ----
Owned<TJSONObject> LookupRow(TqucSQLTransaction& tr, const String& vTable, const String& vIDField,
                             int32_t vID, const TStringArray& vFields);
Owned<TJSONObject> LookupRow(TqucSQLTransaction& tr, const String& vTable, const String& vIDField,
                             const String& vUID, const TStringArray& vFields);
Owned<TJSONObject> LookupRow(TqucSQLTransaction& tr, const String& vTable, const String& vIDField,
                             const String& vNumberField, int32_t vID, int32_t vNumber);
Owned<TJSONObject> LookupRow(TqucSQLTransaction& tr, const TSQLGather& vGather);

TManagedParams LookupRowEx(TqucSQLTransaction& tr, const String& vTable, const String& vIDField, int64_t vID,
                           const TStringArray& vFields);
TManagedParams LookupRowEx(TqucSQLTransaction& tr, const String& vTable, const String& vIDField,
                           const String& vUID, const TStringArray& vFields);
TManagedParams LookupRowEx(TqucSQLTransaction& tr, const String& vTable, const String& vIDField,
                           const String& vNumberField, int64_t vID, int64_t vNumber,
                           const TStringArray& vFields);
TManagedParams LookupRowEx(TqucSQLTransaction& tr, const String& vTable, const String& vUIDField,
                           const String& vNumberField, const String& vUID, int64_t vNumber,
                           const TStringArray& vFields);
TManagedParams LookupRowEx(TqucSQLTransaction& tr, const String& vTable, const String& vGuidField,
                           const String& vNameField, const String& vGuid, const String& vName,
                           const TStringArray& vFields);
TManagedParams LookupRowEx(TqucSQLTransaction& tr, const TSQLGather& vGather);
TManagedParams LookupRowEx(TqucSQLTransaction& tr, const String& vSQL);
TManagedParams LookupTableInfo(TqucSQLTransaction& tr, const TSQLGather& vGather);
// "select * from " + vName (a call written by the program, such as "f(1, 'x')").
TManagedParams ExecuteProcedure(TqucSQLTransaction& tr, const String& vName);
TManagedParams ExecuteProcedure(TqucSQLTransaction& tr, const String& vName,
                                std::initializer_list<FormatArg> vArgs);
String LookupTableCodeName(TqucSQLTransaction& tr, const String& vTable, const String& vIDField,
                           const String& vCodeField, const String& vNameField, int32_t vID);

// ---- many rows ----
std::vector<TManagedParams> LookupRows(TqucSQLTransaction& tr, const TSQLGather& vGather);
std::vector<TManagedParams> LookupRows(TqucSQLTransaction& tr, const String& vTable,
                                       const TStringArray& vFields, const String& vIDField, int64_t vID,
                                       const String& vOrderField);
std::vector<TManagedParams> LookupRows(TqucSQLTransaction& tr, const String& vTable,
                                       const TStringArray& vFields, const String& vUIDField,
                                       const String& vUID, const String& vOrderField);
std::vector<TManagedParams> LookupRows(TqucSQLTransaction& tr, const String& vTable,
                                       const TStringArray& vFields);
std::vector<TManagedParams> LookupRows(TqucSQLTransaction& tr, const String& vTable,
                                       const TStringArray& vFields, const String& vOrderField);
void LookupRows(TqucSQLTransaction& tr, const TSQLGather& vGather, const TManagedParamsProc& vProc);
Owned<TJSONArray> LookupData(TqucSQLTransaction& tr, const TSQLGather& vGather);
Owned<TJSONArray> LookupData(TqucSQLTransaction& tr, const String& vTable, const TStringArray& vFields,
                             const String& vOrderFld);

// ---- deleting, counting, settings ----
String DeleteTableRows(TqucSQLTransaction& tr, const String& vTable, const String& vIDField,
                       const String& vUID);
int64_t DeleteTableRows(TqucSQLTransaction& tr, const String& vTable, const String& vIDField, int64_t vID);
int64_t DeleteTableRows(TqucSQLTransaction& tr, const String& vTable, const String& vIDField,
                        const String& vNumField, int64_t vID, int32_t vNum);
int32_t CountTable(TqucSQLTransaction& tr, const String& vTable);
// vWhere is an SQL condition written by the program; the statement is logged before it runs.
int32_t CountTable(TqucSQLTransaction& tr, const String& vTable, const String& vWhere);
String ShowSetting(TqucSQLTransaction& tr, const String& vName);
String ServerEncoding(TqucSQLTransaction& tr);
String ClientEncoding(TqucSQLTransaction& tr);

// ---- writing rows with bound values ----
void UpdateTableData(TqucSQLTransaction& tr, const String& vTable, const String& vIDField, int64_t vID,
                     const TStringArray& vFields, const std::vector<TypedValue>& Values);
std::vector<TypedValue> InsertTableData(TqucSQLTransaction& tr, const String& vTable,
                                        const TStringArray& vFields, const std::vector<TypedValue>& Values,
                                        const TStringArray& vReturns);
String UpdateDataNumber(TqucSQLTransaction& tr, const String& vTable, const String& vUIDField,
                        const String& vDataField, const String& vNumberFld, const String& vUID, int64_t vData,
                        int32_t vNumber);
String UpdateDataNumber(TqucSQLTransaction& tr, const String& vTable, const String& vIDField,
                        const String& vDataField, const String& vNumberFld, int64_t vID, int64_t vData,
                        int32_t vNumber);

}  // namespace vantrel
