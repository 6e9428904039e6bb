// Helpers of the SQL maker suites: makers over chosen generators, a script's statements, and a
// SQLite database in memory reached through the library itself (libsqlite3.so.0).
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schema/zelSQLClasses_makers.h"
#include "schema_fixtures.h"

namespace schema_test {

// The statements of a script, each trimmed of the blanks and line ends around it; empty ones
// left out.
inline std::vector<std::string> Statements(TzelSQLBuffer& script) {
  std::vector<std::string> statements;
  for (script.First(); !script.Eof(); script.Next()) {
    if (script.StatementIsEmpty()) continue;
    statements.push_back(U8(Trim(script.SQLStatement())));
  }
  return statements;
}

inline Owned<TzelSQLBuffer> MakeScript(TCustomSQLMakerClass makerClass, TzelSQLItem* item,
                                       TDatabaseMode mode = dmNone, TSQLMakerFlags flags = {}) {
  TSQLMakerOptions options;
  options.Mode = mode;
  options.Flags = flags;
  Owned<TCustomSQLMaker> maker = CreateSQLMaker(makerClass, item, options);
  return maker->GenerateSQL();
}

// An in-memory SQLite database.
class TSQLiteDatabase {
 public:
  using OpenFn = int (*)(const char*, void**);
  using CloseFn = int (*)(void*);
  using ExecFn = int (*)(void*, const char*, int (*)(void*, int, char**, char**), void*, char**);
  using FreeFn = void (*)(void*);

  TSQLiteDatabase() {
    FLib = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!FLib) return;
    FOpen = reinterpret_cast<OpenFn>(dlsym(FLib, "sqlite3_open"));
    FClose = reinterpret_cast<CloseFn>(dlsym(FLib, "sqlite3_close"));
    FExec = reinterpret_cast<ExecFn>(dlsym(FLib, "sqlite3_exec"));
    FFree = reinterpret_cast<FreeFn>(dlsym(FLib, "sqlite3_free"));
    if (FOpen && FClose && FExec && FFree && FOpen(":memory:", &FDb) != 0) {
      FClose(FDb);
      FDb = nullptr;
    }
  }
  ~TSQLiteDatabase() {
    if (FDb) FClose(FDb);
    if (FLib) dlclose(FLib);
  }
  TSQLiteDatabase(const TSQLiteDatabase&) = delete;
  TSQLiteDatabase& operator=(const TSQLiteDatabase&) = delete;

  bool Ready() const { return FDb != nullptr; }

  // Runs the SQL; the columns of every row joined by "|" (NULL as "NULL"), or the error as
  // "error: ...".
  std::vector<std::string> Query(const std::string& sql) {
    std::vector<std::string> rows;
    char* error = nullptr;
    if (FExec(FDb, sql.c_str(), &Row, &rows, &error) != 0) {
      rows = {std::string("error: ") + (error ? error : "?")};
      FFree(error);
    }
    return rows;
  }

  // Every statement of the script; the first error, or "".
  std::string Run(TzelSQLBuffer& script) {
    for (const std::string& statement : Statements(script)) {
      const std::vector<std::string> result = Query(statement);
      if (!result.empty() && result[0].starts_with("error: ")) return result[0] + " in: " + statement;
    }
    return "";
  }

 private:
  static int Row(void* data, int count, char** values, char**) {
    std::string row;
    for (int i = 0; i < count; ++i) {
      if (i > 0) row += "|";
      row += values[i] ? values[i] : "NULL";
    }
    static_cast<std::vector<std::string>*>(data)->push_back(row);
    return 0;
  }

  void* FLib = nullptr;
  void* FDb = nullptr;
  OpenFn FOpen = nullptr;
  CloseFn FClose = nullptr;
  ExecFn FExec = nullptr;
  FreeFn FFree = nullptr;
};

}  // namespace schema_test
