// The SQL makers' common part: order and passes of the generators, replication objects, the
// catalogue rows, data-type kinds, the registry and the Flat maker.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "maker_fixtures.h"

namespace schema_test {
namespace {

// The column list opening every catalogue row. Values follow this order, so GudUpgrade comes
// before GudString: in the GdsID row, "null, 'integer'" are the upgrade and the string.
// CatalogueRowsRunOnSQLite declares the two columns the other way round, which works only because
// each insert names its columns.
const char16_t* const kGuidsColumns =
    u"insert into Guids (GudInteger, GudVersion, GudClassGuid, GudName, GudGuid, GudParentGuid, "
    u"GudOwnerGuid, "
    u"GudUpgrade, GudString, GudTitle, GudCaption, GudOptions) values (";

// Writes one line per item of its Classing and pass: "create <name>" / "index <name>".
class TEchoGenerator : public TCustomClassingGenerator {
 public:
  using TCustomClassingGenerator::TCustomClassingGenerator;
  // Names the Classing this generator serves, so the echo maker hands it the tables: the built-in
  // Guids and System tables as well as Goods and Lines.
  static String SupportName() { return u"Table"; }

 protected:
  // The create-pass hook writes nothing but the display name, so the expected scripts show exactly
  // which items the base class visits and in what order.
  void DoGenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions&) override {
    buffer.Writeln(u"create " + item->DBDisplayName());
  }
  // The index-pass hook, with the same one-line output; the view generator inherits it, which is
  // where "index viewGoods" comes from.
  void DoGenerateIndexes(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions&) override {
    buffer.Writeln(u"index " + item->DBDisplayName());
  }
};

// Serves "View" items. It keeps the inherited index pass but writes the item's script as its
// create statement.
class TEchoViewGenerator : public TEchoGenerator {
 public:
  using TEchoGenerator::TEchoGenerator;
  static String SupportName() { return u"View"; }
  // Answers true for every item. The expected view text "where 1 = 1" shows the view's varWhere
  // value put in place of @{varWhere}.
  bool UseVariables(TzelSQLItem*, TzelSQLBuffer&, const TSQLMakerOptions&) override { return true; }

 protected:
  void DoGenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions&) override {
    // Write rather than Writeln, because ScriptText already ends its text with a line break
    // ("...@b\r\n" in ModelScriptsWithReplaces).
    buffer.Write(ScriptText(item));
  }
};

// Raises while it writes; the root's generator must be cleared all the same.
class TFailingGenerator : public TCustomSQLGenerator {
 public:
  using TCustomSQLGenerator::TCustomSQLGenerator;
  // Overrides GenerateCreate itself rather than the DoGenerateCreate hook. It first writes Goods's
  // DBName as the active dialect renders it, so the test can see that the maker's quoting was in
  // force, and then throws.
  void GenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions&) override {
    buffer.Writeln(u"seen " + item->Root()->FindItem(u"Goods")->DBName());
    throw EzelException(u"generator failed");
  }
};

// Three generator classes, and their order in GenClasses is the order of their output in the
// script: tables, then views, then the catalogue rows.
class TEchoMaker : public TCustomSQLMaker {
 public:
  // The registry test looks this GUID up in lower case and still finds this class, so lookup
  // ignores case.
  static String Guid() { return u"{00000000-0000-0000-0000-0000000000E1}"; }
  static String Name() { return u"Echo"; }

 protected:
  void AddGenerators() override {
    GenClasses().Add({SQLGeneratorClassOf<TEchoGenerator>(), SQLGeneratorClassOf<TEchoViewGenerator>(),
                      SQLGeneratorClassOf<TCustomGuidsGenerator>()});
  }
};

// The catalogue rows only, in a dialect that quotes (as PostgreSQL does).
class TQuotedGuidsMaker : public TCustomSQLMaker {
 public:
  static String Guid() { return u"{00000000-0000-0000-0000-0000000000E2}"; }
  static String Name() { return u"QuotedGuids"; }

 protected:
  void AddGenerators() override { GenClasses().Add(SQLGeneratorClassOf<TCustomGuidsGenerator>()); }
  // A quoting PostgreSQL engine, so the insert's table and column names come out in double quotes.
  void GetSQLEngine(TSQLEngine& engine) override { engine = PostgreSQLEngine(true); }
};

class TFailingMaker : public TCustomSQLMaker {
 public:
  static String Guid() { return u"{00000000-0000-0000-0000-0000000000E3}"; }
  static String Name() { return u"Failing"; }

 protected:
  void AddGenerators() override { GenClasses().Add(SQLGeneratorClassOf<TFailingGenerator>()); }
  // The same quoting engine, so the failing generator's "seen" line proves names were quoted while
  // it ran.
  void GetSQLEngine(TSQLEngine& engine) override { engine = PostgreSQLEngine(true); }
};

// A root with one database: Goods (two fields, synced), Lines (NoGuids) and a view.
class SQLMakerTrees : public ::testing::Test {
 protected:
  // AddChild takes the parent, name, Classing, an option text of \r-separated key=value lines, and
  // a GUID. Prefix=Gds turns the field ID into GdsID. The Info.Version values come out as
  // GudVersion (2 for Goods, 1 for ID). NoGuids keeps Lines out of the catalogue.
  void SetUp() override {
    Root = New<TzelSQLRootItem>();
    Db = AddChild(*Root, u"Shop", u"Database", u"Priority=1", u"{DB}");
    Goods = AddChild(*Db, u"Goods", u"Table", u"Prefix=Gds\rSyncClass=Full\rTitle=It's goods", u"{T}");
    Goods->Info.Version = 2;
    AddChild(*Goods, u"ID", u"Field", u"DataType=integer\rCaption=O'Brien's key", u"{F1}")->Info.Version = 1;
    AddChild(*Goods, u"Name", u"Field", u"DataType=varchar(50)", u"{F2}");
    AddChild(*Db, u"Lines", u"Table", u"Prefix=Lin\rNoGuids=True", u"{L}");
    AddChild(*Db, u"viewGoods", u"View",
             u"varWhere=1 = 1\r[Script]\r\ncreate view @{Name} as select * from Goods "
             u"where @{varWhere}",
             u"{V}");
  }

  // Runs the echo maker over the root, or over the given sub-tree. Visible renders line breaks as
  // the text \r\n, which is why the expected strings spell "\\r\\n".
  std::string Script(TDatabaseMode mode = dmNone, TSQLMakerFlags flags = {}, TzelSQLItem* item = nullptr) {
    return Visible(
        MakeScript(SQLMakerClassOf<TEchoMaker>(), item ? item : Root.get(), mode, flags)->AsString());
  }

  // Db and Goods point into the tree that Root holds.
  Owned<TzelSQLRootItem> Root;
  TzelSQLItem* Db = nullptr;
  TzelSQLItem* Goods = nullptr;
};

// Without flags, each generator runs its create pass over all its items and then its index pass,
// before the next generator starts.
TEST_F(SQLMakerTrees, GeneratorsRunInOrderEachWithItsTwoPasses) {
  // The first catalogue row is the database's own. The leading "0, 0" are GudInteger and
  // GudVersion, and "^" is the separator line after every statement.
  const std::string rows =
      // catalogue rows: databases, tables, fields; built-in ones first in each group
      U8(kGuidsColumns) +
      "0, 0, 'Database', 'Shop', '{DB}', null, null, null, null, null, null, null);\\r\\n^\\r\\n";
  const std::string script = Script();
  // Everything before the view is the table generator's output: four creates, built-ins first,
  // then four index lines.
  EXPECT_EQ(script.substr(0, script.find("create view")),
            "create Guids\\r\\ncreate System\\r\\ncreate Goods\\r\\ncreate Lines\\r\\n"
            "index Guids\\r\\nindex System\\r\\nindex Goods\\r\\nindex Lines\\r\\n");
  // The view generator's two passes follow the table generator's index pass, and the catalogue
  // rows follow the view's index line.
  EXPECT_NE(script.find("index Lines\\r\\ncreate view viewGoods as select * from Goods where 1 = 1\\r\\n"
                        "index viewGoods\\r\\n" +
                        rows),
            std::string::npos)
      << script;

  struct PassCase {
    TSQLMakerFlags Flags;
    const char* Expected;
  };
  // Each flag keeps one pass across all generators: smfNoIndexes keeps only create output, and
  // smfOnlyIndexes keeps only index output.
  const PassCase passes[] = {
      {{smfNoIndexes},
       "create Guids\\r\\ncreate System\\r\\ncreate Goods\\r\\ncreate Lines\\r\\n"
       "create view viewGoods as select * from Goods where 1 = 1\\r\\n"},
      {{smfOnlyIndexes},
       "index Guids\\r\\nindex System\\r\\nindex Goods\\r\\nindex Lines\\r\\nindex viewGoods\\r\\n"},
  };
  for (const PassCase& pass : passes) {
    const std::string text = Script(dmNone, pass.Flags);
    // When there are no rows, find gives npos and substr keeps the whole text, so both cases
    // compare the complete pass output.
    EXPECT_EQ(text.substr(0, text.find("insert into")), pass.Expected);
  }
  // The index pass writes no catalogue rows.
  EXPECT_EQ(Script(dmNone, {smfOnlyIndexes}).find("insert into"), std::string::npos);
}

// With dmNone none of the replication objects appear: not the Syncs and SyncLogs tables, not
// viewSyncLogs (added to Globals), not their catalogue rows, and not the GdsSyncID field.
TEST_F(SQLMakerTrees, ReplicationObjectsOnlyWithAMode) {
  AddChild(*Root->Globals(), u"viewSyncLogs", u"View");
  const std::string none = Script(dmNone);
  EXPECT_EQ(none.find("create Syncs"), std::string::npos);
  EXPECT_EQ(none.find("create SyncLogs"), std::string::npos);
  EXPECT_EQ(none.find("viewSyncLogs"), std::string::npos);
  EXPECT_EQ(none.find("'Table', 'Syncs'"), std::string::npos);
  EXPECT_EQ(none.find("'Table', 'SyncLogs'"), std::string::npos);
  EXPECT_EQ(none.find("GdsSyncID"), std::string::npos);
  // dmMaster and dmSlave both add Syncs and SyncLogs right after System and before the user
  // tables, along with the global view.
  for (TDatabaseMode mode : {dmMaster, dmSlave}) {
    const std::string text = Script(mode);
    EXPECT_NE(
        text.find("create Guids\\r\\ncreate System\\r\\ncreate Syncs\\r\\ncreate SyncLogs\\r\\ncreate Goods"),
        std::string::npos);
    EXPECT_NE(text.find("index viewSyncLogs"), std::string::npos);
    // SyncLogs's catalogue row carries a fixed GUID rather than one from the tree.
    EXPECT_NE(text.find("'Table', 'SyncLogs', '{4A87E4DF-8968-499A-B78D-A1DF3122BCEF}'"), std::string::npos);
    // The synced table's row and its two extra field rows.
    EXPECT_NE(
        text.find("values (0, 2, 'Table', 'Goods', '{T}', null, '{DB}', null, null, 'It''s goods', null, "
                  "null);\\r\\n^\\r\\n" +
                  U8(kGuidsColumns) +
                  "0, 0, 'Field', 'GdsSyncID', '01_{T}', '{T}', '{DB}', null, 'bigint', 'SyncID', 'SyncID', "
                  "null);\\r\\n^\\r\\n" +
                  U8(kGuidsColumns) +
                  "0, 0, 'Field', 'GdsSyncMaster', '02_{T}', '{T}', '{DB}', null, 'bigint', 'SyncMaster', "
                  "'SyncMaster', null);\\r\\n^\\r\\n"),
        std::string::npos)
        << text;
  }
}

// The default run over the whole root, using the fixture tree as it stands.
TEST_F(SQLMakerTrees, CatalogueRows) {
  const std::string text = Script();
  // Every value through the literal writer: quotes inside are doubled.
  EXPECT_NE(
      text.find(U8(kGuidsColumns) +
                "0, 1, 'Field', 'GdsID', '{F1}', '{T}', '{DB}', null, 'integer', null, 'O''Brien''s key', "
                "null);\\r\\n^\\r\\n"),
      std::string::npos)
      << text;
  // A top database has no parent and no owner; a table directly under a database no parent.
  EXPECT_NE(text.find("values (0, 0, 'Database', 'Shop', '{DB}', null, null, null, null, null, null, null);"),
            std::string::npos);
  // Goods: version 2 from Info.Version, owner '{DB}', and its Title option with the apostrophe
  // doubled.
  EXPECT_NE(
      text.find(
          "values (0, 2, 'Table', 'Goods', '{T}', null, '{DB}', null, null, 'It''s goods', null, null);"),
      std::string::npos);
  // Built-in tables are catalogued (System with its fixed GUID), the catalogue itself and
  // NoGuids items are not; views get no row.
  EXPECT_NE(text.find("'Table', 'System', '{CBA610C7-D9A7-434A-A7D9-8C97DA9AE496}'"), std::string::npos);
  // A built-in field row: SysSection's parent is System's fixed GUID, it has no owner, and its
  // data type goes into GudString.
  EXPECT_NE(text.find("'Field', 'SysSection', '{28B2904F-C1CC-4D38-8223-9DE50C103857}', "
                      "'{CBA610C7-D9A7-434A-A7D9-8C97DA9AE496}', null, null, 'varchar(40)'"),
            std::string::npos);
  // 'Guids' and 'GudID' are missing because the catalogue table and its fields are not catalogued;
  // 'Lines' is missing because of NoGuids, and 'viewGoods' because views get no row.
  for (const char* absent : {"'Guids'", "'GudID'", "'Lines'", "'viewGoods'"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  // Generating a sub-tree writes no rows.
  EXPECT_EQ(Script(dmNone, {}, Db).find("insert into"), std::string::npos);
  // Rows are written only when generation starts at the root: both the database and a table below
  // it give none.
  EXPECT_EQ(Script(dmNone, {}, Goods).find("insert into"), std::string::npos);
}

// Runs the generated insert statements on a real SQLite database. The test is skipped when the
// library cannot be loaded.
TEST_F(SQLMakerTrees, CatalogueRowsRunOnSQLite) {
  TSQLiteDatabase db;
  if (!db.Ready()) GTEST_SKIP() << "libsqlite3.so.0 is not installed";
  ASSERT_TRUE(
      db.Query("create table Guids (GudID integer primary key autoincrement, GudInteger integer, "
               "GudVersion integer, GudClassGuid varchar(50), GudName varchar(50), GudGuid varchar(50), "
               "GudParentGuid varchar(50), GudOwnerGuid varchar(50), GudString varchar(50), "
               "GudUpgrade varchar(50), GudTitle varchar(50), GudCaption varchar(50), "
               "GudOptions varchar(50))")
          .empty());
  // The echo generators' create and index lines are not SQL, so only the insert statements are
  // taken from this script.
  Owned<TzelSQLBuffer> script = MakeScript(SQLMakerClassOf<TEchoMaker>(), Root.get(), dmNone, {});
  Scoped<TzelSQLBuffer> rows;
  // Statements splits the buffer at its separator lines.
  for (const std::string& statement : Statements(*script))
    if (statement.starts_with("insert")) {
      rows.Writeln(Utf8ToString(statement));
      // Each insert is written back with a separator after it, so Run executes them one at a time.
      rows.WriteSeparate();
    }
  // Run gives back an empty string when every statement succeeded.
  EXPECT_EQ(db.Run(rows), "");
  // Query joins a row's columns with "|". The doubled quotes in the literal come back as one
  // apostrophe.
  EXPECT_EQ(db.Query("select GudName, GudCaption from Guids where GudGuid = '{F1}'"),
            std::vector<std::string>{"GdsID|O'Brien's key"});
}

TEST_F(SQLMakerTrees, QuotingDialectQuotesTheCatalogueNames) {
  // The whole output is catalogue rows, so the text before " values" is the first insert's header.
  const std::string text = U8(MakeScript(SQLMakerClassOf<TQuotedGuidsMaker>(), Root.get())->AsString());
  EXPECT_EQ(
      text.substr(0, text.find(" values")),
      "insert into \"Guids\" (\"GudInteger\", \"GudVersion\", \"GudClassGuid\", \"GudName\", \"GudGuid\", "
      "\"GudParentGuid\", \"GudOwnerGuid\", \"GudUpgrade\", \"GudString\", \"GudTitle\", \"GudCaption\", "
      "\"GudOptions\")");
}

// Builds the root from the Shop schema file instead of the fixture tree. The expected row holds
// real line breaks, since Visible is not applied here.
TEST_F(SQLMakerTrees, TheShopCatalogueRowOfGdsIDIsThePartsExample) {
  Owned<TzelSQLRootItem> shop = New<TzelSQLRootItem>();
  shop->MergeFile(PathText(ShopFile()));
  const String text = MakeScript(SQLMakerClassOf<TEchoMaker>(), shop.get())->AsString();
  const String row =
      u"insert into Guids (GudInteger, GudVersion, GudClassGuid, GudName, GudGuid, GudParentGuid, "
      u"GudOwnerGuid, "
      u"GudUpgrade, GudString, GudTitle, GudCaption, GudOptions) values (0, 1, 'Field', 'GdsID', "
      u"'{6A2F0E51-0C39-4C55-9E0B-3B8E2A6D0003}', '{6A2F0E51-0C39-4C55-9E0B-3B8E2A6D0002}', "
      u"'{6A2F0E51-0C39-4C55-9E0B-3B8E2A6D0001}', null, 'integer', null, null, null);\r\n^\r\n";
  EXPECT_NE(text.find(row), String::npos) << U8(text);
}

TEST_F(SQLMakerTrees, AGeneratorErrorClearsTheRootsGeneratorAndPassesOn) {
  // The maker is created for Root with default options.
  Owned<TCustomSQLMaker> maker = CreateSQLMaker(SQLMakerClassOf<TFailingMaker>(), Root.get(), {});
  Scoped<TzelSQLBuffer> buffer;
  // The generator's exception reaches the caller unchanged.
  EXPECT_THROW(maker->GenerateSQL(Root.get(), {}, buffer), EzelException);
  // While it ran, names were quoted by its dialect; afterwards no generator is set.
  EXPECT_EQ(U8(buffer.AsString()), "seen \"Goods\"\r\n");
  // Even after the throw, no generator is left set on the root.
  EXPECT_EQ(Root->SQLGenerator(), nullptr);
  // With no generator set, DBName is back to the bare name.
  EXPECT_EQ(U8(Goods->DBName()), "Goods");
  // The overload without arguments ends in the same exception.
  EXPECT_THROW(maker->GenerateSQL(), EzelException);
}

// trgModel holds a script for other items to use. viewX points to it with Model=, and its own
// script "no" is not used.
TEST_F(SQLMakerTrees, ModelScriptsWithReplaces) {
  AddChild(*Db, u"trgModel", u"Model", u"[Script]\r\nupdate X set @a = 1; -- X, @a");
  // Replaces is a ';'-separated list of "from,to" pairs: X becomes Lines and @a becomes @b. The
  // empty pair, ",c" and "d," change nothing in the expected text.
  TzelSQLItem* view =
      AddChild(*Db, u"viewX", u"View", u"Model=trgModel\rReplaces=X,Lines;@a,@b;;,c;d,\r[Script]\r\nno");
  TzelSQLItem* missing = AddChild(*Db, u"viewY", u"View", u"Model=nothing\r[Script]\r\nno");
  Owned<TCustomSQLMaker> maker = CreateSQLMaker(SQLMakerClassOf<TEchoMaker>(), Root.get(), {});
  // The generator is made straight from the maker without running GenerateSQL. The static_cast
  // holds because TEchoViewGenerator derives from TCustomClassingGenerator.
  Owned<TCustomSQLGenerator> generator = SQLGeneratorClassOf<TEchoViewGenerator>()->Create(maker.get());
  auto* classing = static_cast<TCustomClassingGenerator*>(generator.get());
  // Trace: "update X set @a = 1; -- X, @a" becomes "update Lines set @b = 1; -- Lines, @b", and
  // ScriptText adds the closing \r\n.
  EXPECT_EQ(U8(classing->ScriptText(view)), "update Lines set @b = 1; -- Lines, @b\r\n");
  // A Model that names no item yields empty text, and so does an item with no script, such as
  // Goods.
  EXPECT_EQ(U8(classing->ScriptText(missing)), "");
  EXPECT_EQ(U8(classing->ScriptText(Goods)), "");
}

// Each data type maps to a kind number, and that number alone decides the type name and accessor:
// every row with kind 10 reads Double/AsDouble. Matching ignores case ("TIMESTAMP", "DOUBLE
// PRECISION"). It also covers names that are not SQL types, such as "color", "amount" and
// "Big_ID", and an array, "integer[]", comes out as kind 1.
TEST(SQLMakerKinds, DataTypeKindsTypeNamesAndAccessors) {
  Owned<TCustomSQLMaker> maker = SQLMakerClassOf<TFlatSQLMaker>()->Create();
  const struct {
    const char16_t* DataType;
    int32_t Kind;
    const char* TypeName;
    const char* Accessor;
  } cases[] = {
      {u"integer[]", 1, "string", "AsString"},
      {u"Big_ID", 5, "Int64", "AsInt64"},
      {u"float", 10, "Double", "AsDouble"},
      {u"Memo", 3, "string", "AsString"},
      {u"xml", 1, "string", "AsString"},
      {u"DOUBLE PRECISION", 10, "Double", "AsDouble"},
      {u"TIMESTAMP", 8, "TDateTime", "AsDateTime"},
      {u"DATETIME", 8, "TDateTime", "AsDateTime"},
      {u"varchar(50)", 1, "string", "AsString"},
      {u"smallint", 4, "Integer", "AsInteger"},
      {u"autoinc", 4, "Integer", "AsInteger"},
      {u"color", 4, "Integer", "AsInteger"},
      {u"exchange_rate", 10, "Double", "AsDouble"},
      {u"numeric(18,4)", 6, "Currency", "AsCurrency"},
      {u"amount", 6, "Currency", "AsCurrency"},
      {u"time", 9, "TTime", "AsTime"},
      {u"boolean", 7, "Boolean", "AsBoolean"},
      {u"guidstring", 2, "string", "AsString"},
      {u"name", 2, "string", "AsString"},
      {u"bigint", 5, "Int64", "AsInt64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.DataType));
    EXPECT_EQ(maker->DataTypeKind(c.DataType), c.Kind);
    EXPECT_EQ(U8(maker->DataTypeName(c.DataType)), c.TypeName);
    EXPECT_EQ(U8(maker->DataTypeAccessor(c.DataType)), c.Accessor);
  }
  // 0, 11 and -1 lie outside the kinds 1 to 10 that the table uses, and both lookups raise for
  // them.
  for (int32_t kind : {0, 11, -1}) {
    try {
      maker->KindTypeName(kind);
      ADD_FAILURE() << kind;
    } catch (const EzelException& e) {
      // The message is compared exactly.
      EXPECT_EQ(U8(e.Message()), "Data type not supported ...!");
    }
    EXPECT_THROW(maker->KindAccessorName(kind), EzelException);
  }
}

TEST(SQLMakerRegistry, ClassesByGuidOnce) {
  TSQLMakers& makers = SQLMakers();
  // The lower-case GUID finds the Flat maker, and MakeSQL below uses it in upper case.
  EXPECT_EQ(makers.FindClass(u"{ef403397-4b70-44b5-a520-e05ffdfb6998}"), SQLMakerClassOf<TFlatSQLMaker>());
  // Adding a class that is already registered gives -1 and changes nothing.
  EXPECT_EQ(makers.Add(SQLMakerClassOf<TFlatSQLMaker>()), -1);
  // The registry lives for the process: a repeated run finds the echo maker already there.
  const bool known = makers.FindClass(u"{00000000-0000-0000-0000-0000000000e1}") != nullptr;
  const int32_t count = makers.Count();
  const int32_t index = makers.Add(SQLMakerClassOf<TEchoMaker>());
  // A new class goes at the end: its index is the count from before the add.
  EXPECT_EQ(index, known ? -1 : count);
  EXPECT_EQ(makers.Add(SQLMakerClassOf<TEchoMaker>()), -1);
  EXPECT_EQ(makers.Count(), known ? count : count + 1);
  EXPECT_EQ(makers.FindClass(u"{00000000-0000-0000-0000-0000000000e1}"), SQLMakerClassOf<TEchoMaker>());
  EXPECT_EQ(makers.FindClass(u"{00000000-0000-0000-0000-0000000000FF}"), nullptr);

  Owned<TzelSQLRootItem> root = New<TzelSQLRootItem>();
  TSQLMakerOptions options;
  options.Separator = u'~';
  // An unknown GUID gives no buffer rather than raising.
  EXPECT_EQ(makers.MakeSQL(root.get(), options, u"{00000000-0000-0000-0000-0000000000FF}"), nullptr);
  Owned<TzelSQLBuffer> flat = makers.MakeSQL(root.get(), options, u"{EF403397-4B70-44B5-A520-E05FFDFB6998}");
  ASSERT_NE(flat, nullptr);
  // The buffer takes the separator from the options passed to MakeSQL.
  EXPECT_EQ(flat->Separator(), u'~');
  // Even an empty root gets the built-in Guids table first.
  EXPECT_TRUE(U8(flat->AsString()).starts_with("create table Guids\r\n(\r\n GudID integer not null ,\r\n"));

  Owned<TCustomSQLMaker> maker = SQLMakerClassOf<TFlatSQLMaker>()->Create();
  // A fresh Flat maker holds one generator class. Null is refused with -1, and the next class
  // added goes at index 1.
  EXPECT_EQ(maker->GenClasses().Add(nullptr), -1);
  EXPECT_EQ(maker->GenClasses().Add(SQLGeneratorClassOf<TFlatTableGenerator>()), 1);
  EXPECT_EQ(maker->GenClasses().Count(), 2);
  // The defaults are the "Plan" engine, '^' as separator and dmNone.
  EXPECT_EQ(U8(maker->SQLEngine().Name), "Plan");
  EXPECT_EQ(maker->Options().Separator, u'^');
  EXPECT_EQ(maker->Options().Mode, dmNone);
}

// The Flat maker writes plain DDL. Each table's create statement is followed by its primary key,
// its foreign keys and its indexes before the next table starts.
TEST(FlatSQLMaker, PlainDDLForEveryTable) {
  Owned<TzelSQLRootItem> root = New<TzelSQLRootItem>();
  TzelSQLItem* db = AddChild(*root, u"Shop", u"Database");
  TzelSQLItem* orders = AddChild(*db, u"Orders", u"Table",
                                 u"Prefix=Ord\rForeignTable=Shops\rForeignFields=OrdShop, OrdTill\r"
                                 u"ForeignTableFields=ShpID,ShpTill\rDeleteAction=cascade");
  // Default comes before not null in the column ("default 0 not null"). The two Primary fields
  // together form pkOrders (OrdID,OrdLine).
  AddChild(*orders, u"ID", u"Field", u"DataType=integer\rPrimary=True\rNotNull=True\rDefault=0");
  AddChild(*orders, u"Line", u"Field", u"DataType=integer\rPrimary=True\rNotNull=True");
  // A field's foreign key is named fk plus the prefixed field (fkOrdGoods), and its index Idx plus
  // the same name. Unique and Descending become words of the create index statement.
  AddChild(*orders, u"Goods", u"Field",
           u"DataType=integer\rForeignTable=Goods\rForeignField=GdsID\rUpdateAction=cascade\rIndexed=True\r"
           u"UniqueIndex=True\rDescending=True");
  // Indexed with no other index options gives an ascending, non-unique index.
  AddChild(*orders, u"Note", u"Field", u"DataType=varchar(20)\rIndexed=True");
  TzelSQLItem* plain = AddChild(*db, u"Plain", u"Table");
  AddChild(*plain, u"A", u"Field", u"DataType=text");

  const std::string text = Visible(MakeScript(SQLMakerClassOf<TFlatSQLMaker>(), db)->AsString());
  EXPECT_EQ(text,
            "create table Orders\\r\\n(\\r\\n"
            " OrdID integer default 0 not null ,\\r\\n"
            " OrdLine integer not null ,\\r\\n"
            " OrdGoods integer,\\r\\n"
            " OrdNote varchar(20)\\r\\n"
            ")\\r\\n^\\r\\n"
            "alter table Orders add constraint pkOrders primary key (OrdID,OrdLine)\\r\\n"
            "^\\r\\n"
            "alter table Orders add constraint fkOrders foreign key (OrdShop, OrdTill) references "
            "Shops(ShpID, ShpTill)"
            " on delete cascade\\r\\n"
            "^\\r\\n"
            "alter table Orders add constraint fkOrdGoods foreign key (OrdGoods) references Goods(GdsID)"
            " on update cascade\\r\\n"
            "^\\r\\ncreate  unique  descending  index IdxOrdGoods on Orders (OrdGoods)\\r\\n"
            "^\\r\\ncreate  ascending  index IdxOrdNote on Orders (OrdNote)\\r\\n"
            "^\\r\\n"
            "create table Plain\\r\\n(\\r\\n A text\\r\\n)\\r\\n^\\r\\n^\\r\\n")
      << text;
}

TEST(FlatSQLMaker, NamesFromTheSchemaAreOneIdentifierEach) {
  Owned<TzelSQLRootItem> root = New<TzelSQLRootItem>();
  TzelSQLItem* db = AddChild(*root, u"Shop", u"Database");
  TzelSQLItem* table = AddChild(*db, u"Odd Name", u"Table", u"Prefix=x");
  // Prefix x plus the name a"b gives xa"b. The expected text shows such names double-quoted with
  // the inner quote doubled, while plain names stay bare.
  AddChild(*table, u"a\"b", u"Field", u"DataType=text");
  const std::string text = U8(MakeScript(SQLMakerClassOf<TFlatSQLMaker>(), db)->AsString());
  EXPECT_EQ(text, "create table \"Odd Name\"\r\n(\r\n \"xa\"\"b\" text\r\n)\r\n^\r\n^\r\n");
}

}  // namespace
}  // namespace schema_test
