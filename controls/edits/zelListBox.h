// The owner-drawn list box: a window of its own that scrolls a list of TzelListItem rows and
// paints each row through the item itself (check box, image, text split over paint columns).
//
//   TzelListItem        one row: text, name, tag, data, image, checked, enabled (TzelPaintNode);
//                       answers its colours, height and images from its list box
//   TzelListItems       the owning item list (frees its items; with the list box's OwnsObjects
//                       also their Data objects); also the item store of other list controls
//   TzelCustomListBox   keys (Home, End, Up, Down, pages, Ctrl+C, Ctrl+Shift+C, Space, F2),
//                       type-ahead (500 ms), mouse selection and check boxes, drag auto-scroll
//                       (timer 1001, 100 ms), a hover item, moving and deleting items
//   TzelListBox         the published class: owns its TzelListItems
//
// Everything runs on the UI thread. Items come and go through their list: TzelListItem::Create
// (or TzelListItems::Add) appends a new item and answers a view of it; the list frees it.
// An event handler may free the list box (by Release, or directly): every path that fires an
// event looks at a weak reference before it goes on.
//
// Objects handed to ReleaseObject are freed later from the main-thread queue (WM_USER + 2, which
// carries a token of this list box, never an address); those still waiting go with the list box.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "controls/base/zelControls.h"
#include "ui/ImageList.h"

namespace vantrel {

class TzelListItems;
class TzelCustomListBox;

// WM_USER + 2: frees the object the list box keeps under the token in WParam.
inline constexpr uint32_t WM_ZEL_RELEASEOBJECT = WM_USER + 2;
// The drag auto-scroll timer of the list box (and the grid).
inline constexpr uintptr_t kListScrollTimer = 1001;
// Keys typed within this many milliseconds extend the type-ahead text.
inline constexpr uint64_t kListFindDelayMs = 500;

class TzelListItem : public TzelPaintNode {
 public:
  explicit TzelListItem(TzelListItems* items, const String& text = String(), const String& name = String(),
                        TObject* data = nullptr, int32_t imageIndex = -1, bool checked = false,
                        int64_t tag = 0);
  ~TzelListItem() override;

  // Makes an item and appends it to `items`, which owns it from then on; answers a view.
  static TzelListItem* Create(TzelListItems& items, const String& text, const String& name = String(),
                              TObject* data = nullptr, int32_t imageIndex = -1, bool checked = false,
                              int64_t tag = 0);
  static TzelListItem* Create(TzelListItems& items, const String& text, int64_t tag);

  TzelListItems* Items() const { return FItems; }
  // Items()->ListBox(), or nullptr.
  TzelCustomListBox* ListBox() const;
  TImageList* ItemImages() const { return FItemImages.Get(); }
  void SetItemImages(TImageList* value);

  bool IsUpdating() override;
  bool IsRightToLeft() override;
  TImageList* GetImages() override;
  bool ShowCheckBox() override;
  TColor Color() override { return GetColor(); }
  TColor GetTextColor() override { return GetFontColor(); }
  int32_t GetItemHeight() override;
  // What a row shows: GetDisplayText.
  String GetText() override { return GetDisplayText(); }

  // The list box's colour and font colour (white and black without one); the item's text.
  virtual TColor GetColor();
  virtual String GetDisplayText();
  virtual TColor GetFontColor();
  // After the item became the current one; before it stops being current.
  virtual void DoSelect() {}
  virtual void DoDeselect() {}

 protected:
  void DoRefresh(bool all) override;

 private:
  friend class TzelListItems;
  TzelListItems* FItems;  // the owning list (nullptr once it let the item go)
  TWeakRef<TImageList> FItemImages;
};

// Makes a new item of a class for TzelListItems::Add(itemClass) (nullptr: TzelListItem).
using TzelListItemClass = Owned<TzelListItem> (*)(TzelListItems& items);

class TzelListItems : public TzelObjectList<TzelListItem> {
  using Base = TzelObjectList<TzelListItem>;

 public:
  TzelListItems();
  ~TzelListItems() override;
  // A list shown by a list box it does not belong to lets the list box go first.
  void BeforeDestruction() noexcept override;

  TzelCustomListBox* ListBox() const { return FListBox; }
  TzelListItemClass ItemClass() const { return FItemClass; }
  void SetItemClass(TzelListItemClass value) { FItemClass = value; }

  using Base::Add;
  // Appends; the row is repainted when a list box shows the list.
  TzelListItem* Add(Owned<TzelListItem> item);
  // An item of ItemClass with the five values.
  TzelListItem* Add(const String& text, const String& name = String(), int64_t tag = 0,
                    TObject* data = nullptr, int32_t imageIndex = -1);
  // One item per string (text and name the string, data its object); answers the new count.
  int32_t Add(const TStrings& list);
  // An item made by `itemClass`; answers its index.
  int32_t Add(TzelListItemClass itemClass);

  TzelListItem* ByText(const String& text) const;
  TzelListItem* ByName(const String& name) const;  // case ignored
  TzelListItem* ByTag(int64_t tag) const;
  TzelListItem* ByData(const TObject* data) const;
  int32_t IndexOfText(const String& text) const;
  int32_t IndexOfName(const String& name) const;  // case ignored
  int32_t IndexOfTag(int64_t tag) const;
  int32_t IndexOfData(const TObject* data) const;
  void SetChecked(const String& name, bool value);
  void SetChecked(int64_t tag, bool value);
  void SetChecked(const TObject* data, bool value);
  // Appends copies (text, name, tag, data, image) of the items of `source`.
  void Assign(const TzelListItems& source);

  // Unless updating: the list box's scroll bars; the item's row.
  void Changed();
  void RefreshItem(TzelListItem* item);
  // True without a list box or while it is updating.
  bool IsUpdating() const;

 protected:
  void Notify(TzelListItem* item, TCollectionNotification action) override;

 private:
  friend class TzelCustomListBox;
  TzelCustomListBox* FListBox = nullptr;
  TzelListItemClass FItemClass = nullptr;
};

using TOnIndexChanged = std::function<void(TObject* sender, int32_t oldIndex, int32_t newIndex)>;
using TOnItemCheckChanged = std::function<void(TObject* sender, TzelListItem* item)>;

class TzelCustomListBox : public TzelCustomScrollControl {
 public:
  TzelCustomListBox();
  ~TzelCustomListBox() override;
  void AfterConstruction() override;
  void BeforeDestruction() noexcept override;
  void WndProc(TMessage& message) override;
  void Loaded() override;

  // Moves the current item (see the source); answers whether it changed. `correct`: a negative
  // value on a list with items becomes 0; `confirm`: OnIndexChanged and IndexChanged run.
  bool ChangeItemIndex(int32_t value, bool correct, bool confirm);
  int32_t ItemIndex() const { return FItemIndex; }
  void SetItemIndex(int32_t value);

  // Handles the navigation and copy keys; a handled key becomes 0.
  bool ProcessKey(uint16_t& key, TShiftState shift);
  void PageUp();
  void PageDown();
  // The first item containing `text` (case kept) from the start, or after the current one
  // wrapping once to the start; selects it.
  bool Locate(const String& text, bool fromFirst);

  void Clear();
  void DeleteSelected();
  void MoveFirst();
  bool MoveUp();
  bool MoveDown();
  void MoveLast();
  void CheckAll();
  void UnCheckAll();
  void InverseCheckAll();
  void InvalidateNoneClient();
  // Repaints the item's row (nothing while updating or when the row is not on the screen).
  void RefreshItem(const TzelListItem* item);

  // ItemHeight, raised to the image height + 4 when Images is taller.
  int32_t GetItemHeight();
  int32_t ItemHeight() const { return FItemHeight; }
  void SetItemHeight(int32_t value);

  // The shown list; a TzelCustomListBox whose CreateItems answers none has no list until
  // SetItems (only TzelListBox always has one).
  TzelListItems& Items() const { return *FItems; }
  // Shows another list (the list box does not take it over); the old one is let go.
  void SetItems(TzelListItems* items);
  int32_t Count() const { return FItems ? FItems->Count() : 0; }
  TzelListItem* Selected() const;
  TObject* SelectedData() const;
  String SelectedText() const;
  String SelectedName() const;
  int64_t SelectedTag() const;
  void SetSelectedTag(int64_t value);
  // The current item's text, or empty.
  String Text() const { return SelectedText(); }

  TImageList* Images() const { return FImages.Get(); }
  void SetImages(TImageList* value);
  bool ShowCheckBoxes() const { return FShowCheckBoxes; }
  void SetShowCheckBoxes(bool value);
  bool ShowHeader() const { return FShowHeader; }
  void SetShowHeader(bool value);
  bool AlwaysSelect() const { return FAlwaysSelect; }
  void SetAlwaysSelect(bool value);
  bool AutoDrag() const { return FAutoDrag; }
  void SetAutoDrag(bool value) { FAutoDrag = value; }
  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool value) { FOwnsObjects = value; }
  TzelPaintColumns& Columns() { return *FColumns; }
  int32_t OverIndex() const { return FOverIndex; }
  int32_t HeaderHeight() { return GetHeaderHeight(); }
  TRect HeaderRect() { return GetHeaderRect(); }
  // The row rectangle of an item index in client coordinates (empty above TopIndex).
  TRect ItemRect(int32_t index);
  // The item whose row contains the client Y, or nullptr; `index` gets its index (-1: none).
  TzelListItem* ItemAt(int32_t y, int32_t* index);

  // Frees `object` later from the main-thread queue (WM_USER + 2 with a token), or with the
  // list box when it goes first.
  void ReleaseObject(Owned<TObject> object);

  TNotifyEvent OnChanged;
  TOnIndexChanged OnIndexChanged;
  TOnItemCheckChanged OnItemCheckChanged;

 protected:
  virtual Owned<TzelListItems> CreateItems() { return nullptr; }
  virtual void FreeItems(Owned<TzelListItems>& items) { (void)items; }
  virtual void DoEditItem() {}
  virtual void DoChanged();
  virtual void ItemsChanged();
  virtual void PaintItem(int32_t index, TCanvas& canvas, const TRect& r, TOwnerDrawState state);
  virtual void IndexChanged(int32_t oldIndex, int32_t newIndex) {
    (void)oldIndex;
    (void)newIndex;
  }
  virtual void LoadItems() {}
  virtual void PaintEmptyArea(const TRect& r);
  virtual void PaintHeader(const TRect& r);
  virtual int32_t GetHeaderHeight() { return GetItemHeight(); }
  virtual TRect GetHeaderRect();
  virtual void DoItemClick(TzelListItem* item, int32_t index, TPaintNodeHitTest hit) {
    (void)item;
    (void)index;
    (void)hit;
  }
  virtual void DoItemCheckChanged(TzelListItem* item) { (void)item; }

  TRect GetScrollRect() override;
  int32_t RowsInHeight(int32_t height) override;
  void TopIndexChanged(int32_t delta) override;
  int32_t GetRowCount() override { return Count(); }
  void UpdateStateChanged(bool updating) override;
  void CreateParams(TCreateParams& params) override;
  void Paint() override;
  void ChangeScale(int32_t multiplier, int32_t divisor, bool isDpiChange) override;
  void DblClick() override;
  void DoEnter() override;
  void DoExit() override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyPress(Char& key) override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;

  // The item click: a check box hit on an enabled item flips it (DoItemCheckChanged, then
  // OnItemCheckChanged), then the item becomes current, then DoItemClick. False when a handler
  // freed the list box.
  bool ItemClick(TzelListItem* item, int32_t index, TPaintNodeHitTest hit);

 private:
  friend class TzelListItems;
  void ItemRemoved(TzelListItem* item);
  // The shown list goes: nothing is shown from then on.
  void ItemsGone(TzelListItems* items) noexcept;
  // After a removal: an index past the end moves to the last item, without events.
  void KeepIndexInRange();
  void ScrollInView(int32_t index);
  void AutoScrollStep();
  void StopScrollTimer();
  bool FindText(const String& text, int32_t from);
  void TypeAhead(Char key);
  void CopyToClipboard(bool all);
  void ImagesChanged(TObject* sender);

  TzelListItems* FItems = nullptr;  // the shown list: FOwnedItems or one set by SetItems
  Owned<TzelListItems> FOwnedItems;
  int32_t FItemIndex = -1;
  int32_t FItemHeight = 23;
  int32_t FClkX = 0;
  int32_t FClkY = 0;
  bool FScrollTimer = false;
  TPoint FDragPos;  // the mouse while the left button is down, for the auto-scroll steps
  bool FAlwaysSelect = false;
  bool FShowHeader = false;
  uint64_t FFindTick = 0;
  String FFindText;
  Char FFindHighSurrogate = 0;  // the first half of a character typed as two key presses
  int32_t FOverIndex = -1;
  TWeakRef<TImageList> FImages;
  TChangeLink FImageChangeLink;
  bool FAutoDrag = true;
  bool FShowCheckBoxes = false;
  bool FOwnsObjects = false;
  Owned<TzelPaintColumns> FColumns;
  std::map<WPARAM, Owned<TObject>> FReleased;  // ReleaseObject's objects by token
  WPARAM FNextReleaseToken = 0;
};

// The list box that owns its items.
class TzelListBox : public TzelCustomListBox {
 public:
  TzelListBox();
  ~TzelListBox() override;

 protected:
  Owned<TzelListItems> CreateItems() override;
  void FreeItems(Owned<TzelListItems>& items) override;
};

}  // namespace vantrel
