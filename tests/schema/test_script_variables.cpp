// Script variables: references "@{name}" replaced for an item, malformed ones left alone.
#include <gtest/gtest.h>

#include <string>

#include "schema_fixtures.h"

namespace schema_test {
namespace {

// Database Shop holds table Goods (prefix Gds) with field ID and trigger BI, view viewGoods with
// its own parameters, two Consts items in this order and three Model items with scripts.
class ScriptVariables : public ::testing::Test {
 protected:
  void SetUp() override {
    Root = New<TzelSQLRootItem>();
    Db = AddChild(*Root, u"Shop", u"Database", u"Priority=1", u"{DB}");
    Table = AddChild(*Db, u"Goods", u"Table", u"Prefix=Gds", u"{T}");
    Field = AddChild(*Table, u"ID", u"Field", u"DataType=integer", u"{F}");
    Trigger = AddChild(*Table, u"BI", u"Trigger", u"[Script]\r\nbegin end", u"{TR}");
    View = AddChild(*Db, u"viewGoods", u"View",
                    u"Owner=dbo\r\nvarVersion=7\r\nSelf=@{Name}\r\nLater=x @{Name}\r\n[Script]\r\nselect 1",
                    u"{V}");
    // Values comes before More, so its Owner and Version win; its Version refers to varVersion and
    // so depends on the item expanded, and Loop refers to itself.
    AddChild(*Db, u"Values", u"Consts", u"Version=@{varVersion}\r\nEmpty=\r\nLoop=@{Loop}\r\nOwner=sys");
    AddChild(*Db, u"More", u"Consts", u"Version=9\r\nOther=o");
    AddChild(*Db, u"trgCommon", u"Model", u"[Script]\r\nset @{Name}.x = @{Prefix};\r\n-- @{varVersion}");
    // trgLoop and trgLoop2 include each other, the cycle that must be refused below.
    AddChild(*Db, u"trgLoop", u"Model", u"[Script]\r\n@{SQLItem.trgLoop2}");
    AddChild(*Db, u"trgLoop2", u"Model", u"[Script]\r\n@{SQLItem.trgLoop}");
  }

  // Writes the text into a fresh buffer and expands it for item with no generator.
  String Expand(TzelSQLItem* item, const char16_t* text) {
    Scoped<TzelSQLBuffer> buffer;
    buffer.Write(StringView(text));
    buffer.ExpandVariables(item, nullptr);
    return buffer.AsString();
  }

  Owned<TzelSQLRootItem> Root;
  TzelSQLItem* Db = nullptr;
  TzelSQLItem* Table = nullptr;
  TzelSQLItem* Field = nullptr;
  TzelSQLItem* Trigger = nullptr;
  TzelSQLItem* View = nullptr;
};

struct ExpandCase {
  const char* Item;
  const char16_t* Text;
  const char* Expected;
};

// A field's or trigger's Name takes the table prefix (ID gives GdsID); a table is its own Table;
// outside a table, Table, Prefix and TableGuid are empty; built-in names match in any case, as
// @{name} and @{GUID} show.
TEST_F(ScriptVariables, NamesOfTheItemAndItsTable) {
  const ExpandCase cases[] = {
      {"viewGoods", u"create view @{Name} as select * from Goods",
       "create view viewGoods as select * from Goods"},
      {"viewGoods", u"'@{name}' @{GUID} [@{Table}|@{Prefix}|@{TableGuid}]", "'viewGoods' {V} [||]"},
      {"BI", u"@{Name} on @{Table} (@{Prefix}) @{TableGuid} @{Guid}", "GdsBI on Goods (Gds) {T} {TR}"},
      {"ID", u"@{Name} @{TableGuid} @{Table} @{Guid}", "GdsID {T} Goods {F}"},
      {"Goods", u"@{Name} @{TableGuid} @{Table} @{Prefix}", "Goods {T} Goods Gds"},
      {"Shop", u"@{Name}:@{Table}", "Shop:"},
  };
  for (const ExpandCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    EXPECT_EQ(U8(Expand(Root->FindItem(Utf8ToString(c.Item)), c.Text)), c.Expected);
  }
}

TEST_F(ScriptVariables, ParametersConstsAndVariables) {
  const ExpandCase cases[] = {
      {"viewGoods", u"@{Owner}", "dbo"},  // the item's own parameter first
      {"ID", u"@{Owner}", "sys"},         // then the first Consts that has it
      {"viewGoods", u"@{Version}", "7"},  // Version=@{varVersion}, resolved for the item
      {"ID", u"@{Version}", ""},          // the item has no varVersion
      {"ID", u"@{Other}", "o"},
      {"ID", u"@{Empty}", "Empty"},  // an empty constant is its own name
      {"ID", u"@{Nothing}|@{}", "|"},
      {"viewGoods", u"@{Self}", "viewGoods"},   // a leading reference is resolved once
      {"viewGoods", u"@{Later}", "x @{Name}"},  // values are not scanned again
      {"ID", u"@{Loop}", "@{Loop}"},            // and only once
      {"viewGoods", u"@{owner}", ""},           // parameter names are case-sensitive
  };
  for (const ExpandCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    EXPECT_EQ(U8(Expand(Root->FindItem(Utf8ToString(c.Item)), c.Text)), c.Expected);
  }
}

TEST_F(ScriptVariables, MalformedReferencesStayAsTheyAre) {
  // Spaces or hyphens in the name, a missing or wrong closing bracket and a gap after "@" make no
  // reference; the text is kept as written.
  const char16_t* texts[] = {u"@{ varX }", u"@{a-b}",   u"@{Name",   u"@",      u"@{",
                             u"{Name}",    u"@ {Name}", u"@{Na me}", u"@{Name)"};
  for (const char16_t* text : texts) {
    SCOPED_TRACE(U8(text));
    EXPECT_EQ(U8(Expand(View, text)), U8(text));
  }
  // Of "@@" only the second "@" starts the reference, and a stray "}" after a reference stays as
  // text.
  EXPECT_EQ(U8(Expand(View, u"@@{Name}@{a-b}@{Name}}")), "@viewGoods@{a-b}viewGoods}");
}

TEST_F(ScriptVariables, ScanFindsPositionsAndLengths) {
  // Starts are zero-based: "@{b}" at 1 spans 4, "@{ d}" at 6 is skipped, "@{e.f_1}" at 11 spans 8
  // (dots, underscores and digits allowed), "@{}" at 19 spans 3.
  const TzelSQLVariableRefs refs = TzelSQLBuffer::ScanVariables(u"a@{b}c@{ d}@{e.f_1}@{}");
  ASSERT_EQ(refs.size(), 3u);
  EXPECT_EQ(refs[0].Start, 1);
  EXPECT_EQ(refs[0].Length, 4);
  EXPECT_EQ(refs[1].Start, 11);
  EXPECT_EQ(refs[1].Length, 8);
  EXPECT_EQ(refs[2].Start, 19);
  EXPECT_EQ(refs[2].Length, 3);
}

TEST_F(ScriptVariables, IncludedScriptsAreExpandedForTheIncludingItem) {
  // For the trigger Name gives GdsBI and Prefix Gds while varVersion is empty; the included script
  // ends with a line break.
  EXPECT_EQ(Visible(Expand(Trigger, u"begin @{SQLItem.trgCommon}end")),
            "begin set GdsBI.x = Gds;\\r\\n-- \\r\\nend");
  // The including item's variables come along.
  EXPECT_EQ(Visible(Expand(View, u"@{SQLItem.TRGCOMMON}")), "set viewGoods.x = ;\\r\\n-- 7\\r\\n");
  // An unknown item, or one without a script, includes nothing; SQLItem names match in any case,
  // as TRGCOMMON showed.
  EXPECT_EQ(U8(Expand(View, u"[@{SQLItem.missing}]")), "[]");
  EXPECT_EQ(U8(Expand(View, u"[@{SQLItem.Values}]")), "[]");  // an item without a script
  try {
    Expand(View, u"@{SQLItem.trgLoop}");
    FAIL() << "no error";
  } catch (const EzelException& e) {
    EXPECT_EQ(U8(e.Message()), "The script of trgLoop includes itself");
  }
}

TEST_F(ScriptVariables, LoadedVariablesComeFirst) {
  Scoped<TzelSQLBuffer> buffer;
  // Of the view's parameters only varVersion is loaded, hence a count of 1.
  buffer.LoadVariables(View);
  ASSERT_NE(buffer.Variables(), nullptr);
  EXPECT_EQ(buffer.Variables()->Count(), 1);
  TzelSQLItem* other = AddChild(*Db, u"Other", u"View", u"varVersion=8\r\nvarNew=n");
  buffer.LoadVariables(other);  // a name already there stays
  // Loaded values win: other's own varVersion=8 loses to the 7 loaded first, and Version, through
  // Values' @{varVersion}, gives 7 as well.
  EXPECT_EQ(U8(buffer.Variables()->Items(u"varVersion")), "7");
  EXPECT_EQ(U8(buffer.Variables()->Items(u"varNew")), "n");
  buffer.Write(StringView(u"@{varVersion} @{Version} @{varNew}"));
  buffer.ExpandVariables(other, nullptr);
  EXPECT_EQ(U8(buffer.AsString()), "7 7 n");
  EXPECT_EQ(buffer.Separator(), u'^');
}

TEST_F(ScriptVariables, FixVarText) {
  Scoped<TzelSQLBuffer> buffer;
  // Only a reference at the very start is resolved and what follows its "}" is kept; an unknown
  // name gives an empty value.
  EXPECT_EQ(U8(buffer.FixVarText(View, nullptr, u"@{Name}.suffix}")), "viewGoods.suffix}");
  EXPECT_EQ(U8(buffer.FixVarText(View, nullptr, u"@{a b}c")), "c");  // any text up to the "}"
  EXPECT_EQ(U8(buffer.FixVarText(View, nullptr, u"x@{Name}")), "x@{Name}");
  EXPECT_EQ(U8(buffer.FixVarText(View, nullptr, u"@{Name")), "@{Name");
}

// Counts the look-ups.
class TCountingBuffer : public TzelSQLBuffer {
 public:
  int Lookups = 0;
  String GetVariable(TzelSQLItem* item, TCustomSQLGenerator* generator, const String& name) override {
    // Counts each call, then leaves the look-up to the base buffer.
    ++Lookups;
    return TzelSQLBuffer::GetVariable(item, generator, name);
  }
};

TEST_F(ScriptVariables, EqualReferencesAreLookedUpOnce) {
  Scoped<TCountingBuffer> buffer;
  buffer.Write(StringView(u"@{varVersion} and @{varVersion}, @{Name} and @{name}"));
  buffer.ExpandVariables(View, nullptr);
  EXPECT_EQ(U8(buffer.AsString()), "7 and 7, viewGoods and viewGoods");
  // Equal reference texts share one look-up: four references, three look-ups.
  EXPECT_EQ(buffer.Lookups, 3);  // @{name} is another text
  buffer.Lookups = 0;
  // The first pass replaced every reference, so a second pass finds none.
  buffer.ExpandVariables(View, nullptr);  // nothing left to find
  EXPECT_EQ(buffer.Lookups, 0);
}

// An item's text is a script buffer: expanded, it walks statement by statement.
TEST_F(ScriptVariables, ExpandedTextWalksByStatements) {
  TzelSQLBuffer& buffer = View->Buffer();
  EXPECT_EQ(buffer.Separator(), u'^');
  buffer.ClearData();
  // The "^" inside the quoted string does not split the statement; only the separator from
  // WriteSeparate does.
  buffer.Write(StringView(u"create view @{Name} as select '^'"));
  buffer.WriteSeparate();
  buffer.Write(StringView(u"drop view @{Name}"));
  buffer.ExpandVariables(View, nullptr);
  buffer.First();
  ASSERT_FALSE(buffer.Eof());
  EXPECT_EQ(U8(buffer.SQLStatement()), "create view viewGoods as select '^'");
  buffer.Next();
  // The second statement starts with the line break after the separator, while the first has none
  // at its end.
  EXPECT_EQ(Visible(buffer.SQLStatement()), "\\r\\ndrop view viewGoods");
  buffer.Next();
  EXPECT_TRUE(buffer.Eof());
}

}  // namespace
}  // namespace schema_test
