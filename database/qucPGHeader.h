// qucPGHeader: the PostgreSQL client library (libpq), bound at run time by the name "libpq"
// (libpq.so.5; TquLibrary::SetPathOverride points it elsewhere, for tests).
//
// The prototypes below are the published libpq client interface; the engine is never linked
// against the library and needs no development headers. Every entry point the engine calls is
// required: a library that lacks one fails to load with "<name> not found in <library>".
//
// Results: every PGresult the engine obtains goes through PGResultObtained and leaves through
// PGResultReleased, which count them (PGResultCounts) for the tests' leak checks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "base/quLibraries.h"

// libpq's opaque handles (global, as the library names them).
extern "C" {
struct pg_conn;
struct pg_result;
}

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SqucPGLibraryName = u"libpq";
}  // namespace msg

using PGconn = ::pg_conn;
using PGresult = ::pg_result;
using Oid = unsigned int;
extern "C" {
struct PGnotify {
  char* relname;
  int be_pid;
  char* extra;
  PGnotify* next;
};
using PQnoticeProcessor = void (*)(void* arg, const char* message);
}

// libpq's result status, in its order.
enum TExecStatusType : int {
  PGRES_EMPTY_QUERY,
  PGRES_COMMAND_OK,
  PGRES_TUPLES_OK,
  PGRES_COPY_OUT,
  PGRES_COPY_IN,
  PGRES_BAD_RESPONSE,
  PGRES_NONFATAL_ERROR,
  PGRES_FATAL_ERROR,
  PGRES_COPY_BOTH,
  PGRES_SINGLE_TUPLE,
  PGRES_PIPELINE_SYNC,
  PGRES_PIPELINE_ABORTED,
  PGRES_TUPLES_CHUNK
};
inline constexpr int qucPGConnectionOK = 0;   // CONNECTION_OK
inline constexpr int qucPGConnectionBad = 1;  // CONNECTION_BAD
inline constexpr int qucPGInvRead = 0x40000;
inline constexpr int qucPGInvWrite = 0x20000;

class TqucPGLib : public TquLibrary {
 public:
  TqucPGLib() : TquLibrary(msg::SqucPGLibraryName) {}

  PGconn* (*PQconnectdbParams)(const char* const* keywords, const char* const* values,
                               int expandDbname) = nullptr;
  PGconn* (*PQsetdbLogin)(const char* host, const char* port, const char* options, const char* tty,
                          const char* dbName, const char* login, const char* pwd) = nullptr;
  int (*PQstatus)(const PGconn* conn) = nullptr;
  char* (*PQerrorMessage)(const PGconn* conn) = nullptr;
  void (*PQfinish)(PGconn* conn) = nullptr;
  void (*PQreset)(PGconn* conn) = nullptr;
  PQnoticeProcessor (*PQsetNoticeProcessor)(PGconn* conn, PQnoticeProcessor proc, void* arg) = nullptr;
  PGresult* (*PQexec)(PGconn* conn, const char* query) = nullptr;
  PGresult* (*PQprepare)(PGconn* conn, const char* stmtName, const char* query, int nParams,
                         const Oid* paramTypes) = nullptr;
  PGresult* (*PQexecPrepared)(PGconn* conn, const char* stmtName, int nParams, const char* const* paramValues,
                              const int* paramLengths, const int* paramFormats, int resultFormat) = nullptr;
  int (*PQsendQueryPrepared)(PGconn* conn, const char* stmtName, int nParams, const char* const* paramValues,
                             const int* paramLengths, const int* paramFormats, int resultFormat) = nullptr;
  int (*PQsetSingleRowMode)(PGconn* conn) = nullptr;
  PGresult* (*PQgetResult)(PGconn* conn) = nullptr;
  int (*PQresultStatus)(const PGresult* res) = nullptr;
  char* (*PQresultErrorMessage)(const PGresult* res) = nullptr;
  char* (*PQcmdTuples)(PGresult* res) = nullptr;
  void (*PQclear)(PGresult* res) = nullptr;
  int (*PQntuples)(const PGresult* res) = nullptr;
  size_t (*PQresultMemorySize)(const PGresult* res) = nullptr;
  int (*PQnfields)(const PGresult* res) = nullptr;
  char* (*PQfname)(const PGresult* res, int field_num) = nullptr;
  Oid (*PQftype)(const PGresult* res, int field_num) = nullptr;
  int (*PQfsize)(const PGresult* res, int field_num) = nullptr;
  char* (*PQgetvalue)(const PGresult* res, int tup_num, int field_num) = nullptr;
  int (*PQgetlength)(const PGresult* res, int tup_num, int field_num) = nullptr;
  int (*PQgetisnull)(const PGresult* res, int tup_num, int field_num) = nullptr;
  int (*PQconsumeInput)(PGconn* conn) = nullptr;
  PGnotify* (*PQnotifies)(PGconn* conn) = nullptr;
  void (*PQfreemem)(void* ptr) = nullptr;
  char* (*PQescapeIdentifier)(PGconn* conn, const char* str, size_t len) = nullptr;
  Oid (*lo_creat)(PGconn* conn, int mode) = nullptr;
  int (*lo_open)(PGconn* conn, Oid lobjId, int mode) = nullptr;
  int (*lo_read)(PGconn* conn, int fd, char* buf, size_t len) = nullptr;
  int (*lo_write)(PGconn* conn, int fd, const char* buf, size_t len) = nullptr;
  int (*lo_unlink)(PGconn* conn, Oid lobjId) = nullptr;

 protected:
  // Binds every entry point above without raising (a missing one is listed in InvalidNames).
  void Link() override;
  // Raises Exception "<name> not found in <library>" for the first missing entry point.
  void Init() override;
};

// The process-wide binding (made on first use, never freed).
TqucPGLib& PGLib();
// Loads the library in raising mode (first use) or counts one more user; thread-safe.
void LoadPGLib();

// Results obtained and released, process-wide; OffThread counts releases made on a thread other
// than the one that set PGResultReleaseThread (the task pool's worker for framework connections).
struct TqucPGResultCounts {
  int64_t Obtained;
  int64_t Released;
};
TqucPGResultCounts PGResultCounts();
void PGResultObtained(const PGresult* result);
// PQclear on the result (nothing for a null one), counted.
void PGResultReleased(PGresult* result);
// The kernel's id of the thread of the last release (CurrentThreadID; 0 before any): tests check
// that framework connections release on the pool.
uint64_t PGLastReleaseThread();

}  // namespace vantrel
