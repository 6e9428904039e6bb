// The attendance database manager on real SQLite files: set-up from the schema files with its
// log lines and modes, Sync in one transaction, identification, the reads, readiness, the lock
// between identification and Sync, and what reaches the logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>
#include <thread>

#include "schema/zelSQLClasses.h"
#include "service_fixture.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing_service::FileMode;
using testing_service::ServiceTest;

using DBManagerTest = ServiceTest;

// A first start makes the data folder (0750), each missing parent folder and the database (0600).
// It logs exactly two lines and answers empty reads.
TEST_F(DBManagerTest, FirstStartCreatesFolderAndDatabaseAndIsReady) {
  TwynDBManager* manager = Manager();
  EXPECT_TRUE(manager->DBOK());
  EXPECT_TRUE(manager->IsReady());
  EXPECT_EQ(manager->DBName(), Utf8ToString(DBFile().string()));
  EXPECT_EQ(FileMode(FData), 0750);
  EXPECT_EQ(FileMode(FData.parent_path()), 0750);  // every missing folder
  EXPECT_EQ(FileMode(DBFile()), 0600);
  EXPECT_EQ(FileLogEntries(), (std::vector<String>{u"InitDB", u"   ....... OK"}));
  EXPECT_EQ(Query(u"select count(*) from AttcItems"), "0");
  EXPECT_EQ(manager->ReadLastAttc().ID, 0);
  String error = u"x";
  EXPECT_EQ(manager->ReadAttc(&error)->AttcItems()->Count(), 0);
  // ReadAttc writes the error string only when it fails, so the "x" placed in it beforehand stays.
  EXPECT_EQ(error, u"x");  // untouched on success
}

// For each table, the columns of the schema file must match SQLite's table info in the same order,
// and so must the primary key columns in pk order.
TEST_F(DBManagerTest, TheScriptsTablesHaveTheSchemaFilesColumns) {
  Manager();
  Owned<TzelSQLRootItem> root = New<TzelSQLRootItem>();
  root->MergeFile(Utf8ToString((FDir / "resource" / "wyn.zlq").string()));
  for (const char16_t* table : {u"Elements", u"ElmFingers", u"AttcItems"}) {
    SCOPED_TRACE(StringToUtf8(table));
    std::string schema, primary;
    Owned<TzelSQLList> fields = root->FindItem(u"Table", table)->EnumFieldsEx();
    for (TzelSQLItem* field : *fields) {
      schema += (schema.empty() ? "" : ",") + StringToUtf8(field->DisplayName());
      if (field->AsBoolean(u"Primary"))
        primary += (primary.empty() ? "" : ",") + StringToUtf8(field->DisplayName());
    }
    EXPECT_EQ(schema,
              Query(u"select group_concat(name, ',') from pragma_table_info('" + String(table) + u"')"));
    EXPECT_EQ(primary, Query(u"select group_concat(name, ',') from (select name from pragma_table_info('" +
                             String(table) + u"') where pk > 0 order by pk)"));
  }
  // Rows get new IDs that are never reused.
  Execute(u"insert into AttcItems(AtctmElement) values(1)");
  Execute(u"insert into AttcItems(AtctmElement) values(2)");
  Execute(u"delete from AttcItems where AtctmID = 2");
  Execute(u"insert into AttcItems(AtctmElement) values(3)");
  EXPECT_EQ(Query(u"select AtctmID, AtctmElement from AttcItems order by AtctmID"), "1|1;3|3");
}

// Each case starts from a database made by a first start, changes the schema copy or the database
// through Prepare, and starts again. Only the log lines of that second start are compared.
TEST_F(DBManagerTest, SetUpStates) {
  struct TCase {
    const char* Name;
    std::function<void(const fs::path& resource, const fs::path& db)> Prepare;
    bool Ready;
    std::vector<String> Log;
  };
  const TCase cases[] = {
      {"no schema file",
       [](const fs::path& resource, const fs::path&) { fs::remove(resource / "wyn.zlq"); },
       false,
       {u"InitDB", u"no schema files in "}},
      {"database matches", [](const fs::path&, const fs::path&) {}, true, {u"InitDB", u"   ....... OK"}},
      {"an older version in the catalogue",
       [](const fs::path&, const fs::path& db) {
         Owned<TzelSQLiteConnection> c = New<TzelSQLiteConnection>();
         c->SetResource(Utf8ToString(db.string()));
         c->Connect();
         // Version 0 is older than the schema file's version, so the second start rebuilds the
         // database and it is ready.
         c->Execute(u"update Guids set GudVersion = 0 where GudClassGuid = 'Database'");
         c->Disconnect();
       },
       true,
       {u"InitDB", u" Rebuild ...  ", u"   ....... OK"}},
      {"another schema's database",
       [](const fs::path&, const fs::path& db) {
         Owned<TzelSQLiteConnection> c = New<TzelSQLiteConnection>();
         c->SetResource(Utf8ToString(db.string()));
         c->Connect();
         // A different GUID for the database item: not ready, and nothing is logged after
         // "InitDB".
         c->Execute(
             u"update Guids set GudGuid = '{00000000-0000-0000-0000-000000000001}' "
             u"where GudClassGuid = 'Database'");
         c->Disconnect();
       },
       false,
       {u"InitDB"}},
      {"not a database",
       [](const fs::path&, const fs::path& db) {
         // 4096 bytes of 'x' replace the database file.
         std::ofstream(db, std::ios::binary | std::ios::trunc) << std::string(4096, 'x');
       },
       false,
       {u"InitDB", u" ..... Error: "}},
      // The catalogue says ready (as after a cut-short schema file made it), the tables disagree.
      {"a table the statements use is missing",
       [](const fs::path&, const fs::path& db) {
         Owned<TzelSQLiteConnection> c = New<TzelSQLiteConnection>();
         c->SetResource(Utf8ToString(db.string()));
         c->Connect();
         c->Execute(u"drop table AttcItems");
         c->Disconnect();
       },
       false,
       {u"InitDB",
        u" ..... Error: The database " + Utf8ToString(DBFile().string()) + u" has no table AttcItems"}},
      {"a column the statements use is missing",
       [](const fs::path&, const fs::path& db) {
         Owned<TzelSQLiteConnection> c = New<TzelSQLiteConnection>();
         c->SetResource(Utf8ToString(db.string()));
         c->Connect();
         c->Execute(u"alter table ElmFingers drop column EmfFMD");
         c->Disconnect();
       },
       false,
       {u"InitDB", u" ..... Error: The database " + Utf8ToString(DBFile().string()) +
                       u" has no column ElmFingers.EmfFMD"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Manager();  // a first start makes the database
    FreeDBManager();
    c.Prepare(FDir / "resource", DBFile());
    const size_t before = FileLogEntries().size();
    TwynDBManager* manager = Manager();
    EXPECT_EQ(manager->IsReady(), c.Ready);
    std::vector<String> log = FileLogEntries();
    log.erase(log.begin(), log.begin() + before);
    ASSERT_EQ(log.size(), c.Log.size());
    // Each logged entry only has to begin with the expected text, so entries may carry paths or
    // messages after it.
    for (size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i].substr(0, c.Log[i].size()), c.Log[i]);
    if (c.Ready) {
      EXPECT_EQ(Query(u"select count(*) from AttcItems"), "0");
    }
    // After each case the data folder is removed and the schema file restored, so every case
    // begins alike.
    FreeDBManager();
    fs::remove_all(FData);
    fs::copy_file(fs::path(VANTREL_RESOURCE_DIR) / "wyn.zlq", FDir / "resource" / "wyn.zlq",
                  fs::copy_options::overwrite_existing);
  }
}

// A schema file that holds no whole database item is refused by name before anything is made:
// not ready, and no database file (which a later, whole file could not mend).
TEST_F(DBManagerTest, SchemaFilesWithoutAWholeDatabaseAreRefusedAndMakeNoDatabase) {
  const fs::path file = FDir / "resource" / "wyn.zlq";
  std::string whole;
  {
    std::ifstream in(file, std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The closing brace line, indented by twelve blanks. Cutting after it leaves a prefix that ends
  // right after a whole inner block.
  const std::string innerEnd = "\n            }\n";  // the first field's closing line
  const size_t cut = whole.find(innerEnd);
  ASSERT_NE(cut, std::string::npos);
  const struct {
    const char* Name;
    std::string Bytes;
    const char16_t* Reason;
  } cases[] = {
      {"cut after an inner block", whole.substr(0, cut + innerEnd.size()),
       u"the file does not hold one whole item"},
      {"garbage", "#!/bin/sh\necho {}\n", u"the file does not hold one whole item"},
      {"empty", "", u"the file is empty"},
      {"a table, no database", "TzelSQLItem {\n  Name = 'Elements';\n  Classing = 'Table';\n}\n",
       u"the file holds no database item"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.Bytes;
    const size_t before = FileLogEntries().size();
    EXPECT_FALSE(Manager()->IsReady());
    EXPECT_FALSE(fs::exists(DBFile()));
    std::vector<String> log = FileLogEntries();
    log.erase(log.begin(), log.begin() + before);
    // The one error line names the file and gives the reason in parentheses.
    EXPECT_EQ(log,
              (std::vector<String>{u"InitDB", u" ..... Error: Not a schema file: " +
                                                  Utf8ToString(file.string()) + u" (" + c.Reason + u")"}));
    FreeDBManager();
  }
}

// The data folder's entries other than the database itself (a rebuild's backup, a leftover copy).
std::vector<std::string> OtherFiles(const fs::path& folder) {
  // Sorted names of every entry in the folder except wyn.db3.
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    if (entry.path().filename() != "wyn.db3") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(DBManagerTest, FreshFolderGetsTheDatabaseOfTheSchemaFile) {
  ASSERT_TRUE(Manager()->IsReady());
  EXPECT_EQ(FileMode(DBFile()), 0600);
  EXPECT_TRUE(OtherFiles(FData).empty());
  // The schema's three tables beside the builder's own.
  const std::string tables = Query(
      u"select group_concat(name, ',') from (select name from sqlite_master "
      u"where type = 'table' and name not like 'sqlite%' order by name)");
  // The query leaves out SQLite's own tables.
  EXPECT_EQ(tables, "AttcItems,Elements,ElmFingers,Guids,System");
  // The catalogue knows the database at the schema's version, and the settings say which.
  EXPECT_EQ(Query(u"select GudName, GudGuid, GudVersion from Guids where GudClassGuid = 'Database'"),
            "wyn|{E9255E9F-600D-419A-92DD-2E730052D502}|1");
  EXPECT_EQ(
      Query(u"select SysSection, SysIdent, SysValue from System where SysIdent <> 'Guid' order by rowid"),
      "System|Version|1;System|DatabaseMode|0;System|UseSync|0");
  const std::string guid =
      Query(u"select SysValue from System where SysSection = 'System' and SysIdent = 'Guid'");
  // 38 characters, as for a GUID in braces: 32 hex digits, 4 hyphens and 2 braces.
  EXPECT_EQ(guid.size(), 38u) << guid;
}

TEST_F(DBManagerTest, SecondStartFindsItReadyWithoutRebuilding) {
  TwynDBManager* manager = Manager();
  ASSERT_TRUE(manager->Sync(Data({{7, u"E7", u"Ali", u"0007"}}, {{7, 1, u"T71"}}).get()));
  // Makes one attendance row, so the second start can be checked to keep it.
  ASSERT_TRUE(manager->Check(FDevice.get(), u"T71", 80));
  FreeDBManager();
  const std::string before = Query(u"select * from AttcItems");
  struct stat first {};
  ASSERT_EQ(::stat(DBFile().c_str(), &first), 0);
  const size_t logged = FileLogEntries().size();

  ASSERT_TRUE(Manager()->IsReady());
  std::vector<String> log = FileLogEntries();
  log.erase(log.begin(), log.begin() + logged);
  EXPECT_EQ(log, (std::vector<String>{u"InitDB", u"   ....... OK"}));
  struct stat second {};
  ASSERT_EQ(::stat(DBFile().c_str(), &second), 0);
  // The same inode shows that the second start kept the file rather than replacing it.
  EXPECT_EQ(second.st_ino, first.st_ino);  // the same file, not a rebuilt copy
  EXPECT_TRUE(OtherFiles(FData).empty());
  EXPECT_EQ(Query(u"select * from AttcItems"), before);
}

TEST_F(DBManagerTest, RaisedSchemaVersionRebuildsAndKeepsTheRows) {
  TwynDBManager* manager = Manager();
  ASSERT_TRUE(manager->Sync(Data({{7, u"E7", u"Ali", u"0007"}}, {{7, 1, u"T71"}}).get()));
  ASSERT_TRUE(manager->Check(FDevice.get(), u"T71", 80));
  FreeDBManager();
  const std::string people = Query(u"select * from Elements");
  const std::string fingers = Query(u"select * from ElmFingers");
  const std::string rows = Query(u"select * from AttcItems");
  // The five columns of the person; the last one, 1, is the active flag.
  ASSERT_EQ(people, "7|E7|Ali|0007|1");
  ASSERT_EQ(rows.substr(0, 2), "1|");
  // The row begins with ID 1 and ends with element 7 and finger 1.
  ASSERT_EQ(rows.substr(rows.size() - 4), "|7|1");

  // The database item's version goes from 1 to 2 (its first "Version" line).
  const fs::path schema = FDir / "resource" / "wyn.zlq";
  std::string text;
  {
    std::ifstream in(schema, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t at = text.find("Version = 1;");
  ASSERT_NE(at, std::string::npos);
  // 12 is the length of "Version = 1;".
  text.replace(at, 12, "Version = 2;");
  std::ofstream(schema, std::ios::binary | std::ios::trunc) << text;

  const size_t logged = FileLogEntries().size();
  manager = Manager();
  ASSERT_TRUE(manager->IsReady());
  std::vector<String> log = FileLogEntries();
  log.erase(log.begin(), log.begin() + logged);
  EXPECT_EQ(log, (std::vector<String>{u"InitDB", u" Rebuild ...  ", u"   ....... OK"}));
  EXPECT_EQ(Query(u"select GudVersion from Guids where GudClassGuid = 'Database'"), "2");
  EXPECT_EQ(Query(u"select * from Elements"), people);
  EXPECT_EQ(Query(u"select * from ElmFingers"), fingers);
  EXPECT_EQ(Query(u"select * from AttcItems"), rows);
  EXPECT_EQ(FileMode(DBFile()), 0600);
  // The old file stays beside it as the backup, as private as it was.
  const std::vector<std::string> others = OtherFiles(FData);
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0].substr(0, 8), "wyn.db3_");
  EXPECT_EQ(others[0].substr(others[0].size() - 4), "_old");
  // The backup name has the form "wyn.db3_<stamp>_old", and it keeps the mode 0600.
  EXPECT_EQ(FileMode(FData / others[0]), 0600);
  // A new row follows the kept ones, and a third start needs nothing.
  EXPECT_TRUE(manager->Check(FDevice.get(), u"T71", 80));
  // The new row gets ID 2, after the kept row 1.
  EXPECT_EQ(manager->ReadLastAttc().ID, 2);
  FreeDBManager();
  const size_t logged2 = FileLogEntries().size();
  ASSERT_TRUE(Manager()->IsReady());
  // A third start adds just two log lines and no rebuild.
  EXPECT_EQ(FileLogEntries().size(), logged2 + 2);
}

TEST_F(DBManagerTest, SchemaThatCannotBeBuiltLeavesNoDatabaseAndIsLogged) {
  // A column type the SQL cannot parse: the creation fails half way.
  const fs::path schema = FDir / "resource" / "wyn.zlq";
  std::string text;
  {
    std::ifstream in(schema, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t at = text.find("DataType=varchar(100)");
  ASSERT_NE(at, std::string::npos);
  // "DataType=varchar(100)" has ')' at index 20. Erasing it leaves "varchar(100", which the SQL
  // cannot parse.
  text.erase(at + 20, 1);
  std::ofstream(schema, std::ios::binary | std::ios::trunc) << text;

  TwynDBManager* manager = Manager();
  EXPECT_FALSE(manager->DBOK());
  EXPECT_FALSE(manager->IsReady());
  const std::vector<String> log = FileLogEntries();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], u"InitDB");
  EXPECT_EQ(log[1].substr(0, 14), u" ..... Error: ");
  EXPECT_FALSE(fs::exists(DBFile()));
  // The failed creation leaves the folder empty, not holding a half-built file.
  EXPECT_TRUE(fs::is_empty(FData));
  String reason;
  EXPECT_FALSE(manager->Sync(Data({{7, u"E7", u"Ali", u"0007"}}, {}).get(), &reason));
  EXPECT_EQ(reason, u"Database is not ready");
}

TEST_F(DBManagerTest, RebuildTheBuilderRefusesIsAnErrorAndKeepsTheFile) {
  TwynDBManager* manager = Manager();
  ASSERT_TRUE(manager->Sync(Data({{7, u"E7", u"Ali", u"0007"}}, {{7, 1, u"T71"}}).get()));
  FreeDBManager();
  Execute(u"update Guids set GudVersion = 0 where GudClassGuid = 'Database'");
  // Every backup name of the next two minutes is taken: the rebuild cannot move the old file
  // aside, so the builder answers false. That is an error of the set-up, never "OK".
  const time_t now = ::time(nullptr);
  // The range from now - 1 to now + 119 takes 121 one-second stamps, in the same "%y%m%d%H%M%S"
  // form the backup names use.
  for (time_t t = now - 1; t < now + 120; ++t) {
    struct tm parts {};
    ::localtime_r(&t, &parts);
    char stamp[32];
    ::strftime(stamp, sizeof stamp, "%y%m%d%H%M%S", &parts);
    std::ofstream(FData / ("wyn.db3_" + std::string(stamp) + "_old")) << "taken";
  }
  const std::string before = Query(u"select * from Elements");
  const size_t logged = FileLogEntries().size();
  manager = Manager();
  EXPECT_FALSE(manager->IsReady());
  std::vector<String> log = FileLogEntries();
  log.erase(log.begin(), log.begin() + logged);
  EXPECT_EQ(log, (std::vector<String>{
                     u"InitDB", u" Rebuild ...  ",
                     u" ..... Error: Cannot rebuild the database " + Utf8ToString(DBFile().string())}));
  // The people and the old version 0 are both still in the file after the failed rebuild.
  EXPECT_EQ(Query(u"select * from Elements"), before);
  EXPECT_EQ(Query(u"select GudVersion from Guids where GudClassGuid = 'Database'"), "0");
  std::vector<std::string> others = OtherFiles(FData);
  others.erase(
      std::remove_if(others.begin(), others.end(),
                     [](const std::string& n) { return n.size() > 4 && n.substr(n.size() - 4) == "_old"; }),
      others.end());
  // gtest evaluates the streamed message only when the check fails, that is only when `others`
  // holds an entry.
  EXPECT_TRUE(others.empty()) << others[0];  // no "_" copy left behind
}

// A builder whose steps raise or answer as told.
class TFailingBuilder : public IwynDBBuilder {
 public:
  // One schema file is reported and Check answers its default state, so set-up goes on to
  // CreateDB. CreateDB throws there.
  int32_t EnumFiles(const String&) override { return 1; }
  TwynDBCheckState Check(const String&) override { return {}; }
  // This message is the text the log line carries after " ..... Error: ".
  void CreateDB(const String&) override { throw EInOutError(u"disk full"); }
  void RebuildDB(const String&) override {}
};

TEST_F(DBManagerTest, BuilderErrorIsLoggedAndLeavesItNotReady) {
  TwynDBSettings settings = Settings();
  // The settings supply the builder through a factory, which the manager calls in place of its own
  // builder.
  settings.Builder = [] { return std::make_unique<TFailingBuilder>(); };
  SetDBManagerSettings(settings);
  EXPECT_FALSE(DBManager()->IsReady());
  EXPECT_FALSE(DBManager()->DBOK());
  EXPECT_EQ(FileLogEntries(), (std::vector<String>{u"InitDB", u" ..... Error: disk full"}));
}

TEST_F(DBManagerTest, DataFolderThatCannotBeMadeLeavesItNotReadyButAnswering) {
  // A plain file named "file" sits where a folder of the data path must be, so the folder cannot
  // be made.
  std::ofstream(FDir / "file") << "x";
  TwynDBSettings settings = Settings();
  const fs::path folder = FDir / "file" / "data";
  settings.DataFolder = Utf8ToString(folder.string());
  SetDBManagerSettings(settings);
  TwynDBManager* manager = DBManager();
  EXPECT_FALSE(manager->IsReady());
  EXPECT_EQ(FileLogEntries(), (std::vector<String>{u"InitDB", u" ..... Error: Cannot create the folder " +
                                                                  Utf8ToString(folder.string())}));
  // Even when not ready, the manager answers: ID 0, no rows with a reason, and Check false.
  EXPECT_EQ(manager->ReadLastAttc().ID, 0);
  String error;
  EXPECT_EQ(manager->ReadAttc(&error)->AttcItems()->Count(), 0);
  EXPECT_EQ(error, u"Database is not ready");
  EXPECT_FALSE(manager->Check(FDevice.get(), u"T", 80));
}

TEST_F(DBManagerTest, NotReadyAnswersWithTheReason) {
  fs::remove(FDir / "resource" / "wyn.zlq");
  TwynDBManager* manager = Manager();
  String reason, error;
  EXPECT_FALSE(manager->Sync(Data({{7, u"E7", u"Ali", u"0007"}}, {}).get(), &reason));
  EXPECT_EQ(reason, u"Database is not ready");
  EXPECT_EQ(manager->ReadAttc(&error)->AttcItems()->Count(), 0);
  EXPECT_EQ(error, u"Database is not ready");
  EXPECT_EQ(manager->ReadLastAttc().ID, 0);
  EXPECT_FALSE(manager->Check(FDevice.get(), u"AQID", 80));
  // Not a single template was compared while not ready.
  EXPECT_EQ(FDevice->Verifies, 0);
}

TEST_F(DBManagerTest, RemovedFileMakesItNotReady) {
  TwynDBManager* manager = Manager();
  ASSERT_TRUE(manager->IsReady());
  fs::remove(DBFile());
  // IsReady turns false on the same manager once the file is gone, with no restart.
  EXPECT_FALSE(manager->IsReady());
  String reason;
  EXPECT_FALSE(manager->Sync(Data({{7, u"E7", u"Ali", u"0007"}}, {}).get(), &reason));
  EXPECT_EQ(reason, u"Database is not ready");
  EXPECT_FALSE(fs::exists(DBFile()));  // nothing made it again
}

TEST_F(DBManagerTest, SyncActivatesTheLatestPeopleAndKeepsOldTemplates) {
  TwynDBManager* manager = Manager();
  ASSERT_TRUE(manager->Sync(
      Data({{7, u"E7", u"Ali", u"0007"}, {8, u"E8", u"Mona", u"0008"}}, {{7, 1, u"T71"}, {8, 1, u"T81"}})
          .get()));
  ASSERT_TRUE(manager->Sync(
      Data({{8, u"E8b", u"Mona B", u""}, {9, u"", u"O'Neil", u"9"}}, {{8, 1, u"T81b"}, {9, 2, u"T92"}})
          .get()));
  // Person 7, missing from the second Sync, is now inactive. Person 8 is updated in place, barcode
  // emptied; person 9 is new.
  EXPECT_EQ(Query(u"select ElmID, ElmCode, ElmName, ElmBarcode, ElmIsActive from Elements order by ElmID"),
            "7|E7|Ali|0007|0;8|E8b|Mona B||1;9||O'Neil|9|1");
  // One template per person and finger: the second Sync replaced it.
  EXPECT_EQ(Query(u"select EmfElement, EmfFinger, EmfFMD from ElmFingers order by EmfElement, EmfFinger"),
            "7|1|T71;8|1|T81b;9|2|T92");
  EXPECT_EQ(CountFileLog(u"Sync Request ..... OK"), 2);

  // The inactive person still identifies.
  ASSERT_TRUE(manager->Check(FDevice.get(), u"T71", 80));
  const TwynLastData last = manager->ReadLastAttc();
  EXPECT_EQ(last.ID, 1);
  EXPECT_EQ(last.Element, 7);
  EXPECT_EQ(last.Finger, 1);
  EXPECT_EQ(last.Name, u"Ali");
  EXPECT_EQ(last.Barcode, u"0007");
  EXPECT_GT(last.Date, 40000.0);
}

TEST_F(DBManagerTest, RejectedSyncChangesNothingAndLogsNoValues) {
  TwynDBManager* manager = Manager();
  ASSERT_TRUE(manager->Sync(Data({{7, u"E7", u"Ali", u"0007"}}, {{7, 1, u"T71"}}).get()));
  const std::string people = Query(u"select * from Elements order by ElmID");
  const std::string fingers = Query(u"select * from ElmFingers order by EmfElement");
  String reason;
  // The same new ID twice: the second insert fails, and with it the whole Sync.
  EXPECT_FALSE(manager->Sync(
      Data({{20, u"C20", u"Secret Name", u"BC-SECRET"}, {20, u"C20", u"Secret Name", u"BC-SECRET"}},
           {{20, 1, u"TEMPLATE-SECRET"}})
          .get(),
      &reason));
  // The reason passes SQLite's message on after "sqlite: ".
  EXPECT_EQ(reason.substr(0, 8), u"sqlite: ");
  EXPECT_NE(reason.find(u"UNIQUE"), String::npos);
  EXPECT_EQ(Query(u"select * from Elements order by ElmID"), people);
  EXPECT_EQ(Query(u"select * from ElmFingers order by EmfElement"), fingers);
  EXPECT_EQ(Query(u"select ElmIsActive from Elements"), "1");  // the deactivation was rolled back

  bool shape = false;
  for (const String& entry : FileLogEntries()) {
    EXPECT_EQ(entry.find(u"SECRET"), String::npos) << StringToUtf8(entry);
    EXPECT_EQ(entry.find(u"Secret"), String::npos) << StringToUtf8(entry);
    // "Secret Name" has 11 characters. The log gives only the column and the length of the value,
    // not the value itself.
    if (entry.find(u"ElmName (length 11)") != String::npos) shape = true;
  }
  EXPECT_TRUE(shape);
  // The manager goes on.
  EXPECT_TRUE(manager->Sync(Data({{21, u"", u"", u""}}, {}).get()));
}

// Mended: when SQLite ended a Sync's transaction itself (a full disk; here a trigger's
// RAISE(ROLLBACK)), the transaction counts stayed behind; the next Sync then sent no BEGIN, its
// statements committed one by one, and a failure left everybody deactivated while answering Error.
TEST_F(DBManagerTest, SyncsThatSQLiteRolledBackItselfLeaveEverybodyActive) {
  TwynDBManager* manager = Manager();
  ASSERT_TRUE(manager->Sync(Data({{7, u"E7", u"Ali", u"0007"}, {8, u"E8", u"Mona", u"0008"}}, {}).get()));
  // The trigger makes SQLite roll back the whole transaction when an insert brings ID 666.
  Execute(
      u"create trigger RollsBack before insert on Elements when new.ElmID = 666 "
      u"begin select raise(rollback, 'rolled back by the database'); end");
  // Several rounds, since the left-over counts showed only from the second failing Sync onward.
  for (int round = 0; round < 3; ++round) {
    String reason;
    EXPECT_FALSE(manager->Sync(Data({{7, u"E7", u"Ali", u"0007"}, {666, u"", u"", u""}}, {}).get(), &reason));
    EXPECT_EQ(reason, u"sqlite: rolled back by the database");
    EXPECT_EQ(Query(u"select ElmID, ElmIsActive from Elements order by ElmID"), "7|1;8|1") << round;
  }
  EXPECT_TRUE(manager->Sync(Data({{8, u"E8", u"Mona", u"0008"}}, {}).get()));
  // The good Sync deactivates 7, which shows it ran in a transaction of its own.
  EXPECT_EQ(Query(u"select ElmID, ElmIsActive from Elements order by ElmID"), "7|0;8|1");
}

TEST_F(DBManagerTest, IdentificationTakesTheFirstMatchInTableOrder) {
  TwynDBManager* manager = Manager();
  ASSERT_TRUE(manager->Sync(Data({{7, u"E7", u"Ali", u"0007"}, {8, u"E8", u"Mona", u"0008"}},
                                 {{8, 3, u"SAME"}, {7, 2, u"SAME"}, {7, 1, u"OTHER"}})
                                .get()));
  // With no order by, the query returns rows in table order, the order identification is expected
  // to follow.
  const std::string firstInTable =
      Query(u"select EmfElement || '/' || EmfFinger from ElmFingers where EmfFMD = 'SAME' limit 1");
  ASSERT_TRUE(manager->Check(FDevice.get(), u"SAME", 80));
  EXPECT_EQ(Query(u"select AtctmElement || '/' || AtctmFinger from AttcItems"), firstInTable);
  // No match: no row, and every template was compared.
  FDevice->Verifies = 0;
  EXPECT_FALSE(manager->Check(FDevice.get(), u"NONE", 80));
  // Three templates, three comparisons: a miss goes through the whole table.
  EXPECT_EQ(FDevice->Verifies, 3);
  EXPECT_EQ(Query(u"select count(*) from AttcItems"), "1");
  // A person not in Elements: the row has an empty barcode.
  Execute(u"insert into ElmFingers values(99, 1, 'GHOST')");
  ASSERT_TRUE(manager->Check(FDevice.get(), u"GHOST", 80));
  Owned<TwynData> rows = manager->ReadAttc();
  ASSERT_EQ(rows->AttcItems()->Count(), 2);
  EXPECT_EQ(rows->AttcItems()->GetItem(0)->ID(), 1);
  EXPECT_EQ(rows->AttcItems()->GetItem(1)->ID(), 2);
  EXPECT_EQ(rows->AttcItems()->GetItem(1)->Element(), 99);
  EXPECT_EQ(rows->AttcItems()->GetItem(1)->Barcode(), u"");
  EXPECT_EQ(manager->ReadLastAttc().Name, u"");
  EXPECT_EQ(CountFileLog(u"ReadAttc ..... OK"), 1);
}

TEST_F(DBManagerTest, DatabaseErrorsAreCaughtAndLogged) {
  TwynDBManager* manager = Manager();
  // The dropped tables make each operation fail inside the manager. Each failure is logged once
  // under the operation's own name.
  Execute(u"drop table ElmFingers");
  EXPECT_FALSE(manager->Check(FDevice.get(), u"T", 80));
  Execute(u"drop table AttcItems");
  String error;
  EXPECT_EQ(manager->ReadAttc(&error)->AttcItems()->Count(), 0);
  EXPECT_EQ(error, u"sqlite: no such table: AttcItems");
  EXPECT_EQ(manager->ReadLastAttc().ID, 0);
  EXPECT_EQ(CountFileLog(u"Check ..... Error: sqlite: no such table: ElmFingers"), 1);
  EXPECT_EQ(CountFileLog(u"ReadAttc ..... Error: sqlite: no such table: AttcItems"), 1);
  EXPECT_EQ(CountFileLog(u"Read Last Attc ..... Error: sqlite: no such table: AttcItems"), 1);
}

TEST_F(DBManagerTest, IdentificationsDuringSyncsLoseNoRow) {
  TwynDBManager* manager = Manager();
  ASSERT_TRUE(manager->Sync(Data({{1, u"", u"", u""}}, {{1, 1, u"KEY"}}).get()));
  Owned<TwynData> big = New<TwynData>();
  for (int i = 1; i <= 300; ++i) {
    // `big` sends person 1 again, with a template on finger 2 only. KEY, on finger 1, stays
    // because Sync keeps old templates.
    big->Elements()->RegisterItem(i, u"C", u"N", u"B");
    big->Fingers()->RegisterItem(i, 2, u"F" + IntToStr(i));
  }
  // A Sync whose last statement fails: without the lock, an insert inside it would be rolled back.
  Owned<TwynData> failing = New<TwynData>();
  for (int i = 1000; i <= 1300; ++i) failing->Elements()->RegisterItem(i, u"", u"", u"");
  // The duplicate ID 1000 comes last, so each failing Sync breaks on its last insert, after 301
  // rows went in.
  failing->Elements()->RegisterItem(1000, u"", u"", u"");
  std::atomic<bool> stop{false};
  std::thread syncer([&] {
    // Every other round fails on purpose; the rows counted below are what the test checks.
    for (int round = 0; !stop; ++round) (void)manager->Sync(round % 2 ? failing.get() : big.get());
  });
  int accepted = 0;
  for (int i = 0; i < 100; ++i) accepted += manager->Check(FDevice.get(), u"KEY", 80);
  stop = true;
  syncer.join();
  // All 100 identifications must be accepted and all 100 rows must remain.
  EXPECT_EQ(accepted, 100);
  EXPECT_EQ(Query(u"select count(*) from AttcItems"), "100");
}

}  // namespace
}  // namespace vantrel
