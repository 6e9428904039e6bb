// The SQLite metadata enumerator on a Shop database built from the fixture, through the engine
// registry: tables, fields against the library's own table_info, indices, index info, sorting,
// names that need quotes, database files of a folder, and the transaction it owns.
#include <gtest/gtest.h>

#include "database/qucDB.h"
#include "database/qucSQLiteMeta.h"
#include "scriptor_fixtures.h"

namespace schema_test {
namespace {

// Runs f and returns the message of the Exception it raises, or the marker text when f returns
// normally. Tests can then compare a refusal's message as a plain string. Exceptions of other
// types pass through.
template <class F>
String MetaRaised(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return u"<nothing raised>";
}

// "name: a=1, b=2 | defs" of an item.
std::string MetaLine(const TqucMetaItem& item) {
  // Attributes and definitions are each preceded by one space, with no commas. An item with none
  // of either gives "Name: |", and a cleared item gives ": |".
  std::string s = U8(item.Name()) + ":";
  for (TqucMetaAttribute* a : item.Attributes()) s += " " + U8(a->Name()) + "=" + U8(a->Value());
  s += " |";
  for (TqucMetaAttribute* d : item.Definitions()) s += " " + U8(d->Name()) + "=" + U8(d->Value());
  return s;
}

// Joins the item names with "," in list order. An empty list gives an empty string.
std::string MetaNames(const TqucMetaItems& items) {
  std::string s;
  for (TqucMetaItem* item : items) s += (s.empty() ? "" : ",") + U8(item->Name());
  return s;
}

class SQLiteMeta : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture's Shop file is copied into res, and the scriptor enumerates that folder before
    // CreateDB builds FFile. The database thus holds the Shop objects the tests query (Goods,
    // viewGoods).
    std::filesystem::create_directories(FTemp / "res");
    std::filesystem::copy_file(ShopFile(), FTemp / "res" / "shop.zlq");
    Owned<TSQLiteScriptor> scriptor = New<TSQLiteScriptor>();
    scriptor->EnumFiles(PathText(FTemp / "res"));
    ASSERT_TRUE(scriptor->CreateDB(PathText(FFile)));
    // Adds objects whose names need quoting in SQL: a single quote in the table, index and trigger
    // names, a semicolon in a column name, and a default holding an escaped quote. The tests check
    // that these come back unchanged.
    Exec(FFile,
         "create table \"O'Brien\" (ID integer primary key, \"semi;colon\" text default 'x''y', Z real not "
         "null);"
         "create unique index \"IDX_O'B\" on \"O'Brien\"(\"semi;colon\", Z);"
         "create index IDX_Z on \"O'Brien\"(Z);"
         "create trigger \"TR_O'B\" after insert on \"O'Brien\" begin select 1; end;");
    FConnection = New<TqucSQLiteConnection>();
    FConnection->SetResource(PathText(FFile));
    FConnection->Connect();
    Owned<TqucSQLTransaction> transaction = FConnection->CreateTransaction();
    // The raw pointer is taken before release hands the transaction to CreateMeta. The tests use
    // it to check that FMeta->Transaction() is the same object.
    FTransaction = transaction.get();
    FMeta = Engines().CreateMeta(transaction.release(), true);  // the meta object owns it now
  }

  // Members are destroyed in reverse order: FMeta first (taking its owned transaction with it),
  // then the connection, then the temporary folder. FFile can use FTemp in its initializer because
  // FTemp is declared first.
  TempFolder FTemp;
  std::filesystem::path FFile = FTemp / "shop.db3";
  Owned<TqucSQLiteConnection> FConnection;
  TqucTransaction* FTransaction = nullptr;
  Owned<TqucMeta> FMeta;
};

TEST_F(SQLiteMeta, TablesAndFieldsAgreeWithTheCatalogue) {
  Scoped<TqucMetaItems> tables;
  FMeta->EnumObjects(tables, sokTable, String(), {});
  std::string expected;
  // No "order by" here: without ekSort, the enumerator is expected to return tables in the
  // catalogue's own order.
  for (const std::string& name : Query(FFile, "select name from sqlite_master where type = 'table'"))
    expected += (expected.empty() ? "" : ",") + name;
  EXPECT_EQ(MetaNames(tables), expected);
  TqucMetaItem* goods = tables.Find(u"Goods");
  ASSERT_NE(goods, nullptr);
  EXPECT_EQ(goods->Kind(), sokTable);
  EXPECT_EQ(MetaLine(*goods), "Goods: | Type=Table Table=Goods");

  Scoped<TqucMetaItems> fields;
  FMeta->EnumFields(fields, u"Goods", {});
  std::string fromLibrary;
  // The library's table_info is mapped to the meta attributes. "notnull = 0" yields nullable 1/0,
  // "pk <> 0" yields primary 1/0, and a null default becomes empty. The equality below implies
  // that Query joins a row's columns with "|", the same layout fromMeta builds.
  for (const std::string& row : Query(FFile,
                                      "select name, type, \"notnull\" = 0, pk <> 0, coalesce(dflt_value, "
                                      "''), cid from pragma_table_info('Goods')"))
    fromLibrary += row + "\n";
  std::string fromMeta;
  for (TqucMetaItem* field : fields) {
    auto& a = field->Attributes();
    fromMeta += U8(field->Name() + u"|" + a.GetValues(u"type") + u"|" + a.GetValues(u"nullable") + u"|" +
                   a.GetValues(u"primary") + u"|" + a.GetValues(u"dflt_value") + u"|" + a.GetValues(u"cid")) +
                "\n";
    EXPECT_EQ(field->Kind(), sokField);
  }
  EXPECT_EQ(fromMeta, fromLibrary);

  Scoped<TqucMetaItems> quoted;
  // Asking EnumObjects for sokField with a table name lists that table's columns. The INTEGER
  // PRIMARY KEY column reports nullable=1 because table_info gives it notnull 0. The default keeps
  // its SQL quoting ('x''y').
  FMeta->EnumObjects(quoted, sokField, u"O'Brien", {});
  ASSERT_EQ(quoted.Count(), 3);
  EXPECT_EQ(MetaLine(*quoted.GetItem(0)),
            "ID: type=INTEGER nullable=1 primary=1 dflt_value= cid=0 | Type=Field Field=ID");
  EXPECT_EQ(
      MetaLine(*quoted.GetItem(1)),
      "semi;colon: type=TEXT nullable=1 primary=0 dflt_value='x''y' cid=1 | Type=Field Field=semi;colon");
  // The second call appends the same items again; a missing table adds nothing.
  FMeta->EnumFields(quoted, u"O'Brien", {});
  // The name is matched as a table name only. Nothing matches, nothing is appended, and the query
  // after it shows Goods still exists.
  FMeta->EnumFields(quoted, u"x'); drop table Goods; --", {});
  // Six names, not three: the enumerators append to the list they are given and never clear it.
  EXPECT_EQ(MetaNames(quoted), "ID,semi;colon,Z,ID,semi;colon,Z");
  EXPECT_EQ(Query(FFile, "select count(*) from sqlite_master where name = 'Goods'")[0], "1");
}

TEST_F(SQLiteMeta, IndicesTriggersAndSorting) {
  Scoped<TqucMetaItems> all;
  // With an empty table name, every index of the database is listed. With ekSort it matches
  // SQLite's "order by name".
  FMeta->EnumIndices(all, String(), {ekSort});
  std::string expected;
  for (const std::string& name :
       Query(FFile, "select name from sqlite_master where type = 'index' order by name"))
    expected += (expected.empty() ? "" : ",") + name;
  EXPECT_EQ(MetaNames(all), expected);
  // Indices listed for the whole database carry no attributes. Listing them per table, as below,
  // adds "unique".
  EXPECT_TRUE(all.Find(u"IDX_O'B")->Attributes().Count() == 0);

  Scoped<TqucMetaItems> own;
  // IDX_O'B comes before IDX_Z because 'O' sorts before 'Z' at the fifth character.
  FMeta->EnumObjects(own, sokIndex, u"O'Brien", {ekSort});
  ASSERT_EQ(own.Count(), 2);
  EXPECT_EQ(MetaLine(*own.GetItem(0)), "IDX_O'B: unique=1 | Type=Index Index=IDX_O'B");
  EXPECT_EQ(MetaLine(*own.GetItem(1)), "IDX_Z: unique=0 | Type=Index Index=IDX_Z");

  Scoped<TqucMetaItems> sorted;
  FMeta->EnumFields(sorted, u"O'Brien", {ekSort});
  // Sorting is case-sensitive by character code: "Z" (upper case) comes before "semi;colon" (lower
  // case), although "ID" was declared first and "Z" last.
  EXPECT_EQ(MetaNames(sorted), "ID,Z,semi;colon");

  Scoped<TqucMetaItems> info;
  // Only the first row of the index's columns is read, so the single field is semi;colon (cid 1,
  // seqno 0) and Z does not appear.
  FMeta->GetIndexInfo(info, u"IDX_O'B", {});
  ASSERT_EQ(info.Count(), 4);
  EXPECT_EQ(MetaLine(*info.GetItem(0)), "Name: name=IDX_O'B |");
  EXPECT_EQ(MetaLine(*info.GetItem(1)), "Field: field=semi;colon |");
  EXPECT_EQ(MetaLine(*info.GetItem(2)), "CID: cid=1 |");
  EXPECT_EQ(MetaLine(*info.GetItem(3)), "Sequence NO: seqno=0 |");
  // An unknown index adds no items, and the four from the previous call stay, since the list is
  // appended to.
  FMeta->GetIndexInfo(info, u"NoSuchIndex", {});
  EXPECT_EQ(info.Count(), 4);

  Scoped<TqucMetaItems> triggers;
  FMeta->EnumTriggers(triggers, u"O'Brien", {});
  // Goods has no trigger, so only the O'Brien trigger ends up in the list.
  FMeta->EnumTriggers(triggers, u"Goods", {});
  EXPECT_EQ(MetaNames(triggers), "TR_O'B");
  Scoped<TStringList> source;
  FMeta->GetTriggerSource(source, u"TR_O'B", {});
  ASSERT_EQ(source.Count(), 1);
  // The source is the stored CREATE statement, which begins with the trigger name quoted as it was
  // written.
  EXPECT_EQ(U8(source.Strings(0)).rfind("CREATE TRIGGER \"TR_O'B\"", 0), 0u) << U8(source.Strings(0));

  Scoped<TqucMetaItems> views;
  FMeta->EnumViews(views, {ekSort});
  EXPECT_EQ(MetaLine(*views.GetItem(0)), "viewGoods: | Type=View View=viewGoods");
  Scoped<TqucMetaItems> nothing;
  // None of these kinds is enumerated for this database: every call leaves the list empty.
  for (TmetaKind kind :
       {sokDatabase, sokProcedure, sokSequence, sokFunction, sokDomain, sokConstraint, sokNone})
    FMeta->EnumObjects(nothing, kind, u"Goods", {});
  EXPECT_EQ(nothing.Count(), 0);
  // The table name is inserted unquoted, and the field name and type stay as ?-placeholders.
  EXPECT_EQ(U8(FMeta->GetNewFieldSQL(u"T")), "alter table T add ?FieldName ?FieldType");
}

// Reading only the first row of an index's columns leaves no statement on a row: writers of
// this and other connections are not refused afterwards.
TEST_F(SQLiteMeta, IndexInfoLeavesTheDatabaseToWriters) {
  Scoped<TqucMetaItems> info;
  FMeta->GetIndexInfo(info, u"IDX_O'B", {});
  ASSERT_EQ(info.Count(), 4);
  EXPECT_NO_THROW(Exec(FFile, "create table AfterInfo (x)"));
  FMeta->GetIndexInfo(info, u"IDX_O'B", {});
  // The second call appends another four items to the first four.
  EXPECT_EQ(info.Count(), 8);
}

TEST_F(SQLiteMeta, DatabaseFilesOfAFolder) {
  WriteBytes(FTemp / "b.sqlite", "");
  WriteBytes(FTemp / "a.sqlite", "");
  WriteBytes(FTemp / "c.sqlite3", "");
  std::filesystem::create_directories(FTemp / "d.sqlite");
  FMeta->ServerInfo().Host = PathText(FTemp.Path());
  Scoped<TqucMetaItems> files;
  FMeta->EnumDatabases(files, {});
  // Only regular files ending in ".sqlite" are listed, sorted by name (b was written before a).
  // c.sqlite3, the d.sqlite folder, shop.db3 and res are all left out.
  EXPECT_EQ(MetaNames(files), "a.sqlite,b.sqlite");
  FMeta->ServerInfo().Host = PathText(FTemp / "missing");
  Scoped<TqucMetaItems> none;
  FMeta->EnumDatabases(none, {});
  // A folder that does not exist yields an empty list rather than an error.
  EXPECT_EQ(none.Count(), 0);
}

TEST_F(SQLiteMeta, RegistryMadeObjectsAndTheirTransaction) {
  // The object owns its transaction: freeing it leaves the connection without transactions.
  EXPECT_EQ(FMeta->Transaction(), FTransaction);
  EXPECT_TRUE(FMeta->OwnTransaction());
  // The connection has exactly one transaction, the one handed to FMeta, and freeing FMeta takes
  // it away.
  EXPECT_EQ(FConnection->Transactions()->Count(), 1);
  FMeta.reset();
  EXPECT_EQ(FConnection->Transactions()->Count(), 0);

  Owned<TqucSQLTransaction> kept = FConnection->CreateTransaction();
  {
    Owned<TqucMeta> borrowing = Engines().CreateMeta(kept.get(), false);
    EXPECT_FALSE(borrowing->OwnTransaction());
  }
  // Passing false leaves the transaction with the caller, so it outlives the borrowing object.
  EXPECT_EQ(FConnection->Transactions()->Count(), 1);
  Owned<TqucMeta> plain = Engines().CreateMeta(*FConnection);
  EXPECT_EQ(plain->Transaction(), nullptr);
  Scoped<TqucMetaItems> items;
  // An object made from the connection alone has no transaction, and enumerating without one
  // raises EqucException.
  EXPECT_THROW(plain->EnumObjects(items, sokTable, String(), {}), EqucException);
  // Kept queries follow the transaction: one freed under the object, then another one.
  plain->SetTransaction(kept.get());
  plain->EnumFields(items, u"Goods", {});
  kept.reset();
  EXPECT_THROW(plain->EnumFields(items, u"Goods", {}), EqucException);
  Owned<TqucSQLTransaction> next = FConnection->CreateTransaction();
  plain->SetTransaction(next.get());
  plain->EnumFields(items, u"Goods", {});
  // Goods' fields appear twice, from the two successful calls. The call that failed after kept was
  // freed appended nothing.
  EXPECT_EQ(MetaNames(items), "GdsID,GdsName,GdsID,GdsName");

  Owned<TzelSQLiteConnection> framework = New<TzelSQLiteConnection>();
  // This connection type has no meta class in the registry, so CreateMeta refuses it with this
  // message. The message text is checked exactly as the code produces it.
  EXPECT_EQ(U8(MetaRaised([&] { Engines().CreateMeta(*framework); })), "Meta class not not found");
  Owned<TqucSQLTransaction> foreign = framework->CreateTransaction();
  EXPECT_EQ(U8(MetaRaised([&] { Engines().CreateMeta(foreign.get(), false); })), "Meta class not not found");
  // Handed over and refused: freed all the same.
  EXPECT_EQ(U8(MetaRaised([&] { Engines().CreateMeta(foreign.release(), true); })),
            "Meta class not not found");
  // The refused transaction that had been handed over is gone, leaving the connection with none.
  EXPECT_EQ(framework->Transactions()->Count(), 0);
}

TEST(SQLiteMetaItems, CloneAndCopyDefinitions) {
  Scoped<TqucMetaItems> items;
  TqucMetaItem* a = items.Add(u"A");
  a->SetSQLName(u"\"A\"");
  a->SetKind(sokTable);
  a->SetSQLType(u"Table");
  a->Definitions().SetValues(u"Type", u"Table");
  a->Attributes().SetValues(u"x", u"1");
  Scoped<TqucMetaItems> copy;
  copy.Add(u"old");
  // Clone replaces the list's contents: "old" is removed. The copy keeps the name, SQL name,
  // attributes and definitions, but not the kind, which is reset to sokNone.
  copy.Clone(items);
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_EQ(MetaLine(*copy.GetItem(0)), "A: x=1 | Type=Table");
  EXPECT_EQ(U8(copy.GetItem(0)->SQLName()), "\"A\"");
  EXPECT_EQ(copy.GetItem(0)->Kind(), sokNone);
  TqucMetaItem* b = copy.GetItem(0);
  b->Definitions().SetValues(u"Type", u"View");
  b->Definitions().SetValues(u"Own", u"y");
  a->Definitions().SetValues(u"Extra", u"z");
  // With false, only definitions missing from b are taken from a (Extra). b's own Type=View and
  // Own=y stay. With true, the existing Type is overwritten as well.
  b->CopyDefinitions(*a, false);
  EXPECT_EQ(MetaLine(*b), "A: x=1 | Type=View Own=y Extra=z");
  b->CopyDefinitions(*a, true);
  EXPECT_EQ(MetaLine(*b), "A: x=1 | Type=Table Own=y Extra=z");
  // Clear empties the name, attributes, definitions and SQL type.
  b->Clear();
  EXPECT_EQ(MetaLine(*b), ": |");
  EXPECT_EQ(U8(b->SQLType()), "");
  EXPECT_EQ(U8(MetaKindText(sokConstraint)), "Constraint");
}

}  // namespace
}  // namespace schema_test
