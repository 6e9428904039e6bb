// qucFirebird: the Firebird engine over the client library (qucFBHeader.h, loaded at run time by
// the first connection).
//
//   TqucFBConnection    attaches with a database parameter block (qucFBUtils.h); engine name
//                       "FirebirdSQL"; only SQL dialect 3 databases (another dialect raises
//                       EFBError -1 after detaching again)
//                       Execute on the connection runs its statement in a short transaction of
//                       its own (the server runs none outside a transaction)
//   TqucFBTransaction   several independent transactions per connection, each with its own
//                       parameter block built from its Params lines
//   TqucFBCommand       DSQL statements: "?Name" markers become descriptor slots (a name used
//                       twice fills both); selects fetch one row per Next; a procedure's output
//                       row is the one row; Cursor names the cursor of a select
//   TqucFBParam(s), TqucFBField(s), TqucFBBinds   values in XSQLVAR entries (TqucSQLVAR)
//
// Errors (qucFBClasses.h): every failed client call raises EFBError (or EFBExceptionError,
// EFBRoleError); the engine's own refusals raise EFBClientError before anything is sent. A
// failure that says the connection to the server is lost (335544741; on the connection's own
// calls also 335544726 and 335544727) closes the connection while the error is raised.
//
// Nothing reaches SQL text from outside as code: CREATE and DROP DATABASE double the single quotes
// of their path, user and password and take a character set of letters, digits and "_" only;
// SetVariable passes its name and value as parameters.
//
// A connection, its transactions and their commands are used by one thread at a time.
#pragma once

#include <cstdint>

#include "database/qucFBClasses.h"
#include "database/qucSQL.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SqucFBEngineName = u"FirebirdSQL";
inline constexpr const char16_t* SqucFBTitle = u"FirebirdSQL Database";
inline constexpr const char16_t* SqucFBDialect = u"This database not dialect 3, other dialects not supported";
inline constexpr const char16_t* SqucFBNulInStatement = u"A statement holds a NUL character";
inline constexpr const char16_t* SqucFBBadCharacterSet =
    u"A character set name holds only letters, digits and \"_\": ";
}  // namespace msg

enum TFBErrorHandle { eonExecute, eonDisconnect };
using TFBErrorHandles = TSet<TFBErrorHandle, 8>;

class TqucFBTransaction;

class TqucFBConnection : public TqucSQLConnection {
 public:
  static String ClassEngineName() { return msg::SqucFBEngineName; }
  static TqucCapabilities ClassCapabilities() {
    return {ccDB, ccAlias, ccPath, ccCreate, ccSQL, ccNetwork, ccTransaction, ccMultiTransaction};
  }
  TqucConnectionClass ClassRef() const override { return ConnectionClassOf<TqucFBConnection>(); }

  isc_db_handle Handle() const { return FHandle; }
  isc_db_handle* HandlePtr() { return &FHandle; }
  const String& CharacterSet() const { return FCharacterSet; }
  void SetCharacterSet(const String& value) { FCharacterSet = value; }
  TFBErrorHandles ErrorHandles() const { return FErrorHandles; }
  void SetErrorHandles(TFBErrorHandles value) { FErrorHandles = value; }

  Owned<TqucSQLTransaction> CreateTransaction() override;
  // Attaches to the database: true when that works, false when the server cannot open the file;
  // any other refusal (a wrong login, a server that is down) is raised.
  bool IsDatabaseExists(const String& vName) override;
  void CreateDatabase(const String& vName, bool checkExists) override;
  // Attaches and drops the database (isc_drop_database).
  void DropDatabase(const String& vName, bool checkExists) override;
  using TqucSQLConnection::CreateDatabase;
  using TqucSQLConnection::DropDatabase;
  using TqucSQLConnection::IsDatabaseExists;
  String GetExtension() const override { return u".fdb"; }

  String GetVersion();
  bool IsReadOnly();
  int32_t GetDialect();
  // RDB$SET_CONTEXT('USER_TRANSACTION', name, value) in a short transaction of its own.
  void SetVariable(const String& vName, const String& vData);

  // The error check of the connection's own calls (see the file comment).
  TISCStatus Check(TISCStatus result, const TStatusVector& status, bool raise);
  // The parameter lines an attach sends (Params completed with the login, role and character set).
  Owned<TStringList> AttachParams() const;

 protected:
  void DoInit() override;
  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() const override { return FHandle != 0; }
  void DoExecute(const String& vSQL) override;

 private:
  TBytes DatabaseInfo(uint8_t item);
  // The option lines of CREATE and DROP DATABASE.
  String DatabaseOptions() const;

  TFBErrorHandles FErrorHandles{eonExecute, eonDisconnect};
  isc_db_handle FHandle = 0;
  String FCharacterSet = u"UTF8";
};

class TqucFBTransaction : public TqucSQLTransaction {
 public:
  using TqucSQLTransaction::TqucSQLTransaction;

  TqucFBConnection* Connection() const;
  isc_tr_handle Handle() const { return FHandle; }
  isc_tr_handle* HandlePtr() { return &FHandle; }
  const TBytes& TPB() const { return FTPB; }
  // The connection ended: the server has ended this transaction with it.
  void ForgetHandle() { FHandle = 0; }

  void Execute(const String& vSQL) override;
  TISCStatus Check(TISCStatus result, const TStatusVector& status, bool raise);

 protected:
  bool GetActive() const override { return FHandle != 0; }
  void DoStart() override;
  void DoStop(TqucTransactionAction how, bool retaining) override;
  Owned<TqucSQLCommand> DoCreateCommand() override;

 private:
  isc_tr_handle FHandle = 0;
  TBytes FTPB;
};

// ---- values ----------------------------------------------------------------------------------------

// The accessors of a field or parameter routed to its TqucSQLVAR.
template <class Base>
class TqucFBValue : public Base {
 public:
  using Base::Base;
  TqucSQLVAR* SQLVAR() const { return FSQLVAR.get(); }

  Variant GetValue() const override { return FSQLVAR->AsVariant(); }
  void SetValue(const Variant& value) override { FSQLVAR->SetAsVariant(value); }
  String GetAsText() const override { return FSQLVAR->AsText(); }
  void SetAsText(const String& value) override { FSQLVAR->SetAsText(value); }
  String GetAsString() const override { return FSQLVAR->AsString(); }
  void SetAsString(const String& value) override {
    if (value.empty())
      FSQLVAR->SetIsNull(true);
    else
      FSQLVAR->SetAsString(value);
  }
  int32_t GetAsInteger() const override { return FSQLVAR->AsInteger(); }
  void SetAsInteger(int32_t value) override { FSQLVAR->SetAsInteger(value); }
  int64_t GetAsInt64() const override { return FSQLVAR->AsInt64(); }
  void SetAsInt64(int64_t value) override { FSQLVAR->SetAsInt64(value); }
  double GetAsDouble() const override { return FSQLVAR->AsDouble(); }
  void SetAsDouble(double value) override { FSQLVAR->SetAsDouble(value); }
  bool GetAsBoolean() const override { return FSQLVAR->AsBoolean(); }
  void SetAsBoolean(bool value) override { FSQLVAR->SetAsBoolean(value); }
  Currency GetAsCurrency() const override { return FSQLVAR->AsCurrency(); }
  void SetAsCurrency(Currency value) override { FSQLVAR->SetAsCurrency(value); }
  TDateTime GetAsDate() const override { return FSQLVAR->AsDateTime(); }
  TDateTime GetAsDateTime() const override { return FSQLVAR->AsDateTime(); }
  TDateTime GetAsTime() const override { return FSQLVAR->AsDateTime(); }
  void SetAsDate(TDateTime value) override { FSQLVAR->SetAsDate(value); }
  void SetAsDateTime(TDateTime value) override { FSQLVAR->SetAsDateTime(value); }
  void SetAsTime(TDateTime value) override { FSQLVAR->SetAsTime(value); }
  TBytes GetAsBytes() const override { return FSQLVAR->AsBytes(); }
  bool GetIsNull() const override { return FSQLVAR->IsNull(); }
  void SetNull(bool flag) override { FSQLVAR->SetIsNull(flag); }

  // The guarded reads of the field base go through these: the wrapper's conversions and errors.
  bool TryGetAsString(String& value) const override { return (value = FSQLVAR->AsString(), true); }
  bool TryGetAsInteger(int32_t& value) const override { return (value = FSQLVAR->AsInteger(), true); }
  bool TryGetAsInt64(int64_t& value) const override { return (value = FSQLVAR->AsInt64(), true); }
  bool TryGetAsDouble(double& value) const override { return (value = FSQLVAR->AsDouble(), true); }
  bool TryGetAsCurrency(Currency& value) const override { return (value = FSQLVAR->AsCurrency(), true); }
  bool TryGetAsDateTime(TDateTime& value) const override { return (value = FSQLVAR->AsDateTime(), true); }
  bool TryGetAsBytes(TBytes& value) const override { return (value = FSQLVAR->AsBytes(), true); }

 protected:
  Owned<TqucSQLVAR> FSQLVAR = New<TqucSQLVAR>();
};

class TqucFBParam : public TqucFBValue<TqucParam> {
 public:
  TqucFBParam();
  ~TqucFBParam() override;
  void SetAsBytes(const TBytes& value) override { FSQLVAR->SetAsBytes(value); }
  TXSQLVAR& XSQLVAR() { return FXSQLVAR; }

 private:
  TXSQLVAR FXSQLVAR{};
};

class TqucFBParams : public TqucParams {
 public:
  ~TqucFBParams() override;
  TqucFBParam* GetItem(TListIndex index) const { return static_cast<TqucFBParam*>(Items(index)); }

 protected:
  Owned<TqucParam> CreateParam() override { return New<TqucFBParam>(); }
};

class TqucFBField : public TqucFBValue<TqucField> {
 public:
  using TqucFBValue<TqucField>::TqucFBValue;
  ~TqucFBField() override;
};

class TqucFBFields : public TqucFields {
 public:
  using TqucFields::TqucFields;
  ~TqucFBFields() override;
  void BeforeDestruction() noexcept override;
  TqucFBField* GetItem(TListIndex index) const { return static_cast<TqucFBField*>(Items(index)); }
  TXSQLDA*& SQLDA() { return FSQLDA; }
  // Empties the list and frees the descriptor with its value buffers.
  void Clear() override;
  void Detach();

 protected:
  Owned<TqucField> DoCreateField(TqucColumn* column) override { return New<TqucFBField>(column); }

 private:
  TXSQLDA* FSQLDA = nullptr;
};

class TqucFBBinds : public TqucBinds {
 public:
  ~TqucFBBinds() override;
  void BeforeDestruction() noexcept override;
  TXSQLDA*& SQLDA() { return FSQLDA; }
  // Frees the descriptor (the entries' buffers belong to the parameters).
  void FreeSQLDA();

 private:
  TXSQLDA* FSQLDA = nullptr;
};

// ---- commands ----------------------------------------------------------------------------------------

class TqucCustomFBCommand : public TqucSQLCommand {
 public:
  TqucFBConnection* Connection() const;
  TqucFBTransaction* Transaction() const;
  void SetTransaction(TqucFBTransaction* value) { SetLink(value); }
};

class TqucFBCommand : public TqucCustomFBCommand {
 public:
  void BeforeDestruction() noexcept override;

  isc_stmt_handle Handle() const { return FHandle; }
  TFBDSQLTypes SQLType() const { return FSQLType; }
  const String& Cursor() const { return FCursor; }
  // "Command is active/opened" while active.
  void SetCursor(const String& value);
  TqucFBFields* FBFields() const { return static_cast<TqucFBFields*>(Fields()); }
  TqucFBParams* FBParams() const { return static_cast<TqucFBParams*>(Params()); }
  // Runs the text at once on the command's transaction (the command's statement is untouched).
  void RunSQL(const String& vSQL);
  // Rows of the last statement: a select's fetched rows, an insert's, update's or delete's
  // changes; -1 when not prepared or for any other statement.
  int32_t GetRowsChanged() override;

  // The error check of the command's calls: the transaction's when there is one.
  TISCStatus Check(TISCStatus result, const TStatusVector& status, bool raise);

 protected:
  bool GetActive() const override { return FActive; }
  void DoSetActive(bool value) override;
  void DoPrepare() override;
  void DoUnprepare() override;
  void DoExecute() override;
  void DoNext() override;
  void DoClose() override;
  Owned<TqucFields> CreateFields(TqucColumns* columns) override { return New<TqucFBFields>(columns); }
  Owned<TqucParams> CreateParams() override { return New<TqucFBParams>(); }
  Owned<TqucBinds> CreateBinds() override { return New<TqucFBBinds>(); }

 private:
  void ReleaseStatement();
  void Describe();
  TqucFBBinds* FBBinds() const { return static_cast<TqucFBBinds*>(Binds()); }

  isc_stmt_handle FHandle = 0;
  bool FActive = false;
  String FCursor;
  TFBDSQLTypes FSQLType = SQLUnknown;
  TXSQLDA* FInput = nullptr;  // the input descriptor of the last execution (freed at once)
};

}  // namespace vantrel
