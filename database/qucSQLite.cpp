#include "database/qucSQLite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "base/quUtils.h"

namespace vantrel {

namespace {

const char16_t* JournalModeText(TqucJournalMode mode) {
  switch (mode) {
    case jrmTruncate: return u"TRUNCATE";
    case jrmPersist: return u"PERSIST";
    case jrmMemory: return u"MEMORY";
    case jrmWal: return u"WAL";
    case jrmOff: return u"OFF";
    default: return u"DELETE";
  }
}

const char16_t* SynchronousText(TqucSynchronous mode) {
  switch (mode) {
    case syncOFF: return u"OFF";
    case syncNormal: return u"NORMAL";
    default: return u"FULL";
  }
}

const char16_t* TempStoreText(TqucTempStore mode) {
  switch (mode) {
    case tmpFile: return u"1";
    case tmpMemory: return u"2";
    default: return u"0";
  }
}

// True only for a non-empty name that stat finds and that is not a directory; a name stat cannot
// read counts as absent.
bool FileExists(const String& name) {
  struct stat info {};
  return !name.empty() && ::stat(StringToUtf8(name).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// `count` ASCII digits at text[at] (at least 1 and at most `most` when `count` is 0).
bool Digits(StringView text, size_t& at, size_t count, size_t most = 0) {
  size_t n = 0;
  while (at + n < text.size() && text[at + n] >= u'0' && text[at + n] <= u'9') ++n;
  // n is the whole run of digits, so a fixed count must match it exactly: with count 2, "123"
  // fails because the run is 3 long. With count 0 any run of one or more passes, capped by most
  // when most is set. at moves only on success.
  if (count ? n != count : (n == 0 || (most && n > most))) return false;
  at += n;
  return true;
}

bool Sign(StringView text, size_t& at, Char c) {
  // Consumes c when it is next; at stays put otherwise, so optional parts can be probed.
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

// "HH:MM[:SS[.fraction]][+HH:MM|Z]" from `at` to the end.
bool IsIsoTime(StringView text, size_t at) {
  // at is a copy, so the caller's position never moves. Example: "12:30:05.250+02:00" passes as
  // two digits, a colon, two digits, seconds with a fraction, then the zone.
  if (!Digits(text, at, 2) || !Sign(text, at, u':') || !Digits(text, at, 2)) return false;
  if (Sign(text, at, u':')) {
    if (!Digits(text, at, 2)) return false;
    // A dot needs at least one digit after it: "12:30:05." fails.
    if (Sign(text, at, u'.') && !Digits(text, at, 0)) return false;
  }
  // A "+" must be followed by a full HH:MM. A "-" zone is not consumed, so the end check below
  // fails for it.
  if (Sign(text, at, u'+') && (!Digits(text, at, 2) || !Sign(text, at, u':') || !Digits(text, at, 2)))
    return false;
  (void)Sign(text, at, u'Z');
  // The whole rest must be consumed; trailing text makes the time invalid.
  return at == text.size();
}

// The one rule for a TEXT value in a date column: it reads as a date-time when it has the shape
// "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS[.f]]" (or with "T"; a zone "+HH:MM" or "Z" may follow), or
// "HH:MM[:SS[.f]]", and names a
// real date and time; any other text (garbage, "2024-02-30") reads as the text itself.
bool TryReadIsoDateTime(const String& text, TDateTime& value) {
  size_t at = 0;
  const StringView view(text);
  // A bare time skips the date checks; any other text must start with YYYY-MM-DD, exactly 4, 2 and
  // 2 digits.
  if (!IsIsoTime(view, 0)) {
    if (!Digits(view, at, 4) || !Sign(view, at, u'-') || !Digits(view, at, 2) || !Sign(view, at, u'-') ||
        !Digits(view, at, 2))
      return false;
    // After the date only a space or "T" followed by a valid time may come; "2024-01-05X" fails
    // here.
    if (at != view.size()) {
      if (view[at] != u' ' && view[at] != u'T') return false;
      if (!IsIsoTime(view, at + 1)) return false;
    }
  }
  try {
    // A closing "Z" (UTC) is read like a "+00:00": the date-time as written.
    const StringView written = view.back() == u'Z' ? view.substr(0, view.size() - 1) : view;
    value = ISOStrToDateTime(written, u'-', Char(0), false);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// A null pointer from the library gives an empty string; otherwise the text is copied up to its
// NUL.
String FromUtf16(const void* text) { return text ? String(static_cast<const char16_t*>(text)) : String(); }

}  // namespace

// ---- TqucSQLiteConnection ------------------------------------------------------------------------

void TqucSQLiteConnection::DoInit() {
  // The library is loaded after the base initialisation.
  TqucSQLConnection::DoInit();
  LoadSQLiteLib();
}

// Nothing is left open even on failure: StopAll errors are swallowed, and when Disconnect raises,
// the handle is closed with close_v2 and cleared. Nothing may escape this noexcept method.
void TqucSQLiteConnection::BeforeDestruction() noexcept {
  if (FDBHandle) {
    try {
      if (Transactions()) Transactions()->StopAll();
    } catch (...) {
      // Closing rolls back whatever is left open.
    }
    try {
      Disconnect();
    } catch (...) {
      SQLiteLib().close_v2(FDBHandle);
      FDBHandle = nullptr;
    }
  }
  TqucSQLConnection::BeforeDestruction();
}

// Exclusive mode is applied by ApplyPragmas at connect, so it may change only while disconnected;
// setting the current value is always allowed.
void TqucSQLiteConnection::SetExclusive(bool value) {
  if (value == FExclusive) return;
  if (GetConnected()) throw EqucException(msg::SqucSetExclusive);
  FExclusive = value;
}

// The journal mode is applied by ApplyPragmas at connect, so a change is refused while connected.
void TqucSQLiteConnection::SetJournalMode(TqucJournalMode value) {
  if (value == FJournalMode) return;
  if (GetConnected()) throw EqucException(msg::SqucSetJournalMode);
  FJournalMode = value;
}

// Same rule as the other settings: a new value is refused while connected, and the current value
// is accepted.
void TqucSQLiteConnection::SetReadCommited(bool value) {
  if (value == FReadCommited) return;
  if (GetConnected()) throw EqucException(msg::SqucSetReadCommited);
  FReadCommited = value;
}

// Negative values are refused. An open handle gets the new timeout at once; otherwise DoConnect
// applies it.
void TqucSQLiteConnection::SetBusyTimeout(int32_t value) {
  if (value < 0) throw EqucException(msg::SqucSetBusyTimeout);
  FBusyTimeout = value;
  if (FDBHandle) Check(SQLiteLib().busy_timeout(FDBHandle, FBusyTimeout), String());
}

bool TqucSQLiteConnection::EngineInTransaction() const {
  // get_autocommit answers 0 while SQLite holds an open transaction; without a handle there is
  // none.
  return FDBHandle && SQLiteLib().get_autocommit(FDBHandle) == 0;
}

void TqucSQLiteConnection::SyncStarts() {
  // After an error SQLite may have rolled back on its own. When the connection still counts
  // started transactions but the engine holds none, the counts are reset, so later stops do not
  // send a COMMIT or ROLLBACK for a transaction that is already gone.
  if (FDBHandle && StartCount() > 0 && !EngineInTransaction()) ResetStarts(true);
}

void TqucSQLiteConnection::DoClone(TqucSQLConnection* vConnection) {
  // Only the busy timeout is copied to a SQLite clone; its other settings are not copied.
  if (auto* clone = dynamic_cast<TqucSQLiteConnection*>(vConnection)) clone->FBusyTimeout = FBusyTimeout;
}

void TqucSQLiteConnection::SetTempStore(TqucTempStore value) {
  if (value == FTempStore) return;
  if (GetConnected()) throw EqucException(msg::SqucSetTempStore);
  FTempStore = value;
}

// The message is the prefix plus the library's last error text, with " - " and detail when given.
// The code is the extended error code, or SQLITE_NOMEM without a handle. Starts are synced before
// the throw.
void TqucSQLiteConnection::RaiseError(const String& detail) {
  TqucSQLiteLib& lib = SQLiteLib();
  String message = msg::SqucSQLitePrefix + FromUtf16(lib.errmsg16(FDBHandle));
  if (!detail.empty()) message += u" - " + detail;
  const int code = FDBHandle ? lib.extended_errcode(FDBHandle) : SQLITE_NOMEM;
  SyncStarts();
  throw EqucException(message, code);
}

void TqucSQLiteConnection::DoConnect() {
  TqucSQLiteLib& lib = SQLiteLib();
  // Shared cache and read-write always; CREATE is added only for a missing file with AutoCreate
  // set, and the state cstCreated records that this connect made the file.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_SHAREDCACHE;
  if (!FileExists(Resource())) {
    if (!FAutoCreate) throw EqucException(msg::SqucDatabaseNotExist + QuotedStr(Resource(), u'"'));
    flags |= SQLITE_OPEN_CREATE;
    SetState(cstCreated);
  }
  sqlite3* handle = nullptr;
  // The resource name goes to the library as UTF-8.
  const int rc = lib.open_v2(StringToUtf8(Resource()).c_str(), &handle, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open leaves nothing open: the handle the library may have made is closed.
    String message = msg::SqucSQLitePrefix + FromUtf16(lib.errmsg16(handle));
    if (!Resource().empty()) message += u" - " + Resource();
    const int code = handle ? lib.extended_errcode(handle) : rc;
    lib.close_v2(handle);
    throw EqucException(message, code);
  }
  // The handle is stored only after a successful open, so a failed open never leaves FDBHandle
  // set.
  FDBHandle = handle;
  try {
    // Before the PRAGMAs: setting the journal mode may already wait for another process's lock.
    Check(lib.busy_timeout(FDBHandle, FBusyTimeout), String());
    ApplyPragmas();
  } catch (...) {
    lib.close_v2(FDBHandle);
    FDBHandle = nullptr;
    throw;
  }
}

void TqucSQLiteConnection::ApplyPragmas() {
  DoExecute(u"PRAGMA encoding=\"UTF-8\"");
  DoExecute(u"PRAGMA foreign_keys=ON");
  DoExecute(FExclusive ? u"PRAGMA locking_mode=EXCLUSIVE" : u"PRAGMA locking_mode=NORMAL");
  if (FExclusive) DoExecute(String(u"PRAGMA TEMP_STORE=") + TempStoreText(FTempStore));
  DoExecute(String(u"PRAGMA journal_mode=") + JournalModeText(FJournalMode));
  DoExecute(String(u"PRAGMA synchronous=") + SynchronousText(FSynchronous));
}

void TqucSQLiteConnection::DoDisconnect() {
  // The handle is cleared only after Check accepts the close result; a failed close keeps it.
  Check(SQLiteLib().close(FDBHandle), String());
  FDBHandle = nullptr;
}

void TqucSQLiteConnection::DoExecute(const String& vSQL) {
  TqucSQLiteLib& lib = SQLiteLib();
  char* error = nullptr;
  // exec runs every statement of the text, in order.
  const int rc = lib.exec(FDBHandle, StringToUtf8(vSQL).c_str(), nullptr, nullptr, &error);
  String detail = vSQL;
  // The library's error text replaces the SQL as the detail and is freed through the library.
  // Without one, the SQL itself is the detail.
  if (error) {
    detail = Utf8ToString(error);
    lib.free(error);
  }
  Check(rc, detail);
}

// Example: vName "seq" and vStep 1 give "select max('seq')+1".
String TqucSQLiteConnection::GetNextIDSQL(const String& vName, int32_t vStep) {
  // The name goes in as an SQL string literal, its apostrophes doubled.
  return Format(u"select max(%s)+%d", {QuotedStr(vName, u'\''), vStep});
}

Owned<TqucSQLTransaction> TqucSQLiteConnection::CreateTransaction() {
  return New<TqucSQLiteTransaction>(this);
}

// A database exists when a regular file is at that path.
bool TqucSQLiteConnection::IsDatabaseExists(const String& vName) { return FileExists(vName); }

// Nothing to do: the file is created by DoConnect when AutoCreate is set.
void TqucSQLiteConnection::CreateDatabase(const String&, bool) {}

// Deletes the file. The unlink result is ignored, so a failed delete, or a missing file with
// checkExists false, raises nothing.
void TqucSQLiteConnection::DropDatabase(const String& vName, bool checkExists) {
  if (checkExists && !FileExists(vName)) return;
  (void)::unlink(StringToUtf8(vName).c_str());
}

void TqucSQLiteConnection::Vacuum() {
  // Runs only while connected; otherwise it does nothing.
  if (GetConnected()) DoExecute(u"vacuum");
}

void TqucSQLiteConnection::Interrupt() {
  // Asks the library to stop the operation running on the handle; without a handle it does
  // nothing.
  if (FDBHandle) SQLiteLib().interrupt(FDBHandle);
}

String TqucSQLiteConnection::GetVersion() {
  // The version string of the loaded library, or empty when it gives none.
  const char* version = SQLiteLib().libversion();
  return version ? Utf8ToString(version) : String();
}

// ---- TqucSQLiteTransaction -----------------------------------------------------------------------

TqucSQLiteConnection* TqucSQLiteTransaction::Connection() const {
  // nullptr without a connection; a connection of another class raises EInvalidCast.
  TqucSQLConnection* connection = TqucSQLTransaction::Connection();
  if (!connection) return nullptr;
  auto* typed = dynamic_cast<TqucSQLiteConnection*>(connection);
  if (!typed) throw EInvalidCast(msg::SInvalidCast);
  return typed;
}

// Runs the text through the connection's Execute, with no command made, and raises "not connected"
// when no connection is set.
void TqucSQLiteTransaction::Execute(const String& vSQL) {
  TqucSQLiteConnection* connection = Connection();
  if (!connection) throw EqucException(msg::SqucConnectionNotConnected);
  connection->Execute(vSQL);
}

// BEGIN IMMEDIATE takes SQLite's write lock at once; plain BEGIN defers locking to the first
// access.
void TqucSQLiteTransaction::DoStart() { Execute(FImmediate ? u"BEGIN IMMEDIATE" : u"BEGIN"); }

void TqucSQLiteTransaction::DoStop(TqucTransactionAction how, bool retaining) {
  TqucSQLiteConnection* connection = Connection();
  // SQLite may have rolled back by itself already (a full disk, an OR ROLLBACK conflict): then
  // there is nothing left to roll back. A commit is sent all the same, and fails.
  const bool ended = connection && connection->DBHandle() && !connection->EngineInTransaction();
  if (how != sdaRollback || !ended) Execute(how == sdaRollback ? u"ROLLBACK" : u"COMMIT");
  // Retaining opens the next transaction at once, with the same form of BEGIN.
  if (retaining) DoStart();
}

Owned<TqucSQLCommand> TqucSQLiteTransaction::DoCreateCommand() { return New<TqucSQLiteCommand>(); }

int64_t TqucSQLiteTransaction::GetLastRowID() {
  // last_insert_rowid and changes belong to the whole SQLite connection, so they reflect its last
  // statement; without a handle the answer is 0.
  CheckActive();
  TqucSQLiteConnection* connection = Connection();
  if (!connection || !connection->DBHandle()) return 0;
  return SQLiteLib().last_insert_rowid(connection->DBHandle());
}

int32_t TqucSQLiteTransaction::GetRowsChanged() {
  CheckActive();
  TqucSQLiteConnection* connection = Connection();
  if (!connection || !connection->DBHandle()) return 0;
  return SQLiteLib().changes(connection->DBHandle());
}

// ---- data types and fields -----------------------------------------------------------------------

TquDataType qucSQLiteDataType(StringView declaredType, int firstStorageClass) {
  // The declared type is trimmed and lowercased; the exact names "date", "datetime", "timestamp"
  // and "blob" are checked first.
  const String decl = LowerCase(Trim(declaredType));
  if (decl == u"date") return dtDate;
  if (decl == u"datetime" || decl == u"timestamp") return dtDateTime;
  if (decl == u"blob") return dtBlob;
  if (!decl.empty()) {
    // SQLite's affinity rules, in their order.
    if (decl.find(u"int") != String::npos) return dtInteger;
    if (decl.find(u"char") != String::npos || decl.find(u"clob") != String::npos ||
        decl.find(u"text") != String::npos)
      return dtString;
    if (decl.find(u"blob") == String::npos &&
        (decl.find(u"real") != String::npos || decl.find(u"floa") != String::npos ||
         decl.find(u"doub") != String::npos))
      return dtFloat;
  }
  // With no declared type, as for an expression column, or one matching no rule, the storage class
  // of the first row decides; NULL gives dtUnknown.
  switch (firstStorageClass) {
    case SQLITE_INTEGER: return dtInteger;
    case SQLITE_FLOAT: return dtFloat;
    case SQLITE_TEXT: return dtString;
    case SQLITE_BLOB: return dtBlob;
    default: return dtUnknown;
  }
}

void TqucSQLiteParam::SetAsStored(const TqucSQLiteField& field) {
  // Copies the field's stored value without conversion: text as raw UTF-8 bytes, blob as raw
  // bytes, and NULL or anything else as a null parameter.
  switch (field.Storage()) {
    case SQLITE_INTEGER: SetAsInt64(field.RawInteger()); break;
    case SQLITE_FLOAT: SetAsDouble(field.RawFloat()); break;
    case SQLITE_TEXT: SetAsRawText(field.RawBytes()); break;
    case SQLITE_BLOB: SetAsRawBlob(field.RawBytes()); break;
    default: SetNull(true); break;
  }
}

Variant TqucSQLiteParam::GetValue() const {
  switch (FHeld) {
    // Raw text is decoded from UTF-8 on each call; hvInt32 narrows the stored 64-bit value.
    case THeld::hvRawText: return Variant(Utf8ToString(FBytes));
    case THeld::hvRawBlob: return Variant(TBytes(FBytes.begin(), FBytes.end()));
    case THeld::hvText: return Variant(FText);
    case THeld::hvInt32: return Variant(static_cast<int32_t>(FInt));
    case THeld::hvInt64: return Variant(FInt);
    case THeld::hvDouble: return Variant(FReal);
    default: return FValue;
  }
}

void TqucSQLiteField::Load(sqlite3_stmt* statement, int index, bool correctDateTime) {
  TqucSQLiteLib& lib = SQLiteLib();
  FCorrectDateTime = correctDateTime;
  // Clearing the cache makes the next GetValue convert the new row instead of answering the last
  // one.
  FCached = false;
  // One call into the statement (which takes the connection's lock); the value calls take none.
  sqlite3_value* value = lib.column_value(statement, index);
  FStorage = lib.value_type(value);
  switch (FStorage) {
    case SQLITE_INTEGER: FInteger = lib.value_int64(value); break;
    case SQLITE_FLOAT: FFloat = lib.value_double(value); break;
    case SQLITE_NULL: break;
    default: {
      // Text and blob keep their bytes. A zero length or a null pointer leaves FBytes empty while
      // the storage class stays text or blob.
      const void* data = FStorage == SQLITE_BLOB ? lib.value_blob(value) : lib.value_text(value);
      const int size = lib.value_bytes(value);
      if (data && size > 0)
        FBytes.assign(static_cast<const char*>(data), static_cast<size_t>(size));
      else
        FBytes.clear();
      break;
    }
  }
}

bool TqucSQLiteField::IsDateKind() const {
  // Without a column nothing is a date.
  const TquDataType type = FColumn ? FColumn->DataType() : dtUnknown;
  return type == dtDate || type == dtTime || type == dtDateTime;
}

Variant TqucSQLiteField::Convert() const {
  const TquDataType type = FColumn ? FColumn->DataType() : dtUnknown;
  switch (FStorage) {
    case SQLITE_INTEGER:
      if (IsDateKind()) {
        // A number in a date column is a day count. With CorrectDateTime, the offset BindParams
        // adds to written dates is taken off again, so a date reads back as it was bound.
        const double days = static_cast<double>(FInteger);
        return Variant::FromDate(FCorrectDateTime ? days - qucJulianDayOffset : days);
      }
      // Integers within int32 become int32 Variants; 3000000000 stays int64.
      if (FInteger >= std::numeric_limits<int32_t>::min() && FInteger <= std::numeric_limits<int32_t>::max())
        return Variant(static_cast<int32_t>(FInteger));
      return Variant(FInteger);
    case SQLITE_FLOAT:
      if (IsDateKind()) return Variant::FromDate(FCorrectDateTime ? FFloat - qucJulianDayOffset : FFloat);
      return Variant(FFloat);
    case SQLITE_NULL: return Variant::Null();
    case SQLITE_BLOB: return Variant(TBytes(FBytes.begin(), FBytes.end()));
    default:
      // Text in a blob column reads as bytes, not decoded text.
      if (type == dtBlob) return Variant(TBytes(FBytes.begin(), FBytes.end()));
      if (IsDateKind()) {
        const String text = Utf8ToString(FBytes);
        TDateTime date = 0;
        if (TryReadIsoDateTime(text, date)) return Variant::FromDate(date);
        return Variant(text);  // no date-time: the text as it stands
      }
      return Variant(Utf8ToString(FBytes));
  }
}

Variant TqucSQLiteField::GetValue() const {
  // Converted once per row and cached until the next Load or SetValue.
  if (!FCached) {
    FValue = Convert();
    FCached = true;
  }
  return FValue;
}

void TqucSQLiteField::SetValue(const Variant& value) {
  // The set value replaces the row's value until the next Load.
  FValue = value;
  FCached = true;
}

// Without a conversion the storage class decides, so nothing is converted just to test for NULL.
bool TqucSQLiteField::GetIsNull() const { return FCached ? FValue.IsNull() : FStorage == SQLITE_NULL; }

bool TqucSQLiteField::TryGetAsString(String& value) const {
  // Fast path: uncached text outside date and blob columns is decoded directly, with no Variant
  // made; every other case goes to the base.
  if (!FCached && FStorage == SQLITE_TEXT && !IsDateKind() && (!FColumn || FColumn->DataType() != dtBlob)) {
    value = Utf8ToString(FBytes);
    return true;
  }
  return TqucField::TryGetAsString(value);
}

bool TqucSQLiteField::TryGetAsInteger(int32_t& value) const {
  // Only integers within int32 take the fast path; 3000000000 goes to the base.
  if (!FCached && FStorage == SQLITE_INTEGER && !IsDateKind() &&
      FInteger >= std::numeric_limits<int32_t>::min() && FInteger <= std::numeric_limits<int32_t>::max()) {
    value = static_cast<int32_t>(FInteger);
    return true;
  }
  return TqucField::TryGetAsInteger(value);
}

bool TqucSQLiteField::TryGetAsInt64(int64_t& value) const {
  if (!FCached && FStorage == SQLITE_INTEGER && !IsDateKind()) {
    value = FInteger;
    return true;
  }
  return TqucField::TryGetAsInt64(value);
}

bool TqucSQLiteField::TryGetAsDouble(double& value) const {
  // Only FLOAT storage takes the fast path; an INTEGER value goes through the base.
  if (!FCached && FStorage == SQLITE_FLOAT && !IsDateKind()) {
    value = FFloat;
    return true;
  }
  return TqucField::TryGetAsDouble(value);
}

// ---- TqucSQLiteCommand ---------------------------------------------------------------------------

TqucSQLiteTransaction* TqucSQLiteCommand::Transaction() const {
  // nullptr without a link; a link of another class raises EInvalidCast.
  TqucLinksObject* link = Link();
  if (!link) return nullptr;
  auto* typed = dynamic_cast<TqucSQLiteTransaction*>(link);
  if (!typed) throw EInvalidCast(msg::SInvalidCast);
  return typed;
}

TqucSQLiteConnection* TqucSQLiteCommand::Connection() const {
  TqucSQLiteTransaction* transaction = Transaction();
  if (!transaction) return nullptr;
  // The base transaction's Connection is called and the result cast here, so a foreign connection
  // raises EInvalidCast.
  TqucConnection* connection = transaction->TqucTransaction::Connection();
  if (!connection) return nullptr;
  auto* typed = dynamic_cast<TqucSQLiteConnection*>(connection);
  if (!typed) throw EInvalidCast(msg::SInvalidCast);
  return typed;
}

sqlite3* TqucSQLiteCommand::Handle() const {
  // Raises "not connected" both without a connection and with a closed one.
  TqucSQLiteConnection* connection = Connection();
  if (!connection || !connection->DBHandle()) throw EqucException(msg::SqucConnectionNotConnected);
  return connection->DBHandle();
}

int64_t TqucSQLiteCommand::GetLastRowID() {
  // The row id and the change count come from the transaction, and a command without one raises.
  TqucSQLiteTransaction* transaction = Transaction();
  if (!transaction) throw EqucException(msg::SqucTransactionNotAssigned);
  return transaction->GetLastRowID();
}

int32_t TqucSQLiteCommand::GetRowsChanged() {
  TqucSQLiteTransaction* transaction = Transaction();
  if (!transaction) throw EqucException(msg::SqucTransactionNotAssigned);
  return transaction->GetRowsChanged();
}

void TqucSQLiteCommand::Check(int resultCode) {
  if (resultCode == SQLITE_OK) return;
  TqucSQLiteLib& lib = SQLiteLib();
  TqucSQLiteConnection* connection = Connection();
  sqlite3* db = connection ? connection->DBHandle() : nullptr;
  // The message and code are read before finalize, which can replace the library's error. An
  // extended code of SQLITE_OK falls back to the given result.
  String message = msg::SqucSQLitePrefix + FromUtf16(lib.errmsg16(db));
  int code = db ? lib.extended_errcode(db) : resultCode;
  if (code == SQLITE_OK) code = resultCode;
  if (FStatment) {
    const String first = message;
    const int finalized = lib.finalize(FStatment);
    FStatment = nullptr;
    // The text after finalize is added only when it differs, so the same error is not written
    // twice.
    if (finalized != SQLITE_OK) {
      const String after = msg::SqucSQLitePrefix + FromUtf16(lib.errmsg16(db));
      if (after != first) message += u" - " + FromUtf16(lib.errmsg16(db));
    }
  }
  // FLost makes the next DoExecute compile the text again, since the statement is gone.
  FLost = true;
  if (connection) connection->SyncStarts();
  throw EqucException(message, code);
}

void TqucSQLiteCommand::DoParse() { TqucSQLCommand::DoParse(); }

namespace {

// True when text[at..] holds more than blanks, ";" and comments.
bool HasStatement(const String& text, size_t at) {
  // Blanks, ";" and comments are skipped. Example: after "SELECT 1;", the rest " -- end\n" gives
  // false, while "; SELECT 2" gives true. A line comment without a newline runs to the end.
  const size_t n = text.size();
  while (at < n) {
    const Char c = text[at];
    if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v' || c == u';') {
      ++at;
    } else if (c == u'-' && at + 1 < n && text[at + 1] == u'-') {
      while (at < n && text[at] != u'\n') ++at;
    } else if (c == u'/' && at + 1 < n && text[at + 1] == u'*') {
      const size_t end = text.find(u"*/", at + 2);
      if (end == String::npos) return false;  // SQLite takes an open comment to the end
      at = end + 2;
    } else {
      return true;
    }
  }
  return false;
}

}  // namespace

void TqucSQLiteCommand::PrepareAt(size_t at) {
  sqlite3* db = Handle();
  sqlite3_stmt* statement = nullptr;
  const void* tail = nullptr;
  const Char* start = FText.data() + at;
  // The length is in bytes, two per UTF-16 character. tail marks the first character after the
  // first statement.
  const int rc = SQLiteLib().prepare16_v2(db, start, static_cast<int>((FText.size() - at) * sizeof(Char)),
                                          &statement, &tail);
  // Stored before Check, so Check can finalize it. For text without a statement the statement is
  // null while the result is OK.
  FStatment = statement;
  FNeedsReset = false;
  // The tail becomes a character index into FText. Without a tail the whole text counts as used.
  FTailAt = tail ? static_cast<size_t>(static_cast<const Char*>(tail) - FText.data()) : FText.size();
  Check(rc);
}

void TqucSQLiteCommand::DoPrepare() {
  // The per-run flags are reset. FText keeps the processed text, because FTailAt indexes into it
  // for the statements that follow.
  FLastStepResult = 0;
  FLost = false;
  FLeadRun = false;
  FBindAt = 0;
  FText = GetProcessedSQL();
  PrepareAt(0);
  // FSeveral holds when anything beyond the first statement remains: "INSERT ...; SELECT ..." sets
  // it, "SELECT 1; -- end" does not.
  FSeveral = FStatment && HasStatement(FText, FTailAt);
}

void TqucSQLiteCommand::RunLeadingStatements() {
  TqucSQLiteLib& lib = SQLiteLib();
  FBindAt = 0;
  // Runs every statement but the last, with its rows discarded, then compiles the next. Example:
  // "A(?); B(?,?); C(?)" with 4 binds: A takes bind 0 and FBindAt becomes 1; B takes binds 1 and 2
  // and FBindAt becomes 3; C stays prepared for DoExecute and takes bind 3.
  while (FStatment && HasStatement(FText, FTailAt)) {
    BindParams();
    FNeedsReset = true;
    int rc;
    do {
      rc = lib.step(FStatment);
    } while (rc == SQLITE_ROW);
    if (rc != SQLITE_DONE) Check(rc);
    FBindAt += lib.bind_parameter_count(FStatment);
    sqlite3_stmt* done = FStatment;
    FStatment = nullptr;
    // FLeadRun makes the next DoExecute compile from the first statement again.
    FLeadRun = true;
    lib.finalize(done);
    PrepareAt(FTailAt);
  }
}

void TqucSQLiteCommand::BindParams() {
  TqucSQLiteLib& lib = SQLiteLib();
  auto* binds = static_cast<TqucSQLiteBinds*>(Binds());
  // One statement takes every bind; each statement of several takes its own markers' binds.
  const TListIndex first = FSeveral ? FBindAt : 0;
  TListIndex count = binds->Count() - first;
  if (FSeveral) count = std::min<TListIndex>(count, lib.bind_parameter_count(FStatment));
  for (TListIndex i = 0; i < count; ++i) {
    TqucSQLiteBind* bind = binds->GetItem(first + i);
    // SQLite parameter indexes start at 1.
    const int index = static_cast<int>(i) + 1;
    TqucParam* param = bind->Param();
    if (param) {
      const TqucParam::THeld held = param->Held();
      switch (held.Kind) {
        case TqucParam::THeld::hvText: {
          // With SQLITE_STATIC the library keeps the pointer and copies nothing, so the bytes live
          // in the bind's own buffer. An empty text binds NULL, not an empty string.
          const std::string& utf8 = bind->FillBuffer(*held.Text);
          Check(utf8.empty() ? lib.bind_null(FStatment, index)
                             : lib.bind_text(FStatment, index, utf8.data(), static_cast<int>(utf8.size()),
                                             SQLITE_STATIC));
          continue;
        }
        case TqucParam::THeld::hvInt32:
          Check(lib.bind_int(FStatment, index, static_cast<int>(held.Int)));
          continue;
        case TqucParam::THeld::hvInt64: Check(lib.bind_int64(FStatment, index, held.Int)); continue;
        case TqucParam::THeld::hvDouble: Check(lib.bind_double(FStatment, index, held.Real)); continue;
        case TqucParam::THeld::hvRawText:
        case TqucParam::THeld::hvRawBlob: {
          // Never a null pointer: the library binds NULL for one, also with a length of 0.
          static const char kEmpty[1] = {0};
          const std::string& bytes = bind->FillRaw(*held.Bytes);
          const char* data = bytes.empty() ? kEmpty : bytes.data();
          const int size = static_cast<int>(bytes.size());
          Check(held.Kind == TqucParam::THeld::hvRawText
                    ? lib.bind_text(FStatment, index, data, size, SQLITE_STATIC)
                    : lib.bind_blob(FStatment, index, data, size, SQLITE_STATIC));
          continue;
        }
        case TqucParam::THeld::hvNone: break;
      }
    }
    // A parameter that holds a Variant is read by reference with no copy; otherwise GetValue makes
    // one. A bind without a parameter binds NULL.
    auto* held = param && param->HoldsValue() ? static_cast<TqucVariantParam*>(param) : nullptr;
    const Variant value = held ? Variant() : (param ? param->GetValue() : Variant());
    const Variant& v = held ? held->ValueRef() : value;
    int rc;
    switch (v.VarType()) {
      case varEmpty:
      case varNull: rc = lib.bind_null(FStatment, index); break;
      case varInteger: rc = lib.bind_int(FStatment, index, v.AsInteger()); break;
      case varDouble: rc = lib.bind_double(FStatment, index, v.AsDouble()); break;
      case varCurrency: rc = lib.bind_double(FStatment, index, v.AsCurrency().ToDouble()); break;
      case varDate: {
        TqucSQLiteConnection* connection = Connection();
        const bool correct = connection && connection->CorrectDateTime();
        // Dates are bound as REAL day numbers, plus the offset when CorrectDateTime is set;
        // Convert takes it off again.
        rc = lib.bind_double(FStatment, index, v.AsDateTime() + (correct ? qucJulianDayOffset : 0.0));
        break;
      }
      // Booleans are stored as 0 or 1.
      case varBoolean: rc = lib.bind_int(FStatment, index, v.AsBoolean() ? 1 : 0); break;
      case varInt64: rc = lib.bind_int64(FStatment, index, v.AsInt64()); break;
      case varByteArray: {
        // The bytes are copied into the bind's storage because they are bound with SQLITE_STATIC;
        // an empty array binds NULL.
        TBytes& bytes = bind->Bytes();
        bytes = v.AsBytes();
        rc = bytes.empty() ? lib.bind_null(FStatment, index)
                           : lib.bind_blob(FStatment, index, bytes.data(), static_cast<int>(bytes.size()),
                                           SQLITE_STATIC);
        break;
      }
      default: {
        // Every other Variant kind is bound as its string in UTF-8; empty text binds NULL.
        const std::string& text = bind->FillBuffer(v.AsString());
        rc = text.empty()
                 ? lib.bind_null(FStatment, index)
                 : lib.bind_text(FStatment, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        break;
      }
    }
    Check(rc);
  }
}

void TqucSQLiteCommand::DoExecute() {
  TqucSQLiteLib& lib = SQLiteLib();
  if (FLost || FLeadRun) {
    // The statement went with an error, or the last of several ran: compile the text again
    // (from its first statement).
    if (FStatment) lib.finalize(FStatment);
    FStatment = nullptr;
    DoPrepare();
  }
  if (FSeveral) RunLeadingStatements();
  // Text with no statement, only blanks or comments, finishes at once.
  if (!FStatment) {  // a text without a statement (blanks, comments)
    HitDone();
    return;
  }
  // A statement stepped before must be reset before it is bound and stepped again.
  if (FNeedsReset) {
    FNeedsReset = false;
    Check(lib.reset(FStatment));
  }
  BindParams();
  FNeedsReset = true;
  FLastStepResult = lib.step(FStatment);
  // With no rows the statement is reset at once, so no step stays pending. A row or an error stays
  // in FLastStepResult for DoNext.
  if (FLastStepResult == SQLITE_DONE) {
    HitDone();
    FNeedsReset = false;
    Check(lib.reset(FStatment));
  }
}

void TqucSQLiteCommand::DoNext() {
  TqucSQLiteLib& lib = SQLiteLib();
  // While Ready() holds, the result of DoExecute's first step is used as it is; otherwise the
  // statement is stepped again.
  if (!Ready()) {
    if (!FStatment) {
      HitDone();
      // A prepared command without a statement raises SQLITE_MISUSE. An unprepared one just
      // finishes.
      if (Prepared()) {
        sqlite3* db = Handle();
        throw EqucException(msg::SqucSQLitePrefix + FromUtf16(lib.errmsg16(db)), SQLITE_MISUSE);
      }
      return;
    }
    FLastStepResult = lib.step(FStatment);
  }
  switch (FLastStepResult) {
    case SQLITE_ROW:
      // Columns are built at the first row, since the kinds come from its values.
      if (Ready()) BuildColumns();
      ReadRow();
      break;
    case SQLITE_DONE:
      // HitDone and the reset happen only once, however often DoNext sees the end.
      if (!Done()) {
        HitDone();
        FNeedsReset = false;
        Check(lib.reset(FStatment));
      }
      break;
    default: Check(FLastStepResult);
  }
}

void TqucSQLiteCommand::DoClose() {
  if (!FStatment) return;
  // finalize may report the error of the statement's last step. It is raised only while the
  // connection has an open handle.
  const int rc = SQLiteLib().finalize(FStatment);
  FStatment = nullptr;
  if (rc != SQLITE_OK) {
    TqucSQLiteConnection* connection = Connection();
    if (connection && connection->DBHandle()) connection->RaiseError(String());
  }
}

namespace {

// Whether a NUL-terminated UTF-16 text from the library equals text.
bool SameText16(const void* raw, const String& text) {
  // Compares without building a String. A null pointer equals only an empty text. Example: "ab\0"
  // against "ab" gives true, and against "abc" gives false.
  const auto* p = static_cast<const char16_t*>(raw);
  if (!p) return text.empty();
  for (Char c : text)
    if (*p++ != c) return false;
  return *p == 0;
}

}  // namespace

bool TqucSQLiteCommand::SameColumns(int count) const {
  // Reuse needs the field list built for these rows to still be in place, with matching counts for
  // columns and cached fields.
  if (FRowFieldsOf == nullptr || FFields.get() != FRowFieldsOf || FColumns->Count() != count ||
      static_cast<int>(FRowFields.size()) != count)
    return false;
  TqucSQLiteLib& lib = SQLiteLib();
  for (int i = 0; i < count; ++i) {
    const TqucColumn* column = FColumns->GetItem(i);
    const void* name = lib.column_name16(FStatment, i);
    const void* decl = lib.column_decltype16(FStatment, i);
    if (!SameText16(decl, column->MetaType())) return false;
    // (a name the library gives quoted is kept unquoted: compare it the long way)
    const auto* first = static_cast<const char16_t*>(name);
    if (first && (*first == u'"' || *first == u'\'')) {
      if (UnquoteStr(FromUtf16(name), u"") != column->Name()) return false;
    } else if (!SameText16(name, column->Name())) {
      return false;
    }
    // The kind derived from this run's first row must also match, or columns are rebuilt.
    if (qucSQLiteDataType(column->MetaType(), lib.column_type(FStatment, i)) != column->DataType())
      return false;
  }
  return true;
}

void TqucSQLiteCommand::BuildColumns() {
  TqucSQLiteLib& lib = SQLiteLib();
  const int count = lib.column_count(FStatment);
  // A statement without result columns, such as an INSERT, builds nothing.
  if (count == 0) return;
  // Run again with the same columns (names, declared types and the kinds the first row gives):
  // the columns and fields of the last run serve as they are.
  if (SameColumns(count)) {
    TqucSQLiteConnection* connection = Connection();
    FCorrectDateTime = connection && connection->CorrectDateTime();
    return;
  }
  FRowFields.clear();
  FRowFieldsOf = nullptr;
  // Fields go before columns because each field refers to its column.
  FFields.reset();  // its fields refer to the columns about to go
  FColumns->Clear();
  for (int i = 0; i < count; ++i) {
    const String name = UnquoteStr(FromUtf16(lib.column_name16(FStatment, i)), u"");
    const String decl = FromUtf16(lib.column_decltype16(FStatment, i));
    // The declared type is kept as MetaType so SameColumns can compare the next run.
    TqucColumn* column = FColumns->Add(name, qucSQLiteDataType(decl, lib.column_type(FStatment, i)));
    column->SetMetaType(decl);
  }
  TqucSQLiteConnection* connection = Connection();
  // CorrectDateTime is read from the connection on every build, and so on reuse too.
  FCorrectDateTime = connection && connection->CorrectDateTime();
  Owned<TqucFields> fields = CreateFields(FColumns.get());
  for (TqucColumn* column : *FColumns) {
    auto* field = dynamic_cast<TqucSQLiteField*>(fields->Add(column));
    // FRowFields keeps typed pointers so ReadRow needs no casts; every field must be a SQLite
    // field.
    if (!field) throw EqucException(msg::SqucFieldsIsNil);
    FRowFields.push_back(field);
  }
  // FRowFieldsOf records which list the cached pointers belong to.
  FRowFieldsOf = fields.get();
  SetFields(std::move(fields));
}

void TqucSQLiteCommand::ReadRow() {
  if (FRowFields.empty()) return;
  // When SetFields replaced the list from outside, the cached pointers would refer to the old
  // list, so the row's list is made again.
  if (FFields.get() != FRowFieldsOf) {
    // The list was replaced from outside: make the row's list again.
    FRowFieldsOf = nullptr;
    Owned<TqucFields> fields = CreateFields(FColumns.get());
    FRowFields.clear();
    for (TqucColumn* column : *FColumns)
      FRowFields.push_back(static_cast<TqucSQLiteField*>(fields->Add(column)));
    FRowFieldsOf = fields.get();
    SetFields(std::move(fields));
  }
  const int count = static_cast<int>(FRowFields.size());
  for (int i = 0; i < count; ++i) FRowFields[i]->Load(FStatment, i, FCorrectDateTime);
}

}  // namespace vantrel

namespace vantrel {

const std::string& TqucSQLiteBind::FillBuffer(StringView text) {
  // Converts UTF-16 to UTF-8 in the bind's own buffer, which stays alive while SQLITE_STATIC
  // bindings use it. The ASCII prefix is written in place.
  std::string& out = FBuffer;
  const size_t n = text.size();
  out.resize(n);
  size_t ascii = 0;
  for (; ascii < n; ++ascii) {
    const Char c = text[ascii];
    if (c >= 0x80) break;
    out[ascii] = static_cast<char>(c);
  }
  if (ascii == n) return out;
  out.resize(ascii);
  // Three bytes per remaining character suffice: a surrogate pair gives four bytes for two
  // characters.
  out.reserve(ascii + (n - ascii) * 3);
  for (size_t i = ascii; i < n; ++i) {
    uint32_t c = text[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four bytes.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A lone surrogate becomes U+FFFD, written as three bytes.
      c = 0xFFFD;  // a lone surrogate
    }
    if (c < 0x800) {
      // Example: "é", U+00E9, gives 0xC3 here and 0xA9 from the last byte below.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    }
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

TqucSQLiteParams::~TqucSQLiteParams() = default;
TqucSQLiteFields::~TqucSQLiteFields() = default;
TqucSQLiteBinds::~TqucSQLiteBinds() = default;

}  // namespace vantrel
