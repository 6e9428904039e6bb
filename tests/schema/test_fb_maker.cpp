// The Firebird maker: the Shop script and the replication fixture's script against reviewed
// golden files, table statements case by case (sequences, triggers, temporary tables, keys and
// their actions, indexes), the catalogue's commit and inherited rows, names and values holding
// quotes, and the constant of a sequence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maker_fixtures.h"
#include "schema/FBScriptor.h"
#include "schema/FBScriptor_maker.h"

namespace schema_test {
namespace {

// Paths into the Firebird fixture folder of the source tree, which holds both the inputs
// (items.zlq) and the golden scripts.
std::filesystem::path FbFixture(const char* name) {
  return std::filesystem::path(VANTREL_SOURCE_DIR) / "tests" / "fixtures" / "fb" / name;
}

// The script of item from the Firebird maker class. With the defaults dmNone and no flags, no sync
// columns are written (ItemsMasterScript checks this for dmNone).
std::string FbScript(TzelSQLItem* item, TDatabaseMode mode = dmNone, TSQLMakerFlags flags = {}) {
  return U8(MakeScript(SQLMakerClassOf<TFBSQLMaker>(), item, mode, flags)->AsString());
}

// A Firebird root with the given .zlq file merged on top of its built-in tables. It is returned
// owned, so the tree lives as long as the caller keeps it.
Owned<TFBSQLRootItem> FbRoot(const std::filesystem::path& file) {
  Owned<TFBSQLRootItem> root = New<TFBSQLRootItem>();
  root->MergeFile(PathText(file));
  return root;
}

// Plain substring test. The parts hold CRLF and quote marks exactly as the maker writes them.
bool FbHas(const std::string& script, const std::string& part) {
  return script.find(part) != std::string::npos;
}

// Compared byte for byte; VANTREL_WRITE_GOLDEN=<folder> writes the scripts there for review.
void ExpectFbGolden(const std::string& script, const char* name) {
  // When the variable is set, the script is written before the comparison, so a failing run still
  // leaves the new text for review. The comparison still runs and fails until the golden file is
  // replaced.
  if (const char* out = std::getenv("VANTREL_WRITE_GOLDEN"))
    WriteBytes(std::filesystem::path(out) / name, script);
  // A byte-for-byte compare, so CRLF line ends and trailing spaces count.
  EXPECT_EQ(script, ReadBytes(FbFixture(name))) << name;
}

TEST(FBMaker, ClassDialectAndGeneratorOrder) {
  Owned<TCustomSQLMaker> maker = SQLMakerClassOf<TFBSQLMaker>()->Create();
  EXPECT_EQ(U8(TFBSQLMaker::Guid()), "{F888C4DA-EA3C-46D8-A119-0AF28B3352B0}");
  EXPECT_EQ(U8(TFBSQLMaker::Name()), "Firebird");
  EXPECT_EQ(U8(maker->SQLEngine().Name), "firebird");
  EXPECT_TRUE(maker->SQLEngine().UseQuote);
  std::vector<std::string> supports;
  // The generator classes come in this order, and the last one has an empty support name.
  // DomainsExceptionsSequencesAndScripts relies on the same order: domains, exceptions, sequences,
  // views, triggers, then indexes.
  for (TSQLGeneratorClass generatorClass : maker->GenClasses())
    supports.push_back(U8(generatorClass->SupportName()));
  EXPECT_EQ(supports, (std::vector<std::string>{"Domain", "Exception", "Sequence", "Table", "Function",
                                                "View", "Procedure", "Trigger", "Index", ""}));
}

// The builder is registered at start, and its maker with it.
TEST(FBMaker, BuilderAndMakerAreRegistered) {
  // Looked up by class name in the registry that RegisterAll fills in the test environment. It is
  // an ASSERT because Create below needs the class.
  TzelCustomScriptorClass builderClass = Scriptors().FindClass(u"TFBScriptor");
  ASSERT_NE(builderClass, nullptr);
  EXPECT_EQ(SQLMakers().FindClass(TFBSQLMaker::Guid()), SQLMakerClassOf<TFBSQLMaker>());
  Owned<TzelCustomScriptor> builder = builderClass->Create();
  EXPECT_EQ(U8(builder->Name()), "FBScriptor");
  // The builder's root must be the Firebird root type.
  EXPECT_NE(dynamic_cast<TFBSQLRootItem*>(builder->Root()), nullptr);
}

TEST(FBMaker, ShopScriptMatchesTheGoldenFile) {
  Owned<TFBSQLRootItem> root = FbRoot(ShopFile());
  const std::string script = FbScript(root.get());
  ExpectFbGolden(script, "shop.fb.sql");
  // These fragments name, in a failure, details the golden comparison alone would not: the
  // built-in SyncSequence written as a generator, the Goods sequence and trigger, key, index and
  // view, and the catalogue inserts after commit.
  for (const char* part :
       {"create generator SyncSequence;\r\n^", "create sequence SeqGdsID;\r\n^\r\ncreate table \"Goods\"\r\n",
        " \"GdsID\" integer not null ,\r\n \"GdsName\" varchar(50)\r\n)\r\n;\r\n^",
        "create trigger AUTO$TrgGoodsInsert for \"Goods\"\r\nactive before insert or update position 1\r\n",
        "    new.\"GdsID\" = gen_id(SeqGdsID, 1);", "      aGen = Gen_id(SeqGdsID, new.\"GdsID\" - :aGen);",
        "alter table \"Goods\" add constraint \"pkGoods\" primary key (\"GdsID\");",
        "create  index \"IdxGoodsGdsName\" on \"Goods\" (\"GdsName\" );",
        "create view viewGoods as select * from Goods\r\n;\r\n^",
        "^\r\ncommit;\r\n^\r\nset transaction;\r\n^\r\ninsert into \"Guids\" (",
        "values (0, 3, 'Database', 'Shop', '{6A2F0E51-0C39-4C55-9E0B-3B8E2A6D0001}'"})
    EXPECT_TRUE(FbHas(script, part)) << part;
  // Mode none writes no sync columns, and no temporary-table clause appears in the Shop script.
  for (const char* part : {"SyncID\" bigint", "SyncMaster\" bigint", "on commit"})
    EXPECT_FALSE(FbHas(script, part)) << part;
  // Without indexes: no keys and no indexes, the catalogue still; only indexes: nothing else.
  const std::string create = FbScript(root.get(), dmNone, TSQLMakerFlags{smfNoIndexes});
  EXPECT_FALSE(FbHas(create, "primary key"));
  EXPECT_TRUE(FbHas(create, "set transaction;"));
  // smfOnlyIndexes keeps the keys and leaves out both the tables and the commit that opens the
  // catalogue.
  const std::string indexes = FbScript(root.get(), dmNone, TSQLMakerFlags{smfOnlyIndexes});
  EXPECT_TRUE(FbHas(indexes, "primary key"));
  EXPECT_FALSE(FbHas(indexes, "create table"));
  EXPECT_FALSE(FbHas(indexes, "commit;"));
}

TEST(FBMaker, ItemsMasterScriptMatchesTheGoldenFile) {
  Owned<TFBSQLRootItem> root = FbRoot(FbFixture("items.zlq"));
  // Master mode appends the two sync columns after a table's own fields. Their catalogue rows
  // carry a GUID with a "01_" prefix.
  const std::string script = FbScript(root.get(), dmMaster);
  ExpectFbGolden(script, "items.master.fb.sql");
  for (const char* part :
       {"create sequence SeqItmID;\r\n^",
        " \"ItmID\" integer not null ,\r\n \"ItmCode\" varchar(20) default '' not null \r\n"
        ", \"ItmSyncID\" bigint\r\n, \"ItmSyncMaster\" bigint\r\n)\r\n;",
        "create trigger AUTO$TrgItemsInsert for \"Items\"",
        "  if (new.\"ItmCode\" is null) then new.\"ItmCode\" = '';",
        "'Field', 'ItmSyncID', '01_{5B1C7A20-3D44-4E8B-9F21-6C0D2E7A0002}'"})
    EXPECT_TRUE(FbHas(script, part)) << part;
  // No change-log triggers on Firebird; mode none and "SyncNoFields" write no sync columns.
  EXPECT_FALSE(FbHas(script, "SyncLogs\" for"));
  // Mode none writes no sync columns even for a table that gets them in master mode.
  EXPECT_FALSE(FbHas(FbScript(root.get(), dmNone), "ItmSyncID\" bigint"));
  // SyncNoFields on the table suppresses the sync columns in slave mode too.
  root->FindItem(u"Table", u"Items")->SetAsBoolean(u"SyncNoFields", true);
  EXPECT_FALSE(FbHas(FbScript(root.get(), dmSlave), "ItmSyncID\" bigint"));
}

// Builds trees in code: a Firebird root holding one Database "Shop" with GUID "{DB}", to which
// tests add tables and fields directly through AddChild, so no versions are counted.
class FBTables : public ::testing::Test {
 protected:
  void SetUp() override {
    Root = New<TFBSQLRootItem>();
    Db = AddChild(*Root, u"Shop", u"Database", u"", u"{DB}");
  }
  TzelSQLItem* Table(const char16_t* name, const char16_t* text, const char16_t* guid = u"") {
    return AddChild(*Db, name, u"Table", text, guid);
  }
  TzelSQLItem* Field(TzelSQLItem* table, const char16_t* name, const char16_t* text,
                     const char16_t* guid = u"") {
    return AddChild(*table, name, u"Field", text, guid);
  }
  // The script of item (Db when null) in mode none, split into single statements by Statements.
  std::vector<std::string> DbStatements(TzelSQLItem* item = nullptr) {
    return Statements(*MakeScript(SQLMakerClassOf<TFBSQLMaker>(), item ? item : Db, dmNone));
  }
  Owned<TFBSQLRootItem> Root;
  TzelSQLItem* Db = nullptr;
};

// Each table's statements, in order, byte for byte.
TEST_F(FBTables, TableStatementsCaseByCase) {
  struct Case {
    const char* Name;
    const char16_t* Table;
    std::vector<std::pair<const char16_t*, const char16_t*>> Fields;
    std::vector<std::string> Expected;
  };
  // Each case builds one "Docs" table, and field names get the table's Prefix in front, so "ID"
  // with Prefix=Doc becomes "DocID". A SeqName makes the trigger use that generator without any
  // sequence statement. Only Default gives the one-line null test, and a table with neither
  // AutoInc nor Default gets no trigger. The key case shows a table-level foreign key with the
  // actions the table sets, and a field-level key with the field's own actions.
  const Case cases[] = {
      {"named sequence, no sequence statement",
       u"Prefix=Doc",
       {{u"ID", u"DataType=bigint\rAutoInc=True\rSeqName=GenDocs"}},
       {"create table \"Docs\"\r\n(\r\n \"DocID\" bigint not null \r\n)\r\n;",
        "create trigger AUTO$TrgDocsInsert for \"Docs\"\r\nactive before insert or update position "
        "1\r\nas\r\n"
        "  declare variable aGen bigint;\r\nbegin\r\n  if (new.\"DocID\" is null) then\r\n  begin\r\n"
        "    new.\"DocID\" = gen_id(GenDocs, 1);\r\n  end\r\n  else\r\n  begin\r\n    aGen = gen_id(GenDocs, "
        "0);\r\n"
        "    if (new.\"DocID\">aGen) then\r\n      aGen = Gen_id(GenDocs, new.\"DocID\" - :aGen);\r\n  "
        "end\r\nend;"}},
      {"default only: the one-line null test",
       u"Prefix=Doc",
       {{u"Kind", u"DataType=smallint\rDefault=3"}, {u"Note", u"DataType=varchar(9)"}},
       {"create table \"Docs\"\r\n(\r\n \"DocKind\" smallint default 3,\r\n \"DocNote\" varchar(9)\r\n)\r\n;",
        "create trigger AUTO$TrgDocsInsert for \"Docs\"\r\nactive before insert or update position "
        "1\r\nas\r\n"
        "  declare variable aGen bigint;\r\nbegin\r\n  if (new.\"DocKind\" is null) then new.\"DocKind\" = "
        "3;\r\nend;"}},
      {"neither AutoInc nor Default: no trigger",
       u"Prefix=Doc",
       {{u"Note", u"DataType=varchar(9)\rNotNull=True"}},
       {"create table \"Docs\"\r\n(\r\n \"DocNote\" varchar(9) not null \r\n)\r\n;"}},
      {"temporary, rows preserved",
       u"Prefix=Doc\rTemporary=True\rPreserve=True",
       {{u"Note", u"DataType=varchar(9)"}},
       {"create global temporary table \"Docs\"\r\n(\r\n \"DocNote\" varchar(9)\r\n)\r\n on commit preserve "
        "rows\r\n;"}},
      {"temporary, rows deleted",
       u"Prefix=Doc\rTemporary=True",
       {{u"Note", u"DataType=varchar(9)"}},
       {"create global temporary table \"Docs\"\r\n(\r\n \"DocNote\" varchar(9)\r\n)\r\n on commit delete "
        "rows\r\n;"}},
      {"keys: primary of two fields, table and field foreign keys with their actions, indexes",
       u"Prefix=Doc\rForeignTable=Shops\rForeignFields=DocShop, "
       u"DocBranch\rForeignTableFields=ShpID,ShpBranch\r"
       u"UpdateAction=Restrict\rDeleteAction=CASCADE",
       {{u"Shop", u"DataType=integer\rPrimary=True"},
        {u"Branch", u"DataType=integer\rPrimary=True\rIndexed=True"},
        {u"Client",
         u"DataType=integer\rForeignTable=Clients\rForeignField=CltID\rUpdateAction=Set Null\r"
         u"DeleteAction=restrict\rIndexed=True\rIndexUnique=True\rIndexSortDesc=True"}},
       {"create table \"Docs\"\r\n(\r\n \"DocShop\" integer,\r\n \"DocBranch\" integer,\r\n \"DocClient\" "
        "integer\r\n)\r\n;",
        "alter table \"Docs\" add constraint \"pkDocs\" primary key (\"DocShop\",\"DocBranch\");",
        "alter table \"Docs\" add constraint \"fkDocs\" foreign key (\"DocShop\", \"DocBranch\") references "
        "\"Shops\"(\"ShpID\", \"ShpBranch\")  on delete cascade;",
        "alter table \"Docs\" add constraint \"fkDocClient\" foreign key (\"DocClient\") references "
        "\"Clients\"(\"CltID\") on update set null;",
        "create  index \"IdxDocsDocBranch\" on \"Docs\" (\"DocBranch\" );",
        "create unique desc index \"IdxDocsDocClient\" on \"Docs\" (\"DocClient\" );"}},
  };
  for (const Case& c : cases) {
    // SetUp runs again so each case starts from a fresh root and database. Without it, every
    // case's "Docs" table would pile up under the same Db.
    SetUp();
    TzelSQLItem* table = Table(u"Docs", c.Table);
    for (const auto& [name, text] : c.Fields) Field(table, name, text);
    // Only this table's statements are made, so the database's catalogue is not part of Expected.
    std::vector<std::string> statements = DbStatements(table);
    EXPECT_EQ(statements, c.Expected) << c.Name;
  }
}

// Invoices inherits Docs, so the catalogue lists DocID twice with the field GUID {F1}: once under
// Docs ({T1}) and once under Invoices ({T2}).
TEST_F(FBTables, CatalogueStartsWithCommitAndListsInheritedFields) {
  TzelSQLItem* docs = Table(u"Docs", u"Prefix=Doc", u"{T1}");
  Field(docs, u"ID", u"DataType=integer\rPrimary=True\rTitle=Number", u"{F1}");
  TzelSQLItem* invoices = Table(u"Invoices", u"Prefix=Inv\rInherits=Docs", u"{T2}");
  Field(invoices, u"Total", u"DataType=numeric(12,2)", u"{F2}");
  const std::vector<std::string> statements =
      Statements(*MakeScript(SQLMakerClassOf<TFBSQLMaker>(), Root.get()));
  size_t commit = 0;
  while (commit < statements.size() && statements[commit] != "commit;") ++commit;
  // Keeps commit + 2 in range. When no commit is found, commit equals the size and the check
  // fails.
  ASSERT_LT(commit + 2, statements.size());
  EXPECT_EQ(statements[commit + 1], "set transaction;");
  EXPECT_TRUE(statements[commit + 2].starts_with("insert into \"Guids\" ("));
  std::string rows;
  for (size_t i = commit; i < statements.size(); ++i) rows += statements[i] + "\n";
  EXPECT_TRUE(FbHas(
      rows,
      "values (0, 0, 'Field', 'DocID', '{F1}', '{T2}', '{DB}', null, 'integer', 'Number', null, null);"))
      << rows;
  EXPECT_TRUE(FbHas(
      rows,
      "values (0, 0, 'Field', 'DocID', '{F1}', '{T1}', '{DB}', null, 'integer', 'Number', null, null);"));
}

// Covers named items of the other kinds. A Domain comes from its DataType or its raw text, an
// Exception from its Message with the quote doubled, and exSilent, which has no Message, yields no
// statement. A Sequence becomes "create generator", and [Script] texts are used with @{Name}
// replaced. Statements follow the generator order, not the order of adding. Views and indexes get
// a CRLF ";" after them, but triggers don't.
TEST_F(FBTables, DomainsExceptionsSequencesAndScripts) {
  AddChild(*Db, u"dmCode", u"Domain", u"DataType=varchar(20)");
  AddChild(*Db, u"dmRaw", u"Domain", u"create domain dmRaw as integer;");
  AddChild(*Db, u"exNoStock", u"Exception", u"Message=It's gone");
  AddChild(*Db, u"exSilent", u"Exception", u"");
  AddChild(*Db, u"GenNumbers", u"Sequence", u"");
  AddChild(*Db, u"viewX", u"View", u"[Script]\rcreate view @{Name} as select 1 as \"One\" from rdb$database");
  AddChild(*Db, u"idxX", u"Index", u"[Script]\rcreate index idxX on \"Docs\" (\"DocNote\")");
  AddChild(*Db, u"trgNow", u"Trigger",
           u"ActiveOnRebuild=True\r[Script]\rcreate trigger trgNow for \"Docs\" as begin end");
  AddChild(*Db, u"trgLater", u"Trigger", u"[Script]\rcreate trigger trgLater for \"Docs\" as begin end");
  const std::vector<std::string> statements = DbStatements();
  EXPECT_EQ(statements, (std::vector<std::string>{
                            "create domain dmCode as varchar(20);", "create domain dmRaw as integer;",
                            "create exception exNoStock 'It''s gone';", "create generator GenNumbers;",
                            "create view viewX as select 1 as \"One\" from rdb$database\r\n;",
                            "create trigger trgNow for \"Docs\" as begin end",
                            "create trigger trgLater for \"Docs\" as begin end",
                            "create index idxX on \"Docs\" (\"DocNote\")\r\n;"}));
}

// A double quote in an identifier is doubled inside the double quotes, and single quotes in values
// and GUIDs are doubled. The trigger name is built from the raw table name, so its quote stays
// single.
TEST_F(FBTables, NamesAndValuesHoldingQuotes) {
  TzelSQLItem* table = Table(u"Odd\"Name", u"Prefix=Od", u"{G'1}");
  Field(table, u"A b", u"DataType=varchar(9)\rTitle=It's\rDefault='x''y'", u"{F1}");
  const std::string all = FbScript(Root.get());
  EXPECT_TRUE(FbHas(all, "create table \"Odd\"\"Name\""));
  EXPECT_TRUE(FbHas(all, " \"OdA b\" varchar(9) default 'x''y'\r\n"));
  EXPECT_TRUE(FbHas(all, "create trigger AUTO$TrgOdd\"NameInsert for \"Odd\"\"Name\""));
  EXPECT_TRUE(FbHas(all, "'It''s'"));
  EXPECT_TRUE(FbHas(all, "'{G''1}'"));
}

TEST(FBMaker, ConstantOfAnAutoIncSequence) {
  Owned<TFBSQLRootItem> root = FbRoot(ShopFile());
  Owned<TCustomSQLMaker> maker = SQLMakerClassOf<TFBSQLMaker>()->Create();
  Scoped<TStringList> lines;
  TzelSQLItem* id = root->FindItem(u"Field", u"ID");
  // For an AutoInc field, one constant line: tab, "s" plus the sequence name, padded, then the
  // quoted name.
  maker->ConstsItemWritten(id, lines);
  ASSERT_EQ(lines.Count(), 1);
  EXPECT_EQ(U8(lines[0]), "\tsSeqGdsID" + std::string(17, ' ') + " = 'SeqGdsID';");  // the name in 22 columns
  // After the sequence is renamed and a call is made for the Name field, the list still holds one
  // line.
  id->SetParam(u"SeqName", u"Other");
  maker->ConstsItemWritten(id, lines);
  maker->ConstsItemWritten(root->FindItem(u"Field", u"Name"), lines);
  EXPECT_EQ(lines.Count(), 1);
}

}  // namespace
}  // namespace schema_test
