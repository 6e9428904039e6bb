// Real SQLite database files in a temporary folder, and a connection that records the texts it
// runs through the library's exec call.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "database/zelSQLite.h"

namespace vantrel::testing_db {

// Overrides only DoExecute, so every text run through it lands in Log before the base connection
// runs it; a text that then fails is already in Log.
class TRecordingConnection : public TzelSQLiteConnection {
 public:
  std::vector<String> Log;

 protected:
  void DoExecute(const String& sql) override {
    Log.push_back(sql);
    TzelSQLiteConnection::DoExecute(sql);
  }
};

class SQLiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = getenv("TMPDIR");
    // TMPDIR is used only when it is set and not empty; mkdtemp fills the six X's in place, which
    // is why the writable buffer of pattern is passed and then kept as the folder.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantrel_db_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FFolder = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload of remove_all reports a failure there instead of throwing out of
    // TearDown.
    std::filesystem::remove_all(FFolder, ignored);
  }

  String PathOf(const std::string& name) const { return Utf8ToString(FFolder + "/" + name); }
  bool FileExists(const std::string& name) const { return std::filesystem::exists(FFolder + "/" + name); }
  void WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(FFolder + "/" + name, std::ios::binary) << bytes;
  }

  // A connected recording connection on `name` (created).
  Owned<TRecordingConnection> Open(const std::string& name = "test.sqlite") {
    Owned<TRecordingConnection> c = New<TRecordingConnection>();
    c->SetResource(PathOf(name));
    c->Connect();
    return c;
  }

  std::string FFolder;
};

// Runs f and returns the message of the Exception it throws, also storing its code when code is
// given; "<nothing raised>" marks a call that threw nothing, and exceptions of other types pass
// through.
template <class F>
String RaisedMessage(F&& f, int64_t* code = nullptr) {
  try {
    f();
  } catch (const Exception& e) {
    if (code) *code = e.Code();
    return e.Message();
  }
  return u"<nothing raised>";
}

}  // namespace vantrel::testing_db
