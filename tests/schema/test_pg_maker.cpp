// The PostgreSQL maker: the Shop script and the replication fixture's scripts against reviewed
// golden files, the parts each mode and switch writes, inheritance, names and values holding
// quotes, and the constant of a sequence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maker_fixtures.h"
#include "schema/PGScriptor_maker.h"

namespace schema_test {
namespace {

// Both the golden scripts and the .zlq inputs are read from this one folder under the source tree.
std::filesystem::path PgFixture(const char* name) {
  return std::filesystem::path(VANTREL_SOURCE_DIR) / "tests" / "fixtures" / "pg" / name;
}

// The maker's buffer is converted to UTF-8, so callers can compare it with narrow literals,
// including the \r\n line ends the maker writes.
std::string PgScript(TzelSQLItem* item, TDatabaseMode mode = dmNone, TSQLMakerFlags flags = {}) {
  return U8(MakeScript(SQLMakerClassOf<TPGSQLMaker>(), item, mode, flags)->AsString());
}

// Each call loads a fresh root, so a test that changes an item through SetAsBoolean or SetParam
// leaves every other test's root untouched.
Owned<TPGSQLRootItem> PgRoot(const std::filesystem::path& file) {
  Owned<TPGSQLRootItem> root = New<TPGSQLRootItem>();
  root->MergeFile(PathText(file));
  return root;
}

bool Has(const std::string& script, const std::string& part) {
  return script.find(part) != std::string::npos;
}

// Compared byte for byte; VANTREL_WRITE_GOLDEN=<folder> writes the scripts there for review.
void ExpectGolden(const std::string& script, const char* name) {
  // The script is written out before the comparison, so a mismatch still fails the test and the
  // written file can be reviewed and copied over the fixture.
  if (const char* out = std::getenv("VANTREL_WRITE_GOLDEN"))
    WriteBytes(std::filesystem::path(out) / name, script);
  // The streamed name tells which golden file differed.
  EXPECT_EQ(script, ReadBytes(PgFixture(name))) << name;
}

// Checks the maker's identity and the order of its generators; the final empty string is a
// generator whose SupportName is empty.
TEST(PGMaker, ClassDialectAndGeneratorOrder) {
  Owned<TCustomSQLMaker> maker = SQLMakerClassOf<TPGSQLMaker>()->Create();
  EXPECT_EQ(U8(TPGSQLMaker::Guid()), "{F84A3E41-D263-45E4-9A7F-E2F6CC718B84}");
  EXPECT_EQ(U8(TPGSQLMaker::Name()), "PostgreSQL");
  EXPECT_EQ(U8(maker->SQLEngine().Name), "postgresql");
  EXPECT_TRUE(maker->SQLEngine().UseQuote);
  std::vector<std::string> supports;
  // The names are collected in the order GenClasses returns them, so a reordering fails the
  // comparison.
  for (TSQLGeneratorClass generatorClass : maker->GenClasses())
    supports.push_back(U8(generatorClass->SupportName()));
  EXPECT_EQ(supports,
            (std::vector<std::string>{"Extension", "Domain", "Sequence", "Procedure", "Table", "Function",
                                      "View", "Trigger", "Rule", "Index", "Field", ""}));
}

TEST(PGMaker, ShopScriptMatchesTheGoldenFile) {
  Owned<TPGSQLRootItem> root = PgRoot(ShopFile());
  const std::string script = PgScript(root.get());
  ExpectGolden(script, "shop.pg.sql");
  // These parts are checked apart from the golden file, so a regenerated golden file must still
  // hold them.
  for (const char* part :
       {"create sequence SeqGdsID;\r\n^", " \"GdsID\" integer default nextval('SeqGdsID') not null ,\r\n",
        "create or replace function fnFixGoodsDefaults() returns trigger as",
        "create trigger atrgFixGoodsDefaultsBIU\r\nbefore insert or update\r\non \"Goods\"",
        "create  index IdxGoodsGdsName on \"Goods\" (\"GdsName\" );",
        "values (0, 3, 'Database', 'Shop', '{6A2F0E51-0C39-4C55-9E0B-3B8E2A6D0001}'", "  --aValue bigint;",
        "execute format('select setval(%L, (select max(%I) from %I))', SeqName, fldName, tblName);"})
    EXPECT_TRUE(Has(script, part)) << part;
  // With no mode set, none of the replication parts appear: no sync columns, log function, log
  // view, SyncSequence use or Syncs table.
  for (const char* part :
       {"SyncID\"", "fnSyncLogsBI", "viewSyncLogs", "nextval('SyncSequence')", "create table \"Syncs\""})
    EXPECT_FALSE(Has(script, part)) << part;
}

TEST(PGMaker, ItemsMasterScriptMatchesTheGoldenFile) {
  Owned<TPGSQLRootItem> root = PgRoot(PgFixture("items.zlq"));
  const std::string script = PgScript(root.get(), dmMaster);
  ExpectGolden(script, "items.master.pg.sql");
  for (const char* part :
       {", \"ItmSyncID\" bigint\r\n, \"ItmSyncMaster\" bigint\r\n", "create trigger trgFixItemsSyncsBIU",
        "create or replace function fnItemsSyncsAIUD()", "create trigger trgItemsSyncsAIUD",
        "create or replace view viewSyncLogs as", "create trigger trgSyncLogsAI",
        "  update \"Items\" set \"ItmSyncID\" = nextval('SyncSequence') where \"ItmSyncID\" is null;",
        "values('I', '{5B1C7A20-3D44-4E8B-9F21-6C0D2E7A0002}', new.\"ItmCode\", new.\"ItmSyncID\", "
        "new.\"ItmSyncMaster\");"})
    EXPECT_TRUE(Has(script, part)) << part;
  // The aSync='0' test belongs only to slave mode; the case table below expects it only for
  // dmSlave.
  EXPECT_FALSE(Has(script, "aSync='0'"));
}

// What each mode and each switch of the synced table writes.
TEST(PGMaker, ReplicationPartsByModeAndSwitch) {
  // Each flag says whether its parts must appear; a null Switch means no switch is set on the
  // table.
  struct Case {
    const char* Name;
    TDatabaseMode Mode;
    const char16_t* Switch;
    bool Columns, Triggers, Repair, SlaveTest;
  };
  // Reading the rows: SyncNoTrigger keeps the columns and the repair update but drops all three
  // triggers, while SyncNoFields drops the columns and the repair but keeps the triggers.
  const Case cases[] = {
      {"none", dmNone, nullptr, false, false, false, false},
      {"master", dmMaster, nullptr, true, true, true, false},
      {"slave", dmSlave, nullptr, true, true, true, true},
      {"SyncNoTrigger", dmMaster, u"SyncNoTrigger", true, false, true, false},
      {"SyncNoFields", dmMaster, u"SyncNoFields", false, true, false, false},
  };
  for (const Case& c : cases) {
    // A fresh root for each case, because a switch set on the Items table would otherwise carry
    // over into later cases.
    Owned<TPGSQLRootItem> root = PgRoot(PgFixture("items.zlq"));
    if (c.Switch) root->FindItem(u"Table", u"Items")->SetAsBoolean(c.Switch, true);
    const std::string script = PgScript(root.get(), c.Mode);
    EXPECT_EQ(Has(script, "\"ItmSyncMaster\" bigint"), c.Columns) << c.Name;
    // The three trigger names share one expectation, so a switch may not write only some of them.
    EXPECT_EQ(Has(script, "trgFixItemsSyncsBIU"), c.Triggers) << c.Name;
    EXPECT_EQ(Has(script, "trgItemsSyncsAIUD"), c.Triggers) << c.Name;
    EXPECT_EQ(Has(script, "trgItemsSyncsBIUD"), c.Triggers) << c.Name;
    EXPECT_EQ(Has(script, "update \"Items\" set \"ItmSyncID\""), c.Repair) << c.Name;
    EXPECT_EQ(Has(script,
                  "  if (aSync='0') then\r\n  lock table \"SyncLogs\" in row exclusive mode;\r\n  if (tg_op "
                  "= 'INSERT') then"),
              c.SlaveTest)
        << c.Name;
    // The log view depends on the mode alone: it appears in every row except dmNone, whatever the
    // switch.
    EXPECT_EQ(Has(script, "viewSyncLogs"), c.Mode != dmNone) << c.Name;
    // Sequences of AutoInc fields are repaired in every mode.
    EXPECT_TRUE(Has(script, "  select max(\"ItmID\") from \"Items\" into aID;")) << c.Name;
  }
}

TEST(PGMaker, TableWithoutSyncCodeLogsNullCodes) {
  Owned<TPGSQLRootItem> root = PgRoot(PgFixture("items.zlq"));
  // With an empty SyncCodeFld, both the insert ('I') and the delete ('D') log rows write null
  // where the master script has new."ItmCode".
  root->FindItem(u"Table", u"Items")->SetParam(u"SyncCodeFld", u"");
  const std::string script = PgScript(root.get(), dmMaster);
  EXPECT_TRUE(Has(script, "values('I', '{5B1C7A20-3D44-4E8B-9F21-6C0D2E7A0002}', null, new."));
  EXPECT_TRUE(Has(script, "values('D', '{5B1C7A20-3D44-4E8B-9F21-6C0D2E7A0002}', null, old."));
}

// Builds items in memory under a single Database item named "Shop", so each test sets up only the
// tables it needs.
class PGTables : public ::testing::Test {
 protected:
  void SetUp() override {
    Root = New<TPGSQLRootItem>();
    // Db is owned by Root and stays valid as long as Root lives.
    Db = AddChild(*Root, u"Shop", u"Database", u"", u"{DB}");
  }
  TzelSQLItem* Table(const char16_t* name, const char16_t* text, const char16_t* guid = u"") {
    return AddChild(*Db, name, u"Table", text, guid);
  }
  TzelSQLItem* Field(TzelSQLItem* table, const char16_t* name, const char16_t* text,
                     const char16_t* guid = u"") {
    return AddChild(*table, name, u"Field", text, guid);
  }
  // The script is made for the Db item alone in dmNone, then split into statements.
  std::vector<std::string> DbStatements() {
    return Statements(*MakeScript(SQLMakerClassOf<TPGSQLMaker>(), Db, dmNone));
  }
  Owned<TPGSQLRootItem> Root;
  TzelSQLItem* Db = nullptr;
};

TEST_F(PGTables, InheritingTableRepeatsKeysIndexesAndTriggersBaseTableGetsNone) {
  // Docs is the base table; Invoices below inherits from it through Inherits=Docs.
  TzelSQLItem* docs = Table(u"Docs", u"Prefix=Doc\rIsBase=True");
  Field(docs, u"ID", u"DataType=integer\rPrimary=True\rAutoInc=True");
  Field(docs, u"Date", u"DataType=date\rIndexed=True");
  AddChild(*docs, u"trgDocs", u"Trigger",
           u"[Script]\rcreate trigger trg@{Table}Check before insert on @{Table}");
  AddChild(*docs, u"idxDocs", u"Index",
           u"[Script]\r  create index idx@{Table}Date on @{Table} (\"DocDate\")  \r");
  TzelSQLItem* invoices = Table(u"Invoices", u"Prefix=Inv\rInherits=Docs");
  // Total is flagged Primary, yet the expected key is on the parent's DocID.
  Field(invoices, u"Total", u"DataType=numeric(12,2)\rPrimary=True\rDefaultZero=1");

  const std::vector<std::string> statements = DbStatements();
  std::string all;
  // Statements are joined with \n, so a statement's end can be matched. For example, the index
  // script "  create index ... (\"DocDate\")  \r" is expected as "...(\"DocDate\")\n", without its
  // blanks and ending with the join's newline.
  for (const std::string& s : statements) all += s + "\n";
  // The parent's key, not the own flag.
  EXPECT_TRUE(Has(all, "alter table \"Invoices\" add constraint pkInvoices primary key (\"DocID\");")) << all;
  // The inheriting table lists only its own InvTotal; the parent's columns come through inherits
  // ("Docs").
  EXPECT_TRUE(Has(
      all, "create table \"Invoices\"\r\n(\r\n \"InvTotal\" numeric(12,2)\r\n)\r\ninherits (\"Docs\")\r\n;"));
  // Indexed=True on the parent's Date field is repeated as an index named for Invoices.
  EXPECT_TRUE(Has(all, "create  index IdxInvoicesDocDate on \"Invoices\" (\"DocDate\" );"));
  // The inherited AutoInc field takes the parent's sequence in the inheriting table's trigger.
  EXPECT_TRUE(
      Has(all,
          "  if (new.\"DocID\" is null) then new.\"DocID\" = nextval('SeqDocID'); end if;\r\n"
          "  if (new.\"InvTotal\" is null) or (new.\"InvTotal\" = 0) then new.\"InvTotal\" = 1; end if;"));
  // In script items, @{Table} becomes the bare name Invoices, without quotes.
  EXPECT_TRUE(Has(all, "create trigger trgInvoicesCheck before insert on Invoices")) << all;
  EXPECT_TRUE(Has(all, "create index idxInvoicesDate on Invoices (\"DocDate\")\n")) << all;
  // The base table itself gets no copy of its own trigger script.
  EXPECT_FALSE(Has(all, "trgDocsCheck"));
}

TEST_F(PGTables, CompositeForeignKeyListsAreQuotedNameByName) {
  // ForeignFields has a blank after its comma and ForeignTableFields has none. Both lists come out
  // with each name quoted and joined by ", ".
  TzelSQLItem* lines = Table(u"Lines",
                             u"Prefix=Lin\rForeignTable=Orders\rForeignFields=LinOrder, LinShop\r"
                             u"ForeignTableFields=OrdID,OrdShop\rDeleteAction=cascade");
  Field(lines, u"Order", u"DataType=integer");
  const std::vector<std::string> statements = DbStatements();
  std::string all;
  for (const std::string& s : statements) all += s + "\n";
  EXPECT_TRUE(Has(all,
                  "alter table \"Lines\" add constraint fkLines foreign key (\"LinOrder\", \"LinShop\") "
                  "references \"Orders\"(\"OrdID\", \"OrdShop\")  on delete cascade;"))
      << all;
}

TEST_F(PGTables, NamesTitlesAndGuidsHoldingQuotes) {
  // A double quote in the name and a single quote in the GUID. SyncClass=Data together with
  // dmMaster makes the log trigger that writes the GUID.
  TzelSQLItem* table = Table(u"Odd\"Name", u"Prefix=Od\rSyncClass=Data", u"{G'1}");
  Field(table, u"A b", u"DataType=varchar(9)\rTitle=It's\rDefault='x''y'", u"{F1}");
  Owned<TzelSQLBuffer> script = MakeScript(SQLMakerClassOf<TPGSQLMaker>(), Root.get(), dmMaster);
  const std::string all = U8(script->AsString());
  EXPECT_TRUE(Has(all, "create table \"Odd\"\"Name\""));
  // The field takes the table's prefix, Od, and its Default is written as given, with its doubled
  // quote.
  EXPECT_TRUE(Has(all, " \"OdA b\" varchar(9) default 'x''y'"));
  // The single quote in Title is doubled in the literal.
  EXPECT_TRUE(Has(all, "'It''s'"));
  EXPECT_TRUE(Has(all, "values('I', '{G''1}', null,"));
}

TEST(PGMaker, SyncRoleSettingNamesTheRoleAsALiteral) {
  Owned<TPGSQLRootItem> root = PgRoot(PgFixture("items.zlq"));
  // With no sync role set, the role is the owner of procGetVar(varchar), looked up in pg_proc.
  EXPECT_TRUE(Has(PgScript(root.get(), dmSlave),
                  "pg_has_role(session_user, (select proowner from pg_proc where oid = "
                  "'procGetVar(varchar)'::regprocedure), 'member')"));
  // Once set, the role appears as a literal with its quote doubled.
  root->SetSyncRole(u"sync'ers");
  EXPECT_TRUE(Has(PgScript(root.get(), dmSlave), "pg_has_role(session_user, 'sync''ers', 'member')"));
}

TEST(PGMaker, ConstantOfAnAutoIncSequence) {
  Owned<TPGSQLRootItem> root = PgRoot(ShopFile());
  Owned<TCustomSQLMaker> maker = SQLMakerClassOf<TPGSQLMaker>()->Create();
  Scoped<TStringList> lines;
  TzelSQLItem* id = root->FindItem(u"Field", u"ID");
  // ConstsItemWritten appends to the list, so later calls add to the one line already there.
  maker->ConstsItemWritten(id, lines);
  ASSERT_EQ(lines.Count(), 1);
  // A tab, the sequence name with an "s" prefix padded to a fixed width, then the name as a quoted
  // string.
  EXPECT_EQ(U8(lines[0]), "\tsSeqGdsID                            = 'SeqGdsID';");
  // After SeqName is changed and the Name field is passed, neither call adds a line, so the count
  // stays at 1.
  id->SetParam(u"SeqName", u"Other");
  maker->ConstsItemWritten(id, lines);
  maker->ConstsItemWritten(root->FindItem(u"Field", u"Name"), lines);
  EXPECT_EQ(lines.Count(), 1);
}

}  // namespace
}  // namespace schema_test
