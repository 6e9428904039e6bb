// The owner-drawn list box through real input on the offscreen main: the current item's clamping
// and events, keys on empty and full lists, type-ahead on the virtual clock (Latin, Arabic, a
// character outside the BMP), check boxes by Space and mouse, the clipboard, deleting, row
// heights from an image list, update blocks, drag auto-scroll by timer, painting on the
// recording canvas, and hostile cases (100,000 items, huge texts, a list freed in its events).
#include <gtest/gtest.h>

#include "controls/edits/zelListBox.h"
#include "ui/Clipboard.h"
#include "ui/testing/Beeps.h"
#include "ui/testing/Input.h"
#include "ui/testing/RecordingCanvas.h"
#include "ui/testing/VirtualTimers.h"

using namespace vantrel;

namespace {

struct TListEvent {
  int32_t OldIndex;
  int32_t NewIndex;
  bool operator==(const TListEvent&) const = default;
};

Owned<TCustomForm> ListForm() {
  auto form = New<TCustomForm>();
  form->SetBounds(100, 100, 400, 300);
  form->Show();
  form->Activate();
  ProcessPending();
  return form;
}

// Five rows of 23 px under the flat border (2 px a side); the events go to `events`.
TzelListBox* FiveRowList(TCustomForm& form, std::vector<TListEvent>* events = nullptr) {
  auto* list = NewComponent<TzelListBox>(form);
  list->SetParent(&form);
  list->SetBounds(10, 10, 200, 5 * 23 + 4);
  if (events) list->OnIndexChanged = [events](TObject*, int32_t o, int32_t n) { events->push_back({o, n}); };
  list->SetFocus();
  ProcessPending();
  return list;
}

void AddTexts(TzelListBox& list, std::initializer_list<const char16_t*> texts) {
  for (const char16_t* text : texts) list.Items().Add(text);
}

}  // namespace

TEST(ListBox, ItemIndexClampsAndFiresOnlyOnAChange) {
  auto form = ListForm();
  std::vector<TListEvent> events;
  TzelListBox* list = FiveRowList(*form, &events);
  AddTexts(*list, {u"one", u"two", u"three"});
  list->SetItemIndex(100);
  EXPECT_EQ(list->ItemIndex(), 2);
  EXPECT_EQ(list->Text(), u"three");
  list->SetItemIndex(2);  // unchanged: nothing
  list->SetItemIndex(7);  // clamped to the current one: nothing
  list->SetItemIndex(-5);
  EXPECT_EQ(list->ItemIndex(), -1);
  EXPECT_EQ(list->Text(), u"");
  EXPECT_EQ(list->Selected(), nullptr);
  EXPECT_EQ(events, (std::vector<TListEvent>{{-1, 2}, {2, -1}}));
}

TEST(ListBox, NavigationKeys) {
  auto form = ListForm();
  std::vector<TListEvent> events;
  TzelListBox* list = FiveRowList(*form, &events);
  for (uint16_t key : {VK_HOME, VK_END, VK_UP, VK_DOWN, VK_PRIOR, VK_NEXT}) {
    PressKey(*form, key);
    EXPECT_EQ(list->ItemIndex(), -1) << key;
  }
  EXPECT_EQ(list->Text(), u"");
  EXPECT_TRUE(events.empty());

  for (int32_t i = 0; i < 20; ++i) list->Items().Add(Format(u"row %d", {i}));
  PressKey(*form, VK_UP);  // nothing current: the first
  EXPECT_EQ(list->ItemIndex(), 0);
  PressKey(*form, VK_NEXT);  // a page of five rows
  EXPECT_EQ(list->ItemIndex(), 5);
  EXPECT_EQ(list->TopIndex(), 1);  // the current row is the last visible one
  PressKey(*form, VK_END);
  EXPECT_EQ(list->ItemIndex(), 19);
  EXPECT_EQ(list->TopIndex(), 15);
  PressKey(*form, VK_DOWN);  // already the last
  PressKey(*form, VK_HOME);
  EXPECT_EQ(list->TopIndex(), 0);
  PressKey(*form, VK_DOWN, {ssShift});  // a shifted arrow is not a navigation key
  EXPECT_EQ(events, (std::vector<TListEvent>{{-1, 0}, {0, 5}, {5, 19}, {19, 0}}));
}

TEST(ListBox, TypeAheadExtendsWithinHalfASecondAndBeepsOnce) {
  auto form = ListForm();
  TVirtualTimerHost clock;
  TBeepCounter beeps;
  TzelListBox* list = FiveRowList(*form);
  AddTexts(*list, {u"Zero", u"Apple", u"Bob", u"Abel", u"abx"});
  list->SetItemIndex(0);
  TypeChars(*form, u"a");  // from the next item
  EXPECT_EQ(list->ItemIndex(), 1);
  clock.Advance(400);
  TypeChars(*form, u"B");  // "ab" from the current item, any case
  EXPECT_EQ(list->ItemIndex(), 3);
  clock.Advance(600);
  TypeChars(*form, u"b");  // a new search from the next item, wrapping
  EXPECT_EQ(list->ItemIndex(), 2);
  clock.Advance(100);
  TypeChars(*form, u"z");  // "bz" matches nothing: "z" alone from the next item
  EXPECT_EQ(list->ItemIndex(), 0);
  EXPECT_EQ(beeps.Count(), 0);
  clock.Advance(600);
  TypeChars(*form, u"q");
  EXPECT_EQ(list->ItemIndex(), 0);
  EXPECT_EQ(beeps.Count(), 1);
}

TEST(ListBox, TypeAheadInArabicAndOutsideTheBmp) {
  auto form = ListForm();
  TVirtualTimerHost clock;
  TBeepCounter beeps;
  TzelListBox* list = FiveRowList(*form);
  AddTexts(*list, {u"سالم", u"شادي", u"شريف", u"\U0001F600 smile", u"\U0001F601 grin"});
  TypeChars(*form, u"شر");
  EXPECT_EQ(list->ItemIndex(), 2);
  clock.Advance(600);
  TypeChars(*form, u"\U0001F601");  // two key presses of one character
  EXPECT_EQ(list->ItemIndex(), 4);
  EXPECT_EQ(beeps.Count(), 0);
}

TEST(ListBox, SpaceAndTheMouseToggleChecks) {
  auto form = ListForm();
  TzelListBox* list = FiveRowList(*form);
  list->SetShowCheckBoxes(true);
  AddTexts(*list, {u"first", u"second", u"third"});
  std::vector<TzelListItem*> checked;
  list->OnItemCheckChanged = [&](TObject*, TzelListItem* item) { checked.push_back(item); };
  PressKey(*form, VK_SPACE);  // no item is current: nothing
  list->SetItemIndex(0);
  PressKey(*form, VK_SPACE);
  EXPECT_TRUE(list->Items().GetItem(0)->Checked());
  TzelListItem* second = list->Items().GetItem(1);
  ClickClient(*list, 10, 23 + 10);  // the check box of the second row
  EXPECT_TRUE(second->Checked());
  EXPECT_EQ(list->ItemIndex(), 1);
  TzelListItem* third = list->Items().GetItem(2);
  third->SetEnabled(false);
  ClickClient(*list, 10, 2 * 23 + 10);
  EXPECT_FALSE(third->Checked());
  EXPECT_EQ(list->ItemIndex(), 2);  // the click still makes it current
  ClickClient(*list, 100, 10);      // the text of the first row: no toggle
  EXPECT_TRUE(list->Items().GetItem(0)->Checked());
  EXPECT_EQ(checked, (std::vector<TzelListItem*>{list->Items().GetItem(0), second}));
}

TEST(ListBox, CopiesAllItemsOrTheCurrentOne) {
  auto form = ListForm();
  TzelListBox* list = FiveRowList(*form);
  AddTexts(*list, {u"one", u"two", u"три"});
  list->SetItemIndex(1);
  PressKey(*form, u'C', {ssCtrl});
  EXPECT_EQ(Clipboard().AsText(), u"one\r\ntwo\r\nтри\r\n");
  PressKey(*form, u'C', {ssCtrl, ssShift});
  EXPECT_EQ(Clipboard().AsText(), u"two");
}

TEST(ListBox, DeletingTheCurrentLastItemMovesToTheNewLastSilently) {
  auto form = ListForm();
  std::vector<TListEvent> events;
  TzelListBox* list = FiveRowList(*form, &events);
  AddTexts(*list, {u"a", u"b", u"c"});
  list->SetItemIndex(2);
  events.clear();
  list->DeleteSelected();
  EXPECT_EQ(list->Count(), 2);
  EXPECT_EQ(list->ItemIndex(), 1);
  EXPECT_EQ(list->Text(), u"b");
  EXPECT_TRUE(events.empty());
  list->Clear();
  EXPECT_EQ(list->ItemIndex(), -1);
}

TEST(ListBox, RowHeightFollowsATallerImageList) {
  auto form = ListForm();
  TzelListBox* list = FiveRowList(*form);
  AddTexts(*list, {u"a", u"b"});
  EXPECT_EQ(list->GetItemHeight(), 23);
  auto images = New<TImageList>(30);
  list->SetImages(images.get());
  EXPECT_EQ(list->GetItemHeight(), 34);
  EXPECT_EQ(list->ItemRect(1), Rect(0, 34, list->ClientWidth(), 68));
  auto small = New<TImageList>(16);
  list->SetImages(small.get());
  EXPECT_EQ(list->GetItemHeight(), 23);
  small.reset();  // the image list goes first
  EXPECT_EQ(list->Images(), nullptr);
  EXPECT_EQ(list->GetItemHeight(), 23);
}

TEST(ListBox, AnUpdateBlockOnAnUnselectedListSelectsTheFirstItem) {
  auto form = ListForm();
  std::vector<TListEvent> events;
  TzelListBox* list = FiveRowList(*form, &events);
  list->BeginUpdate();
  AddTexts(*list, {u"a", u"b", u"c"});
  EXPECT_EQ(list->ItemIndex(), -1);
  list->EndUpdate();
  EXPECT_EQ(list->ItemIndex(), 0);
  list->SetItemIndex(2);
  list->BeginUpdate();
  list->EndUpdate();  // a selected list keeps its item
  EXPECT_EQ(list->ItemIndex(), 2);
}

TEST(ListBox, DraggingBelowMovesOneItemPerTimerTick) {
  auto form = ListForm();
  TVirtualTimerHost clock;
  TzelListBox* list = FiveRowList(*form);
  for (int32_t i = 0; i < 30; ++i) list->Items().Add(Format(u"row %d", {i}));
  PressClient(*list, 50, 10);
  EXPECT_EQ(list->ItemIndex(), 0);
  MoveClient(*list, 50, list->ClientHeight() + 20);  // starts the timer only
  EXPECT_EQ(list->ItemIndex(), 0);
  clock.Advance(100);
  EXPECT_EQ(list->ItemIndex(), 1);
  clock.Advance(300);
  EXPECT_EQ(list->ItemIndex(), 4);
  clock.Advance(200);
  EXPECT_EQ(list->ItemIndex(), 6);
  EXPECT_EQ(list->TopIndex(), 2);
  MoveClient(*list, 50, -20);  // above: one step back at once, then one a tick
  EXPECT_EQ(list->ItemIndex(), 5);
  clock.Advance(100);
  EXPECT_EQ(list->ItemIndex(), 4);
  ReleaseClient(*list, 50, -20);
  clock.Advance(1000);
  EXPECT_EQ(list->ItemIndex(), 4);
}

TEST(ListBox, PaintsTheVisibleRowsOnly) {
  auto form = ListForm();
  TzelListBox* list = FiveRowList(*form);
  list->BeginUpdate();
  for (int32_t i = 0; i < 100000; ++i) list->Items().Add(Format(u"item %d", {i}));
  list->EndUpdate();
  list->SetItemIndex(99999);
  EXPECT_EQ(list->TopIndex(), 99995);
  TRecordingCanvas canvas(220, 140);
  list->PaintTo(canvas, 0, 0);
  std::vector<String> texts;
  for (const String& line : canvas.Log())
    if (line.starts_with(u"Text(")) texts.push_back(line.substr(0, line.find(u",Tahoma")));
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_NE(texts[0].find(u"\"item 99995\""), String::npos);
  EXPECT_NE(texts[4].find(u"\"item 99999\""), String::npos);
  // the focused current row on the highlight colour
  EXPECT_NE(canvas.LogText().find(Format(u"$%.8X", {static_cast<int32_t>(ColorToRGB(clHighlight))})),
            String::npos);
}

TEST(ListBox, HugeTextsAndMovingItems) {
  auto form = ListForm();
  TzelListBox* list = FiveRowList(*form);
  const String huge(1000000, u'x');
  list->Items().Add(huge);
  list->Items().Add(u"b");
  list->Items().Add(u"c");
  list->SetItemIndex(0);
  TRecordingCanvas canvas(220, 140);
  list->PaintTo(canvas, 0, 0);
  TVirtualTimerHost clock;
  TypeChars(*form, u"xx");  // the search compares only the typed length
  EXPECT_EQ(list->ItemIndex(), 0);
  EXPECT_TRUE(list->MoveDown());
  EXPECT_EQ(list->ItemIndex(), 1);
  EXPECT_EQ(list->Items().GetItem(1)->Text().size(), huge.size());
  list->MoveLast();
  EXPECT_EQ(list->ItemIndex(), 2);
  EXPECT_FALSE(list->MoveDown());
  list->MoveFirst();
  EXPECT_EQ(list->ItemIndex(), 0);
  EXPECT_FALSE(list->MoveUp());
  EXPECT_TRUE(list->Locate(u"c", false));
  EXPECT_EQ(list->Text(), u"c");
  EXPECT_FALSE(list->Locate(u"C", true));  // case kept
}

TEST(ListBox, FreedInsideItsOwnEvents) {
  auto form = ListForm();
  Owned<TzelListBox> list = New<TzelListBox>();
  list->SetParent(form.get());
  list->SetBounds(10, 10, 200, 119);
  list->SetShowCheckBoxes(true);
  AddTexts(*list, {u"a", u"b", u"c"});
  list->SetFocus();
  ProcessPending();
  list->OnIndexChanged = [&](TObject*, int32_t, int32_t) { list.reset(); };
  PressKey(*form, VK_DOWN);
  EXPECT_EQ(list, nullptr);

  list = New<TzelListBox>();
  list->SetParent(form.get());
  list->SetBounds(10, 10, 200, 119);
  list->SetShowCheckBoxes(true);
  AddTexts(*list, {u"a", u"b", u"c"});
  ProcessPending();
  list->OnItemCheckChanged = [&](TObject*, TzelListItem*) { list.reset(); };
  TzelListBox* raw = list.get();
  ClickClient(*raw, 10, 23 + 10);
  EXPECT_EQ(list, nullptr);
}

TEST(ListBox, ReleasedObjectsGoLaterOrWithTheList) {
  auto form = ListForm();
  TzelListBox* list = FiveRowList(*form);
  auto first = New<TzelListItems>();
  const TWeakRef<TzelListItems> firstAlive(first.get());
  list->ReleaseObject(std::move(first));
  EXPECT_TRUE(firstAlive);
  ProcessPending();
  EXPECT_FALSE(firstAlive);
  auto second = New<TzelListItems>();
  const TWeakRef<TzelListItems> secondAlive(second.get());
  list->ReleaseObject(std::move(second));
  PostMessage(list->Handle(), WM_ZEL_RELEASEOBJECT, 12345);  // an unknown token: nothing
  form.reset();
  EXPECT_FALSE(secondAlive);
  ProcessPending();
}

TEST(ListBox, ItemListsLookUpAndOwnData) {
  auto form = ListForm();
  TzelListBox* list = FiveRowList(*form);
  TzelListItems& items = list->Items();
  items.Add(u"Alpha", u"first", 7);
  items.Add(u"Beta", u"Second", 8);
  EXPECT_EQ(items.IndexOfName(u"SECOND"), 1);
  EXPECT_EQ(items.IndexOfText(u"beta"), -1);
  EXPECT_EQ(items.ByTag(7)->Text(), u"Alpha");
  items.SetChecked(u"first", true);
  EXPECT_TRUE(items.GetItem(0)->Checked());
  list->SetSelectedTag(8);
  EXPECT_EQ(list->SelectedName(), u"Second");
  list->SetOwnsObjects(true);
  auto data = New<TzelListItems>();
  const TWeakRef<TzelListItems> dataAlive(data.get());
  items.GetItem(0)->SetData(data.release());  // the list box owns it now (OwnsObjects)
  items.Delete(0);
  EXPECT_FALSE(dataAlive);
  EXPECT_EQ(list->ItemIndex(), 0);  // the current index stays in range
  auto copy = New<TzelListItems>();
  copy->Assign(items);
  EXPECT_EQ(copy->Count(), 1);
  EXPECT_EQ(copy->GetItem(0)->Name(), u"Second");
  EXPECT_EQ(copy->GetItem(0)->ListBox(), nullptr);
  auto kept = New<TzelListItems>();
  const TWeakRef<TzelListItems> keptAlive(kept.get());
  items.GetItem(0)->SetData(kept.release());  // freed with the list box
  form.reset();
  EXPECT_FALSE(keptAlive);
}

TEST(ListBox, WithoutAnItemList) {
  auto form = ListForm();
  auto* list = NewComponent<TzelCustomListBox>(*form);
  list->SetParent(form.get());
  list->SetBounds(10, 10, 200, 119);
  list->SetFocus();
  ProcessPending();
  for (uint16_t key : {VK_DOWN, VK_END, VK_SPACE, VK_F2}) PressKey(*form, key);
  PressKey(*form, u'C', {ssCtrl});
  EXPECT_EQ(Clipboard().AsText(), u"");
  TypeChars(*form, u"ab");
  list->CheckAll();
  list->Clear();
  EXPECT_EQ(list->ItemIndex(), -1);
  auto items = New<TzelListItems>();
  items->Add(u"shown");
  list->SetItems(items.get());
  PressKey(*form, VK_DOWN);
  EXPECT_EQ(list->Text(), u"shown");
  list->SetItems(nullptr);
  EXPECT_EQ(items->ListBox(), nullptr);
  EXPECT_EQ(list->Count(), 0);
  list->SetItems(items.get());
  items.reset();  // the shown list goes first
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->ItemIndex(), -1);
  PressKey(*form, VK_UP);
  TRecordingCanvas canvas(220, 140);
  list->PaintTo(canvas, 0, 0);
}
