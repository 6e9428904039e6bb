// Generated statements run on a real SQLite library: values with quotes and wildcards find
// exactly their rows. The library is bound directly (tests/support/SQLiteShell.h), with no layer
// of ours between the generated text and the engine.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "database/zelSQL.h"
#include "database/zelSQLScript.h"
#include "tests/support/SQLiteShell.h"

using namespace vantrel;

namespace {

using vantrel::test_support::TSQLiteShell;

class SQLOnSQLite : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test is skipped rather than failed when the SQLite library cannot be loaded.
    if (!FShell.Ready()) GTEST_SKIP() << "libsqlite3.so.0 is not installed";
    Scoped<TzelSQLScriptBuffer> script;
    // The fourth column has a double quote in its name, written doubled inside double quotes.
    script.WriteSQLText(u"create table Persons (ID integer, Name text, Note text, \"we\"\"ird\" integer)",
                        false);
    script.WriteSeparate();
    const struct {
      int32_t id;
      const char16_t* name;
    } rows[] = {{1, u"O'Neil"}, {2, u"ONeil"}, {3, u"50%_off"}, {4, u"50 off x"}, {5, u"a\\b"}, {6, u"ab"}};
    for (const auto& row : rows) {
      script.WriteSQLText(u"insert into Persons (ID, Name, Note, \"we\"\"ird\") values (", false);
      script.WriteSQLData(row.id, true);
      script.WriteSQLData(row.name, true);
      // An empty String is written as null, and the last value has no comma before the closing
      // parenthesis.
      script.WriteSQLData(String(), true);
      script.WriteSQLData(row.id * 10, false);
      script.WriteSQLText(u")", false);
      script.WriteSeparate();
    }
    // The line end after the last separator makes an empty statement, which is skipped; every
    // other statement must return no rows.
    for (script.First(); !script.Eof(); script.Next()) {
      if (!script.StatementIsEmpty()) {
        ASSERT_EQ(FShell.Query(script.SQLStatement()), std::vector<std::string>());
      }
    }
  }

  // The IDs of the rows the builder's conditions select, in order.
  std::vector<std::string> Ids(const std::function<void(TSQLGather&)>& build) {
    TSQLGather g(u"Persons");
    g.RegisterField(u"ID");
    // Ordering by ID lets the expected vectors be compared element by element.
    g.RegisterOrder(u"ID");
    build(g);
    return FShell.Query(g.MakeSelectSQL());
  }

  TSQLiteShell FShell;
};

using TIds = std::vector<std::string>;

}  // namespace

TEST_F(SQLOnSQLite, QuotedValuesFindTheirRows) {
  const Owned<TJSONValue> json =
      TJSONValue::ParseJSONValue(std::string_view(R"({"Name": "O'Neil", "we\"ird": 10})"));
  const struct {
    const char* what;
    std::function<void(TSQLGather&)> build;
    TIds ids;
  } cases[] = {
      {"text", [](TSQLGather& g) { g.FilterText(u"Name", u"O'Neil", u"and"); }, {"1"}},
      {"like", [](TSQLGather& g) { g.FilterLike(u"Name", u"O'Neil", u"and"); }, {"1"}},
      {"like function", [](TSQLGather& g) { g.FilterLike(u"Name", u"o'neil", u"and", u"lower"); }, {"1"}},
      {"left like", [](TSQLGather& g) { g.FilterLeftLike(u"Name", u"O'", u"and"); }, {"1"}},
      {"not like", [](TSQLGather& g) { g.FilterNotLike(u"Name", u"'", u"and"); }, {"2", "3", "4", "5", "6"}},
      {"like words", [](TSQLGather& g) { g.FilterLikeWords(u"Name", u"Neil O'N", u"and"); }, {"1"}},
      {"in",
       [](TSQLGather& g) {
         g.FilterIn(u"Name", TStringArray{u"O'Neil", u"ab"}, u"in", u"and");
       },
       {"1", "6"}},
      {"str", [](TSQLGather& g) { g.FilterStr(u"Name", u"O'Neil", u"", u"and"); }, {"1"}},
      {"variant", [](TSQLGather& g) { g.FilterVariant(u"Name", Variant(u"O'Neil"), u"=", u"and"); }, {"1"}},
      {"add like", [](TSQLGather& g) { g.AddLike(u"and", u"Name", u"O'Neil"); }, {"1"}},
      {"add not like", [](TSQLGather& g) { g.AddLike(u"and", u"Name", u"<>O'"); }, {"2", "3", "4", "5", "6"}},
      {"json", [&](TSQLGather& g) { g.FilterParam(TStringArray{u"Name"}, json.get(), u"and"); }, {"1"}},
      {"json odd name",
       [&](TSQLGather& g) { g.FilterParam(TStringArray{u"we\"ird"}, json.get(), u"and"); },
       {"1"}},
      {"wildcards", [](TSQLGather& g) { g.FilterLike(u"Name", u"50%_", u"and"); }, {"3"}},
      {"add like wildcards", [](TSQLGather& g) { g.AddLike(u"and", u"Name", u"%"); }, {"3"}},
      {"backslash", [](TSQLGather& g) { g.FilterLike(u"Name", u"a\\b", u"and"); }, {"5"}},
      {"attack", [](TSQLGather& g) { g.FilterText(u"Name", u"x' or '1'='1", u"and"); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Ids(c.build), c.ids);
  }
}

TEST_F(SQLOnSQLite, UpdateValuesAreStoredAsWritten) {
  TSQLGather g(u"Persons");
  g.RegisterField(u"ID", true, u"", u"");
  String update = g.MakeUpdateSQL({u"Note"}, {u"O'Neil's"});
  // The shell binds no parameters, so the marker is replaced by hand in the text.
  update.replace(update.find(u"?ID"), 3, u"1");  // the command layer binds ?ID
  EXPECT_EQ(FShell.Query(update), TIds());
  // The quote in the value comes back as written.
  EXPECT_EQ(FShell.Query(u"select Note from Persons where ID = 1"), TIds{"O'Neil's"});
}
