// zelMenuHolder (part of the unit zelEngines): the context-menu holder. Controls describe their
// context-menu entries to the process-wide holder (MenuHolder, engine/zelEngines.h): Clear, then
// AddMenuItem / AddSubMenuItem, then Popup. Each description is packed into a TMenuItemWrapper
// and handed, with the popup menu, to OnAddMenuItem, which the application installs to turn it
// into a real entry; the holder itself adds nothing, so without a handler the menu stays empty.
// The wrapper is freed after the handler returns: the handler copies what it needs (the tag
// object and the click handler are passed on, not owned).
//
// The popup menu comes from the popup-menu class the controls set (engine/zelEngines_controls.h);
// without one it is a plain component and Popup does nothing. Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/Components.h"
#include "platform/Strings.h"

namespace vantrel {

using TNotifyEvent = std::function<void(TObject* sender)>;

class TMenuItemWrapper : public TComponent {
 public:
  ~TMenuItemWrapper() override;

  bool AutoCheck = false;
  String Caption;
  bool Checked = false;
  bool Default = false;
  bool GroupMenu = false;
  String Guid;
  String Hint;
  int32_t ImageIndex = 0;
  String ItemName;  // the item's name (the component's own Name stays empty)
  TNotifyEvent OnClick;
  String ParentName;
  bool Popup = false;
  int32_t ShortCut = 0;
  bool SubMenu = false;
  TObject* TagObject = nullptr;  // not owned
};

// Root: the menu to add to; Flat: the item has no parent name.
using TOnAddMenuItem = std::function<void(TComponent* Root, TMenuItemWrapper* Item, bool Flat)>;

class TMenuHolder : public TComponent {
 public:
  TMenuHolder();
  ~TMenuHolder() override;
  // ClearAll; the process-wide holder variable forgets this holder when it is the one.
  void BeforeDestruction() noexcept override;

  // Made on first read, owned.
  TComponent* MainMenu();
  TComponent* PopupMenu();
  const TOnAddMenuItem& OnAddMenuItem() const { return FOnAddMenuItem; }
  void SetOnAddMenuItem(TOnAddMenuItem value) { FOnAddMenuItem = std::move(value); }

  // Captions are translated; a caption "-" is a separator line.
  void AddMenuItem(const String& Caption, const String& vParent);
  void AddMenuItem(const String& Caption, TNotifyEvent vOnClick, const String& vName, const String& vParent,
                   bool vSubMenu, TObject* vTag, int32_t vShortCut);
  void AddSubMenuItem(const String& Caption, const String& Name, const String& vParent);
  void AddMenuItem(TComponent* Root, TMenuItemWrapper* Item, bool Flat);

  // Frees the popup menu: the next use makes a new, empty one.
  void Clear();
  // Clear, then frees the main menu.
  void ClearAll();
  // Shows the popup menu for the control at a point in its client coordinates (nothing without
  // the controls' popup-menu class).
  void Popup(TComponent* Control, int32_t x, int32_t y);

 private:
  void Hand(TMenuItemWrapper& wrapper, const String& vParent);
  TComponent* FMainMenu = nullptr;  // owned as components
  TOnAddMenuItem FOnAddMenuItem;
  TComponent* FPopupMenu = nullptr;
  bool FPopupIsMenuClass = false;
};

// The holder's class: which holder the process-wide variable forgets (zelEngines.cpp).
void MenuHolderDestroyed(TMenuHolder* holder);

}  // namespace vantrel
