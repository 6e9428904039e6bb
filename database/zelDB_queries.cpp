// zelDB: transaction query helpers (see zelDB_queries.h).
#include "database/zelDB_queries.h"

#include "framework/zelClasses.h"
#include "framework/zelClasses_logger.h"
#include "framework/zelStrings.h"

namespace vantrel {

namespace {

// Every identifier in this file is quoted through Strict for the default engine, not for the
// transaction's own connection.
String Strict(StringView name) { return QuoteStrictDBName(name, DefaultSQLEngine()); }

TStringArray StrictNames(const TStringArray& names) {
  TStringArray result;
  result.reserve(names.size());
  // Empty names stay empty instead of being quoted, which keeps the result at the same positions
  // as the input.
  for (const String& name : names) result.push_back(name.empty() ? name : Strict(name));
  return result;
}

// "-Name" orders by Name descending; the name itself is quoted strictly.
void RegisterStrictOrder(TSQLGather& gather, const String& vOrderField) {
  if (vOrderField.empty()) return;
  // A leading minus means descending, so "-Created" orders by Created descending. A lone "-"
  // leaves no name and registers nothing.
  const bool desc = vOrderField[0] == u'-';
  const String name = desc ? vOrderField.substr(1) : vOrderField;
  if (!name.empty()) gather.RegisterOrder(Strict(name), desc);
}

TqucParam& Param(TqucSQLCommand& command, const String& name) {
  TqucParam* param = command.GetParam(name);
  // Raises when the statement has no parameter of that name, so a value is never set on a missing
  // placeholder.
  if (param == nullptr) throw EqucException(Format(msg::SqucParamNotFound, {name}));
  return *param;
}

// The first row as a JSON object, or none.
Owned<TJSONObject> RowObject(TqucSQLCommand& command) {
  // Only the first row is read. No row, or no fields, gives null.
  if (!command.Execute() || command.Fields() == nullptr) return nullptr;
  return AsJsonObject(*command.Fields());
}

TManagedParams RowParams(TqucSQLCommand& command) {
  TManagedParams record;
  // An empty result returns an empty record rather than raising.
  if (command.Execute() && command.Fields() != nullptr) AsManagedParams(*command.Fields(), record);
  return record;
}

TqucField& FirstField(TqucSQLCommand& command) {
  TqucFields* fields = command.Fields();
  // Raises when the statement gives no field, so the single-value helpers below never index an
  // empty list.
  if (fields == nullptr || fields->Count() == 0) throw EqucException(msg::SqucFieldsIsNil);
  return *fields->GetItem(0);
}

String Lookup(const TStringArray& vFields, const String& vTable, const String& where) {
  // The where text is inserted as given; only the table and field names are quoted here.
  return u"select " + HelperFieldList(vFields) + u" from " + Strict(vTable) + u" where " + where;
}

// Field ID with parameter ID gives the strictly quoted ID followed by = ?ID.
String Equals(const String& field, const char16_t* param) { return Strict(field) + u" = ?" + param; }

}  // namespace

// ---- running work in a transaction ----------------------------------------------------------------

void TRExecute(TqucSQLTransaction& transaction, const TTransactionProc& proc, bool vTick) {
  // The timing is ended on both paths: below on success, and in the outer catch before the
  // rethrow.
  if (vTick) BeginLogTick();
  try {
    transaction.Start();
    try {
      proc(transaction);
      // A transaction the database ended after a failure the procedure caught is not a success.
      if (transaction.Active() || transaction.EndedByEngine()) transaction.Commit(false);
    } catch (...) {
      // Failures of proc or of Commit go to qucRollbackAfterFailure. This block does not rethrow
      // itself, so whether the caller sees the failure depends on that call.
      qucRollbackAfterFailure(transaction);
    }
  } catch (...) {
    // A failure of Start, or one raised during the rollback, ends the tick before it propagates.
    if (vTick) EndLogTick(u"TRExecute");
    throw;
  }
  if (vTick) EndLogTick(u"TRExecute");
}

void TRExecute(TqucSQLTransaction& transaction, const TCommandProc& proc, bool vTick) {
  // One command of the transaction, freed before the commit.
  TRExecute(transaction, TTransactionProc([&proc](TqucSQLTransaction& current) {
              // The command is created from current, the transaction that the outer overload has
              // already started.
              Owned<TqucSQLCommand> command = current.CreateCommand();
              proc(*command);
            }),
            vTick);
}

void TRExecute(TqucSQLTransaction& transaction, const std::function<void()>& proc) {
  // This form always has timing on, and proc receives neither the transaction nor a command.
  TRExecute(transaction, TTransactionProc([&proc](TqucSQLTransaction&) { proc(); }), true);
}

void TRExecute(TqucSQLTransaction& transaction, const TCommandProc& proc, const TExceptionProc& vFailProc) {
  try {
    TRExecute(transaction, proc, false);
  } catch (const Exception& e) {
    // vFailProc sees the exception first, then it is rethrown unchanged, so the callback cannot
    // swallow it. Timing is off on this path.
    if (vFailProc) vFailProc(e);
    throw;
  }
}

void TRExecute(TqucSQLConnection& connection, const TCommandProc& proc) {
  // Each call creates a transaction and frees it on return, after TRExecute has committed it or
  // handed it to the rollback.
  Owned<TqucSQLTransaction> transaction = connection.CreateTransaction();
  TRExecute(*transaction, proc, false);
}

void TRExecute(TqucSQLConnection& connection, const TTransactionProc& proc) {
  Owned<TqucSQLTransaction> transaction = connection.CreateTransaction();
  // proc receives the new transaction as it is; this function neither starts nor commits it, and
  // frees it when proc returns.
  proc(*transaction);
}

void Enter(TzelSQLiteConnection& connection) { connection.Enter(); }
void Leave(TzelSQLiteConnection& connection) { connection.Leave(); }

TqucSQLConnection* SQLConnection(const TqucSQLTransaction& transaction) { return transaction.Connection(); }

String HelperFieldList(const TStringArray& vFields) {
  String list;
  for (const String& field : vFields) {
    if (field.empty()) continue;  // no empty identifier in the statement
    if (!list.empty()) list += u",";
    list += Strict(field);
  }
  // With no usable name the select takes every column: {"", ""} gives *.
  return list.empty() ? String(u"*") : list;
}

// ---- one row --------------------------------------------------------------------------------------------

Owned<TJSONObject> LookupRow(TqucSQLTransaction& tr, const String& vTable, const String& vIDField,
                             int32_t vID, const TStringArray& vFields) {
  // The ID is bound as a parameter and never pasted into the statement text.
  Owned<TqucSQLCommand> command = tr.CreateCommand(Lookup(vFields, vTable, Equals(vIDField, u"ID")));
  Param(*command, u"ID").SetAsInteger(vID);
  return RowObject(*command);
}

Owned<TJSONObject> LookupRow(TqucSQLTransaction& tr, const String& vTable, const String& vIDField,
                             const String& vUID, const TStringArray& vFields) {
  // An empty UID returns null without running a query.
  if (vUID.empty()) return nullptr;
  Owned<TqucSQLCommand> command = tr.CreateCommand(Lookup(vFields, vTable, Equals(vIDField, u"UID")));
  Param(*command, u"UID").SetAsString(vUID);
  return RowObject(*command);
}

Owned<TJSONObject> LookupRow(TqucSQLTransaction& tr, const String& vTable, const String& vIDField,
                             const String& vNumberField, int32_t vID, int32_t vNumber) {
  // This form always selects every column, since no field list is taken.
  Owned<TqucSQLCommand> command = tr.CreateCommand(
      Lookup({}, vTable, Equals(vIDField, u"ID") + u" and " + Equals(vNumberField, u"Number")));
  Param(*command, u"ID").SetAsInteger(vID);
  Param(*command, u"Number").SetAsInteger(vNumber);
  return RowObject(*command);
}

Owned<TJSONObject> LookupRow(TqucSQLTransaction& tr, const TSQLGather& vGather) {
  // Returns the first row of whatever the gather selects; any further rows are ignored.
  Owned<TqucSQLCommand> command = tr.CreateCommand(vGather.MakeSelectSQL(false, false, false));
  return RowObject(*command);
}

TManagedParams LookupRowEx(TqucSQLTransaction& tr, const String& vTable, const String& vIDField, int64_t vID,
                           const TStringArray& vFields) {
  // Zero means no ID, so the lookup is skipped and an empty record is returned.
  if (vID == 0) return {};
  Owned<TqucSQLCommand> command = tr.CreateCommand(Lookup(vFields, vTable, Equals(vIDField, u"ID")));
  Param(*command, u"ID").SetAsInt64(vID);
  return RowParams(*command);
}

TManagedParams LookupRowEx(TqucSQLTransaction& tr, const String& vTable, const String& vIDField,
                           const String& vUID, const TStringArray& vFields) {
  if (vUID.empty()) return {};
  Owned<TqucSQLCommand> command = tr.CreateCommand(Lookup(vFields, vTable, Equals(vIDField, u"UID")));
  Param(*command, u"UID").SetAsString(vUID);
  return RowParams(*command);
}

TManagedParams LookupRowEx(TqucSQLTransaction& tr, const String& vTable, const String& vIDField,
                           const String& vNumberField, int64_t vID, int64_t vNumber,
                           const TStringArray& vFields) {
  // Either key being zero skips the query.
  if (vID == 0 || vNumber == 0) return {};
  Owned<TqucSQLCommand> command = tr.CreateCommand(
      Lookup(vFields, vTable, Equals(vIDField, u"ID") + u" and " + Equals(vNumberField, u"Number")));
  Param(*command, u"ID").SetAsInt64(vID);
  Param(*command, u"Number").SetAsInt64(vNumber);
  return RowParams(*command);
}

TManagedParams LookupRowEx(TqucSQLTransaction& tr, const String& vTable, const String& vUIDField,
                           const String& vNumberField, const String& vUID, int64_t vNumber,
                           const TStringArray& vFields) {
  // Only an empty UID skips the query; a vNumber of 0 is still looked up.
  if (vUID.empty()) return {};
  Owned<TqucSQLCommand> command = tr.CreateCommand(
      Lookup(vFields, vTable, Equals(vUIDField, u"UID") + u" and " + Equals(vNumberField, u"Number")));
  Param(*command, u"UID").SetAsString(vUID);
  Param(*command, u"Number").SetAsInt64(vNumber);
  return RowParams(*command);
}

TManagedParams LookupRowEx(TqucSQLTransaction& tr, const String& vTable, const String& vGuidField,
                           const String& vNameField, const String& vGuid, const String& vName,
                           const TStringArray& vFields) {
  // vName is bound even when it is empty; only vGuid decides whether the query runs.
  if (vGuid.empty()) return {};
  Owned<TqucSQLCommand> command = tr.CreateCommand(
      Lookup(vFields, vTable, Equals(vGuidField, u"Guid") + u" and " + Equals(vNameField, u"Name")));
  Param(*command, u"Guid").SetAsString(vGuid);
  Param(*command, u"Name").SetAsString(vName);
  return RowParams(*command);
}

TManagedParams LookupRowEx(TqucSQLTransaction& tr, const TSQLGather& vGather) {
  return LookupRowEx(tr, vGather.MakeSelectSQL(false, false, false));
}

TManagedParams LookupRowEx(TqucSQLTransaction& tr, const String& vSQL) {
  // Empty SQL gives an empty record instead of reaching the prepare step.
  if (vSQL.empty()) return {};
  Owned<TqucSQLCommand> command = tr.CreateCommand(vSQL);
  return RowParams(*command);
}

TManagedParams LookupTableInfo(TqucSQLTransaction& tr, const TSQLGather& vGather) {
  Owned<TqucSQLCommand> command = tr.CreateCommand(vGather.MakeSelectSQL(false, false, false));
  return RowParams(*command);
}

TManagedParams ExecuteProcedure(TqucSQLTransaction& tr, const String& vName) {
  if (vName.empty()) return {};
  // vName is pasted whole, so it can carry a function call with its arguments, as in select * from
  // f(1).
  Owned<TqucSQLCommand> command = tr.CreateCommand(u"select * from " + vName);
  return RowParams(*command);
}

TManagedParams ExecuteProcedure(TqucSQLTransaction& tr, const String& vName,
                                std::initializer_list<FormatArg> vArgs) {
  // vName is a Format pattern, and vArgs fill it before the statement is built.
  return ExecuteProcedure(tr, Format(vName, vArgs));
}

String LookupTableCodeName(TqucSQLTransaction& tr, const String& vTable, const String& vIDField,
                           const String& vCodeField, const String& vNameField, int32_t vID) {
  // Only the code and name columns are fetched, and vID is widened so the 64-bit ID overload is
  // chosen.
  TManagedParams row = LookupRowEx(tr, vTable, vIDField, int64_t(vID), TStringArray{vCodeField, vNameField});
  const PDataString code = row.Find(vCodeField);
  const PDataString name = row.Find(vNameField);
  // A missing column counts as empty text when the two values are joined.
  return JoinWithDash(code ? StringView(code->Text()) : StringView(),
                      name ? StringView(name->Text()) : StringView());
}

// ---- many rows ------------------------------------------------------------------------------------------

std::vector<TManagedParams> LookupRows(TqucSQLTransaction& tr, const TSQLGather& vGather) {
  Owned<TqucSQLCommand> command = tr.CreateCommand(vGather.MakeSelectSQL(false, false, false));
  // Every row is turned into a record at once; the callback form below reads one row at a time.
  command->Execute();
  return AsManagedParams(*command);
}

std::vector<TManagedParams> LookupRows(TqucSQLTransaction& tr, const String& vTable,
                                       const TStringArray& vFields, const String& vIDField, int64_t vID,
                                       const String& vOrderField) {
  TSQLGather gather(Strict(vTable));
  gather.RegisterField(StrictNames(vFields));
  // Without an ID field no filter is added and every row is returned. When a field is given, a vID
  // of 0 is still a real filter.
  if (!vIDField.empty()) gather.FilterData(Strict(vIDField), vID, u"=", u"and");
  RegisterStrictOrder(gather, vOrderField);
  return LookupRows(tr, gather);
}

std::vector<TManagedParams> LookupRows(TqucSQLTransaction& tr, const String& vTable,
                                       const TStringArray& vFields, const String& vUIDField,
                                       const String& vUID, const String& vOrderField) {
  TSQLGather gather(Strict(vTable));
  gather.RegisterField(StrictNames(vFields));
  // Without a UID field every row is returned; otherwise vUID is filtered as text, even when it is
  // empty.
  if (!vUIDField.empty()) gather.FilterText(Strict(vUIDField), vUID, u"and");
  RegisterStrictOrder(gather, vOrderField);
  return LookupRows(tr, gather);
}

std::vector<TManagedParams> LookupRows(TqucSQLTransaction& tr, const String& vTable,
                                       const TStringArray& vFields) {
  // An empty ID field means no filter, and an empty order field means no ordering.
  return LookupRows(tr, vTable, vFields, String(), int64_t(0), String());
}

std::vector<TManagedParams> LookupRows(TqucSQLTransaction& tr, const String& vTable,
                                       const TStringArray& vFields, const String& vOrderField) {
  return LookupRows(tr, vTable, vFields, String(), int64_t(0), vOrderField);
}

void LookupRows(TqucSQLTransaction& tr, const TSQLGather& vGather, const TManagedParamsProc& vProc) {
  Owned<TqucSQLCommand> command = tr.CreateCommand(vGather.MakeSelectSQL(false, false, false));
  // Fetch advances one row at a time, and each row becomes a fresh record passed to vProc before
  // the next row is read.
  while (command->Fetch()) {
    TManagedParams row;
    AsManagedParams(*command->Fields(), row);
    vProc(row);
  }
}

Owned<TJSONArray> LookupData(TqucSQLTransaction& tr, const TSQLGather& vGather) {
  Owned<TqucSQLCommand> command = tr.CreateCommand(vGather.MakeSelectSQL(false, false, false));
  command->Execute();
  // The whole result becomes one JSON array with one element per row.
  return AsJsonArray(*command);
}

Owned<TJSONArray> LookupData(TqucSQLTransaction& tr, const String& vTable, const TStringArray& vFields,
                             const String& vOrderFld) {
  TSQLGather gather(Strict(vTable));
  gather.RegisterField(StrictNames(vFields));
  RegisterStrictOrder(gather, vOrderFld);
  return LookupData(tr, gather);
}

// ---- deleting, counting, settings ------------------------------------------------------------------------

String DeleteTableRows(TqucSQLTransaction& tr, const String& vTable, const String& vIDField,
                       const String& vUID) {
  // An empty UID skips the delete. Otherwise the deleted row's key comes back through returning,
  // and empty text means no row matched.
  if (vUID.empty()) return String();
  Owned<TqucSQLCommand> command =
      tr.CreateCommand(u"delete from " + Strict(vTable) + u" where " + Equals(vIDField, u"UID") +
                       u" returning " + Strict(vIDField));
  Param(*command, u"UID").SetAsString(vUID);
  if (!command->Execute()) return String();
  return FirstField(*command).AsNullString();
}

int64_t DeleteTableRows(TqucSQLTransaction& tr, const String& vTable, const String& vIDField, int64_t vID) {
  if (vID == 0) return 0;
  Owned<TqucSQLCommand> command =
      tr.CreateCommand(u"delete from " + Strict(vTable) + u" where " + Equals(vIDField, u"ID") +
                       u" returning " + Strict(vIDField));
  Param(*command, u"ID").SetAsInt64(vID);
  if (!command->Execute()) return 0;
  // When several rows match, only the first returned key is read.
  return FirstField(*command).AsInt64();
}

int64_t DeleteTableRows(TqucSQLTransaction& tr, const String& vTable, const String& vIDField,
                        const String& vNumField, int64_t vID, int32_t vNum) {
  // Either key being zero skips the delete. The number is bound as a 32-bit integer.
  if (vID == 0 || vNum == 0) return 0;
  Owned<TqucSQLCommand> command =
      tr.CreateCommand(u"delete from " + Strict(vTable) + u" where " + Equals(vIDField, u"ID") + u" and " +
                       Equals(vNumField, u"Number") + u" returning " + Strict(vIDField));
  Param(*command, u"ID").SetAsInt64(vID);
  Param(*command, u"Number").SetAsInteger(vNum);
  if (!command->Execute()) return 0;
  return FirstField(*command).AsInt64();
}

int32_t CountTable(TqucSQLTransaction& tr, const String& vTable) {
  Owned<TqucSQLCommand> command = tr.CreateCommand(u"select count(*) from " + Strict(vTable));
  command->Execute();
  // count(*) always yields one row, so FirstField finds its field.
  return FirstField(*command).AsInteger();
}

int32_t CountTable(TqucSQLTransaction& tr, const String& vTable, const String& vWhere) {
  const String sql = u"select count(*) from " + Strict(vTable) + u" where " + vWhere;
  // The full statement is logged before it runs. vWhere is used as given, unquoted and unbound.
  WriteLog(sql);
  Owned<TqucSQLCommand> command = tr.CreateCommand(sql);
  command->Execute();
  return FirstField(*command).AsInteger();
}

String ShowSetting(TqucSQLTransaction& tr, const String& vName) {
  // vName goes into the text unquoted, and the first column of the result is returned.
  Owned<TqucSQLCommand> command = tr.CreateCommand(u"show " + vName);
  command->Execute();
  return FirstField(*command).AsNullString();
}

// Both encodings are read by setting name through ShowSetting.
String ServerEncoding(TqucSQLTransaction& tr) { return ShowSetting(tr, u"Server_Encoding"); }
String ClientEncoding(TqucSQLTransaction& tr) { return ShowSetting(tr, u"Client_Encoding"); }

// ---- writing rows with bound values
// ------------------------------------------------------------------------

void UpdateTableData(TqucSQLTransaction& tr, const String& vTable, const String& vIDField, int64_t vID,
                     const TStringArray& vFields, const std::vector<TypedValue>& Values) {
  Owned<TqucSQLCommand> command =
      tr.CreateCommand(ForUpdate(Strict(vTable), StrictNames(vFields), {Strict(vIDField)}));
  // Values fill the field parameters, then the key parameter is found by the unquoted name in
  // vIDField.
  LoadValues(*command, Values);
  Param(*command, vIDField).SetAsInt64(vID);
  command->Execute();
}

std::vector<TypedValue> InsertTableData(TqucSQLTransaction& tr, const String& vTable,
                                        const TStringArray& vFields, const std::vector<TypedValue>& Values,
                                        const TStringArray& vReturns) {
  Owned<TqucSQLCommand> command =
      tr.CreateCommand(ForInsert(Strict(vTable), StrictNames(vFields), StrictNames(vReturns), {}));
  LoadValues(*command, Values);
  if (!command->Execute() || command->Fields() == nullptr) return {};
  return AsValueArray(*command->Fields());
}

String UpdateDataNumber(TqucSQLTransaction& tr, const String& vTable, const String& vUIDField,
                        const String& vDataField, const String& vNumberFld, const String& vUID, int64_t vData,
                        int32_t vNumber) {
  // An empty UID skips the update and returns empty text.
  if (vUID.empty()) return String();
  Owned<TqucSQLCommand> command = tr.CreateCommand(ForUpdate(
      Strict(vTable), StrictNames({vDataField, vNumberFld}), {Strict(vUIDField)}, {Strict(vUIDField)}, {}));
  Param(*command, vUIDField).SetAsString(vUID);
  Param(*command, vDataField).SetAsInt64(vData);
  Param(*command, vNumberFld).SetAsInteger(vNumber);
  if (!command->Execute()) return String();
  return FirstField(*command).AsNullString();
}

String UpdateDataNumber(TqucSQLTransaction& tr, const String& vTable, const String& vIDField,
                        const String& vDataField, const String& vNumberFld, int64_t vID, int64_t vData,
                        int32_t vNumber) {
  // An ID of zero skips the update and returns empty text.
  if (vID == 0) return String();
  Owned<TqucSQLCommand> command = tr.CreateCommand(ForUpdate(
      Strict(vTable), StrictNames({vDataField, vNumberFld}), {Strict(vIDField)}, {Strict(vIDField)}, {}));
  Param(*command, vIDField).SetAsInt64(vID);
  Param(*command, vDataField).SetAsInt64(vData);
  Param(*command, vNumberFld).SetAsInteger(vNumber);
  // No updated row gives empty text; otherwise the returned key comes back as text.
  if (!command->Execute()) return String();
  return FirstField(*command).AsNullString();
}

}  // namespace vantrel
