// The parameter parser: processed texts, parameters and binds, and its errors, for the layer's
// processed text and for the framework's twin.
#include <gtest/gtest.h>

#include "database/zelDB.h"
#include "db_fixtures.h"

namespace vantrel {
namespace {

using testing_db::TFakeCommand;
using testing_db::TFakeConnection;

// One row of the table test: the text given to the command, the processed text expected after
// Parse, the parameter names in the order first met, and the count of binds. Binds count every
// marker, so a name used twice gives one parameter and two binds.
struct ParseCase {
  const char16_t* sql;
  const char16_t* processed;  // nullptr when the parse raises
  std::vector<String> params;
  int binds;
  const char16_t* error;  // the message when it raises
};

// Each test gets a fresh fake connection and one transaction from it, and Command creates commands
// through that transaction. FTransaction is declared after FConnection, so it is destroyed first.
class DbParser : public ::testing::Test {
 protected:
  void SetUp() override {
    FConnection = New<TFakeConnection>();
    FTransaction = FConnection->CreateTransaction();
  }
  Owned<TqucSQLCommand> Command(const String& sql) { return FTransaction->CreateCommand(sql); }

  Owned<TFakeConnection> FConnection;
  Owned<TqucSQLTransaction> FTransaction;
};

// Runs Parse and returns the raised message. When nothing is raised it returns a text no expected
// message equals, so the comparison fails and shows why.
String ParseError(TqucSQLCommand& command) {
  try {
    command.Parse();
  } catch (const EqucException& e) {
    return e.Message();
  }
  return u"<nothing raised>";
}

// Lists the names in Params() order, which the rows expect to be the order in which each name
// first appears.
std::vector<String> ParamNames(const TqucSQLCommand& command) {
  std::vector<String> names;
  for (TqucParam* p : *command.Params()) names.push_back(p->Name());
  return names;
}

TEST_F(DbParser, Table) {
  const ParseCase cases[] = {
      {u"insert into AttcItems(AtctmDate, AtctmElement, AtctmFinger)\r\nvalues(?AtctmDate, ?AtctmElement, "
       u"?AtctmFinger)",
       u"insert into AttcItems(AtctmDate, AtctmElement, AtctmFinger)\r\nvalues(?, ?, ?) ",
       {u"AtctmDate", u"AtctmElement", u"AtctmFinger"},
       3,
       nullptr},
      {u"select * from t where a = ?Name or b = ?name",
       u"select * from t where a = ? or b = ? ",
       {u"Name"},
       2,
       nullptr},
      {u"where a = ?a and b = ?b and c = ?a", u"where a = ? and b = ? and c = ? ", {u"a", u"b"}, 3, nullptr},
      {u"where s = 'a?b'", u"where s = 'a?b' ", {}, 0, nullptr},
      {u"where s = 'it''s ?x'", u"where s = 'it''s ?x' ", {}, 0, nullptr},
      {u"where \"col?\" = 1", u"where \"col?\" = 1 ", {}, 0, nullptr},
      {u"/* ?x */ a = ?y", u"/* ?x */ a = ? ", {u"y"}, 1, nullptr},
      // Mended: "--" starts a comment to the end of the line; its markers are none.
      {u"a = 1 -- ?x\r\nand b = ?y", u"a = 1 -- ?x\r\nand b = ? ", {u"y"}, 1, nullptr},
      {u"a = 1 -- ?x", u"a = 1 -- ?x ", {}, 0, nullptr},
      {u"a = ?\"my name\" and b", u"a = ? and b ", {u"my name"}, 1, nullptr},
      {u"a = ?_x1)", u"a = ?) ", {u"_x1"}, 1, nullptr},
      {u"   ", u" ", {}, 0, nullptr},
      // Mended: a name ends at the first character that cannot continue it, and that character
      // is read as text: it may open a comment or a string (it was copied unexamined).
      {u"a = ?a/*?b*/", u"a = ?/*?b*/ ", {u"a"}, 1, nullptr},
      {u"a = ?\"q\"/*?b*/", u"a = ?/*?b*/ ", {u"q"}, 1, nullptr},
      // Mended: a doubled quote inside a quoted name is one quote of the name (any column name
      // can name a parameter).
      {u"a = ?\"say \"\"hi\"\"\" and b = ?\"x\"", u"a = ? and b = ? ", {u"say \"hi\"", u"x"}, 2, nullptr},
      {u"a = ?\"q\"\"\"", u"a = ? ", {u"q\""}, 1, nullptr},
      {u"a = ?a--?b\r\nand 1", u"a = ?--?b\r\nand 1 ", {u"a"}, 1, nullptr},
      {u"a = ?a'?b'", u"a = ?'?b' ", {u"a"}, 1, nullptr},
      {u"a = ?a||?b", u"a = ?||? ", {u"a", u"b"}, 2, nullptr},
      // Mended: the first character after the prefix must start a name.
      {u"a = ? and b", nullptr, {}, 0, u"Parameter name expected"},
      {u"a = ?", nullptr, {}, 0, u"Parameter name expected"},
      {u"a = ?, b", nullptr, {}, 0, u"Parameter name expected"},
      {u"a = ?\"open", nullptr, {}, 0, u"Parameter name expected"},
      {u"select 'abc", nullptr, {}, 0, u"Done in string detected: 12"},
      {u"select /* abc", nullptr, {}, 0, u"Done in comment detected: 14"},
  };
  for (const ParseCase& c : cases) {
    // Failures inside the loop are labelled with the row's text in UTF-8.
    SCOPED_TRACE(StringToUtf8(c.sql));
    Owned<TqucSQLCommand> command = Command(c.sql);
    // A row with an error is checked only for its message.
    if (c.error) {
      EXPECT_EQ(ParseError(*command), c.error);
      continue;
    }
    command->Parse();
    EXPECT_EQ(command->GetProcessedSQL(), c.processed);
    EXPECT_EQ(ParamNames(*command), c.params);
    EXPECT_EQ(command->Binds()->Count(), c.binds);
  }
}

// Mended: a NUL character inside a literal or a comment was taken for the end of the text.
TEST_F(DbParser, NulInsideALiteralOrACommentIsText) {
  // Char(0) is joined with + so the NUL is part of the String. The marker after the closing quote
  // must still be found.
  const String literal = String(u"select 'a") + Char(0) + u"b' = ?x";
  Owned<TqucSQLCommand> command = Command(literal);
  command->Parse();
  EXPECT_EQ(command->GetProcessedSQL(), String(u"select 'a") + Char(0) + u"b' = ? ");
  EXPECT_EQ(ParamNames(*command), (std::vector<String>{u"x"}));
  Owned<TqucSQLCommand> comment = Command(String(u"select 1 /* ") + Char(0) + u" */");
  comment->Parse();
  EXPECT_EQ(comment->GetProcessedSQL(), String(u"select 1 /* ") + Char(0) + u" */ ");
}

TEST_F(DbParser, BindsReferToTheirParameterInTextOrder) {
  Owned<TqucSQLCommand> command = Command(u"x = ?b, y = ?a, z = ?B");
  command->Parse();
  // ASSERT stops the test here, so GetItem(2) is never called on a shorter list.
  ASSERT_EQ(command->Binds()->Count(), 3);
  EXPECT_EQ(command->Binds()->GetItem(0)->Param()->Name(), u"b");
  EXPECT_EQ(command->Binds()->GetItem(1)->Param()->Name(), u"a");
  // ?B matches b without regard to case, so the third bind points at the same parameter object as
  // the first.
  EXPECT_EQ(command->Binds()->GetItem(2)->Param(), command->Binds()->GetItem(0)->Param());
}

TEST_F(DbParser, OptionsNumbersNamesAndGeneratedNames) {
  // With psoAddNumbers each marker becomes ParamChar plus its bind number, counted per occurrence:
  // ?x, ?y, ?x give $1, $2, $3, not $1, $2, $1.
  FConnection->ParamChar = u"$";
  Owned<TqucSQLCommand> numbered = Command(u"where a = ?x and b = ?y and c = ?x");
  static_cast<TFakeCommand*>(numbered.get())->ParseOptions = {psoAddNumbers};
  numbered->Parse();
  EXPECT_EQ(numbered->GetProcessedSQL(), u"where a = $1 and b = $2 and c = $3 ");
  EXPECT_EQ(numbered->Binds()->Count(), 3);

  // ParamChar is set back to "?" because the later commands of this test share the connection.
  FConnection->ParamChar = u"?";
  Owned<TqucSQLCommand> generated = Command(u"a = ?, b = ?x");
  // With psoGenerateNames a bare "?" no longer raises; it gets the name _Param_1 and its marker is
  // kept as "?".
  static_cast<TFakeCommand*>(generated.get())->ParseOptions = {psoGenerateNames};
  generated->Parse();
  EXPECT_EQ(generated->GetProcessedSQL(), u"a = ?, b = ? ");
  EXPECT_EQ(ParamNames(*generated), (std::vector<String>{u"_Param_1", u"x"}));

  Owned<TqucSQLCommand> named = Command(u"a = ?x1");
  // With psoAddNames the parameter's name is written back after the marker.
  static_cast<TFakeCommand*>(named.get())->ParseOptions = {psoAddNames};
  named->Parse();
  EXPECT_EQ(named->GetProcessedSQL(), u"a = ?x1 ");
}

TEST_F(DbParser, WithoutProcessingTheTextGoesAsWritten) {
  Owned<TqucSQLCommand> command = Command(u"select ?x");
  command->Parse();
  // The first Parse made parameter x. With the text changed and processing off, Parse gives the
  // text as set plus "\r\n" and leaves the parameter list untouched.
  command->SQL()->SetText(u"update t set a = ?  ");
  command->SetProcessSQL(false);
  command->Parse();
  EXPECT_EQ(command->GetProcessedSQL(), u"update t set a = ?  \r\n");
  EXPECT_EQ(ParamNames(*command), (std::vector<String>{u"x"}));  // left as they were
}

TEST_F(DbParser, OtherPrefixEmptyTextAndReplaceParams) {
  Owned<TqucSQLCommand> colon = Command(u"a = :x and b = '?'");
  // With ':' as prefix only ':' starts a parameter: the '?' in the literal is text, while the
  // marker is written out as '?'.
  colon->SetParamPrefix(u':');
  colon->Parse();
  EXPECT_EQ(colon->GetProcessedSQL(), u"a = ? and b = '?' ");

  Owned<TqucSQLCommand> empty = Command(u"");
  EXPECT_EQ(ParseError(*empty), u"Empty SQL to parse!");

  Owned<TqucSQLCommand> replace = Command(u"a = ?x");
  // The option is refused when Parse runs, not when it is set.
  replace->SetOptions({cmdReplaceParams});
  EXPECT_EQ(ParseError(*replace), u"cmdReplaceParams is not supported");
}

TEST_F(DbParser, FrameworkTwin) {
  // The twin takes the command's text but not its prefix: ?a is numbered and :b stays as text, so
  // there is one parameter.
  Owned<TqucSQLCommand> command = Command(u"x = ?a and y = :b");
  command->SetParamPrefix(u':');
  Owned<TzelSQLProcessed> twin = New<TzelSQLProcessed>();
  twin->Parse(*command, {psoAddNumbers});
  EXPECT_EQ(twin->GetSQL(), u"x = ?1 and y = :b ");
  EXPECT_EQ(twin->Count(), 1);
  EXPECT_EQ(twin->GetItem(0)->Position, -1);
  // The capacity is 18, the length of "x = ?1 and y = :b ", plus 2048. Clear empties the text but
  // keeps that capacity.
  const int32_t capacity = twin->BufferLength();
  EXPECT_EQ(capacity, 18 + 2048);
  twin->Clear();
  EXPECT_EQ(twin->GetSQL(), u"");
  EXPECT_EQ(twin->BufferLength(), capacity);

  // On the same unclosed literal the twin raises EzelException and says "EOF" where the command
  // says "Done", with the same position 12.
  command->SQL()->SetText(u"select 'abc");
  try {
    twin->Parse(*command, {});
    ADD_FAILURE() << "nothing raised";
  } catch (const EzelException& e) {
    EXPECT_EQ(e.Message(), u"EOF in string detected: 12");
  }
}

}  // namespace
}  // namespace vantrel
