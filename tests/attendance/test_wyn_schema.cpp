// The service's schema file resource/wyn.zlq: the schema tree reads it whole and writes it back
// byte for byte, with the three tables, their column names and their keys.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/Strings.h"
#include "schema/zelSQLClasses.h"

namespace vantrel {
namespace {

// The path is built from the compile-time resource directory, so the test reads the file the build
// installs.
const std::string kSchemaFile = std::string(VANTREL_RESOURCE_DIR) + "/wyn.zlq";

// Each list is comma-joined in field order, and an empty string means no column of that kind.
struct TColumnCase {
  const char16_t* Table;
  std::string Columns;  // display names, in order
  std::string Primary;  // the primary-key columns
  std::string AutoInc;  // the auto-increment columns
};

TEST(wynSchema, TreeReadsTheThreeTablesWithTheirKeys) {
  std::ifstream in(kSchemaFile, std::ios::binary);
  // Binary mode keeps every byte as stored, so the round-trip comparison below sees no newline
  // translation.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An unreadable or missing file fails here, before the merge is tried.
  ASSERT_FALSE(bytes.empty());

  Owned<TzelSQLRootItem> root = New<TzelSQLRootItem>();
  TzelSQLItem* database = root->MergeFile(Utf8ToString(kSchemaFile));
  ASSERT_NE(database, nullptr);
  // Saving the merged database must reproduce the whole file exactly, once the bytes are decoded
  // from UTF-8.
  EXPECT_EQ(database->SaveToString(), Utf8ToString(bytes));
  EXPECT_EQ(database->Classing(), u"Database");

  const TColumnCase cases[] = {
      {u"Elements", "ElmID,ElmCode,ElmName,ElmBarcode,ElmIsActive", "ElmID", ""},
      {u"ElmFingers", "EmfElement,EmfFinger,EmfFMD", "EmfElement,EmfFinger", ""},
      {u"AttcItems", "AtctmID,AtctmDate,AtctmElement,AtctmFinger", "AtctmID", "AtctmID"},
  };
  for (const TColumnCase& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.Table));
    TzelSQLItem* table = root->FindItem(u"Table", c.Table);
    ASSERT_NE(table, nullptr);
    // The table must hang directly under the database that MergeFile returned, not elsewhere in
    // the tree.
    EXPECT_EQ(table->ParentItem(), database);
    std::string columns, primary, autoInc;
    Owned<TzelSQLList> fields = table->EnumFieldsEx();
    for (TzelSQLItem* field : *fields) {
      const std::string name = StringToUtf8(field->DisplayName());
      // The comma goes only between names: ElmID and then ElmCode give "ElmID,ElmCode".
      columns += (columns.empty() ? "" : ",") + name;
      if (field->AsBoolean(u"Primary")) primary += (primary.empty() ? "" : ",") + name;
      if (field->AsBoolean(u"AutoInc")) autoInc += (autoInc.empty() ? "" : ",") + name;
      EXPECT_FALSE(field->GetParam(u"DataType").empty());
      EXPECT_EQ(field->Guid().size(), 38u);
    }
    // Order matters, because the joined names follow the order in which EnumFieldsEx yields the
    // fields.
    EXPECT_EQ(columns, c.Columns);
    EXPECT_EQ(primary, c.Primary);
    EXPECT_EQ(autoInc, c.AutoInc);
  }
}

}  // namespace
}  // namespace vantrel
