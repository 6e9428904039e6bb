// zelPostgre: the framework's PostgreSQL classes.
//
//   TzelPGConnection    sends client_encoding "UNICODE", bytea_output "escape" and DateStyle
//                       "iso, mdy" after connecting; releases its libpq results on the task pool's
//                       worker (TFreeStatementPool) in batches; large objects through IPGAPI;
//                       SetVariable
//   TzelPGTransaction, TzelPGCommand (the framework's SQL processor)
//   CountDatabaseSessions
//
// Large objects move in chunks of 2048 bytes and need an open transaction (the server closes
// their descriptors when it ends).
#pragma once

#include <cstdint>
#include <memory>

#include "database/zelDBAPI.h"
#include "database/zelPostgreOriginal.h"

namespace vantrel {

struct TPGReleaseBatch;
class TzelPGTransaction;
class TzelPGCommand;

namespace msg {
inline constexpr const char16_t* SzelPGStatementTask = u"PGStatment";
}  // namespace msg

class TzelPGConnection : public TqucPGConnection, public IPGAPI {
 public:
  TzelPGConnection();
  TqucConnectionClass ClassRef() const override { return ConnectionClassOf<TzelPGConnection>(); }
  void BeforeDestruction() noexcept override;

  Owned<TqucSQLTransaction> CreateTransaction() override;

  // The session variable "globals.<vName>" := vData (both bound; the name may hold only ASCII
  // letters, digits and "_", else EzelException).
  void SetVariable(const String& vName, const String& vData);

  uint32_t ImportLargeObjectFile(const String& FileName) override;
  uint32_t ImportLargeObject(TStream& Stream, uint32_t OID) override;
  // 0 for OID 0 (the file emptied), -1 when the object cannot be opened (the file untouched).
  int64_t ExportLargeObjectFile(uint32_t OID, const String& FileName) override;
  int64_t ExportLargeObject(uint32_t OID, TStream& Stream) override;
  int32_t UnlinkLargeObject(uint32_t OID) override;
  uint32_t CopyLargeObject(uint32_t OID) override;
  void LoadConnectionParams(IMiscParams& Params) override;
  Owned<TStringList> ReceiveNotifications() override { return TqucPGConnection::ReceiveNotifications(); }

 protected:
  // Hands the result to the task pool, whose worker clears it (see zelPostgre.cpp for when).
  void FreeStatement(PGresult* vResult) override;

 private:
  // LargeObjectFailed, then "Postgre command: " + libpq's text.
  [[noreturn]] void RaiseLargeObject();
  friend TzelPGTransaction;
  friend TzelPGCommand;
  // Queues the results held (when any and no task waits for them) to the task pool.
  void HandOverResults() noexcept;

  // Results let go of and not yet taken by a release task (shared with the queued one).
  std::shared_ptr<TPGReleaseBatch> FReleaseBatch;
};

class TzelPGTransaction : public TqucPGTransaction {
 public:
  using TqucPGTransaction::TqucPGTransaction;

 protected:
  // Then hands the connection's held results to the pool.
  void DoStop(TqucTransactionAction how, bool retaining) override;
  Owned<TqucSQLCommand> DoCreateCommand() override;
};

class TzelPGCommand : public TqucPGCommand {
 public:
  // Then hands the connection's held results to the pool.
  void BeforeDestruction() noexcept override;

 protected:
  Owned<TqucProcessedSQL> CreateProcessedSQL() override;
};

// Sessions of the database (letter case ignored) on the server; the connection lives for the call.
int32_t CountDatabaseSessions(const String& Host, const String& Port, const String& UserName,
                              const String& Password, const String& vDatabase);

}  // namespace vantrel
