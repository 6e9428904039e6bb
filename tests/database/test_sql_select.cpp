// The statement builder: names, registration, select, with and view texts.
#include <gtest/gtest.h>

#include "database/zelSQL.h"

using namespace vantrel;

namespace {

// Names are quoted as they are registered: a dialect is set before the parts.
TSQLGather Syncs(const TSQLEngine& engine = TSQLEngine()) {
  TSQLGather g;
  g.SetSQLEngine(engine);
  g.TableName = u"Syncs";
  g.RegisterField(TStringArray{u"SyncID", u"SyncFinal"});
  // The true flag renders the order as descending; Limit is kept as text and rendered after the
  // order by.
  g.RegisterOrder(u"SyncID", true);
  g.Limit = u"1";
  return g;
}

}  // namespace

TEST(SQLSelect, WorkedExamples) {
  TSQLGather join(u"Persons");
  // The fourth argument is the field's source, written before the name as "p.Name".
  join.RegisterField(u"Name", false, u"", u"p");
  // Joins are rendered after the from line: the text has "\r" after the table and then the join's
  // own "\r\n". The alias "g" qualifies the joined field but not the master field.
  join.RegisterJoin(u"Groups", u"ID", u"GroupID", jtLeft, false, u"g");

  TSQLGather with(u"Persons");
  with.RegisterField(u"ID");
  // The true flag makes the with clause recursive, putting " recursive" right after "with ", hence
  // the two spaces.
  with.RegisterWithStatement(u"t", u"select 1", true);

  TSQLGather view(u"Persons");
  view.RegisterField(u"ID");

  const struct {
    const char* what;
    String text;
    const char16_t* expected;
  } cases[] = {
      {"limit and order", Syncs().MakeSelectSQL(),
       u"select \r  SyncID ,\r  SyncFinal \rfrom Syncs\rorder by SyncID desc\r limit 1 "},
      {"ForSelect", ForSelect(u"Persons", {u"ID", u"Name"}, {u"ID"}, {u"Name"}),
       u"select \r  ID ,\r  Name \rfrom Persons\rwhere  (ID = ?ID)\rorder by Name"},
      {"ForSelect two keys", ForSelect(u"Persons", {u"ID", u"Name"}, {u"A", u"B"}, {u"Name"}),
       u"select \r  ID ,\r  Name \rfrom Persons\rwhere  (A = ?A)\r      and (B = ?B)\rorder by Name"},
      {"ForSelect without order", ForSelect(u"Persons", {u"ID"}, {}), u"select \r  ID \rfrom Persons"},
      {"join with source", join.MakeSelectSQL(),
       u"select \r  p.Name \rfrom Persons\r\r\nleft join Groups g on g.ID = GroupID"},
      {"with recursive", with.MakeSelectSQL(),
       u"with  recursive t as (select 1)\rselect \r  ID \rfrom Persons"},
      {"view", view.MakeViewSQL(u"V", true, false),
       u"create or replace  view V as\rselect \r  ID \rfrom Persons"},
      {"temporary view", view.MakeViewSQL(u"V", false, true),
       u"create  temporary view V as\rselect \r  ID \rfrom Persons"},
      {"no fields", TSQLGather(u"T").MakeSelectSQL(), u"select \r\rfrom T"},
  };
  // ForSelect turns each key into a "?name" parameter condition, joining two or more with "and" on
  // separate lines; without keys or order only fields and table remain. A gather with no fields
  // still renders the select and from lines with nothing between them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.text, c.expected);
  }
}

TEST(SQLSelect, PostgreSQLQuotesPlainNames) {
  // With this engine plain names are double quoted in fields, table and order; parameter markers
  // stay bare, as the ForSelect check below shows.
  TSQLGather g = Syncs(PostgreSQLEngine(true));
  EXPECT_EQ(
      g.MakeSelectSQL(),
      u"select \r  \"SyncID\" ,\r  \"SyncFinal\" \rfrom \"Syncs\"\rorder by \"SyncID\" desc\r limit 1 ");

  // Indexes 2 to 5 follow the two fields Syncs registered. A qualified name or an expression stays
  // unquoted while its alias is quoted; a name with ':' or one already in quotes is left as given,
  // and DBName adds a space even with no alias.
  g.RegisterField(u"p.Name", false, u"N", u"");
  g.RegisterField(u"count(*)", false, u"Total", u"");
  g.RegisterField(u"x:y");
  g.RegisterField(u"\"Q\"");
  EXPECT_EQ(g.DBName(2), u"p.Name \"N\"");
  EXPECT_EQ(g.DBName(3), u"count(*) \"Total\"");
  EXPECT_EQ(g.DBName(4), u"x:y ");
  EXPECT_EQ(g.DBName(5), u"\"Q\" ");
  EXPECT_EQ(g.DBName(TStringArray{u"a", u"b"}), u"\"a\", \"b\"");

  // Clear keeps the dialect.
  g.Clear();
  g.TableName = u"T";
  // After Clear the table name is still quoted, and a gather made without an engine reports the
  // default engine.
  EXPECT_EQ(g.MakeSelectSQL(), u"select \r\rfrom \"T\"");
  EXPECT_EQ(g.SQLEngine()->Name, u"postgresql");
  EXPECT_EQ(TSQLGather().SQLEngine(), &DefaultSQLEngine());

  EXPECT_EQ(PostgreSQLEngine(true).ForSelect(u"Persons", {u"ID"}, {u"ID"}),
            u"select \r  \"ID\" \rfrom \"Persons\"\rwhere  (\"ID\" = ?ID)");
}

TEST(SQLSelect, FieldsAliasesOrdersAndGroups) {
  TSQLGather g(u"Persons");
  g.RegisterField(u"ID");
  // The same name with another alias is a second field, while an empty name is not registered at
  // all.
  g.RegisterField(u"ID", false, u"N", u"");
  g.RegisterField(u"");  // ignored
  EXPECT_EQ(g.FieldsCount(), 2);
  EXPECT_EQ(g.DBName(0), u"ID ");
  EXPECT_EQ(g.DBName(1), u"ID N");
  // DisplayName gives the alias when there is one, otherwise the name.
  EXPECT_EQ(g.Fields[1].DisplayName(), u"N");
  EXPECT_EQ(g.Fields[0].DisplayName(), u"ID");

  // A leading '-' means descending, an empty order is ignored and a format is filled in before it
  // is added; orders are joined with ", ".
  g.RegisterOrder(u"-Date");
  g.RegisterOrder(u"Name");
  g.RegisterOrder(u"");
  g.RegisterOrder(u"F%d", {2}, true);
  EXPECT_EQ(g.OrderBy, u"Date desc, Name, F2 desc");

  // The true flag also appends the group field to OrderBy; RegisterGroup skips empty entries.
  g.RegisterFieldGroupBy(u"Dept", true, u"D");
  g.RegisterGroup(TStringArray{u"A", u"", u"B"});
  EXPECT_EQ(g.GroupBy, u"Dept, A, B");
  EXPECT_EQ(g.OrderBy, u"Date desc, Name, F2 desc, Dept");

  // An aggregate wraps its expression as "func (expr )"; a plain name supplies the alias when none
  // is given, an expression does not, and an empty expression gives "count ( )". Fields 3 to 5
  // follow ID, ID N and Dept.
  g.RegisterAggregate(u"sum", u"Amount", u"");
  g.RegisterAggregate(u"max", u"coalesce(A, 0)", u"");
  g.RegisterAggregate(u"count", u"", u"");
  EXPECT_EQ(g.Fields[3].Name, u"sum (Amount )");
  EXPECT_EQ(g.Fields[3].Alias, u"Amount");
  EXPECT_EQ(g.Fields[4].Name, u"max (coalesce(A, 0) )");
  EXPECT_EQ(g.Fields[4].Alias, u"");
  EXPECT_EQ(g.Fields[5].Name, u"count ( )");

  // Each having condition is wrapped in " ( ... ) " and the conditions are joined with " and ".
  g.RegisterHaving(u"sum(Amount) > %d", {5});
  g.RegisterHaving(u"count(*) > 1");
  EXPECT_EQ(g.Having, u" ( sum(Amount) > 5 )  and  ( count(*) > 1 ) ");

  g.RegisterLimit(10);
  g.RegisterSkip(u"20");
  g.RegisterWindow(u"window w as (order by ID)");
  // The rendered order checked here is fields, from, window, group by, having, order by, limit,
  // then offset from the skip.
  EXPECT_EQ(g.MakeSelectSQL(),
            u"select \r  ID ,\r  ID N,\r  Dept D,\r  sum (Amount ) Amount,\r  max (coalesce(A, 0) ) ,\r"
            u"  count ( ) \rfrom Persons\rwindow w as (order by ID)\rgroup by Dept, A, B"
            u"\rhaving  ( sum(Amount) > 5 )  and  ( count(*) > 1 ) "
            u"\rorder by Date desc, Name, F2 desc, Dept\r limit 10 \r offset 20 ");
  // FindField matches the name case-sensitively, and the source must match too.
  EXPECT_TRUE(g.FindField(u"ID", u""));
  EXPECT_FALSE(g.FindField(u"id", u""));
  EXPECT_FALSE(g.FindField(u"ID", u"p"));
}

TEST(SQLSelect, WhereKeysAndLocking) {
  TSQLGather g(u"Persons");
  g.RegisterField(u"ID", true, u"", u"");
  g.RegisterField(u"Name");
  // The three flags add the key condition, then "for update", then "nowait"; keys are the fields
  // registered with true as second argument.
  EXPECT_EQ(g.MakeSelectSQL(true, true, true),
            u"select \r  ID ,\r  Name \rfrom Persons\rwhere ID = ?ID\rfor update nowait");
  EXPECT_EQ(g.MakeSelectSQL(true, true),
            u"select \r  ID ,\r  Name \rfrom Persons\rwhere ID = ?ID\rfor update");
  EXPECT_EQ(g.Where, u"");  // rendering leaves the builder alone

  g.Where = u" (Age > 3)";
  // An existing Where comes first and the key condition follows after "and".
  EXPECT_EQ(g.MakeSelectSQL(true, false),
            u"select \r  ID ,\r  Name \rfrom Persons\rwhere  (Age > 3) and ID = ?ID");
  // A Where that begins with "where" gets no second one.
  g.Where = u"\r  WHERE Age > 3";
  EXPECT_EQ(g.MakeSelectSQL(), u"select \r  ID ,\r  Name \rfrom Persons\r\r  WHERE Age > 3");
  // FlatSelectSQL folds every line break and run of spaces into one space.
  EXPECT_EQ(g.FlatSelectSQL(), u"select ID , Name from Persons WHERE Age > 3");
}

TEST(SQLSelect, JoinsWithsAndWindows) {
  TSQLGather g(u"P");
  // The last flag puts the text in front of the joins already there, so B comes before A; an empty
  // text adds nothing.
  g.RegisterJoin(u"inner join A on A.ID = P.A", false);
  g.RegisterJoin(u"left join %s on %s", {u"B", u"B.ID = P.B"}, true);
  g.RegisterJoin(u"", false);
  EXPECT_EQ(g.Joins, u"left join B on B.ID = P.B\r\n\r\ninner join A on A.ID = P.A");

  TSQLGather j(u"P");
  j.RegisterJoin(u"G", u"ID", u"GID", jtInner, false, u"");
  // A fourth text is added to the on clause after "and"; an empty one adds nothing and a format is
  // filled in first.
  j.RegisterJoin(u"G", u"ID", u"GID", u"G.Active = True", jtLeft, false);
  j.RegisterJoin(u"G", u"ID", u"GID", u"", jtLeft, false);
  j.RegisterJoin(u"G", u"ID", u"GID", u"G.Kind = %d", {3}, jtLeft, false);
  // With an alias the joined fields are qualified by it; the second pair of fields adds one more
  // equality, and an empty first field in that pair drops it.
  j.RegisterJoin(u"G", u"ID", u"GID", u"Rev", u"GRev", jtInner, false, u"g");
  j.RegisterJoin(u"G", u"ID", u"GID", u"Rev", u"GRev", jtInner, false, u"");
  j.RegisterJoin(u"G", u"ID", u"GID", u"", u"GRev", jtInner, false, u"g");
  EXPECT_EQ(j.Joins,
            u"\r\ninner join G on ID = GID"
            u"\r\nleft join G on ID = GID and G.Active = True"
            u"\r\nleft join G on ID = GID"
            u"\r\nleft join G on ID = GID and G.Kind = 3"
            u"\r\ninner join G g on g.ID = GID and g.Rev = GRev"
            u"\r\ninner join G on ID = GID and Rev = GRev"
            u"\r\ninner join G g on g.ID = GID");
  // A value outside the join types gives no text.
  EXPECT_EQ(JoinTypeText(static_cast<TJoinType>(7)), u"");

  TSQLGather w(u"T");
  w.RegisterWithStatement(u"a as (select 1)", false);
  w.RegisterWithStatement(u"b", u"select 2", true);
  w.RegisterWithStatement(u"c as (select %d)", {3}, true);
  // One recursive entry makes the whole clause recursive, with " recursive" put once in front;
  // entries are joined with ",\r".
  EXPECT_EQ(w.WithStatement, u" recursive a as (select 1),\rb as (select 2),\rc as (select 3)");
  TSQLGather two(u"T");
  two.RegisterWithStatement(u"a", u"select 1", false);
  two.RegisterWithStatement(u"b", u"select 2", false);
  EXPECT_EQ(two.MakeSelectSQL(), u"with a as (select 1),\rb as (select 2)\rselect \r\rfrom T");

  TSQLGather win(u"T");
  win.RegisterWindow(u"");  // nothing to separate from yet
  win.RegisterWindow(u"w%d", {1});
  // An empty window text adds nothing while Window is empty, but after w1 it still adds a line
  // break, which is why w1 and w2 end up two breaks apart.
  win.RegisterWindow(u"");
  win.RegisterWindow(u"w2");
  EXPECT_EQ(win.Window, u"w1\r\rw2");

  TSQLGather sub(u"T");
  sub.RegisterField(u"ID");
  // The true flag puts the flat one-line select inside the parentheses; false keeps the line
  // breaks and adds one after the opening and before the closing parenthesis.
  EXPECT_EQ(sub.AsWithStatment(u"s", true), u"s as (select ID from T)");
  EXPECT_EQ(sub.AsWithStatment(u"s", false), u"s as (\rselect \r  ID \rfrom T\r)");
}

TEST(SQLSelect, FormattedCreateClearAndJson) {
  TSQLGather g(u"T%d", {5});
  EXPECT_EQ(g.TableName, u"T5");
  g.RegisterField(u"ID", false, u"I", u"");
  g.Where = u"w";
  g.Params = u"p";
  g.Tag = 9;
  g.Limit = u"3";

  Scoped<TJSONObject> json;
  // The JSON holds the table, each clause and the fields with name and alias, in this order;
  // Params and Tag are not written.
  g.CopyToJson(json);
  EXPECT_EQ(json.ToJSON(),
            u"{\"TableName\":\"T5\",\"Joins\":\"\",\"Where\":\"w\",\"Window\":\"\",\"WithStatement\":\"\","
            u"\"Limit\":\"3\",\"Skip\":\"\",\"OrderBy\":\"\",\"GroupBy\":\"\",\"Having\":\"\","
            u"\"Fields\":[{\"Name\":\"ID\",\"Alias\":\"I\"}]}");

  g.OpenBrackets();
  g.Clear();
  EXPECT_TRUE(g.InBrackets);  // Clear leaves an open group open
  EXPECT_EQ(g.TableName, u"");
  EXPECT_EQ(g.Params, u"");
  EXPECT_EQ(g.Tag, 0);
  EXPECT_EQ(g.FieldsCount(), 0);
  // Pointer returns the gather itself.
  EXPECT_EQ(g.Pointer(), &g);
}
