#include "database/zelPostgre.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "base/tavPools.h"
#include "database/zelDB.h"
#include "platform/Streams.h"

namespace vantrel {

IPGAPI::~IPGAPI() = default;

// The results a framework connection has let go of and no release task has taken yet, shared by
// the connection and its queued task (which may outlive it).
struct TPGReleaseBatch {
  std::mutex Lock;
  std::vector<PGresult*> Pending;  // under Lock
  size_t RowBytes = 0;             // under Lock: the memory of the results with rows in Pending
  bool Queued = false;             // under Lock: a task is queued that has not taken Pending yet
};

namespace {

// Results a connection holds before it hands them to the pool together, and the memory its held
// results with rows may take (a larger one goes at once, with those held before it).
constexpr size_t kPGReleaseBatch = 256;
constexpr size_t kPGHeldRowBytes = 512 * 1024;

// Clears libpq results on the pool's worker: the one it was queued with (the setting "Statement",
// 0 for none) and those of its batch, taken when it runs, so results the connection lets go of
// while it waits in the queue go with it. A task freed unrun (shutdown, or a worker that could
// not start) clears them then.
class TFreeStatementPool : public TPoolObject {
 protected:
  friend TPoolObjectFactory;
  TFreeStatementPool(PGresult* result, std::shared_ptr<TPGReleaseBatch> batch)
      : TPoolObject(msg::SzelPGStatementTask, std::vector<String>{u"Statement"},
                    std::vector<TypedValue>{
                        TypedValue::From(static_cast<int64_t>(reinterpret_cast<intptr_t>(result)))}),
        FBatch(std::move(batch)) {}

  void DoExecute() override { Release(); }
  void Destroying() override { Release(); }

 private:
  void Release() {
    if (!FBatch) return;  // done (the batch may be a later task's by now)
    std::vector<PGresult*> taken;
    {
      std::lock_guard<std::mutex> guard(FBatch->Lock);
      taken.swap(FBatch->Pending);
      FBatch->RowBytes = 0;
      FBatch->Queued = false;
    }
    FBatch.reset();
    for (PGresult* result : taken) PGResultReleased(result);
    TzelSetting* setting = Settings().Find(u"Statement");
    if (!setting) return;
    const int64_t handle = setting->Data().AsInt64();
    if (handle == 0) return;
    setting->PData()->SetAsInt64(0);
    PGResultReleased(reinterpret_cast<PGresult*>(static_cast<intptr_t>(handle)));
  }

  std::shared_ptr<TPGReleaseBatch> FBatch;
};

// Queues a release task for the batch (the caller has set Queued) and `result`. When that fails,
// what no task took is cleared here and the error goes on.
void PGQueueRelease(const std::shared_ptr<TPGReleaseBatch>& batch, PGresult* result) {
  try {
    QueuePoolObject<TFreeStatementPool>(result, batch);
  } catch (...) {
    // A task that was made has been freed and has cleared everything (Queued is false again).
    std::vector<PGresult*> left;
    bool made = true;
    {
      std::lock_guard<std::mutex> guard(batch->Lock);
      if (batch->Queued) {
        made = false;
        left.swap(batch->Pending);
        batch->RowBytes = 0;
        batch->Queued = false;
      }
    }
    if (!made) {
      for (PGresult* held : left) PGResultReleased(held);
      PGResultReleased(result);
    }
    throw;
  }
}

constexpr int64_t kPGChunk = 2048;

bool PGFileExists(const String& name) {
  std::error_code error;
  return std::filesystem::is_regular_file(StringToUtf8(name), error);
}

}  // namespace

TzelPGConnection::TzelPGConnection() : FReleaseBatch(std::make_shared<TPGReleaseBatch>()) {
  SetClientEncoding(u"UNICODE");
  SetByteaOutput(u"escape");
  SetDateStyle(u"iso, mdy");
}

Owned<TqucSQLTransaction> TzelPGConnection::CreateTransaction() { return New<TzelPGTransaction>(this); }

void TzelPGConnection::BeforeDestruction() noexcept {
  TqucPGConnection::BeforeDestruction();
  HandOverResults();
}

// Results are held until kPGReleaseBatch of them are, or the held results with rows would take
// more than kPGHeldRowBytes (a large one goes to the pool at once, with those held before it), or
// a transaction ends, or a command or the connection is freed. One waiting in the queue takes the
// new ones too.
void TzelPGConnection::FreeStatement(PGresult* vResult) {
  if (!vResult) return;
  TqucPGLib& lib = PGLib();
  const size_t rowBytes = lib.PQntuples(vResult) > 0 ? lib.PQresultMemorySize(vResult) : 0;
  {
    std::lock_guard<std::mutex> guard(FReleaseBatch->Lock);
    if (FReleaseBatch->Queued || (FReleaseBatch->Pending.size() + 1 < kPGReleaseBatch &&
                                  FReleaseBatch->RowBytes + rowBytes <= kPGHeldRowBytes)) {
      try {
        FReleaseBatch->Pending.push_back(vResult);
      } catch (...) {
        PGResultReleased(vResult);  // no memory to hold it: cleared here rather than lost
        throw;
      }
      FReleaseBatch->RowBytes += rowBytes;
      return;
    }
    FReleaseBatch->Queued = true;
  }
  PGQueueRelease(FReleaseBatch, vResult);
}

void TzelPGConnection::HandOverResults() noexcept {
  {
    std::lock_guard<std::mutex> guard(FReleaseBatch->Lock);
    if (FReleaseBatch->Queued || FReleaseBatch->Pending.empty()) return;
    FReleaseBatch->Queued = true;
  }
  try {
    PGQueueRelease(FReleaseBatch, nullptr);
  } catch (...) {
    // The results were cleared on this thread instead.
  }
}

void TzelPGConnection::SetVariable(const String& vName, const String& vData) {
  bool plain = !vName.empty();
  for (Char c : vName)
    plain = plain &&
            ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_');
  if (!plain) throw EzelException(msg::SqucPGVariableName + vName);
  Owned<TqucSQLTransaction> transaction = CreateTransaction();
  Owned<TqucSQLCommand> command =
      transaction->CreateCommand(u"select set_config('globals.' || ?Name, ?Data::text, false)");
  command->Prepare();
  command->GetParam(u"Name")->SetAsString(vName);
  if (vData.empty())
    command->GetParam(u"Data")->SetAsString(String());  // NULL: the server stores ""
  else
    command->GetParam(u"Data")->SetAsString(vData);
  command->Execute();
}

uint32_t TzelPGConnection::ImportLargeObjectFile(const String& FileName) {
  if (!PGFileExists(FileName)) return 0;
  Scoped<TFileStream> stream(FileName, fmOpenRead | fmShareDenyNone);
  return ImportLargeObject(stream, 0);
}

uint32_t TzelPGConnection::ImportLargeObject(TStream& Stream, uint32_t OID) {
  CheckConnected();
  TqucPGLib& lib = PGLib();
  uint32_t result = OID;
  if (OID != 0)
    Execute(Format(u"select lo_create(%u)", {OID}));
  else
    result = lib.lo_creat(Handle(), qucPGInvRead | qucPGInvWrite);
  if (result == 0) {
    LargeObjectFailed();
    return 0;
  }
  const int fd = lib.lo_open(Handle(), result, qucPGInvRead | qucPGInvWrite);
  if (fd < 0) RaiseLargeObject();
  char buffer[kPGChunk];
  for (;;) {
    const int64_t got = Stream.Read(buffer, kPGChunk);
    if (got > 0 && lib.lo_write(Handle(), fd, buffer, static_cast<size_t>(got)) != got) RaiseLargeObject();
    if (got < kPGChunk) break;
  }
  return result;
}

int64_t TzelPGConnection::ExportLargeObject(uint32_t OID, TStream& Stream) {
  if (OID == 0) return 0;
  CheckConnected();
  TqucPGLib& lib = PGLib();
  const int fd = lib.lo_open(Handle(), OID, qucPGInvRead);
  if (fd < 0) {
    LargeObjectFailed();
    return -1;
  }
  int64_t total = 0;
  char buffer[kPGChunk];
  for (;;) {
    const int got = lib.lo_read(Handle(), fd, buffer, kPGChunk);
    if (got < 0) RaiseLargeObject();
    if (got > 0) Stream.WriteBuffer(buffer, got);
    total += got;
    if (got < kPGChunk) break;
  }
  return total;
}

int64_t TzelPGConnection::ExportLargeObjectFile(uint32_t OID, const String& FileName) {
  if (OID != 0) {
    // An object that cannot be opened leaves the file as it was.
    CheckConnected();
    const int probe = PGLib().lo_open(Handle(), OID, qucPGInvRead);
    if (probe < 0) {
      LargeObjectFailed();
      return -1;
    }
  }
  Owned<TFileStream> file = PGFileExists(FileName) ? New<TFileStream>(FileName, fmOpenWrite | fmShareDenyNone)
                                                   : New<TFileStream>(FileName, fmCreate);
  file->SetSize(0);
  return ExportLargeObject(OID, *file);
}

int32_t TzelPGConnection::UnlinkLargeObject(uint32_t OID) {
  CheckConnected();
  const int32_t result = PGLib().lo_unlink(Handle(), OID);
  if (result < 0) LargeObjectFailed();
  return result;
}

void TzelPGConnection::RaiseLargeObject() {
  LargeObjectFailed();
  throw EzelException(msg::SqucPGCommand + TrimRight(Utf8ToString(PGLib().PQerrorMessage(Handle()))));
}

uint32_t TzelPGConnection::CopyLargeObject(uint32_t OID) { return loCopy(this, OID); }

void TzelPGConnection::LoadConnectionParams(IMiscParams& Params) {
  SetUseSSL(Params.GetParam(u"UseSSL")->GetAsBoolean());
  SetSimpleConnection(Params.GetParam(u"SimpleConnection")->GetAsBoolean());
}

void TzelPGTransaction::DoStop(TqucTransactionAction how, bool retaining) {
  struct THandOver {
    TzelPGConnection* connection;
    ~THandOver() {
      if (connection) connection->HandOverResults();
    }
  } handOver{dynamic_cast<TzelPGConnection*>(Connection())};
  TqucPGTransaction::DoStop(how, retaining);
}

Owned<TqucSQLCommand> TzelPGTransaction::DoCreateCommand() { return New<TzelPGCommand>(); }

void TzelPGCommand::BeforeDestruction() noexcept {
  TzelPGConnection* connection = nullptr;
  try {
    connection = dynamic_cast<TzelPGConnection*>(Connection());
  } catch (...) {
    // Not a PostgreSQL transaction: nothing held for this command.
  }
  TqucPGCommand::BeforeDestruction();
  if (connection) connection->HandOverResults();
}

Owned<TqucProcessedSQL> TzelPGCommand::CreateProcessedSQL() { return New<TzelSQLProcessed>(); }

int32_t CountDatabaseSessions(const String& Host, const String& Port, const String& UserName,
                              const String& Password, const String& vDatabase) {
  Owned<TzelPGConnection> connection = New<TzelPGConnection>();
  connection->SetHost(Host);
  connection->SetPort(Port);
  connection->SetUserName(UserName);
  connection->SetPassword(Password);
  connection->SetResource(u"postgres");
  connection->Connect();
  Owned<TqucSQLTransaction> transaction = connection->CreateTransaction();
  Owned<TqucSQLCommand> command = transaction->CreateCommand(
      u"select count(*) from pg_stat_activity where lower(datname) = lower(?Name)");
  command->Prepare();
  command->GetParam(u"Name")->SetAsString(vDatabase);
  if (!command->Execute()) return 0;
  return command->Fields()->GetItem(0)->AsInteger();
}

}  // namespace vantrel
