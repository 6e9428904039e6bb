// Helpers of the SQL maker suites: makers over chosen generators, a script's statements, and a
// SQLite database in memory reached through the library itself (libsqlite3.so.0).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schema/zelSQLClasses_makers.h"
#include "schema_fixtures.h"
#include "tests/support/SQLiteShell.h"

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

// An in-memory SQLite database that also runs a whole script.
class TSQLiteDatabase : public vantrel::test_support::TSQLiteShell {
 public:
  // Every statement of the script; the first error, or "".
  std::string Run(TzelSQLBuffer& script) {
    for (const std::string& statement : Statements(script)) {
      const std::vector<std::string> result = Query(statement);
      if (!result.empty() && result[0].starts_with("error: ")) return result[0] + " in: " + statement;
    }
    return "";
  }
};

}  // namespace schema_test
