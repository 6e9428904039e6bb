// zelPostgreOriginal: the PostgreSQL engine over libpq (qucPGHeader.h, loaded at run time).
//
//   TqucPGConnection      opens libpq connections (keyword/value arrays, or PQsetdbLogin with
//                         SimpleConnection), session settings, databases, LISTEN/NOTIFY,
//                         advisory locks, server notices; engine name "PostgreSQL"
//   TqucPGTransaction     "begin isolation level read committed;", "COMMIT", "ROLLBACK"; nesting
//                         is counted on the connection (only the outermost start and stop run)
//   TqucPGCommand         named prepared statements ("pgtr_<n>", "$n" markers), text results;
//                         SingleRowMode fetches one row per result
//   TqucPGDDLCommand      runs its whole text directly (scripts; no parameters)
//   TqucPGCursorCommand   a server cursor over a prepared declaration, one row per fetch
//   TqucPostgreParam(s), TqucPGColumn(s), TqucPostgreField(s), TqucPGNotice(s)
//
// Errors: EzelException "Postgre connection failed" + CR + libpq's text when a connection cannot
// be opened; "Postgre command: " + the server's text for a failed statement (after Reconnect,
// so a connection that broke is marked reconnecting).
//
// Values travel as UTF-8 text both ways. Parameters: a double or currency with "." as decimal
// separator, a date-time as "yyyy-mm-dd hh:nn:ss.zzz", Booleans "True"/"False", whatever the
// process format settings; an empty text and a date of 0 are NULL. Fields point into the libpq
// result (valid until the next execution or fetch) and convert on every read; writing to a field
// raises "msgErrorSetField".
//
// Names are never pasted into SQL: database names and channels are quoted with
// PQescapeIdentifier (channels lower-cased first, as the server folds unquoted names), and
// values are bound as parameters.
//
// Results: every libpq result leaves through ClearStatement, which hands it to FreeStatement
// (PQclear here; the framework connection queues it to the task pool).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "database/qucPGHeader.h"
#include "database/qucSQL.h"
#include "framework/zelClasses.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SqucPGConnectionFailed = u"Postgre connection failed";
inline constexpr const char16_t* SqucPGCommand = u"Postgre command: ";
inline constexpr const char16_t* SqucPGSetdbLoginNotAssigned = u"PQsetdbLogin not assigned";
inline constexpr const char16_t* SqucPGSetExclusive = u"You can not set Exclusive when session active";
inline constexpr const char16_t* SqucPGRolledBack =
    u"the transaction was rolled back: a statement in it had failed";
inline constexpr const char16_t* SqucPGErrorSetField = u"msgErrorSetField";
inline constexpr const char16_t* SqucPGNulCharacter = u"a text holds a NUL character";
inline constexpr const char16_t* SqucPGIdentifierTooLong = u"a name longer than %d bytes: ";
inline constexpr const char16_t* SqucPGVariableName =
    u"Variable name must hold only letters, digits and \"_\": ";
}  // namespace msg

// The longest identifier (database, channel) the server keeps whole, in UTF-8 bytes.
inline constexpr size_t kPGMaxIdentifierBytes = 63;

// The CA bundle of the system (Debian's ca-certificates) for UseSSL without SSLRootCert.
inline constexpr const char* qucPGSystemRootCert = "/etc/ssl/certs/ca-certificates.crt";

// ---- server notices -----------------------------------------------------------------------------

enum TqucPGNoticeLevel { mpnNone, mpnDEBUG, mpnINFO, mpnNOTICE, mpnWARNING, mpnERROR };
String qucPGNoticeLevelName(TqucPGNoticeLevel level);

class TqucPGNoticeItems;

class TqucPGNotice : public TzelObject {
 public:
  // Use TqucPGNoticeItems::AddNotice (the list owns its notices).
  TqucPGNotice(TqucPGNoticeItems* vItems, String vMessage, TqucPGNoticeLevel vLevel)
      : FItems(vItems), FMessage(std::move(vMessage)), FLevel(vLevel) {}
  ~TqucPGNotice() override;
  const String& Message() const { return FMessage; }
  TqucPGNoticeItems* Items() const { return FItems; }
  TqucPGNoticeLevel Level() const { return FLevel; }
  // "LEVEL: message"; the message alone for mpnNone.
  String DisplayText() const;

 private:
  TqucPGNoticeItems* FItems;
  String FMessage;
  TqucPGNoticeLevel FLevel;
};

class TqucPGNoticeItems : public TzelObjectList<TqucPGNotice> {
 public:
  ~TqucPGNoticeItems() override;
  TqucPGNotice* AddNotice(const String& vMessage, TqucPGNoticeLevel vLevel);
  // A server message as libpq hands it: the level from its leading word, the rest trimmed;
  // empty messages are dropped.
  void AddServerMessage(const String& vText);
  bool HasLevel(TqucPGNoticeLevel vLevel) const;
  // The display texts joined by CR and a blank.
  String Message() const;
};

// ---- connection ---------------------------------------------------------------------------------

// What a connection hands libpq: keyword/value pairs (PQconnectdbParams), or with Simple the
// values of PQsetdbLogin under the keywords host, port, dbname, user, password.
struct TqucPGConnectParams {
  bool Simple = false;
  std::vector<std::pair<std::string, std::string>> Values;
  // The value of a keyword; nullptr when it is not sent.
  const std::string* Find(std::string_view keyword) const;
};

class TqucPGTransaction;

class TqucPGConnection : public TqucSQLConnection {
 public:
  static String ClassEngineName() { return u"PostgreSQL"; }
  static TqucCapabilities ClassCapabilities() { return {ccDB, ccSQL, ccNetwork, ccTransaction}; }
  TqucConnectionClass ClassRef() const override { return ConnectionClassOf<TqucPGConnection>(); }
  void BeforeDestruction() noexcept override;

  PGconn* Handle() const { return FHandle; }
  const String& ClientEncoding() const { return FClientEncoding; }
  void SetClientEncoding(const String& value) { FClientEncoding = value; }
  const String& ByteaOutput() const { return FByteaOutput; }
  void SetByteaOutput(const String& value) { FByteaOutput = value; }
  const String& DateStyle() const { return FDateStyle; }
  void SetDateStyle(const String& value) { FDateStyle = value; }
  const String& AppName() const { return FAppName; }
  void SetAppName(const String& value) { FAppName = value; }
  bool SimpleConnection() const { return FSimpleConnection; }
  void SetSimpleConnection(bool value) { FSimpleConnection = value; }
  // Verified TLS ("verify-full") against the system's CA bundle, or against the file named by the
  // connection parameter "SSLRootCert"; off: no TLS.
  bool UseSSL() const { return FUseSSL; }
  void SetUseSSL(bool value) { FUseSSL = value; }
  bool UseLock() const { return FUseLock; }
  void SetUseLock(bool value) { FUseLock = value; }
  int32_t LockTimeout() const { return FLockTimeout; }
  void SetLockTimeout(int32_t value) { FLockTimeout = value; }
  // Made on first use.
  TqucPGNoticeItems* Notices();
  bool HasNotices() const { return FNotices != nullptr; }
  std::recursive_mutex& Lock() { return FLock; }

  // What the next connection to `vDatabase` hands libpq (empty: Resource).
  TqucPGConnectParams ConnectParams(const String& vDatabase = String()) const;

  bool TestConnected() override;
  // PQreset; a session it gets back receives the session settings and listens again.
  void RecoverConnection() override;
  // False once the server's transaction ended (a commit or rollback ran, or the session broke).
  bool EngineInTransaction() const override;
  void Interrupt() {}

  Owned<TqucSQLTransaction> CreateTransaction() override;
  bool IsDatabaseExists(const String& vName) override;
  void CreateDatabase(const String& vName, bool checkExists) override;
  void DropDatabase(const String& vName, bool checkExists) override;
  using TqucSQLConnection::CreateDatabase;
  using TqucSQLConnection::DropDatabase;
  using TqucSQLConnection::IsDatabaseExists;
  void RenameDatabase(const String& vName, const String& vToName);
  String UniqueDBName(const String& vBase) override;
  Owned<TStringList> EnumDatabases() override;
  void TerminateConnections(const String& vResource);
  String GetParamChar() const override { return u"$"; }

  void StartListen(const String& vChannel) override;
  void StopListen(const String& vChannel) override;
  Owned<TStringList> ReceiveNotifications() override;

  bool TryAdvisoryLock(int32_t vID);
  bool AdvisoryUnlock(int32_t vID);
  // A new large object on this connection with the content of vOID on vSrc; its OID (0 when
  // none could be made). Needs an open transaction on both.
  uint32_t loCopy(TqucPGConnection* vSrc, uint32_t vOID);

  // Releases the result (when any) through FreeStatement and clears the reference.
  void ClearStatement(PGresult*& aResult) {
    PGresult* result = aResult;
    aResult = nullptr;
    if (result) FreeStatement(result);
  }
  // Raises "Postgre command: " + the error (after Reconnect) for a failed or missing result.
  void CheckResult(const PGresult* vResult);
  // The identifier quoted for SQL by libpq (a handle is needed for the encoding).
  String QuoteIdentifier(const String& vName, PGconn* vHandle = nullptr) const;
  // PQexec on the handle, the result counted (never null-checked here).
  PGresult* ExecRaw(const String& vSQL);
  // A large-object call failed: the server has aborted the transaction, whose commit then
  // raises as after a failed statement.
  void LargeObjectFailed() {
    if (FServerTransaction) FTransactionFailed = true;
  }
  // Adds a server message to Notices (the notice processor).
  void AddNotice(const String& vText) { Notices()->AddServerMessage(vText); }

 protected:
  void DoInit() override;
  void DoConnect() override;
  void DoConnected() override;
  void DoDisconnect() override;
  bool GetConnected() const override { return FHandle != nullptr; }
  void DoClone(TqucSQLConnection* vConnection) override;
  String GetNextIDSQL(const String& vName, int32_t vStep) override;
  void DoExecute(const String& vSQL) override;

  virtual void DoTransactionNotices(TqucPGNoticeItems* /*vNotices*/, bool /*committed*/) {}
  virtual void FreeStatement(PGresult* vResult) { PGResultReleased(vResult); }

 private:
  friend class TqucPGTransaction;
  // A libpq connection to the database (empty: Resource); raises and keeps nothing on failure.
  PGconn* OpenHandle(const String& vDatabase) const;
  // A clone of this connection connected to "postgres" (raises when it cannot connect).
  Owned<TqucPGConnection> ConnectMaintenance();
  void FlushNotices(bool committed);
  // The session settings, then a listen for every registered channel (after a connect or reset).
  void SendSessionSetup();

  PGconn* FHandle = nullptr;
  bool FServerTransaction = false;  // "begin" ran and no commit or rollback since
  bool FTransactionFailed = false;  // a statement failed in it: the server will not commit
  String FClientEncoding;
  String FByteaOutput;
  String FDateStyle;
  String FAppName;
  bool FSimpleConnection = false;
  bool FUseSSL = false;
  Owned<TqucPGNoticeItems> FNotices;
  std::recursive_mutex FLock;
  bool FUseLock = false;
  int32_t FLockTimeout = 0;
};

class TqucPGTransaction : public TqucSQLTransaction {
 public:
  using TqucSQLTransaction::TqucSQLTransaction;

  TqucPGConnection* Connection() const;
  PGconn* DBHandle() const;
  bool Exclusive() const { return FExclusive; }
  // EzelException "You can not set Exclusive when session active" for a change while active.
  void SetExclusive(bool value);

 protected:
  void DoStart() override;
  void DoStop(TqucTransactionAction how, bool retaining) override;
  Owned<TqucSQLCommand> DoCreateCommand() override;

 private:
  bool FExclusive = false;
};

// ---- parameters, columns, fields ----------------------------------------------------------------

class TqucPostgreParam : public TqucVariantParam {
 public:
  void SetValue(const Variant& value) override;
  void SetAsString(const String& value) override;
  void SetAsDate(TDateTime value) override;
  void SetAsDateTime(TDateTime value) override;
};

class TqucPostgreParams : public TqucParams {
 public:
  ~TqucPostgreParams() override;

 protected:
  Owned<TqucParam> CreateParam() override { return New<TqucPostgreParam>(); }
};

class TqucPGColumn : public TqucColumn {
 public:
  int32_t PGType() const { return FPGType; }
  // Also sets DataType: 16 Boolean; 20, 21, 23, 26 Integer; 700, 701, 790, 1700 Currency;
  // 1082 Date; 1083, 1114 DateTime; others leave it.
  void SetPGType(int32_t value);
  int32_t FieldSize() const { return FFieldSize; }
  void SetFieldSize(int32_t value) { FFieldSize = value; }

 private:
  int32_t FPGType = 0;
  int32_t FFieldSize = 0;
};

class TqucPGColumns : public TqucColumns {
 public:
  ~TqucPGColumns() override;
  TqucPGColumn* Add(const String& vName, int32_t vPGType, int32_t vSize);
  using TqucColumns::Add;
  TqucPGColumn* GetItem(TListIndex index) const {
    return static_cast<TqucPGColumn*>(TqucColumns::GetItem(index));
  }
};

// A read-only view of one value of the current row.
class TqucPostgreField : public TqucField {
 public:
  using TqucField::TqucField;

  void Load(const char* vData, int32_t vLength, bool vIsNull) {
    FData = vData;
    FDataLen = vLength;
    FIsNull = vIsNull;
  }
  std::string_view Bytes() const {
    return FIsNull || !FData ? std::string_view() : std::string_view(FData, FDataLen);
  }

  Variant GetValue() const override;
  bool GetIsNull() const override { return FIsNull; }
  void SetNull(bool) override { FIsNull = true; }
  [[nodiscard]] bool TryGetAsString(String& value) const override;
  [[nodiscard]] bool TryGetAsInteger(int32_t& value) const override;
  [[nodiscard]] bool TryGetAsInt64(int64_t& value) const override;
  [[nodiscard]] bool TryGetAsDouble(double& value) const override;
  [[nodiscard]] bool TryGetAsCurrency(Currency& value) const override;
  [[nodiscard]] bool TryGetAsDateTime(TDateTime& value) const override;
  bool GetAsBoolean() const override;
  TqucFieldMemory GetMemory() const override { return {static_cast<uint32_t>(FDataLen), FData}; }

  // Every setter raises "msgErrorSetField".
  void SetValue(const Variant& value) override;
  void SetAsText(const String& value) override;
  void SetAsString(const String& value) override;
  void SetAsInteger(int32_t value) override;
  void SetAsInt64(int64_t value) override;
  void SetAsDouble(double value) override;
  void SetAsBoolean(bool value) override;
  void SetAsCurrency(Currency value) override;
  void SetAsDate(TDateTime value) override;
  void SetAsDateTime(TDateTime value) override;
  void SetAsTime(TDateTime value) override;

 private:
  const char* FData = nullptr;
  int32_t FDataLen = 0;
  bool FIsNull = true;
};

class TqucPostgreFields : public TqucFields {
 public:
  using TqucFields::TqucFields;
  ~TqucPostgreFields() override;
  // True when every field is null (also without fields).
  bool IsNull() const;

 protected:
  Owned<TqucField> DoCreateField(TqucColumn* column) override { return New<TqucPostgreField>(column); }
};

// ---- commands -----------------------------------------------------------------------------------

enum TmpgResultFormat { mrfText, mrfBinary };

class TqucCustomPGCommand : public TqucSQLCommand {
 public:
  TqucPGConnection* Connection() const;
  TqucPGTransaction* Transaction() const;
  const String& Handle() const { return FHandle; }
  TmpgResultFormat ResultFormat() const { return FResultFormat; }
  void SetResultFormat(TmpgResultFormat value) { FResultFormat = value; }
  TExecStatusType Status() const { return FStatus; }
  TqucPGColumns* Columns() const { return static_cast<TqucPGColumns*>(FColumns.get()); }

  // The parameter values as sent, one per bind (nullptr for NULL).
  struct TValues {
    std::vector<std::string> Texts;
    std::vector<const char*> Pointers;
    int Count() const { return static_cast<int>(Pointers.size()); }
    const char* const* Data() const { return Pointers.empty() ? nullptr : Pointers.data(); }
  };
  TValues ParamValues() const;

 protected:
  Owned<TqucFields> CreateFields(TqucColumns* columns) override { return New<TqucPostgreFields>(columns); }
  Owned<TqucColumns> CreateColumns() override { return New<TqucPGColumns>(); }
  Owned<TqucParams> CreateParams() override { return New<TqucPostgreParams>(); }
  TqucParseOptions GetParseOptions() const override { return {psoAddNumbers}; }

  PGconn* ConnectionHandle() const;
  // A new statement name into Handle: "pgtr_" + the process-wide running number.
  void NewHandle();
  // Columns from the result (quotes removed, repeated names numbered "_1", "_2", ...), and new
  // fields over them. A result of the same shape as the last one (names, types and sizes, as a
  // prepared statement answers each time) keeps both; its fields are emptied until a row loads.
  void BuildColumns(const PGresult* vResult);
  void LoadRow(const PGresult* vResult, int vRow);
  // Runs `body` under the connection's lock when UseLock is set.
  template <class F>
  auto Locked(F&& body) {
    TqucPGConnection* connection = Connection();
    if (connection && connection->UseLock()) {
      std::lock_guard<std::recursive_mutex> guard(connection->Lock());
      return body();
    }
    return body();
  }

  String FHandle;
  TmpgResultFormat FResultFormat = mrfText;
  TExecStatusType FStatus = PGRES_EMPTY_QUERY;

 private:
  // The result columns the current columns were built from, as the server named them.
  struct TResultColumn {
    std::string Name;
    int32_t Type = 0;
    int32_t Size = 0;
  };
  bool SameShape(const PGresult* vResult, int vCount) const;
  std::vector<TResultColumn> FShape;
};

class TqucPGCommand : public TqucCustomPGCommand {
 public:
  void BeforeDestruction() noexcept override;

  PGresult* Statement() const { return FStatement; }
  int32_t RecordCount() const { return FRecordCount; }
  bool SingleRowMode() const { return FSingleRowMode; }
  void SetSingleRowMode(bool value) { FSingleRowMode = value; }
  int64_t GetLastRowID() override { return 0; }
  // "Command is not active/opened" without a result; else the server's row count.
  int32_t GetRowsChanged() override;
  virtual void ResetStatement();

 protected:
  bool GetActive() const override { return FStatement != nullptr; }
  void DoPrepare() override;
  void DoUnprepare() override;
  void DoExecute() override;
  void DoNext() override;
  void DoClose() override { ResetStatement(); }
  void ReleaseStatement();
  // Single-row mode: the rest of the results of the running statement, released.
  void DrainResults();

  PGresult* FStatement = nullptr;
  int32_t FRow = 0;
  int32_t FRecordCount = 0;
  bool FSingleRowMode = false;
  bool FSingleRunning = false;  // single-row results are still coming
};

class TqucPGDDLCommand : public TqucPGCommand {
 protected:
  void DoParse() override {}
  void DoPrepare() override {}
  void DoExecute() override;
  void DoNext() override {}
};

class TqucPGCursorCommand : public TqucCustomPGCommand {
 public:
  void BeforeDestruction() noexcept override;
  PGresult* Statement() const { return FStatement; }
  // Closes the server cursor; its result released.
  virtual void ResetStatement();

 protected:
  bool GetActive() const override { return FStatement != nullptr; }
  void DoPrepare() override;
  // Releases the last fetch, closes the cursor and deallocates the declaration.
  void DoUnprepare() override;
  void DoExecute() override;
  void DoNext() override;
  void DoClose() override {}

 private:
  PGresult* FStatement = nullptr;
  bool FDeclared = false;
};

// The statement names' running number (process-wide).
int64_t qucPGNextStatementNumber();

}  // namespace vantrel
