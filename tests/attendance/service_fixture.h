// What the attendance-service suites share: a temporary data folder, the service's schema files
// copied to a temporary resource folder, the file log in the test's folder, a fresh process-wide
// database manager per test, and a device whose templates match when their texts are equal.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "attendance/service/wynDBManager.h"
#include "database/zelSQLite.h"
#include "protocol_fixture.h"

namespace vantrel::testing_service {

namespace fs = std::filesystem;
using testing_protocol::LoggedTest;

// Templates match when equal; counts the comparisons.
class TEqualDevice : public TCustomFingerPrintDevice {
 public:
  std::atomic<int> Verifies{0};

 protected:
  void DoVerify(const String& stored, const String& fresh, bool& result) override {
    ++Verifies;
    result = stored == fresh;
  }
};

inline int FileMode(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return -1;
  return int(info.st_mode & 0777);
}

class ServiceTest : public LoggedTest {
 protected:
  void SetUp() override {
    LoggedTest::SetUp();
    FreeDBManager();
    fs::create_directories(FDir / "resource");
    fs::copy_file(fs::path(VANTREL_RESOURCE_DIR) / "wyn.zlq", FDir / "resource" / "wyn.zlq");
    FData = FDir / "data" / "qor";
    FDevice = New<TEqualDevice>();
  }
  void TearDown() override {
    FreeDBManager();
    FDevice.reset();
    LoggedTest::TearDown();
  }

  TwynDBSettings Settings() const {
    TwynDBSettings settings;
    settings.DataFolder = Utf8ToString(FData.string());
    settings.ResourceFolder = Utf8ToString((FDir / "resource").string());
    return settings;
  }
  // The process-wide manager over the test's folders.
  TwynDBManager* Manager() {
    SetDBManagerSettings(Settings());
    return DBManager();
  }
  fs::path DBFile() const { return FData / "wyn.db3"; }

  // A connection of its own on the database file.
  Owned<TzelSQLiteConnection> Open() {
    Owned<TzelSQLiteConnection> connection = New<TzelSQLiteConnection>();
    connection->SetAutoCreate(false);
    connection->SetCorrectDateTime(false);
    connection->SetResource(Utf8ToString(DBFile().string()));
    connection->Connect();
    return connection;
  }
  // The rows of a query, columns joined by "|", rows by ";".
  std::string Query(const String& sql) {
    Owned<TzelSQLiteConnection> connection = Open();
    Owned<TqucSQLTransaction> transaction = connection->CreateTransaction();
    Owned<TqucSQLCommand> command = transaction->CreateCommand(sql);
    std::string out;
    for (bool row = command->Execute(); row && !command->Done(); row = command->Next()) {
      if (!out.empty()) out += ";";
      std::string line;
      for (TqucField* field : *command->Fields())
        line += (line.empty() ? "" : "|") + StringToUtf8(field->AsNullString());
      out += line;
    }
    command.reset();
    transaction.reset();
    connection->Disconnect();
    return out;
  }
  void Execute(const String& sql) {
    Owned<TzelSQLiteConnection> connection = Open();
    connection->Execute(sql);
    connection->Disconnect();
  }

  // A TwynData of people (id, code, name, barcode) and templates (element, finger, text).
  static Owned<TwynData> Data(
      std::initializer_list<std::tuple<int, const char16_t*, const char16_t*, const char16_t*>> people,
      std::initializer_list<std::tuple<int, int, const char16_t*>> fingers) {
    Owned<TwynData> data = New<TwynData>();
    for (const auto& [id, code, name, barcode] : people)
      data->Elements()->RegisterItem(id, code, name, barcode);
    for (const auto& [element, finger, fmd] : fingers) data->Fingers()->RegisterItem(element, finger, fmd);
    return data;
  }

  fs::path FData;
  Owned<TEqualDevice> FDevice;
};

}  // namespace vantrel::testing_service
