// qucSQLiteHeader: the SQLite 3 client library, bound at run time by the name "sqlite3"
// (libsqlite3.so.0; TquLibrary::SetPathOverride points it elsewhere, for tests).
//
// One process-wide binding (SQLiteLib()) lives until the process ends: connections load it and
// never release it. The entry points are the published SQLite 3 interface; the prototypes come
// from <sqlite3.h>, the code is never linked against the library.
#pragma once

#include <sqlite3.h>

#include "base/quLibraries.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SqucSQLiteLibraryName = u"sqlite3";
}  // namespace msg

class TqucSQLiteLib : public TquLibrary {
 public:
  TqucSQLiteLib() : TquLibrary(msg::SqucSQLiteLibraryName) {}

  decltype(&::sqlite3_open_v2) open_v2 = nullptr;
  decltype(&::sqlite3_close) close = nullptr;
  decltype(&::sqlite3_close_v2) close_v2 = nullptr;
  decltype(&::sqlite3_exec) exec = nullptr;
  decltype(&::sqlite3_free) free = nullptr;
  decltype(&::sqlite3_errmsg) errmsg = nullptr;
  decltype(&::sqlite3_errmsg16) errmsg16 = nullptr;
  decltype(&::sqlite3_extended_errcode) extended_errcode = nullptr;
  decltype(&::sqlite3_interrupt) interrupt = nullptr;
  decltype(&::sqlite3_busy_timeout) busy_timeout = nullptr;
  decltype(&::sqlite3_get_autocommit) get_autocommit = nullptr;
  decltype(&::sqlite3_last_insert_rowid) last_insert_rowid = nullptr;
  decltype(&::sqlite3_changes) changes = nullptr;
  decltype(&::sqlite3_libversion) libversion = nullptr;
  decltype(&::sqlite3_prepare16_v2) prepare16_v2 = nullptr;
  decltype(&::sqlite3_step) step = nullptr;
  decltype(&::sqlite3_reset) reset = nullptr;
  decltype(&::sqlite3_finalize) finalize = nullptr;
  decltype(&::sqlite3_bind_parameter_count) bind_parameter_count = nullptr;
  decltype(&::sqlite3_bind_null) bind_null = nullptr;
  decltype(&::sqlite3_bind_int) bind_int = nullptr;
  decltype(&::sqlite3_bind_int64) bind_int64 = nullptr;
  decltype(&::sqlite3_bind_double) bind_double = nullptr;
  decltype(&::sqlite3_bind_text) bind_text = nullptr;
  decltype(&::sqlite3_bind_blob) bind_blob = nullptr;
  decltype(&::sqlite3_column_count) column_count = nullptr;
  decltype(&::sqlite3_column_name16) column_name16 = nullptr;
  decltype(&::sqlite3_column_decltype16) column_decltype16 = nullptr;
  decltype(&::sqlite3_column_type) column_type = nullptr;
  decltype(&::sqlite3_column_int64) column_int64 = nullptr;
  decltype(&::sqlite3_column_double) column_double = nullptr;
  decltype(&::sqlite3_column_text) column_text = nullptr;
  decltype(&::sqlite3_column_blob) column_blob = nullptr;
  decltype(&::sqlite3_column_bytes) column_bytes = nullptr;
  decltype(&::sqlite3_column_value) column_value = nullptr;
  decltype(&::sqlite3_value_type) value_type = nullptr;
  decltype(&::sqlite3_value_int64) value_int64 = nullptr;
  decltype(&::sqlite3_value_double) value_double = nullptr;
  decltype(&::sqlite3_value_text) value_text = nullptr;
  decltype(&::sqlite3_value_blob) value_blob = nullptr;
  decltype(&::sqlite3_value_bytes) value_bytes = nullptr;

 protected:
  // Binds every entry point above without raising (a missing one is listed in InvalidNames).
  void Link() override;
  // Raises Exception "<name> not found in <library>" when an entry point the engine calls is
  // missing, so nothing is ever called through an empty variable.
  void Init() override;
};

// The process-wide binding (made on first use, never freed).
TqucSQLiteLib& SQLiteLib();
// Loads the library in raising mode (first use) or counts one more user; thread-safe.
void LoadSQLiteLib();

}  // namespace vantrel
