// qucConnections: the abstract connection, transaction and command of the database layer.
//
// An engine derives its connection from TqucConnection (through TqucSQLConnection, qucSQL.h), its
// transaction from TqucTransaction and its command from TqucCommand, and fills in the hooks.
//
// Ownership: a connection owns neither its transactions nor their commands, a transaction neither
// its commands nor its connection. Whoever creates them frees them, in any order: each side
// detaches itself from the other when it is freed.
//
// Transactions and nesting: with sbhEmulate (an engine with transactions but not several
// independent ones per connection) starts are counted on the connection; only the outermost
// start and the stop that brings the count back to 0 reach the engine, and a rollback asked for
// at an inner level of the same transaction object wins over a later commit. A stop on an
// inactive transaction of a non-strict connection does nothing (the counts never go below 0).
// An engine that can end a transaction by itself (SQLite on a full disk, an I/O error or an
// "OR ROLLBACK" conflict) says so through EngineInTransaction: a stop that fails while the engine
// holds no transaction resets every count of the connection (a rollback then counts as done, a
// commit still raises), and the engine resets them after a failed statement (ResetStarts). A
// disconnect resets them too.
//
// After a failure, qucRollbackAfterFailure rolls back and raises the failure again; a rollback
// that fails too is attached to it as its cause instead of replacing it.
//
// Connect raises "Connection is not connected" when the engine's DoConnect leaves the connection
// closed without raising.
//
// Nothing here takes a lock: a connection, its transactions and their commands are used by one
// thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <typeinfo>

#include "database/qucCommons.h"
#include "platform/StringList.h"

namespace vantrel {

enum TqucCapability {
  ccDB,
  ccAlias,
  ccPath,
  ccCreate,
  ccDrop,
  ccSQL,
  ccNetwork,
  ccBrowse,
  ccStrict,
  ccTransaction,
  ccMultiTransaction
};
using TqucCapabilities = TSet<TqucCapability, 16>;
enum TqucState { cstCreated };
using TqucStates = TSet<TqucState, 8>;
enum TqucMode { mcmStrict, mcmAutoStart };
using TqucModes = TSet<TqucMode, 8>;
enum TqucTransactionAction { sdaCommit, sdaRollback };
enum TqucTransactionBehavior { sbhStrict, sbhMultiple, sbhEmulate };
using TqucTransactionBehaviors = TSet<TqucTransactionBehavior, 8>;

struct TqucServerInfo {
  String Host;
  String Port;
  String UserName;
  String Password;
  String Role;
};

class TqucConnection;
class TqucTransaction;

// What the layer knows of a connection class without an instance: its C++ type, its virtual
// constructor and its class-level operations.
struct TqucConnectionClassRec {
  const std::type_info& Type;
  Owned<TqucConnection> (*Create)();
  String (*EngineName)();
  TqucCapabilities (*Capabilities)();
};
using TqucConnectionClass = const TqucConnectionClassRec*;

// The class record of connection class T (T has static ClassEngineName and ClassCapabilities).
template <class T>
TqucConnectionClass ConnectionClassOf() {
  static const TqucConnectionClassRec record{typeid(T), []() -> Owned<TqucConnection> { return New<T>(); },
                                             &T::ClassEngineName, &T::ClassCapabilities};
  return &record;
}

// The transactions attached to one connection; not owned.
class TqucTransactions : public TObjectList<TqucTransaction> {
 public:
  TqucTransactions() : TObjectList<TqucTransaction>(false) {}
  ~TqucTransactions() override;
  TqucTransaction* GetItem(TListIndex index) const { return Items(index); }
  void SetItem(TListIndex index, TqucTransaction* transaction);
  bool IsAnyActive() const;
  // Stop on every active item, first to last.
  void StopAll();
};

class TqucConnection : public TqucObject {
 public:
  // Params, then DoInit (once).
  void AfterConstruction() override;
  // Stops the active transactions, detaches all, disconnects when connected.
  void BeforeDestruction() noexcept override;

  // ---- class-level operations (through the class record) ----------------------------------------
  virtual TqucConnectionClass ClassRef() const = 0;
  TqucCapabilities Capabilities() const { return ClassRef()->Capabilities(); }
  String EngineName() const { return ClassRef()->EngineName(); }
  virtual bool IsStrict() const;

  void Connect();
  void Disconnect();
  void Open() { Connect(); }
  void Close() { Disconnect(); }
  bool Connected() const { return GetConnected(); }
  void SetConnected(bool value);
  bool Active() const { return GetConnected(); }
  void SetActive(bool value) { SetConnected(value); }

  TqucTransactions* Transactions() const { return FTransactions.get(); }
  bool AutoStart() const { return FAutoStart; }
  void SetAutoStart(bool value) { FAutoStart = value; }
  TqucModes Mode() const { return FMode; }
  void SetMode(TqucModes value) { FMode = value; }
  const String& Resource() const { return FResource; }
  void SetResource(const String& value) { FResource = value; }
  int32_t StartCount() const { return FStartCount; }
  const String& Host() const { return FServerInfo.Host; }
  void SetHost(const String& value) { FServerInfo.Host = value; }
  const String& Port() const { return FServerInfo.Port; }
  void SetPort(const String& value) { FServerInfo.Port = value; }
  const String& UserName() const { return FServerInfo.UserName; }
  void SetUserName(const String& value) { FServerInfo.UserName = value; }
  const String& Password() const { return FServerInfo.Password; }
  void SetPassword(const String& value) { FServerInfo.Password = value; }
  const String& Role() const { return FServerInfo.Role; }
  void SetRole(const String& value) { FServerInfo.Role = value; }
  TqucStates States() const { return FStates; }
  const TqucServerInfo& ServerInfo() const { return FServerInfo; }
  // "Connection is connected" while connected.
  void SetServerInfo(const TqucServerInfo& value);
  // Changing the list while connected raises "Connection is connected" and changes nothing.
  TStringList* Params() const { return FParams.get(); }
  void SetParams(const TStrings& value) { FParams->Assign(value); }
  bool ParamsChanged() const { return FParamsChanged; }
  void SetParamsChanged(bool value) { FParamsChanged = value; }

  TNotifyEvent OnConnected;
  TNotifyEvent OnDisconnected;

  // False when the engine, though connected and counted as started, holds no transaction (it
  // ended it itself); the base answers true.
  virtual bool EngineInTransaction() const { return true; }
  // Sets the start counts of the connection and of each of its transactions to 0: nothing is
  // started any more, the next Start begins anew. byEngine: the engine ended the transaction by
  // itself (the transactions that were active remember it: EndedByEngine).
  void ResetStarts(bool byEngine = false);

  void CheckConnected() const;
  void CheckDisconnected() const;

 protected:
  virtual void DoConnect() = 0;
  virtual void DoConnected() {}
  virtual void DoDisconnect() = 0;
  virtual void DoDisconnected() {}
  virtual bool GetConnected() const = 0;
  virtual void DoInit() {}
  virtual void DoBeforeConnect() {}

  // Includes the state (ordinals above 7 are ignored).
  void SetState(TqucState state);

 private:
  friend class TqucTransaction;

  bool FParamsChanged = true;
  TqucServerInfo FServerInfo;
  Owned<TStringList> FParams;
  bool FAutoStart = false;
  String FResource;
  Owned<TqucTransactions> FTransactions;
  int32_t FStartCount = 0;
  TqucStates FStates;
  TqucModes FMode;
};

class TqucTransaction : public TqucLinksObject {
  friend class TqucConnection;

 public:
  // Behaviours from the connection's capabilities: sbhStrict with ccStrict; with ccTransaction,
  // sbhMultiple when ccMultiTransaction is there too, else sbhEmulate. A connection must be
  // given (EArgumentException "vConnection must be not nil").
  explicit TqucTransaction(TqucConnection* connection);
  TqucTransaction(TqucConnection* connection, TqucTransactionBehaviors behaviors);

  // Params, Connection, then Start when the connection has AutoStart.
  void AfterConstruction() override;
  // Stop when active, unlink every command, leave the connection.
  void BeforeDestruction() noexcept override;

  void Start() { StartTransaction(); }
  void Stop() { StopTransaction(FAction, false); }
  virtual void Commit(bool retaining = false) { StopTransaction(sdaCommit, retaining); }
  virtual void Rollback(bool retaining = false) { StopTransaction(sdaRollback, retaining); }
  void CommitRetaining() { Commit(true); }
  void RollbackRetaining() { Rollback(true); }
  virtual void StartTransaction();
  virtual void StopTransaction(TqucTransactionAction how, bool retaining);

  bool Active() const { return GetActive(); }
  void SetActive(bool value);
  TqucTransactionBehaviors Behaviors() const { return FBehaviors; }
  TqucTransactionAction Action() const { return FAction; }
  void SetAction(TqucTransactionAction value) { FAction = value; }
  TqucConnection* Connection() const { return FConnection; }
  void SetConnection(TqucConnection* value);
  // Changing the list while active raises "Transaction is active/opened" and changes nothing.
  TStringList* Params() const { return FParams.get(); }
  void SetParams(const TStrings& value) { FParams->Assign(value); }
  bool ParamsChanged() const { return FParamsChanged; }
  int32_t StartCount() const { return FStartCount; }
  // The engine ended this transaction by itself after a failed statement (its writes are gone):
  // a commit raises SqucTransactionEndedByEngine instead of doing nothing, a rollback counts as
  // done; either, and the next Start, clear it.
  bool EndedByEngine() const { return FEndedByEngine; }
  // DoInit once.
  void Init();

  void CheckActive() const;
  void CheckInactive() const;

 protected:
  virtual bool GetActive() const { return FStartCount > 0; }
  virtual void DoInit() {}
  virtual void DoStart() = 0;
  virtual void DoStop(TqucTransactionAction how, bool retaining) = 0;

  // DoStop; when it fails and the engine holds no transaction any more, the counts are reset
  // and a rollback counts as done (answers false: nothing is left to count down).
  bool StopEngine(TqucConnection& connection, TqucTransactionAction how, bool retaining);

  // The connection, or EqucException "Connection is not connected" when it has gone.
  TqucConnection& RequireConnection() const;

 private:
  Owned<TStringList> FParams;
  TqucConnection* FConnection = nullptr;
  int32_t FStartCount = 0;
  TqucTransactionAction FAction = sdaCommit;
  bool FParamsChanged = true;
  bool FIsInit = false;
  TqucTransactionAction FCurrentAction = sdaCommit;
  bool FEndedByEngine = false;
  TqucTransactionBehaviors FBehaviors;
  TqucConnection* FInitConnection;
};

// Call from a handler: rolls `transaction` back when it is active and raises the failure being
// handled again. A rollback that fails too does not replace it: it becomes the failure's cause
// (Exception::Cause, at the end of the chain).
[[noreturn]] void qucRollbackAfterFailure(TqucTransaction& transaction);
// The same for a failure kept earlier (`failure` must not be null).
[[noreturn]] void qucRollbackAfterFailure(TqucTransaction& transaction, std::exception_ptr failure);

// An object linked to a transaction.
class TqucLinkTransaction : public TqucLinkObject {
 public:
  ~TqucLinkTransaction() override;
  // The link as a transaction (EInvalidCast when it is another kind of links object).
  TqucTransaction* Transaction() const;
  void SetTransaction(TqucTransaction* value) { SetLink(value); }
};

enum TqucCommandOption { cmdReplaceParams, cmoTruncate, cmoCorrectDate };
using TqucCommandOptions = TSet<TqucCommandOption, 8>;

class TqucCommand;

// Walks the rows of a command: MoveNext fetches and closes the command after the last row.
class TqucCommandEnumerator : public TObject {
 public:
  explicit TqucCommandEnumerator(TqucCommand* command) : FCommand(command) {}
  ~TqucCommandEnumerator() override;
  TqucFields* Current() const;
  bool MoveNext();

 private:
  TqucCommand* FCommand;
};

// One statement on a transaction: prepared, executed, its rows walked one at a time.
class TqucCommand : public TqucLinkTransaction {
 public:
  void AfterConstruction() override;
  // Closes an active command, leaves the transaction, frees the lists.
  void BeforeDestruction() noexcept override;

  void Parse();
  void Prepare();
  bool Execute(bool vNext = true) { return InternalExecute(vNext); }
  bool Next();
  bool Fetch() { return FExecuted ? Next() : InternalExecute(true); }
  void Close();
  virtual void Clear();
  Owned<TqucCommandEnumerator> GetEnumerator() { return New<TqucCommandEnumerator>(this); }

  // The field of the current row by name (letter case ignored); nullptr without fields or name.
  TqucField* GetField(const String& name) const;
  // Prepares first when not prepared; nullptr when there is no such parameter.
  TqucParam* GetParam(const String& name);
  // Prepares first when not prepared; "Current record not found" without fields.
  Variant GetValues(const String& name);

  void HitDone() { FDone = true; }
  void HitDone(bool condition) {
    if (condition) FDone = true;
  }
  void HitUnready() { FReady = false; }

  bool Done() const { return FDone; }
  bool Ready() const { return FReady; }
  bool Parsed() const { return FParsed; }
  bool Prepared() const { return FPrepared; }
  bool Executed() const { return FExecuted; }
  int64_t Index() const { return FIndex; }
  int64_t ID() const { return FID; }
  void SetID(int64_t value) { FID = value; }
  int64_t Tag() const { return FID; }
  void SetTag(int64_t value) { FID = value; }
  TqucCommandOptions Options() const { return FOptions; }
  void SetOptions(TqucCommandOptions value) { FOptions = value; }
  TqucColumns* Columns() const { return FColumns.get(); }
  void SetColumns(const TqucColumns& value) { FColumns->Assign(value); }
  TqucFields* Fields() const { return FFields.get(); }
  // Frees the old list and keeps the given one (the same list changes nothing).
  void SetFields(Owned<TqucFields> value);
  TqucParams* Params() const { return FParams.get(); }
  void SetParams(Owned<TqucParams> value) { FParams = std::move(value); }
  TqucBinds* Binds() const { return FBinds.get(); }

  void CheckActive() const;
  void CheckInactive() const;

 protected:
  void DoSetActive(bool value) override;

  virtual void DoParse() = 0;
  virtual void DoPrepare() = 0;
  virtual void DoUnprepare() {}
  virtual void DoExecute() = 0;
  virtual void DoNext() = 0;
  virtual void DoClose() = 0;
  // Not parsed; closed when active.
  virtual void SQLChanged();
  virtual Owned<TqucFields> CreateFields(TqucColumns* columns) = 0;
  virtual Owned<TqucColumns> CreateColumns() { return New<TqucColumns>(); }
  virtual Owned<TqucParams> CreateParams() = 0;
  virtual Owned<TqucBinds> CreateBinds() { return New<TqucBinds>(); }
  virtual bool InternalExecute(bool vNext);

  TStringList* Request() const { return FRequest.get(); }

  Owned<TqucColumns> FColumns;
  Owned<TqucFields> FFields;
  TqucCommandOptions FOptions;
  Owned<TqucParams> FParams;
  Owned<TqucBinds> FBinds;
  bool FParsed = false;
  bool FPrepared = false;
  int64_t FIndex = 0;
  int64_t FID = 0;
  bool FDone = true;
  bool FReady = true;
  bool FExecuted = false;
  Owned<TStringList> FRequest;
};

}  // namespace vantrel
