// The Firebird builder on the throw-away server of fb_server.sh: Shop created, checked and rebuilt
// with its rows, the replication fixture with '' in a NOT NULL column, what a failed creation or
// rebuild leaves (nothing new, the original untouched), file moves that never replace, the
// settings store's table lookup, and zlqdb --engine firebird.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "framework/zelLangs.h"
#include "schema/FBScriptor.h"
#include "schema/FBScriptor_ini.h"
#include "schema/FBScriptor_maker.h"

namespace vantrel::testing_fb_schema {
namespace {

namespace fs = std::filesystem;

std::string U8(const String& text) { return StringToUtf8(text); }

String Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? Utf8ToString(value) : String();
}

fs::path DataFolder() { return fs::path(U8(Env("VANTREL_FB_DATA"))); }
String DbPath(const char* name) { return Utf8ToString((DataFolder() / name).string()); }
fs::path SourceFolder(const char* name) { return fs::path(VANTREL_SOURCE_DIR) / "tests" / "fixtures" / name; }

// The builder with the server's endpoint and login; the schema merged from the files given.
Owned<TFBScriptor> Builder() {
  Owned<TFBScriptor> builder = New<TFBScriptor>();
  builder->Params()->Param(u"DBHost")->SetAsString(Env("VANTREL_FB_HOST"));
  builder->Params()->Param(u"DBPort")->SetAsString(Env("VANTREL_FB_PORT"));
  builder->SetUserName(Env("VANTREL_FB_USER"));
  builder->SetPassword(Env("VANTREL_FB_PASSWORD"));
  return builder;
}

// Shop as the fixture has it, its view naming the table as created (Firebird keeps the case of
// quoted names; the fixture's view says Goods unquoted).
Owned<TFBScriptor> ShopBuilder() {
  Owned<TFBScriptor> builder = Builder();
  builder->Root()->MergeFile(Utf8ToString((SourceFolder("shop") / "shop.zlq").string()));
  builder->Root()
      ->FindItem(u"View", u"viewGoods")
      ->SetText(u"[Script]\rcreate view @{Name} as select * from \"Goods\"");
  builder->Root()
      ->FindItem(u"Database", u"Shop")
      ->SetVersion(3);  // as the file gives it (the edit counted one)
  return builder;
}

Owned<TqucFBConnection> Open(const String& path) {
  Owned<TqucFBConnection> connection = New<TqucFBConnection>();
  connection->SetHost(Env("VANTREL_FB_HOST"));
  connection->SetPort(Env("VANTREL_FB_PORT"));
  connection->SetUserName(Env("VANTREL_FB_USER"));
  connection->SetPassword(Env("VANTREL_FB_PASSWORD"));
  connection->SetResource(path);
  connection->Connect();
  return connection;
}

// Every row of a one-column select joined by ",".
std::string Rows(const String& path, const String& sql) {
  Owned<TqucFBConnection> connection = Open(path);
  Owned<TqucSQLTransaction> transaction = connection->CreateTransaction();
  transaction->Start();
  Owned<TqucSQLCommand> command = transaction->CreateCommand(sql);
  std::string rows;
  for (bool row = command->Execute(); row; row = command->Next())
    rows += (rows.empty() ? "" : ",") + (command->Fields()->Items(0)->GetIsNull()
                                             ? std::string("null")
                                             : U8(command->Fields()->Items(0)->AsString()));
  command->Close();
  transaction->Commit();
  return rows;
}

void Exec(const String& path, const String& sql) {
  Owned<TqucFBConnection> connection = Open(path);
  Owned<TqucSQLTransaction> transaction = connection->CreateTransaction();
  transaction->Start();
  transaction->Execute(sql);
  transaction->Commit();
}

// The files of the data folder whose names begin with `stem`, sorted.
std::vector<std::string> Files(const std::string& stem) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(DataFolder()))
    if (entry.path().filename().string().starts_with(stem)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

template <class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<nothing raised>";
}

class FBScriptorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Env("VANTREL_FB_PORT").empty()) GTEST_SKIP() << "no server: run through ctest -L fb";
    Clean();
  }
  void TearDown() override {
    if (!Env("VANTREL_FB_PORT").empty()) Clean();
  }
  static void Clean() {
    for (const char* stem : {"shop", "items", "bad", "move"})
      for (const std::string& name : Files(stem)) fs::remove(DataFolder() / name);
  }
};

TEST_F(FBScriptorTest, ShopCreatedCheckedAndRebuiltKeepingItsRows) {
  Owned<TFBScriptor> builder = ShopBuilder();
  const String shop = DbPath("shop.fdb");
  ASSERT_TRUE(builder->CreateDB(shop));
  EXPECT_EQ(Rows(shop, u"select \"GudVersion\" from \"Guids\" where \"GudName\" = 'Shop'"), "3");
  EXPECT_EQ(
      Rows(shop,
           u"select \"SysIdent\" || '=' || \"SysValue\" from \"System\" where \"SysSection\" = 'System' "
           u"and \"SysIdent\" <> 'Guid' order by 1"),
      "DatabaseMode=0,UseSync=0,Version=1");
  EXPECT_TRUE(builder->Check(shop)->State.IsEmpty());

  Exec(shop, u"insert into \"Goods\" (\"GdsName\") values ('apple')");
  Exec(shop, u"insert into \"Goods\" (\"GdsID\", \"GdsName\") values (7, 'pear')");
  Exec(shop, u"insert into \"Goods\" (\"GdsName\") values (null)");
  // The AUTO$ trigger took the sequence and followed the explicit 7.
  EXPECT_EQ(Rows(shop, u"select \"GdsID\" from \"Goods\" order by 1"), "1,7,8");

  builder->Root()->FindItem(u"Database", u"Shop")->SetVersion(4);
  EXPECT_TRUE(builder->Check(shop)->State.Contains(dsNeedRebuild));
  ASSERT_TRUE(builder->RebuildDB(shop));
  EXPECT_TRUE(builder->Check(shop)->State.IsEmpty());
  EXPECT_EQ(
      Rows(shop,
           u"select \"GdsID\" || ':' || coalesce(\"GdsName\", 'null') from \"Goods\" order by \"GdsID\""),
      "1:apple,7:pear,8:null");
  EXPECT_EQ(Rows(shop, u"select count(*) from viewGoods"), "3");
  // The copy moved the sequence past the copied numbers; the keys and indexes are there.
  Exec(shop, u"insert into \"Goods\" (\"GdsName\") values ('fig')");
  EXPECT_EQ(Rows(shop, u"select max(\"GdsID\") from \"Goods\""), "9");
  EXPECT_NE(MessageOf([&] { Exec(shop, u"insert into \"Goods\" (\"GdsID\", \"GdsName\") values (7, 'x')"); }),
            "<nothing raised>");
  EXPECT_EQ(Rows(shop,
                 u"select trim(rdb$index_name) from rdb$indices where rdb$relation_name = 'Goods' and "
                 u"rdb$index_name = 'IdxGoodsGdsName'"),
            "IdxGoodsGdsName");
  const std::vector<std::string> files = Files("shop");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], "shop.fdb");
  EXPECT_TRUE(files[1].starts_with("shop.fdb_") && files[1].ends_with("_old")) << files[1];
}

// Mode master: the sync columns; '' in a NOT NULL column survives the copy.
TEST_F(FBScriptorTest, ReplicationFixtureKeepsEmptyTextsThroughARebuild) {
  Owned<TFBScriptor> builder = Builder();
  builder->EnumFiles(Utf8ToString(SourceFolder("fb").string()));
  const String items = DbPath("items.fdb");
  ASSERT_TRUE(builder->CreateMasterDB(items));
  Exec(items, u"insert into \"Items\" (\"ItmCode\", \"ItmSyncID\") values ('', 5)");
  Exec(items, u"insert into \"Items\" (\"ItmCode\") values ('b')");
  builder->Root()->FindItem(u"Database", u"Store")->SetVersion(2);
  ASSERT_TRUE(builder->RebuildDB(items));
  EXPECT_EQ(
      Rows(items,
           u"select \"ItmID\" || ':' || \"ItmCode\" || ':' || coalesce(\"ItmSyncID\", 'null') from \"Items\" "
           u"order by 1"),
      "1::5,2:b:null");
  EXPECT_EQ(Rows(items, u"select \"SysValue\" from \"System\" where \"SysIdent\" = 'DatabaseMode'"), "1");
}

// A slave made from a master: the "Syncs" rows on both sides (insert ... returning through the
// engine), the master's registration of the slave and the rows with their master's SyncID.
TEST_F(FBScriptorTest, SlaveFromMasterRegistersBothSides) {
  Owned<TFBScriptor> builder = Builder();
  builder->EnumFiles(Utf8ToString(SourceFolder("fb").string()));
  const String master = DbPath("items_m.fdb"), slave = DbPath("items_s.fdb");
  ASSERT_TRUE(builder->CreateMasterDB(master));
  Exec(master, u"insert into \"Items\" (\"ItmCode\", \"ItmSyncID\") values ('a', 5)");
  ASSERT_TRUE(builder->CreateSlaveDB(master, slave));
  const std::string registered = Rows(master, u"select \"SyncID\" || ':' || \"SyncGuid\" from \"Syncs\"");
  const std::string slaveGuid =
      Rows(slave, u"select \"SysValue\" from \"System\" where \"SysIdent\" = 'Guid'");
  EXPECT_EQ(registered, "1:" + slaveGuid);
  EXPECT_EQ(Rows(slave, u"select \"SysValue\" from \"System\" where \"SysIdent\" = 'MasterID'"), "1");
  EXPECT_EQ(Rows(slave, u"select \"SyncID\" || ':' || \"SyncMode\" from \"Syncs\""), "1:1");
  EXPECT_EQ(Rows(master, u"select \"SysValue\" from \"System\" where \"SysSection\" = 'SlaveDB'"), U8(slave));
  EXPECT_EQ(Rows(slave, u"select \"ItmCode\" || ':' || \"ItmSyncMaster\" from \"Items\""), "a:5");
  EXPECT_EQ(Rows(slave, u"select \"SysValue\" from \"System\" where \"SysIdent\" = 'DatabaseMode'"), "2");
}

// Another schema with temporary tables and foreign keys with their actions runs on the server.
TEST_F(FBScriptorTest, TemporaryTablesAndForeignKeyActionsRun) {
  Owned<TFBScriptor> builder = Builder();
  TzelSQLItem* db =
      builder->Root()->Add(u"Orders", u"Database", u"{0D000000-0000-0000-0000-000000000001}", 1, u"");
  TzelSQLItem* shops =
      db->Add(u"Shops", u"Table", u"{0D000000-0000-0000-0000-000000000002}", 1, u"Prefix=Shp");
  shops->Add(u"ID", u"Field", u"{0D000000-0000-0000-0000-000000000003}", 1,
             u"DataType=integer\rPrimary=True\rAutoInc=True");
  TzelSQLItem* lines =
      db->Add(u"Lines", u"Table", u"{0D000000-0000-0000-0000-000000000004}", 1, u"Prefix=Lin");
  lines->Add(u"ID", u"Field", u"{0D000000-0000-0000-0000-000000000005}", 1,
             u"DataType=integer\rPrimary=True\rAutoInc=True");
  lines->Add(u"Shop", u"Field", u"{0D000000-0000-0000-0000-000000000006}", 1,
             u"DataType=integer\rForeignTable=Shops\rForeignField=ShpID\rDeleteAction=CASCADE\rUpdateAction="
             u"Restrict\r"
             u"Indexed=True\rIndexUnique=True\rIndexSortDesc=True");
  TzelSQLItem* scratch = db->Add(u"Scratch", u"Table", u"{0D000000-0000-0000-0000-000000000007}", 1,
                                 u"Prefix=Scr\rTemporary=True\rPreserve=True");
  scratch->Add(u"Note", u"Field", u"{0D000000-0000-0000-0000-000000000008}", 1,
               u"DataType=varchar(10)\rDefault='n'");
  const String path = DbPath("items_orders.fdb");
  ASSERT_TRUE(builder->CreateDB(path));
  Exec(path, u"insert into \"Shops\" (\"ShpID\") values (null)");
  Exec(path, u"insert into \"Lines\" (\"LinShop\") values (1)");
  Exec(path, u"delete from \"Shops\"");
  EXPECT_EQ(Rows(path, u"select count(*) from \"Lines\""), "0");
  EXPECT_EQ(Rows(path, u"select rdb$relation_type from rdb$relations where rdb$relation_name = 'Scratch'"),
            "4");
}

// A failed creation leaves no file; a failed rebuild leaves the original as it was, no copy and
// no backup; a creation over an existing database is refused by the server and keeps it.
TEST_F(FBScriptorTest, FailuresLeaveTheOriginalAndNoNewFiles) {
  Owned<TFBScriptor> builder = ShopBuilder();
  const String shop = DbPath("shop.fdb");
  ASSERT_TRUE(builder->CreateDB(shop));
  Exec(shop, u"insert into \"Goods\" (\"GdsName\") values (null)");
  EXPECT_NE(MessageOf([&] { builder->CreateDB(shop); }), "<nothing raised>");
  EXPECT_EQ(Rows(shop, u"select count(*) from \"Goods\""), "1");

  // The new schema wants a name in every row: the copy of the row without one fails.
  builder->Root()->FindItem(u"Database", u"Shop")->SetVersion(4);
  builder->Root()->FindItem(u"Field", u"Name")->SetAsBoolean(u"NotNull", true);
  bool rebuilt = true;
  try {
    rebuilt = builder->RebuildDB(shop);
  } catch (const std::exception&) {
    rebuilt = false;  // raised or answered: either way nothing may have changed
  }
  EXPECT_FALSE(rebuilt);
  EXPECT_EQ(Files("shop"), std::vector<std::string>{"shop.fdb"});
  EXPECT_EQ(Rows(shop, u"select count(*) from \"Goods\""), "1");
  EXPECT_TRUE(builder->Check(shop)->State.Contains(dsNeedRebuild));

  // A statement the server refuses: the error with the server's text, no file left.
  Owned<TFBScriptor> bad = ShopBuilder();
  bad->Root()
      ->FindItem(u"View", u"viewGoods")
      ->SetText(u"[Script]\rcreate view @{Name} as select * from \"NoSuch\"");
  const std::string message = MessageOf([&] { bad->CreateDB(DbPath("bad.fdb")); });
  EXPECT_NE(message.find("NoSuch"), std::string::npos) << message;
  EXPECT_TRUE(Files("bad").empty());

  EXPECT_EQ(MessageOf([&] { builder->Check(DbPath("bad.fdb")); }),
            "Database not exist: " + U8(DbPath("bad.fdb")));
}

// A full disk: the creation of the copy fails part way; its partial file goes, the original and
// its rows stay, and a creation on the full disk leaves no file either.
TEST_F(FBScriptorTest, AFullDiskLeavesNoPartialFile) {
  const fs::path mount = DataFolder() / "full";
  fs::create_directories(mount);
  if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=8m,mode=0777") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here (not root?)";
  struct Unmount {
    fs::path Path;
    ~Unmount() {
      for (const fs::directory_entry& entry : fs::directory_iterator(Path)) fs::remove(entry.path());
      ::umount(Path.c_str());
      fs::remove(Path);
    }
  } unmount{mount};
  Owned<TFBScriptor> builder = ShopBuilder();
  const String shop = Utf8ToString((mount / "shop.fdb").string());
  ASSERT_TRUE(builder->CreateDB(shop));
  Exec(shop, u"insert into \"Goods\" (\"GdsName\") values ('apple')");
  struct statvfs vfs {};
  ASSERT_EQ(::statvfs(mount.c_str(), &vfs), 0);
  {
    std::FILE* f = std::fopen((mount / "fill").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string block(4096, 'x');
    for (uint64_t left = uint64_t(vfs.f_bavail) * vfs.f_bsize; left > 600 * 1024; left -= block.size())
      std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
  }
  builder->Root()->FindItem(u"Database", u"Shop")->SetVersion(4);
  bool rebuilt = true;
  try {
    rebuilt = builder->RebuildDB(shop);
  } catch (const std::exception&) {
    rebuilt = false;
  }
  EXPECT_FALSE(rebuilt);
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(mount))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"fill", "shop.fdb"}));
  EXPECT_EQ(Rows(shop, u"select \"GdsName\" from \"Goods\""), "apple");

  const String other = Utf8ToString((mount / "other.fdb").string());
  EXPECT_NE(MessageOf([&] { builder->CreateDB(other); }), "<nothing raised>");
  EXPECT_FALSE(fs::exists(mount / "other.fdb"));
}

// Another attachment would go on writing into the file moved aside (its rows lost to the new
// one): the rebuild is refused while it is open, nothing renamed, and works once it is gone.
TEST_F(FBScriptorTest, RebuildWithAnotherAttachmentIsRefusedUntilItCloses) {
  Owned<TFBScriptor> builder = ShopBuilder();
  const String shop = DbPath("shop.fdb");
  ASSERT_TRUE(builder->CreateDB(shop));
  Owned<TqucFBConnection> other = Open(shop);
  EXPECT_EQ(MessageOf([&] { builder->RebuildDB(shop); }), U8(Translate(msg::SFBMoreThanOneConnection)));
  EXPECT_EQ(Files("shop"), std::vector<std::string>{"shop.fdb"});
  other.reset();
  EXPECT_TRUE(builder->RebuildDB(shop));
}

TEST_F(FBScriptorTest, FileOperationsNeverReplaceAndAnswerWhatHappened) {
  Owned<TFBScriptor> builder = Builder();
  const fs::path a = DataFolder() / "move_a", b = DataFolder() / "move_b";
  for (const fs::path& p : {a, b}) {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(p.filename().c_str(), f);
    std::fclose(f);
  }
  EXPECT_FALSE(builder->DatabaseOperation(Utf8ToString(a.string()), dboRename, Utf8ToString(b.string())));
  EXPECT_EQ(fs::file_size(a), 6u);
  EXPECT_TRUE(builder->DatabaseOperation(Utf8ToString(a.string()), dboRename, DbPath("move_c")));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(builder->DatabaseOperation(DbPath("move_c"), dboDrop, u""));
  EXPECT_TRUE(builder->DatabaseOperation(DbPath("move_c"), dboDrop, u""));  // missing: done already
  EXPECT_FALSE(builder->DatabaseOperation(DbPath("move_b"), static_cast<TDatabaseOperation>(7), u""));
  EXPECT_TRUE(fs::exists(b));
  String cast;
  builder->CastType(u"bool", u"boolean", cast);
  EXPECT_EQ(U8(cast), " = 1");
  builder->CastType(u"integer", u"boolean", cast);
  EXPECT_EQ(U8(cast), "");
}

// The store's table is found by its name as created (quoted: its letter case); a name is a
// parameter, never SQL.
TEST_F(FBScriptorTest, SettingsStoreFindsItsTableByExactName) {
  Owned<TFBScriptor> builder = ShopBuilder();
  const String shop = DbPath("shop.fdb");
  ASSERT_TRUE(builder->CreateDB(shop));
  // A name of the longest length, and one character more (a cut would find the first).
  Exec(shop, u"create table \"SystemSystemSystemSystemSystemS\" (\"A\" integer)");
  Owned<TqucFBConnection> connection = Open(shop);
  Owned<TqucSQLTransaction> transaction = connection->CreateTransaction();
  transaction->Start();
  struct Case {
    const char16_t* Name;
    bool Found;
  };
  for (const Case& c :
       {Case{u"System", true}, Case{u"SYSTEM", false}, Case{u"system", false},
        Case{u"x' or 1=1 or 'a'='a", false}, Case{u"", false}, Case{u"SystemSystemSystemSystemSystemS", true},
        Case{u"SystemSystemSystemSystemSystemSX", false}}) {
    Owned<TzelCustomDBIni> ini = builder->CreateDBIni(transaction.get(), c.Name, u"Sys");
    EXPECT_EQ(ini->TableExist(), c.Found) << U8(c.Name);
  }
  Owned<TzelCustomDBIni> ini = builder->CreateDBIni(transaction.get(), u"System", u"Sys");
  ini->WriteString(u"It's", u"a \"b\"", u"c'd");
  EXPECT_EQ(U8(ini->ReadString(u"It's", u"a \"b\"", u"")), "c'd");
  transaction->Commit();
}

// The command-line tool against the server: the password comes from a file only.
TEST_F(FBScriptorTest, ZlqdbCreatesChecksAndRebuildsOnTheServer) {
  const fs::path pw = fs::temp_directory_path() / ("vantrel_zlqdb_fbpw_" + std::to_string(::getpid()));
  {
    std::FILE* f = std::fopen(pw.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ::fchmod(::fileno(f), 0600);
    std::fprintf(f, "%s\n", U8(Env("VANTREL_FB_PASSWORD")).c_str());
    std::fclose(f);
  }
  const std::string base = std::string(VANTREL_ZLQDB) + " --engine firebird --host '" +
                           U8(Env("VANTREL_FB_HOST")) + "' --port " + U8(Env("VANTREL_FB_PORT")) +
                           " --user " + U8(Env("VANTREL_FB_USER")) + " --password-file " + pw.string() + " ";
  const std::string folder = SourceFolder("fb").string();
  const std::string file = U8(DbPath("items_tool.fdb"));
  EXPECT_EQ(std::system((base + "create " + folder + " " + file + " 2>/dev/null").c_str()), 0);
  EXPECT_EQ(std::system((base + "check " + folder + " " + file + " >/dev/null 2>&1").c_str()), 0);
  EXPECT_EQ(std::system((base + "rebuild " + folder + " " + file + " 2>/dev/null").c_str()), 0);
  EXPECT_EQ(Files("items_tool").size(), 2u);
  EXPECT_EQ(std::system((base + "check " + folder + " " + file + "_missing >/dev/null 2>&1").c_str()),
            2 << 8);
  fs::remove(pw);
}

}  // namespace
}  // namespace vantrel::testing_fb_schema
