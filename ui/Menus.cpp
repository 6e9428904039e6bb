#include "ui/Menus.h"

#include <algorithm>
#include <unordered_map>

#include "platform/Exceptions.h"
#include "platform/MainQueue.h"
#include "ui/WidgetSet.h"

namespace vantrel {

namespace {

std::unordered_map<uint32_t, TMenuItem*>& Commands() {
  static auto& commands =
      *new std::unordered_map<uint32_t, TMenuItem*>();  // leaked on purpose: no exit-time destructor
  return commands;
}
uint32_t gNextCommand = 1;

Char Upper(Char c) { return c >= u'a' && c <= u'z' ? static_cast<Char>(c - 32) : c; }

}  // namespace

// ---- shortcuts and captions ------------------------------------------------------------------

TShortCut ShortCut(uint16_t key, TShiftState shift) {
  if (key & 0xFF00) return scNone;
  TShortCut s = key;
  if (shift.Contains(ssShift)) s |= scShift;
  if (shift.Contains(ssCtrl)) s |= scCtrl;
  if (shift.Contains(ssAlt)) s |= scAlt;
  return s;
}

Char GetHotkey(const String& caption) {
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != u'&') continue;
    if (caption[i + 1] == u'&') {
      ++i;
      continue;
    }
    return Upper(caption[i + 1]);
  }
  return 0;
}

String StripHotkey(const String& caption) {
  String out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == u'&' && i + 1 < caption.size())
      ++i;
    else if (caption[i] == u'&')
      continue;
    out += caption[i];
  }
  return out;
}

// ---- TMenuItem -------------------------------------------------------------------------------

TMenuItem::TMenuItem() : FCommand(gNextCommand++) { Commands()[FCommand] = this; }

TMenuItem::~TMenuItem() { Commands().erase(FCommand); }

void TMenuItem::BeforeDestruction() noexcept {
  Commands().erase(FCommand);
  Clear();
  if (FParent) FParent->Remove(this);
  TComponent::BeforeDestruction();
}

TMenuItem* TMenuItem::FindCommand(uint32_t command) {
  auto it = Commands().find(command);
  return it == Commands().end() ? nullptr : it->second;
}

TMenuItem* TMenuItem::Add(Owned<TMenuItem> item) {
  TMenuItem* raw = item.get();
  Insert(Count(), raw);
  (void)item.release();  // the new owner is this item: Clear frees it
  return raw;
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

void TMenuItem::Insert(int32_t index, TMenuItem* item) {
  if (!item) throw EArgumentException(u"No menu item to add");
  if (item == this || item->FParent) throw EInvalidOperation(u"Menu item inserted twice");
  for (TMenuItem* p = this; p; p = p->FParent)
    if (p == item) throw EInvalidOperation(u"Menu item inserted twice");
  index = std::clamp(index, 0, Count());
  FItems.insert(FItems.begin() + index, item);
  item->FParent = this;
}

void TMenuItem::Remove(TMenuItem* item) {
  auto it = std::find(FItems.begin(), FItems.end(), item);
  if (it == FItems.end()) return;
  FItems.erase(it);
  item->FParent = nullptr;
}

void TMenuItem::Clear() {
  // Each child leaves this list in its own BeforeDestruction (and its owner's, when it has one).
  while (!FItems.empty()) FreeObject(FItems.back());
}

int32_t TMenuItem::IndexOf(const TMenuItem* item) const {
  auto it = std::find(FItems.begin(), FItems.end(), item);
  return it == FItems.end() ? -1 : static_cast<int32_t>(it - FItems.begin());
}

TMenuItem* TMenuItem::Find(const String& name) {
  for (TMenuItem* child : FItems) {
    if (child->Name() == name) return child;
    if (TMenuItem* found = child->Find(name)) return found;
  }
  return nullptr;
}

void TMenuItem::SetChecked(bool value) {
  if (value == FChecked) return;
  FChecked = value;
  if (value && FRadioItem && FParent)
    for (TMenuItem* sibling : FParent->FItems)
      if (sibling != this && sibling->FRadioItem && sibling->FGroupIndex == FGroupIndex)
        sibling->FChecked = false;
}

void TMenuItem::Click() {
  if (!FEnabled) return;
  if (FAutoCheck && !(FRadioItem && FChecked)) SetChecked(!FChecked);
  if (OnClick) OnClick(this);
}

// ---- TPopupMenu ------------------------------------------------------------------------------

TPopupMenu::TPopupMenu() = default;

void TPopupMenu::AfterConstruction() {
  TComponent::AfterConstruction();
  FItems = New<TMenuItem>();
}

void TPopupMenu::BeforeDestruction() noexcept {
  RemoveQueuedEvents(this);
  if (FOpen) {
    // Freed from a handler while the menu is open: the menu closes before its items go.
    if (TWidgetSet* widgetSet = CurrentWidgetSet()) widgetSet->CancelPopupMenu(*FItems);
  }
  FItems.reset();
  TComponent::BeforeDestruction();
}

TMenuItem* TPopupMenu::Popup(int32_t x, int32_t y) {
  FPopupPoint = {x, y};
  const TWeakRef<TPopupMenu> self(this);
  if (OnPopup) OnPopup(this);
  if (!self) return nullptr;  // freed by OnPopup
  // Right to left swaps the left and right alignments: the menu opens leftwards from the point.
  const bool rtl = FBiDiMode == bdRightToLeft;
  int32_t align = FAlignment == paCenter ? 2 : FAlignment == paRight ? 1 : 0;
  if (rtl && align != 2) align = 1 - align;
  FOpen = true;
  TMenuItem* chosen = nullptr;
  try {
    chosen = WidgetSet().TrackPopupMenu(*FItems, FPopupPoint, align, FBiDiMode != bdLeftToRight);
  } catch (...) {
    if (self) FOpen = false;
    throw;
  }
  if (!self) return nullptr;  // freed while it was open
  FOpen = false;
  const uint32_t command = chosen ? chosen->Command() : 0;
  if (OnClose) OnClose(this);
  if (!self) return nullptr;                                    // freed by OnClose
  chosen = chosen ? TMenuItem::FindCommand(command) : nullptr;  // OnClose may have freed it
  if (chosen) {
    // The handler runs after the menu closed, from the queue; an item freed meanwhile is skipped.
    ForceQueue(
        [command] {
          if (TMenuItem* item = TMenuItem::FindCommand(command)) item->Click();
        },
        this);
  }
  return chosen;
}

}  // namespace vantrel
