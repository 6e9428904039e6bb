// The SQLite database builder on real files in a temporary folder: create, check, rebuild with
// the data pump, event items, priority order, master and slave databases, the sync rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "framework/zelClasses_logger.h"
#include "scriptor_fixtures.h"

namespace schema_test {
namespace {

namespace fs = std::filesystem;

// The Staff database's GUID, shared by every schema StaffZlq builds.
const std::string kStaffGuid = "{5B1D4C7E-2E0A-4F0B-9C3D-1A2B3C4D0001}";

// A schema with the kinds of values the pump must carry exactly.
std::string StaffZlq(int version, const std::string& extraItems = "") {
  // Integer key with auto-increment, text, date, timestamp, 64-bit integer and blob, so the pump
  // test covers each storage class SQLite keeps.
  const std::string fields =
      ItemZlq("ID", "{5B1D4C7E-2E0A-4F0B-9C3D-1A2B3C4D0003}", "Field",
              "DataType=integer\r\nPrimary=True\r\nAutoInc=True") +
      ItemZlq("Name", "{5B1D4C7E-2E0A-4F0B-9C3D-1A2B3C4D0004}", "Field", "DataType=varchar(50)") +
      ItemZlq("Born", "{5B1D4C7E-2E0A-4F0B-9C3D-1A2B3C4D0005}", "Field", "DataType=date") +
      ItemZlq("Seen", "{5B1D4C7E-2E0A-4F0B-9C3D-1A2B3C4D0006}", "Field", "DataType=timestamp") +
      ItemZlq("Big", "{5B1D4C7E-2E0A-4F0B-9C3D-1A2B3C4D0007}", "Field", "DataType=bigint") +
      ItemZlq("Photo", "{5B1D4C7E-2E0A-4F0B-9C3D-1A2B3C4D0008}", "Field", "DataType=blob");
  // extraItems goes after the People table inside the database; the event tests add their items
  // this way.
  return DatabaseZlq(
      "Staff", kStaffGuid, version,
      ItemZlq("People", "{5B1D4C7E-2E0A-4F0B-9C3D-1A2B3C4D0002}", "Table", "Prefix=Ppl", fields) +
          extraItems);
}

// Each test gets a fresh temporary Folder with resource for .zlq schemas and data for database
// files; looping tests wipe both and call SetUp again.
class Scriptor : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Resource());
    fs::create_directories(Data());
  }
  fs::path Resource() const { return Folder / "resource"; }
  fs::path Data() const { return Folder / "data"; }
  fs::path File() const { return Data() / "shop.db3"; }
  void CopyShop() { fs::copy_file(ShopFile(), Resource() / "shop.zlq"); }
  // EnumFiles reads the schema files present at that moment, so files must be written to
  // Resource() first; a file added later needs a new scriptor.
  Owned<TProbeScriptor> Make() {
    Owned<TProbeScriptor> scriptor = New<TProbeScriptor>();
    scriptor->EnumFiles(PathText(Resource()));
    return scriptor;
  }
  // Copies the Shop schema, builds a scriptor and creates shop.db3; a failed create is recorded by
  // EXPECT_TRUE but the scriptor is still returned.
  Owned<TProbeScriptor> CreatedShop() {
    CopyShop();
    Owned<TProbeScriptor> scriptor = Make();
    EXPECT_TRUE(scriptor->CreateDB(PathText(File())));
    return scriptor;
  }
  // Folds Check's state into one number: 1 for dsInvalid plus 2 for dsNeedRebuild, so 0 is up to
  // date, 2 needs a rebuild and 3 is both.
  int32_t State(TzelCustomScriptor& scriptor) {
    Owned<TDatabaseInfoList> list = scriptor.Check(PathText(File()));
    return (list->State.Contains(dsInvalid) ? 1 : 0) + (list->State.Contains(dsNeedRebuild) ? 2 : 0);
  }

  TempFolder Folder;
};

TEST_F(Scriptor, CreateWritesTheCatalogueAndTheSettings) {
  Owned<TProbeScriptor> scriptor = CreatedShop();
  EXPECT_EQ(scriptor->Count(), 1);
  // One catalogue row per database and table with its version, in insertion order: Shop at 3, the
  // builder's own System table at 0, Goods at 2.
  EXPECT_EQ(Join(Query(File(),
                       "select GudClassGuid, GudName, GudVersion from Guids where GudClassGuid in "
                       "('Database', 'Table') order by GudID")),
            "Database|Shop|3\nTable|System|0\nTable|Goods|2");
  const std::vector<std::string> settings =
      Query(File(), "select SysSection, SysIdent, SysValue from System order by SysIdent");
  // Four settings, sorted by SysIdent: plain mode 0, a fresh database GUID, sync off and format
  // version 1.
  ASSERT_EQ(settings.size(), 4u);
  EXPECT_EQ(settings[0], "System|DatabaseMode|0");
  EXPECT_TRUE(settings[1].starts_with("System|Guid|{")) << settings[1];
  // Only the GUID's shape is checked: the 12-character "System|Guid|" prefix plus a 38-character
  // braced GUID.
  EXPECT_EQ(settings[1].size(), std::string("System|Guid|{00000000-0000-0000-0000-000000000000}").size());
  EXPECT_EQ(settings[2], "System|UseSync|0");
  EXPECT_EQ(settings[3], "System|Version|1");
  EXPECT_EQ(Join(Query(File(), "select name from sqlite_master where type = 'view'")), "viewGoods");
  // Creation leaves no other file beside the database.
  EXPECT_EQ(FileList(Data()), "shop.db3");
}

TEST_F(Scriptor, CheckJudgesTheCatalogueAgainstTheSchema) {
  Owned<TProbeScriptor> scriptor = CreatedShop();
  EXPECT_EQ(State(*scriptor), 0);  // fresh
  {
    Owned<TDatabaseInfoList> list = scriptor->Check(PathText(File()));
    EXPECT_EQ(list->ScriptorVersion, 1u);
    ASSERT_EQ(list->Count(), 1);
    // GetDatabase matches the name in any case and returns the schema's own database item.
    EXPECT_EQ(U8(list->GetDatabase(u"shop")->Guid), "{6A2F0E51-0C39-4C55-9E0B-3B8E2A6D0001}");
    EXPECT_EQ(list->GetDatabase(u"Shop")->Database, scriptor->Root()->Items()->Items(0));
    try {
      // An unknown name throws instead of returning null.
      list->GetDatabase(u"Nothing");
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(U8(e.Message()), "Nothing not found!");
    }
  }
  // Raising the schema's version in memory is enough for Check to want a rebuild; it is set back
  // before the next case.
  scriptor->Root()->Items()->Items(0)->Info.Version = 4;  // the schema's version raised
  EXPECT_EQ(State(*scriptor), 2);
  scriptor->Root()->Items()->Items(0)->Info.Version = 3;
  // A different format version asks only for a rebuild, not marking the file invalid.
  Exec(File(), "update System set SysValue = '2' where SysIdent = 'Version'");  // another format version
  EXPECT_EQ(State(*scriptor), 2);
  Exec(File(), "update System set SysValue = '1' where SysIdent = 'Version'");
  // A database GUID the schema does not know marks the file invalid as well as needing a rebuild.
  Exec(File(),
       "update Guids set GudGuid = '{00000000-0000-0000-0000-00000000000F}' where GudClassGuid = 'Database'");
  EXPECT_EQ(State(*scriptor), 3);  // the GUID changed: invalid, and the schema's database has no row
  // With the settings table gone and the GUID restored, only the rebuild bit remains.
  Exec(File(), "drop table System");
  Exec(File(),
       "update Guids set GudGuid = '{6A2F0E51-0C39-4C55-9E0B-3B8E2A6D0001}' where GudClassGuid = 'Database'");
  EXPECT_EQ(State(*scriptor), 2);  // no settings: format version 0
}

TEST_F(Scriptor, ANewSchemaFileNeedsARebuild) {
  Owned<TProbeScriptor> scriptor = CreatedShop();
  // A second schema appears after the file was created; only the new scriptor from Make sees it.
  WriteBytes(Resource() / "staff.zlq", StaffZlq(1));
  Owned<TProbeScriptor> later = Make();
  ASSERT_EQ(later->Count(), 2);
  // The file lacks the Staff database, so it needs a rebuild; the rebuild adds it and Check is
  // clean.
  EXPECT_EQ(State(*later), 2);
  ASSERT_TRUE(later->RebuildDB(PathText(File())));
  EXPECT_EQ(State(*later), 0);
}

TEST_F(Scriptor, CheckOfAMissingFileCreatesNothing) {
  CopyShop();
  Owned<TProbeScriptor> scriptor = Make();
  // Check and RebuildDB both throw on a missing file and neither creates it.
  EXPECT_THROW(scriptor->Check(PathText(File())), Exception);
  EXPECT_FALSE(fs::exists(File()));
  EXPECT_THROW(scriptor->RebuildDB(PathText(File())), Exception);
  EXPECT_EQ(FileList(Data()), "");
}

TEST_F(Scriptor, AFailedFirstCreationRemovesTheFile) {
  // The view's script has a syntax error, so creation fails while running the schema's scripts.
  WriteBytes(
      Resource() / "bad.zlq",
      DatabaseZlq("Bad", "{5B1D4C7E-2E0A-4F0B-9C3D-1A2B3C4D00B0}", 1,
                  ItemZlq("viewBad", "", "View", "[Script]\r\ncreate view @{Name} as selec * from Guids")));
  Owned<TProbeScriptor> scriptor = Make();
  EXPECT_THROW(scriptor->CreateDB(PathText(File())), Exception);
  // The half-built file of a first creation is removed, and the last message names the failed
  // execution.
  EXPECT_EQ(FileList(Data()), "");
  ASSERT_FALSE(scriptor->Messages.empty());
  EXPECT_TRUE(scriptor->Messages.back().starts_with("Error Executing: ")) << scriptor->Messages.back();
}

TEST_F(Scriptor, CreateInAMissingFolderAnswersFalse) {
  CopyShop();
  Owned<TProbeScriptor> scriptor = Make();
  // A missing parent folder makes CreateDB answer false rather than throw, and the folder is not
  // created.
  EXPECT_FALSE(scriptor->CreateDB(PathText(Data() / "missing" / "shop.db3")));
  ASSERT_GE(scriptor->Messages.size(), 2u);
  // The create error is second to last, followed by "Abort _Init".
  EXPECT_TRUE(scriptor->Messages[scriptor->Messages.size() - 2].starts_with("Error Create "))
      << scriptor->Messages[0];
  EXPECT_EQ(scriptor->Messages.back(), "Abort _Init");
  EXPECT_FALSE(fs::exists(Data() / "missing"));
}

TEST_F(Scriptor, CreateOverAnExistingFileMovesItAside) {
  CopyShop();
  WriteBytes(File(), "old");
  Owned<TProbeScriptor> scriptor = Make();
  ASSERT_TRUE(scriptor->CreateDB(PathText(File())));
  std::string aside;
  for (const auto& e : fs::directory_iterator(Data()))
    if (e.path().filename() != "shop.db3") aside = e.path().filename().string();
  // The old file is renamed to "shop.db3" plus 16 lowercase hex digits, 24 characters, and keeps
  // its bytes.
  ASSERT_EQ(aside.size(), std::string("shop.db3").size() + 16) << aside;
  EXPECT_EQ(aside.find_first_not_of("0123456789abcdef", 8), std::string::npos) << aside;
  EXPECT_EQ(ReadBytes(Data() / aside), "old");
}

TEST_F(Scriptor, RebuildKeepsTheRowsAndLeavesOneBackup) {
  Owned<TProbeScriptor> scriptor = CreatedShop();
  // The doubled quote stores O'Neil, checking that text passes the pump unchanged.
  Exec(File(), "insert into Goods (GdsName) values ('apple'), ('pear'), ('O''Neil')");
  const std::string guid = Join(Query(File(), "select SysValue from System where SysIdent = 'Guid'"));
  scriptor->Root()->Items()->Items(0)->Info.Version = 4;
  // The version bump forces a real rebuild through the pump.
  ASSERT_TRUE(scriptor->RebuildDB(PathText(File())));
  EXPECT_EQ(Join(Query(File(), "select GdsID, GdsName from Goods order by GdsID")),
            "1|apple\n2|pear\n3|O'Neil");
  // The catalogue takes the new version while the file's own GUID setting survives.
  EXPECT_EQ(Join(Query(File(), "select GudVersion from Guids where GudClassGuid = 'Database'")), "4");
  EXPECT_EQ(Join(Query(File(), "select SysValue from System where SysIdent = 'Guid'")), guid);  // kept
  // Still two table rows, System and Goods: the rebuild adds no duplicate catalogue rows.
  EXPECT_EQ(Join(Query(File(), "select count(*) from Guids where GudClassGuid = 'Table'")), "2");
  EXPECT_EQ(State(*scriptor), 0);
  std::vector<std::string> others;
  for (const auto& e : fs::directory_iterator(Data()))
    if (e.path().filename() != "shop.db3") others.push_back(e.path().filename().string());
  ASSERT_EQ(others.size(), 1u);
  const std::string& old = others[0];  // shop.db3_yymmddhhnnss_old
  // "shop.db3_" is 9 characters, then 12 digits at indexes 9 to 20, then "_old": 25 characters,
  // and the first non-digit from index 9 is at 21.
  EXPECT_EQ(old.size(), std::string("shop.db3__old").size() + 12) << old;
  EXPECT_TRUE(old.starts_with("shop.db3_") && old.ends_with("_old")) << old;
  EXPECT_EQ(old.find_first_not_of("0123456789", 9), 21u) << old;
  // The single backup is a readable database holding the old rows.
  EXPECT_EQ(Join(Query(Data() / old, "select GdsName from Goods order by GdsID")), "apple\npear\nO'Neil");
}

TEST_F(Scriptor, ARenamedTableKeepsItsRows) {
  Owned<TProbeScriptor> scriptor = CreatedShop();
  Exec(File(), "insert into Goods (GdsName) values ('apple'), ('pear')");
  TzelSQLItem* goods = scriptor->Root()->FindItem(u"Table", u"Goods");
  ASSERT_NE(goods, nullptr);
  // Only the name changes, the item keeps its GUID; the rows arrive in Wares and no Goods table is
  // left.
  goods->Info.Name = u"Wares";
  ASSERT_TRUE(scriptor->RebuildDB(PathText(File())));
  EXPECT_EQ(Join(Query(File(), "select GdsID, GdsName from Wares order by GdsID")), "1|apple\n2|pear");
  EXPECT_EQ(Join(Query(File(), "select count(*) from sqlite_master where name = 'Goods'")), "0");
}

TEST_F(Scriptor, ARebuildWithAnInvalidViewLeavesTheOriginal) {
  Owned<TProbeScriptor> scriptor = CreatedShop();
  Exec(File(), "insert into Goods (GdsName) values ('apple')");
  const std::string before = ReadBytes(File());
  // A view with a syntax error in its script, added in memory only.
  scriptor->Root()->Items()->Items(0)->Add(u"viewBad", u"View", u"", 1,
                                           u"[Script]\rcreate view @{Name} as selec * from Goods");
  EXPECT_THROW(scriptor->RebuildDB(PathText(File())), Exception);
  // The original bytes are untouched and nothing is left beside them.
  EXPECT_EQ(ReadBytes(File()), before);
  EXPECT_EQ(FileList(Data()), "shop.db3");
}

TEST_F(Scriptor, ARebuildWhoseRenameFailsReportsIt) {
  Owned<TProbeScriptor> scriptor = CreatedShop();
  Exec(File(), "insert into Goods (GdsName) values ('apple')");
  const std::string before = ReadBytes(File());
  // FailRename makes the probe's rename step fail; RebuildDB then answers false and the file keeps
  // its bytes.
  scriptor->FailRename = true;
  EXPECT_FALSE(scriptor->RebuildDB(PathText(File())));
  EXPECT_EQ(ReadBytes(File()), before);
}

TEST_F(Scriptor, MovesNeverReplaceATarget) {
  WriteBytes(Data() / "a", "A");
  WriteBytes(Data() / "b", "B");
  // The move refuses an existing target and leaves both files as they were.
  EXPECT_FALSE(MoveFileNoReplace(PathText(Data() / "a"), PathText(Data() / "b")));
  EXPECT_EQ(ReadBytes(Data() / "a"), "A");
  EXPECT_EQ(ReadBytes(Data() / "b"), "B");
  EXPECT_TRUE(MoveFileNoReplace(PathText(Data() / "a"), PathText(Data() / "c")));
  EXPECT_EQ(FileList(Data()), "b,c");
  EXPECT_FALSE(MoveFileNoReplace(PathText(Data() / "a"), PathText(Data() / "d")));  // no source
  Owned<TProbeScriptor> scriptor = New<TProbeScriptor>();
  // Operation's rename keeps the same rule; dropping a missing file still counts as success.
  EXPECT_FALSE(scriptor->Operation(PathText(Data() / "b"), dboRename, PathText(Data() / "c")));
  EXPECT_TRUE(scriptor->Operation(PathText(Data() / "missing"), dboDrop, u""));
  EXPECT_TRUE(scriptor->Operation(PathText(Data() / "b"), dboDrop, u""));
  EXPECT_EQ(FileList(Data()), "c");
}

TEST_F(Scriptor, ThePumpCopiesValuesExactly) {
  WriteBytes(Resource() / "staff.zlq", StaffZlq(1));
  Owned<TProbeScriptor> scriptor = Make();
  const fs::path file = Data() / "staff.db3";
  ASSERT_TRUE(scriptor->CreateDB(PathText(file)));
  // Row 1 has a whole and a fractional real, 2^53 + 1 (which a double cannot hold exactly) and a
  // blob; row 2 integers in date columns and -(2^63 - 1); row 3 NULLs and 2^32.
  Exec(file,
       "insert into People (PplName, PplBorn, PplSeen, PplBig, PplPhoto) values "
       "('whole', 45000.0, 45000.5, 9007199254740993, x'00FF10'), "
       "('int', 45001, 45001, -9223372036854775807, NULL), "
       "(NULL, NULL, 0.1, 4294967296, x'01')");
  auto raw = [&](const fs::path& f) {
    std::vector<std::string> rows;
    // quote() shows the stored form: integer, real, text or blob.
    for (const std::string& r :
         Query(f,
               "select quote(PplID)||'|'||quote(PplName)||'|'||quote(PplBorn)||'|'||"
               "quote(PplSeen)||'|'||quote(PplBig)||'|'||quote(PplPhoto) from People order by PplID"))
      rows.push_back(r);
    return Join(rows);
  };
  // The baseline is what SQLite stored, not the inserted literals, so the rebuild must keep each
  // value's storage class.
  const std::string before = raw(file);
  EXPECT_EQ(
      before,
      "1|'whole'|45000|45000.5|9007199254740993|X'00FF10'\n"  // numeric affinity: 45000.0 is stored as 45000
      "2|'int'|45001|45001|-9223372036854775807|NULL\n"
      "3|NULL|NULL|0.1|4294967296|X'01'");
  // Version 2 instead of 1 forces the rebuild through the pump.
  scriptor->Root()->Items()->Items(0)->Info.Version = 2;
  ASSERT_TRUE(scriptor->RebuildDB(PathText(file)));
  EXPECT_EQ(raw(file), before);
}

TEST_F(Scriptor, EventItemsRunAtTheirStagesAndAreLogged) {
  // evCreated is limited to Create, evAny has a lowercase trigger name and no action, evPump runs
  // on the source before the pump, and evEmpty has no script and is never logged.
  const std::string events =
      ItemZlq("evCreated", "", "Event",
              "Trigger=AfterCreate\r\nExecuteAction=Create\r\n[Script]\r\ninsert into People (PplName) "
              "values ('created')") +
      ItemZlq("evAny", "", "Event",
              "Trigger=aftercreate\r\n[Script]\r\ninsert into People (PplName) values ('any')") +
      ItemZlq("evPump", "", "Event",
              "Trigger=BeforePump\r\nExecuteAction=Rebuild\r\nAffect=Source\r\n[Script]\r\n"
              "insert into People (PplName) values ('before pump')") +
      ItemZlq("evEmpty", "", "Event", "Trigger=AfterCreate");
  WriteBytes(Resource() / "staff.zlq", StaffZlq(1, events));
  Owned<TProbeScriptor> scriptor = Make();
  const fs::path file = Data() / "staff.db3";
  ASSERT_TRUE(scriptor->CreateDB(PathText(file)));
  // Both AfterCreate events ran, in schema order.
  EXPECT_EQ(Join(Query(file, "select PplName from People order by PplID")), "created\nany");
  std::string executing;
  // Messages starting "Executing [" are left out, so only event runs remain, each with its trigger
  // as written and the database it affected.
  for (const std::string& m : scriptor->Messages)
    if (m.starts_with("Executing ") && !m.starts_with("Executing [")) executing += m + "\n";
  EXPECT_EQ(
      executing,
      "Executing evCreated [AfterCreate on Destination]\nExecuting evAny [aftercreate on Destination]\n");
  scriptor->Messages.clear();
  // On rebuild evCreated does not run, evPump runs first and evAny runs again on the new file.
  ASSERT_TRUE(scriptor->RebuildDB(PathText(file)));
  // The source got its row inside the source transaction, which is never committed; the copy
  // read it, and the after-create event added one more.
  EXPECT_EQ(Join(Query(file, "select PplName from People order by PplID")), "created\nany\nbefore pump\nany");
  executing.clear();
  for (const std::string& m : scriptor->Messages)
    if (m.starts_with("Executing ") && !m.starts_with("Executing [")) executing += m + "\n";
  EXPECT_EQ(executing,
            "Executing evPump [BeforePump on Source]\nExecuting evAny [aftercreate on Destination]\n");
}

TEST_F(Scriptor, SchemaFilesAreTakenInPriorityOrder) {
  // By file name the order would be Late, None, Early; the priorities give None, which has none,
  // then 1, then 5.
  WriteBytes(Resource() / "a_late.zlq",
             DatabaseZlq("Late", "{5B1D4C7E-2E0A-4F0B-9C3D-1A2B3C4D00A1}", 1, "", "Priority=5"));
  WriteBytes(Resource() / "b_none.zlq",
             DatabaseZlq("None", "{5B1D4C7E-2E0A-4F0B-9C3D-1A2B3C4D00A2}", 1, "", "Kind=x"));
  WriteBytes(Resource() / "z_early.zlq",
             DatabaseZlq("Early", "{5B1D4C7E-2E0A-4F0B-9C3D-1A2B3C4D00A3}", 1, "", "Priority=1"));
  // Not a .zlq file, so it is not counted.
  WriteBytes(Resource() / "notes.txt", "not a schema");
  Owned<TProbeScriptor> scriptor = Make();
  ASSERT_EQ(scriptor->Count(), 3);
  std::string names;
  for (int32_t i = 0; i < scriptor->Count(); ++i)
    names += U8(scriptor->Root()->Items()->Items(i)->Name()) + ",";
  EXPECT_EQ(names, "None,Early,Late,");
  Owned<TProbeScriptor> none = New<TProbeScriptor>();
  // A missing folder gives no items and no error.
  none->EnumFiles(PathText(Folder / "missing"));
  EXPECT_EQ(none->Count(), 0);
}

TEST_F(Scriptor, MasterAndSlaveWriteTheirRows) {
  CopyShop();
  Owned<TProbeScriptor> scriptor = Make();
  const fs::path master = Data() / "master.db3", slave = Data() / "slave.db3", plain = Data() / "plain.db3";
  // This host appears in the slave as MasterHost.
  scriptor->Params()->Param(u"DBSlaveHost")->SetAsString(u"hostA");
  ASSERT_TRUE(scriptor->CreateMasterDB(PathText(master)));
  // A master is mode 1 with sync on.
  EXPECT_EQ(Join(Query(master,
                       "select SysIdent, SysValue from System where SysIdent in ('DatabaseMode', 'UseSync') "
                       "order by SysIdent")),
            "DatabaseMode|1\nUseSync|1");
  Exec(master, "insert into Goods (GdsName) values ('apple')");
  // The slave gets the master's data and is registered in the master.
  ASSERT_TRUE(scriptor->CreateSlaveDB(PathText(master), PathText(slave)));
  const std::string masterGuid = Join(Query(master, "select SysValue from System where SysIdent = 'Guid'"));
  const std::vector<std::string> slaveDB =
      Query(master, "select SysIdent, SysValue from System where SysSection = 'SlaveDB'");
  ASSERT_EQ(slaveDB.size(), 1u);
  // The slave's GUID is the SysIdent of the master's only SlaveDB row, whose value is the slave's
  // path.
  const std::string slaveGuid = slaveDB[0].substr(0, slaveDB[0].find('|'));
  EXPECT_EQ(slaveDB[0], slaveGuid + "|" + U8(PathText(slave)));
  // Each side gets a first sync row naming the other side's GUID, with final 0 and mode 1.
  EXPECT_EQ(Join(Query(master, "select SyncID, SyncFinal, SyncGuid, SyncMode from Syncs")),
            "1|0|" + slaveGuid + "|1");
  EXPECT_EQ(
      Join(Query(slave,
                 "select SysIdent, SysValue from System where SysSection = 'System' and SysIdent in "
                 "('DatabaseMode', 'Guid', 'MasterGuid', 'MasterHost', 'MasterID', 'MasterName', 'UseSync') "
                 "order by SysIdent")),
      "DatabaseMode|2\nGuid|" + slaveGuid + "\nMasterGuid|" + masterGuid +
          "\nMasterHost|hostA\nMasterID|1\n"
          "MasterName|" +
          U8(PathText(master)) + "\nUseSync|1");
  EXPECT_EQ(Join(Query(slave, "select SyncID, SyncFinal, SyncGuid, SyncMode from Syncs")),
            "1|0|" + masterGuid + "|1");
  EXPECT_EQ(Join(Query(slave, "select GdsName from Goods")), "apple");

  ASSERT_TRUE(scriptor->CreateDB(PathText(plain)));
  try {
    // A plain database cannot source a slave: the call throws, writes no SlaveDB row and leaves no
    // slave file.
    scriptor->CreateSlaveDB(PathText(plain), PathText(Data() / "slave2.db3"));
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(U8(e.Message()), "can't create slave datat no master source data !");
  }
  EXPECT_EQ(Join(Query(plain, "select count(*) from System where SysSection = 'SlaveDB'")), "0");
  EXPECT_FALSE(fs::exists(Data() / "slave2.db3"));
}

TEST_F(Scriptor, AutoDBCreatesRebuildsOrRefuses) {
  CopyShop();
  Owned<TProbeScriptor> scriptor = Make();
  EXPECT_TRUE(scriptor->AutoDB(PathText(File()), true));  // missing: created
  EXPECT_EQ(State(*scriptor), 0);
  EXPECT_TRUE(scriptor->AutoDB(PathText(File()), true));  // ready
  // A ready file is left alone: no backup appears.
  EXPECT_EQ(FileList(Data()), "shop.db3");
  scriptor->Root()->Items()->Items(0)->Info.Version = 4;
  EXPECT_TRUE(scriptor->AutoDB(PathText(File()), true));  // rebuilt
  EXPECT_EQ(State(*scriptor), 0);
  Exec(File(),
       "update Guids set GudGuid = '{00000000-0000-0000-0000-00000000000F}' where GudClassGuid = 'Database'");
  // An invalid file is refused with false and its GUID stays as it was.
  EXPECT_FALSE(scriptor->AutoDB(PathText(File()), true));  // invalid: left alone
  EXPECT_EQ(Join(Query(File(), "select GudGuid from Guids where GudClassGuid = 'Database'")),
            "{00000000-0000-0000-0000-00000000000F}");
}

TEST_F(Scriptor, MakeMasterAndRound) {
  Owned<TProbeScriptor> scriptor = CreatedShop();
  Exec(File(), "insert into Goods (GdsName) values ('apple')");
  const fs::path round = Data() / "round.db3";
  // RoundDB writes a new file with the schema; Goods' rows are copied only once the table is
  // marked IsRounded.
  ASSERT_TRUE(scriptor->RoundDB(PathText(File()), PathText(round)));
  EXPECT_EQ(Join(Query(round, "select count(*) from Goods")), "0");  // Goods is not "IsRounded"
  scriptor->Root()->FindItem(u"Table", u"Goods")->SetAsBoolean(u"IsRounded", true);
  // The second copy goes to the same path, so the first is removed beforehand.
  fs::remove(round);
  ASSERT_TRUE(scriptor->RoundDB(PathText(File()), PathText(round)));
  EXPECT_EQ(Join(Query(round, "select GdsName from Goods")), "apple");

  // Turns the existing file into a master in place: mode 1, sync on, rows kept, no sync rows yet.
  ASSERT_TRUE(scriptor->MakeMasterdDB(PathText(File())));
  EXPECT_EQ(Join(Query(File(),
                       "select SysIdent, SysValue from System where SysIdent in ('DatabaseMode', 'UseSync') "
                       "order by SysIdent")),
            "DatabaseMode|1\nUseSync|1");
  EXPECT_EQ(Join(Query(File(), "select GdsName from Goods")), "apple");
  EXPECT_EQ(Join(Query(File(), "select count(*) from Syncs")), "0");
  // A rebuild keeps the master's mode (the first backup goes: a second one within the same
  // second would have its name).
  for (const auto& e : fs::directory_iterator(Data()))
    if (e.path().string().ends_with("_old")) fs::remove(e.path());
  scriptor->Root()->Items()->Items(0)->Info.Version = 4;
  ASSERT_TRUE(scriptor->RebuildDB(PathText(File())));
  EXPECT_EQ(Join(Query(File(), "select SysValue from System where SysIdent = 'DatabaseMode'")), "1");
}

TEST_F(Scriptor, ARebuildWhoseBackupNameIsTakenLeavesTheFileAndNoCopy) {
  Owned<TProbeScriptor> scriptor = CreatedShop();
  Exec(File(), "insert into Goods (GdsName) values ('apple')");
  const std::string before = ReadBytes(File());
  // Every backup name of the next two minutes is taken.
  const time_t now = ::time(nullptr);
  // Builds the same yymmddhhnnss stamps as the backup names, from one second before now to 119
  // after: 121 names.
  for (time_t t = now - 1; t < now + 120; ++t) {
    struct tm parts {};
    ::localtime_r(&t, &parts);
    char stamp[32];
    ::strftime(stamp, sizeof stamp, "%y%m%d%H%M%S", &parts);
    std::ofstream(Data() / ("shop.db3_" + std::string(stamp) + "_old")) << "taken";
  }
  scriptor->Root()->Items()->Items(0)->Info.Version = 4;
  // With no free backup name the rebuild answers false, the file keeps its bytes and no
  // "shop.db3_" stub is left.
  EXPECT_FALSE(scriptor->RebuildDB(PathText(File())));
  EXPECT_EQ(ReadBytes(File()), before);
  EXPECT_FALSE(fs::exists(Data() / "shop.db3_"));
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(Data())) ++files;
  // The 121 taken names plus the database.
  EXPECT_EQ(files, 122);  // the file and the taken names
}

TEST_F(Scriptor, AFailingInsertDumpsBothCommands) {
  Owned<TProbeScriptor> scriptor = CreatedShop();
  // The second row's NULL name breaks the NOT NULL rule set below.
  Exec(File(), "insert into Goods (GdsName) values ('apple'), (NULL)");
  const std::string before = ReadBytes(File());
  scriptor->Root()->FindItem(u"Field", u"Name")->SetAsBoolean(u"NotNull", true);
  scriptor->Root()->Items()->Items(0)->Info.Version = 4;
  // The password is the table name in another case, so "Goods" shows as ten asterisks in both
  // dumped commands.
  scriptor->SetPassword(u"goods");  // masked wherever it shows, case ignored
  EXPECT_THROW(scriptor->RebuildDB(PathText(File())), Exception);
  EXPECT_EQ(ReadBytes(File()), before);
  EXPECT_EQ(FileList(Data()), "shop.db3");
  ASSERT_NE(GetLogger(), nullptr);
  const std::vector<String> lines = GetLogger()->PendingLines();
  std::string dump;
  // The last 14 log lines hold both dumped commands.
  for (size_t i = lines.size() >= 14 ? lines.size() - 14 : 0; i < lines.size(); ++i)
    dump += U8(lines[i]) + "\n";
  // The read command with the failing row's fields and the insert with its parameters, both for
  // row 2.
  EXPECT_NE(
      dump.find("SQL Text:\nselect GdsID,GdsName from **********\r\n\nSQL Fields:\nGdsID = integer "
                "2\nGdsName = null\n"
                "SQL Text:\ninsert into **********(GdsID,GdsName) values (?\"GdsID\",?\"GdsName\")\r\n\n"
                "SQL Params:\nGdsID = integer 2\nGdsName = null\n"),
      std::string::npos)
      << dump;
}

// Goods (two columns) are copied 64 rows per INSERT: counts below, at and between whole groups
// keep every row, its values (NULL and '' apart) and the AUTOINCREMENT counter.
TEST_F(Scriptor, ARebuildKeepsEveryRowWhateverTheirCount) {
  // 63, 64 and 65 lie around one group of 64; 130 and 133 are two whole groups plus 2 and 5 rows.
  for (int count : {1, 2, 63, 64, 65, 130, 133}) {
    SCOPED_TRACE(count);
    fs::remove_all(Resource());
    fs::remove_all(Data());
    SetUp();
    Owned<TProbeScriptor> scriptor = CreatedShop();
    // IDs are even (i * 2), so they differ from row numbers; by i % 3 the name is NULL, empty or
    // 'g' || i; the sequence is raised by 7 past the last ID so the counter itself is compared.
    Exec(File(),
         "with recursive n(i) as (select 1 union all select i + 1 from n where i < " + std::to_string(count) +
             ") insert into Goods (GdsID, GdsName) select i * 2, case i % 3 when 0 then null when 1 then '' "
             "else 'g' || i end from n; update sqlite_sequence set seq = seq + 7 where name = 'Goods'");
    // hex() and typeof() tell NULL from '' exactly, and the counter line sorts in with the rows.
    const std::string sql =
        "select GdsID, typeof(GdsName), hex(GdsName) from Goods union all "
        "select name, seq, '' from sqlite_sequence where name = 'Goods' order by 1";
    const std::vector<std::string> before = Query(File(), sql);
    // One line per row plus the counter line.
    ASSERT_EQ(before.size(), static_cast<size_t>(count) + 1);
    scriptor->Root()->Items()->Items(0)->Info.Version = 4;
    ASSERT_TRUE(scriptor->RebuildDB(PathText(File())));
    EXPECT_EQ(Join(Query(File(), sql)), Join(before));
  }
}

// A row failing in the middle of a group of 64 is named and dumped as a copy row by row names
// it, with the error of that row; the file stays as it was and no copy is left.
TEST_F(Scriptor, ARowFailingInsideAGroupIsNamedAndNothingChanges) {
  Owned<TProbeScriptor> scriptor = CreatedShop();
  Exec(File(),
       "with recursive n(i) as (select 1 union all select i + 1 from n where i < 133) "
       "insert into Goods (GdsName) select 'g' || i from n; update Goods set GdsName = NULL where GdsID = "
       "100");
  const std::string before = ReadBytes(File());
  scriptor->Root()->FindItem(u"Field", u"Name")->SetAsBoolean(u"NotNull", true);
  scriptor->Root()->Items()->Items(0)->Info.Version = 4;
  std::string error;
  try {
    scriptor->RebuildDB(PathText(File()));
  } catch (const Exception& e) {
    error = U8(e.Message());
  }
  // The error carries SQLite's constraint text.
  EXPECT_NE(error.find("NOT NULL constraint failed: Goods.GdsName"), std::string::npos) << error;
  EXPECT_EQ(ReadBytes(File()), before);
  EXPECT_EQ(FileList(Data()), "shop.db3");
  const std::vector<String> lines = GetLogger()->PendingLines();
  std::string dump;
  for (size_t i = lines.size() >= 14 ? lines.size() - 14 : 0; i < lines.size(); ++i)
    dump += U8(lines[i]) + "\n";
  // The dump shows row 100, the row that failed, not the group's first.
  EXPECT_NE(
      dump.find(
          "SQL Text:\nselect GdsID,GdsName from Goods\r\n\nSQL Fields:\nGdsID = integer 100\nGdsName = null\n"
          "SQL Text:\ninsert into Goods(GdsID,GdsName) values (?\"GdsID\",?\"GdsName\")\r\n\n"
          "SQL Params:\nGdsID = integer 100\nGdsName = null\n"),
      std::string::npos)
      << dump;
}

// Wide tables take fewer rows per group, so that no INSERT passes 999 parameters: 300 columns go
// three rows at a time (23 groups and one row), 600 row by row; every value arrives in its column.
TEST_F(Scriptor, AWideTableKeepsEveryValue) {
  // Groups stay under 999 parameters: 3 * 300 = 900 fits and 4 * 300 would not; 2 * 600 = 1200
  // does not, so 600 columns go one row at a time.
  for (int columns : {300, 600}) {
    SCOPED_TRACE(columns);
    fs::remove_all(Resource());
    fs::remove_all(Data());
    SetUp();
    std::string fields, names, values;
    for (int c = 0; c < columns; ++c) {
      char guid[64];
      // Column c gets a GUID built from 0x1000 + c and the field name C<c>, which the prefix turns
      // into WdeC<c>.
      std::snprintf(guid, sizeof guid, "{5B1D4C7E-2E0A-4F0B-9C3D-%012X}", 0x1000 + c);
      fields += ItemZlq("C" + std::to_string(c), guid, "Field", "DataType=integer");
      names += (c ? ", " : "") + std::string("WdeC") + std::to_string(c);
      // i * 1000 + c makes every value unique to its row and column, so a value in the wrong
      // column would show.
      values += (c ? ", " : "") + std::string("i * 1000 + ") + std::to_string(c);
    }
    WriteBytes(Resource() / "wide.zlq", DatabaseZlq("Wide", "{5B1D4C7E-2E0A-4F0B-9C3D-1A2B3C4D00B1}", 1,
                                                    ItemZlq("Wide", "{5B1D4C7E-2E0A-4F0B-9C3D-1A2B3C4D00B2}",
                                                            "Table", "Prefix=Wde", fields)));
    Owned<TProbeScriptor> scriptor = Make();
    const fs::path file = Data() / "wide.db3";
    ASSERT_TRUE(scriptor->CreateDB(PathText(file)));
    // 70 rows: at three per group for 300 columns, the 23 groups and one row of the comment above.
    Exec(file,
         "with recursive n(i) as (select 1 union all select i + 1 from n where i < 70) insert into Wide (" +
             names + ") select " + values + " from n");
    const std::string sql = "select * from Wide order by WdeC0";
    const std::vector<std::string> before = Query(file, sql);
    ASSERT_EQ(before.size(), 70u);
    scriptor->Root()->Items()->Items(0)->Info.Version = 2;
    ASSERT_TRUE(scriptor->RebuildDB(PathText(file)));
    EXPECT_EQ(Join(Query(file, sql)), Join(before));
  }
}

// A trigger refusing the 100th row, in the middle of the second group of 64: with FAIL the
// INSERT keeps the rows it had put in before, so the group is undone before its rows go again
// one by one and the refused row is the one reported (not an earlier row colliding with itself);
// with ABORT the same; with ROLLBACK SQLite ends the transaction itself and the group's failure
// is reported with the group dumped. Always: the refusal's text, the file as it was, no copy left.
TEST_F(Scriptor, ARowRefusedInsideAGroupIsTheOneReported) {
  // The text the last dumped insert must contain: the single-row dump for fail and abort, the
  // group dump for rollback, where row 100 is entry 35, counting from 0 at row 65.
  const struct {
    const char* kind;
    const char* dumped;
  } cases[] = {
      {"fail", "SQL Params:\nPplID = integer 100\n"},
      {"abort", "SQL Params:\nPplID = integer 100\n"},
      {"rollback", "35.PplID = integer 100\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    fs::remove_all(Resource());
    fs::remove_all(Data());
    SetUp();
    // A BeforePump event of the rebuild creates a trigger that raises with the kind under test
    // when PplID is 100.
    const std::string refuse = ItemZlq(
        "evRefuse", "", "Event",
        std::string(
            "Trigger=BeforePump\r\nExecuteAction=Rebuild\r\n[Script]\r\n"
            "create trigger trRefuse before insert on People when new.PplID = 100 begin select raise(") +
            c.kind + ", 'row 100 refused'); end");
    WriteBytes(Resource() / "staff.zlq", StaffZlq(1, refuse));
    Owned<TProbeScriptor> scriptor = Make();
    const fs::path file = Data() / "staff.db3";
    ASSERT_TRUE(scriptor->CreateDB(PathText(file)));
    // IDs 1 to 133, so row 100 falls in the second group.
    Exec(file,
         "with recursive n(i) as (select 1 union all select i + 1 from n where i < 133) "
         "insert into People (PplName) select 'p' || i from n");
    const std::string before = ReadBytes(file);
    scriptor->Root()->Items()->Items(0)->Info.Version = 2;
    std::string error;
    try {
      scriptor->RebuildDB(PathText(file));
    } catch (const Exception& e) {
      error = U8(e.Message());
    }
    EXPECT_NE(error.find("row 100 refused"), std::string::npos) << error;
    EXPECT_EQ(ReadBytes(file), before);
    EXPECT_EQ(FileList(Data()), "staff.db3");
    std::string dump;
    for (const String& line : GetLogger()->PendingLines()) dump += U8(line) + "\n";
    // The log keeps lines of earlier cases, so the search starts at the last dumped insert.
    const size_t last = dump.rfind("SQL Text:\ninsert");  // the insert dumped last, of this case
    ASSERT_NE(last, std::string::npos) << dump;
    EXPECT_NE(dump.find(c.dumped, last), std::string::npos) << dump.substr(last);
  }
}

TEST_F(Scriptor, ADumpGivesTextsAndBytesByLengthOnly) {
  Owned<TProbeScriptor> scriptor = CreatedShop();
  // A connection made by the builder on the created file runs a command with a text, a bytes and
  // an integer value.
  Owned<TqucSQLConnection> connection = scriptor->CreateConnection();
  connection->SetResource(PathText(File()));
  connection->Connect();
  Owned<TqucSQLTransaction> transaction = connection->CreateTransaction();
  Owned<TqucSQLCommand> command =
      transaction->CreateCommand(u"select ?Name as Name, ?Photo as Photo, ?Count as Count");
  command->Prepare();
  command->GetParam(u"Name")->SetAsString(u"Ali Rahimi");
  command->GetParam(u"Photo")->SetAsBytes(TBytes{1, 2, 3});
  command->GetParam(u"Count")->SetAsInteger(7);
  ASSERT_TRUE(command->Execute());
  // Writes fields and parameters to the log; texts and bytes appear only by length.
  DumpSQLCommand(command.get());
  const std::vector<String> lines = GetLogger()->PendingLines();
  std::string dump;
  for (size_t i = lines.size() >= 9 ? lines.size() - 9 : 0; i < lines.size(); ++i)
    dump += U8(lines[i]) + "\n";
  EXPECT_NE(dump.find("SQL Fields:\nName = text, 10 chars\nPhoto = bytes, 3 bytes\nCount = integer 7\n"
                      "SQL Params:\nName = text, 10 chars\nPhoto = bytes, 3 bytes\nCount = integer 7\n"),
            std::string::npos)
      << dump;
  // The text's content never reaches the log.
  EXPECT_EQ(dump.find("Ali"), std::string::npos) << dump;
  command->Close();
}

TEST_F(Scriptor, SyncRows) {
  const struct {
    const char16_t* Text;
    int Action;  // -1: "Invalid Action"
  } cases[] = {{u"I", saInsert}, {u"insert", saInsert}, {u"u", saUpdate}, {u"Delete", saDelete}, {u"", -1},
               {u"X", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    if (c.Action >= 0) {
      EXPECT_EQ(ParseSyncAction(c.Text), c.Action);
    } else {
      try {
        ParseSyncAction(c.Text);
        ADD_FAILURE() << "no exception";
      } catch (const Exception& e) {
        EXPECT_EQ(U8(e.Message()), "Invalid Action");
      }
    }
  }
  CopyShop();
  Owned<TProbeScriptor> scriptor = Make();
  const fs::path master = Data() / "master.db3";
  ASSERT_TRUE(scriptor->CreateMasterDB(PathText(master)));
  Owned<TzelSQLiteConnection> conn = New<TzelSQLiteConnection>();
  conn->SetResource(PathText(master));
  conn->Connect();
  Owned<TqucSQLTransaction> tr = conn->CreateTransaction();
  tr->Start();
  int64_t id = -1, final = -1;
  // An empty Syncs table reads as ID 0 and final 0.
  ReadLastSync(tr.get(), id, final);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(final, 0);
  // Arguments are ID, final, date, GUID and mode, as the rows at the end show; the result is the
  // row's ID, where 0 lets the table assign 1 and 7 is kept.
  EXPECT_EQ(AddSyncRow(tr.get(), 0, 0, 45000.5, u"{g1}", 100), 1);
  EXPECT_EQ(AddSyncRow(tr.get(), 7, 3, 45000.5, u"{g2}", 1), 7);
  ReadLastSync(tr.get(), id, final);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(final, 3);
  // Row 1's final becomes 9, as the final check shows.
  SetSyncFinal(tr.get(), 1, 9);
  // IDs past 2^31 - 1.
  const int64_t big = (int64_t(1) << 32) + 5;
  // IDs and finals above 2^32 pass as 64-bit values: big is 4294967301.
  EXPECT_EQ(AddSyncRow(tr.get(), big, big + 1, 45000.5, u"{g3}", 1), big);
  ReadLastSync(tr.get(), id, final);
  EXPECT_EQ(id, big);
  EXPECT_EQ(final, big + 1);
  SetSyncFinal(tr.get(), big, big + 2);
  // The date reads back through the builder's connection as it was written.
  Owned<TqucSQLCommand> date = tr->CreateCommand(u"select SyncDate from Syncs where SyncID = 7");
  ASSERT_TRUE(date->Execute());
  // The date comes back as the same double.
  EXPECT_EQ(date->Fields()->Items(0)->GetAsDouble(), 45000.5);
  date->Close();
  // Committed so the separate query below sees the rows.
  tr->Commit();
  EXPECT_EQ(Join(Query(master, "select SyncID, SyncFinal, SyncGuid, SyncMode from Syncs order by SyncID")),
            "1|9|{g1}|100\n7|3|{g2}|1\n4294967301|4294967303|{g3}|1");
}

}  // namespace
}  // namespace schema_test
