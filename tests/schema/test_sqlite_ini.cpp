// The SQLite settings store on a database built from the Shop schema by the SQLite maker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/zelSQLite.h"
#include "maker_fixtures.h"
#include "schema/SQLiteScriptor_ini.h"
#include "schema/SQLiteScriptor_maker.h"

namespace schema_test {
namespace {

// Lifts the protected QuoteName and TableExists to public so the tests can call them; everything
// else comes from TSQLiteIni.
class TProbeIni : public TSQLiteIni {
 public:
  using TSQLiteIni::QuoteName;
  using TSQLiteIni::TableExists;
  using TSQLiteIni::TSQLiteIni;
};

class SQLiteIni : public ::testing::Test {
 protected:
  // Each test gets its own shop.db3 in a new temporary folder. The connection must be open before
  // a transaction can be created on it.
  void SetUp() override {
    Connection = New<TzelSQLiteConnection>();
    Connection->SetResource(PathText(Folder / "shop.db3"));
    Connection->Connect();
    Transaction = Connection->CreateTransaction();
  }
  // Released in the reverse order of creation: the transaction first, then the connection it came
  // from.
  void TearDown() override {
    Transaction.reset();
    Connection.reset();
  }
  // The Shop script, statement by statement, on the connection.
  void BuildShop() {
    Owned<TzelSQLRootItem> root = New<TzelSQLRootItem>();
    root->MergeFile(PathText(ShopFile()));
    Owned<TzelSQLBuffer> script = MakeScript(SQLMakerClassOf<TSQLiteSQLMaker>(), root.get());
    // Statements removes the separator lines, so each statement goes to SQLite on its own through
    // the transaction.
    for (const std::string& statement : Statements(*script)) Transaction->Execute(Utf8ToString(statement));
  }

  TempFolder Folder;
  Owned<TzelSQLiteConnection> Connection;
  Owned<TqucSQLTransaction> Transaction;
};

TEST_F(SQLiteIni, TheSystemTableOfABuiltDatabase) {
  BuildShop();
  // The arguments are the transaction, the table and a prefix; the value column is the prefix
  // followed by "Value".
  Owned<TProbeIni> ini = New<TProbeIni>(Transaction.get(), u"System", u"Sys");
  EXPECT_TRUE(ini->TableExist());
  EXPECT_EQ(U8(ini->TableName()), "System");
  EXPECT_EQ(U8(ini->DBValueField()), "SysValue");
  EXPECT_EQ(U8(ini->QuoteName(u"Sys Value")), "Sys Value");  // the dialect quotes nothing

  // Section, key and value all contain apostrophes, so reading them back checks that they are
  // written as proper literals.
  ini->WriteInteger(u"O'Brien", u"Version", 3);
  ini->WriteString(u"O'Brien", u"Owner's", u"it's");
  ini->WriteBool(u"Master", u"Active", true);
  EXPECT_EQ(ini->ReadInteger(u"O'Brien", u"Version", 0), 3);
  EXPECT_EQ(U8(ini->ReadString(u"O'Brien", u"Owner's", u"")), "it's");
  Scoped<TStringList> list;
  ini->ReadSectionValues(u"O'Brien", list);
  // Lines joins the list with "|".
  EXPECT_EQ(Lines(list), "Owner's=it's|Version=3");  // in the key's order
  ini->ReadSections(list);
  // Master comes first even though it was written after O'Brien.
  EXPECT_EQ(Lines(list), "Master|O'Brien");
  ini->EraseSection(u"O'Brien");
  EXPECT_FALSE(ini->SectionExists(u"O'Brien"));
  EXPECT_TRUE(ini->ReadBool(u"Master", u"Active", false));
}

TEST_F(SQLiteIni, TableExistsAsksTheTableList) {
  BuildShop();
  Owned<TProbeIni> ini = New<TProbeIni>(Transaction.get(), u"System", u"Sys");
  const struct {
    const char16_t* Name;
    bool Exists;
  } cases[] = {
      {u"System", true}, {u"system", true},   {u"Goods", true},         {u"viewGoods", false},
      {u"Syncs", false}, {u"Nothing", false}, {u"x' or '1'='1", false}, {u"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.Name));
    EXPECT_EQ(ini->TableExists(c.Name), c.Exists);
  }
}

TEST_F(SQLiteIni, ADatabaseWithoutSystemGivesTheDefaults) {
  // A database with a Guids table but no System table.
  Transaction->Execute(u"create table Guids (GudID integer)");
  Owned<TSQLiteIni> ini = New<TSQLiteIni>(Transaction.get(), u"System", u"Sys");
  EXPECT_FALSE(ini->TableExist());
  EXPECT_EQ(ini->ReadInteger(u"Database", u"Version", 0), 0);
  // With no table, the write is dropped, so the following read still gives the default.
  ini->WriteInteger(u"Database", u"Version", 5);  // nothing: no table
  EXPECT_EQ(ini->ReadInteger(u"Database", u"Version", 0), 0);
}

}  // namespace
}  // namespace schema_test
