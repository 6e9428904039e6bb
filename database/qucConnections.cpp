/*
 * Implements connections, transactions and commands of the database layer, leaving the engine work
 * to Do* hooks. A connection holds its transactions, a parameter list that may change only while
 * it is disconnected, and a start count shared by transactions that emulate nesting. A transaction
 * joins a connection through SetConnection. It either starts an engine transaction of its own
 * (sbhMultiple) or shares one counted on the connection (sbhEmulate), which only the outermost
 * stop ends. A command links to a transaction and goes through parse, prepare, execute, Next and
 * Close, with each earlier step run on demand. Teardown catches engine failures so destruction
 * goes on.
 */
#include "database/qucConnections.h"

namespace vantrel {

// ---- TqucTransactions ----------------------------------------------------------------------------

void TqucTransactions::SetItem(TListIndex index, TqucTransaction* transaction) {
  TList<TqucTransaction*>::SetItems(index, transaction);
}

bool TqucTransactions::IsAnyActive() const {
  for (TqucTransaction* transaction : *this)
    if (transaction->Active()) return true;
  return false;
}

void TqucTransactions::StopAll() {
  // Goes in list order and leaves inactive transactions untouched.
  for (TListIndex i = 0; i < Count(); ++i) {
    TqucTransaction* transaction = GetItem(i);
    if (transaction->Active()) transaction->Stop();
  }
}

// ---- TqucConnection ------------------------------------------------------------------------------

void TqucConnection::AfterConstruction() {
  FTransactions = New<TqucTransactions>();
  FParams = New<TStringList>();
  // Raises while connected, so the parameters can change only when disconnected; OnChange then
  // flags them as changed.
  FParams->OnChanging = [this](TObject*) { CheckDisconnected(); };
  FParams->OnChange = [this](TObject*) { FParamsChanged = true; };
  FParamsChanged = true;
  TqucObject::AfterConstruction();
  // The engine hook runs after the lists and the base setup exist.
  DoInit();
}

void TqucConnection::BeforeDestruction() noexcept {
  if (FTransactions) {
    try {
      // Stops transactions first, then detaches each one; SetConnection(nullptr) removes it from
      // the list, hence the loop on item 0; only then does the connection disconnect.
      FTransactions->StopAll();
    } catch (...) {
      // A failing stop must not keep the connection from going; the engine rolls back what
      // is left open when it disconnects.
    }
    while (FTransactions->Count() > 0) FTransactions->GetItem(0)->SetConnection(nullptr);
  }
  try {
    if (GetConnected()) Disconnect();
  } catch (...) {
    // Nothing to report to from here.
  }
  FTransactions.reset();
  FParams.reset();
  TqucObject::BeforeDestruction();
}

bool TqucConnection::IsStrict() const {
  // Strict if the mode asks for it or the engine's capabilities include it.
  if (FMode.Contains(mcmStrict)) return true;
  return Capabilities().Contains(ccStrict);
}

void TqucConnection::Connect() {
  // Runs before the disconnected check, so it is called even when a connected connection then
  // raises.
  DoBeforeConnect();
  CheckDisconnected();
  DoConnect();
  // A DoConnect that leaves the connection unconnected raises, and neither DoConnected nor
  // OnConnected runs.
  if (!GetConnected()) throw EqucException(msg::SqucConnectionNotConnected);
  DoConnected();
  if (OnConnected) OnConnected(this);
}

// Zeroes the shared count and every transaction's count and resets each action to commit; with
// byEngine, a transaction that had started is marked as ended by the engine, so its next commit
// raises instead of passing silently.
void TqucConnection::ResetStarts(bool byEngine) {
  FStartCount = 0;
  if (!FTransactions) return;
  for (TqucTransaction* transaction : *FTransactions) {
    if (byEngine && transaction->FStartCount > 0) transaction->FEndedByEngine = true;
    transaction->FStartCount = 0;
    transaction->FCurrentAction = sdaCommit;
  }
}

void TqucConnection::Disconnect() {
  CheckConnected();
  DoDisconnect();
  // Counts are reset and the events fire only if DoDisconnect really disconnected.
  if (!GetConnected()) {
    ResetStarts();  // whatever was open ended with the connection
    DoDisconnected();
    if (OnDisconnected) OnDisconnected(this);
  }
}

void TqucConnection::SetConnected(bool value) {
  if (value == GetConnected()) return;
  if (value)
    Connect();
  else
    Disconnect();
}

void TqucConnection::SetState(TqucState state) {
  // States above 7 are ignored.
  if (static_cast<int>(state) > 7) return;
  FStates.Include(state);
}

void TqucConnection::SetServerInfo(const TqucServerInfo& value) {
  // Server info can change only while disconnected.
  CheckDisconnected();
  FServerInfo = value;
}

void TqucConnection::CheckConnected() const {
  if (!GetConnected()) throw EqucException(msg::SqucConnectionNotConnected);
}

void TqucConnection::CheckDisconnected() const {
  if (GetConnected()) throw EqucException(msg::SqucConnectionIsConnected);
}

// ---- TqucTransaction -----------------------------------------------------------------------------

namespace {
// Engine transactions with multi-transaction support give sbhMultiple, without it sbhEmulate; with
// neither, Start and Stop call no engine hook but still count.
TqucTransactionBehaviors BehaviorsOf(TqucConnection* connection) {
  // Checked here because the delegating constructor evaluates this before the target constructor's
  // own check.
  if (!connection) throw EArgumentException(msg::SqucConnectionMissing);
  const TqucCapabilities capabilities = connection->Capabilities();
  TqucTransactionBehaviors behaviors;
  if (capabilities.Contains(ccStrict)) behaviors.Include(sbhStrict);
  if (capabilities.Contains(ccTransaction)) {
    if (capabilities.Contains(ccMultiTransaction))
      behaviors.Include(sbhMultiple);
    else
      behaviors.Include(sbhEmulate);
  }
  return behaviors;
}
}  // namespace

TqucTransaction::TqucTransaction(TqucConnection* connection)
    : TqucTransaction(connection, BehaviorsOf(connection)) {}

TqucTransaction::TqucTransaction(TqucConnection* connection, TqucTransactionBehaviors behaviors)
    : FBehaviors(behaviors), FInitConnection(connection) {
  if (!connection) throw EArgumentException(msg::SqucConnectionMissing);
}

void TqucTransaction::AfterConstruction() {
  TqucLinksObject::AfterConstruction();
  FParams = New<TStringList>();
  FParams->OnChanging = [this](TObject*) { CheckInactive(); };
  FParams->OnChange = [this](TObject*) { FParamsChanged = true; };
  FParamsChanged = true;
  SetConnection(FInitConnection);
  // FConnection is non-null here, since the constructor rejects a null connection.
  if (FConnection->AutoStart()) Start();
}

void TqucTransaction::BeforeDestruction() noexcept {
  try {
    if (FConnection && Active()) Stop();
  } catch (...) {
    // The engine's failure cannot be reported from teardown.
  }
  // Commands are unlinked before the transaction leaves its connection.
  if (Links()) Links()->Unlink();
  SetConnection(nullptr);
  FParams.reset();
  TqucLinksObject::BeforeDestruction();
}

TqucConnection& TqucTransaction::RequireConnection() const {
  if (!FConnection) throw EqucException(msg::SqucConnectionNotConnected);
  return *FConnection;
}

void TqucTransaction::SetConnection(TqucConnection* value) {
  if (value == FConnection) return;
  // Transactions() is null once the connection has reset its list in teardown.
  if (FConnection && FConnection->Transactions()) FConnection->Transactions()->Remove(this);
  FConnection = value;
  if (FConnection) FConnection->Transactions()->Adopt(this);
}

void TqucTransaction::Init() {
  if (FIsInit) return;
  DoInit();
  FIsInit = true;
}

void TqucTransaction::StartTransaction() {
  TqucConnection& connection = RequireConnection();
  // Strict mode refuses a second start; otherwise starts nest and only the counts grow.
  if (connection.IsStrict()) {
    if (Active()) throw EqucException(msg::SqucTransactionAlreadyActive);
    connection.CheckConnected();
  }
  Init();
  // Clears the mark left by an engine-ended run.
  FEndedByEngine = false;
  if (FBehaviors.Contains(sbhEmulate)) {
    // Only the first start across the connection calls DoStart: two transactions starting give one
    // DoStart and a shared count of 2.
    if (connection.FStartCount == 0) {
      FCurrentAction = sdaCommit;
      DoStart();
    }
    ++connection.FStartCount;
  } else if (FBehaviors.Contains(sbhMultiple)) {
    DoStart();
  }
  ++FStartCount;
}

void TqucTransaction::StopTransaction(TqucTransactionAction how, bool retaining) {
  TqucConnection& connection = RequireConnection();
  if (!Active()) {
    // The engine ended the run, so a commit reports that its work is lost; a rollback is accepted
    // quietly.
    if (FEndedByEngine) {
      // Nothing of this transaction is left to commit: said, not passed over.
      FEndedByEngine = false;
      if (how != sdaRollback) throw EqucException(msg::SqucTransactionEndedByEngine);
      return;
    }
    if (connection.IsStrict()) throw EqucException(msg::SqucNotStartedYet);
    return;  // nothing was started on this object: the counts stay as they are
  }
  if (FBehaviors.Contains(sbhEmulate)) {
    if (retaining) {
      DoStop(how, true);
    } else {
      if (connection.FStartCount == 0) throw EqucException(msg::SqucTransactionNotStarted);
      // The greater of the stored and requested action by enum order wins and is remembered, so an
      // inner stop's request carries over to the outermost stop that ends the engine transaction.
      if (FCurrentAction > how)
        how = FCurrentAction;
      else
        FCurrentAction = how;
      // Only the last outstanding start reaches the engine; a false result means the counts were
      // already reset during the stop, so none is decremented.
      if (connection.FStartCount == 1) {
        if (!StopEngine(connection, how, false)) return;
        connection.FStartCount = 0;
      } else {
        --connection.FStartCount;
      }
    }
  } else if (FBehaviors.Contains(sbhMultiple)) {
    if (!StopEngine(connection, how, retaining)) return;
  }
  // A retaining stop keeps the count, because the transaction goes on.
  if (!retaining && FStartCount > 0) --FStartCount;
}

bool TqucTransaction::StopEngine(TqucConnection& connection, TqucTransactionAction how, bool retaining) {
  try {
    DoStop(how, retaining);
  } catch (...) {
    // The engine transaction is still open, so the counts stay as they are and the caller may try
    // again.
    if (connection.GetConnected() && connection.EngineInTransaction()) throw;  // still open: try again
    connection.ResetStarts();
    // A wanted rollback that the engine already did is taken as success; a failed commit goes on
    // to raise.
    if (how == sdaRollback && !retaining) return false;  // the engine rolled back already
    throw;
  }
  return FStartCount > 0;
}

void qucRollbackAfterFailure(TqucTransaction& transaction) {
  // For use inside a catch handler, where current_exception is the failure being handled.
  qucRollbackAfterFailure(transaction, std::current_exception());
}

void qucRollbackAfterFailure(TqucTransaction& transaction, std::exception_ptr failure) {
  try {
    if (transaction.Active()) transaction.Rollback(false);
  } catch (...) {
    std::exception_ptr rollbackFailure = std::current_exception();
    try {
      std::rethrow_exception(failure);
    } catch (Exception& original) {
      // The rollback's failure becomes the cause of the original; the original is raised either
      // way.
      original.AttachCause(rollbackFailure);
    } catch (...) {
      // A failure that is no Exception carries no cause; it is raised as it stands.
    }
  }
  std::rethrow_exception(failure);
}

void TqucTransaction::SetActive(bool value) {
  if (value == Active()) return;
  if (value)
    Start();
  else
    Stop();
}

void TqucTransaction::CheckActive() const {
  if (!Active()) throw EqucException(msg::SqucTransactionNotActive);
}

void TqucTransaction::CheckInactive() const {
  if (Active()) throw EqucException(msg::SqucTransactionActive);
}

// ---- TqucLinkTransaction -------------------------------------------------------------------------

TqucTransaction* TqucLinkTransaction::Transaction() const {
  // No link gives nullptr; a link that is not a transaction raises an invalid cast.
  TqucLinksObject* link = Link();
  if (!link) return nullptr;
  auto* transaction = dynamic_cast<TqucTransaction*>(link);
  if (!transaction) throw EInvalidCast(msg::SInvalidCast);
  return transaction;
}

// ---- TqucCommand ---------------------------------------------------------------------------------

TqucFields* TqucCommandEnumerator::Current() const { return FCommand->Fields(); }

bool TqucCommandEnumerator::MoveNext() {
  // At the end of the rows the command is closed, so a range loop releases the statement.
  if (FCommand->Fetch()) return true;
  FCommand->Close();
  return false;
}

void TqucCommand::AfterConstruction() {
  TqucLinkTransaction::AfterConstruction();
  FRequest = New<TStringList>();
  // Changed SQL text marks the command unparsed and closes it when active.
  FRequest->OnChange = [this](TObject*) { SQLChanged(); };
  FColumns = CreateColumns();
  FParams = CreateParams();
  FBinds = CreateBinds();
  FReady = true;
  FDone = true;
  FExecuted = false;
}

void TqucCommand::BeforeDestruction() noexcept {
  try {
    if (Active()) Close();
  } catch (...) {
    // Releasing the statement failed; the command goes anyway.
  }
  SetLink(nullptr);
  // The handler is cleared first, so destroying the text list cannot call SQLChanged on a
  // half-destroyed command.
  if (FRequest) FRequest->OnChange = nullptr;
  FRequest.reset();
  FParams.reset();
  FBinds.reset();
  FFields.reset();
  FColumns.reset();
  TqucLinkTransaction::BeforeDestruction();
}

void TqucCommand::DoSetActive(bool value) {
  if (value == Active()) return;
  if (value)
    Execute();
  else
    Close();
}

void TqucCommand::Parse() {
  DoParse();
  FParsed = true;
}

void TqucCommand::Prepare() {
  if (FPrepared) throw EqucException(msg::SqucCommandPrepared);
  if (!Transaction()) throw EqucException(msg::SqucTransactionNotAssigned);
  if (!FParsed) Parse();
  DoPrepare();
  FPrepared = true;
  // Parameters are cleaned after the engine has prepared.
  if (FParams) FParams->Clean();
}

bool TqucCommand::InternalExecute(bool vNext) {
  if (!FPrepared) Prepare();
  FReady = true;
  FDone = false;
  FExecuted = true;
  DoExecute();
  // With vNext, FIndex starts at -1 and Next moves it to 0 on the first row; without it, FIndex is
  // 0 and the result tells whether there is a row.
  if (vNext && !FDone) {
    FIndex = -1;
    return Next();
  }
  FIndex = 0;
  return !FDone;
}

bool TqucCommand::Next() {
  DoNext();
  HitUnready();
  if (!FDone) ++FIndex;
  return !FDone;
}

void TqucCommand::Close() {
  // FPrepared is cleared only after DoClose, so the next execute prepares again.
  if (FPrepared) DoUnprepare();
  FReady = true;
  FDone = true;
  FExecuted = false;
  DoClose();
  FPrepared = false;
}

void TqucCommand::Clear() {
  FPrepared = false;
  // Clearing the text goes through OnChange to SQLChanged, which marks it unparsed.
  FRequest->Clear();
  if (FParams) FParams->Clear();
  FBinds->Clear();
}

void TqucCommand::SQLChanged() {
  FParsed = false;
  if (Active()) Close();
}

TqucField* TqucCommand::GetField(const String& name) const {
  return FFields ? FFields->GetField(name) : nullptr;
}

TqucParam* TqucCommand::GetParam(const String& name) {
  // Preparing on demand makes the parameters exist before they are looked up.
  if (!FPrepared) Prepare();
  return FParams ? FParams->GetParam(name) : nullptr;
}

Variant TqucCommand::GetValues(const String& name) {
  if (!FPrepared) Prepare();
  if (!FFields) throw EqucException(msg::SqucCurrentRecordNotFound);
  return FFields->GetValues(name);
}

void TqucCommand::SetFields(Owned<TqucFields> value) {
  if (value.get() == FFields.get()) {
    (void)value.release();  // the command holds this very list already
    return;
  }
  FFields = std::move(value);
}

void TqucCommand::CheckActive() const {
  if (!Active()) throw EqucException(msg::SqucCommandNotActive);
}

void TqucCommand::CheckInactive() const {
  if (Active()) throw EqucException(msg::SqucCommandActive);
}

TqucLinkTransaction::~TqucLinkTransaction() = default;
TqucCommandEnumerator::~TqucCommandEnumerator() = default;
TqucTransactions::~TqucTransactions() = default;

}  // namespace vantrel
