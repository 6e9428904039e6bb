/*
 * Loads the SQLite library at run time with dlopen, resolves four entry points and opens an
 * in-memory database; Query runs SQL through sqlite3_exec, with Row collecting each result row as
 * text.
 */
#include "tests/support/SQLiteShell.h"

#include <dlfcn.h>

namespace vantrel::test_support {

TSQLiteShell::TSQLiteShell() {
  FLib = ::dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!FLib) return;
  FOpen = reinterpret_cast<OpenFn>(::dlsym(FLib, "sqlite3_open"));
  FClose = reinterpret_cast<CloseFn>(::dlsym(FLib, "sqlite3_close"));
  FExec = reinterpret_cast<ExecFn>(::dlsym(FLib, "sqlite3_exec"));
  FFree = reinterpret_cast<FreeFn>(::dlsym(FLib, "sqlite3_free"));
  // When opening fails, the handle sqlite3_open may still hand back is closed and cleared.
  if (FOpen && FClose && FExec && FFree && FOpen(":memory:", &FDb) != 0) {
    FClose(FDb);
    FDb = nullptr;
  }
}

TSQLiteShell::~TSQLiteShell() {
  if (FDb) FClose(FDb);
  if (FLib) ::dlclose(FLib);
}

std::vector<std::string> TSQLiteShell::Query(const std::string& sql) {
  std::vector<std::string> rows;
  char* error = nullptr;
  if (FExec(FDb, sql.c_str(), &Row, &rows, &error) != 0) {
    // On failure, any rows already gathered are replaced by one line carrying SQLite's message.
    rows = {std::string("error: ") + (error ? error : "?")};
    FFree(error);
  }
  return rows;
}

int TSQLiteShell::Row(void* data, int count, char** values, char**) {
  std::string row;
  for (int i = 0; i < count; ++i) {
    if (i > 0) row += "|";
    row += values[i] ? values[i] : "NULL";
  }
  static_cast<std::vector<std::string>*>(data)->push_back(row);
  return 0;
}

}  // namespace vantrel::test_support
