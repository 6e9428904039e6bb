/*
 * Binds the libpq client library by name at run time and keeps one binding for the whole process.
 * PGLib creates that binding on first call, and LoadPGLib loads it under a mutex. Result helpers
 * clear a libpq result, count results obtained and released in atomics for leak checks, and record
 * the thread of the most recent release.
 */
#include "database/qucPGHeader.h"

#include <mutex>

#include "platform/Exceptions.h"
#include "platform/MainQueue.h"

namespace vantrel {

// Each pointer is bound to the exported symbol of the same name, so a misspelt name leaves that
// pointer null until Init rejects the library.
void TqucPGLib::Link() {
  GetAddress(PQconnectdbParams, u"PQconnectdbParams", false);
  GetAddress(PQsetdbLogin, u"PQsetdbLogin", false);
  GetAddress(PQstatus, u"PQstatus", false);
  GetAddress(PQerrorMessage, u"PQerrorMessage", false);
  GetAddress(PQfinish, u"PQfinish", false);
  GetAddress(PQreset, u"PQreset", false);
  GetAddress(PQsetNoticeProcessor, u"PQsetNoticeProcessor", false);
  GetAddress(PQexec, u"PQexec", false);
  GetAddress(PQprepare, u"PQprepare", false);
  GetAddress(PQexecPrepared, u"PQexecPrepared", false);
  GetAddress(PQsendQueryPrepared, u"PQsendQueryPrepared", false);
  GetAddress(PQsetSingleRowMode, u"PQsetSingleRowMode", false);
  GetAddress(PQgetResult, u"PQgetResult", false);
  GetAddress(PQresultStatus, u"PQresultStatus", false);
  GetAddress(PQresultErrorMessage, u"PQresultErrorMessage", false);
  GetAddress(PQcmdTuples, u"PQcmdTuples", false);
  GetAddress(PQclear, u"PQclear", false);
  GetAddress(PQntuples, u"PQntuples", false);
  GetAddress(PQresultMemorySize, u"PQresultMemorySize", false);
  GetAddress(PQnfields, u"PQnfields", false);
  GetAddress(PQfname, u"PQfname", false);
  GetAddress(PQftype, u"PQftype", false);
  GetAddress(PQfsize, u"PQfsize", false);
  GetAddress(PQgetvalue, u"PQgetvalue", false);
  GetAddress(PQgetlength, u"PQgetlength", false);
  GetAddress(PQgetisnull, u"PQgetisnull", false);
  GetAddress(PQconsumeInput, u"PQconsumeInput", false);
  GetAddress(PQnotifies, u"PQnotifies", false);
  GetAddress(PQfreemem, u"PQfreemem", false);
  GetAddress(PQescapeIdentifier, u"PQescapeIdentifier", false);
  GetAddress(lo_creat, u"lo_creat", false);
  GetAddress(lo_open, u"lo_open", false);
  GetAddress(lo_read, u"lo_read", false);
  GetAddress(lo_write, u"lo_write", false);
  GetAddress(lo_unlink, u"lo_unlink", false);
}

// A library that lacks any entry point is refused here, so the engine never calls through a null
// pointer.
void TqucPGLib::Init() { RaiseFirstMissing(); }

namespace {
// Only LoadPGLib takes this lock; PGLib itself relies on the language's thread-safe initialisation
// of function-local statics.
std::mutex gPGLibLock;
std::atomic<int64_t> gPGResultsObtained{0};
std::atomic<int64_t> gPGResultsReleased{0};
std::atomic<uint64_t> gPGReleaseThread{0};  // the kernel's thread id, 0 before the first release
}  // namespace

TqucPGLib& PGLib() {
  // release() gives up ownership, so no destructor runs at process exit while other threads may
  // still call into libpq.
  static TqucPGLib* const lib = New<TqucPGLib>().release();  // lives for the process
  return *lib;
}

void LoadPGLib() {
  std::lock_guard<std::mutex> guard(gPGLibLock);
  PGLib().Load(false);
}

// The two counters are read separately, not as one snapshot: if Obtained reads 5 and another
// thread then obtains and releases a result, Released can read 6.
TqucPGResultCounts PGResultCounts() { return {gPGResultsObtained.load(), gPGResultsReleased.load()}; }

void PGResultObtained(const PGresult* result) {
  // Null results are not counted, matching PGResultReleased, which ignores null, so a call that
  // returns no result leaves the two counts balanced.
  if (result) gPGResultsObtained.fetch_add(1);
}

void PGResultReleased(PGresult* result) {
  if (!result) return;
  // The result is cleared before it is counted, so Released never runs ahead of an actual PQclear.
  PGLib().PQclear(result);
  gPGResultsReleased.fetch_add(1);
  gPGReleaseThread.store(CurrentThreadID());
}

uint64_t PGLastReleaseThread() { return gPGReleaseThread.load(); }

}  // namespace vantrel
