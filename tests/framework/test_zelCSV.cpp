// The CSV reader, wrap items and paint columns.
#include <gtest/gtest.h>

#include <vector>

#include "framework/zelClasses.h"
#include "framework/zelClasses_csv.h"

using namespace vantrel;

namespace {

// ---- CSV ----

struct TRow {
  // Position of the row among the rows kept, as Index() reports it while that row is current.
  int32_t index;
  String row;
  std::vector<String> cells;
};

// Rewinds with First() and walks until Eof(), taking a snapshot of the index, the raw row text and
// the split cells of each row.
std::vector<TRow> ReadAll(TzelCSVBuffer& csv) {
  std::vector<TRow> rows;
  for (csv.First(); !csv.Eof(); csv.Next())
    rows.push_back({csv.Index(), csv.CurrentRow(), csv.CurrentCells()});
  return rows;
}

// A blank line between two rows is not a row, so Index goes from 0 straight to 1.
TEST(ZelCSVBuffer, RowsSkipEmptyLines) {
  Scoped<TzelCSVBuffer> csv;
  csv.Write(u"a;b;c\r\n\r\nd;e");
  csv.First();
  EXPECT_EQ(csv.CurrentRow(), u"a;b;c");
  EXPECT_EQ(csv.CellCount(), 3);
  EXPECT_EQ(csv.Cells(1), u"b");
  EXPECT_EQ(csv.Index(), 0);
  csv.Next();
  EXPECT_EQ(csv.CurrentRow(), u"d;e");
  EXPECT_EQ(csv.Index(), 1);
  // Offsets count UTF-16 units from the start of the buffer: "a;b;c\r\n\r\n" is 9 units, so "d;e"
  // starts at 9, ends at 12 and is 3 long.
  EXPECT_EQ(csv.RowLen(), 3);
  EXPECT_EQ(csv.Row(), 9);
  EXPECT_EQ(csv.EOR(), 12);
  csv.Next();
  EXPECT_TRUE(csv.Eof());
  // At the end Index keeps the last row's value 1, and Cells gives an empty string.
  EXPECT_EQ(csv.Index(), 1);
  EXPECT_EQ(csv.Cells(0), u"");
  csv.Next();  // past the end stays there
  EXPECT_TRUE(csv.Eof());
}

TEST(ZelCSVBuffer, CellsAndLineEnds) {
  struct Case {
    const char16_t* text;
    Char separator;
    std::vector<std::vector<String>> rows;
  };
  // Each of \r, \n and \r\n ends a row, and runs of blank lines are skipped. A row starting at
  // offset 0 counts even when empty, and a leading U+FEFF is dropped. Quotes are not honoured, so
  // "\"a;b\";c" splits at both separators. Trailing separators give empty cells, and with ',' as
  // the separator ';' is plain text.
  const Case cases[] = {
      {u"", u';', {}},
      {u"\r\n\n\r", u';', {{u""}}},  // the first row starts at the very beginning
      {u"\uFEFFx;y", u';', {{u"x", u"y"}}},
      {u"1\r2\n\n3\r\n", u';', {{u"1"}, {u"2"}, {u"3"}}},
      {u"\n\nlate", u';', {{u""}, {u"late"}}},
      {u"\"a;b\";c", u';', {{u"\"a", u"b\"", u"c"}}},
      {u"a;;", u';', {{u"a", u"", u""}}},
      {u"a,b;c", u',', {{u"a", u"b;c"}}},
  };
  for (const Case& c : cases) {
    Scoped<TzelCSVBuffer> csv;
    csv.Seperator = c.separator;
    csv.Write(StringView(c.text));
    const std::vector<TRow> rows = ReadAll(csv);
    ASSERT_EQ(rows.size(), c.rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Index numbers the kept rows from 0 upward and does not count skipped blank lines.
      EXPECT_EQ(rows[i].index, static_cast<int32_t>(i));
      EXPECT_EQ(rows[i].cells, c.rows[i]);
    }
  }
  Scoped<TzelCSVBuffer> csv;
  csv.Write(u"a;b");
  csv.First();
  // Cell indexes out of range, above or below, give an empty string rather than an error.
  EXPECT_EQ(csv.Cells(5), u"");
  EXPECT_EQ(csv.Cells(-1), u"");
  EXPECT_EQ(csv.Cells(1), u"b");
}

// ---- wrap items ----

class TNamedItem : public TWrapItem {
 public:
  String Tag;
  // Copies Tag only when the source is also a TNamedItem. Any other source goes to the base
  // Assign, which the plain-items case expects to raise EConvertError.
  void Assign(const TWrapItem* source) override {
    if (const auto* from = dynamic_cast<const TNamedItem*>(source)) {
      Tag = from->Tag;
      return;
    }
    TWrapItem::Assign(source);
  }
};

class TLoggedItems : public TWrapItems {
 public:
  std::vector<String> Log;
  TLoggedItems() {
    // Item factory: New and Insert make TNamedItem instances, which the static_casts in the Assign
    // test rely on.
    SetItemClass([] { return Owned<TWrapItem>(vantrel::New<TNamedItem>()); });
  }
  // The hooks below only log, so the logs pin the order in which the collection calls them.
  void ItemNotify(TWrapItem* item, int32_t action) override {
    Log.push_back(u"notify " + IntToStr(item->Handle()) + u" " + IntToStr(action));
  }
  void Added(TWrapItem* item) override { Log.push_back(u"added " + IntToStr(item->Handle())); }
  void Update(TWrapItem* item) override {
    Log.push_back(item ? u"update " + IntToStr(item->Handle()) : u"update all");
  }
  void DoUpdate() override { Log.push_back(u"doupdate"); }
  // A counter rather than a flag, so nested BeginUpdate/EndUpdate pairs stay updating until the
  // outermost end.
  bool IsUpdating() const override { return FUpdating > 0; }
  void BeginUpdate() override {
    ++FUpdating;
    Log.push_back(u"begin");
  }
  void EndUpdate() override {
    --FUpdating;
    Log.push_back(u"end");
    // The base EndUpdate runs after the counter drops, so the collection is no longer updating
    // when it reports the change.
    TWrapItems::EndUpdate();
  }

 private:
  int FUpdating = 0;
};

// For each New the log reads: added, notify with action 0, then an update of all.
TEST(ZelWrapItems, HandlesAreNeverReusedAndHooksRunInOrder) {
  Scoped<TLoggedItems> items;
  TWrapItem* a = items.New();
  TWrapItem* b = items.New();
  TWrapItem* c = items.New();
  EXPECT_EQ(a->Handle(), 0);
  EXPECT_EQ(b->Handle(), 1);
  EXPECT_EQ(c->Handle(), 2);
  EXPECT_EQ(items.Log,
            (std::vector<String>{u"added 0", u"notify 0 0", u"update all", u"added 1", u"notify 1 0",
                                 u"update all", u"added 2", u"notify 2 0", u"update all"}));
  items.Log.clear();
  // Deleting handle 1 logs notify actions 3, 1 and 2 for that item, then one update of all.
  items.Delete(1);
  EXPECT_EQ(items.Log, (std::vector<String>{u"notify 1 3", u"notify 1 1", u"notify 1 2", u"update all"}));
  // Handles keep counting: after 0, 1 and 2, with 1 deleted, the next item gets 3, not 1.
  EXPECT_EQ(items.New()->Handle(), 3);
  // FindItemID looks up by handle, not by position; handle 2 now sits at index 1.
  EXPECT_EQ(items.FindItemID(2), c);
  EXPECT_EQ(items.FindItemID(1), nullptr);
  EXPECT_EQ(items.Count(), 3);
  EXPECT_EQ(items.First(), a);
  EXPECT_EQ(items.Last()->Handle(), 3);

  items.Log.clear();
  // Clear brackets its work with BeginUpdate and EndUpdate and calls DoUpdate first. Only the
  // first two and last two log entries are pinned.
  items.Clear();
  EXPECT_EQ(items.Count(), 0);
  // ComponentCount 0 shows the items were freed as owned components, not just taken off the list.
  EXPECT_EQ(items.ComponentCount(), 0);
  ASSERT_GE(items.Log.size(), 3u);
  EXPECT_EQ(items.Log[0], u"begin");
  EXPECT_EQ(items.Log[1], u"doupdate");
  EXPECT_EQ(items.Log[items.Log.size() - 2], u"end");
  EXPECT_EQ(items.Log.back(), u"update all");  // EndUpdate's Changed once not updating
  EXPECT_EQ(items.First(), nullptr);
}

TEST(ZelWrapItems, IndexNamesAndMoves) {
  Scoped<TLoggedItems> items;
  TWrapItem* a = items.New();
  TWrapItem* b = items.New();
  a->SetName(u"GRID1");
  // FindByName ignores letter case.
  EXPECT_EQ(items.FindByName(u"grid1"), a);
  EXPECT_EQ(items.FindByName(u"grid2"), nullptr);
  EXPECT_EQ(a->DisplayName(), u"GRID1");
  items.Log.clear();
  // A move to Count, to -1 or to the current index does nothing and logs nothing.
  a->SetIndex(items.Count());
  a->SetIndex(-1);
  a->SetIndex(0);
  EXPECT_TRUE(items.Log.empty());
  EXPECT_EQ(a->Index(), 0);
  // A real move shifts b down to 0 and reports a single update of all.
  a->SetIndex(1);
  EXPECT_EQ(b->Index(), 0);
  EXPECT_EQ(a->Index(), 1);
  EXPECT_EQ(items.Log, (std::vector<String>{u"update all"}));
  items.Log.clear();
  // SetDisplayName leaves Name unchanged but still reports an update of that one item, handle 0.
  a->SetDisplayName(u"ignored");
  EXPECT_EQ(a->Name(), u"GRID1");
  EXPECT_EQ(items.Log, (std::vector<String>{u"update 0"}));
  EXPECT_EQ(items.Insert(0)->Index(), 0);
  // After Insert there are three items, so index 3 is past the end.
  EXPECT_THROW(items.Items(3), EListError);
}

TEST(ZelWrapItems, AnItemBelongsToOneCollectionAtATime) {
  Scoped<TLoggedItems> first;
  {
    Scoped<TLoggedItems> second;
    TWrapItem* moved = first.New();
    first.New();
    // SetItems moves the item from first's list to second's, while first stays its owner as a
    // component.
    moved->SetItems(&second);
    EXPECT_EQ(first.Count(), 1);
    EXPECT_EQ(second.Count(), 1);
    EXPECT_EQ(moved->Items(), &second);
    // The move keeps the handle, and second then hands out 1 for its own first item, past the
    // moved 0.
    EXPECT_EQ(moved->Handle(), 0);
    EXPECT_EQ(first.IndexOf(moved), -1);
    second.New();
    EXPECT_EQ(second.Last()->Handle(), 1);
    // `second` goes first: it frees its items, the moved one through its owner `first`.
  }
  // first lost the moved item when second was freed and keeps only its own second item.
  EXPECT_EQ(first.Count(), 1);
  EXPECT_EQ(first.ComponentCount(), 1);

  // An item freed by its owner leaves the collection it is in.
  Scoped<TLoggedItems> third;
  first.First()->SetItems(&third);
  EXPECT_EQ(third.Count(), 1);
  // The item is in third's list, so Clear on first leaves it in place as first's component.
  first.Clear();  // nothing in the list of `first`
  // RemoveComponent hands ownership to the caller, and freeing the item takes it out of third.
  Owned<TComponent> item = first.RemoveComponent(first.Components(0));
  item.reset();
  EXPECT_EQ(third.Count(), 0);
}

TEST(ZelWrapItems, AssignCopiesItemsOrRefuses) {
  Scoped<TLoggedItems> source;
  static_cast<TNamedItem*>(source.New())->Tag = u"one";
  static_cast<TNamedItem*>(source.New())->Tag = u"two";
  Scoped<TLoggedItems> target;
  target.New();
  // Assign drops target's own item and rebuilds from source. The copies get handles 1 and 2
  // because handle 0 was already used in target.
  target.Assign(&source);
  ASSERT_EQ(target.Count(), 2);
  EXPECT_EQ(static_cast<TNamedItem*>(target.Items(1))->Tag, u"two");
  EXPECT_EQ(target.Items(0)->Handle(), 1);
  Scoped<TzelNameObject> other;
  try {
    // A source that is not a wrap-items collection raises EConvertError with a message starting
    // "Cannot assign a ".
    target.Assign(&other);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message().rfind(u"Cannot assign a ", 0), 0u);
  }
  Scoped<TWrapItems> plain;
  plain.New();
  Scoped<TWrapItems> plainTarget;
  EXPECT_THROW(plainTarget.Assign(&plain), EConvertError);  // base items copy nothing
}

TEST(ZelPaintColumns, SumOfWidths) {
  Scoped<TzelPaintColumns> columns;
  EXPECT_EQ(columns.SumWidth(), 0);
  columns.Add(u"Name", 120);
  columns.Add(u"Date", 80);
  columns.Add()->SetWidth(5);
  // 120 + 80 + 5 = 205; Add with no arguments makes a column whose width is set afterwards.
  EXPECT_EQ(columns.SumWidth(), 205);
  EXPECT_EQ(columns.Items(1)->Name(), u"Date");
}

}  // namespace
