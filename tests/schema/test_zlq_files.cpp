// Schema files: the Shop fixture read and written back byte for byte, merging, the raw text
// blocks and the readers' tolerances.
#include <gtest/gtest.h>

#include <string>

#include "platform/Streams.h"
#include "schema_fixtures.h"

namespace schema_test {
namespace {

// The expected text for every round trip below, so a saved tree must reproduce the fixture
// exactly, with the same field order, indentation and line ends.
String ShopText() { return Utf8ToString(ReadBytes(ShopFile())); }

// A fresh root merges the fixture: the file's top item hangs under the root, and its tables hang
// under that item. FindItem and Root() work across both levels.
TEST(ZlqFiles, ShopRoundTripsThroughTheTree) {
  Owned<TzelSQLRootItem> root = New<TzelSQLRootItem>();
  TzelSQLItem* shop = root->MergeFile(PathText(ShopFile()));
  ASSERT_NE(shop, nullptr);
  EXPECT_EQ(U8(shop->SaveToString()), U8(ShopText()));

  // Versions stay as written: reading and merging count nothing.
  EXPECT_EQ(U8(shop->Name()), "Shop");
  EXPECT_EQ(shop->Version(), 3u);
  EXPECT_EQ(U8(shop->Classing()), "Database");
  EXPECT_EQ(shop->AsInteger(u"Priority"), 1);
  EXPECT_EQ(U8(shop->FileName()), ShopFile().string());
  EXPECT_EQ(shop->ParentItem(), root.get());

  TzelSQLItem* goods = root->FindItem(u"Table", u"Goods");
  ASSERT_NE(goods, nullptr);
  EXPECT_EQ(goods->Version(), 2u);
  EXPECT_EQ(goods->ParentItem(), shop);
  EXPECT_EQ(Names(*goods->EnumFieldsEx()), "ID,Name");
  TzelSQLItem* id = goods->Items()->Items(0);
  EXPECT_EQ(U8(id->DisplayName()), "GdsID");
  EXPECT_EQ(U8(goods->Items()->Items(1)->DisplayName()), "GdsName");
  // Text holds the key=value lines joined by CR LF, with no line end after the last one; the
  // expected value spells each CR LF out as \r\n.
  EXPECT_EQ(Visible(id->Text()), "DataType=integer\\r\\nPrimary=True\\r\\nNotNull=True\\r\\nAutoInc=True");
  EXPECT_TRUE(id->AsBoolean(u"AutoInc"));
  EXPECT_EQ(U8(id->OwnerGuid()), "{6A2F0E51-0C39-4C55-9E0B-3B8E2A6D0001}");
  EXPECT_EQ(U8(id->ParentGuid()), "{6A2F0E51-0C39-4C55-9E0B-3B8E2A6D0002}");
  EXPECT_EQ(id->Root(), root.get());

  TzelSQLItem* view = root->FindItem(u"View", u"viewGoods");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(U8(view->Guid()), "");
  // Script keeps the @{Name} placeholder unexpanded; Lines joins the script's lines with "|".
  EXPECT_EQ(Lines(view->Script()), "create view @{Name} as select * from Goods");

  EXPECT_EQ(Names(*root->EnumClassing(u"Table")), "Guids,System,Syncs,SyncLogs,Goods");
}

// Save writes to the path it is given and remembers that path as FileName; an empty path is
// ignored and the old FileName stays.
TEST(ZlqFiles, SavedFileMergesBackTheSame) {
  TempFolder folder;
  Owned<TzelSQLRootItem> root = New<TzelSQLRootItem>();
  TzelSQLItem* shop = root->MergeFile(PathText(ShopFile()));
  const String saved = PathText(folder / "saved.zlq");
  shop->Save(saved);
  EXPECT_EQ(shop->FileName(), saved);
  shop->Save(u"");  // no name: nothing
  EXPECT_EQ(shop->FileName(), saved);

  Owned<TzelSQLRootItem> other = New<TzelSQLRootItem>();
  TzelSQLItem* again = other->MergeFile(saved);
  // The saved file is UTF-16LE and the fixture is UTF-8, yet both merge to the same text, so the
  // reader accepts either encoding.
  EXPECT_EQ(U8(again->SaveToString()), U8(ShopText()));
  // Save writes the KRN writer's UTF-16LE.
  EXPECT_EQ(ReadBytes(folder / "saved.zlq").substr(0, 4), std::string("T\0z\0", 4));

  // A root made over a file reads it as its own tree: no built-in items, children not linked.
  Owned<TzelSQLRootItem> fromFile = New<TzelSQLRootItem>(saved);
  EXPECT_EQ(fromFile->Globals(), nullptr);
  EXPECT_EQ(U8(fromFile->Name()), "Shop");
  EXPECT_EQ(U8(fromFile->Classing()), "Database");
  EXPECT_EQ(fromFile->Version(), 3u);  // as written, though the root counts its own changes
  // The file's top item becomes the root itself, and its two children become the root's own items.
  ASSERT_EQ(fromFile->Items()->Count(), 2);
  EXPECT_EQ(fromFile->Items()->Items(0)->ParentItem(), nullptr);
  EXPECT_EQ(Names(*fromFile->EnumClassing(u"Table")), "Goods");
}

// A root made over a stream, a null stream, a missing file or an empty name never throws; in each
// of the last three cases the root is simply empty.
TEST(ZlqFiles, RootOverAStreamOrAMissingFile) {
  const String text = ShopText();
  const Owned<TStream> stream = NewTextStream(text);
  Owned<TzelSQLRootItem> fromStream = New<TzelSQLRootItem>(stream.get());
  EXPECT_EQ(fromStream->Globals(), nullptr);
  EXPECT_EQ(U8(fromStream->SaveToString()),
            "TzelSQLRootItem {" + U8(text).substr(std::string("TzelSQLItem {").size()));
  EXPECT_EQ(fromStream->Version(), 3u);

  Owned<TzelSQLRootItem> none = New<TzelSQLRootItem>(static_cast<TStream*>(nullptr));
  EXPECT_EQ(none->Items()->Count(), 0);
  TempFolder folder;
  Owned<TzelSQLRootItem> missing = New<TzelSQLRootItem>(PathText(folder / "missing.zlq"));
  EXPECT_EQ(missing->Items()->Count(), 0);
  // A missing file still leaves its path as FileName, so a later Save goes there.
  EXPECT_EQ(U8(missing->FileName()), (folder / "missing.zlq").string());
  Owned<TzelSQLRootItem> unnamed = New<TzelSQLRootItem>(String());
  EXPECT_EQ(unnamed->Items()->Count(), 0);
}

// A merge that throws adds no item and fires no OnItemAdded. Merging the same file twice keeps
// both copies, with no deduplication.
TEST(ZlqFiles, FailedMergeLeavesTheRootAsItWas) {
  TempFolder folder;
  Owned<TzelSQLRootItem> root = New<TzelSQLRootItem>();
  int added = 0;
  root->SetOnItemAdded([&added](TObject*, TzelSQLItem*) { ++added; });
  EXPECT_THROW(root->MergeFile(PathText(folder / "missing.zlq")), Exception);
  EXPECT_EQ(root->Items()->Count(), 0);
  EXPECT_EQ(added, 0);

  // Two files of the same database are both kept; each merge announces its top item only.
  root->MergeFile(PathText(ShopFile()));
  root->MergeFile(PathText(ShopFile()));
  EXPECT_EQ(root->Items()->Count(), 2);
  // Each merge fires OnItemAdded only for its top item; the children inside it are not announced.
  EXPECT_EQ(added, 2);
  EXPECT_EQ(Names(*root->EnumClassing(u"Database")), "Shop,Shop");
  // FindDatabase answers the first of the two Shop items.
  EXPECT_EQ(root->FindDatabase(u"{6a2f0e51-0c39-4c55-9e0b-3b8e2a6d0001}"), root->Items()->Items(0));
}

// Writes the text as UTF-8 and merges it into a new root; answers the merged item.
class HandWritten : public ::testing::Test {
 protected:
  TzelSQLItem* Merge(const std::string& text) {
    const auto path = Folder / "hand.zlq";
    WriteBytes(path, text);
    return Root->MergeFile(PathText(path));
  }
  TempFolder Folder;
  Owned<TzelSQLRootItem> Root = New<TzelSQLRootItem>();
};

// The closing line's blanks (six here) are removed from each line that starts with at least that
// many. Example: "        select" (8 blanks) keeps 2, and "     short" (5 blanks) is kept whole.
// The closing marker is matched whatever its case. The quoted ';' inside the block does not end
// it, and Comment after the block is still read.
TEST_F(HandWritten, TextBlockLinesLoseTheClosingLinesIndentation) {
  TzelSQLItem* item = Merge(
      "TzelSQLItem {\n"
      "  Name = 'V';\n"
      "  Text = <?SQLText;\r\n\r\n"
      "      Prefix=A\r\n"
      "\r\n"
      "      [Script]\r\n"
      "        select 'a;b' from t\r\n"
      "     short\r\n"
      "      \r\n"
      "      end\r\n"
      "      sqltext?>;\n"
      "  Comment = 'after';\n"
      "}\n");
  // The line without any character is lost; the line of blanks survives as an empty line.
  EXPECT_EQ(Visible(item->Text()),
            "Prefix=A\\r\\n[Script]\\r\\n  select 'a;b' from t\\r\\n     short\\r\\n\\r\\nend");
  EXPECT_EQ(U8(item->Comment()), "after");
  // The script is the lines after [Script], the blank line among them kept as an empty entry.
  EXPECT_EQ(Lines(item->Script()), "  select 'a;b' from t|     short||end");
}

// The writer indents every line of a text block by four blanks, as deep as its closing line. An
// empty line is therefore written as four blanks and read back empty. The text's own leading
// blanks and its trailing empty lines are not written.
TEST_F(HandWritten, EmptyLinesWrittenByTheWriterSurvive) {
  Owned<TzelSQLItem> item = New<TzelSQLItem>();
  item->SetName(u"V");
  item->SetText(u"  A=1\r\n\r\n[Script]\r\nselect 1\r\n\r\n");
  const String text = item->SaveToString();
  EXPECT_EQ(U8(text),
            "TzelSQLItem {\n"
            "  Name = 'V';\n"
            "  Version = 0;\n"
            "  Text = <?SQLText;\n"
            "    A=1\n"
            "    \n"
            "    [Script]\n"
            "    select 1\n"
            "    SQLText?>;\n"
            "}\n");
  Owned<TzelSQLItem> back = New<TzelSQLItem>();
  back->LoadFromString(text);
  EXPECT_EQ(Visible(back->Text()), "A=1\\r\\n\\r\\n[Script]\\r\\nselect 1");
}

// An unknown class name is accepted, and the item is still made as TzelSQLItem; &apos& in a quoted
// string reads back as a single quote.
TEST_F(HandWritten, QuotedTextAndOtherClassNames) {
  TzelSQLItem* item = Merge(
      "TSomething {\n"
      "  Name = 'D';\n"
      "  Items =  { \n"
      "    Objects = {\n"
      "      TOther {\n"
      "        Name = 'C';\n"
      "        Text = 'select &apos&x&apos&';\n"
      "      }\n"
      "    }\n"
      "  }\n"
      "}\n");
  ASSERT_EQ(item->Items()->Count(), 1);
  TzelSQLItem* child = item->Items()->Items(0);
  EXPECT_EQ(U8(child->ClassName()), "TzelSQLItem");
  EXPECT_EQ(U8(child->Text()), "select 'x'");
  EXPECT_EQ(child->ParentItem(), item);
}

// A text block that is never closed takes the rest of the file, the item's closing line with it:
// the read would end inside the item, so the file is refused.
TEST_F(HandWritten, UnclosedTextBlockLeavesTheItemOpenAndIsRefused) {
  EXPECT_THROW(Merge("TzelSQLItem {\n"
                     "  Name = 'V';\n"
                     "  Text = <?SQLText;\n"
                     "    A=1\n"
                     "  Comment = 'lost';\n"
                     "}\n"),
               EzelException);
  // The refused file adds nothing to the root.
  EXPECT_EQ(Root->Items()->Count(), 0);
}

// Forty nested levels are refused, and the item merged before the refusal is left in the root
// untouched.
TEST_F(HandWritten, TooDeepATreeIsRefusedWhole) {
  std::string text;
  for (int level = 0; level < 40; ++level)
    text += "TzelSQLItem {\n  Name = 'L';\n  Items =  { \n    Objects = {\n";
  for (int level = 0; level < 40; ++level) text += "}\n}\n}\n";
  Merge("TzelSQLItem {\n  Name = 'Kept';\n}\n");
  EXPECT_THROW(Merge(text), EzelException);
  ASSERT_EQ(Root->Items()->Count(), 1);
  EXPECT_EQ(U8(Root->Items()->Items(0)->Name()), "Kept");
}

// Each bad file is written to the same path and must be refused with a message that names the path
// and the reason; the root stays empty through all of them.
TEST_F(HandWritten, FilesThatHoldNoItemAreRefusedByName) {
  const std::string shop = ReadBytes(ShopFile());
  const struct {
    const char* Case;
    std::string Bytes;
    const char* Reason;
  } cases[] = {
      {"empty", "", "the file is empty"},
      {"blanks", " \r\n\t\n", "the file is empty"},
      {"garbage", "hello world, no schema here", "the file does not hold one whole item"},
      {"binary", std::string("SQLite format 3\0\x10\x00\x01\x01", 20), "the file holds binary data"},
      {"truncated", shop.substr(0, shop.size() / 2), "the file does not hold one whole item"},
      // Cut after an inner block's closing line: it ends with "}", the first block still open.
      {"cut after an inner block", shop.substr(0, shop.find("}\n") + 2),
       "the file does not hold one whole item"},
      {"two items", shop + shop, "the file does not hold one whole item"},
      {"nameless", "TzelSQLItem {\n  Version = 1;\n}\n", "the item has no name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    const auto path = Folder / "bad.zlq";
    WriteBytes(path, c.Bytes);
    try {
      Root->MergeFile(PathText(path));
      ADD_FAILURE() << "merged";
    } catch (const EzelException& e) {
      // The message reads "Not a schema file: ", then the path, then the reason in parentheses.
      EXPECT_EQ(U8(e.Message()), "Not a schema file: " + path.string() + " (" + c.Reason + ")");
    }
  }
  EXPECT_EQ(Root->Items()->Count(), 0);
}

// A UTF-8 file with a byte-order mark and a UTF-16LE file with one both merge; the mark does not
// become part of the name.
TEST_F(HandWritten, Utf8WithMarkAndUtf16) {
  TzelSQLItem* item = Merge("\xEF\xBB\xBFTzelSQLItem {\n  Name = 'Caf\xC3\xA9';\n}\n");
  EXPECT_EQ(U8(item->Name()), "Caf\xC3\xA9");

  const TBytes utf16 = StringToUtf16LE(u"\uFEFFTzelSQLItem {\n  Name = 'Z\u00E9';\n}\n");
  const auto path = Folder / "wide.zlq";
  WriteBytes(path, std::string(utf16.begin(), utf16.end()));
  EXPECT_EQ(U8(Root->MergeFile(PathText(path))->Name()), "Z\xC3\xA9");
}

}  // namespace
}  // namespace schema_test
