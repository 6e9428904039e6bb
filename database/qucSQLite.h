// qucSQLite: the SQLite engine of the database layer.
//
//   TqucSQLiteConnection   opens a database file (creating it with AutoCreate) and sends its
//                          PRAGMAs; engine name "SQLite"; transactions emulate nesting
//   TqucSQLiteTransaction  "BEGIN", "COMMIT", "ROLLBACK"
//   TqucSQLiteCommand      compiles the processed text, binds "?" markers by position, steps rows
//   TqucSQLiteParam(s), TqucSQLiteField(s), TqucSQLiteBind(s)
//
// Errors: EqucException "sqlite: " + the library's message (+ " - " + a detail), with SQLite's
// extended result code in Code() (SQLITE_BUSY, SQLITE_CONSTRAINT_UNIQUE, ...).
//
// Text: statements are compiled from UTF-16 (no conversion on our side); text parameters are
// encoded to UTF-8 into a buffer each bind keeps (the database holds UTF-8, so the library
// copies and converts nothing); values are read as UTF-8 and converted when a field is read.
//
// Rows: the field list made at the first row of an execution is refilled by every later row of
// it (field pointers stay valid for the whole result); a field keeps the row's raw value and
// converts it when it is read. Integers are read as 64 bits (a value within 32 bits reads back as
// a 32-bit integer variant). A column's data type comes from its declared type ("date" dtDate,
// "datetime" and "timestamp" dtDateTime, "blob" dtBlob, then SQLite's affinity rules), and from
// the first row's storage class only for expressions and undeclared or numeric-affinity columns.
// Date kinds read INTEGER and FLOAT values as date-time numbers (minus 2415018.5 with
// CorrectDateTime, exactly) and TEXT values as ISO date-times (the text itself when it is none).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "database/qucSQL.h"
#include "database/qucSQLiteHeader.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SqucSQLitePrefix = u"sqlite: ";
inline constexpr const char16_t* SqucDatabaseNotExist = u"Database not exist: ";
inline constexpr const char16_t* SqucSetExclusive = u"You can not set Exclusive when Transaction active";
inline constexpr const char16_t* SqucSetJournalMode = u"You can not set JournalMode when Transaction active";
inline constexpr const char16_t* SqucSetReadCommited =
    u"You can not set ReadCommited when Transaction active";
inline constexpr const char16_t* SqucSetTempStore = u"You can not set TempStore when Transaction active";
inline constexpr const char16_t* SqucSQLiteTitle = u"SQLite Database";
inline constexpr const char16_t* SqucSetBusyTimeout = u"Busy time-out must not be negative";
}  // namespace msg

enum TqucJournalMode { jrmDefault, jrmDelete, jrmTruncate, jrmPersist, jrmMemory, jrmWal, jrmOff };
enum TqucSynchronous { syncDefault, syncOFF, syncNormal, syncFull };
enum TqucTempStore { tmpDefault, tmpFile, tmpMemory };

// How long a statement waits for another connection's lock before it fails with SQLITE_BUSY.
inline constexpr int32_t qucDefaultBusyTimeout = 5000;  // milliseconds

// Days between 1899-12-30 (date-time 0) and the Julian day number 0.
inline constexpr double qucJulianDayOffset = 2415018.5;

class TqucSQLiteTransaction;
class TqucSQLiteField;

class TqucSQLiteConnection : public TqucSQLConnection {
 public:
  static String ClassEngineName() { return u"SQLite"; }
  static TqucCapabilities ClassCapabilities() {
    return {ccDB, ccPath, ccCreate, ccDrop, ccSQL, ccTransaction};
  }
  TqucConnectionClass ClassRef() const override { return ConnectionClassOf<TqucSQLiteConnection>(); }
  // A connection freed while a statement of it is still open closes in the library's deferred
  // mode: the handle goes once the last statement is finalized, nothing leaks.
  void BeforeDestruction() noexcept override;

  sqlite3* DBHandle() const { return FDBHandle; }
  bool CorrectDateTime() const { return FCorrectDateTime; }
  void SetCorrectDateTime(bool value) { FCorrectDateTime = value; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool value);
  TqucJournalMode JournalMode() const { return FJournalMode; }
  void SetJournalMode(TqucJournalMode value);
  bool ReadCommited() const { return FReadCommited; }
  void SetReadCommited(bool value);
  TqucSynchronous Synchronous() const { return FSynchronous; }
  void SetSynchronous(TqucSynchronous value) { FSynchronous = value; }
  TqucTempStore TempStore() const { return FTempStore; }
  void SetTempStore(TqucTempStore value);
  bool AutoCreate() const { return FAutoCreate; }
  void SetAutoCreate(bool value) { FAutoCreate = value; }
  // Milliseconds a statement waits for a lock held by another connection or process before it
  // fails with SQLITE_BUSY (0: fails at once); 5 s by default. Applied when the connection opens
  // and at once while it is open; a negative value raises "Busy time-out must not be negative".
  int32_t BusyTimeout() const { return FBusyTimeout; }
  void SetBusyTimeout(int32_t value);

  // False while connected when SQLite holds no transaction (autocommit mode).
  bool EngineInTransaction() const override;
  // After a failure: when the start counts say a transaction is open but SQLite ended it itself
  // (a full disk, an I/O error, no memory, an OR ROLLBACK conflict), resets the counts.
  void SyncStarts();

  Owned<TqucSQLTransaction> CreateTransaction() override;
  bool IsDatabaseExists(const String& vName) override;
  // Does nothing: a database file comes into being when a connection with AutoCreate opens it.
  void CreateDatabase(const String& vName, bool checkExists) override;
  void DropDatabase(const String& vName, bool checkExists) override;
  using TqucSQLConnection::CreateDatabase;
  using TqucSQLConnection::DropDatabase;
  using TqucSQLConnection::IsDatabaseExists;
  // "vacuum" when connected, else nothing.
  void Vacuum() override;
  String GetExtension() const override { return u".sqlite"; }

  // Aborts the statement running on this connection (callable from another thread).
  void Interrupt();
  String GetVersion();

  // "sqlite: " + the connection's message (+ " - " + detail) with the extended result code.
  [[noreturn]] void RaiseError(const String& detail);
  void Check(int resultCode, const String& detail) {
    if (resultCode != SQLITE_OK) RaiseError(detail);
  }

 protected:
  void DoInit() override;
  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() const override { return FDBHandle != nullptr; }
  // "select max('<name>')+<step>" (the name as a literal, apostrophes doubled): SQLite has no
  // sequences, so the answer is the step itself.
  String GetNextIDSQL(const String& vName, int32_t vStep) override;
  void DoExecute(const String& vSQL) override;
  // The busy time-out goes to the clone too.
  void DoClone(TqucSQLConnection* vConnection) override;
  virtual void ApplyPragmas();

 private:
  sqlite3* FDBHandle = nullptr;
  bool FCorrectDateTime = true;
  bool FExclusive = false;
  TqucJournalMode FJournalMode = jrmDefault;
  bool FReadCommited = false;
  TqucSynchronous FSynchronous = syncDefault;
  TqucTempStore FTempStore = tmpDefault;
  bool FAutoCreate = true;
  int32_t FBusyTimeout = qucDefaultBusyTimeout;
};

class TqucSQLiteTransaction : public TqucSQLTransaction {
 public:
  using TqucSQLTransaction::TqucSQLTransaction;

  TqucSQLiteConnection* Connection() const;
  // Through the connection, without a command and without requiring an active transaction;
  // "Connection is not connected" while it is closed.
  void Execute(const String& vSQL) override;
  using TqucSQLTransaction::Execute;
  // Both require an active transaction; 0 on a closed connection.
  int64_t GetLastRowID();
  int32_t GetRowsChanged();
  // Starts with "BEGIN IMMEDIATE": the database's write lock is taken at the start (waiting up
  // to the connection's busy time-out, then SQLITE_BUSY "database is locked"), so no other
  // connection or process can write until the transaction ends. Off: "BEGIN" (deferred).
  bool Immediate() const { return FImmediate; }
  void SetImmediate(bool value) { FImmediate = value; }

 protected:
  void DoStart() override;
  void DoStop(TqucTransactionAction how, bool retaining) override;
  Owned<TqucSQLCommand> DoCreateCommand() override;

 private:
  bool FImmediate = false;
};

// A parameter that keeps a text, integer or double set through its typed setters apart from a
// variant: setting a new text of no greater length reuses the memory, and binding reads the value
// without a copy or a conversion. Any other value is kept as a variant.
class TqucSQLiteParam : public TqucVariantParam {
 public:
  Variant GetValue() const override;
  void SetValue(const Variant& value) override {
    FHeld = THeld::hvNone;
    FValue = value;
  }
  void SetAsString(const String& value) override {
    FText = value;
    Hold(THeld::hvText);
  }
  void SetAsInteger(int32_t value) override {
    FInt = value;
    Hold(THeld::hvInt32);
  }
  void SetAsInt64(int64_t value) override {
    FInt = value;
    Hold(THeld::hvInt64);
  }
  void SetAsDouble(double value) override {
    FReal = value;
    Hold(THeld::hvDouble);
  }
  bool GetIsNull() const override { return FHeld == THeld::hvNone && FValue.IsNull(); }
  void SetNull(bool flag) override {
    FHeld = THeld::hvNone;
    TqucVariantParam::SetNull(flag);
  }
  [[nodiscard]] bool TryGetAsString(String& value) const override {
    if (FHeld == THeld::hvRawText) {
      value = Utf8ToString(FBytes);
      return true;
    }
    if (FHeld != THeld::hvText) return TqucVariantParam::TryGetAsString(value);
    value = FText;
    return true;
  }
  THeld Held() const override { return {FHeld, &FText, FInt, FReal, &FBytes}; }

  // Bytes as the database stores them, bound as TEXT (as they stand: no conversion, invalid
  // UTF-8 kept) or as a BLOB; a length of 0 binds an empty value, not NULL.
  void SetAsRawText(std::string_view bytes) {
    FBytes.assign(bytes.data(), bytes.size());
    Hold(THeld::hvRawText);
  }
  void SetAsRawBlob(std::string_view bytes) {
    FBytes.assign(bytes.data(), bytes.size());
    Hold(THeld::hvRawBlob);
  }
  // The field's value exactly as stored: its storage class and contents (NULL, 64-bit integer,
  // double, TEXT or BLOB bytes).
  void SetAsStored(const TqucSQLiteField& field);

 private:
  void Hold(THeld::TKind kind) {
    FHeld = kind;
    FValue = Variant();
  }

  THeld::TKind FHeld = THeld::hvNone;
  String FText;
  int64_t FInt = 0;
  double FReal = 0;
  std::string FBytes;
};

class TqucSQLiteParams : public TqucParams {
 public:
  ~TqucSQLiteParams() override;

 protected:
  Owned<TqucParam> CreateParam() override { return New<TqucSQLiteParam>(); }
};

// A value of the current row: the raw value as the library gave it, converted when read.
class TqucSQLiteField : public TqucField {
 public:
  using TqucField::TqucField;

  // Takes the value of column `index` of the statement's current row.
  void Load(sqlite3_stmt* statement, int index, bool correctDateTime);

  Variant GetValue() const override;
  void SetValue(const Variant& value) override;
  bool GetIsNull() const override;
  void SetNull(bool) override { SetValue(Variant::Null()); }
  [[nodiscard]] bool TryGetAsString(String& value) const override;
  [[nodiscard]] bool TryGetAsInteger(int32_t& value) const override;
  [[nodiscard]] bool TryGetAsInt64(int64_t& value) const override;
  [[nodiscard]] bool TryGetAsDouble(double& value) const override;

  // The value as the library gave it: its storage class (SQLITE_INTEGER, ...) and raw contents
  // (RawBytes: the stored bytes of a TEXT or BLOB, empty for a '' or zero-length BLOB, which keep
  // their storage class; TqucSQLiteParam::SetAsStored binds them back as they are).
  int Storage() const { return FStorage; }
  int64_t RawInteger() const { return FInteger; }
  double RawFloat() const { return FFloat; }
  const std::string& RawBytes() const { return FBytes; }

 private:
  Variant Convert() const;
  bool IsDateKind() const;

  int FStorage = SQLITE_NULL;
  int64_t FInteger = 0;
  double FFloat = 0;
  std::string FBytes;  // TEXT (UTF-8) or BLOB
  bool FCorrectDateTime = false;
  mutable bool FCached = false;
  mutable Variant FValue;
};

class TqucSQLiteFields : public TqucFields {
 public:
  using TqucFields::TqucFields;
  ~TqucSQLiteFields() override;

 protected:
  Owned<TqucField> DoCreateField(TqucColumn* column) override { return New<TqucSQLiteField>(column); }
};

// One marker: keeps the text it bound (UTF-8, in a buffer reused from one execution to the next)
// until the next execution.
class TqucSQLiteBind : public TqucBind {
 public:
  // The text's UTF-8 form in the buffer (lone surrogates become U+FFFD).
  virtual const std::string& FillBuffer(StringView text);
  // The bytes as they stand, copied into the same buffer.
  const std::string& FillRaw(const std::string& bytes) {
    FBuffer.assign(bytes);
    return FBuffer;
  }
  void FreeBuffer() { std::string().swap(FBuffer); }
  bool HasBuffer() const { return !FBuffer.empty(); }
  const std::string& Buffer() const { return FBuffer; }
  TBytes& Bytes() { return FBytes; }

 private:
  std::string FBuffer;
  TBytes FBytes;
};

class TqucSQLiteBinds : public TqucBinds {
 public:
  ~TqucSQLiteBinds() override;
  TqucSQLiteBind* GetItem(TListIndex index) const {
    return static_cast<TqucSQLiteBind*>(TqucBinds::GetItem(index));
  }

 protected:
  Owned<TqucBind> CreateBind() override { return New<TqucSQLiteBind>(); }
};

class TqucSQLiteCommand : public TqucSQLCommand {
 public:
  TqucSQLiteConnection* Connection() const;
  TqucSQLiteTransaction* Transaction() const;
  sqlite3_stmt* Statment() const { return FStatment; }
  int LastStepResult() const { return FLastStepResult; }

  int64_t GetLastRowID() override;
  int32_t GetRowsChanged() override;

 protected:
  bool GetActive() const override { return FStatment != nullptr; }
  void DoParse() override;
  void DoPrepare() override;
  void DoExecute() override;
  void DoNext() override;
  void DoClose() override;
  Owned<TqucFields> CreateFields(TqucColumns* columns) override { return New<TqucSQLiteFields>(columns); }
  Owned<TqucParams> CreateParams() override { return New<TqucSQLiteParams>(); }
  Owned<TqucBinds> CreateBinds() override { return New<TqucSQLiteBinds>(); }

 private:
  sqlite3* Handle() const;
  // Passes SQLITE_OK; otherwise finalizes the statement (it is compiled again at the next
  // execution) and raises.
  void Check(int resultCode);
  // Compiles the statement of FText that starts at `at` (none when only blanks and comments are
  // left); FTailAt is where the next one starts.
  void PrepareAt(size_t at);
  // A text of several statements: runs every statement before the last (their rows are
  // skipped) and leaves the last one compiled in FStatment, with FBindAt its first bind.
  void RunLeadingStatements();
  void BindParams();
  void BuildColumns();
  // Whether the columns built for the last run fit the statement's first row now.
  bool SameColumns(int count) const;
  void ReadRow();

  sqlite3_stmt* FStatment = nullptr;
  String FText;            // the processed text compiled
  size_t FTailAt = 0;      // where the text after FStatment's statement starts
  TListIndex FBindAt = 0;  // the bind of FStatment's first marker
  bool FSeveral = false;   // the text holds more than one statement
  bool FLeadRun = false;   // FStatment is a later statement of the text, not its first
  bool FLost = false;      // the statement was finalized after an error
  int FLastStepResult = 0;
  bool FNeedsReset = false;                  // the statement has stepped since it was last rewound
  bool FCorrectDateTime = true;              // the connection's setting, taken at the first row
  std::vector<TqucSQLiteField*> FRowFields;  // the fields of FFields in column order
  const TqucFields* FRowFieldsOf = nullptr;
};

// The data type of a result column from its declared type, or from the first row's storage class
// where the declared type does not settle it.
TquDataType qucSQLiteDataType(StringView declaredType, int firstStorageClass);

}  // namespace vantrel
