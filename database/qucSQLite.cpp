#include "database/qucSQLite.h"

#include <sys/stat.h>
#include <unistd.h>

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

bool FileExists(const String& name) {
  struct stat info{};
  return !name.empty() && ::stat(StringToUtf8(name).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

String FromUtf16(const void* text) {
  return text ? String(static_cast<const char16_t*>(text)) : String();
}

}  // namespace

// ---- TqucSQLiteConnection ------------------------------------------------------------------------

void TqucSQLiteConnection::DoInit() {
  TqucSQLConnection::DoInit();
  LoadSQLiteLib();
}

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

void TqucSQLiteConnection::SetExclusive(bool value) {
  if (value == FExclusive) return;
  if (GetConnected()) throw EqucException(msg::SqucSetExclusive);
  FExclusive = value;
}

void TqucSQLiteConnection::SetJournalMode(TqucJournalMode value) {
  if (value == FJournalMode) return;
  if (GetConnected()) throw EqucException(msg::SqucSetJournalMode);
  FJournalMode = value;
}

void TqucSQLiteConnection::SetReadCommited(bool value) {
  if (value == FReadCommited) return;
  if (GetConnected()) throw EqucException(msg::SqucSetReadCommited);
  FReadCommited = value;
}

void TqucSQLiteConnection::SetTempStore(TqucTempStore value) {
  if (value == FTempStore) return;
  if (GetConnected()) throw EqucException(msg::SqucSetTempStore);
  FTempStore = value;
}

void TqucSQLiteConnection::RaiseError(const String& detail) {
  TqucSQLiteLib& lib = SQLiteLib();
  String message = msg::SqucSQLitePrefix + FromUtf16(lib.errmsg16(FDBHandle));
  if (!detail.empty()) message += u" - " + detail;
  const int code = FDBHandle ? lib.extended_errcode(FDBHandle) : SQLITE_NOMEM;
  throw EqucException(message, code);
}

void TqucSQLiteConnection::DoConnect() {
  TqucSQLiteLib& lib = SQLiteLib();
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_SHAREDCACHE;
  if (!FileExists(Resource())) {
    if (!FAutoCreate) throw EqucException(msg::SqucDatabaseNotExist + QuotedStr(Resource(), u'"'));
    flags |= SQLITE_OPEN_CREATE;
    SetState(cstCreated);
  }
  sqlite3* handle = nullptr;
  const int rc = lib.open_v2(StringToUtf8(Resource()).c_str(), &handle, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open leaves nothing open: the handle the library may have made is closed.
    String message = msg::SqucSQLitePrefix + FromUtf16(lib.errmsg16(handle));
    if (!Resource().empty()) message += u" - " + Resource();
    const int code = handle ? lib.extended_errcode(handle) : rc;
    lib.close_v2(handle);
    throw EqucException(message, code);
  }
  FDBHandle = handle;
  try {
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
  Check(SQLiteLib().close(FDBHandle), String());
  FDBHandle = nullptr;
}

void TqucSQLiteConnection::DoExecute(const String& vSQL) {
  TqucSQLiteLib& lib = SQLiteLib();
  char* error = nullptr;
  const int rc = lib.exec(FDBHandle, StringToUtf8(vSQL).c_str(), nullptr, nullptr, &error);
  String detail = vSQL;
  if (error) {
    detail = Utf8ToString(error);
    lib.free(error);
  }
  Check(rc, detail);
}

String TqucSQLiteConnection::GetNextIDSQL(const String& vName, int32_t vStep) {
  // The name goes in as an SQL string literal, its apostrophes doubled.
  return Format(u"select max(%s)+%d", {QuotedStr(vName, u'\''), vStep});
}

Owned<TqucSQLTransaction> TqucSQLiteConnection::CreateTransaction() {
  return New<TqucSQLiteTransaction>(this);
}

bool TqucSQLiteConnection::IsDatabaseExists(const String& vName) { return FileExists(vName); }

void TqucSQLiteConnection::CreateDatabase(const String&, bool) {}

void TqucSQLiteConnection::DropDatabase(const String& vName, bool checkExists) {
  if (checkExists && !FileExists(vName)) return;
  (void)::unlink(StringToUtf8(vName).c_str());
}

void TqucSQLiteConnection::Vacuum() {
  if (GetConnected()) DoExecute(u"vacuum");
}

void TqucSQLiteConnection::Interrupt() {
  if (FDBHandle) SQLiteLib().interrupt(FDBHandle);
}

String TqucSQLiteConnection::GetVersion() {
  const char* version = SQLiteLib().libversion();
  return version ? Utf8ToString(version) : String();
}

// ---- TqucSQLiteTransaction -----------------------------------------------------------------------

TqucSQLiteConnection* TqucSQLiteTransaction::Connection() const {
  TqucSQLConnection* connection = TqucSQLTransaction::Connection();
  if (!connection) return nullptr;
  auto* typed = dynamic_cast<TqucSQLiteConnection*>(connection);
  if (!typed) throw EInvalidCast(msg::SInvalidCast);
  return typed;
}

void TqucSQLiteTransaction::Execute(const String& vSQL) {
  TqucSQLiteConnection* connection = Connection();
  if (!connection) throw EqucException(msg::SqucConnectionNotConnected);
  connection->Execute(vSQL);
}

void TqucSQLiteTransaction::DoStart() { Execute(u"BEGIN"); }

void TqucSQLiteTransaction::DoStop(TqucTransactionAction how, bool retaining) {
  Execute(how == sdaRollback ? u"ROLLBACK" : u"COMMIT");
  if (retaining) Execute(u"BEGIN");
}

Owned<TqucSQLCommand> TqucSQLiteTransaction::DoCreateCommand() { return New<TqucSQLiteCommand>(); }

int64_t TqucSQLiteTransaction::GetLastRowID() {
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
  switch (firstStorageClass) {
    case SQLITE_INTEGER: return dtInteger;
    case SQLITE_FLOAT: return dtFloat;
    case SQLITE_TEXT: return dtString;
    case SQLITE_BLOB: return dtBlob;
    default: return dtUnknown;
  }
}

void TqucSQLiteField::Load(sqlite3_stmt* statement, int index, bool correctDateTime) {
  TqucSQLiteLib& lib = SQLiteLib();
  FCorrectDateTime = correctDateTime;
  FCached = false;
  // One call into the statement (which takes the connection's lock); the value calls take none.
  sqlite3_value* value = lib.column_value(statement, index);
  FStorage = lib.value_type(value);
  switch (FStorage) {
    case SQLITE_INTEGER:
      FInteger = lib.value_int64(value);
      break;
    case SQLITE_FLOAT:
      FFloat = lib.value_double(value);
      break;
    case SQLITE_NULL:
      break;
    default: {
      const void* data = FStorage == SQLITE_BLOB ? lib.value_blob(value) : lib.value_text(value);
      const int size = lib.value_bytes(value);
      if (data && size > 0) FBytes.assign(static_cast<const char*>(data), static_cast<size_t>(size));
      else FBytes.clear();
      break;
    }
  }
}

bool TqucSQLiteField::IsDateKind() const {
  const TquDataType type = FColumn ? FColumn->DataType() : dtUnknown;
  return type == dtDate || type == dtTime || type == dtDateTime;
}

Variant TqucSQLiteField::Convert() const {
  const TquDataType type = FColumn ? FColumn->DataType() : dtUnknown;
  switch (FStorage) {
    case SQLITE_INTEGER:
      if (IsDateKind()) {
        const double days = static_cast<double>(FInteger);
        return Variant::FromDate(FCorrectDateTime ? days - qucJulianDayOffset : days);
      }
      if (FInteger >= std::numeric_limits<int32_t>::min() && FInteger <= std::numeric_limits<int32_t>::max())
        return Variant(static_cast<int32_t>(FInteger));
      return Variant(FInteger);
    case SQLITE_FLOAT:
      if (IsDateKind()) return Variant::FromDate(FCorrectDateTime ? FFloat - qucJulianDayOffset : FFloat);
      return Variant(FFloat);
    case SQLITE_NULL:
      return Variant::Null();
    case SQLITE_BLOB:
      return Variant(TBytes(FBytes.begin(), FBytes.end()));
    default:
      if (type == dtBlob) return Variant(TBytes(FBytes.begin(), FBytes.end()));
      if (IsDateKind()) {
        const String text = Utf8ToString(FBytes);
        try {
          return Variant::FromDate(ISOStrToDateTime(text, u'-', Char(0), false));
        } catch (const Exception&) {
          return Variant(text);  // no date-time: the text as it stands
        }
      }
      return Variant(Utf8ToString(FBytes));
  }
}

Variant TqucSQLiteField::GetValue() const {
  if (!FCached) {
    FValue = Convert();
    FCached = true;
  }
  return FValue;
}

void TqucSQLiteField::SetValue(const Variant& value) {
  FValue = value;
  FCached = true;
}

bool TqucSQLiteField::GetIsNull() const {
  return FCached ? FValue.IsNull() : FStorage == SQLITE_NULL;
}

bool TqucSQLiteField::TryGetAsString(String& value) const {
  if (!FCached && FStorage == SQLITE_TEXT && !IsDateKind() &&
      (!FColumn || FColumn->DataType() != dtBlob)) {
    value = Utf8ToString(FBytes);
    return true;
  }
  return TqucField::TryGetAsString(value);
}

bool TqucSQLiteField::TryGetAsInteger(int32_t& value) const {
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
  if (!FCached && FStorage == SQLITE_FLOAT && !IsDateKind()) {
    value = FFloat;
    return true;
  }
  return TqucField::TryGetAsDouble(value);
}

// ---- TqucSQLiteCommand ---------------------------------------------------------------------------

TqucSQLiteTransaction* TqucSQLiteCommand::Transaction() const {
  TqucLinksObject* link = Link();
  if (!link) return nullptr;
  auto* typed = dynamic_cast<TqucSQLiteTransaction*>(link);
  if (!typed) throw EInvalidCast(msg::SInvalidCast);
  return typed;
}

TqucSQLiteConnection* TqucSQLiteCommand::Connection() const {
  TqucSQLiteTransaction* transaction = Transaction();
  if (!transaction) return nullptr;
  TqucConnection* connection = transaction->TqucTransaction::Connection();
  if (!connection) return nullptr;
  auto* typed = dynamic_cast<TqucSQLiteConnection*>(connection);
  if (!typed) throw EInvalidCast(msg::SInvalidCast);
  return typed;
}

sqlite3* TqucSQLiteCommand::Handle() const {
  TqucSQLiteConnection* connection = Connection();
  if (!connection || !connection->DBHandle()) throw EqucException(msg::SqucConnectionNotConnected);
  return connection->DBHandle();
}

int64_t TqucSQLiteCommand::GetLastRowID() {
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
  String message = msg::SqucSQLitePrefix + FromUtf16(lib.errmsg16(db));
  int code = db ? lib.extended_errcode(db) : resultCode;
  if (code == SQLITE_OK) code = resultCode;
  if (FStatment) {
    const String first = message;
    const int finalized = lib.finalize(FStatment);
    FStatment = nullptr;
    if (finalized != SQLITE_OK) {
      const String after = msg::SqucSQLitePrefix + FromUtf16(lib.errmsg16(db));
      if (after != first) message += u" - " + FromUtf16(lib.errmsg16(db));
    }
  }
  throw EqucException(message, code);
}

void TqucSQLiteCommand::DoParse() {
  TqucSQLCommand::DoParse();
}

void TqucSQLiteCommand::DoPrepare() {
  FLastStepResult = 0;
  sqlite3* db = Handle();
  const String sql = GetProcessedSQL();
  sqlite3_stmt* statement = nullptr;
  const int rc = SQLiteLib().prepare16_v2(db, sql.data(), static_cast<int>(sql.size() * sizeof(Char)),
                                          &statement, &FTail);
  FStatment = statement;
  FNeedsReset = false;
  Check(rc);
}

void TqucSQLiteCommand::BindParams() {
  TqucSQLiteLib& lib = SQLiteLib();
  auto* binds = static_cast<TqucSQLiteBinds*>(Binds());
  const TListIndex count = binds->Count();
  for (TListIndex i = 0; i < count; ++i) {
    TqucSQLiteBind* bind = binds->GetItem(i);
    const int index = static_cast<int>(i) + 1;
    TqucParam* param = bind->Param();
    auto* held = param && param->HoldsValue() ? static_cast<TqucVariantParam*>(param) : nullptr;
    if (auto* sqliteParam = dynamic_cast<TqucSQLiteParam*>(held)) {
      if (const String* text = sqliteParam->HeldText()) {
        const std::string& utf8 = bind->FillBuffer(*text);
        Check(utf8.empty() ? lib.bind_null(FStatment, index)
                           : lib.bind_text(FStatment, index, utf8.data(), static_cast<int>(utf8.size()),
                                           SQLITE_STATIC));
        continue;
      }
    }
    const Variant value = held ? Variant() : (param ? param->GetValue() : Variant());
    const Variant& v = held ? held->ValueRef() : value;
    int rc;
    switch (v.VarType()) {
      case varEmpty:
      case varNull:
        rc = lib.bind_null(FStatment, index);
        break;
      case varInteger:
        rc = lib.bind_int(FStatment, index, v.AsInteger());
        break;
      case varDouble:
        rc = lib.bind_double(FStatment, index, v.AsDouble());
        break;
      case varCurrency:
        rc = lib.bind_double(FStatment, index, v.AsCurrency().ToDouble());
        break;
      case varDate: {
        TqucSQLiteConnection* connection = Connection();
        const bool correct = connection && connection->CorrectDateTime();
        rc = lib.bind_double(FStatment, index, v.AsDateTime() + (correct ? qucJulianDayOffset : 0.0));
        break;
      }
      case varBoolean:
        rc = lib.bind_int(FStatment, index, v.AsBoolean() ? 1 : 0);
        break;
      case varInt64:
        rc = lib.bind_int64(FStatment, index, v.AsInt64());
        break;
      case varByteArray: {
        TBytes& bytes = bind->Bytes();
        bytes = v.AsBytes();
        rc = bytes.empty() ? lib.bind_null(FStatment, index)
                           : lib.bind_blob(FStatment, index, bytes.data(), static_cast<int>(bytes.size()),
                                           SQLITE_STATIC);
        break;
      }
      default: {
        const std::string& text = bind->FillBuffer(v.AsString());
        rc = text.empty() ? lib.bind_null(FStatment, index)
                          : lib.bind_text(FStatment, index, text.data(), static_cast<int>(text.size()),
                                          SQLITE_STATIC);
        break;
      }
    }
    Check(rc);
  }
}

void TqucSQLiteCommand::DoExecute() {
  TqucSQLiteLib& lib = SQLiteLib();
  if (!FStatment) {  // a text without a statement (blanks, comments)
    HitDone();
    return;
  }
  if (FNeedsReset) {
    FNeedsReset = false;
    Check(lib.reset(FStatment));
  }
  BindParams();
  FNeedsReset = true;
  FLastStepResult = lib.step(FStatment);
  if (FLastStepResult == SQLITE_DONE) {
    HitDone();
    FNeedsReset = false;
    Check(lib.reset(FStatment));
  }
}

void TqucSQLiteCommand::DoNext() {
  TqucSQLiteLib& lib = SQLiteLib();
  if (!Ready()) {
    if (!FStatment) {
      HitDone();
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
      if (Ready()) BuildColumns();
      ReadRow();
      break;
    case SQLITE_DONE:
      if (!Done()) {
        HitDone();
        FNeedsReset = false;
        Check(lib.reset(FStatment));
      }
      break;
    default:
      Check(FLastStepResult);
  }
}

void TqucSQLiteCommand::DoClose() {
  if (!FStatment) return;
  const int rc = SQLiteLib().finalize(FStatment);
  FStatment = nullptr;
  if (rc != SQLITE_OK) {
    TqucSQLiteConnection* connection = Connection();
    if (connection && connection->DBHandle()) connection->RaiseError(String());
  }
}

void TqucSQLiteCommand::BuildColumns() {
  TqucSQLiteLib& lib = SQLiteLib();
  const int count = lib.column_count(FStatment);
  if (count == 0) return;
  FRowFields.clear();
  FRowFieldsOf = nullptr;
  FFields.reset();  // its fields refer to the columns about to go
  FColumns->Clear();
  for (int i = 0; i < count; ++i) {
    const String name = UnquoteStr(FromUtf16(lib.column_name16(FStatment, i)), u"");
    const String decl = FromUtf16(lib.column_decltype16(FStatment, i));
    TqucColumn* column = FColumns->Add(name, qucSQLiteDataType(decl, lib.column_type(FStatment, i)));
    column->SetMetaType(decl);
  }
  TqucSQLiteConnection* connection = Connection();
  FCorrectDateTime = connection && connection->CorrectDateTime();
  Owned<TqucFields> fields = CreateFields(FColumns.get());
  for (TqucColumn* column : *FColumns) {
    auto* field = dynamic_cast<TqucSQLiteField*>(fields->Add(column));
    if (!field) throw EqucException(msg::SqucFieldsIsNil);
    FRowFields.push_back(field);
  }
  FRowFieldsOf = fields.get();
  SetFields(std::move(fields));
}

void TqucSQLiteCommand::ReadRow() {
  if (FRowFields.empty()) return;
  if (FFields.get() != FRowFieldsOf) {
    // The list was replaced from outside: make the row's list again.
    FRowFieldsOf = nullptr;
    Owned<TqucFields> fields = CreateFields(FColumns.get());
    FRowFields.clear();
    for (TqucColumn* column : *FColumns) FRowFields.push_back(static_cast<TqucSQLiteField*>(fields->Add(column)));
    FRowFieldsOf = fields.get();
    SetFields(std::move(fields));
  }
  const int count = static_cast<int>(FRowFields.size());
  for (int i = 0; i < count; ++i) FRowFields[i]->Load(FStatment, i, FCorrectDateTime);
}

}  // namespace vantrel

namespace vantrel {

const std::string& TqucSQLiteBind::FillBuffer(StringView text) {
  std::string& out = FBuffer;
  out.clear();
  out.reserve(text.size() * 3);
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = text[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // a lone surrogate
    }
    if (c < 0x800) {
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

}  // namespace vantrel
