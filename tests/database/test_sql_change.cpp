// Insert, update and delete texts of the builder and of the free routines.
#include <gtest/gtest.h>

#include "database/zelSQL.h"

using namespace vantrel;

namespace {

// Builds a builder on Persons whose ID, registered with true, acts as the key: the expected texts
// put it in the where of update and delete, leave it out of the update's set list and keep it
// among the inserted columns.
TSQLGather Persons(bool withAge) {
  TSQLGather g(u"Persons");
  g.RegisterField(u"ID", true, u"", u"");
  g.RegisterField(u"Name");
  if (withAge) g.RegisterField(u"Age");
  return g;
}

}  // namespace

// Each row pairs a built text with the exact text expected. The free routines put a blank before
// each ?param and a \r before where and returning, skip empty column and return names, and turn an
// extra of the form function->column into function(?column), dropping one that lacks either side.
// Empty returns still leave "returning ", and a builder with no key leaves "where " with nothing
// after.
TEST(SQLChange, WorkedExamples) {
  const struct {
    const char* what;
    String text;
    const char16_t* expected;
  } cases[] = {
      {"ForInsert returning",
       ForInsert(u"Syncs", {u"SyncID", u"SyncFinal", u"SyncGuid", u"SyncDate", u"SyncMode"}, {u"SyncID"}, {}),
       u"insert into Syncs(SyncID, SyncFinal, SyncGuid, SyncDate, SyncMode) values ( ?SyncID,  ?SyncFinal,  "
       u"?SyncGuid,  ?SyncDate,  ?SyncMode)\rreturning SyncID"},
      {"ForInsert extra", ForInsert(u"Persons", {u"Name"}, {}, {u"lower->Code"}),
       u"insert into Persons(Name, Code) values ( ?Name, lower(?Code))"},
      {"ForUpdate", ForUpdate(u"Persons", {u"Name", u"Age"}, {u"ID"}, {u"Version"}, {u"lower->Code"}),
       u"update Persons set \rName= ?Name, Age= ?Age, Code = lower(?Code)\rwhere ID= ?ID returning Version"},
      {"MakeInsertSQL", Persons(false).MakeInsertSQL({u"Created"}, {u"now()"}, {u"ID"}),
       u"insert into Persons (ID,Name,Created) values (?ID,?Name,now())returning ID"},
      {"MakeUpdateSQL", Persons(true).MakeUpdateSQL({u"Note"}, {u"x"}),
       u"update Persons set Name = ?Name,Age = ?Age,Note = 'x' where ID = ?ID "},
      {"MakeDeleteSQL", Persons(true).MakeDeleteSQL(), u"delete from Persons where ID = ?ID"},
      // edge cases
      {"ForInsert empty column", ForInsert(u"T", {u"A", u"", u"B"}, {}, {}),
       u"insert into T(A, B) values ( ?A,  ?B)"},
      {"ForInsert empty returns", ForInsert(u"T", {u"A"}, {u"", u""}, {}),
       u"insert into T(A) values ( ?A)\rreturning "},
      {"ForInsert bad extras", ForInsert(u"T", {u"A"}, {}, {u"lower", u"->Code", u"upper->"}),
       u"insert into T(A) values ( ?A)"},
      {"ForUpdate two keys", ForUpdate(u"T", {u"A"}, {u"ID", u"Rev"}),
       u"update T set \rA= ?A\rwhere ID= ?ID and Rev= ?Rev"},
      {"ForUpdate returns", ForUpdate(u"T", {u"A"}, {u"ID"}, {u"X", u"", u"Y"}, {}),
       u"update T set \rA= ?A\rwhere ID= ?ID returning X,Y"},
      {"MakeInsertSQL two returns", Persons(false).MakeInsertSQL({}, {}, {u"ID", u"Rev"}),
       u"insert into Persons (ID,Name) values (?ID,?Name)returning ID,Rev"},
      {"MakeInsertSQL plain", Persons(false).MakeInsertSQL(),
       u"insert into Persons (ID,Name) values (?ID,?Name)"},
      {"MakeUpdateSQL plain", Persons(false).MakeUpdateSQL(),
       u"update Persons set Name = ?Name where ID = ?ID "},
      {"no key", TSQLGather(u"T").MakeDeleteSQL(), u"delete from T where "},
  };
  // SCOPED_TRACE labels a failure with the row's name, since every row shares one assertion.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.text, c.expected);
  }
}

// The extra values of MakeUpdateSQL are text literals: a quote inside one is doubled.
TEST(SQLChange, UpdateValuesAreLiterals) {
  // The second value tries to close the literal and add its own where; with its quote doubled it
  // stays inside 'x'' where 1=1 --', so the key condition still follows it.
  EXPECT_EQ(Persons(false).MakeUpdateSQL({u"Note", u"Who"}, {u"it's", u"x' where 1=1 --"}),
            u"update Persons set Name = ?Name,Note = 'it''s',Who = 'x'' where 1=1 --' where ID = ?ID ");
}

TEST(SQLChange, PostgreSQLQuotesBuilderNames) {
  TSQLGather g = Persons(false);
  // Under PostgreSQL with quoting, table and column names are double-quoted, but the ?parameters
  // and the extra value now() are written as given.
  g.SetSQLEngine(PostgreSQLEngine(true));
  EXPECT_EQ(
      g.MakeInsertSQL({u"Created"}, {u"now()"}, {u"ID"}),
      u"insert into \"Persons\" (\"ID\",\"Name\",\"Created\") values (?ID,?Name,now())returning \"ID\"");
  EXPECT_EQ(g.MakeUpdateSQL(), u"update \"Persons\" set \"Name\" = ?Name where \"ID\" = ?ID ");
  EXPECT_EQ(g.MakeDeleteSQL(), u"delete from \"Persons\" where \"ID\" = ?ID");
}
