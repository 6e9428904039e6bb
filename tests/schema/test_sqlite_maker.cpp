// The SQLite maker: the Shop script against its reviewed golden file, the script run on a real
// SQLite database, and the table statements case by case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maker_fixtures.h"
#include "schema/SQLiteScriptor_maker.h"

namespace schema_test {
namespace {

// The golden file sits next to the Shop schema file.
std::filesystem::path ShopGolden() { return ShopFile().parent_path() / "shop.sqlite.sql"; }

Owned<TzelSQLBuffer> SQLiteScript(TzelSQLItem* item, TDatabaseMode mode = dmNone, TSQLMakerFlags flags = {}) {
  return MakeScript(SQLMakerClassOf<TSQLiteSQLMaker>(), item, mode, flags);
}

TEST(SQLiteMaker, ClassAndDialect) {
  Owned<TCustomSQLMaker> maker = SQLMakerClassOf<TSQLiteSQLMaker>()->Create();
  EXPECT_EQ(U8(TSQLiteSQLMaker::Guid()), "{9DE0D669-1C05-4F5F-98A0-B31C17FD07D1}");
  EXPECT_EQ(U8(TSQLiteSQLMaker::Name()), "SQLite");
  // SQLite's engine does not quote names.
  EXPECT_EQ(U8(maker->SQLEngine().Name), "sqlite");
  EXPECT_FALSE(maker->SQLEngine().UseQuote);
  std::vector<std::string> supports;
  for (TSQLGeneratorClass generatorClass : maker->GenClasses())
    supports.push_back(U8(generatorClass->SupportName()));
  // Generators run in this order, with the last one's support name empty.
  EXPECT_EQ(supports, (std::vector<std::string>{"Table", "View", "Trigger", "Index", ""}));
}

// The golden file was checked line by line against the rules of the SQLite generators (and of
// the catalogue rows); it is compared byte for byte.
TEST(SQLiteMaker, ShopScriptMatchesTheGoldenFile) {
  Owned<TzelSQLRootItem> root = New<TzelSQLRootItem>();
  root->MergeFile(PathText(ShopFile()));
  const std::string script = U8(SQLiteScript(root.get())->AsString());
  // When this variable is set, the produced script is first written to the path it holds, and only
  // then compared.
  if (const char* out = std::getenv("VANTREL_WRITE_GOLDEN")) WriteBytes(out, script);
  EXPECT_EQ(script, ReadBytes(ShopGolden()));
}

TEST(SQLiteMaker, ShopScriptCreatesTheDatabaseOnSQLite) {
  TSQLiteDatabase db;
  if (!db.Ready()) GTEST_SKIP() << "libsqlite3.so.0 is not installed";
  Owned<TzelSQLRootItem> root = New<TzelSQLRootItem>();
  root->MergeFile(PathText(ShopFile()));
  // As the builder runs it: the create pass, then the index pass.
  EXPECT_EQ(db.Run(*SQLiteScript(root.get(), dmNone, {smfNoIndexes})), "");
  EXPECT_EQ(db.Run(*SQLiteScript(root.get(), dmNone, {smfOnlyIndexes})), "");
  // Syncs and SyncLogs are absent because the mode is dmNone.
  EXPECT_EQ(
      db.Query("select type, name from sqlite_master where name not like 'sqlite%' order by type, name"),
      (std::vector<std::string>{"index|IdxGdsName", "index|IdxGudGuid", "index|IdxGudParentGuid",
                                "table|Goods", "table|Guids", "table|System", "view|viewGoods"}));
  EXPECT_EQ(db.Query("select GudVersion, GudClassGuid, GudName, GudParentGuid, GudString from Guids "
                     "where GudGuid = '{6A2F0E51-0C39-4C55-9E0B-3B8E2A6D0003}'"),
            std::vector<std::string>{"1|Field|GdsID|{6A2F0E51-0C39-4C55-9E0B-3B8E2A6D0002}|integer"});
  // GdsID is filled in automatically, so the first row gets 1.
  EXPECT_TRUE(db.Query("insert into Goods (GdsName) values ('tea')").empty());
  EXPECT_EQ(db.Query("select GdsID, GdsName from viewGoods"), std::vector<std::string>{"1|tea"});

  // The whole script in one run (both passes, generator after generator) works as well.
  TSQLiteDatabase whole;
  // A second, empty database receives the full script in one run.
  EXPECT_EQ(whole.Run(*SQLiteScript(root.get())), "");
  EXPECT_EQ(whole.Query("select count(*) from sqlite_master where name in ('Goods', 'viewGoods')"),
            std::vector<std::string>{"2"});
}

// Tables written into a database of their own, statement by statement.
class SQLiteTables : public ::testing::Test {
 protected:
  // CreateStatements calls this again for each case, so every case starts from a fresh root with
  // only the database in it.
  void SetUp() override {
    Root = New<TzelSQLRootItem>();
    Db = AddChild(*Root, u"Shop", u"Database", u"", u"{DB}");
  }
  TzelSQLItem* Table(const char16_t* name, const char16_t* text = u"") {
    return AddChild(*Db, name, u"Table", text);
  }
  // The script of the database (no built-in tables, no catalogue rows).
  std::string Script(TSQLMakerFlags flags = {}) { return U8(SQLiteScript(Db, dmNone, flags)->AsString()); }

  Owned<TzelSQLRootItem> Root;
  TzelSQLItem* Db = nullptr;
};

TEST_F(SQLiteTables, CreateStatements) {
  struct Case {
    const char* Title;
    std::vector<const char16_t*> Fields;  // name, text, name, text, ...
    const char* Expected;
  };
  // In the first case the autoincrement column becomes "integer primary key autoincrement" even
  // though it is declared bigint, and Line's Primary flag then adds no key clause. With two
  // Primary columns and no autoincrement, a table-level primary key clause is added instead.
  // NoCase is written as collate nocase before the default.
  const Case cases[] = {
      {"autoincrement column is the key alone",
       {u"ID", u"DataType=bigint\rPrimary=True\rAutoInc=True", u"Line", u"DataType=integer\rPrimary=True"},
       "create table T\r\n(\r\n tID  integer primary key autoincrement  not null ,\r\n tLine "
       "integer\r\n)\r\n^\r\n"},
      {"two primary columns",
       {u"A", u"DataType=integer\rPrimary=True\rNotNull=True", u"B", u"DataType=text\rPrimary=True"},
       "create table T\r\n(\r\n tA integer not null ,\r\n tB text\r\n,primary key (tA, tB)\r\n)\r\n^\r\n"},
      {"collation, default, foreign keys with actions",
       {u"Code", u"DataType=varchar(10)\rNoCase=True\rDefault='x'\rNotNull=True", u"Shop",
        u"DataType=integer\rForeignTable=Shops\rForeignField=ShpID\rUpdateAction=cascade\rDeleteAction=set "
        u"null",
        u"Till", u"DataType=integer\rForeignTable=Tills\rForeignField=TllID"},
       "create table T\r\n(\r\n tCode varchar(10) collate nocase default 'x' not null ,\r\n tShop "
       "integer,\r\n"
       " tTill integer\r\n"
       ", foreign key (tShop) references Shops (ShpID) on update cascade on delete set null\r"
       ", foreign key (tTill) references Tills (TllID)\r\r\n)\r\n^\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    // Replaces Root and Db so that tables from the previous case do not carry over.
    SetUp();
    TzelSQLItem* table = Table(u"T", u"Prefix=t");
    // Fields come in name and option-text pairs.
    for (size_t i = 0; i + 1 < c.Fields.size(); i += 2)
      AddChild(*table, c.Fields[i], u"Field", c.Fields[i + 1]);
    EXPECT_EQ(Visible(Utf8ToString(Script({smfNoIndexes}))), Visible(Utf8ToString(c.Expected)));
  }
}

TEST_F(SQLiteTables, IndexStatements) {
  TzelSQLItem* table = Table(u"T", u"Prefix=t");
  AddChild(*table, u"A", u"Field", u"DataType=integer\rIndexed=True");
  AddChild(*table, u"B", u"Field",
           u"DataType=text\rIndexed=True\rIndexUnique=True\rIndexSortDesc=True\rNoCase=True");
  AddChild(*table, u"C", u"Field", u"DataType=text");
  // Only Indexed fields get an index. Unique, descending order and nocase are written on the
  // column, and C gets nothing.
  EXPECT_EQ(Script({smfOnlyIndexes}),
            "create  index IdxtA on T (tA );\r\n^\r\n"
            "create unique index IdxtB on T (tB collate nocase desc);\r\n^\r\n");
}

// SQLite cannot add a constraint to an existing table: the table's own foreign key is part of
// its create statement and the index pass writes nothing for it.
TEST_F(SQLiteTables, TableForeignKeyIsPartOfTheCreateStatement) {
  TzelSQLItem* shops = Table(u"Shops", u"Prefix=Shp");
  AddChild(*shops, u"ID", u"Field", u"DataType=integer\rPrimary=True\rNotNull=True");
  AddChild(*shops, u"Till", u"Field", u"DataType=integer\rPrimary=True\rNotNull=True");
  TzelSQLItem* orders = Table(u"Orders",
                              u"Prefix=Ord\rForeignTable=Shops\rForeignFields=OrdShop, OrdTill\r"
                              u"ForeignTableFields=ShpID,ShpTill\rDeleteAction=cascade");
  AddChild(*orders, u"Shop", u"Field", u"DataType=integer");
  AddChild(*orders, u"Till", u"Field", u"DataType=integer\rIndexed=True");

  const std::string create = Script({smfNoIndexes});
  // The table-level foreign key sits inside Orders's create statement as a named constraint.
  EXPECT_NE(
      create.find("create table Orders\r\n(\r\n OrdShop integer,\r\n OrdTill integer\r\n"
                  ", constraint fkOrders foreign key (OrdShop, OrdTill) references Shops(ShpID, ShpTill)"
                  " on delete cascade\r\r\n)\r\n^\r\n"),
      std::string::npos)
      << Visible(Utf8ToString(create));
  // Only Till's index remains for the index pass.
  EXPECT_EQ(Script({smfOnlyIndexes}), "create  index IdxOrdTill on Orders (OrdTill );\r\n^\r\n");
  EXPECT_EQ(Script().find("alter table"), std::string::npos);

  TSQLiteDatabase db;
  if (!db.Ready()) GTEST_SKIP() << "libsqlite3.so.0 is not installed";
  EXPECT_EQ(db.Run(*SQLiteScript(Db)), "");
  ASSERT_TRUE(db.Query("pragma foreign_keys = on").empty());
  EXPECT_TRUE(db.Query("insert into Shops values (1, 2)").empty());
  EXPECT_TRUE(db.Query("insert into Orders values (1, 2)").empty());
  // Shops has no row (1, 3), so the insert fails.
  EXPECT_EQ(db.Query("insert into Orders values (1, 3)"),
            std::vector<std::string>{"error: FOREIGN KEY constraint failed"});
  // Deleting the shop removes its order through "on delete cascade".
  EXPECT_TRUE(db.Query("delete from Shops").empty());
  EXPECT_EQ(db.Query("select count(*) from Orders"), std::vector<std::string>{"0"});
}

TEST_F(SQLiteTables, ViewsTriggersAndIndexesByPass) {
  TzelSQLItem* table = Table(u"Goods", u"Prefix=Gds");
  AddChild(*table, u"ID", u"Field", u"DataType=integer\rPrimary=True\rAutoInc=True");
  AddChild(*table, u"Name", u"Field", u"DataType=text");
  // @{Name} becomes the table prefix plus the trigger name (GdsBI), and @{Table} becomes Goods.
  // Triggers marked ActiveOnRebuild go into the create pass, and the others into the index pass.
  AddChild(*table, u"BI", u"Trigger",
           u"ActiveOnRebuild=True\r[Script]\r\ncreate trigger @{Name} before insert on @{Table}\r\n"
           u"begin select 1; end");
  AddChild(*table, u"AI", u"Trigger",
           u"[Script]\r\ncreate trigger @{Name} after insert on @{Table}\r\nbegin select 2; end");
  // An Index item is written only in the index pass. Its script is followed by a line break and
  // then a ";" line.
  AddChild(*Db, u"IdxName", u"Index", u"[Script]\r\ncreate index @{Name} on Goods (GdsName)");
  // varTop=5 replaces @{varTop} in the view's script, and the view goes into the create pass.
  AddChild(*Db, u"viewGoods", u"View",
           u"varTop=5\r[Script]\r\ncreate view @{Name} as\r\nselect * from Goods limit @{varTop}");

  EXPECT_EQ(
      Script({smfNoIndexes}),
      "create table Goods\r\n(\r\n GdsID  integer primary key autoincrement  not null ,\r\n GdsName text\r\n)"
      "\r\n^\r\n"
      "create view viewGoods as\r\nselect * from Goods limit 5\r\n^\r\n"
      "create trigger GdsBI before insert on Goods\r\nbegin select 1; end\r\n^\r\n");
  EXPECT_EQ(Script({smfOnlyIndexes}),
            "create trigger GdsAI after insert on Goods\r\nbegin select 2; end\r\n^\r\n"
            "create index IdxName on Goods (GdsName)\r\n\r\n;\r\n^\r\n");

  TSQLiteDatabase db;
  if (!db.Ready()) GTEST_SKIP() << "libsqlite3.so.0 is not installed";
  // Running the create pass first means the index pass's trigger and index find their table
  // already there.
  EXPECT_EQ(db.Run(*SQLiteScript(Db, dmNone, {smfNoIndexes})), "");
  EXPECT_EQ(db.Run(*SQLiteScript(Db, dmNone, {smfOnlyIndexes})), "");
  EXPECT_EQ(
      db.Query("select type, name from sqlite_master where name not like 'sqlite%' order by type, name"),
      (std::vector<std::string>{"index|IdxName", "table|Goods", "trigger|GdsAI", "trigger|GdsBI",
                                "view|viewGoods"}));
}

TEST_F(SQLiteTables, ScriptsKeepTheCallersSeparator) {
  TzelSQLItem* table = Table(u"T");
  AddChild(*table, u"A", u"Field", u"DataType=integer");
  AddChild(*Db, u"V", u"View", u"[Script]\r\ncreate view V as select 1");
  TSQLMakerOptions options;
  // A separator other than the default '^'.
  options.Separator = u'~';
  Owned<TCustomSQLMaker> maker = CreateSQLMaker(SQLMakerClassOf<TSQLiteSQLMaker>(), Db, options);
  Owned<TzelSQLBuffer> script = maker->GenerateSQL();
  // Both statements end with the caller's '~', and Statements splits at it just as well.
  EXPECT_EQ(U8(script->AsString()),
            "create table T\r\n(\r\n A integer\r\n)\r\n~\r\ncreate view V as select 1\r\n~\r\n");
  EXPECT_EQ(Statements(*script), (std::vector<std::string>{"create table T\r\n(\r\n A integer\r\n)",
                                                           "create view V as select 1"}));
}

}  // namespace
}  // namespace schema_test
