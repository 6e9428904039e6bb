/*
 * Implements an owner-drawn list box whose rows are TzelListItem objects held in a TzelListItems
 * collection. The collection and the control point at each other. The collection's Notify tells
 * the control about added and removed items, so it can refresh rows, free owned data and keep the
 * current index in range; ItemsGone tells it when the collection itself ends. The control tracks
 * the current row (FItemIndex), the hovered row (FOverIndex) and the top row, and finds rows by
 * summing per-item heights from the top row. Keys, type-ahead search, clicks and drag
 * auto-scrolling all select through ChangeItemIndex, which fires the deselect, select and
 * index-changed callbacks and checks after each that the control still exists.
 */
#include "controls/edits/zelListBox.h"

#include <algorithm>

#include "platform/MainQueue.h"
#include "platform/Threads.h"
#include "ui/Clipboard.h"
#include "ui/ScrollBars.h"
#include "ui/WidgetSet.h"

namespace vantrel {

namespace {

bool RectsMeet(const TRect& a, const TRect& b) {
  TRect out;
  return IntersectRect(out, a, b);
}

bool IsHighSurrogateUnit(Char c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogateUnit(Char c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

// ---- TzelListItem -------------------------------------------------------------------------------

TzelListItem::TzelListItem(TzelListItems* items, const String& text, const String& name, TObject* data,
                           int32_t imageIndex, bool checked, int64_t tag)
    : TzelPaintNode(nullptr, text, name, data, imageIndex, checked, tag), FItems(items) {}

TzelListItem::~TzelListItem() = default;

TzelListItem* TzelListItem::Create(TzelListItems& items, const String& text, const String& name,
                                   TObject* data, int32_t imageIndex, bool checked, int64_t tag) {
  return items.Add(New<TzelListItem>(&items, text, name, data, imageIndex, checked, tag));
}

TzelListItem* TzelListItem::Create(TzelListItems& items, const String& text, int64_t tag) {
  return Create(items, text, String(), nullptr, -1, false, tag);
}

// Null while the item is in no collection, or its collection has no list box; the getters below
// then fall back to the item's own values.
TzelCustomListBox* TzelListItem::ListBox() const { return FItems ? FItems->ListBox() : nullptr; }

void TzelListItem::SetItemImages(TImageList* value) {
  if (value == FItemImages.Get()) return;
  FItemImages = value;
  Refresh(false);
}

// An item outside any collection counts as updating, so it never asks for a repaint.
bool TzelListItem::IsUpdating() { return !FItems || FItems->IsUpdating(); }

bool TzelListItem::IsRightToLeft() {
  TzelCustomListBox* box = ListBox();
  return box && box->UseRightToLeftAlignment();
}

// The item's own image list wins over the list box's.
TImageList* TzelListItem::GetImages() {
  if (TImageList* own = FItemImages.Get()) return own;
  TzelCustomListBox* box = ListBox();
  return box ? box->Images() : nullptr;
}

bool TzelListItem::ShowCheckBox() {
  TzelCustomListBox* box = ListBox();
  return box && box->ShowCheckBoxes();
}

// 23 is the row height used while no list box is attached.
int32_t TzelListItem::GetItemHeight() {
  TzelCustomListBox* box = ListBox();
  return box ? box->GetItemHeight() : 23;
}

TColor TzelListItem::GetColor() {
  TzelCustomListBox* box = ListBox();
  return box ? box->Color() : TzelPaintNode::Color();
}

String TzelListItem::GetDisplayText() { return TzelPaintNode::GetText(); }

TColor TzelListItem::GetFontColor() {
  TzelCustomListBox* box = ListBox();
  return box ? box->Font().Color() : TzelPaintNode::GetTextColor();
}

// With all set the whole control is repainted; otherwise only this item's row, and only if it is
// visible (see RefreshItem).
void TzelListItem::DoRefresh(bool all) {
  TzelCustomListBox* box = ListBox();
  if (!box) return;
  if (all)
    box->Invalidate();
  else
    box->RefreshItem(this);
}

// ---- TzelListItems ------------------------------------------------------------------------------

TzelListItems::TzelListItems() : Base(true) {}
TzelListItems::~TzelListItems() = default;

// The list box is told before the base tears the items down. It drops its pointer and index state,
// so it never reaches freed items.
void TzelListItems::BeforeDestruction() noexcept {
  if (FListBox) FListBox->ItemsGone(this);
  FListBox = nullptr;
  Base::BeforeDestruction();
}

// The pointer is read before the move hands the item to the base collection.
TzelListItem* TzelListItems::Add(Owned<TzelListItem> item) {
  TzelListItem* raw = item.get();
  Base::Add(std::move(item));
  return raw;
}

TzelListItem* TzelListItems::Add(const String& text, const String& name, int64_t tag, TObject* data,
                                 int32_t imageIndex) {
  // FItemClass, when set, creates the item, so a subclass of TzelListItem can be made here.
  Owned<TzelListItem> item = FItemClass ? FItemClass(*this) : New<TzelListItem>(this);
  item->SetText(text);
  item->SetName(name);
  item->SetTag(tag);
  item->SetData(data);
  item->SetImageIndex(imageIndex);
  return Add(std::move(item));
}

// Each string becomes both the text and the name of a new item, with its object as data. The
// result is the new count.
int32_t TzelListItems::Add(const TStrings& list) {
  for (int32_t i = 0; i < list.Count(); ++i)
    Add(New<TzelListItem>(this, list.Strings(i), list.Strings(i), list.Objects(i)));
  return Count();
}

// Returns the new item's index.
int32_t TzelListItems::Add(TzelListItemClass itemClass) {
  Owned<TzelListItem> item = itemClass ? itemClass(*this) : New<TzelListItem>(this);
  TzelListItem* raw = Add(std::move(item));
  return IndexOf(raw);
}

TzelListItem* TzelListItems::ByText(const String& text) const {
  const int32_t i = IndexOfText(text);
  return i < 0 ? nullptr : GetItem(i);
}

TzelListItem* TzelListItems::ByName(const String& name) const {
  const int32_t i = IndexOfName(name);
  return i < 0 ? nullptr : GetItem(i);
}

TzelListItem* TzelListItems::ByTag(int64_t tag) const {
  const int32_t i = IndexOfTag(tag);
  return i < 0 ? nullptr : GetItem(i);
}

TzelListItem* TzelListItems::ByData(const TObject* data) const {
  const int32_t i = IndexOfData(data);
  return i < 0 ? nullptr : GetItem(i);
}

// An exact, case-sensitive match; the first matching item wins, and -1 means none. IndexOfName
// compares with AnsiSameText and ignores case.
int32_t TzelListItems::IndexOfText(const String& text) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (GetItem(i)->Text() == text) return i;
  return -1;
}

int32_t TzelListItems::IndexOfName(const String& name) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (AnsiSameText(GetItem(i)->Name(), name)) return i;
  return -1;
}

int32_t TzelListItems::IndexOfTag(int64_t tag) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (GetItem(i)->Tag() == tag) return i;
  return -1;
}

int32_t TzelListItems::IndexOfData(const TObject* data) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (GetItem(i)->Data() == data) return i;
  return -1;
}

// Only the first item found is changed; no match does nothing.
void TzelListItems::SetChecked(const String& name, bool value) {
  if (TzelListItem* item = ByName(name)) item->SetChecked(value);
}

void TzelListItems::SetChecked(int64_t tag, bool value) {
  if (TzelListItem* item = ByTag(tag)) item->SetChecked(value);
}

void TzelListItems::SetChecked(const TObject* data, bool value) {
  if (TzelListItem* item = ByData(data)) item->SetChecked(value);
}

// The items are appended after the existing ones. Text, name, tag, data and image index are
// copied, but not the checked state, and the new item points at the same data object.
void TzelListItems::Assign(const TzelListItems& source) {
  if (&source == this) return;
  const int32_t count = source.Count();  // only the items there before
  for (int32_t i = 0; i < count; ++i) {
    const TzelListItem* from = source.GetItem(i);
    Add(from->Text(), from->Name(), from->Tag(), from->Data(), from->ImageIndex());
  }
}

// IsUpdating is true when there is no list box, so FListBox is never null here.
void TzelListItems::Changed() {
  if (!IsUpdating()) FListBox->ItemsChanged();
}

void TzelListItems::RefreshItem(TzelListItem* item) {
  if (!IsUpdating()) FListBox->RefreshItem(item);
}

bool TzelListItems::IsUpdating() const { return !FListBox || FListBox->IsUpdating(); }

// An added item gets its back pointer to this collection. On removal the list box hears of it
// first, while the item still lives, so it can free owned data. An extracted item survives and
// loses its back pointer. After the base has handled the change, the list box updates its scroll
// bars; on removal it clamps its index first.
void TzelListItems::Notify(TzelListItem* item, TCollectionNotification action) {
  switch (action) {
    case cnAdded: item->FItems = this; break;
    case cnRemoved:
    case cnExtracted:
      if (FListBox) FListBox->ItemRemoved(item);
      if (action == cnExtracted) item->FItems = nullptr;
      break;
    default: break;
  }
  Base::Notify(item, action);  // frees a removed item
  if (action == cnAdded) {
    Changed();
    RefreshItem(item);
  } else if (action == cnRemoved || action == cnExtracted) {
    // Keeps FItemIndex below the new count without firing any event.
    if (FListBox) FListBox->KeepIndexInRange();
    Changed();
  }
}

// ---- TzelCustomListBox --------------------------------------------------------------------------

TzelCustomListBox::TzelCustomListBox() {
  SetScrollBars(ssVertical);
  SetTabStop(true);
  SetColor(0xFFFFFF);
  SetBounds(Left(), Top(), 120, 200);
  FColumns = New<TzelPaintColumns>();
  // The link calls ImagesChanged whenever the registered image list changes.
  FImageChangeLink.OnChange = [this](TObject* sender) { ImagesChanged(sender); };
}

TzelCustomListBox::~TzelCustomListBox() = default;

// CreateItems is virtual. Calling it here rather than in the constructor lets a subclass's
// override run.
void TzelCustomListBox::AfterConstruction() {
  TzelCustomScrollControl::AfterConstruction();
  FOwnedItems = CreateItems();
  FItems = FOwnedItems.get();
  if (FItems) FItems->FListBox = this;
}

// With FOwnsObjects each item's data is freed, and its pointer is cleared first. The collection is
// detached (FListBox null) before FreeItems, so its removal notifications no longer reach this
// control. Objects still waiting in FReleased are freed here as well.
void TzelCustomListBox::BeforeDestruction() noexcept {
  StopScrollTimer();
  if (TImageList* images = FImages.Get()) images->UnRegisterChanges(FImageChangeLink);
  FImages = nullptr;
  if (FItems) FItems->FListBox = nullptr;
  if (FOwnedItems && FOwnsObjects)
    for (TzelListItem* item : *FOwnedItems) {
      TObject* data = item->Data();
      item->SetData(nullptr);
      FreeObject(data);
    }
  if (FOwnedItems) {
    FItems = nullptr;
    FreeItems(FOwnedItems);
  }
  FItems = nullptr;
  FReleased.clear();
  TzelCustomScrollControl::BeforeDestruction();
}

// Attaches a collection this control does not own; the previous one is detached but not freed. The
// hover row is reset, and the current index is clamped to the new count without events.
void TzelCustomListBox::SetItems(TzelListItems* items) {
  if (items == FItems) return;
  if (FItems) FItems->FListBox = nullptr;
  FItems = items;
  if (FItems) FItems->FListBox = this;
  FOverIndex = -1;
  if (FItemIndex >= Count()) FItemIndex = Count() - 1;
  SetTopIndex(TopIndex());
  UpdateScrollBars();
  Invalidate();
}

// At design time no items are loaded. LoadItems runs inside one update batch; after it the first
// item is selected if none is.
void TzelCustomListBox::Loaded() {
  TzelCustomScrollControl::Loaded();
  if (IsDesigning(this)) return;
  BeginUpdate();
  LoadItems();
  EndUpdate();
  if (Count() > 0 && FItemIndex < 0) SetItemIndex(0);
}

// ---- the current item -------------------------------------------------------------------------

void TzelCustomListBox::SetItemIndex(int32_t value) {
  // Index-changed events fire only when there are items and no update batch is running.
  const bool confirm = Count() > 0 && FItems && !FItems->IsUpdating();
  ChangeItemIndex(value, false, confirm);
}

// Clamps value. At or past Count it becomes the last row. Below 0 it becomes 0 when correct is set
// and the list has items. Anything below -1 becomes -1. With 5 items, 7 gives 4, and -3 gives 0
// with correct or -1 without; with no items every value ends at -1. Returns false when nothing
// changed or a callback destroyed the control.
bool TzelCustomListBox::ChangeItemIndex(int32_t value, bool correct, bool confirm) {
  if (value == FItemIndex) return false;
  const int32_t count = Count();
  int32_t v = value;
  if (v >= count) v = count - 1;
  if (correct && v < 0 && count > 0)
    v = 0;
  else if (v < -1)
    v = -1;
  if (v == FItemIndex) return false;
  const int32_t old = FItemIndex;
  // Deselecting, scrolling, selecting and the event handlers can all destroy the control, so alive
  // is checked after each one before members are touched.
  const TWeakRef<TzelCustomListBox> alive(this);
  if (old >= 0 && old < count) FItems->GetItem(old)->DoDeselect();
  if (!alive) return false;
  FItemIndex = v;
  // The old row is invalidated where it sits under the current top index; the new row is
  // invalidated after ScrollInView has moved the top index.
  DoInvalidateRect(ItemRect(old));
  ScrollInView(v);
  if (!alive) return false;
  DoInvalidateRect(ItemRect(v));
  if (v >= 0) FItems->GetItem(v)->DoSelect();
  if (!alive) return false;
  if (confirm && !IsDesigning(this)) {
    if (OnIndexChanged) OnIndexChanged(this, old, v);
    // IndexChanged, the virtual hook, runs after the event handler, and only if the handler left
    // the control alive.
    if (alive) IndexChanged(old, v);
  }
  return true;
}

// A row above the top becomes the top, and a row below the page becomes the last full row. With
// top 10, 8 rows a page and index 20, the top becomes 13. When no whole row fits the page, the row
// itself becomes the top.
void TzelCustomListBox::ScrollInView(int32_t index) {
  if (index < 0) return;
  const int32_t page = GetPageRows();
  if (index < TopIndex())
    SetTopIndex(index);
  else if (page <= 0)
    SetTopIndex(index);
  else if (index >= TopIndex() + page)
    SetTopIndex(index - page + 1);
}

TzelListItem* TzelCustomListBox::Selected() const {
  if (!FItems || FItemIndex < 0 || FItemIndex >= FItems->Count()) return nullptr;
  return FItems->GetItem(FItemIndex);
}

TObject* TzelCustomListBox::SelectedData() const {
  const TzelListItem* item = Selected();
  return item ? item->Data() : nullptr;
}

String TzelCustomListBox::SelectedText() const {
  const TzelListItem* item = Selected();
  return item ? item->Text() : String();
}

String TzelCustomListBox::SelectedName() const {
  const TzelListItem* item = Selected();
  return item ? item->Name() : String();
}

int64_t TzelCustomListBox::SelectedTag() const {
  const TzelListItem* item = Selected();
  return item ? item->Tag() : 0;
}

// A tag no item has gives index -1, which clears the selection.
void TzelCustomListBox::SetSelectedTag(int64_t value) {
  if (FItems) SetItemIndex(FItems->IndexOfTag(value));
}

// ---- geometry ----------------------------------------------------------------------------------

int32_t TzelCustomListBox::GetItemHeight() {
  // A row is at least 4 pixels taller than the images: FItemHeight 18 with 16-pixel images gives
  // 20.
  int32_t height = FItemHeight;
  if (TImageList* images = FImages.Get()) height = std::max(height, images->Height() + 4);
  return height;
}

void TzelCustomListBox::SetItemHeight(int32_t value) {
  // Negative heights are ignored; GetItemHeight may still raise the stored value.
  if (value == FItemHeight || value < 0) return;
  FItemHeight = value;
  UpdateScrollBars();
  Invalidate();
}

TRect TzelCustomListBox::GetScrollRect() {
  TRect r = TzelCustomScrollControl::GetScrollRect();
  // The header band is taken off the top, but never past the bottom.
  if (FShowHeader) r.Top = std::min(r.Bottom, r.Top + GetHeaderHeight());
  return r;
}

TRect TzelCustomListBox::GetHeaderRect() {
  const TRect r = TzelCustomScrollControl::GetScrollRect();
  return Rect(r.Left, r.Top, r.Right, r.Top + GetHeaderHeight());
}

// Uses the uniform row height, not per-item heights; a zero height gives 0 rows.
int32_t TzelCustomListBox::RowsInHeight(int32_t height) {
  const int32_t row = GetItemHeight();
  return row <= 0 ? 0 : height / row;
}

// Walks from the top index and adds each item's own height, so rows may differ in height. An index
// above the top, past Count or below the visible area gives an empty rectangle. Each step is at
// least 1 pixel, so the walk always reaches the bottom of the view.
TRect TzelCustomListBox::ItemRect(int32_t index) {
  if (index < TopIndex() || index >= Count()) return {};
  const TRect sr = GetScrollRect();
  int32_t top = sr.Top;
  for (int32_t i = TopIndex(); i < Count() && top < sr.Bottom; ++i) {
    const int32_t h = FItems->GetItem(i)->GetItemHeight();
    if (i == index) return Rect(sr.Left, top, sr.Right, top + h);
    top += std::max(h, 1);
  }
  return {};
}

// Only y matters. The result is the row whose band holds y, or null (index -1) above the scroll
// rectangle or below the last visible row.
TzelListItem* TzelCustomListBox::ItemAt(int32_t y, int32_t* index) {
  if (index) *index = -1;
  const TRect sr = GetScrollRect();
  if (y < sr.Top) return nullptr;
  int32_t top = sr.Top;
  for (int32_t i = TopIndex(); i < Count() && top < sr.Bottom; ++i) {
    TzelListItem* item = FItems->GetItem(i);
    const int32_t h = std::max(item->GetItemHeight(), 1);
    if (y < top + h) {
      if (index) *index = i;
      return item;
    }
    top += h;
  }
  return nullptr;
}

// Invalidates the item's row only when it is visible. During an update, without a handle or
// without items, nothing happens.
void TzelCustomListBox::RefreshItem(const TzelListItem* item) {
  if (!item || IsUpdating() || !HandleAllocated() || !FItems) return;
  const TRect sr = GetScrollRect();
  int32_t top = sr.Top;
  for (int32_t i = TopIndex(); i < Count() && top < sr.Bottom; ++i) {
    TzelListItem* at = FItems->GetItem(i);
    const int32_t h = std::max(at->GetItemHeight(), 1);
    if (at == item) {
      DoInvalidateRect(Rect(sr.Left, top, sr.Right, top + h));
      return;
    }
    top += h;
  }
}

// Moves the pixels already shown by delta rows of the uniform height and lets ScrollWindowEx
// invalidate the uncovered strip. A move of a whole view or more just invalidates the view. The
// product is formed in 64 bits so a large delta cannot overflow; delta 3 at 20 pixels moves 60.
void TzelCustomListBox::TopIndexChanged(int32_t delta) {
  if (!HandleAllocated() || IsUpdating()) return;
  const TRect r = GetScrollRect();
  const int64_t dy = int64_t{delta} * GetItemHeight();
  if (dy >= r.Height() || -dy >= r.Height()) {
    InvalidateRect(&r);
    return;
  }
  ScrollWindowEx(*this, 0, static_cast<int32_t>(dy), &r, &r, SW_INVALIDATE | SW_SCROLLCHILDREN);
}

void TzelCustomListBox::UpdateStateChanged(bool updating) {
  // When a batch ends with items but no current row, the first row is selected.
  if (!updating && Count() > 0 && FItemIndex == -1) SetItemIndex(0);
  TzelCustomScrollControl::UpdateStateChanged(updating);
}

void TzelCustomListBox::ItemsChanged() { UpdateScrollBars(); }

// Called while the item still lives. With FOwnsObjects its data object is freed, and the pointer
// is cleared first so the item never holds a freed object.
void TzelCustomListBox::ItemRemoved(TzelListItem* item) {
  (void)item;
  FOverIndex = -1;
  if (FOwnsObjects && item->Data()) {
    TObject* data = item->Data();
    item->SetData(nullptr);
    FreeObject(data);
  }
}

// Only the attached collection counts. Its end leaves the control with no items and no current or
// hovered row.
void TzelCustomListBox::ItemsGone(TzelListItems* items) noexcept {
  if (items != FItems) return;
  FItems = nullptr;
  FItemIndex = -1;
  FOverIndex = -1;
  if (!Destroying() && HandleAllocated()) Invalidate();
}

// Clamps only the top end of the range, and fires no event.
void TzelCustomListBox::KeepIndexInRange() {
  if (FItemIndex >= Count()) FItemIndex = Count() - 1;
}

void TzelCustomListBox::DoChanged() {
  if (OnChanged) OnChanged(this);
}

// ---- settings ----------------------------------------------------------------------------------

void TzelCustomListBox::SetImages(TImageList* value) {
  // Changes to the new list reach ImagesChanged through the link. Row height depends on the image
  // height, so the scroll bars are recomputed.
  TImageList* old = FImages.Get();
  if (value == old) return;
  if (old) old->UnRegisterChanges(FImageChangeLink);
  FImages = value;
  if (value) value->RegisterChanges(FImageChangeLink);
  ImagesChanged(value);
}

void TzelCustomListBox::ImagesChanged(TObject*) {
  UpdateScrollBars();
  if (!IsUpdating()) Invalidate();
}

void TzelCustomListBox::SetShowCheckBoxes(bool value) {
  if (value == FShowCheckBoxes) return;
  FShowCheckBoxes = value;
  if (!IsUpdating()) Invalidate();
}

void TzelCustomListBox::SetShowHeader(bool value) {
  if (value == FShowHeader) return;
  FShowHeader = value;
  UpdateScrollBars();
  if (!IsUpdating()) Invalidate();
}

void TzelCustomListBox::SetAlwaysSelect(bool value) {
  if (value == FAlwaysSelect) return;
  FAlwaysSelect = value;
  // Only the current row is repainted.
  DoInvalidateRect(ItemRect(FItemIndex));
}

void TzelCustomListBox::InvalidateNoneClient() { Perform(CM_BORDERCHANGED); }

void TzelCustomListBox::CreateParams(TCreateParams& params) {
  TzelCustomScrollControl::CreateParams(params);
  // CS_DBLCLKS makes the window receive double clicks, which DblClick relies on.
  params.Style |= WS_TABSTOP;
  params.WindowClassStyle |= CS_DBLCLKS;
}

void TzelCustomListBox::ChangeScale(int32_t multiplier, int32_t divisor, bool isDpiChange) {
  TzelCustomScrollControl::ChangeScale(multiplier, divisor, isDpiChange);
  // The effective row height is scaled and stored: with multiplier 144 and divisor 96, 20 becomes
  // 30.
  if (divisor != 0) SetItemHeight(MulDiv(GetItemHeight(), multiplier, divisor));
}

// ---- list operations ---------------------------------------------------------------------------

void TzelCustomListBox::Clear() {
  // This runs inside a batch, so the removal notifications repaint nothing. The current index is
  // set to -1 without events.
  if (!FItems) return;
  BeginUpdate();
  FItems->Clear();
  FItemIndex = -1;
  SetTopIndex(0);
  EndUpdate();
}

// The row after the deleted one takes its place under the same index, and no index-changed event
// fires.
void TzelCustomListBox::DeleteSelected() {
  if (!Selected()) return;
  FItems->Delete(FItemIndex);
  if (FItemIndex >= Count()) FItemIndex = Count() - 1;  // the removal keeps it in range already
  SetTopIndex(TopIndex());
  Invalidate();
}

// The items swap places and the current index follows the moved item, firing the index-changed
// events. Returns false at the first row or when nothing is selected.
bool TzelCustomListBox::MoveUp() {
  if (!Selected() || FItemIndex == 0) return false;
  FItems->Exchange(FItemIndex, FItemIndex - 1);
  Invalidate();
  ChangeItemIndex(FItemIndex - 1, false, true);
  return true;
}

bool TzelCustomListBox::MoveDown() {
  if (!Selected() || FItemIndex >= Count() - 1) return false;
  FItems->Exchange(FItemIndex, FItemIndex + 1);
  Invalidate();
  ChangeItemIndex(FItemIndex + 1, false, true);
  return true;
}

void TzelCustomListBox::MoveFirst() {
  // Moves the current item to the front and follows it; MoveLast does the same at the end.
  if (!Selected() || FItemIndex <= 0) return;
  FItems->Move(FItemIndex, 0);
  Invalidate();
  ChangeItemIndex(0, false, true);
}

void TzelCustomListBox::MoveLast() {
  if (!Selected() || FItemIndex >= Count() - 1) return;
  FItems->Move(FItemIndex, Count() - 1);
  Invalidate();
  ChangeItemIndex(Count() - 1, false, true);
}

void TzelCustomListBox::CheckAll() {
  if (!FItems) return;
  // The batch holds back the row refresh for each item.
  BeginUpdate();
  for (TzelListItem* item : *FItems) item->SetChecked(true);
  EndUpdate();
}

void TzelCustomListBox::UnCheckAll() {
  if (!FItems) return;
  BeginUpdate();
  for (TzelListItem* item : *FItems) item->SetChecked(false);
  EndUpdate();
}

void TzelCustomListBox::InverseCheckAll() {
  if (!FItems) return;
  BeginUpdate();
  for (TzelListItem* item : *FItems) item->SetChecked(!item->Checked());
  EndUpdate();
}

// A case-sensitive substring search that starts after the current row. If that finds nothing, it
// retries once from the first row, so a match above the current row is still found.
bool TzelCustomListBox::Locate(const String& text, bool fromFirst) {
  const int32_t start = fromFirst ? 0 : FItemIndex + 1;
  for (int32_t i = std::max(start, 0); i < Count(); ++i)
    if (FItems->GetItem(i)->Text().find(text) != String::npos) {
      SetItemIndex(i);
      return true;
    }
  if (!fromFirst) return Locate(text, true);
  return false;
}

// ---- keys ----------------------------------------------------------------------------------------

void TzelCustomListBox::PageUp() { ChangeItemIndex(FItemIndex - std::max(GetPageRows(), 1), true, true); }

// A page moves at least one row. With correct set, page up stops at row 0 instead of clearing the
// selection.
void TzelCustomListBox::PageDown() { ChangeItemIndex(FItemIndex + std::max(GetPageRows(), 1), true, true); }

// Navigation keys act only without Shift, Ctrl and Alt. Ctrl+C copies every item's text;
// Ctrl+Shift+C copies only the selected text. A handled key is set to 0 so later handlers ignore
// it.
bool TzelCustomListBox::ProcessKey(uint16_t& key, TShiftState shift) {
  const bool ctrl = shift.Contains(ssCtrl);
  const bool plain = !shift.Contains(ssShift) && !ctrl && !shift.Contains(ssAlt);
  bool handled = true;
  if (plain) {
    switch (key) {
      case VK_PRIOR: PageUp(); break;
      case VK_NEXT: PageDown(); break;
      case VK_HOME: ChangeItemIndex(0, true, true); break;
      case VK_END: ChangeItemIndex(Count() - 1, true, true); break;
      case VK_UP: ChangeItemIndex(FItemIndex - 1, true, true); break;
      case VK_DOWN: ChangeItemIndex(FItemIndex + 1, true, true); break;
      default: handled = false; break;
    }
  } else if (ctrl && key == u'C' && !shift.Contains(ssAlt)) {
    CopyToClipboard(!shift.Contains(ssShift));
  } else {
    handled = false;
  }
  if (handled) key = 0;
  return handled;
}

// Each item's text goes on its own line.
void TzelCustomListBox::CopyToClipboard(bool all) {
  if (!all) {
    Clipboard().SetAsText(SelectedText());
    return;
  }
  Scoped<TzelBuffer> buffer;
  if (FItems)
    for (TzelListItem* item : *FItems) buffer.Writeln(item->Text());
  Clipboard().SetAsText(buffer.AsString());
}

// A key press ends any mouse drag by releasing capture. For unhandled keys, Space toggles the
// selected item's check box through ItemClick, F2 starts editing, and anything else goes to the
// selected item. The base handler runs unless the control was destroyed.
void TzelCustomListBox::KeyDown(uint16_t& key, TShiftState shift) {
  if (MouseCapture()) ReleaseCapture();
  const TWeakRef<TzelCustomListBox> alive(this);
  if (!ProcessKey(key, shift)) {
    if (key == VK_SPACE && FShowCheckBoxes && Selected()) {
      // ItemClick returns false when the control is gone.
      if (!ItemClick(Selected(), FItemIndex, thsCheckBox)) return;
    } else if (key == VK_F2) {
      DoEditItem();
    } else if (TzelListItem* item = Selected()) {
      item->KeyDown(key, shift);
    }
  }
  if (alive) TzelCustomScrollControl::KeyDown(key, shift);
}

// Control characters, or any key in an empty list, drop a waiting surrogate half and go to the
// base handler. A high surrogate is held until its low half arrives.
void TzelCustomListBox::KeyPress(Char& key) {
  if (Count() == 0 || key < 32) {
    FFindHighSurrogate = 0;
    TzelCustomScrollControl::KeyPress(key);
    return;
  }
  if (IsHighSurrogateUnit(key)) {  // waits for the second half of the character
    FFindHighSurrogate = key;
    return;
  }
  TypeAhead(key);
}

// A key typed within kListFindDelayMs of the last one extends the search text; otherwise the
// search starts over. A new one-character search starts after the current row, so repeating a
// letter cycles. An extended search starts at the current row, so that row can keep matching. With
// "apple", "avocado" and "banana", and apple current, "a" selects avocado. A quick second "a"
// makes "aa", which fails, so "a" alone is searched from row 2 and wraps round to apple.
void TzelCustomListBox::TypeAhead(Char key) {
  String typed;
  if (FFindHighSurrogate && IsLowSurrogateUnit(key)) typed += FFindHighSurrogate;
  FFindHighSurrogate = 0;
  typed += key;
  const uint64_t now = GetTickCount64();
  if (!FFindText.empty() && now - FFindTick <= kListFindDelayMs)
    FFindText += typed;
  else
    FFindText = typed;
  // A search text that is a lone space goes to the base handler instead and does not renew the
  // timestamp.
  if (FFindText == u" ") {
    Char space = key;
    TzelCustomScrollControl::KeyPress(space);
    return;
  }
  FFindTick = now;
  const bool single = FFindText == typed;
  if (FindText(FFindText, single ? FItemIndex + 1 : FItemIndex)) return;
  if (!single) {
    FFindText = typed;
    if (FindText(FFindText, FItemIndex + 1)) return;
  }
  MessageBeep(MB_OK);
}

// A case-insensitive prefix match counted in UTF-16 units. It starts at from, clamped into the
// list, and wraps round once.
bool TzelCustomListBox::FindText(const String& text, int32_t from) {
  const int32_t count = Count();
  if (count == 0) return false;
  const int32_t start = std::clamp(from, 0, count - 1);
  const String wanted = AnsiLowerCase(text);
  const size_t length = text.size();
  int32_t i = start;
  do {
    const String& itemText = FItems->GetItem(i)->Text();
    if (itemText.size() >= length && AnsiLowerCase(StringView(itemText).substr(0, length)) == wanted) {
      SetItemIndex(i);
      return true;
    }
    i = i + 1 < count ? i + 1 : 0;
  } while (i != start);
  return false;
}

// ---- mouse ---------------------------------------------------------------------------------------

bool TzelCustomListBox::ItemClick(TzelListItem* item, int32_t index, TPaintNodeHitTest hit) {
  // A hit on an enabled item's check box toggles it and fires DoItemCheckChanged and
  // OnItemCheckChanged. Then the row is selected, and DoItemClick runs if the item still exists.
  // Returns whether the control survived.
  const TWeakRef<TzelCustomListBox> alive(this);
  const TWeakRef<TzelListItem> itemAlive(item);
  if (item->Enabled() && hit == thsCheckBox) {
    item->SetChecked(!item->Checked());
    DoItemCheckChanged(item);
    if (!alive) return false;
    if (OnItemCheckChanged && itemAlive) OnItemCheckChanged(this, item);
    if (!alive) return false;
  }
  SetItemIndex(index);
  if (!alive) return false;
  if (itemAlive) DoItemClick(item, index, hit);
  return static_cast<bool>(alive);
}

void TzelCustomListBox::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  const TWeakRef<TzelCustomListBox> alive(this);
  // The second press of a double click skips selection and reaches only the base handler.
  if (!shift.Contains(ssDouble)) {
    // The press point is kept for DblClick's check and as the drag position for auto-scrolling.
    FClkX = x;
    FClkY = y;
    FDragPos = {x, y};
    int32_t index = -1;
    TzelListItem* item = ItemAt(y, &index);
    // A press on a row's blank part does not select the row.
    const TPaintNodeHitTest hit = item ? item->HitTest(x, y, ItemRect(index)) : thsBlank;
    if (item && hit != thsBlank) {
      const TWeakRef<TzelListItem> itemAlive(item);
      if (!ItemClick(item, index, hit)) return;
      if (itemAlive) item->MouseDown(button, shift, x, y);
      if (!alive) return;
    }
  }
  TzelCustomScrollControl::MouseDown(button, shift, x, y);
}

// The item's double click runs only when the cursor or the recorded press lies in the current row.
// A double click on the empty area below the rows activates nothing.
void TzelCustomListBox::DblClick() {
  const TWeakRef<TzelCustomListBox> alive(this);
  TzelCustomScrollControl::DblClick();
  if (!alive) return;
  if (TzelListItem* item = Selected()) {
    const TPoint p = ScreenToClient(Screen().CursorPos());
    if (ItemRect(FItemIndex).Contains(p) || ItemRect(FItemIndex).Contains(TPoint{FClkX, FClkY}))
      item->DblClick();
  }
}

void TzelCustomListBox::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  const TWeakRef<TzelCustomListBox> alive(this);
  // Without the left button the hovered row is tracked (-1 off the rows). With it held, the first
  // move starts a 100 ms timer and later moves step the selection at once.
  if (!shift.Contains(ssLeft)) {
    int32_t index = -1;
    ItemAt(y, &index);
    FOverIndex = index;
  } else {
    FDragPos = {x, y};
    if (!FScrollTimer) {
      FScrollTimer = true;
      SetTimer(kListScrollTimer, 100);
    } else {
      AutoScrollStep();
    }
  }
  if (alive) TzelCustomScrollControl::MouseMove(shift, x, y);
}

// Below the view the next row is selected, and above it the previous one. Inside the view the row
// under the pointer is chosen by the uniform row height. With view top 20, rows 20 high, top index
// 5 and pointer y 65, row 7 is selected.
void TzelCustomListBox::AutoScrollStep() {
  const TRect sr = GetScrollRect();
  const TPoint p = FDragPos;
  if (p.Y >= sr.Bottom) {
    if (FItemIndex < Count()) SetItemIndex(FItemIndex + 1);
  } else if (p.Y < sr.Top) {
    if (FItemIndex > 0) SetItemIndex(FItemIndex - 1);
  } else {
    const int32_t row = GetItemHeight();
    if (row <= 0) return;
    const int32_t index = TopIndex() + (p.Y - sr.Top) / row;
    if (index >= 0 && index < Count()) SetItemIndex(index);
  }
}

// KillTimer needs a window handle; without one only the flag is cleared.
void TzelCustomListBox::StopScrollTimer() {
  if (!FScrollTimer) return;
  FScrollTimer = false;
  if (HandleAllocated()) KillTimer(kListScrollTimer);
}

void TzelCustomListBox::DoEnter() { TzelCustomScrollControl::DoEnter(); }

void TzelCustomListBox::DoExit() {
  FOverIndex = -1;
  TzelCustomScrollControl::DoExit();
}

// ---- painting ----------------------------------------------------------------------------------

void TzelCustomListBox::Paint() {
  // Only the header, rows and empty tail that meet the clip box are painted. Each row gets the
  // control's colour and font again, so no row inherits what the previous item's Paint left on the
  // canvas.
  TCanvas& canvas = Canvas();
  TRect clip;
  canvas.GetClipBox(clip);
  const TRect sr = GetScrollRect();
  canvas.Font().Assign(Font());
  if (FShowHeader) {
    const TRect header = GetHeaderRect();
    if (RectsMeet(header, clip)) PaintHeader(header);
  }
  const bool focused = Focused();
  const bool rtl = UseRightToLeftAlignment();
  int32_t top = sr.Top;
  for (int32_t i = TopIndex(); i < Count() && top < sr.Bottom; ++i) {
    TzelListItem* item = FItems->GetItem(i);
    const int32_t h = std::max(item->GetItemHeight(), 1);
    const TRect row = Rect(sr.Left, top, sr.Right, top + h);
    if (RectsMeet(row, clip)) {
      canvas.Brush().SetColor(Color());
      canvas.Font().Assign(Font());
      // odSelected marks the current row. odFocused marks the current row while the control has
      // focus, and every row while FAlwaysSelect is set. odHotLight marks the hovered row, and
      // odReserved1 marks right-to-left layout.
      TOwnerDrawState state;
      if (i == FItemIndex) state.Include(odSelected);
      if ((i == FItemIndex && focused) || FAlwaysSelect) state.Include(odFocused);
      if (i == FOverIndex) state.Include(odHotLight);
      if (rtl) state.Include(odReserved1);
      PaintItem(i, canvas, row, state);
    }
    top += h;
  }
  // The space below the last row is filled with the control colour.
  if (top < sr.Bottom) {
    const TRect rest = Rect(sr.Left, top, sr.Right, sr.Bottom);
    if (RectsMeet(rest, clip)) PaintEmptyArea(rest);
  }
}

void TzelCustomListBox::PaintItem(int32_t index, TCanvas& canvas, const TRect& r, TOwnerDrawState state) {
  FItems->GetItem(index)->Paint(index, canvas, r, state, FColumns.get());
}

void TzelCustomListBox::PaintEmptyArea(const TRect& r) {
  Canvas().Brush().SetColor(Color());
  Canvas().Brush().SetStyle(bsSolid);
  Canvas().FillRect(r);
}

void TzelCustomListBox::PaintHeader(const TRect& r) {
  Canvas().Pen().SetColor(clSilver);
  Canvas().FillRect(r);
}

// ---- messages ----------------------------------------------------------------------------------

void TzelCustomListBox::ReleaseObject(Owned<TObject> object) {
  // Keeps the object alive until a later message frees it. Each object is stored under a fresh
  // token that its message carries, so each message frees only its own object. Without a handle, a
  // queued call sends the message, and only if the control still exists. Objects still waiting
  // when the control is destroyed are freed in BeforeDestruction.
  if (!object) return;
  const WPARAM token = ++FNextReleaseToken;
  FReleased.emplace(token, std::move(object));
  if (HandleAllocated()) {
    PostMessage(HandleValue(), WM_ZEL_RELEASEOBJECT, token);
    return;
  }
  const TWeakRef<TzelCustomListBox> alive(this);
  ForceQueue([alive, token] {
    if (TzelCustomListBox* box = alive.Get()) box->Perform(WM_ZEL_RELEASEOBJECT, token);
  });
}

void TzelCustomListBox::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_TIMER:
      // The drag timer keeps stepping only while the left button is down and the mouse is
      // captured; otherwise it stops itself.
      if (m.WParam == kListScrollTimer) {
        if (ControlState().Contains(csLButtonDown) && MouseCapture())
          AutoScrollStep();
        else
          StopScrollTimer();
        return;
      }
      break;
    case WM_CAPTURECHANGED:
      // Losing capture ends the drag: the button state is cleared and the timer stops.
      TzelCustomScrollControl::WndProc(m);
      ControlState().Exclude(csLButtonDown);
      StopScrollTimer();
      return;
    case CM_MOUSELEAVE: FOverIndex = -1; break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // Focus changes how the current row looks, so that row is repainted.
      TzelCustomScrollControl::WndProc(m);
      DoInvalidateRect(ItemRect(FItemIndex));
      return;
    // The control asks for arrow keys and characters, so a dialog does not take them for its own
    // navigation.
    case WM_GETDLGCODE: m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS; return;
    // Background erasing is skipped; Paint fills the header, the rows and the empty tail itself.
    case WM_ERASEBKGND: m.Result = 1; return;
    case WM_ZEL_RELEASEOBJECT: {
      auto found = FReleased.find(m.WParam);
      if (found != FReleased.end()) {
        // The object is moved out and destroyed when this block ends; an unknown token is ignored.
        Owned<TObject> object = std::move(found->second);
        FReleased.erase(found);
      }
      m.Result = 0;
      return;
    }
    default: break;
  }
  TzelCustomScrollControl::WndProc(m);
}

// ---- TzelListBox --------------------------------------------------------------------------------

TzelListBox::TzelListBox() = default;
TzelListBox::~TzelListBox() = default;

Owned<TzelListItems> TzelListBox::CreateItems() { return New<TzelListItems>(); }

// The list box owns the items it created and frees them by resetting their owner.
void TzelListBox::FreeItems(Owned<TzelListItems>& items) { items.reset(); }

}  // namespace vantrel
