// Helpers of the builder suites: schema folders in a temporary folder, SQLite files read back
// through the engine, and a builder whose file operations can be made to fail.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "database/zelSQLite.h"
#include "schema/SQLiteScriptor.h"
#include "schema_fixtures.h"

namespace schema_test {

// Rows of a query on an existing file, columns joined by "|", NULL as "NULL".
inline std::vector<std::string> Query(const std::filesystem::path& file, const std::string& sql) {
  Owned<TzelSQLiteConnection> conn = New<TzelSQLiteConnection>();
  conn->SetAutoCreate(false);
  conn->SetResource(PathText(file));
  conn->Connect();
  Owned<TqucSQLTransaction> tr = conn->CreateTransaction();
  Owned<TqucSQLCommand> cmd = tr->CreateCommand(Utf8ToString(sql));
  std::vector<std::string> rows;
  for (bool row = cmd->Execute(); row; row = cmd->Next()) {
    std::string line;
    for (TListIndex i = 0; i < cmd->Fields()->Count(); ++i) {
      TqucField* f = cmd->Fields()->Items(i);
      if (i > 0) line += "|";
      line += f->GetIsNull() ? std::string("NULL") : U8(f->GetAsString());
    }
    rows.push_back(line);
  }
  cmd->Close();
  return rows;
}

inline void Exec(const std::filesystem::path& file, const std::string& sql) {
  Owned<TzelSQLiteConnection> conn = New<TzelSQLiteConnection>();
  conn->SetAutoCreate(false);
  conn->SetResource(PathText(file));
  conn->Connect();
  conn->Execute(Utf8ToString(sql));
}

inline std::string Join(const std::vector<std::string>& rows) {
  std::string s;
  for (const std::string& r : rows) s += (s.empty() ? "" : "\n") + r;
  return s;
}

// The file names of a folder, sorted, joined by ",".
inline std::string FileList(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string s;
  for (const std::string& n : names) s += (s.empty() ? "" : ",") + n;
  return s;
}

// A ".zlq" text of one database item with the given items (already written item blocks) and
// parameter text.
inline std::string DatabaseZlq(const std::string& name, const std::string& guid, int version,
                               const std::string& items, const std::string& text = "Priority=1") {
  return "TzelSQLItem {\r\n  Name = '" + name + "';\r\n  Guid = '" + guid +
         "';\r\n  Version = " + std::to_string(version) +
         ";\r\n  Classing = 'Database';\r\n  Items =  { \r\n    Objects = {\r\n" + items +
         "    }\r\n  }\r\n  Text = <?SQLText;\r\n" + text + "\r\n    SQLText?>;\r\n}\r\n";
}

inline std::string ItemZlq(const std::string& name, const std::string& guid, const std::string& classing,
                           const std::string& text, const std::string& children = "") {
  std::string s = "      TzelSQLItem {\r\n        Name = '" + name + "';\r\n";
  if (!guid.empty()) s += "        Guid = '" + guid + "';\r\n";
  s += "        Version = 1;\r\n        Classing = '" + classing + "';\r\n";
  if (!children.empty())
    s += "        Items =  { \r\n          Objects = {\r\n" + children + "          }\r\n        }\r\n";
  s += "        Text = <?SQLText;\r\n" + text + "\r\n          SQLText?>;\r\n      }\r\n";
  return s;
}

// A builder whose renames can be made to fail, with its messages collected.
class TProbeScriptor : public TSQLiteScriptor {
 public:
  bool FailRename = false;
  std::vector<std::string> Messages;
  bool Operation(const String& vName, TDatabaseOperation vOperation, const String& vNewName) {
    return TSQLiteScriptor::DatabaseOperation(vName, vOperation, vNewName);
  }

 protected:
  void InitScriptor() override {
    OnMessage = [this](TObject*, const String& text) { Messages.push_back(U8(text)); };
  }
  bool DatabaseOperation(const String& vName, TDatabaseOperation vOperation,
                         const String& vNewName) override {
    if (FailRename && vOperation == dboRename) return false;
    return TSQLiteScriptor::DatabaseOperation(vName, vOperation, vNewName);
  }
};

}  // namespace schema_test
