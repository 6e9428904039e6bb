// The schema tree: parameters and script of an item's text, parameter writes, versions and
// events, links and roots, names, enumerations and searches.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "schema_fixtures.h"

namespace schema_test {
namespace {

// "name=value" of every parameter, sorted, joined by "|".
std::string ParamsText(TzelSQLItem& item) {
  // Pairs are sorted so the result does not depend on parsing order. A parameter with an empty
  // value shows as "name=".
  std::vector<std::string> pairs;
  for (const String& name : item.Params().Keys())
    pairs.push_back(U8(name) + "=" + U8(item.Params().Items(name)));
  std::sort(pairs.begin(), pairs.end());
  std::string text;
  for (const std::string& pair : pairs) text += (text.empty() ? "" : "|") + pair;
  return text;
}

// ---- parameters and script ----------------------------------------------------------------------

struct ParseCase {
  const char16_t* Text;
  // Params is in ParamsText form, and Script is the item's script as Lines renders it, with lines
  // joined by "|".
  const char* Params;
  const char* Script;
};

TEST(SQLItemText, ParametersAndScriptOfEveryLine) {
  // A lone "\r" also ends a line. Only the first "=" splits name from value ("name=a=b"). Blanks
  // around the name and value are trimmed (" Prefix = Gds "). An empty line gives a parameter with
  // an empty name. A repeated name keeps the last value ("A=2").
  const ParseCase cases[] = {
      {u"DataType=integer\rPrimary=True", "DataType=integer|Primary=True", ""},
      {u"[Script]\r\nselect 1", "[Script]=|select 1=", "select 1"},
      // Every line, script lines too, gives a parameter; the first one without "=" starts the script.
      {u"create view V as select * from T where A = 1", "create view V as select * from T where A=1", ""},
      {u" Prefix = Gds \n\n[script]\n  select x=1\r\n", "=|Prefix=Gds|[script]=|select x=1", "|  select x=1"},
      {u"A=1\r\nA=2\r\n", "A=2", ""},
      {u"name=a=b", "name=a=b", ""},
      {u"", "", ""},
  };
  for (const ParseCase& c : cases) {
    // Visible writes control characters as escapes such as "\r", so a failure shows which case it
    // came from.
    SCOPED_TRACE(Visible(c.Text));
    Owned<TzelSQLItem> item = New<TzelSQLItem>();
    item->SetText(c.Text);
    EXPECT_EQ(ParamsText(*item), c.Params);
    EXPECT_EQ(Lines(item->Script()), c.Script);
  }
}

TEST(SQLItemText, ParsedAgainAfterEveryChangeOfTheBuffer) {
  Owned<TzelSQLItem> item = New<TzelSQLItem>();
  item->SetText(u"A=1");
  EXPECT_EQ(U8(item->GetParam(u"A")), "1");
  // A write into the buffer alone, without SetText, is enough for B to be found afterwards.
  item->Buffer().Write(StringView(u"\r\nB=2"));  // a write straight into the buffer
  EXPECT_EQ(U8(item->GetParam(u"B")), "2");
  EXPECT_TRUE(item->IsExist(u"A"));
  EXPECT_FALSE(item->IsExist(u"a"));  // names are case-sensitive
  // SetText replaces every parameter: A from the earlier text is gone.
  item->SetText(u"[Script]\r\nselect 2");
  EXPECT_FALSE(item->IsExist(u"A"));
  EXPECT_EQ(Lines(item->Script()), "select 2");
}

TEST(SQLItemText, TypedReadsAndWrites) {
  Owned<TzelSQLItem> item = New<TzelSQLItem>();
  // The values cover plain, signed, non-numeric and "$"-prefixed numbers, and true, false and
  // unrecognised booleans.
  item->SetText(u"N=12\rM= -7 \rX=x\rH=$10\rB1=True\rB2=yes\rB3=0\rB4=maybe\rB5=");
  EXPECT_EQ(item->AsInteger(u"N"), 12);
  EXPECT_EQ(item->AsInteger(u"M"), -7);
  // A value that is not a decimal number reads as 0, the same as a missing parameter.
  EXPECT_EQ(item->AsInteger(u"X"), 0);
  EXPECT_EQ(item->AsInteger(u"H"), 0);  // decimal only
  EXPECT_EQ(item->AsInteger(u"Missing"), 0);
  EXPECT_TRUE(item->AsBoolean(u"B1"));
  // "True" and "yes" read as true, while "0", "maybe", an empty value and a missing name read as
  // false.
  EXPECT_TRUE(item->AsBoolean(u"B2"));
  EXPECT_FALSE(item->AsBoolean(u"B3"));
  EXPECT_FALSE(item->AsBoolean(u"B4"));
  EXPECT_FALSE(item->AsBoolean(u"B5"));
  EXPECT_FALSE(item->AsBoolean(u"Missing"));

  Owned<TzelSQLItem> other = New<TzelSQLItem>();
  other->SetAsInteger(u"N", -3);
  other->SetAsBoolean(u"B", true);
  other->SetAsBoolean(u"C", false);
  other->SetAsString(u"S", u"text");
  // Each setter on an empty item appends a "name=value" line, joining lines with a lone "\r".
  // Booleans are written as True/False.
  EXPECT_EQ(Visible(other->Text()), "N=-3\\rB=True\\rC=False\\rS=text");
}

// ---- writing one parameter ----------------------------------------------------------------------

struct SetParamCase {
  const char16_t* Text;
  const char16_t* Name;
  const char16_t* Value;
  const char* Expected;  // visible form
  const char* Script;    // the script afterwards
};

TEST(SQLItemSetParam, RewritesTheParameterLine) {
  // Replacing an existing line rewrites the text with lone "\r" separators, and the empty line in
  // the third case disappears. Adding to text without a final line end puts a "\r" before the new
  // line. An empty value is written as "Prefix=".
  const SetParamCase cases[] = {
      {u"", u"Prefix", u"X", "Prefix=X", ""},
      {u"DataType=int", u"Prefix", u"X", "DataType=int\\rPrefix=X", ""},
      {u"Prefix=A\r\n\r\nDataType=int", u"Prefix", u"X", "Prefix=X\\rDataType=int", ""},
      {u"DataType=int\rPrefix=A", u"Prefix", u"X", "DataType=int\\rPrefix=X", ""},
      {u"Prefix=A\r\nDataType=int", u"Prefix", u"", "Prefix=\\rDataType=int", ""},
      // A line end at the end of the text: the new line follows it directly.
      {u"DataType=int\r\n", u"Indexed", u"True", "DataType=int\\r\\nIndexed=True", ""},
      // Blanks around "=" are not recognised: a second line, and the last one wins.
      {u"Prefix = A", u"Prefix", u"X", "Prefix = A\\rPrefix=X", ""},
      // Case-sensitive names.
      {u"prefix=A", u"Prefix", u"X", "prefix=A\\rPrefix=X", ""},
  };
  for (const SetParamCase& c : cases) {
    SCOPED_TRACE(Visible(c.Text));
    Owned<TzelSQLItem> item = New<TzelSQLItem>();
    item->SetText(c.Text);
    item->SetParam(c.Name, c.Value);
    EXPECT_EQ(Visible(item->Text()), c.Expected);
    EXPECT_EQ(U8(item->GetParam(c.Name)), U8(c.Value));
    // None of these texts has a script before or after the write.
    EXPECT_EQ(Lines(item->Script()), c.Script);
  }
}

// A new parameter of an item that has a script goes in front of the script: appended after the
// script it would become a line of the SQL.
TEST(SQLItemSetParam, NewParameterGoesBeforeTheScript) {
  const SetParamCase cases[] = {
      {u"Prefix=A\r\n[Script]\r\nselect 1", u"Model", u"M", "Prefix=A\\r\\nModel=M\\r[Script]\\r\\nselect 1",
       "select 1"},
      {u"[Script]\r\ncreate view V as\r\nselect 1", u"Prefix", u"X",
       "Prefix=X\\r[Script]\\r\\ncreate view V as\\r\\nselect 1", "create view V as|select 1"},
      // A script line that looks like the parameter stays as it is.
      {u"A=1\r\n[Script]\r\nPrefix=Z", u"Prefix", u"X", "A=1\\r\\nPrefix=X\\r[Script]\\r\\nPrefix=Z",
       "Prefix=Z"},
      // An empty line starts the script as well.
      {u"A=1\r\n\r\nselect 1", u"B", u"2", "A=1\\r\\nB=2\\r\\r\\nselect 1", "|select 1"},
  };
  for (const SetParamCase& c : cases) {
    SCOPED_TRACE(Visible(c.Text));
    Owned<TzelSQLItem> item = New<TzelSQLItem>();
    item->SetText(c.Text);
    const std::string scriptBefore = Lines(item->Script());
    item->SetParam(c.Name, c.Value);
    EXPECT_EQ(Visible(item->Text()), c.Expected);
    EXPECT_EQ(Lines(item->Script()), c.Script);
    EXPECT_EQ(Lines(item->Script()), scriptBefore);
  }
  // The parameter is there once the text is parsed again.
  Owned<TzelSQLItem> item = New<TzelSQLItem>();
  item->SetText(u"Prefix=A\r\n[Script]\r\nselect 1");
  item->SetParam(u"Model", u"M");
  // The text is set again with a blank appended. Model reads back from it, and the blank lands at
  // the end of the script's last line.
  item->SetText(item->Text() + u" ");
  EXPECT_EQ(U8(item->GetParam(u"Model")), "M");
  EXPECT_EQ(Lines(item->Script()), "select 1 ");
}

// ---- versions and events ------------------------------------------------------------------------

struct EventLog {
  std::vector<std::string> Changed, Added, Deleted;
  void Attach(TzelSQLRootItem& root) {
    // The root raises the events as sender, for items anywhere below it, and passes the affected
    // item.
    root.SetOnItemChanged([this, &root](TObject* sender, TzelSQLItem* item) {
      EXPECT_EQ(sender, &root);
      Changed.push_back(U8(item->Name()));
    });
    root.SetOnItemAdded([this](TObject*, TzelSQLItem* item) { Added.push_back(U8(item->Name())); });
    root.SetOnItemDeleted([this](TObject*, TzelSQLItem* item) { Deleted.push_back(U8(item->Name())); });
  }
};

class SQLTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Root = New<TzelSQLRootItem>();
    // Root > Shop (Database, guid {DB}) > Goods (Table, Prefix=Gds, {T}) > ID (Field, {F}), plus
    // viewGoods (View) under Shop.
    Db = AddChild(*Root, u"Shop", u"Database", u"Priority=1", u"{DB}");
    Table = AddChild(*Db, u"Goods", u"Table", u"Prefix=Gds", u"{T}");
    Field = AddChild(*Table, u"ID", u"Field", u"DataType=integer", u"{F}");
    View = AddChild(*Db, u"viewGoods", u"View", u"[Script]\r\ncreate view @{Name} as select * from Goods");
    // Every item starts at version 1 so that each counted change shows as +1. The log is attached
    // only afterwards, so building the tree reports nothing.
    for (TzelSQLItem* item : {static_cast<TzelSQLItem*>(Root.get()), Db, Table, Field, View})
      item->SetVersion(1);
    Log.Attach(*Root);
  }

  EventLog Log;  // outlives the root, whose teardown still reports
  Owned<TzelSQLRootItem> Root;
  TzelSQLItem* Db = nullptr;
  TzelSQLItem* Table = nullptr;
  TzelSQLItem* Field = nullptr;
  TzelSQLItem* View = nullptr;
};

TEST_F(SQLTreeTest, AChangeCountsOnTheItemAndEveryAncestor) {
  Field->SetName(u"GoodID");
  // The field and each ancestor up to the root go from 1 to 2. The sibling view stays at 1, and
  // the change is reported once, under the new name.
  EXPECT_EQ(Field->Version(), 2u);
  EXPECT_EQ(Table->Version(), 2u);
  EXPECT_EQ(Db->Version(), 2u);
  EXPECT_EQ(Root->Version(), 2u);
  EXPECT_EQ(View->Version(), 1u);
  EXPECT_EQ(Log.Changed, std::vector<std::string>{"GoodID"});

  Field->SetName(u"GoodID");  // unchanged: nothing
  Table->SetText(u"Prefix=Gds");
  EXPECT_EQ(Table->Version(), 2u);

  Table->SetParam(u"Prefix", u"Gd");
  Table->SetComment(u"goods");
  Table->SetClassing(u"VirtualTable");
  // A parameter write, a comment and a classing each count once (2 to 5 on the table and the
  // database). The field below stays at 2: changes pass up the tree, not down.
  EXPECT_EQ(Table->Version(), 5u);
  EXPECT_EQ(Db->Version(), 5u);
  EXPECT_EQ(Field->Version(), 2u);
  EXPECT_EQ(Log.Changed, (std::vector<std::string>{"GoodID", "Goods", "Goods", "Goods"}));
}

TEST_F(SQLTreeTest, UnversionedItemsNeitherCountNorPassTheChangeOn) {
  // With this comment, the field's name and text changes neither count nor raise a change event.
  Field->Info.Comment = u"scratch_TEMP";
  Field->SetName(u"X");
  Field->SetText(u"DataType=text");
  EXPECT_EQ(Field->Version(), 1u);
  EXPECT_EQ(Table->Version(), 1u);

  // An item classed exactly "Consts" does not count its parameter writes either, and the database
  // above it stays at 1.
  TzelSQLItem* consts = AddChild(*Db, u"Values", u"Consts", u"A=1");
  consts->SetVersion(1);
  consts->SetParam(u"A", u"2");
  EXPECT_EQ(consts->Version(), 1u);
  EXPECT_EQ(Db->Version(), 1u);
  EXPECT_TRUE(Log.Changed.empty());

  // "consts" is not "Consts": it counts.
  consts->Info.Classing = u"consts";
  consts->SetParam(u"A", u"3");
  EXPECT_EQ(consts->Version(), 2u);
  EXPECT_EQ(Db->Version(), 2u);
}

TEST(SQLItemVersion, ItemsWithoutRootNeverCount) {
  Owned<TzelSQLItem> item = New<TzelSQLItem>();
  item->SetName(u"A");
  item->SetText(u"B=1");
  item->SetParam(u"C", u"2");
  // Without a root, changes leave the version at 0.
  EXPECT_EQ(item->Version(), 0u);
  EXPECT_EQ(item->Root(), nullptr);
}

TEST_F(SQLTreeTest, AddedAndDeletedItemsAreAnnounced) {
  EXPECT_TRUE(Log.Added.empty());
  TzelSQLItem* added = Table->Add(u"Name", u"Field", u"{N}", 4, u"DataType=varchar(50)");
  EXPECT_EQ(Log.Added, std::vector<std::string>{""});  // linked before it had a name
  // The version and text come from the arguments, and Add appends "\r\n" to the text.
  EXPECT_EQ(added->Version(), 4u);
  EXPECT_EQ(Visible(added->Text()), "DataType=varchar(50)\\r\\n");
  EXPECT_EQ(added->ParentItem(), Table);

  // Freeing an item: announced, out of its parent's list; its children raise nothing.
  FreeObject(Table);
  EXPECT_EQ(Log.Deleted, std::vector<std::string>{"Goods"});
  ASSERT_EQ(Db->Items()->Count(), 1);
  EXPECT_EQ(Db->Items()->Items(0), View);

  // Deleting through the parent's list is announced too.
  Db->Items()->Delete(0);
  EXPECT_EQ(Log.Deleted, (std::vector<std::string>{"Goods", "viewGoods"}));
  EXPECT_EQ(Db->Items()->Count(), 0);
}

TEST(SQLItemAdd, KeysAndValues) {
  Owned<TzelSQLItem> parent = New<TzelSQLItem>();
  TzelSQLItem* item =
      parent->Add(u"ID", u"Field", u"{G}", 3, {u"DataType", u"Primary"}, {u"integer", u"True"});
  // Keys and values are paired in order, joined by "\r", with a final "\r\n".
  EXPECT_EQ(Visible(item->Text()), "DataType=integer\\rPrimary=True\\r\\n");
  EXPECT_EQ(U8(item->Guid()), "{G}");
  EXPECT_EQ(item->Version(), 3u);
  EXPECT_EQ(U8(item->Classing()), "Field");
  try {
    // Two names but one value: Add raises EzelException with both counts, and the parent's list is
    // unchanged.
    parent->Add(u"X", u"Field", u"", 1, {u"A", u"B"}, {u"1"});
    FAIL() << "no error";
  } catch (const EzelException& e) {
    EXPECT_EQ(U8(e.Message()), "Parameter names and values differ in number (2, 1)");
  }
  EXPECT_EQ(parent->Items()->Count(), 1);
}

// ---- links, roots and names ---------------------------------------------------------------------

TEST_F(SQLTreeTest, RootsAndAncestors) {
  EXPECT_EQ(Field->Root(), Root.get());
  EXPECT_EQ(Root->Root(), Root.get());
  // Class names are matched case-insensitively here ("table" finds the Goods table).
  EXPECT_EQ(Field->GetParentItemByClass(u"table"), Table);
  EXPECT_EQ(Field->GetParentItemByClass(u"Database"), Db);
  EXPECT_EQ(Table->GetParentItemByClass(u"Table"), nullptr);  // ancestors only
  // OwnerGuid gives the database's guid. ParentGuid gives the table's guid for the field, but is
  // empty for the table, even though the table's parent is the database.
  EXPECT_EQ(U8(Field->OwnerGuid()), "{DB}");
  EXPECT_EQ(U8(Field->ParentGuid()), "{T}");
  EXPECT_EQ(U8(Table->ParentGuid()), "");

  Table->Info.Classing = u"VirtualTable";
  // VirtualTable classing is also found when asking for "Table".
  EXPECT_EQ(Field->GetParentItemByClass(u"Table"), Table);

  // The built-in items answer Globals, and Globals the root.
  TzelSQLItem* system = Root->FindItem(u"Table", u"System");
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->Root(), Root->Globals());
  EXPECT_EQ(Root->Globals()->Root(), Root.get());
  EXPECT_EQ(Root->Globals()->ParentItem(), nullptr);

  // A standalone tree answers its top item.
  Owned<TzelSQLItem> top = New<TzelSQLItem>();
  TzelSQLItem* child = top->Add();
  EXPECT_EQ(child->Root(), top.get());
  // Unlike a root item, which answers itself, a plain top item answers null for its own Root.
  EXPECT_EQ(top->Root(), nullptr);
}

// The maker's generator is set on the root; every item, the built-in ones through Globals, finds it.
TEST_F(SQLTreeTest, GeneratorOfTheRoot) {
  int marker = 0;
  auto* generator = reinterpret_cast<TCustomSQLGenerator*>(&marker);  // only compared, never used
  EXPECT_EQ(Field->SQLGenerator(), nullptr);
  Root->SetSQLGenerator(generator);
  EXPECT_EQ(Field->SQLGenerator(), generator);
  EXPECT_EQ(Root->SQLGenerator(), generator);
  EXPECT_EQ(Root->FindItem(u"Field", u"SysValue")->SQLGenerator(), generator);
  Owned<TzelSQLItem> loose = New<TzelSQLItem>();
  EXPECT_EQ(loose->Add()->SQLGenerator(), nullptr);
  Root->SetSQLGenerator(nullptr);
  EXPECT_EQ(View->SQLGenerator(), nullptr);
}

TEST_F(SQLTreeTest, DisplayNamesSyncSettings) {
  // The "extfield" classing is in lower case, and the second ID sits directly under the database,
  // with no table above it.
  TzelSQLItem* ext = AddChild(*Table, u"Extra", u"extfield");
  TzelSQLItem* loose = AddChild(*Db, u"ID", u"Field");
  EXPECT_EQ(U8(Field->DisplayName()), "GdsID");
  // Fields and ext fields take the prefix of their table (ID gives GdsID). A field with no table
  // above it, and the table itself, keep their bare names.
  EXPECT_EQ(U8(ext->DisplayName()), "GdsExtra");
  EXPECT_EQ(U8(loose->DisplayName()), "ID");
  EXPECT_EQ(U8(Table->DisplayName()), "Goods");

  EXPECT_FALSE(Table->IsSynced());
  // Without a SyncPrefix parameter, the sync prefix falls back to Prefix (Gds), and a SyncPrefix
  // parameter overrides it.
  EXPECT_EQ(U8(Table->SyncPrefix()), "Gds");
  Table->SetParam(u"SyncClass", u"Master");
  EXPECT_TRUE(Table->IsSynced());
  Table->SetParam(u"SyncPrefix", u"Sg");
  EXPECT_EQ(U8(Table->SyncPrefix()), "Sg");
  Table->Info.Classing = u"table";
  // Unlike the class lookups above, this check does not accept the lower-case "table": the table
  // no longer counts as synced.
  EXPECT_FALSE(Table->IsSynced());
}

// ---- walks, enumerations, searches --------------------------------------------------------------

TEST_F(SQLTreeTest, EnumerationsListTheBuiltInTablesFirst) {
  AddChild(*Db, u"Orders", u"Table");
  // From the root, the built-in tables (Guids, System, Syncs, SyncLogs) come before the user
  // tables, which follow in tree order.
  EXPECT_EQ(Names(*Root->EnumClassing(u"table")), "Guids,System,Syncs,SyncLogs,Goods,Orders");
  EXPECT_EQ(Names(*Root->EnumClassing(u"Sequence")), "SyncSequence");
  EXPECT_EQ(Names(*Db->EnumClassing(u"Table")), "Goods,Orders");  // no built-in items below the root
  // Here the view comes before the database, in the order the classes were passed, not the order
  // of the tree.
  EXPECT_EQ(Names(*Root->EnumClassing({u"View", u"Database"})), "viewGoods,Shop");

  Scoped<TzelSQLList> list;
  // The static form, called on the root, lists only the user tables. FindName and FindGuid on the
  // list ignore case ("orders", "{t}").
  TzelSQLItem::EnumClassing(list, Root.get(), u"Table");
  EXPECT_EQ(Names(list), "Goods,Orders");
  EXPECT_EQ(U8(list.FindName(u"orders")->Name()), "Orders");
  EXPECT_EQ(list.FindGuid(u"{t}"), Table);
  EXPECT_EQ(list.FindName(u"None"), nullptr);
}

TEST_F(SQLTreeTest, LoopStopsWhereTheProcedureSays) {
  std::string walked;
  EXPECT_FALSE(Root->Loop([&walked](TzelSQLItem* item, bool& goOn) {
    walked += U8(item->Name()) + ";";
    if (item->Name() == u"ID") goOn = false;
  }));
  // The root itself is visited first, and its empty name gives the leading ";". The walk is
  // depth-first, and setting goOn to false stops right after that item, making Loop return false.
  EXPECT_EQ(walked, ";Shop;Goods;ID;");
  walked.clear();
  // Started at the database, the walk includes the database itself and returns true when it
  // completes.
  EXPECT_TRUE(Db->Loop([&walked](TzelSQLItem* item, bool&) { walked += U8(item->Name()) + ";"; }));
  EXPECT_EQ(walked, "Shop;Goods;ID;viewGoods;");
}

TEST_F(SQLTreeTest, Searches) {
  EXPECT_EQ(Root->FindItem(u"goods"), Table);
  EXPECT_EQ(Field->FindItem(u"viewgoods"), View);  // over the tree of the root
  EXPECT_EQ(Root->FindItem(u"Guids"), nullptr);    // built-in items not searched by name
  EXPECT_NE(Root->FindItem(u"Table", u"guids"), nullptr);
  EXPECT_EQ(Root->FindItem(u"View", u"Goods"), nullptr);
  EXPECT_EQ(Root->FindDatabase(u"{db}"), Db);
  // FindDatabase compares guids without regard to case, but only among the root's direct children.
  EXPECT_EQ(Root->FindDatabase(u"{T}"), nullptr);  // direct children only
  EXPECT_EQ(Root->FindName(u"ID"), Field);
  EXPECT_EQ(Root->FindGuid(u"{f}"), Field);
  EXPECT_EQ(Root->FindGuid(u"{CBA610C7-D9A7-434A-A7D9-8C97DA9AE496}"), nullptr);

  Root->ResetVersion();
  Field->SetVersion(9);
  Root->ResetVersion();
  // ResetVersion brings the field from 9 back to 1.
  EXPECT_EQ(Field->Version(), 1u);
  EXPECT_EQ(Root->FindItem(u"Table", u"System")->Version(), 0u);  // not the built-in items
}

TEST_F(SQLTreeTest, FieldsOfInheritedTablesComeFirst) {
  TzelSQLItem* base = AddChild(*Db, u"Base", u"Table");
  AddChild(*base, u"Stamp", u"Field");
  AddChild(*base, u"Note", u"ExtField");
  TzelSQLItem* top = AddChild(*Db, u"Top", u"Table", u"Inherits=Base");
  AddChild(*top, u"More", u"ExtField");
  AddChild(*top, u"Code", u"Field");
  Table->SetParam(u"Inherits", u"Top");
  // Base's fields come first (Stamp, Note), then Top's, then Goods' own ID. Within Top, Code
  // (Field) precedes More (ExtField), although More was added first.
  EXPECT_EQ(Names(*Table->EnumFieldsEx()), "Stamp,Note,Code,More,ID");

  // Goods inherits Top, Top inherits Base, and Base now inherits Goods: EnumFieldsEx detects the
  // cycle and raises instead of recursing.
  base->SetParam(u"Inherits", u"Goods");  // a loop
  try {
    Table->EnumFieldsEx();
    FAIL() << "no error";
  } catch (const EzelException& e) {
    EXPECT_EQ(U8(e.Message()), "Table Goods inherits itself");
  }
}

}  // namespace
}  // namespace schema_test
