/*
 * Implements the libpq engine: connection setup and session settings, database maintenance,
 * listens and notifications, large-object copy, transactions, parameters that map empty values to
 * NULL, columns and fields read from the server's text bytes, and three commands (prepared, DDL,
 * cursor). A command prepares a named statement, then DoExecute turns its parameters into texts
 * through ParamValues and runs it; DoNext builds columns from the first result and loads one row
 * per call into the fields. Every PGresult is registered with PGResultObtained and let go of
 * through ClearStatement or PGResultReleased. The transaction and CheckResult share the
 * connection's FServerTransaction and FTransactionFailed flags, which turn a COMMIT after a failed
 * statement into a rollback and an error. Statement names come from one process-wide counter.
 */
#include "database/zelPostgreOriginal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/quUtils.h"
#include "platform/Format.h"

namespace vantrel {

namespace {

// "." as decimal separator and the English defaults, whatever the process settings.
const TFormatSettings& PGWireFormat() {
  // A function-local static is initialised once, even with several threads, and is never deleted,
  // so field reads can still use it during static destruction.
  static const TFormatSettings* const settings = new TFormatSettings();  // lives for the process
  return *settings;
}

// libpq answers null for missing texts; callers get an empty string and need no check.
String PGText(const char* utf8) { return utf8 ? Utf8ToString(utf8) : String(); }

// Shared by every connection of the process, so statement and cursor names never repeat across
// sessions.
std::atomic<int64_t> gPGStatementNumber{0};

// The server's answer to a statement: a result that did not fail, or the raise.
bool PGFailed(const PGresult* result) {
  // A missing result counts as failed, so callers fall back to the connection's own error message.
  if (!result) return true;
  const int status = PGLib().PQresultStatus(result);
  // Every other status passes, among them COMMAND_OK, TUPLES_OK, SINGLE_TUPLE and EMPTY_QUERY.
  return status == PGRES_BAD_RESPONSE || status == PGRES_NONFATAL_ERROR || status == PGRES_FATAL_ERROR;
}

// Installed by DoConnect with the connection as arg, so it must not outlive the connection's
// handle.
void PGNoticeProcessor(void* arg, const char* message) {
  try {
    static_cast<TqucPGConnection*>(arg)->AddNotice(PGText(message));
  } catch (...) {
    // A notice that cannot be kept must not unwind through libpq.
  }
}

// Text for libpq, which reads C strings: a NUL would cut a name, a value or a statement short
// without a word (a database name "a" NUL "b" would name the database "a").
std::string PGWire(const String& text, const char16_t* prefix) {
  // The prefix leads the message so that the caller's context (a failed connection, or a command)
  // shows first.
  if (text.find(u'\0') != String::npos) throw EzelException(String(prefix) + msg::SqucPGNulCharacter);
  return StringToUtf8(text);
}

// Why the server would not take vName as an identifier as it stands (empty: it would).
String PGIdentifierProblem(const String& vName) {
  // Checked before the length, since a NUL would also change where libpq would end the name.
  if (vName.find(u'\0') != String::npos) return msg::SqucPGNulCharacter;
  // The server cuts longer names short (with a notice only): a database of the shortened name
  // would be created, found or dropped, a channel listened under a name no notification has.
  if (StringToUtf8(vName).size() > kPGMaxIdentifierBytes)
    return Format(msg::SqucPGIdentifierTooLong, {int32_t(kPGMaxIdentifierBytes)}) + Copy(vName, 1, 40) +
           u"...";
  return String();
}

// Notices of the engine's own short-lived connections: kept nowhere (libpq's default prints them).
void PGDropNotice(void*, const char*) {}

}  // namespace

TqucPGNotice::~TqucPGNotice() = default;
TqucPGNoticeItems::~TqucPGNoticeItems() = default;
TqucPostgreParams::~TqucPostgreParams() = default;
TqucPGColumns::~TqucPGColumns() = default;
TqucPostgreFields::~TqucPostgreFields() = default;

// fetch_add returns the value before the increment, so the first number handed out is 1.
int64_t qucPGNextStatementNumber() { return gPGStatementNumber.fetch_add(1) + 1; }

// ---- notices ------------------------------------------------------------------------------------

String qucPGNoticeLevelName(TqucPGNoticeLevel level) {
  // mpnERROR is named "EXCEPTION", which is also the prefix AddServerMessage matches for that
  // level.
  switch (level) {
    case mpnNone: return u"None";
    case mpnDEBUG: return u"DEBUG";
    case mpnINFO: return u"INFO";
    case mpnNOTICE: return u"NOTICE";
    case mpnWARNING: return u"WARNING";
    case mpnERROR: return u"EXCEPTION";
  }
  return String();
}

String TqucPGNotice::DisplayText() const {
  // A notice without a level shows its bare message.
  if (FLevel == mpnNone) return FMessage;
  return qucPGNoticeLevelName(FLevel) + u": " + FMessage;
}

TqucPGNotice* TqucPGNoticeItems::AddNotice(const String& vMessage, TqucPGNoticeLevel vLevel) {
  // The list takes ownership; the returned pointer stays valid while the notice remains in the
  // list.
  Owned<TqucPGNotice> notice = New<TqucPGNotice>(this, vMessage, vLevel);
  TqucPGNotice* result = notice.get();
  Add(std::move(notice));
  return result;
}

void TqucPGNoticeItems::AddServerMessage(const String& vText) {
  if (vText.empty()) return;
  String rest = vText;
  TqucPGNoticeLevel level = mpnNone;
  // "LOG" messages are filed as mpnINFO; the prefix and the colon after it are cut off, and Trim
  // removes the spaces left over.
  if (StartsText(u"LOG", rest)) {
    rest = Copy(rest, 5, static_cast<int32_t>(rest.size()));
    level = mpnINFO;
  } else {
    // Levels are tried in enum order and the first name that starts the text wins; a text with no
    // known prefix keeps mpnNone and all of its text.
    for (int l = mpnDEBUG; l <= mpnERROR; ++l) {
      const String name = qucPGNoticeLevelName(static_cast<TqucPGNoticeLevel>(l));
      if (!StartsText(name, rest)) continue;
      rest = Copy(rest, static_cast<int32_t>(name.size()) + 2, static_cast<int32_t>(rest.size()));
      level = static_cast<TqucPGNoticeLevel>(l);
      break;
    }
  }
  AddNotice(Trim(rest), level);
}

bool TqucPGNoticeItems::HasLevel(TqucPGNoticeLevel vLevel) const {
  for (TListIndex i = 0; i < Count(); ++i)
    if (GetItem(i)->Level() == vLevel) return true;
  return false;
}

String TqucPGNoticeItems::Message() const {
  String result;
  for (TListIndex i = 0; i < Count(); ++i) {
    const String text = GetItem(i)->DisplayText();
    if (text.empty()) continue;
    // Empty display texts are skipped, so the "\r " separator never appears twice in a row or at
    // either end.
    if (!result.empty()) result += u"\r ";
    result += text;
  }
  return result;
}

// ---- connection ---------------------------------------------------------------------------------

const std::string* TqucPGConnectParams::Find(std::string_view keyword) const {
  // Linear search; the first entry with the keyword wins, and nullptr means it is absent.
  for (const auto& [key, value] : Values)
    if (key == keyword) return &value;
  return nullptr;
}

void TqucPGConnection::BeforeDestruction() noexcept {
  TqucSQLConnection::BeforeDestruction();
  // The notices are freed only after the base teardown, which may still add to them.
  FNotices.reset();
}

void TqucPGConnection::DoInit() {
  TqucSQLConnection::DoInit();
  // The library is loaded during initialisation, so every later PGLib() call finds its entry
  // points.
  LoadPGLib();
}

TqucPGNoticeItems* TqucPGConnection::Notices() {
  // Created on first use; DoConnect clears it rather than replacing it.
  if (!FNotices) FNotices = New<TqucPGNoticeItems>();
  return FNotices.get();
}

TqucPGConnectParams TqucPGConnection::ConnectParams(const String& vDatabase) const {
  TqucPGConnectParams params;
  params.Simple = FSimpleConnection;
  // Every text refused for holding a NUL is reported as a failed connection, followed by "\r".
  const String failed = String(msg::SqucPGConnectionFailed) + u"\r";
  const std::string host = PGWire(Host().empty() ? String(u"127.0.0.1") : Host(), failed.c_str());
  const std::string port = PGWire(Port().empty() ? String(u"5432") : Port(), failed.c_str());
  const std::string database = PGWire(vDatabase.empty() ? Resource() : vDatabase, failed.c_str());
  const std::string user = PGWire(UserName(), failed.c_str());
  const std::string password = PGWire(Password(), failed.c_str());
  auto& v = params.Values;
  // OpenHandle reads this form by position (host, port, dbname, user, password), so the order of
  // these five entries must not change.
  if (FSimpleConnection) {
    v = {{"host", host}, {"port", port}, {"dbname", database}, {"user", user}, {"password", password}};
    return params;
  }
  // The pair is sent only when one of them is set, so an empty pair leaves libpq to its own
  // defaults.
  if (!user.empty() || !password.empty()) {
    v.emplace_back("user", user);
    v.emplace_back("password", password);
  }
  v.emplace_back("host", host);
  v.emplace_back("port", port);
  v.emplace_back("dbname", database);
  // verify-full checks the server certificate and host name against the root certificate, which
  // falls back to qucPGSystemRootCert when the SSLRootCert parameter is empty.
  if (FUseSSL) {
    v.emplace_back("sslmode", "verify-full");
    const String rootCert = Params()->Values(u"SSLRootCert");
    v.emplace_back("sslrootcert",
                   rootCert.empty() ? std::string(qucPGSystemRootCert) : PGWire(rootCert, failed.c_str()));
  } else {
    v.emplace_back("sslmode", "disable");
  }
  v.emplace_back("sslcompression", "0");
  v.emplace_back("application_name", StringToUtf8(FAppName));
  return params;
}

PGconn* TqucPGConnection::OpenHandle(const String& vDatabase) const {
  TqucPGLib& lib = PGLib();
  const TqucPGConnectParams params = ConnectParams(vDatabase);
  PGconn* handle = nullptr;
  // The loaded library may lack this entry point, so it is checked before the call.
  if (params.Simple) {
    if (!lib.PQsetdbLogin) throw EzelException(msg::SqucPGSetdbLoginNotAssigned);
    const auto& v = params.Values;
    handle = lib.PQsetdbLogin(v[0].second.c_str(), v[1].second.c_str(), nullptr, nullptr, v[2].second.c_str(),
                              v[3].second.c_str(), v[4].second.c_str());
  } else {
    std::vector<const char*> keywords;
    std::vector<const char*> values;
    for (const auto& [key, value] : params.Values) {
      keywords.push_back(key.c_str());
      values.push_back(value.c_str());
    }
    // Both arrays end with nullptr as PQconnectdbParams expects; the 0 passed along keeps dbname
    // from being read as a connection string.
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    handle = lib.PQconnectdbParams(keywords.data(), values.data(), 0);
  }
  // A null handle means libpq could not allocate one at all.
  if (!handle) throw EzelException(String(msg::SqucPGConnectionFailed) + u"\r" + u"out of memory");
  // A handle that failed to connect must still be finished; its error text is read before PQfinish
  // frees it.
  if (lib.PQstatus(handle) != qucPGConnectionOK) {
    const String text = PGText(lib.PQerrorMessage(handle));
    lib.PQfinish(handle);
    throw EzelException(String(msg::SqucPGConnectionFailed) + u"\r" + TrimRight(text));
  }
  return handle;
}

void TqucPGConnection::DoConnect() {
  // Notices of the previous session are dropped before a new one starts.
  if (FNotices) FNotices->Clear();
  PGconn* handle = OpenHandle(String());
  // The notice processor is in place before FHandle is published, so no notice of the new session
  // is lost.
  PGLib().PQsetNoticeProcessor(handle, &PGNoticeProcessor, this);
  FHandle = handle;
}

void TqucPGConnection::DoConnected() {
  TqucSQLConnection::DoConnected();
  SendSessionSetup();
}

void TqucPGConnection::SendSessionSetup() {
  // The values are the program's own; apostrophes are doubled all the same.
  auto literal = [](const String& value) { return u"'" + StringReplace(value, u"'", u"''") + u"'"; };
  // Each setting is sent only when it is configured; an empty value leaves the server default.
  if (!FClientEncoding.empty()) Execute(u"set client_encoding to " + literal(FClientEncoding) + u";");
  if (!FByteaOutput.empty()) Execute(u"set bytea_output = " + literal(FByteaOutput) + u";");
  if (!FDateStyle.empty()) Execute(u"set datestyle to " + literal(FDateStyle) + u";");
  // Without a unit the server reads lock_timeout in milliseconds.
  if (FLockTimeout != 0) Execute(Format(u"set lock_timeout to '%d';", {FLockTimeout}));
  // Channels registered while disconnected (or before a reset) are listened to now.
  TDBChannels* channels = Dispatchers()->Channels();
  // Listens are per session, so every registered channel is listened to again on each new session.
  for (TListIndex i = 0; i < channels->Count(); ++i) StartListen(channels->GetItem(i)->Name());
}

void TqucPGConnection::DoDisconnect() {
  // FHandle is cleared before PQfinish, so nothing can reach a finished handle even when PQfinish
  // raises.
  PGconn* handle = FHandle;
  FHandle = nullptr;
  try {
    if (handle) PGLib().PQfinish(handle);
  } catch (...) {
    // The handle is gone either way.
  }
}

bool TqucPGConnection::TestConnected() {
  // Requires both a handle and libpq's OK status; a handle whose connection broke counts as not
  // connected.
  return FHandle != nullptr && PGLib().PQstatus(FHandle) == qucPGConnectionOK;
}

bool TqucPGConnection::EngineInTransaction() const {
  // True only between DoStart and DoStop while the handle is healthy.
  return FHandle && FServerTransaction && PGLib().PQstatus(FHandle) == qucPGConnectionOK;
}

void TqucPGConnection::RecoverConnection() {
  if (!FHandle) return;
  // PQreset reconnects with the same parameters and gives a new server session.
  PGLib().PQreset(FHandle);
  // A new session: without its settings and listens the framework would read bytea in another
  // form and its dispatchers would hear nothing.
  if (TestConnected()) SendSessionSetup();
}

void TqucPGConnection::DoClone(TqucSQLConnection* vConnection) {
  // A clone of another class gets nothing copied.
  auto* clone = dynamic_cast<TqucPGConnection*>(vConnection);
  if (!clone) return;
  clone->SetUseSSL(FUseSSL);
  clone->SetSimpleConnection(FSimpleConnection);
  // The root certificate belongs with UseSSL: a clone verifying against another CA fails.
  const String rootCert = Params()->Values(u"SSLRootCert");
  if (!rootCert.empty()) clone->Params()->SetValues(u"SSLRootCert", rootCert);
}

String TqucPGConnection::GetNextIDSQL(const String& vName, int32_t vStep) {
  // The name goes in as an SQL string literal, its apostrophes doubled.
  const String name = QuotedStr(vName, u'\'');
  // Step 0 reads the current value and step 1 advances once. For another step, say 5 with the
  // sequence at 10, nextval gives 11 and setval moves it to 15, so 11 to 15 are reserved and 15 is
  // returned.
  if (vStep == 0) return Format(u"select currval(%s)", {name});
  if (vStep == 1) return Format(u"select nextval(%s)", {name});
  return Format(u"select setval(%s, nextval(%s)+%d-1)", {name, name, vStep});
}

PGresult* TqucPGConnection::ExecRaw(const String& vSQL) {
  // The caller owns the registered result and must hand it to ClearStatement on every path.
  PGresult* result = PGLib().PQexec(FHandle, PGWire(vSQL, msg::SqucPGCommand).c_str());
  PGResultObtained(result);
  return result;
}

void TqucPGConnection::CheckResult(const PGresult* vResult) {
  if (!PGFailed(vResult)) return;
  // Without a result the connection's error is used, and an empty text when there is no handle
  // either.
  String text = vResult ? PGText(PGLib().PQresultErrorMessage(vResult))
                        : (FHandle ? PGText(PGLib().PQerrorMessage(FHandle)) : String());
  text = TrimRight(text);
  // Marks the server transaction as failed, so DoStop turns a later COMMIT into a rollback and an
  // error.
  if (FServerTransaction) FTransactionFailed = true;
  // The error text has been read before Reconnect, so the message describes the session that
  // failed.
  Reconnect();
  throw EzelException(msg::SqucPGCommand + text);
}

void TqucPGConnection::DoExecute(const String& vSQL) {
  PGresult* result = ExecRaw(vSQL);
  try {
    CheckResult(result);
  } catch (...) {
    // The result is released on both the failing and the normal path.
    ClearStatement(result);
    throw;
  }
  ClearStatement(result);
}

Owned<TqucSQLTransaction> TqucPGConnection::CreateTransaction() { return New<TqucPGTransaction>(this); }

String TqucPGConnection::QuoteIdentifier(const String& vName, PGconn* vHandle) const {
  // A handle passed by the caller is preferred to the connection's own.
  PGconn* handle = vHandle ? vHandle : FHandle;
  if (!handle) throw EqucException(msg::SqucConnectionNotConnected);
  const String problem = PGIdentifierProblem(vName);
  if (!problem.empty()) throw EzelException(msg::SqucPGCommand + problem);
  const std::string utf8 = StringToUtf8(vName);
  // libpq returns the name in double quotes with embedded quotes doubled; the copy must be freed
  // with PQfreemem.
  char* quoted = PGLib().PQescapeIdentifier(handle, utf8.data(), utf8.size());
  if (!quoted) throw EzelException(msg::SqucPGCommand + TrimRight(PGText(PGLib().PQerrorMessage(handle))));
  String result = PGText(quoted);
  PGLib().PQfreemem(quoted);
  return result;
}

Owned<TqucPGConnection> TqucPGConnection::ConnectMaintenance() {
  // A separate connection to the "postgres" database, so the database being created, dropped or
  // renamed need not be the one this session is on.
  Owned<TqucSQLConnection> clone = Clone(u"postgres", false);
  if (!clone) throw EzelException(msg::SqucPGConnectionFailed);
  auto* typed = dynamic_cast<TqucPGConnection*>(clone.get());
  if (!typed) throw EzelException(msg::SqucPGConnectionFailed);
  (void)clone.release();
  Owned<TqucPGConnection> result(typed);
  result->Connect();
  return result;
}

bool TqucPGConnection::IsDatabaseExists(const String& vName) {
  TqucPGLib& lib = PGLib();
  const std::string name = PGWire(vName, msg::SqucPGCommand);
  // A raw handle, not a framework connection: it gets no session setup or listens, and it is
  // finished on every path below.
  PGconn* handle = OpenHandle(u"postgres");
  lib.PQsetNoticeProcessor(handle, &PGDropNotice, nullptr);
  PGresult* prepared = nullptr;
  PGresult* result = nullptr;
  bool exists = false;
  try {
    // The unnamed statement is replaced by the next unnamed prepare; the name travels as parameter
    // $1, so it needs no quoting.
    prepared = lib.PQprepare(handle, "", "select 1 from pg_database where datname=$1", 1, nullptr);
    PGResultObtained(prepared);
    if (PGFailed(prepared)) {
      const String text =
          prepared ? PGText(lib.PQresultErrorMessage(prepared)) : PGText(lib.PQerrorMessage(handle));
      throw EzelException(msg::SqucPGCommand + TrimRight(text));
    }
    const char* values[1] = {name.c_str()};
    result = lib.PQexecPrepared(handle, "", 1, values, nullptr, nullptr, 0);
    PGResultObtained(result);
    if (PGFailed(result)) {
      const String text =
          result ? PGText(lib.PQresultErrorMessage(result)) : PGText(lib.PQerrorMessage(handle));
      throw EzelException(msg::SqucPGCommand + TrimRight(text));
    }
    // Database names are unique, so exactly one row means the name exists.
    exists = lib.PQntuples(result) == 1;
  } catch (...) {
    ClearStatement(prepared);
    ClearStatement(result);
    lib.PQfinish(handle);
    throw;
  }
  ClearStatement(prepared);
  ClearStatement(result);
  lib.PQfinish(handle);
  return exists;
}

// The second argument is ignored; the name is quoted as an identifier on the maintenance session.
void TqucPGConnection::CreateDatabase(const String& vName, bool) {
  Owned<TqucPGConnection> maintenance = ConnectMaintenance();
  maintenance->Execute(u"Create Database " + maintenance->QuoteIdentifier(vName) + u";");
}

void TqucPGConnection::DropDatabase(const String& vName, bool) {
  Owned<TqucPGConnection> maintenance = ConnectMaintenance();
  maintenance->Execute(u"drop database if exists " + maintenance->QuoteIdentifier(vName) + u";");
}

void TqucPGConnection::RenameDatabase(const String& vName, const String& vToName) {
  Owned<TqucPGConnection> maintenance = ConnectMaintenance();
  maintenance->Execute(u"alter database " + maintenance->QuoteIdentifier(vName) + u" rename to " +
                       maintenance->QuoteIdentifier(vToName));
}

void TqucPGConnection::TerminateConnections(const String& vResource) {
  Owned<TqucPGConnection> maintenance = ConnectMaintenance();
  Owned<TqucSQLTransaction> transaction = maintenance->CreateTransaction();
  Owned<TqucSQLCommand> command = transaction->CreateCommand(
      u"select pg_terminate_backend(pid) from pg_stat_activity where datname = ?Name and pid <> "
      u"pg_backend_pid()");
  command->Prepare();
  command->GetParam(u"Name")->SetAsString(vResource);
  command->Execute(false);
}

String TqucPGConnection::UniqueDBName(const String& vBase) {
  // Tries vBase, then vBase1, vBase2 and so on; each probe opens and closes its own connection.
  if (!IsDatabaseExists(vBase)) return vBase;
  for (int32_t i = 1;; ++i) {
    const String name = Format(u"%s%d", {vBase, i});
    if (!IsDatabaseExists(name)) return name;
  }
}

Owned<TStringList> TqucPGConnection::EnumDatabases() {
  try {
    Owned<TStringList> list = New<TStringList>();
    Owned<TqucSQLTransaction> transaction = CreateTransaction();
    Owned<TqucSQLCommand> command =
        transaction->CreateCommand(u"select datname from pg_database where datistemplate = false");
    // Execute returns false when there is no row, so an empty server list still gives an empty
    // list.
    for (bool row = command->Execute(); row; row = command->Next())
      list->Add(command->GetField(u"datname")->AsString());
    return list;
  } catch (...) {
    // Callers must handle a null list: any failure, including a lost connection, is reported this
    // way.
    return nullptr;  // reported as no list
  }
}

void TqucPGConnection::StartListen(const String& vChannel) {
  // Refused also while disconnected: such a channel could never be listened to.
  const String problem = PGIdentifierProblem(LowerCase(vChannel));
  if (!problem.empty()) throw EzelException(msg::SqucPGCommand + problem);
  // A channel registered while disconnected is listened to by SendSessionSetup once the connection
  // is up.
  if (!Connected()) return;
  Execute(u"listen " + QuoteIdentifier(LowerCase(vChannel)) + u";");
}

void TqucPGConnection::StopListen(const String& vChannel) {
  // Names StartListen would refuse were never listened to, so they are ignored here instead of
  // raising.
  if (!Connected() || !PGIdentifierProblem(LowerCase(vChannel)).empty()) return;
  // Channels differing only in letter case share one server channel: it stays while another
  // of them is registered.
  TDBChannels* channels = Dispatchers()->Channels();
  for (TListIndex i = 0; i < channels->Count(); ++i)
    if (LowerCase(channels->GetItem(i)->Name()) == LowerCase(vChannel)) return;
  Execute(u"unlisten " + QuoteIdentifier(LowerCase(vChannel)) + u";");
}

Owned<TStringList> TqucPGConnection::ReceiveNotifications() {
  Owned<TStringList> list = New<TStringList>(true);
  if (!Connected()) return list;
  TqucPGLib& lib = PGLib();
  // Reads whatever has already arrived without waiting; PQnotifies then hands out the queued
  // notifications one at a time.
  lib.PQconsumeInput(FHandle);
  while (PGnotify* notify = lib.PQnotifies(FHandle)) {
    // Each line is "channel=payload", and its object carries the sending backend's pid; each
    // notification is freed with PQfreemem once read.
    const String line = PGText(notify->relname) + u"=" + PGText(notify->extra);
    const int32_t pid = notify->be_pid;
    lib.PQfreemem(notify);
    list->AddObject(line, Owned<TObject>(New<TDBNotifySender>(pid)));
  }
  return list;
}

bool TqucPGConnection::TryAdvisoryLock(int32_t vID) {
  // Each call runs in its own transaction; the advisory lock is held by the session until it is
  // unlocked or the session ends.
  Owned<TqucSQLTransaction> transaction = CreateTransaction();
  Owned<TqucSQLCommand> command =
      transaction->CreateCommand(Format(u"select pg_try_advisory_lock(%d)", {vID}));
  // No row gives false, the same as a lock that was not obtained.
  if (!command->Execute()) return false;
  return command->Fields()->GetItem(0)->AsBoolean();
}

bool TqucPGConnection::AdvisoryUnlock(int32_t vID) {
  Owned<TqucSQLTransaction> transaction = CreateTransaction();
  Owned<TqucSQLCommand> command = transaction->CreateCommand(Format(u"select pg_advisory_unlock(%d)", {vID}));
  if (!command->Execute()) return false;
  return command->Fields()->GetItem(0)->AsBoolean();
}

uint32_t TqucPGConnection::loCopy(TqucPGConnection* vSrc, uint32_t vOID) {
  TqucPGLib& lib = PGLib();
  CheckConnected();
  vSrc->CheckConnected();
  // The new object is made on this connection and read through vSrc, which may be this connection
  // or another.
  const Oid made = lib.lo_creat(FHandle, qucPGInvRead | qucPGInvWrite);
  if (made == 0) {
    LargeObjectFailed();
    return 0;
  }
  const int target = lib.lo_open(FHandle, made, qucPGInvRead | qucPGInvWrite);
  if (target < 0) LargeObjectFailed();
  const int source = lib.lo_open(vSrc->Handle(), vOID, qucPGInvRead);
  if (source < 0) vSrc->LargeObjectFailed();
  // When either open fails the copy loop is skipped and the id of the newly made object is still
  // returned.
  if (target >= 0 && source >= 0) {
    char buffer[2048];
    for (;;) {
      const int got = lib.lo_read(vSrc->Handle(), source, buffer, sizeof buffer);
      if (got < 0) {
        // A read that fails (the server gone, say) must not pass for the end of the object.
        vSrc->LargeObjectFailed();
        throw EzelException(msg::SqucPGCommand + TrimRight(PGText(lib.PQerrorMessage(vSrc->Handle()))));
      }
      if (got > 0 && lib.lo_write(FHandle, target, buffer, static_cast<size_t>(got)) != got) {
        LargeObjectFailed();
        throw EzelException(msg::SqucPGCommand + TrimRight(PGText(lib.PQerrorMessage(FHandle))));
      }
      // A short read is the end: a 5000-byte object is read as 2048, 2048 and 904 bytes, and one
      // of exactly 4096 bytes needs a last read of 0.
      if (got < static_cast<int>(sizeof buffer)) break;
    }
  }
  return made;
}

void TqucPGConnection::FlushNotices(bool committed) {
  if (!FNotices) return;
  // The commit flag tells DoTransactionNotices how the transaction ended; clearing afterwards
  // starts the next transaction with no notices.
  DoTransactionNotices(FNotices.get(), committed);
  FNotices->Clear();
}

// ---- transaction --------------------------------------------------------------------------------

TqucPGConnection* TqucPGTransaction::Connection() const {
  // Transactions are only made by a TqucPGConnection (CreateTransaction), which the static_cast
  // relies on.
  return static_cast<TqucPGConnection*>(TqucSQLTransaction::Connection());
}

PGconn* TqucPGTransaction::DBHandle() const {
  TqucPGConnection* connection = Connection();
  return connection ? connection->Handle() : nullptr;
}

void TqucPGTransaction::SetExclusive(bool value) {
  if (value == FExclusive) return;
  // The flag cannot change while a transaction is active; setting it to its current value is
  // always allowed.
  if (Active()) throw EzelException(msg::SqucPGSetExclusive);
  FExclusive = value;
}

void TqucPGTransaction::DoStart() {
  Execute(u"begin isolation level read committed;");
  TqucPGConnection* connection = Connection();
  // The flags are set only after BEGIN succeeded; when Execute raises they keep their previous
  // values.
  connection->FServerTransaction = true;
  connection->FTransactionFailed = false;
}

void TqucPGTransaction::DoStop(TqucTransactionAction how, bool) {
  TqucPGConnection* connection = Connection();
  struct TFlush {
    TqucPGConnection* connection;
    bool committed;
    // Declared before TEnded, so it is destroyed after it: notices are flushed after the flags are
    // reset, on both the normal and the throwing path.
    ~TFlush() {
      try {
        if (connection) connection->FlushNotices(committed);
      } catch (...) {
        // Notices are advice; losing them must not hide the end's own outcome.
      }
    }
  } flush{connection, how == sdaCommit};
  // After a failed statement the server answers COMMIT with a rollback and no error: the
  // commit is reported as the failure it is.
  const bool failed = connection && connection->FTransactionFailed;
  struct TEnded {
    TqucPGConnection* connection;
    ~TEnded() {
      if (!connection) return;
      // The destructor also runs when COMMIT or ROLLBACK raises, so the flags never outlive the
      // attempt to end the transaction.
      connection->FServerTransaction = false;  // the server ends it whether the end succeeds or not
      connection->FTransactionFailed = false;
    }
  } ended{connection};
  if (how == sdaCommit && failed) {
    // After a failed statement, COMMIT is replaced by a rollback and the caller receives an error
    // instead of a silent rollback; a requested rollback runs as usual.
    Execute(u"ROLLBACK");
    throw EzelException(String(msg::SqucPGCommand) + msg::SqucPGRolledBack);
  }
  Execute(how == sdaCommit ? u"COMMIT" : u"ROLLBACK");
}

Owned<TqucSQLCommand> TqucPGTransaction::DoCreateCommand() { return New<TqucPGCommand>(); }

// ---- parameters ---------------------------------------------------------------------------------

void TqucPostgreParam::SetValue(const Variant& value) {
  // An empty text and the zero date both become SQL NULL, so neither can be stored as such through
  // this parameter.
  if (value.VarType() == varUString && value.AsString().empty()) {
    SetNull(true);
    return;
  }
  if (value.VarType() == varDate && value.AsDateTime() == 0) {
    SetNull(true);
    return;
  }
  TqucVariantParam::SetValue(value);
}

void TqucPostgreParam::SetAsString(const String& value) {
  if (value.empty())
    SetNull(true);
  else
    TqucVariantParam::SetAsString(value);
}

void TqucPostgreParam::SetAsDate(TDateTime value) {
  // The time part is cut off: 45000.75 is sent as 45000, and the zero date gives NULL.
  if (value == 0)
    SetNull(true);
  else
    TqucVariantParam::SetValue(Variant::FromDate(std::trunc(value)));
}

void TqucPostgreParam::SetAsDateTime(TDateTime value) {
  if (value == 0)
    SetNull(true);
  else
    TqucVariantParam::SetValue(Variant::FromDate(value));
}

// ---- columns ------------------------------------------------------------------------------------

void TqucPGColumn::SetPGType(int32_t value) {
  // FPGType is always kept; type codes not listed leave the data type as it was, which Add has set
  // to dtUnknown.
  FPGType = value;
  switch (value) {
    case 16: SetDataType(dtBoolean); break;
    case 20:
    case 21:
    case 23:
    case 26: SetDataType(dtInteger); break;
    case 700:
    case 701:
    case 790:
    case 1700: SetDataType(dtCurrency); break;
    case 1082: SetDataType(dtDate); break;
    case 1083:
    case 1114: SetDataType(dtDateTime); break;
    default: break;
  }
}

TqucPGColumn* TqucPGColumns::Add(const String& vName, int32_t vPGType, int32_t vSize) {
  Owned<TqucPGColumn> column = New<TqucPGColumn>();
  TqucPGColumn* result = column.get();
  // The index is the position at the time of adding, equal to the column's place in the result.
  result->SetIndex(Count());
  result->SetName(vName);
  result->SetDataType(dtUnknown);
  result->SetPGType(vPGType);
  result->SetFieldSize(vSize);
  TqucColumns::Add(std::move(column));
  return result;
}

// ---- fields -------------------------------------------------------------------------------------

namespace {
// Result fields are read-only; every setter below raises this error.
[[noreturn]] void PGRaiseSetField() { throw Exception(msg::SqucPGErrorSetField); }
}  // namespace

Variant TqucPostgreField::GetValue() const {
  // Fields hold the server's text bytes, so GetValue always gives a string variant, whatever the
  // column type.
  if (FIsNull) return Variant::Null();
  return Variant(Utf8ToString(Bytes()));
}

bool TqucPostgreField::TryGetAsString(String& value) const {
  // Never fails: any byte sequence is turned into a string.
  value = Utf8ToString(Bytes());
  return true;
}

bool TqucPostgreField::TryGetAsInteger(int32_t& value) const {
  return TryStrToInt(Utf8ToString(Bytes()), value);
}

bool TqucPostgreField::TryGetAsInt64(int64_t& value) const {
  // The server's own form of an integer (an optional "-" and up to 18 digits) is read in place;
  // every other text goes through the general conversion.
  const std::string_view bytes = Bytes();
  // The digit count leaves out a leading "-"; "-" alone gives 0 digits and goes to the general
  // conversion.
  const size_t digits = bytes.size() - (!bytes.empty() && bytes.front() == '-' ? 1 : 0);
  // Eighteen digits always fit in int64, so from_chars cannot overflow: "-123" gives 3 digits and
  // -123, while "+5" or a 19-digit text goes to TryStrToInt64.
  if (digits > 0 && digits <= 18 &&
      std::all_of(bytes.end() - static_cast<std::ptrdiff_t>(digits), bytes.end(),
                  [](char c) { return c >= '0' && c <= '9'; })) {
    int64_t parsed = 0;
    if (std::from_chars(bytes.data(), bytes.data() + bytes.size(), parsed).ec == std::errc()) {
      value = parsed;
      return true;
    }
  }
  return TryStrToInt64(Utf8ToString(bytes), value);
}

bool TqucPostgreField::TryGetAsDouble(double& value) const {
  // The server writes "." as decimal separator, so the fixed settings are used whatever the
  // process locale.
  return TryStrToFloat(Utf8ToString(Bytes()), value, PGWireFormat());
}

bool TqucPostgreField::TryGetAsCurrency(Currency& value) const {
  return TryStrToCurr(Utf8ToString(Bytes()), value, PGWireFormat());
}

namespace {

// Digits at text[at, at + count) as a number; false when one is no digit.
bool PGDigits(const String& text, size_t at, size_t count, int32_t& out) {
  // The range is checked before any character is read, so a short text fails rather than reading
  // past its end.
  if (at + count > text.size()) return false;
  out = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    out = out * 10 + (text[i] - u'0');
  }
  return true;
}

// "yyyy-mm-dd", optionally " hh:nn:ss" or "Thh:nn:ss" with a fraction; what follows (a zone) is
// dropped. Independent of the process format settings.
bool PGParseTimestamp(const String& text, TDateTime& value) {
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Only the exact positions are accepted: four-digit year, "-" at 4 and 7, two-digit month and
  // day.
  if (!PGDigits(text, 0, 4, year) || text.size() < 10 || text[4] != u'-' || !PGDigits(text, 5, 2, month) ||
      text[7] != u'-' || !PGDigits(text, 8, 2, day))
    return false;
  double millis = 0;
  if (text.size() > 10) {
    // A time part must be complete to the seconds; a text of 11 to 18 characters fails.
    if ((text[10] != u' ' && text[10] != u'T') || !PGDigits(text, 11, 2, hour) || text.size() < 19 ||
        text[13] != u':' || !PGDigits(text, 14, 2, minute) || text[16] != u':' ||
        !PGDigits(text, 17, 2, second))
      return false;
    if (text.size() > 19 && text[19] == u'.') {
      // Fraction digits are weighted 100, 10, 1, 0.1 and so on milliseconds: ".1234" gives 123.4,
      // which rounds to 123.
      double scale = 100;
      for (size_t at = 20; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at, scale /= 10)
        millis += (text[at] - u'0') * scale;
      millis = std::round(millis);
    }
  }
  // ".9996" rounds to 1000, which would be a whole second; it is held at 999 instead.
  if (millis >= 1000) millis = 999;
  try {
    value = EncodeDateTime(year, month, day, hour, minute, second, static_cast<int32_t>(millis));
  } catch (const Exception&) {
    return false;
  }
  return true;
}

}  // namespace

bool TqucPostgreField::TryGetAsDateTime(TDateTime& value) const {
  // NULL or empty gives 0, the same zero date the parameters send as NULL.
  if (FIsNull || FDataLen == 0) {
    value = 0;
    return true;
  }
  const String text = Utf8ToString(Bytes());
  if (PGParseTimestamp(text, value)) return true;
  // Reports success in all cases; the result for an unreadable text is whatever ISOStrToDateTime
  // gives for it.
  value = ISOStrToDateTime(text, 0.0, u'-', 0);  // other shapes (a time alone, say)
  return true;
}

bool TqucPostgreField::GetAsBoolean() const {
  const std::string_view bytes = Bytes();
  if (bytes.empty()) return false;
  const char first = bytes.front();
  // Only the first character counts: "t", "true", "1" and "yes" are true, while "f", "0" and an
  // empty field are false.
  return first == '1' || first == 'T' || first == 'Y' || first == 't' || first == 'y';
}

void TqucPostgreField::SetValue(const Variant&) { PGRaiseSetField(); }
void TqucPostgreField::SetAsText(const String&) { PGRaiseSetField(); }
void TqucPostgreField::SetAsString(const String&) { PGRaiseSetField(); }
void TqucPostgreField::SetAsInteger(int32_t) { PGRaiseSetField(); }
void TqucPostgreField::SetAsInt64(int64_t) { PGRaiseSetField(); }
void TqucPostgreField::SetAsDouble(double) { PGRaiseSetField(); }
void TqucPostgreField::SetAsBoolean(bool) { PGRaiseSetField(); }
void TqucPostgreField::SetAsCurrency(Currency) { PGRaiseSetField(); }
void TqucPostgreField::SetAsDate(TDateTime) { PGRaiseSetField(); }
void TqucPostgreField::SetAsDateTime(TDateTime) { PGRaiseSetField(); }
void TqucPostgreField::SetAsTime(TDateTime) { PGRaiseSetField(); }

bool TqucPostgreFields::IsNull() const {
  // A row without fields also counts as null.
  for (TListIndex i = 0; i < Count(); ++i)
    if (!GetItem(i)->GetIsNull()) return false;
  return true;
}

// ---- commands -----------------------------------------------------------------------------------

TqucPGConnection* TqucCustomPGCommand::Connection() const {
  TqucPGTransaction* transaction = Transaction();
  return transaction ? transaction->Connection() : nullptr;
}

TqucPGTransaction* TqucCustomPGCommand::Transaction() const {
  TqucSQLTransaction* transaction = TqucSQLCommand::Transaction();
  if (!transaction) return nullptr;
  // A transaction of another engine is refused with EInvalidCast; no transaction gives nullptr.
  auto* typed = dynamic_cast<TqucPGTransaction*>(transaction);
  if (!typed) throw EInvalidCast(msg::SInvalidCast);
  return typed;
}

PGconn* TqucCustomPGCommand::ConnectionHandle() const {
  TqucPGConnection* connection = Connection();
  // Raises when there is no connection or it has no handle, so callers can pass the result
  // straight to libpq.
  if (!connection || !connection->Handle()) throw EqucException(msg::SqucConnectionNotConnected);
  return connection->Handle();
}

// Names run "pgtr_1", "pgtr_2" and so on, and are unique across the process.
void TqucCustomPGCommand::NewHandle() { FHandle = u"pgtr_" + IntToStr(qucPGNextStatementNumber()); }

TqucCustomPGCommand::TValues TqucCustomPGCommand::ParamValues() const {
  TValues values;
  const TqucBinds* binds = Binds();
  const TListIndex count = binds ? binds->Count() : 0;
  // Both vectors are sized once before any text is stored and never resized afterwards, so each
  // pointer into Texts stays valid.
  values.Texts.resize(static_cast<size_t>(count));
  values.Pointers.resize(static_cast<size_t>(count), nullptr);
  for (TListIndex i = 0; i < count; ++i) {
    TqucParam* param = binds->GetItem(i)->Param();
    // A null entry in Pointers makes libpq send SQL NULL for that parameter.
    if (!param || param->GetIsNull()) continue;
    // A parameter keeping its own value is read where it lies (a text is not copied first).
    Variant copy;
    const Variant& value =
        param->HoldsValue() ? static_cast<TqucVariantParam*>(param)->ValueRef() : (copy = param->GetValue());
    std::string& text = values.Texts[static_cast<size_t>(i)];
    switch (value.VarType()) {
      case varEmpty:
      case varNull: continue;
      case varInteger:
      case varInt64: {
        char digits[24];
        // An int64 needs at most 20 characters, so 24 is enough for to_chars.
        const auto end = std::to_chars(digits, digits + sizeof digits, value.AsInt64()).ptr;
        text.assign(digits, end);
        break;
      }
      case varDouble: text = StringToUtf8(FloatToStr(value.AsDouble(), PGWireFormat())); break;
      case varCurrency: text = StringToUtf8(CurrToStr(value.AsCurrency(), PGWireFormat())); break;
      case varDate:
        // Dates are sent with millisecond precision and the fixed separators, independent of the
        // process settings.
        text = StringToUtf8(FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", value.AsDateTime(), PGWireFormat()));
        break;
      // The server's boolean input accepts these words whatever their letter case.
      case varBoolean: text = value.AsBoolean() ? "True" : "False"; break;
      default: text = PGWire(value.AsString(), msg::SqucPGCommand); break;
    }
    values.Pointers[static_cast<size_t>(i)] = text.c_str();
  }
  return values;
}

bool TqucCustomPGCommand::SameShape(const PGresult* vResult, int vCount) const {
  // Columns are reused only when the current fields still refer to the current columns and every
  // count matches.
  if (!FFields || FFields->Columns() != FColumns.get() || FShape.size() != static_cast<size_t>(vCount) ||
      FColumns->Count() != vCount || FFields->Count() != vCount)
    return false;
  TqucPGLib& lib = PGLib();
  for (int i = 0; i < vCount; ++i) {
    const TResultColumn& column = FShape[static_cast<size_t>(i)];
    const char* name = lib.PQfname(vResult, i);
    // Compares the server's raw names, not the unquoted and renamed ones, because FShape keeps the
    // raw form.
    if (column.Type != static_cast<int32_t>(lib.PQftype(vResult, i)) ||
        column.Size != lib.PQfsize(vResult, i) || !name || column.Name != name)
      return false;
  }
  return true;
}

void TqucCustomPGCommand::BuildColumns(const PGresult* vResult) {
  TqucPGLib& lib = PGLib();
  const int count = lib.PQnfields(vResult);
  if (SameShape(vResult, count)) {
    // With the same shape the fields are kept and only set to null, so field pointers taken before
    // this execution stay valid.
    for (TListIndex i = 0; i < FFields->Count(); ++i)
      static_cast<TqucPostgreField*>(FFields->GetItem(i))->Load(nullptr, 0, true);
    return;
  }
  FShape.clear();
  FFields.reset();  // its fields refer to the columns about to go
  FColumns->Clear();
  TqucPGColumns* columns = Columns();
  for (int i = 0; i < count; ++i) {
    const char* raw = lib.PQfname(vResult, i);
    const String read = UnquoteStr(PGText(raw), u"");
    String name = read;
    // Duplicate names get a suffix: three columns "id" become "id", "id_1" and "id_2".
    for (int32_t n = 1; columns->Find(name); ++n) name = read + u"_" + IntToStr(n);
    const auto type = static_cast<int32_t>(lib.PQftype(vResult, i));
    const int32_t size = lib.PQfsize(vResult, i);
    columns->Add(name, type, size);
    // The raw name and type codes are recorded for the next SameShape check.
    FShape.push_back(TResultColumn{raw ? raw : "", type, size});
  }
  Owned<TqucFields> fields = CreateFields(FColumns.get());
  for (TListIndex i = 0; i < FColumns->Count(); ++i) fields->Add(FColumns->GetItem(i));
  SetFields(std::move(fields));
}

void TqucCustomPGCommand::LoadRow(const PGresult* vResult, int vRow) {
  TqucPGLib& lib = PGLib();
  TqucFields* fields = Fields();
  if (!fields) return;
  const TListIndex count = fields->Count();
  for (TListIndex i = 0; i < count; ++i) {
    auto* field = static_cast<TqucPostgreField*>(fields->GetItem(i));
    const int c = static_cast<int>(i);
    // Nullness is checked first, since the value text alone cannot tell a NULL from an empty
    // string.
    if (lib.PQgetisnull(vResult, vRow, c))
      field->Load(nullptr, 0, true);
    else
      field->Load(lib.PQgetvalue(vResult, vRow, c), lib.PQgetlength(vResult, vRow, c), false);
  }
}

// ---- TqucPGCommand ------------------------------------------------------------------------------

void TqucPGCommand::BeforeDestruction() noexcept {
  try {
    // Errors are swallowed because this runs during destruction; closing comes before the reset.
    if (Prepared()) Close();
    ResetStatement();
  } catch (...) {
    // Nothing may escape a destructor; the server drops the statement with the session.
  }
  TqucCustomPGCommand::BeforeDestruction();
}

void TqucPGCommand::DoPrepare() {
  PGconn* handle = ConnectionHandle();
  TqucPGConnection* connection = Connection();
  const std::string text = PGWire(GetProcessedSQL(), msg::SqucPGCommand);
  // Each prepare takes a new name, so a statement of an earlier prepare is never reused by
  // mistake.
  NewHandle();
  const std::string name = StringToUtf8(FHandle);
  PGresult* result =
      Locked([&] { return PGLib().PQprepare(handle, name.c_str(), text.c_str(), 0, nullptr); });
  PGResultObtained(result);
  try {
    connection->CheckResult(result);
  } catch (...) {
    connection->ClearStatement(result);
    FHandle.clear();  // nothing was prepared under the name
    throw;
  }
  connection->ClearStatement(result);
}

void TqucPGCommand::DoUnprepare() {
  TqucCustomPGCommand::DoUnprepare();
  if (FHandle.empty()) return;
  // The name is copied and cleared first, so the command counts as unprepared even when the
  // deallocate fails.
  const String name = FHandle;
  FHandle.clear();
  try {
    ResetStatement();
    TqucPGConnection* connection = Connection();
    if (!connection || !connection->Handle()) return;
    PGresult* result = Locked([&] { return connection->ExecRaw(u"deallocate " + name); });
    connection->ClearStatement(result);
  } catch (...) {
    // A statement that cannot be deallocated goes with the session.
  }
}

void TqucPGCommand::ReleaseStatement() {
  if (!FStatement) return;
  TqucPGConnection* connection = Connection();
  // Without a connection the result is released directly and FStatement is nulled through
  // std::exchange.
  if (connection)
    connection->ClearStatement(FStatement);
  else
    PGResultReleased(std::exchange(FStatement, nullptr));
}

void TqucPGCommand::DrainResults() {
  // In single-row mode libpq must be read until it returns null before the connection can take
  // another command.
  if (!FSingleRunning) return;
  FSingleRunning = false;
  TqucPGConnection* connection = Connection();
  if (!connection || !connection->Handle()) return;
  while (PGresult* rest = PGLib().PQgetResult(connection->Handle())) {
    PGResultObtained(rest);
    connection->ClearStatement(rest);
  }
}

void TqucPGCommand::ResetStatement() {
  ReleaseStatement();
  DrainResults();
  // EMPTY_QUERY serves as the neutral status between executions.
  FStatus = PGRES_EMPTY_QUERY;
  FRow = 0;
}

void TqucPGCommand::DoExecute() {
  TqucPGLib& lib = PGLib();
  ResetStatement();
  PGconn* handle = ConnectionHandle();
  TqucPGConnection* connection = Connection();
  const TValues values = ParamValues();
  const std::string name = StringToUtf8(FHandle);
  // Binary output is only asked for with mrfBinary; fields store the bytes as received either way.
  const int format = FResultFormat == mrfBinary ? 1 : 0;
  if (FSingleRowMode) {
    Locked([&] {
      // When sending fails FStatement stays null, so the status becomes FATAL and CheckResult
      // raises with the connection's error.
      if (!lib.PQsendQueryPrepared(handle, name.c_str(), values.Count(), values.Data(), nullptr, nullptr,
                                   format))
        return;
      FSingleRunning = true;
      // Single-row mode must be switched on right after the send and before the first PQgetResult.
      lib.PQsetSingleRowMode(handle);
      FStatement = lib.PQgetResult(handle);
      PGResultObtained(FStatement);
    });
  } else {
    FStatement = Locked([&] {
      return lib.PQexecPrepared(handle, name.c_str(), values.Count(), values.Data(), nullptr, nullptr,
                                format);
    });
    PGResultObtained(FStatement);
  }
  FStatus = FStatement ? static_cast<TExecStatusType>(lib.PQresultStatus(FStatement)) : PGRES_FATAL_ERROR;
  const TExecStatusType rows = FSingleRowMode ? PGRES_SINGLE_TUPLE : PGRES_TUPLES_OK;
  // Only a result carrying rows keeps the command going: an insert answers COMMAND_OK and is done
  // at once, and in single-row mode a query without rows answers TUPLES_OK and is done as well.
  if (!FStatement || FStatus != rows) HitDone();
  FRow = 0;
  // In single-row mode each result holds one row, so the count is 1 or 0.
  FRecordCount = FStatement ? lib.PQntuples(FStatement) : 0;
  try {
    connection->CheckResult(FStatement);
  } catch (...) {
    ResetStatement();
    throw;
  }
  if (FSingleRowMode && Done()) {
    // A statement without rows: its results end here.
    ReleaseStatement();
    DrainResults();
  }
}

void TqucPGCommand::DoNext() {
  if (Done()) return;
  if (FSingleRowMode) {
    // In the Ready case the first row is already in FStatement from DoExecute: columns are built
    // from it and row 0 is loaded without another fetch.
    if (Ready()) {
      BuildColumns(FStatement);
      LoadRow(FStatement, 0);
      return;
    }
    // The previous row's result is let go of before the next one is fetched.
    ReleaseStatement();
    TqucPGConnection* connection = Connection();
    FStatement = PGLib().PQgetResult(ConnectionHandle());
    PGResultObtained(FStatement);
    if (!FStatement) {
      FSingleRunning = false;
      HitDone();
      return;
    }
    FStatus = static_cast<TExecStatusType>(PGLib().PQresultStatus(FStatement));
    // Three rows arrive as three SINGLE_TUPLE results, then one TUPLES_OK without rows, then null.
    if (FStatus == PGRES_SINGLE_TUPLE) {
      LoadRow(FStatement, 0);
      return;
    }
    HitDone();
    try {
      connection->CheckResult(FStatement);
    } catch (...) {
      ResetStatement();
      throw;
    }
    // The final result without rows: the last row's result stays until the next execution.
    ReleaseStatement();
    DrainResults();
    return;
  }
  // All rows sit in one result and FRow steps through it: with FRecordCount 2, rows 0 and 1 are
  // loaded and the third Next reaches Done.
  if (Ready()) {
    BuildColumns(FStatement);
    FRow = 0;
  } else {
    ++FRow;
  }
  if (FRow >= FRecordCount) {
    HitDone();
    return;
  }
  LoadRow(FStatement, FRow);
}

int32_t TqucPGCommand::GetRowsChanged() {
  CheckActive();
  int32_t count = 0;
  // PQcmdTuples gives an empty text for statements without a row count, which is read as 0.
  if (!TryStrToInt(PGText(PGLib().PQcmdTuples(FStatement)), count)) return 0;
  return count;
}

// ---- TqucPGDDLCommand ---------------------------------------------------------------------------

void TqucPGDDLCommand::DoExecute() {
  // DDL never yields rows, so the command is done before it runs; the SQL text goes to the server
  // as written, without parameters.
  HitDone();
  ResetStatement();
  // Called for its check only: it raises when there is no connected handle.
  ConnectionHandle();
  TqucPGConnection* connection = Connection();
  PGresult* result = Locked([&] { return connection->ExecRaw(SQL()->Text()); });
  try {
    connection->CheckResult(result);
  } catch (...) {
    connection->ClearStatement(result);
    throw;
  }
  connection->ClearStatement(result);
}

// ---- TqucPGCursorCommand ------------------------------------------------------------------------

void TqucPGCursorCommand::BeforeDestruction() noexcept {
  try {
    if (Prepared()) Close();
  } catch (...) {
    // The server drops the cursor and the declaration with the transaction and the session.
  }
  TqucCustomPGCommand::BeforeDestruction();
}

void TqucPGCursorCommand::DoPrepare() {
  PGconn* handle = ConnectionHandle();
  TqucPGConnection* connection = Connection();
  PGWire(GetProcessedSQL(), msg::SqucPGCommand);  // refused before a name is taken
  NewHandle();                                    // the text was parsed by Prepare
  const String declaration =
      Format(u"declare %s %s cursor for %s",
             {FHandle, FResultFormat == mrfBinary ? u"binary" : u"", GetProcessedSQL()});
  const std::string name = StringToUtf8(FHandle);
  const std::string text = StringToUtf8(declaration);
  PGresult* result = PGLib().PQprepare(handle, name.c_str(), text.c_str(), 0, nullptr);
  PGResultObtained(result);
  try {
    connection->CheckResult(result);
  } catch (...) {
    connection->ClearStatement(result);
    FHandle.clear();
    throw;
  }
  connection->ClearStatement(result);
}

void TqucPGCursorCommand::DoExecute() {
  TqucPGLib& lib = PGLib();
  PGconn* handle = ConnectionHandle();
  TqucPGConnection* connection = Connection();
  // A row result left over from the previous fetch is let go of first.
  connection->ClearStatement(FStatement);
  // A cursor declared earlier is closed, since a new one is declared under the same name.
  if (FDeclared) ResetStatement();
  const TValues values = ParamValues();
  const std::string name = StringToUtf8(FHandle);
  PGresult* result =
      lib.PQexecPrepared(handle, name.c_str(), values.Count(), values.Data(), nullptr, nullptr, 0);
  PGResultObtained(result);
  FStatus = result ? static_cast<TExecStatusType>(lib.PQresultStatus(result)) : PGRES_FATAL_ERROR;
  // A successful declaration answers COMMAND_OK; any other status leaves the command done.
  if (FStatus != PGRES_COMMAND_OK) HitDone();
  try {
    connection->CheckResult(result);
  } catch (...) {
    connection->ClearStatement(result);
    FStatus = PGRES_EMPTY_QUERY;
    throw;
  }
  connection->ClearStatement(result);
  // Set only after success, so ResetStatement closes only a cursor that exists.
  FDeclared = true;
}

void TqucPGCursorCommand::DoNext() {
  TqucPGLib& lib = PGLib();
  TqucPGConnection* connection = Connection();
  connection->ClearStatement(FStatement);
  if (Done()) return;
  // A fetch without a count moves one row, so each Next costs one round trip to the server.
  FStatement = connection->ExecRaw(u"fetch in " + FHandle);
  FStatus = FStatement ? static_cast<TExecStatusType>(lib.PQresultStatus(FStatement)) : PGRES_FATAL_ERROR;
  if (FStatus != PGRES_TUPLES_OK) {
    HitDone();
    try {
      connection->CheckResult(FStatement);
    } catch (...) {
      connection->ClearStatement(FStatement);
      throw;
    }
    return;
  }
  if (Ready()) BuildColumns(FStatement);
  // A fetch without rows means the cursor is exhausted.
  if (lib.PQntuples(FStatement) == 0) {
    HitDone();
    return;
  }
  LoadRow(FStatement, 0);
}

void TqucPGCursorCommand::ResetStatement() {
  FStatus = PGRES_EMPTY_QUERY;
  // Only a declared cursor is closed; the status is reset in either case.
  if (!FDeclared) return;
  FDeclared = false;
  TqucPGConnection* connection = Connection();
  if (!connection || !connection->Handle()) return;
  PGresult* result = connection->ExecRaw(u"close " + FHandle);
  connection->ClearStatement(result);
}

void TqucPGCursorCommand::DoUnprepare() {
  TqucCustomPGCommand::DoUnprepare();
  TqucPGConnection* connection = Connection();
  if (connection)
    connection->ClearStatement(FStatement);
  else
    PGResultReleased(std::exchange(FStatement, nullptr));
  // Without a name nothing was prepared, so there is nothing to close or deallocate.
  if (FHandle.empty()) return;
  try {
    ResetStatement();
    if (connection && connection->Handle()) {
      PGresult* result = connection->ExecRaw(u"deallocate " + FHandle);
      connection->ClearStatement(result);
    }
  } catch (...) {
    // Both go with the transaction and the session.
  }
  // The name is cleared even when the cleanup failed, so the command counts as unprepared.
  FHandle.clear();
}

}  // namespace vantrel
