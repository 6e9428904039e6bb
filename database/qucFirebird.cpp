/*
 * Implements the Firebird engine's connection, transaction, value-list and command classes on top
 * of the client library reached through FBLib(). A connection attaches with a parameter block
 * built from its params plus the login defaults, and refuses any database below dialect 3.
 * Commands prepare inside a transaction, describe their input markers and output columns into
 * descriptors, then execute and fetch through them. Errors flow upward: a command's Check defers
 * to its transaction's, which defers to the connection's when the status reports a lost link, so
 * the connection closes itself before that error is rethrown. CreateDatabase, IsDatabaseExists and
 * DropDatabase attach with handles of their own and leave the connection's handle alone.
 */
#include "database/qucFirebird.h"

#include <cstdlib>
#include <cstring>

#include "platform/Scope.h"
#include "platform/Strings.h"

namespace vantrel {

namespace {

// Codes of a lost server link. The Check methods at each level treat them as closing the
// connection, and DoDisconnect treats them as an attachment that has already ended.
constexpr TISCStatus kFBConnectionLost = 335544741;  // isc_lost_db_connection
constexpr TISCStatus kFBNetRead = 335544726;         // isc_net_read_err
constexpr TISCStatus kFBNetWrite = 335544727;        // isc_net_write_err
// kFBBadStatement and kFBReclosed let freeing or closing a statement that is already gone pass
// silently; kFBCursorInvalid ends a fetch as if no rows remained.
constexpr TISCStatus kFBBadStatement = 335544485;    // isc_bad_stmt_handle
constexpr TISCStatus kFBReclosed = 335544577;        // isc_dsql_cursor_close_err
constexpr TISCStatus kFBCursorInvalid = 335544572;   // isc_dsql_cursor_err
// The dialect passed to every execute, prepare, describe and fetch here; DoConnect refuses
// databases below it.
constexpr unsigned short kFBDialect = 3;

// Doubles each single quote so the text can sit inside a quoted SQL literal, e.g. O'Neil becomes
// O''Neil.
String FBQuoted(const String& text) { return StringReplace(text, u"'", u"''", true); }

// A statement's UTF-8 text. A NUL would end it early at the server, so it is refused; a text
// longer than a 16-bit length is passed NUL-terminated (length 0), never cut.
struct FBTUtf8Text {
  std::string Bytes;
  explicit FBTUtf8Text(const String& text) : Bytes(StringToUtf8(text)) {
    if (Bytes.find('\0') != std::string::npos) throw EFBClientError(0, msg::SqucFBNulInStatement);
  }
  // Example: a 70000-byte statement reports 0, and the library then reads up to the terminating
  // NUL that std::string keeps after its bytes.
  unsigned short Length() const {
    return Bytes.size() > 65535 ? 0 : static_cast<unsigned short>(Bytes.size());
  }
};

}  // namespace

// ---- connection ---------------------------------------------------------------------------------

void TqucFBConnection::DoInit() {
  TqucSQLConnection::DoInit();
  LoadFBLib();
}

// Works on a copy, so the user, password, role and character set that SetConnectionDefaults fills
// in, or the process-wide default login, never write back into Params(); the caller owns the copy.
Owned<TStringList> TqucFBConnection::AttachParams() const {
  Owned<TStringList> list = New<TStringList>();
  list->Assign(*Params());
  SetConnectionDefaults(UserName(), Password(), Role(), FCharacterSet, *list);
  return list;
}

// Only when raising on a lost link: the status error is thrown and caught first, so the exception
// holds the original status; the connection is then closed and that exception rethrown. Every
// other case goes to CheckStatus, which returns the result or raises according to the raise flag.
TISCStatus TqucFBConnection::Check(TISCStatus result, const TStatusVector& status, bool raise) {
  if (raise && result > 0 && StatusHasCode(status, {kFBConnectionLost, kFBNetRead, kFBNetWrite})) {
    try {
      RaiseStatusError(status);
    } catch (...) {
      const std::exception_ptr failure = std::current_exception();
      if (Connected()) Close();  // should the close fail, its error is the one raised
      std::rethrow_exception(failure);
    }
  }
  return CheckStatus(result, status, raise);
}

// The attach is checked without raising so FHandle is zeroed before the error is raised. A failure
// while reading the dialect, or a dialect below 3, detaches first with its status ignored, so the
// connection never stays attached to a database it refuses.
void TqucFBConnection::DoConnect() {
  const Owned<TStringList> list = AttachParams();
  const TBytes dpb = BuildDPB(*list);
  const FBTUtf8Text path(MakeDatabasePath(Resource(), Host(), Port()));
  TStatusVector status{};
  // The client library fills a handle only when it starts at zero.
  FHandle = 0;
  const TISCStatus result = FBLib().isc_attach_database(
      status.data(), static_cast<short>(path.Bytes.size()), path.Bytes.c_str(), &FHandle,
      static_cast<short>(dpb.size()), reinterpret_cast<const ISC_SCHAR*>(dpb.data()));
  if (Check(result, status, false) > 0) {
    FHandle = 0;
    RaiseStatusError(status);
  }
  int32_t dialect = 0;
  try {
    dialect = GetDialect();
  } catch (...) {
    TStatusVector detaching{};
    FBLib().isc_detach_database(detaching.data(), &FHandle);
    FHandle = 0;
    throw;
  }
  // A reply without the dialect item counts as dialect 1 in GetDialect, so it is refused here as
  // well, with EFBError code -1.
  if (dialect < 3) {
    TStatusVector detaching{};
    FBLib().isc_detach_database(detaching.data(), &FHandle);
    FHandle = 0;
    throw EFBError(-1, msg::SqucFBDialect);
  }
}

// When eonDisconnect is not among FErrorHandles, the handle is only forgotten and the server is
// not called. Otherwise the attachment is detached; afterwards every Firebird transaction of the
// connection forgets its handle, since the attachment it belonged to is gone.
void TqucFBConnection::DoDisconnect() {
  if (!FErrorHandles.Contains(eonDisconnect)) {
    FHandle = 0;
    return;
  }
  if (!FHandle) return;
  TStatusVector status{};
  const TISCStatus result = FBLib().isc_detach_database(status.data(), &FHandle);
  // A connection the server has dropped is gone all the same: its handle is forgotten.
  if (result > 0 && !StatusHasCode(status, {kFBConnectionLost, kFBNetRead, kFBNetWrite, isc_network_error}))
    RaiseStatusError(status);
  FHandle = 0;
  for (TqucTransaction* transaction : *Transactions())
    if (auto* fb = dynamic_cast<TqucFBTransaction*>(transaction)) fb->ForgetHandle();
}

void TqucFBConnection::DoExecute(const String& vSQL) {
  // The server runs no statement but CREATE DATABASE outside a transaction: a short one of its own.
  Owned<TqucSQLTransaction> transaction = CreateTransaction();
  transaction->Start();
  try {
    transaction->Execute(vSQL);
  } catch (...) {
    qucRollbackAfterFailure(*transaction);
  }
  transaction->Commit();
}

Owned<TqucSQLTransaction> TqucFBConnection::CreateTransaction() { return New<TqucFBTransaction>(this); }

// Asks for one item into a fixed 512-byte reply. The reply starts with the item code, a two-byte
// little-endian length and then the value, which is how GetDialect, IsReadOnly and GetVersion read
// it.
TBytes TqucFBConnection::DatabaseInfo(uint8_t item) {
  TBytes result(512, 0);
  const ISC_SCHAR items[1] = {static_cast<ISC_SCHAR>(item)};
  TStatusVector status{};
  Check(FBLib().isc_database_info(status.data(), &FHandle, 1, items, static_cast<short>(result.size()),
                                  reinterpret_cast<ISC_SCHAR*>(result.data())),
        status, true);
  return result;
}

// The length is clamped to 0..4 so isc_vax_integer reads at most a 32-bit value. Example: reply
// bytes item, 1, 0, 3 give length 1 and dialect 3.
int32_t TqucFBConnection::GetDialect() {
  const TBytes answer = DatabaseInfo(isc_info_db_sql_dialect);
  if (answer[0] != isc_info_db_sql_dialect) return 1;
  const auto* p = reinterpret_cast<const ISC_SCHAR*>(answer.data());
  const int32_t length = FBLib().isc_vax_integer(p + 1, 2);
  return FBLib().isc_vax_integer(p + 3, static_cast<short>(std::clamp(length, 0, 4)));
}

// Reads the same layout as GetDialect without checking the first byte; any nonzero value means
// read-only.
bool TqucFBConnection::IsReadOnly() {
  const TBytes answer = DatabaseInfo(isc_info_db_read_only);
  const auto* p = reinterpret_cast<const ISC_SCHAR*>(answer.data());
  const int32_t length = FBLib().isc_vax_integer(p + 1, 2);
  return FBLib().isc_vax_integer(p + 3, static_cast<short>(std::clamp(length, 0, 4))) != 0;
}

String TqucFBConnection::GetVersion() {
  const TBytes answer = DatabaseInfo(isc_info_version);
  // In the version reply, byte 3 counts the strings and byte 4 is the length of the first one,
  // whose text starts at byte 5; capping it at 507 keeps 5 + 507 within the 512-byte reply.
  const size_t length = answer[4];
  return Utf8ToString(
      std::string_view(reinterpret_cast<const char*>(answer.data()) + 5, std::min<size_t>(length, 507)));
}

// Builds the clauses that follow CREATE DATABASE, each ending in CRLF; an empty user, password or
// character set is left out. The character set goes in unquoted, so only letters, digits and
// underscores pass; anything else raises EFBClientError with the name appended. Example: utf8
// gives DEFAULT CHARACTER SET UTF8.
String TqucFBConnection::DatabaseOptions() const {
  String options;
  if (!UserName().empty()) options += u"USER '" + FBQuoted(UserName()) + u"'\r\n";
  if (!Password().empty()) options += u"PASSWORD '" + FBQuoted(Password()) + u"'\r\n";
  if (!FCharacterSet.empty()) {
    for (Char c : FCharacterSet)
      if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'))
        throw EFBClientError(0, msg::SqucFBBadCharacterSet + FCharacterSet);
    options += u"DEFAULT CHARACTER SET " + UpperCase(FCharacterSet) + u"\r\n";
  }
  return options;
}

void TqucFBConnection::CreateDatabase(const String& vName, bool /*checkExists*/) {
  const String path = MakeDatabasePath(vName, Host(), Port());
  const FBTUtf8Text sql(u"CREATE DATABASE '" + FBQuoted(path) + u"' " + DatabaseOptions());
  // With both handles zero, CREATE DATABASE attaches the new database into db; it is detached at
  // once, with that status ignored.
  isc_db_handle db = 0;
  isc_tr_handle transaction = 0;
  TStatusVector status{};
  Check(FBLib().isc_dsql_execute_immediate(status.data(), &db, &transaction, sql.Length(), sql.Bytes.c_str(),
                                           kFBDialect, nullptr),
        status, true);
  TStatusVector detaching{};
  FBLib().isc_detach_database(detaching.data(), &db);
}

namespace {
// Attaches to `path` with `dpb`; the handle, or 0 with the status filled.
isc_db_handle FBAttachTo(const String& path, const TBytes& dpb, TStatusVector& status) {
  const std::string bytes = StringToUtf8(path);
  isc_db_handle db = 0;
  // A nonzero result means failure; the handle is then reported as 0 and status keeps the reason.
  if (FBLib().isc_attach_database(status.data(), static_cast<short>(bytes.size()), bytes.c_str(), &db,
                                  static_cast<short>(dpb.size()),
                                  reinterpret_cast<const ISC_SCHAR*>(dpb.data())))
    return 0;
  return db;
}
}  // namespace

bool TqucFBConnection::IsDatabaseExists(const String& vName) {
  const TBytes dpb = BuildDPB(*AttachParams());
  TStatusVector status{};
  isc_db_handle db = FBAttachTo(MakeDatabasePath(vName, Host(), Port()), dpb, status);
  // A successful attach proves the database exists; it is detached at once.
  if (db) {
    TStatusVector detaching{};
    FBLib().isc_detach_database(detaching.data(), &db);
    return true;
  }
  // Missing only when the server could not open the file: an I/O error of another step (reading
  // a folder, locking a file that another engine holds) is the server's reason, raised.
  if (StatusHasCode(status, {isc_io_error}) && StatusHasCode(status, {isc_io_open_err})) return false;
  // Any other failure, such as a refused login, is raised rather than answered with false.
  RaiseStatusError(status);
}

void TqucFBConnection::DropDatabase(const String& vName, bool /*checkExists*/) {
  const TBytes dpb = BuildDPB(*AttachParams());
  TStatusVector status{};
  isc_db_handle db = FBAttachTo(MakeDatabasePath(vName, Host(), Port()), dpb, status);
  if (!db) RaiseStatusError(status);
  // A failed drop leaves the attachment open, so it is detached through a separate status vector,
  // which keeps the drop's reason in status for the raise.
  if (FBLib().isc_drop_database(status.data(), &db)) {
    TStatusVector detaching{};
    FBLib().isc_detach_database(detaching.data(), &db);
    RaiseStatusError(status);
  }
}

// Sets a context variable in the USER_TRANSACTION namespace through RDB$SET_CONTEXT, within a
// transaction of its own; the command is prepared before its two named parameters are set.
void TqucFBConnection::SetVariable(const String& vName, const String& vData) {
  Owned<TqucSQLTransaction> transaction = CreateTransaction();
  transaction->Start();
  try {
    Owned<TqucSQLCommand> command = transaction->CreateCommand(
        u"select RDB$SET_CONTEXT('USER_TRANSACTION', ?VarName, ?VarValue) from rdb$database");
    command->Prepare();
    command->GetParam(u"VarName")->SetAsString(vName);
    command->GetParam(u"VarValue")->SetAsString(vData);
    command->Execute();
    command->Close();
  } catch (...) {
    qucRollbackAfterFailure(*transaction);
  }
  transaction->Commit();
}

// ---- transaction --------------------------------------------------------------------------------

TqucFBConnection* TqucFBTransaction::Connection() const {
  return static_cast<TqucFBConnection*>(TqucSQLTransaction::Connection());
}

// On a lost link the transaction forgets its handle and lets the connection's Check close the
// connection and raise. With no connection, or any other status, CheckStatus decides.
TISCStatus TqucFBTransaction::Check(TISCStatus result, const TStatusVector& status, bool raise) {
  if (result > 0 && StatusHasCode(status, {kFBConnectionLost, kFBNetRead, kFBNetWrite}) && Connection()) {
    // The connection closes itself (which ends this transaction's handle with it).
    FHandle = 0;
    return Connection()->Check(result, status, raise);
  }
  return CheckStatus(result, status, raise);
}

// The parameter block is built before any call, so an unknown name raises EFBClientError and
// nothing reaches the server. FTPB is a member, so the block stays alive while the TEB points at
// it; an empty block goes as a null pointer with length 0.
void TqucFBTransaction::DoStart() {
  FTPB = BuildTPB(*Params());
  TqucFBConnection* connection = Connection();
  if (!connection) throw EqucException(msg::SqucConnectionNotConnected);
  TISC_TEB teb{connection->HandlePtr(), static_cast<ISC_LONG>(FTPB.size()),
               FTPB.empty() ? nullptr : reinterpret_cast<const ISC_SCHAR*>(FTPB.data())};
  TStatusVector status{};
  const TISCStatus result = FBLib().isc_start_multiple(status.data(), &FHandle, 1, &teb);
  // Checked without raising so FHandle is zeroed before the error is raised.
  if (Check(result, status, false) > 0) {
    FHandle = 0;
    RaiseStatusError(status);
  }
}

// The retaining variants commit or roll back while keeping the same transaction handle usable; the
// others end it. Every error is raised through Check.
void TqucFBTransaction::DoStop(TqucTransactionAction how, bool retaining) {
  TqucFBLib& lib = FBLib();
  TStatusVector status{};
  TISCStatus result;
  if (how == sdaCommit)
    result = retaining ? lib.isc_commit_retaining(status.data(), &FHandle)
                       : lib.isc_commit_transaction(status.data(), &FHandle);
  else
    result = retaining ? lib.isc_rollback_retaining(status.data(), &FHandle)
                       : lib.isc_rollback_transaction(status.data(), &FHandle);
  Check(result, status, true);
}

// Runs the text directly on the connection's and this transaction's handles, with no prepared
// statement; FBTUtf8Text refuses an embedded NUL.
void TqucFBTransaction::Execute(const String& vSQL) {
  TqucFBConnection* connection = Connection();
  if (!connection) throw EqucException(msg::SqucConnectionNotConnected);
  const FBTUtf8Text sql(vSQL);
  TStatusVector status{};
  Check(FBLib().isc_dsql_execute_immediate(status.data(), connection->HandlePtr(), &FHandle, sql.Length(),
                                           sql.Bytes.c_str(), kFBDialect, nullptr),
        status, true);
}

Owned<TqucSQLCommand> TqucFBTransaction::DoCreateCommand() {
  return TqucLinkObject::CreateBy<TqucFBCommand>(this);
}

// ---- values -------------------------------------------------------------------------------------

TqucFBParam::TqucFBParam() { FSQLVAR->SetXSQLVar(&FXSQLVAR); }
// Each parameter frees the data buffers of its own SQLVAR, which is why TqucFBBinds frees its
// descriptor without values.
TqucFBParam::~TqucFBParam() { FSQLVAR->FreeBuffers(); }
TqucFBParams::~TqucFBParams() = default;
TqucFBField::~TqucFBField() = default;

TqucFBFields::~TqucFBFields() = default;
// Clear runs before the base class's cleanup, so the field descriptor is freed together with the
// fields.
void TqucFBFields::BeforeDestruction() noexcept {
  Clear();
  TqucFields::BeforeDestruction();
}
void TqucFBFields::Clear() {
  TqucFields::Clear();
  // The fields' descriptor is freed with its values; Describe points each field's SQLVAR at one of
  // its entries.
  FreeXSQLDA(FSQLDA, true);
}
void TqucFBFields::Detach() {
  for (TqucField* field : *this) static_cast<TqucFBField*>(field)->SQLVAR()->Detach();
}

TqucFBBinds::~TqucFBBinds() = default;
void TqucFBBinds::BeforeDestruction() noexcept {
  FreeSQLDA();
  TqucBinds::BeforeDestruction();
}
void TqucFBBinds::FreeSQLDA() { FreeXSQLDA(FSQLDA, false); }

// ---- commands -------------------------------------------------------------------------------------

TqucFBConnection* TqucCustomFBCommand::Connection() const {
  TqucFBTransaction* transaction = Transaction();
  return transaction ? transaction->Connection() : nullptr;
}

TqucFBTransaction* TqucCustomFBCommand::Transaction() const {
  return static_cast<TqucFBTransaction*>(TqucSQLCommand::Transaction());
}

// The base class's cleanup runs first; the statement is then dropped with its status ignored, and
// the input descriptor freed.
void TqucFBCommand::BeforeDestruction() noexcept {
  TqucCustomFBCommand::BeforeDestruction();
  if (FHandle) {
    TStatusVector status{};
    FBLib().isc_dsql_free_statement(status.data(), &FHandle, DSQL_drop);
    FHandle = 0;
  }
  FreeXSQLDA(FInput, false);
}

// An equal name is a no-op even while active; a different one requires an inactive command and is
// applied at the next SELECT execution.
void TqucFBCommand::SetCursor(const String& value) {
  if (value == FCursor) return;
  CheckInactive();
  FCursor = value;
}

void TqucFBCommand::RunSQL(const String& vSQL) {
  if (!Transaction()) throw EqucException(msg::SqucTransactionNotAssigned);
  Transaction()->Execute(vSQL);
}

// Without a transaction, a failure is raised only when raise is set, and 0 is returned otherwise.
TISCStatus TqucFBCommand::Check(TISCStatus result, const TStatusVector& status, bool raise) {
  if (result > 0 && Transaction()) return Transaction()->Check(result, status, raise);
  if (raise && result > 0) RaiseStatusError(status);
  return 0;
}

void TqucFBCommand::DoSetActive(bool value) {
  if (value == FActive) return;
  if (value)
    Execute();
  else
    Close();
}

// The handle is zeroed before the result is read, so a failed free never leaves a stale handle. A
// statement already gone or a lost connection is ignored; only a status that starts with
// isc_arg_gds can raise.
void TqucFBCommand::ReleaseStatement() {
  if (!FHandle) return;
  TStatusVector status{};
  const TISCStatus result = FBLib().isc_dsql_free_statement(status.data(), &FHandle, DSQL_drop);
  FHandle = 0;
  if (result > 0 && status[0] == isc_arg_gds && !StatusHasCode(status, {kFBBadStatement, kFBConnectionLost}))
    RaiseStatusError(status);
}

// Allocates, prepares and reads the statement type. Statements of the blob segment types are
// released and refused. Types SQLUnknown and SQLSavePoint skip Describe. Any failure frees the
// handle, so the next prepare starts from zero.
void TqucFBCommand::DoPrepare() {
  TqucFBTransaction* transaction = Transaction();
  TqucFBConnection* connection = Connection();
  if (!transaction || !connection) throw EqucException(msg::SqucTransactionNotAssigned);
  const FBTUtf8Text sql(GetProcessedSQL());
  TqucFBLib& lib = FBLib();
  TStatusVector status{};
  try {
    Check(lib.isc_dsql_alloc_statement2(status.data(), connection->HandlePtr(), &FHandle), status, true);
    Check(lib.isc_dsql_prepare(status.data(), transaction->HandlePtr(), &FHandle, sql.Length(),
                               sql.Bytes.c_str(), kFBDialect, nullptr),
          status, true);
    const ISC_SCHAR item[] = {isc_info_sql_stmt_type};
    // Eight bytes hold the reply: the item, a two-byte length, a four-byte value and the end byte.
    uint8_t answer[8] = {};
    Check(lib.isc_dsql_sql_info(status.data(), &FHandle, 1, item, sizeof answer,
                                reinterpret_cast<ISC_SCHAR*>(answer)),
          status, true);
    int32_t type = 0;
    if (!SqlInfoInteger(answer, sizeof answer, isc_info_sql_stmt_type, type))
      RaiseClientError(fbceUnknownError);
    // A type outside 0..SQLSavePoint becomes SQLUnknown rather than an enum value with no name.
    FSQLType = (type >= 0 && type <= SQLSavePoint) ? static_cast<TFBDSQLTypes>(type) : SQLUnknown;
    if (FSQLType == SQLGetSegment || FSQLType == SQLPutSegment) {
      ReleaseStatement();
      RaiseClientError(fbceNotPermitted);
    }
    if (FSQLType != SQLUnknown && FSQLType != SQLSavePoint) Describe();
  } catch (...) {
    if (FHandle) {
      TStatusVector releasing{};
      lib.isc_dsql_free_statement(releasing.data(), &FHandle, DSQL_drop);
      FHandle = 0;
    }
    throw;
  }
}

void TqucFBCommand::Describe() {
  TqucFBLib& lib = FBLib();
  TqucFBConnection* connection = Connection();
  TqucFBTransaction* transaction = Transaction();
  TStatusVector status{};
  // The input: one described slot a marker; a parameter takes the first description it meets.
  TqucFBBinds* binds = FBBinds();
  ResizeXSQLDA(binds->SQLDA(), binds->Count(), false);
  Check(lib.isc_dsql_describe_bind(status.data(), &FHandle, kFBDialect, binds->SQLDA()), status, true);
  // The server describing more markers than there are binds raises fbceUnknownError.
  if (binds->SQLDA()->sqld > binds->Count()) RaiseClientError(fbceUnknownError);
  for (TListIndex i = 0; i < binds->Count(); ++i) {
    auto* param = static_cast<TqucFBParam*>(binds->Items(i)->Param());
    if (param->XSQLVAR().sqldata) continue;
    param->XSQLVAR() = binds->SQLDA()->sqlvar[i];
    // The copied description's data and indicator pointers are cleared, so the parameter never
    // shares buffers with the bind descriptor.
    param->XSQLVAR().sqldata = nullptr;
    param->XSQLVAR().sqlind = nullptr;
    param->SQLVAR()->Attach(connection->HandlePtr(), transaction->HandlePtr());
    param->SQLVAR()->Prepare();
  }
  // The output columns.
  TXSQLDA* probe = nullptr;
  // A descriptor with no slots makes describe report only the column count in sqld; OnScopeExit
  // frees it on every path, raises included.
  ResizeXSQLDA(probe, 0, false);
  const auto freeProbe = OnScopeExit([&probe]() noexcept { FreeXSQLDA(probe, false); });
  Check(lib.isc_dsql_describe(status.data(), &FHandle, kFBDialect, probe), status, true);
  const int32_t count = probe->sqld;
  // The fields first: each names itself by its column.
  if (Fields()) Fields()->Clear();
  Columns()->Clear();
  // A statement with no output columns leaves the fields empty and creates none.
  if (count == 0) return;
  if (!Fields()) SetFields(CreateFields(Columns()));
  TqucFBFields* fields = FBFields();
  // The descriptor is resized to the real count and described again to fill every entry.
  ResizeXSQLDA(fields->SQLDA(), count, true);
  Check(lib.isc_dsql_describe(status.data(), &FHandle, kFBDialect, fields->SQLDA()), status, true);
  for (int32_t i = 0; i < count; ++i) {
    TXSQLVAR& entry = fields->SQLDA()->sqlvar[i];
    TquDataType type;
    // The low bit of sqltype flags a nullable column, so it is masked off before matching.
    switch (entry.sqltype & ~1) {
      case fbtChar:
      case fbtVarchar: type = dtString; break;
      case fbtShort:
      case fbtLong:
      case fbtInt64: type = dtInteger; break;
      case fbtFloat:
      case fbtDouble:
      case fbtDFloat:
      case 32760:
      case 32762: type = dtFloat; break;
      case fbtTimestamp: type = dtDateTime; break;
      case fbtDate: type = dtDate; break;
      case fbtTime: type = dtTime; break;
      case fbtBlob:
      case fbtQuad: type = dtBlob; break;
      case fbtBoolean: type = dtBoolean; break;
      default: type = dtUnknown;
    }
    const String alias = Utf8ToString(
        std::string_view(entry.aliasname, size_t(std::clamp<int>(entry.aliasname_length, 0, 32))));
    TqucColumn* column = Columns()->Add(alias, type);
    column->SetScale(entry.sqlscale);
    auto* field = static_cast<TqucFBField*>(fields->Add(column));
    // The field reads the descriptor entry directly, so each fetch into FBFields()->SQLDA() lands
    // in the field.
    field->SQLVAR()->SetXSQLVar(&entry);
    field->SQLVAR()->Attach(connection->HandlePtr(), transaction->HandlePtr());
    field->SQLVAR()->Prepare();
  }
}

void TqucFBCommand::DoUnprepare() {
  TqucCustomFBCommand::DoUnprepare();
  ReleaseStatement();
}

// An open cursor is closed before the statement runs again. The input descriptor is rebuilt on
// each run from every parameter's XSQLVAR and freed on any path by OnScopeExit.
void TqucFBCommand::DoExecute() {
  if (FActive) DoClose();
  if (!FHandle) RaiseClientError(fbceInvalidStatementHandle);
  TqucFBTransaction* transaction = Transaction();
  TqucFBBinds* binds = FBBinds();
  TXSQLDA* input = nullptr;
  const auto freeInput = OnScopeExit([&input]() noexcept { FreeXSQLDA(input, false); });
  if (binds->Count() > 0) {
    ResizeXSQLDA(input, binds->Count(), false);
    std::memcpy(input, binds->SQLDA(), 24);
    input->sqln = static_cast<ISC_SHORT>(binds->Count());
    input->sqld = static_cast<ISC_SHORT>(binds->Count());
    for (TListIndex i = 0; i < binds->Count(); ++i)
      input->sqlvar[i] = static_cast<TqucFBParam*>(binds->Items(i)->Param())->XSQLVAR();
  }
  TqucFBLib& lib = FBLib();
  TStatusVector status{};
  switch (FSQLType) {
    case SQLSelect:
    case SQLSelectForUpdate:
      // A SELECT opens a cursor: the command becomes active and unready, so DoNext fetches the
      // rows.
      Check(lib.isc_dsql_execute2(status.data(), transaction->HandlePtr(), &FHandle, kFBDialect, input,
                                  nullptr),
            status, true);
      if (!FCursor.empty()) {
        const std::string cursor = StringToUtf8(FCursor);
        // The cursor name is set only after execution opened the cursor; length 0 passes it
        // NUL-terminated.
        Check(lib.isc_dsql_set_cursor_name(status.data(), &FHandle, cursor.c_str(), 0), status, true);
      }
      FActive = true;
      HitUnready();
      break;
    case SQLExecProcedure:
      // A procedure with output fields gets its one row filled during the execute and stays
      // active; without fields it is done at once.
      if (Fields() && FBFields()->SQLDA()) {
        Check(lib.isc_dsql_execute2(status.data(), transaction->HandlePtr(), &FHandle, kFBDialect, input,
                                    FBFields()->SQLDA()),
              status, true);
        FActive = true;
      } else {
        Check(lib.isc_dsql_execute2(status.data(), transaction->HandlePtr(), &FHandle, kFBDialect, input,
                                    nullptr),
              status, true);
        HitDone();
      }
      break;
    case SQLStartTransaction:
    case SQLCommit:
      Check(lib.isc_dsql_execute(status.data(), transaction->HandlePtr(), &FHandle, kFBDialect, input),
            status, true);
      HitDone();
      break;
    default:
      // Any other type runs once, and is marked both active and done, with no rows to fetch.
      Check(lib.isc_dsql_execute(status.data(), transaction->HandlePtr(), &FHandle, kFBDialect, input),
            status, true);
      FActive = true;
      HitDone();
  }
}

void TqucFBCommand::DoNext() {
  // A procedure's row arrives with the execute, so Next only ends the data once Ready() is false,
  // cleaning the fields.
  if (FSQLType == SQLExecProcedure) {
    if (!Ready()) {
      HitDone();
      if (Fields()) Fields()->Clean();
    }
    return;
  }
  if (Done()) return;
  TStatusVector status{};
  const TISCStatus result = FBLib().isc_dsql_fetch(status.data(), &FHandle, kFBDialect, FBFields()->SQLDA());
  // Checked without raising first, so a lost link already clears the transaction's handle before
  // the cases below.
  Check(result, status, false);
  if (result == 0) return;
  // A result of 100 is the end of the rows; an invalid cursor ends them the same way.
  if (result == 100 || StatusHasCode(status, {kFBCursorInvalid})) {
    HitDone();
    Fields()->Clean();
    return;
  }
  // A server that has gone closes the connection; any other fetch error leaves it open.
  if (StatusHasCode(status, {kFBConnectionLost, kFBNetRead, kFBNetWrite})) Check(result, status, true);
  RaiseStatusError(status);
}

// FActive is cleared first, so the command counts as closed even if closing raises. Only selects
// and procedures hold a cursor; DSQL_close closes it but keeps the prepared statement.
void TqucFBCommand::DoClose() {
  FActive = false;
  if (!FHandle || !(FSQLType == SQLSelect || FSQLType == SQLExecProcedure || FSQLType == SQLSelectForUpdate))
    return;
  TStatusVector status{};
  const TISCStatus result = FBLib().isc_dsql_free_statement(status.data(), &FHandle, DSQL_close);
  if (result > 0 && status[0] == isc_arg_gds) {
    // A statement already gone or already closed passes silently; a lost connection goes through
    // Check, which closes the connection.
    if (StatusHasCode(status, {kFBBadStatement, kFBReclosed})) return;
    if (StatusHasCode(status, {kFBConnectionLost})) {
      Check(result, status, true);
      return;
    }
    RaiseStatusError(status);
  }
}

// Returns -1 when unprepared, without a handle, when the reply lacks the records item, or for
// statement types other than the four counted; otherwise SqlInfoCount picks the count that matches
// the type.
int32_t TqucFBCommand::GetRowsChanged() {
  if (!Prepared() || !FHandle) return -1;
  const ISC_SCHAR item[] = {isc_info_sql_records};
  uint8_t answer[1049] = {};
  TStatusVector status{};
  if (FBLib().isc_dsql_sql_info(status.data(), &FHandle, 1, item, sizeof answer,
                                reinterpret_cast<ISC_SCHAR*>(answer)))
    RaiseStatusError(status);
  if (answer[0] != isc_info_sql_records) return -1;
  switch (FSQLType) {
    case SQLSelect: return SqlInfoCount(answer, sizeof answer, isc_info_req_select_count);
    case SQLInsert: return SqlInfoCount(answer, sizeof answer, isc_info_req_insert_count);
    case SQLUpdate: return SqlInfoCount(answer, sizeof answer, isc_info_req_update_count);
    case SQLDelete: return SqlInfoCount(answer, sizeof answer, isc_info_req_delete_count);
    default: return -1;
  }
}

}  // namespace vantrel
