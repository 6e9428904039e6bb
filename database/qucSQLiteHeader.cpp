/*
 * Binds the SQLite client library at run time and hands out one shared binding. Link looks up each
 * entry point by its exported name without raising, and Init then raises for the first entry point
 * that is missing. SQLiteLib creates a single instance on first use and never frees it.
 * LoadSQLiteLib sends every load through a file-local mutex, so calls from several threads reach
 * Load one at a time.
 */
#include "database/qucSQLiteHeader.h"

#include <mutex>

#include "platform/Exceptions.h"

namespace vantrel {

// Each GetAddress pairs a member with its exported symbol name. The false argument keeps this
// lookup from raising, so a missing symbol leaves its member null, and Init reports it once all
// lookups have run.
void TqucSQLiteLib::Link() {
  GetAddress(open_v2, u"sqlite3_open_v2", false);
  GetAddress(close, u"sqlite3_close", false);
  GetAddress(close_v2, u"sqlite3_close_v2", false);
  GetAddress(exec, u"sqlite3_exec", false);
  GetAddress(free, u"sqlite3_free", false);
  GetAddress(errmsg, u"sqlite3_errmsg", false);
  GetAddress(errmsg16, u"sqlite3_errmsg16", false);
  GetAddress(extended_errcode, u"sqlite3_extended_errcode", false);
  GetAddress(interrupt, u"sqlite3_interrupt", false);
  GetAddress(busy_timeout, u"sqlite3_busy_timeout", false);
  GetAddress(get_autocommit, u"sqlite3_get_autocommit", false);
  GetAddress(last_insert_rowid, u"sqlite3_last_insert_rowid", false);
  GetAddress(changes, u"sqlite3_changes", false);
  GetAddress(libversion, u"sqlite3_libversion", false);
  GetAddress(prepare16_v2, u"sqlite3_prepare16_v2", false);
  GetAddress(step, u"sqlite3_step", false);
  GetAddress(reset, u"sqlite3_reset", false);
  GetAddress(finalize, u"sqlite3_finalize", false);
  GetAddress(bind_parameter_count, u"sqlite3_bind_parameter_count", false);
  GetAddress(bind_null, u"sqlite3_bind_null", false);
  GetAddress(bind_int, u"sqlite3_bind_int", false);
  GetAddress(bind_int64, u"sqlite3_bind_int64", false);
  GetAddress(bind_double, u"sqlite3_bind_double", false);
  GetAddress(bind_text, u"sqlite3_bind_text", false);
  GetAddress(bind_blob, u"sqlite3_bind_blob", false);
  GetAddress(column_count, u"sqlite3_column_count", false);
  GetAddress(column_name16, u"sqlite3_column_name16", false);
  GetAddress(column_decltype16, u"sqlite3_column_decltype16", false);
  GetAddress(column_type, u"sqlite3_column_type", false);
  GetAddress(column_int64, u"sqlite3_column_int64", false);
  GetAddress(column_double, u"sqlite3_column_double", false);
  GetAddress(column_text, u"sqlite3_column_text", false);
  GetAddress(column_blob, u"sqlite3_column_blob", false);
  GetAddress(column_bytes, u"sqlite3_column_bytes", false);
  GetAddress(column_value, u"sqlite3_column_value", false);
  GetAddress(value_type, u"sqlite3_value_type", false);
  GetAddress(value_int64, u"sqlite3_value_int64", false);
  GetAddress(value_double, u"sqlite3_value_double", false);
  GetAddress(value_text, u"sqlite3_value_text", false);
  GetAddress(value_blob, u"sqlite3_value_blob", false);
  GetAddress(value_bytes, u"sqlite3_value_bytes", false);
}

void TqucSQLiteLib::Init() { RaiseFirstMissing(); }

namespace {
// Guards only the Load call. Creating the instance inside SQLiteLib relies on the thread-safe
// initialisation of function-local statics.
std::mutex gSQLiteLibLock;
}  // namespace

TqucSQLiteLib& SQLiteLib() {
  // release() takes the instance out of the smart pointer, so no destructor runs at exit and the
  // entry points stay bound for any code still running then.
  static TqucSQLiteLib* const lib = New<TqucSQLiteLib>().release();  // lives for the process
  return *lib;
}

void LoadSQLiteLib() {
  std::lock_guard<std::mutex> guard(gSQLiteLibLock);
  // Every caller takes the lock first, so Load never runs on two threads at once for the shared
  // instance.
  SQLiteLib().Load(false);
}

}  // namespace vantrel
