// The built-in system tables of every root: names, fixed GUIDs and the exact text of every
// column, before any schema file is merged.
#include <gtest/gtest.h>

#include <string>

#include "framework/zelKRN.h"
#include "schema_fixtures.h"

namespace schema_test {
namespace {

// One expected built-in column: its table's name, its own name, its GUID (empty for the Guids
// table's columns) and its parameter text in the form Visible gives, with each CR shown as "\r".
struct ColumnCase {
  const char* Table;
  const char* Field;
  const char* Guid;
  const char* Text;  // visible form
};

// Rows follow the order in which EnumClassing(u"Field") returns the built-in columns. The test
// compares by index, so reordering rows or adding a column breaks the count check and every later
// row.
const ColumnCase kColumns[] = {
    {"Guids", "GudID", "", "DataType=integer\\rPrimary=True\\rNotNull=True\\rAutoInc=True\\rNoGuids=True"},
    {"Guids", "GudInteger", "", "DataType=integer\\rNoGuids=True"},
    {"Guids", "GudVersion", "", "DataType=integer\\rNoGuids=True"},
    {"Guids", "GudClassGuid", "", "DataType=varchar(50)\\rNoGuids=True"},
    {"Guids", "GudName", "", "DataType=varchar(50)\\rNoGuids=True"},
    {"Guids", "GudGuid", "", "DataType=varchar(50)\\rIndexed=True\\rNoGuids=True"},
    {"Guids", "GudParentGuid", "", "DataType=varchar(50)\\rIndexed=True\\rNoGuids=True"},
    {"Guids", "GudOwnerGuid", "", "DataType=varchar(50)\\rNoGuids=True"},
    {"Guids", "GudString", "", "DataType=varchar(50)\\rNoGuids=True"},
    {"Guids", "GudUpgrade", "", "DataType=varchar(50)\\rNoGuids=True"},
    {"Guids", "GudTitle", "", "DataType=varchar(50)\\rNoGuids=True"},
    {"Guids", "GudCaption", "", "DataType=varchar(50)\\rNoGuids=True"},
    {"Guids", "GudOptions", "", "DataType=varchar(50)\\rNoGuids=True"},
    {"System", "SysSection", "{28B2904F-C1CC-4D38-8223-9DE50C103857}",
     "DataType=varchar(40)\\rPrimary=True\\rNotNull=True"},
    {"System", "SysIdent", "{B24383F9-B084-4348-954E-25B6C7F9E2C7}",
     "DataType=varchar(40)\\rPrimary=True\\rNotNull=True"},
    {"System", "SysValue", "{E1566F28-9FAD-43EE-A92E-6F5FBAB100D6}", "DataType=varchar(250)"},
    {"Syncs", "SyncID", "{93E3FF66-5D7E-4C81-8A9D-6E52307CA842}",
     "DataType=bigint\\rPrimary=True\\rNotNull=True\\rAutoInc=True\\rSeqName=SyncSequence"},
    {"Syncs", "SyncFinal", "{A1137DB4-8A39-4006-AF84-8A5CDCF9717F}", "DataType=bigint"},
    {"Syncs", "SyncGuid", "{65736327-08B5-4565-8A26-B5E946825552}", "DataType=varchar(40)"},
    {"Syncs", "SyncDate", "{E2E2BC8E-B596-4073-ABDE-A45FF98BBD76}", "DataType=timestamp"},
    {"Syncs", "SyncMode", "{25AFCF56-E1C0-41CD-A7B6-83DFB947ABF8}", "DataType=smallint\\rDefault=0"},
    {"SyncLogs", "SclgID", "{CA291305-C6D2-410E-8797-B6DCCF02C2B2}",
     "DataType=bigint\\rPrimary=True\\rNotNull=True\\rAutoInc=True"},
    {"SyncLogs", "SclgGuid", "{B1FEB45E-786F-420A-8DFC-58E49D4253EB}", "DataType=varchar(40)"},
    {"SyncLogs", "SclgSync", "{A41998AE-8475-446D-9773-39A9D29AC5D3}", "DataType=bigint"},
    {"SyncLogs", "SclgAction", "{A520DE1D-AE0B-4DB6-800F-B0CEDC910D50}", "DataType=char"},
    {"SyncLogs", "SclgCode", "{E3C3BEA5-5F94-43EB-B822-BEA8203C1FA6}", "DataType=varchar(40)"},
    {"SyncLogs", "SclgSyncID", "{DC1ED702-E64B-4129-A550-213C92818DC0}", "DataType=bigint"},
    {"SyncLogs", "SclgSyncMaster", "{CAB7A7D0-2675-4469-B531-B5304A074C0B}", "DataType=bigint"},
};

// A fresh root with no file merged already holds the built-in tables in Globals, while its own
// Items list stays empty.
TEST(BuiltInTables, EveryRootCarriesThemWithTheirFixedGuids) {
  Owned<TzelSQLRootItem> root = New<TzelSQLRootItem>();
  EXPECT_EQ(U8(root->Classing()), "Root");
  // Names joins in enumeration order. SyncSequence is absent here because its classing is
  // "Sequence", not "Table".
  EXPECT_EQ(Names(*root->EnumClassing(u"Table")), "Guids,System,Syncs,SyncLogs");
  EXPECT_EQ(Names(*root->EnumClassing(u"Sequence")), "SyncSequence");
  EXPECT_EQ(root->Items()->Count(), 0);

  struct TableCase {
    const char* Name;
    const char* Classing;
    const char* Guid;
    const char* Text;
  };
  // Expected Globals entries by position: SyncSequence sits between System and Syncs, unlike the
  // table enumeration above, which skips it.
  const TableCase tables[] = {
      {"Guids", "Table", "", "NoGuids=True"},
      {"System", "Table", "{CBA610C7-D9A7-434A-A7D9-8C97DA9AE496}", ""},
      {"SyncSequence", "Sequence", "{9C88B368-E55A-4D18-9EAB-DCF332EC2A8D}", ""},
      {"Syncs", "Table", "{80B9A422-E698-4238-BC31-B4039EBC0545}", ""},
      {"SyncLogs", "Table", "{4A87E4DF-8968-499A-B78D-A1DF3122BCEF}", ""},
  };
  TzelSQLItems& globals = *root->Globals()->Items();
  // An ASSERT, so the index loop never reads past the end of tables when the count differs.
  ASSERT_EQ(globals.Count(), 5);
  for (int32_t i = 0; i < globals.Count(); ++i) {
    SCOPED_TRACE(tables[i].Name);
    TzelSQLItem* item = globals[i];
    EXPECT_EQ(U8(item->Name()), tables[i].Name);
    EXPECT_EQ(U8(item->Classing()), tables[i].Classing);
    EXPECT_EQ(U8(item->Guid()), tables[i].Guid);
    EXPECT_EQ(Visible(item->Text()), tables[i].Text);
    // Every built-in item reports version 0 and has the no-version item class, whether or not it
    // carries a GUID.
    EXPECT_EQ(item->Version(), 0u);
    EXPECT_NE(dynamic_cast<TzelNoVersionSQLItem*>(item), nullptr);
  }

  const Owned<TzelSQLList> fields = root->EnumClassing(u"Field");
  // The cast turns std::size's unsigned result into the signed type that Count returns.
  ASSERT_EQ(fields->Count(), static_cast<int32_t>(std::size(kColumns)));
  for (int32_t i = 0; i < fields->Count(); ++i) {
    const ColumnCase& c = kColumns[i];
    SCOPED_TRACE(c.Field);
    TzelSQLItem* field = fields->Items(i);
    EXPECT_EQ(U8(field->Name()), c.Field);
    EXPECT_EQ(U8(field->ParentItem()->Name()), c.Table);
    EXPECT_EQ(U8(field->Guid()), c.Guid);
    EXPECT_EQ(Visible(field->Text()), c.Text);
    // A column's ParentGuid equals its table's GUID. For the Guids columns both are empty, since
    // the Guids table has no GUID.
    EXPECT_EQ(U8(field->ParentGuid()), U8(field->ParentItem()->Guid()));
  }
}

TEST(BuiltInTables, IdenticalInEveryRootAndNeverVersioned) {
  Owned<TzelSQLRootItem> first = New<TzelSQLRootItem>();
  Owned<TzelSQLRootItem> second = New<TzelSQLRootItem>();
  // Merging the Shop file into one root must leave its Globals unchanged: both roots serialise
  // through ObjectToKRN to the same text.
  second->MergeFile(PathText(ShopFile()));
  EXPECT_EQ(U8(ObjectToKRN(*first->Globals())), U8(ObjectToKRN(*second->Globals())));

  int changed = 0;
  // Counts change notifications. Edits to a built-in item must raise none.
  first->SetOnItemChanged([&changed](TObject*, TzelSQLItem*) { ++changed; });
  TzelSQLItem* section = first->FindItem(u"Field", u"SysSection");
  ASSERT_NE(section, nullptr);
  // Both calls change the column, yet its version, its table's version and the root's version stay
  // 0 and the handler never runs.
  section->SetParam(u"DataType", u"varchar(80)");
  section->SetComment(u"edited");
  EXPECT_EQ(section->Version(), 0u);
  EXPECT_EQ(section->ParentItem()->Version(), 0u);
  EXPECT_EQ(first->Version(), 0u);
  EXPECT_EQ(changed, 0);
  // Built-in children are built-in items too.
  EXPECT_NE(dynamic_cast<TzelNoVersionSQLItem*>(section->ParentItem()->Add()), nullptr);
}

// An engine's root adds its own built-in items after the common ones.
class TEngineRoot : public TzelSQLRootItem {
 protected:
  // Runs when the root is built: the test below finds this item at index 5, after the five common
  // ones, right after construction.
  void DoCreateGlobals() override {
    TzelSQLItem* proc = Globals()->Add();
    proc->SetName(u"GlobalsProc");
    proc->SetClassing(u"Procedure");
  }
};

TEST(BuiltInTables, EngineRootsAddTheirOwn) {
  Owned<TzelSQLRootItem> root = New<TEngineRoot>();
  EXPECT_EQ(root->Globals()->Items()->Count(), 6);
  EXPECT_EQ(U8(root->Globals()->Items()->Items(5)->Name()), "GlobalsProc");
  // The lower-case "procedure" still finds the item classed "Procedure", so classing lookup here
  // ignores case.
  EXPECT_EQ(Names(*root->EnumClassing(u"procedure")), "GlobalsProc");
}

}  // namespace
}  // namespace schema_test
