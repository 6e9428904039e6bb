// Values copied as SQLite stores them: raw TEXT and BLOB bytes, empty values that stay empty,
// invalid UTF-8 that stays as it is, on real database files.
#include <gtest/gtest.h>

#include <string>

#include "sqlite_fixtures.h"

namespace vantrel {
namespace {

using testing_db::SQLiteTest;
using testing_db::TRecordingConnection;

class SQLiteStored : public SQLiteTest {
 protected:
  void SetUp() override {
    SQLiteTest::SetUp();
    FConnection = Open();
    FTransaction = FConnection->CreateTransaction();
    FConnection->Execute(
        u"create table src(id integer primary key, t text not null, b blob, r real, n);"
        u"create table dst(id integer primary key, t text not null, b blob, r real, n)");
  }
  void TearDown() override {
    FTransaction.reset();
    FConnection.reset();
    SQLiteTest::TearDown();
  }

  // typeof, hex and length of every column of `table`, row by row.
  std::string Dump(const char* table) {
    std::string out;
    Owned<TqucSQLCommand> c = FTransaction->CreateCommand(Utf8ToString(
        std::string(
            "select id, typeof(t), hex(t), typeof(b), hex(b), typeof(r), r, typeof(n), hex(n) from ") +
        table + " order by id"));
    for (bool row = c->Execute(); row; row = c->Next()) {
      for (TqucField* f : *c->Fields()) out += StringToUtf8(f->AsString()) + "|";
      out += "\n";
    }
    return out;
  }

  Owned<TRecordingConnection> FConnection;
  Owned<TqucSQLTransaction> FTransaction;
};

// Every storage class, '' in a NOT NULL column, zero-length BLOBs and TEXT that is no valid UTF-8
// come through a read and a raw-bytes bind unchanged (through typed texts, '' would bind NULL and
// the bytes 0xFF 0xFE would come back as U+FFFD).
TEST_F(SQLiteStored, CopyThroughStoredValuesKeepsEveryByte) {
  FConnection->Execute(
      u"insert into src values(1, '', x'', 1.5, 7);"
      u"insert into src values(2, cast(x'41FF42FE00' as text), x'00FF', -0.0, 'x');"
      u"insert into src values(3, 'Prénom', null, null, x'');"
      u"insert into src values(4, cast(x'' as text), zeroblob(0), 1e308, 9223372036854775807)");
  Owned<TqucSQLCommand> read = FTransaction->CreateCommand(u"select id, t, b, r, n from src order by id");
  Owned<TqucSQLCommand> write =
      FTransaction->CreateCommand(u"insert into dst(id, t, b, r, n) values(?id, ?t, ?b, ?r, ?n)");
  write->Prepare();
  for (bool row = read->Execute(); row; row = read->Next()) {
    for (TqucField* f : *read->Fields()) {
      auto* field = dynamic_cast<TqucSQLiteField*>(f);
      auto* param = dynamic_cast<TqucSQLiteParam*>(write->GetParam(f->GetName()));
      ASSERT_TRUE(field && param);
      param->SetAsStored(*field);
    }
    write->Execute();
  }
  EXPECT_EQ(Dump("dst"), Dump("src"));
  // The stored bytes of row 2 are exactly the five written.
  Owned<TqucSQLCommand> check = FTransaction->CreateCommand(u"select t from dst where id = 2");
  ASSERT_TRUE(check->Execute());
  auto* t = dynamic_cast<TqucSQLiteField*>(check->Fields()->GetItem(0));
  EXPECT_EQ(t->Storage(), SQLITE_TEXT);
  EXPECT_EQ(t->RawBytes(), std::string("A\xFF"
                                       "B\xFE\0",
                                       5));
}

TEST_F(SQLiteStored, RawTextAndBlobOfLengthZeroAreEmptyNotNull) {
  Owned<TqucSQLCommand> write = FTransaction->CreateCommand(u"insert into dst(id, t, b) values(?id, ?t, ?b)");
  write->GetParam(u"id")->SetAsInteger(1);
  auto* t = dynamic_cast<TqucSQLiteParam*>(write->GetParam(u"t"));
  auto* b = dynamic_cast<TqucSQLiteParam*>(write->GetParam(u"b"));
  t->SetAsRawText("");
  b->SetAsRawBlob("");
  EXPECT_FALSE(t->IsNull());
  write->Execute();
  EXPECT_EQ(Dump("dst"), "1|text||blob||null||null||\n");
  // The same parameters read back as values: a text and a byte array.
  t->SetAsRawText("\xC3\xA9t\xC3\xA9");
  b->SetAsRawBlob(std::string("\x01\x00", 2));
  EXPECT_EQ(t->AsString(), u"été");
  EXPECT_EQ(b->GetValue().AsBytes(), (TBytes{1, 0}));
}

}  // namespace
}  // namespace vantrel
