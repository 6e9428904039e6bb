// The SQL script buffer: typed literals and the statement walk.
#include <gtest/gtest.h>

#include <vector>

#include "database/zelSQLScript.h"
#include "platform/DateTime.h"

using namespace vantrel;

namespace {

// Results of one walk: the three vectors grow together, one entry for each statement the walk
// visits.
struct TWalk {
  std::vector<String> Statements;  // SQLStatement of each
  std::vector<int32_t> Lengths;    // StatementLen of each
  std::vector<bool> Empty;
};

// Rewinds with First and collects until Eof, so a second call on the same buffer sees the same
// statements; it reads the text and leaves it unchanged.
TWalk Walk(TzelSQLScriptBuffer& buffer) {
  TWalk walk;
  buffer.First();
  while (!buffer.Eof()) {
    walk.Statements.push_back(buffer.SQLStatement());
    walk.Lengths.push_back(buffer.StatementLen());
    walk.Empty.push_back(buffer.StatementIsEmpty());
    buffer.Next();
  }
  return walk;
}

}  // namespace

// A fresh buffer uses '^' as its separator and holds no statements; Statement() is -1 before any
// walk, and First on empty text lands straight on Eof.
TEST(SQLScript, NewBuffer) {
  Scoped<TzelSQLScriptBuffer> buffer;
  EXPECT_EQ(buffer.Separator(), u'^');
  EXPECT_EQ(buffer.StatementCount(), 0);
  EXPECT_TRUE(buffer.Eof());
  EXPECT_EQ(buffer.Statement(), -1);
  buffer.First();
  EXPECT_TRUE(buffer.Eof());
  EXPECT_EQ(buffer.SQLStatement(), u"");
}

TEST(SQLScript, WalksStatements) {
  const struct {
    const char* what;
    const char16_t* text;
    int32_t count;
    std::vector<String> statements;
    std::vector<int32_t> lengths;
  } cases[] = {
      {"two and a line end",
       u"create table a (x int)^\r\ninsert into a values (1)^\r\n",
       3,
       {u"create table a (x int)", u"\r\ninsert into a values (1)", u""},
       {22, 26, 2}},
      {"quoted separator", u"insert into a values ('x^y')^", 3, {u"insert into a values ('x^y')"}, {28}},
      {"doubled quote", u"select 'it''s ^'^select 2", 3, {u"select 'it''s ^'", u"select 2"}, {16, 8}},
      {"double quotes protect nothing", u"select \"a^b\"", 2, {u"select \"a", u"b\""}, {9, 2}},
      {"no separator", u"select 1", 1, {u"select 1"}, {8}},
      {"empty statements", u"^^ \t^", 4, {u"", u"", u" \t"}, {0, 0, 2}},
      {"unclosed quote", u"select 'a^b", 2, {u"select 'a^b"}, {11}},
  };
  // StatementCount is one more than the number of separator characters, quoted or not, while the
  // walk splits only at separators outside single quotes; a doubled quote stays inside its literal
  // and double quotes protect nothing. Text after the last separator becomes a statement only when
  // it is not empty: a trailing "\r\n" gives an empty statement of length 2, and nothing at all
  // gives none.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scoped<TzelSQLScriptBuffer> buffer;
    buffer.WriteSQLText(c.text, false);
    EXPECT_EQ(buffer.StatementCount(), c.count);
    const TWalk walk = Walk(buffer);
    EXPECT_EQ(walk.Statements, c.statements);
    EXPECT_EQ(walk.Lengths, c.lengths);
  }
  Scoped<TzelSQLScriptBuffer> buffer;
  buffer.WriteSQLText(u"a^\r\n^b", false);
  const TWalk walk = Walk(buffer);
  // A "\r\n" between two separators counts as empty, while "a" and "b" do not.
  EXPECT_EQ(walk.Empty, (std::vector<bool>{false, true, false}));

  // Another separator; a walk can start over.
  Scoped<TzelSQLScriptBuffer> semi;
  // With ';' as the separator, '^' is ordinary text.
  semi.SetSeparator(u';');
  semi.WriteSQLText(u"a;b^c", false);
  EXPECT_EQ(Walk(semi).Statements, (std::vector<String>{u"a", u"b^c"}));
  EXPECT_EQ(Walk(semi).Statements, (std::vector<String>{u"a", u"b^c"}));
}

TEST(SQLScript, WritesTypedLiterals) {
  Scoped<TzelSQLScriptBuffer> b;
  b.WriteSQLText(u"insert into P values (", false);
  // The last flag of each write adds a comma after the value; an empty String is written as null
  // and quotes inside text are doubled.
  b.WriteSQLData(u"O'Neil", true);
  b.WriteSQLData(String(), true);
  b.WriteSQLData(42, true);
  // WriteSQLDate writes the date alone; WriteSQLData on a double with the middle flag true adds
  // the time, so the .5 fraction shows as 12:00:00, and with it false gives the date alone.
  b.WriteSQLDate(45356.5, true);
  b.WriteSQLData(45356.5, true, true);
  b.WriteSQLData(45356.5, false, true);
  b.WriteSQLData(0.1, true);
  // A scaled currency of -15 prints as -0.0015, with four decimal places.
  b.WriteSQLData(Currency::FromScaled(-15), true);
  b.WriteSQLData(true, true);
  b.WriteSQLData(false, true);
  b.WriteSQLData(Variant(), true);
  b.WriteSQLData(Variant::Null(), true);
  b.WriteSQLData(Variant(int64_t(7)), true);
  b.WriteSQLData(Variant(String(u"a'b")), true);
  // A foreign key of 0 or "0" and an empty text are written as null, other numbers and numeric
  // texts bare, and text that is not a number as a quoted literal.
  b.WriteForeign(0, true);
  b.WriteForeign(7, true);
  b.WriteForeign(u"", true);
  b.WriteForeign(u"0", true);
  b.WriteForeign(u"12", true);
  b.WriteForeign(u"1 or 1=1", false);
  b.WriteSQLText(u")", false);
  // WriteSeparate ends the statement with the separator and a line end, which is why the count is
  // 2 with one separator.
  b.WriteSeparate();
  EXPECT_EQ(
      b.AsString(),
      u"insert into P values ('O''Neil',null,42,'2024-03-05','2024-03-05 12:00:00','2024-03-05',0.1,-0.0015,"
      u"True,False,null,null,7,'a''b',null,7,null,null,12,'1 or 1=1')^\r\n");
  EXPECT_EQ(b.StatementCount(), 2);

  Scoped<TzelSQLScriptBuffer> plain;
  // Without the comma flag the values are written back to back.
  plain.WriteSQLData(u"", false);
  plain.WriteForeign(u"0", false);
  EXPECT_EQ(plain.AsString(), u"nullnull");
}
