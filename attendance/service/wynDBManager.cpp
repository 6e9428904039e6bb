/*
 * Keeps the attendance SQLite database and answers every query against it. At construction, InitDB
 * reads the schema files, then creates, rebuilds or keeps the database file and checks that the
 * tables and columns the statements use are there; FDBOK records the outcome. After that, each
 * public call takes FLock, refuses to run unless IsReady holds, and does its work inside
 * Connected, which connects one shared connection and disconnects it again. One manager serves the
 * whole process and is built lazily from the settings stored by SetDBManagerSettings, which count
 * only until that first build.
 */
#include "attendance/service/wynDBManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "base/tavLogs.h"
#include "engine/zelEngines.h"
#include "engine/zelEngines_core.h"
#include "framework/zelClasses_logger.h"
#include "platform/DateTime.h"
#include "platform/ProcessObject.h"
#include "platform/Strings.h"
#include "schema/SQLiteScriptor.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

// Creates the missing folders of `folder` with the mode 0750.
void ForceFolders(const fs::path& folder) {
  // The recursion stops at an empty path or at a folder that exists. For "/var/lib/qorData" with
  // "/var/lib" present, only qorData is made.
  if (folder.empty() || fs::is_directory(folder)) return;
  ForceFolders(folder.parent_path());
  // EEXIST is accepted, so a folder that appears between the check and mkdir does not fail the
  // call.
  if (::mkdir(folder.c_str(), 0750) != 0 && errno != EEXIST)
    throw EInOutError(Format(u"Cannot create the folder %s", {Utf8ToString(folder.string())}));
}

}  // namespace

// ---- TwynSchemaDBBuilder ------------------------------------------------------------------------

namespace {

// The SQLite builder whose new files are private to the service: the empty file SQLite creates
// is given the mode 0600 before the builder writes anything into it (SQLite's journals take the
// mode of their database).
class TwynSQLiteScriptor : public TSQLiteScriptor {
 protected:
  // Only a successful dboCreate gets the extra step; every other operation, and any failure of the
  // base, passes through unchanged.
  bool DatabaseOperation(const String& vName, TDatabaseOperation vOperation,
                         const String& vNewName) override {
    if (!TSQLiteScriptor::DatabaseOperation(vName, vOperation, vNewName)) return false;
    if (vOperation != dboCreate) return true;
    // If chmod fails, the new file is logged, dropped and reported as failed. This way no database
    // file is left behind with the mode SQLite gave it.
    if (::chmod(StringToUtf8(vName).c_str(), 0600) == 0) return true;
    LogFormat(u"Error Create %s: %s", {vName, Utf8ToString(std::strerror(errno))}, true);
    TSQLiteScriptor::DatabaseOperation(vName, dboDrop, u"");
    return false;
  }
};

}  // namespace

// The builder owns its scriptor for its whole life, and every builder call goes through it.
TwynSchemaDBBuilder::TwynSchemaDBBuilder() : FScriptor(New<TwynSQLiteScriptor>()) {}

TwynSchemaDBBuilder::~TwynSchemaDBBuilder() = default;

// Returns how many schema files were read. InitDB treats 0 as having no schema and never touches
// the database file in that case.
int32_t TwynSchemaDBBuilder::EnumFiles(const String& folder) {
  FScriptor->EnumFiles(folder);
  // Every file of the folder describes a database: anything else would have the builder make a
  // database without the tables the manager uses.
  for (TKRNItem* child : *FScriptor->Root()->Items()) {
    const auto* item = static_cast<TzelSQLItem*>(child);
    if (!SameText(item->Classing(), u"Database"))
      throw EzelException(
          Format(msg::SzelNotASchemaFile, {item->FileName(), String(msg::SwynSchemaNoDatabase)}));
  }
  return FScriptor->Count();
}

// Reduces the scriptor's state set to the two flags InitDB acts on.
TwynDBCheckState TwynSchemaDBBuilder::Check(const String& fileName) {
  Owned<TDatabaseInfoList> info = FScriptor->Check(fileName);
  TwynDBCheckState state;
  state.Invalid = info->State.Contains(dsInvalid);
  state.NeedRebuild = info->State.Contains(dsNeedRebuild);
  return state;
}

// A false from the scriptor becomes an exception, so InitDB's catch logs the failure and reports
// not ready.
void TwynSchemaDBBuilder::CreateDB(const String& fileName) {
  if (!FScriptor->CreateDB(fileName)) throw EInOutError(Format(u"Cannot create the database %s", {fileName}));
}

void TwynSchemaDBBuilder::RebuildDB(const String& fileName) {
  if (!FScriptor->RebuildDB(fileName))
    throw EInOutError(Format(u"Cannot rebuild the database %s", {fileName}));
}

// ---- TwynDBManager ------------------------------------------------------------------------------

TwynDBManager::TwynDBManager(TwynDBSettings settings) : FSettings(std::move(settings)) {}

// InitDB runs first, so any creation or rebuild is finished before the shared connection is
// pointed at the file. Auto-create is turned off on that connection.
void TwynDBManager::AfterConstruction() {
  TObject::AfterConstruction();
  FDBOK = InitDB();
  FConnection = New<TzelSQLiteConnection>();
  FConnection->SetAutoCreate(false);
  FConnection->SetCorrectDateTime(false);
  FConnection->SetResource(FileName());
  FTransaction = FConnection->CreateTransaction();
}

// The lock makes a call that is under way finish first. The transaction goes before the connection
// that created it.
void TwynDBManager::BeforeDestruction() noexcept {
  std::lock_guard<std::mutex> guard(FLock);
  FTransaction.reset();
  FConnection.reset();
  TObject::BeforeDestruction();
}

// Same name as FileName, but it also creates the missing folders, which only InitDB needs.
String TwynDBManager::DBName() const {
  const String name = FileName();
  ForceFolders(fs::path(StringToUtf8(name)).parent_path());
  return name;
}

// DataFolder "/var/lib/qorData" gives "/var/lib/qorData/wyn.db3". An empty DataFolder gives
// "./wyn.db3".
String TwynDBManager::FileName() const {
  String folder = FSettings.DataFolder;
  if (folder.empty()) folder = u"./";
  if (folder.back() != u'/') folder += u'/';
  return folder + u"wyn.db3";
}

// The file's existence is checked on every call, so removing it after startup makes later calls
// refuse instead of connecting.
bool TwynDBManager::IsReady() const {
  if (!FDBOK) return false;
  std::error_code ec;
  return fs::exists(fs::path(StringToUtf8(FileName())), ec);
}

namespace {

// The tables and columns the manager's statements use.
struct TwynUsedTable {
  const char16_t* Name;
  std::initializer_list<const char16_t*> Columns;
};
// CheckTables compares the database against this list, so a column newly used by a statement
// belongs here as well.
const TwynUsedTable kUsedTables[] = {
    {u"Elements", {u"ElmID", u"ElmCode", u"ElmName", u"ElmBarcode", u"ElmIsActive"}},
    {u"ElmFingers", {u"EmfElement", u"EmfFinger", u"EmfFMD"}},
    {u"AttcItems", {u"AtctmID", u"AtctmDate", u"AtctmElement", u"AtctmFinger"}},
};

}  // namespace

void TwynDBManager::CheckTables(const String& fileName) {
  Owned<TzelSQLiteConnection> connection = New<TzelSQLiteConnection>();
  connection->SetAutoCreate(false);
  connection->SetResource(fileName);
  connection->Connect();
  try {
    Owned<TqucSQLTransaction> transaction = connection->CreateTransaction();
    for (const TwynUsedTable& table : kUsedTables) {
      std::vector<String> columns;
      Owned<TqucSQLCommand> command = transaction->CreateCommand();
      command->Add(u"select name from pragma_table_info(?Table)");
      command->GetParam(u"Table")->SetAsString(table.Name);
      for (bool row = command->Execute(); row && !command->Done(); row = command->Next())
        columns.push_back(command->GetField(u"name")->AsNullString());
      if (columns.empty()) throw EzelException(Format(msg::SwynTableMissing, {fileName, String(table.Name)}));
      for (const char16_t* column : table.Columns)
        if (std::none_of(columns.begin(), columns.end(),
                         [&](const String& c) { return SameText(c, column); }))
          throw EzelException(Format(msg::SwynColumnMissing, {fileName, String(table.Name), String(column)}));
    }
  } catch (...) {
    // Disconnects on the failure path too, then rethrows the original error.
    connection->Disconnect();
    throw;
  }
  connection->Disconnect();
}

// Never throws: every Exception or std::exception is logged and answered with false. An existing
// file that the builder reports invalid is left as it is, and the answer is not ready. A missing
// file is created, and a file that needs it is rebuilt. A custom Builder in the settings replaces
// the schema builder.
bool TwynDBManager::InitDB() {
  LogToFile(u"InitDB");
  bool ready = false;
  try {
    std::unique_ptr<IwynDBBuilder> builder =
        FSettings.Builder ? FSettings.Builder() : std::make_unique<TwynSchemaDBBuilder>();
    String resource = FSettings.ResourceFolder;
    if (resource.empty()) resource = Core()->AppPath() + u"resource";
    if (builder->EnumFiles(resource) == 0) {
      LogToFileFmt(u"no schema files in %s", {resource});
      return false;
    }
    const String name = DBName();
    std::error_code ec;
    if (!fs::exists(fs::path(StringToUtf8(name)), ec)) {
      builder->CreateDB(name);
      ready = true;
    } else {
      const TwynDBCheckState state = builder->Check(name);
      if (state.Invalid) {
        ready = false;
      } else if (state.NeedRebuild) {
        LogToFile(u" Rebuild ...  ");
        builder->RebuildDB(name);
        ready = true;
      } else {
        ready = true;
      }
    }
    // Any missing table or column throws here, and the catch below turns that into not ready.
    if (ready) CheckTables(name);
  } catch (const Exception& e) {
    ready = false;
    LogToFileFmt(u" ..... Error: %s", {e.Message()});
  } catch (const std::exception& e) {
    ready = false;
    LogToFileFmt(u" ..... Error: %s", {Utf8ToString(e.what())});
  }
  if (ready) LogToFile(u"   ....... OK");
  return ready;
}

Owned<TqucSQLCommand> TwynDBManager::CreateCommand() { return FTransaction->CreateCommand(); }

void TwynDBManager::ExecSQL(const String& sql) {
  Owned<TqucSQLCommand> command = CreateCommand();
  command->Add(sql);
  command->Execute();
}

// On any error, an active transaction is rolled back. An error from the rollback itself is
// swallowed so that the original exception is what propagates. The connection is closed before the
// rethrow.
template <class F>
void TwynDBManager::Connected(F&& work) {
  FConnection->Connect();
  try {
    work();
  } catch (...) {
    try {
      if (FTransaction->Active()) FTransaction->Rollback();
    } catch (...) {
    }
    FConnection->Disconnect();
    throw;
  }
  FConnection->Disconnect();
}

// A capturedAt of 0 stands for now. Only Exception is caught, and it is logged and answered with
// false. The timing log runs whether the check succeeded or not.
bool TwynDBManager::Check(TCustomFingerPrintDevice* device, const String& templ, int32_t /*quality*/,
                          TDateTime capturedAt) {
  std::lock_guard<std::mutex> guard(FLock);
  if (!IsReady()) return false;
  bool result = false;
  BeginLogTickDebug();
  try {
    Connected([&] { result = CheckFinger(device, templ, capturedAt != 0 ? capturedAt : Now()); });
  } catch (const Exception& e) {
    result = false;
    LogToFileFmt(u"Check ..... Error: %s", {e.Message()});
  }
  EndLogTickFormat(u"Execute Command [%s]", {String(u"CHECK")});
  return result;
}

// Walks every stored template in table order. The first one the device verifies against templ adds
// a single AttcItems row and ends the scan. A null device matches nothing, so the answer is false.
bool TwynDBManager::CheckFinger(TCustomFingerPrintDevice* device, const String& templ, TDateTime capturedAt) {
  Owned<TqucSQLCommand> scan = CreateCommand();
  scan->Add(u"select EmfElement, EmfFinger, EmfFMD");
  scan->Add(u"from ElmFingers");
  for (bool row = scan->Execute(); row && !scan->Done(); row = scan->Next()) {
    const String stored = scan->GetField(u"EmfFMD")->AsNullString();
    if (!device || !device->Verify(stored, templ)) continue;
    Owned<TqucSQLCommand> insert = CreateCommand();
    insert->Add(u"insert into AttcItems(AtctmDate, AtctmElement, AtctmFinger)");
    insert->Add(u"values(?AtctmDate, ?AtctmElement, ?AtctmFinger)");
    insert->GetParam(u"AtctmDate")->SetAsDateTime(capturedAt);
    insert->GetParam(u"AtctmElement")->SetAsInteger(scan->GetField(u"EmfElement")->AsInteger());
    insert->GetParam(u"AtctmFinger")->SetAsInteger(scan->GetField(u"EmfFinger")->AsInteger());
    insert->Execute();
    return true;
  }
  return false;
}

// The reason is filled only on failure: SwynDBNotReady when not ready, otherwise the exception's
// message.
bool TwynDBManager::Sync(TwynData* data, String* reason) {
  std::lock_guard<std::mutex> guard(FLock);
  if (!IsReady()) {
    if (reason) *reason = SwynDBNotReady;
    return false;
  }
  try {
    Connected([&] { SyncData(data); });
    LogToFile(u"Sync Request ..... OK");
    return true;
  } catch (const Exception& e) {
    WriteLog(e.Message());
    LogToFile(e.Message());
    if (reason) *reason = e.Message();
    return false;
  }
}

// If either step throws, the transaction is still active, and Connected rolls it back. The earlier
// elements and fingers then stay as they were.
void TwynDBManager::SyncData(TwynData* data) {
  FTransaction->Start();
  SyncElements(data);
  SyncFingers(data);
  FTransaction->Commit();
}

namespace {

// The statement text and each parameter's name with the length of its value: the values (names,
// barcodes, templates) stay out of the logs.
void LogCommandShape(TqucSQLCommand& command) {
  // Logs only the names and lengths of the parameters. For example, ElmName "Ann" is logged as
  // "ElmName (length 3)".
  String text = command.SQL()->Text() + u"---------Params-----------\r\n";
  for (TqucParam* param : *command.Params())
    text += param->Name() + u" (length " + IntToStr(int32_t(param->AsNullString().size())) + u")\r\n";
  WriteLog(text);
  LogToFile(text);
}

// Logs the statement's shape for an Exception-derived failure and then rethrows it unchanged.
template <class F>
void RunLogged(TqucSQLCommand& command, F&& run) {
  try {
    run();
  } catch (const Exception&) {
    LogCommandShape(command);
    throw;
  }
}

}  // namespace

std::vector<int32_t> TwynDBManager::ElementIDs() {
  std::vector<int32_t> ids;
  Owned<TqucSQLCommand> command = CreateCommand();
  command->Add(u"select ElmID from Elements order by ElmID");
  for (bool row = command->Execute(); row && !command->Done(); row = command->Next())
    ids.push_back(command->GetField(u"ElmID")->AsInteger());
  return ids;
}

// All elements are first marked inactive, so any element left out of data stays in the table with
// ElmIsActive 0 rather than being deleted. For example, with stored IDs {1, 3} and data holding 2
// and 3: 2 is inserted, 3 is updated, and 1 stays inactive.
void TwynDBManager::SyncElements(TwynData* data) {
  ExecSQL(u"update Elements set ElmIsActive = 0");
  // Read once before the loop. binary_search depends on the statement's "order by".
  const std::vector<int32_t> ids = ElementIDs();  // sorted by the statement
  Owned<TqucSQLCommand> insert = CreateCommand();
  insert->Add(
      u"insert into Elements(ElmID, ElmCode, ElmName, ElmBarcode, ElmIsActive)values(?ElmID, ?ElmCode, "
      u"?ElmName, "
      u"?ElmBarcode, ?ElmIsActive)");
  Owned<TqucSQLCommand> update = CreateCommand();
  update->Add(
      u"update \"Elements\" set \"ElmCode\" = ?ElmCode, \"ElmName\" = ?ElmName, \"ElmBarcode\" = "
      u"?ElmBarcode, "
      u"\"ElmIsActive\" = ?ElmIsActive where \"ElmID\" = ?ElmID");
  for (int32_t i = 0; i < data->Elements()->Count(); ++i) {
    TwynElement* element = data->Elements()->GetItem(i);
    // Both prepared commands are reused for every element. The existing IDs choose between update
    // and insert.
    TqucSQLCommand& command = std::binary_search(ids.begin(), ids.end(), element->ID()) ? *update : *insert;
    RunLogged(command, [&] {
      command.GetParam(u"ElmID")->SetAsInteger(element->ID());
      command.GetParam(u"ElmCode")->SetAsString(element->Code());
      command.GetParam(u"ElmName")->SetAsString(element->Name());
      command.GetParam(u"ElmBarcode")->SetAsString(element->Barcode());
      command.GetParam(u"ElmIsActive")->SetAsInteger(1);
      command.Execute();
    });
  }
}

void TwynDBManager::SyncFingers(TwynData* data) {
  Owned<TqucSQLCommand> command = CreateCommand();
  // A row that clashes on a unique key is replaced. Fingers missing from data are kept as they
  // are.
  command->Add(u"insert or replace into ElmFingers(EmfElement, EmfFinger, EmfFMD)");
  command->Add(u"values(?EmfElement, ?EmfFinger, ?EmfFMD)");
  for (int32_t i = 0; i < data->Fingers()->Count(); ++i) {
    TwynFinger* finger = data->Fingers()->GetItem(i);
    RunLogged(*command, [&] {
      command->GetParam(u"EmfElement")->SetAsInteger(finger->Element());
      command->GetParam(u"EmfFinger")->SetAsInteger(finger->Finger());
      command->GetParam(u"EmfFMD")->SetAsString(finger->FMD());
      command->Execute();
    });
  }
}

// The result always holds a TwynData. It is empty when the database is not ready, and any rows
// already read are cleared on failure, with the message stored in error.
Owned<TwynData> TwynDBManager::ReadAttc(String* error) {
  Owned<TwynData> data = New<TwynData>();
  std::lock_guard<std::mutex> guard(FLock);
  if (!IsReady()) {
    if (error) *error = SwynDBNotReady;
    return data;
  }
  try {
    Connected([&] { ReadAttcItems(data.get()); });
    LogToFile(u"ReadAttc ..... OK");
  } catch (const Exception& e) {
    data->Clear();
    LogToFileFmt(u"ReadAttc ..... Error: %s", {e.Message()});
    if (error) *error = e.Message();
  }
  return data;
}

void TwynDBManager::ReadAttcItems(TwynData* data) {
  Owned<TqucSQLCommand> command = CreateCommand();
  command->Add(u"select AtctmID, AtctmElement, AtctmFinger, AtctmDate, ElmBarcode");
  command->Add(u"from AttcItems");
  // The left join keeps attendance rows whose element is gone; their barcode reads as null.
  command->Add(u"left join Elements on ElmID = AtctmElement");
  command->Add(u"order by AtctmID");
  for (bool row = command->Execute(); row && !command->Done(); row = command->Next())
    data->AttcItems()->RegisterItem(
        command->GetField(u"AtctmID")->AsInteger(), command->GetField(u"AtctmElement")->AsInteger(),
        command->GetField(u"AtctmFinger")->AsInteger(), command->GetField(u"AtctmDate")->AsDateTime(),
        command->GetField(u"ElmBarcode")->AsNullString());
}

// Answers a default TwynLastData when not ready or on failure, and gives no reason.
TwynLastData TwynDBManager::ReadLastAttc() {
  TwynLastData result;
  std::lock_guard<std::mutex> guard(FLock);
  if (!IsReady()) return result;
  try {
    Connected([&] { ReadLastItem(result); });
  } catch (const Exception& e) {
    result.Clear();
    LogToFileFmt(u"Read Last Attc ..... Error: %s", {e.Message()});
  }
  return result;
}

void TwynDBManager::ReadLastItem(TwynLastData& data) {
  Owned<TqucSQLCommand> command = CreateCommand();
  command->Add(u"select AtctmID, AtctmElement, AtctmFinger, AtctmDate, ElmName, ElmBarcode");
  command->Add(u"from AttcItems");
  command->Add(u"left join Elements on ElmID = AtctmElement");
  command->Add(u"order by AtctmID desc limit 1");
  // With no rows at all, data keeps its default values.
  if (!command->Execute() || command->Done()) return;
  data.ID = command->GetField(u"AtctmID")->AsInteger();
  data.Element = command->GetField(u"AtctmElement")->AsInteger();
  data.Finger = command->GetField(u"AtctmFinger")->AsInteger();
  data.Date = command->GetField(u"AtctmDate")->AsDateTime();
  data.Name = command->GetField(u"ElmName")->AsNullString();
  data.Barcode = command->GetField(u"ElmBarcode")->AsNullString();
}

// ---- the process-wide manager -------------------------------------------------------------------

namespace {

// The settings guarded by a mutex of their own, so a thread calling SetDBManagerSettings and the
// first manager build cannot race on them.
struct TManagerSettings {
  std::mutex Lock;
  TwynDBSettings Settings;
};

TManagerSettings& ManagerSettings() {
  static auto* settings = new TManagerSettings();  // leaked on purpose: no exit-time destructor
  return *settings;
}

// Copies the settings under their lock, then builds the manager outside that lock with the copy.
constinit TProcessObject<TwynDBManager> gManager(rsServices, [] {
  TwynDBSettings settings;
  {
    TManagerSettings& s = ManagerSettings();
    std::lock_guard<std::mutex> guard(s.Lock);
    settings = s.Settings;
  }
  return New<TwynDBManager>(settings);
});

}  // namespace

// Has no effect once the manager exists, so it must run before the first DBManager() call, as
// ServiceCreate does.
void SetDBManagerSettings(TwynDBSettings settings) {
  TManagerSettings& s = ManagerSettings();
  std::lock_guard<std::mutex> guard(s.Lock);
  if (gManager.Peek() == nullptr) s.Settings = std::move(settings);
}

void FreeDBManager() { gManager.Free(); }

TwynDBManager* DBManager() { return gManager.Get(); }

}  // namespace vantrel
