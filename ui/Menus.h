// Menu items and pop-up menus.
//
// A TMenuItem is a node of a menu tree: a caption (an ampersand marks the accelerator, "&&" is a
// plain ampersand, "-" makes a separator), a shortcut shown beside it, a check mark (a bullet for
// radio items), enabled and visible states, a tag and OnClick. A parent item frees its children
// when it goes; a child that goes first leaves its parent. Every item has a command number for
// its whole life (never reused), by which a chosen item is found again.
//
// TPopupMenu::Popup(x, y) shows the items at a screen point and returns when the menu closed.
// The chosen item's click (auto-check, then OnClick) runs later, from the main-thread queue, so
// the handler never runs inside the menu; an item freed in between is not clicked.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Components.h"
#include "platform/ShortCuts.h"
#include "ui/Controls.h"

namespace vantrel {

// A shortcut (TShortCut, the sc bits, ShortCutToText, TextToShortCut: platform/ShortCuts.h) from a
// virtual key and the shift state.
TShortCut ShortCut(uint16_t key, TShiftState shift);
// The accelerator character of a caption (upper case), 0 when it has none.
Char GetHotkey(const String& caption);
// The caption without its accelerator marks ("&&" becomes "&").
String StripHotkey(const String& caption);

class TMenuItem : public TComponent {
 public:
  TMenuItem();
  ~TMenuItem() override;
  void BeforeDestruction() noexcept override;

  const String& Caption() const { return FCaption; }
  void SetCaption(const String& value) { FCaption = value; }
  bool IsLine() const { return FCaption == u"-"; }
  bool Checked() const { return FChecked; }
  // Checking a radio item unchecks the radio items of the same group under the same parent.
  void SetChecked(bool value);
  bool RadioItem() const { return FRadioItem; }
  void SetRadioItem(bool value) { FRadioItem = value; }
  uint8_t GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(uint8_t value) { FGroupIndex = value; }
  bool AutoCheck() const { return FAutoCheck; }
  void SetAutoCheck(bool value) { FAutoCheck = value; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value) { FEnabled = value; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool value) { FVisible = value; }
  TShortCut GetShortCut() const { return FShortCut; }
  void SetShortCut(TShortCut value) { FShortCut = value; }
  const String& Hint() const { return FHint; }
  void SetHint(const String& value) { FHint = value; }
  intptr_t Tag() const { return FTag; }
  void SetTag(intptr_t value) { FTag = value; }
  // The command number (unique for the item's life).
  uint32_t Command() const { return FCommand; }
  static TMenuItem* FindCommand(uint32_t command);

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TMenuItem* Items(int32_t index) const { return FItems.at(static_cast<size_t>(index)); }
  TMenuItem* Parent() const { return FParent; }
  // Adds an item nobody owns: this item frees it.
  TMenuItem* Add(Owned<TMenuItem> item);
  // Adds an item owned by a component (NewComponent): this item still frees it when it goes.
  void Add(TMenuItem* item);
  void Insert(int32_t index, TMenuItem* item);
  // Takes the item out without freeing it.
  void Remove(TMenuItem* item);
  // Frees every child.
  void Clear();
  int32_t IndexOf(const TMenuItem* item) const;
  // The first descendant (depth first) with this Name, or nullptr.
  TMenuItem* Find(const String& name);

  // Auto-check, then OnClick; nothing when disabled.
  virtual void Click();
  TNotifyEvent OnClick;

 private:
  String FCaption;
  String FHint;
  bool FChecked = false;
  bool FRadioItem = false;
  uint8_t FGroupIndex = 0;
  bool FAutoCheck = false;
  bool FEnabled = true;
  bool FVisible = true;
  TShortCut FShortCut = scNone;
  intptr_t FTag = 0;
  uint32_t FCommand = 0;
  TMenuItem* FParent = nullptr;
  std::vector<TMenuItem*> FItems;
};

enum TPopupAlignment { paLeft, paRight, paCenter };

class TPopupMenu : public TComponent {
 public:
  TPopupMenu();
  void AfterConstruction() override;
  void BeforeDestruction() noexcept override;

  TMenuItem& Items() { return *FItems; }
  TBiDiMode BiDiMode() const { return FBiDiMode; }
  void SetBiDiMode(TBiDiMode value) { FBiDiMode = value; }
  // Where the point lies on the menu: its left edge, right edge or middle (right to left swaps
  // left and right).
  TPopupAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TPopupAlignment value) { FAlignment = value; }
  // The component the menu was last shown for (the Parts set it before Popup).
  TComponent* PopupComponent() const { return FPopupComponent.Get(); }
  void SetPopupComponent(TComponent* component) { FPopupComponent = component; }
  TPoint PopupPoint() const { return FPopupPoint; }

  // Runs OnPopup, shows the items at the screen point and returns once the menu closed; the
  // chosen item's click is queued (see above). Answers the chosen item (nullptr: none). A menu
  // freed while it is open (by a handler run from its loop) closes: Popup then answers nullptr
  // and runs no OnClose.
  virtual TMenuItem* Popup(int32_t x, int32_t y);
  TNotifyEvent OnPopup;
  TNotifyEvent OnClose;

 private:
  Owned<TMenuItem> FItems;
  TBiDiMode FBiDiMode = bdLeftToRight;
  TPopupAlignment FAlignment = paLeft;
  TWeakRef<TComponent> FPopupComponent;
  TPoint FPopupPoint;
  bool FOpen = false;  // Popup is showing the items
};

}  // namespace vantrel
