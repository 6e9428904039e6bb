/*
 * Builds the context menu from descriptions. Each AddMenuItem or AddSubMenuItem fills a scoped
 * wrapper and hands it, with the popup menu, to the installed OnAddMenuItem handler, which alone
 * creates entries. Both menus are made on first read and inserted as owned components, and Clear
 * and ClearAll remove them. FPopupIsMenuClass records whether the popup came from the controls'
 * popup-menu class, which decides whether Popup shows anything.
 */
#include "engine/zelMenuHolder.h"

#include "engine/zelEngines_controls.h"
#include "framework/zelLangs.h"

namespace vantrel {

TMenuItemWrapper::~TMenuItemWrapper() = default;

TMenuHolder::TMenuHolder() = default;

TMenuHolder::~TMenuHolder() = default;

// The menus are freed first; MenuHolderDestroyed then lets the process-wide variable drop this
// holder if it points here.
void TMenuHolder::BeforeDestruction() noexcept {
  ClearAll();
  MenuHolderDestroyed(this);
  TComponent::BeforeDestruction();
}

TComponent* TMenuHolder::MainMenu() {
  if (FMainMenu == nullptr) FMainMenu = InsertComponent(New<TComponent>());
  return FMainMenu;
}

TComponent* TMenuHolder::PopupMenu() {
  if (FPopupMenu == nullptr) {
    const TzelPopupMenuClass& menuClass = PopupMenuClass();
    // A class without Create, or a Create that returns nullptr, falls back to a plain component
    // and leaves the flag false, so Popup then does nothing.
    Owned<TComponent> menu = menuClass.Create ? menuClass.Create() : nullptr;
    FPopupIsMenuClass = menu != nullptr;
    if (!menu) menu = New<TComponent>();
    FPopupMenu = InsertComponent(std::move(menu));
  }
  return FPopupMenu;
}

// The wrapper is freed by its Scoped owner when the calling method returns, so the handler must
// copy what it keeps.
void TMenuHolder::Hand(TMenuItemWrapper& wrapper, const String& vParent) {
  wrapper.ParentName = vParent;
  AddMenuItem(PopupMenu(), &wrapper, vParent.empty());
}

void TMenuHolder::AddMenuItem(const String& Caption, const String& vParent) {
  Scoped<TMenuItemWrapper> wrapper;
  wrapper.Caption = Translate(Caption);
  Hand(wrapper, vParent);
}

void TMenuHolder::AddMenuItem(const String& Caption, TNotifyEvent vOnClick, const String& vName,
                              const String& vParent, bool vSubMenu, TObject* vTag, int32_t vShortCut) {
  Scoped<TMenuItemWrapper> wrapper;
  wrapper.Caption = Translate(Caption);
  wrapper.OnClick = std::move(vOnClick);
  wrapper.ItemName = vName;
  wrapper.SubMenu = vSubMenu;
  wrapper.TagObject = vTag;
  wrapper.ShortCut = vShortCut;
  Hand(wrapper, vParent);
}

void TMenuHolder::AddSubMenuItem(const String& Caption, const String& Name, const String& vParent) {
  Scoped<TMenuItemWrapper> wrapper;
  wrapper.Caption = Translate(Caption);
  wrapper.ItemName = Name;
  wrapper.SubMenu = true;
  Hand(wrapper, vParent);
}

void TMenuHolder::AddMenuItem(TComponent* Root, TMenuItemWrapper* Item, bool Flat) {
  if (FOnAddMenuItem) FOnAddMenuItem(Root, Item, Flat);
}

void TMenuHolder::Clear() {
  if (FPopupMenu == nullptr) return;
  // The removed menu lands in a local owner and is freed at the end of the block; the reset flag
  // lets the next PopupMenu ask the class again.
  Owned<TComponent> menu = RemoveComponent(std::exchange(FPopupMenu, nullptr));
  FPopupIsMenuClass = false;
}

void TMenuHolder::ClearAll() {
  Clear();
  if (FMainMenu != nullptr) Owned<TComponent> menu = RemoveComponent(std::exchange(FMainMenu, nullptr));
}

void TMenuHolder::Popup(TComponent* Control, int32_t x, int32_t y) {
  // Going through PopupMenu makes a new, empty menu after Clear before anything is shown.
  TComponent* menu = PopupMenu();
  const TzelPopupMenuClass& menuClass = PopupMenuClass();
  if (FPopupIsMenuClass && menuClass.Popup) menuClass.Popup(menu, Control, x, y);
}

}  // namespace vantrel
