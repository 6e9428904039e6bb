// Pop-up menus built from item trees, shown offscreen: what the open menu shows, a click or an
// accelerator choosing an item, the handler running after the menu closed; shortcut texts.
#include <gtest/gtest.h>

#include "platform/MainQueue.h"
#include "ui/Menus.h"
#include "ui/qt/QtInput.h"
#include "ui/qt/QtMenus.h"
#include "ui_helpers.h"

using namespace vantrel;
using namespace vantrel::uitest;

namespace {

TMenuItem* AddItem(TMenuItem& parent, const String& caption, TLog* log = nullptr,
                   const String& name = String()) {
  auto item = New<TMenuItem>();
  item->SetCaption(caption);
  item->SetName(name);
  if (log) {
    const std::string text = StringToUtf8(StripHotkey(caption));
    item->OnClick = [log, text](TObject*) { log->push_back("click " + text); };
  }
  return parent.Add(std::move(item));
}

class Menus : public testing::Test {
 protected:
  void SetUp() override {
    menu = New<TPopupMenu>();
    TMenuItem& root = menu->Items();
    copy = AddItem(root, u"&Copy", &log);
    copy->SetShortCut(TextToShortCut(u"CTRL+C"));
    paste = AddItem(root, u"&Paste", &log);
    paste->SetEnabled(false);
    AddItem(root, u"-");
    wrap = AddItem(root, u"&Wrap lines", &log);
    wrap->SetAutoCheck(true);
    left = AddItem(root, u"&Left", &log);
    right = AddItem(root, u"&Right", &log);
    for (TMenuItem* r : {left, right}) {
      r->SetRadioItem(true);
      r->SetGroupIndex(1);
      r->SetAutoCheck(true);
    }
    left->SetChecked(true);
    AddItem(root, u"Hidden", &log)->SetVisible(false);
    edit = AddItem(root, u"تحرير", nullptr, u"Edit");
    AddItem(*edit, u"اضافة", &log)->SetShortCut(TextToShortCut(u"Alt+INS"));
    AddItem(*edit, u"حذف", &log)->SetShortCut(TextToShortCut(u"ALT+DEL"));
  }
  void TearDown() override {
    QtCloseOpenMenus();
    ProcessPending();
  }
  // Shows the menu; `whileOpen` runs from the loop while it is open.
  TMenuItem* PopupWith(std::function<void()> whileOpen) {
    ForceQueue([this, whileOpen] {
      shown = QtOpenMenuLines();
      whileOpen();
    });
    return menu->Popup(300, 200);
  }
  static TPoint Center(const TRect& r) { return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; }

  TLog log;
  std::vector<String> shown;
  Owned<TPopupMenu> menu;
  TMenuItem *copy = nullptr, *paste = nullptr, *wrap = nullptr, *left = nullptr, *right = nullptr,
            *edit = nullptr;
};

TEST_F(Menus, TheOpenMenuShowsTheTreeAndAClickedItemsHandlerRunsAfterItClosed) {
  bool closedFirst = false;
  TMenuItem* chosen = PopupWith([&] {
    menu->OnClose = [&](TObject*) { closedFirst = log.empty(); };
    QtClickPopup(Center(QtOpenMenuItemRect(3)));  // "&Wrap lines"
  });
  EXPECT_EQ(shown, (std::vector<String>{u"&Copy\tCtrl+C", u"&Paste [disabled]", u"-", u"&Wrap lines",
                                        u"&Left [o]", u"&Right", u"تحرير >"}));
  EXPECT_EQ(chosen, wrap);
  EXPECT_TRUE(closedFirst);
  EXPECT_TRUE(log.empty());  // not yet: the click is queued
  ProcessPending();
  EXPECT_EQ(log, (TLog{"click Wrap lines"}));
  EXPECT_TRUE(wrap->Checked());

  // Shown again, the check mark is there; the radio item checks itself and unchecks its group.
  log.clear();
  chosen = PopupWith([&] { QtClickPopup(Center(QtOpenMenuItemRect(5))); });
  EXPECT_EQ(shown[3], u"&Wrap lines [x]");
  EXPECT_EQ(chosen, right);
  ProcessPending();
  EXPECT_TRUE(right->Checked());
  EXPECT_FALSE(left->Checked());
  EXPECT_EQ(log, (TLog{"click Right"}));
}

TEST_F(Menus, AcceleratorsSubMenusAndEscape) {
  TMenuItem* chosen = PopupWith([] { QtKeyToPopup('C'); });
  EXPECT_EQ(chosen, copy);
  ProcessPending();
  EXPECT_EQ(log, (TLog{"click Copy"}));

  // A sub-menu opens on its entry and shows its own items.
  log.clear();
  std::vector<String> sub;
  int tries = 0;
  std::function<void()> inSubMenu = [&] {
    // Waits for the sub-menu to be the innermost open menu (a hang guard of some seconds), then
    // picks its second item.
    sub = QtOpenMenuLines();
    if (!sub.empty() && sub.front() == shown.front()) {
      if (++tries < 500)
        ForceQueue(inSubMenu, nullptr, 10);
      else
        QtCloseOpenMenus();
      return;
    }
    QtClickPopup(Center(QtOpenMenuItemRect(1)));
  };
  chosen = PopupWith([&] {
    QtClickPopup(Center(QtOpenMenuItemRect(6)));
    ForceQueue(inSubMenu);
  });
  EXPECT_EQ(sub, (std::vector<String>{u"اضافة\tAlt+Ins", u"حذف\tAlt+Del"}));
  EXPECT_EQ(chosen, edit->Items(1));
  ProcessPending();
  EXPECT_EQ(log, (TLog{"click حذف"}));

  // Escape closes without a choice; a disabled item is never clicked.
  log.clear();
  EXPECT_EQ(PopupWith([] { QtKeyToPopup(VK_ESCAPE); }), nullptr);
  paste->Click();
  ProcessPending();
  EXPECT_TRUE(log.empty());
}

TEST_F(Menus, RightToLeftOpensLeftwardsFromThePoint) {
  TRect first;
  EXPECT_EQ(PopupWith([&] {
              first = QtOpenMenuItemRect(0);
              QtCloseOpenMenus();
            }),
            nullptr);
  EXPECT_GE(first.Left, 300);
  menu->SetBiDiMode(bdRightToLeft);
  PopupWith([&] {
    first = QtOpenMenuItemRect(0);
    QtCloseOpenMenus();
  });
  EXPECT_LE(first.Right, 300);
  EXPECT_GT(first.Right, 280);
  menu->SetAlignment(paCenter);
  PopupWith([&] {
    first = QtOpenMenuItemRect(0);
    QtCloseOpenMenus();
  });
  EXPECT_LT(first.Left, 300);
  EXPECT_GT(first.Right, 300);
}

TEST_F(Menus, AnItemFreedBeforeItsQueuedClickIsNotClicked) {
  TMenuItem* chosen = PopupWith([&] { QtClickPopup(Center(QtOpenMenuItemRect(0))); });
  ASSERT_EQ(chosen, copy);
  menu->Items().Clear();  // as a menu holder rebuilding its menu does
  EXPECT_EQ(menu->Items().Count(), 0);
  ProcessPending();
  EXPECT_TRUE(log.empty());
}

TEST(MenuTexts, ShortCutsAndHotkeys) {
  struct Case {
    const char16_t* text;
    TShortCut shortCut;
    const char16_t* shown;
  };
  const Case cases[] = {
      {u"Alt+INS", static_cast<TShortCut>(scAlt | VK_INSERT), u"Alt+Ins"},
      {u"ALT+DEL", static_cast<TShortCut>(scAlt | VK_DELETE), u"Alt+Del"},
      {u"CTRL+C", static_cast<TShortCut>(scCtrl | 'C'), u"Ctrl+C"},
      {u"CTRL+F3", static_cast<TShortCut>(scCtrl | VK_F3), u"Ctrl+F3"},
      {u"F12", VK_F12, u"F12"},
      {u"Shift+Ctrl+PgDn", static_cast<TShortCut>(scShift | scCtrl | VK_NEXT), u"Shift+Ctrl+PgDn"},
      {u"Ctrl+", scNone, u""},
      {u"Hyper+X", scNone, u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextToShortCut(c.text), c.shortCut) << StringToUtf8(c.text);
    EXPECT_EQ(ShortCutToText(c.shortCut), String(c.shown)) << StringToUtf8(c.text);
  }
  EXPECT_EQ(ShortCut('S', {ssCtrl, ssShift}), static_cast<TShortCut>(scCtrl | scShift | 'S'));
  EXPECT_EQ(GetHotkey(u"Save &As"), u'A');
  EXPECT_EQ(GetHotkey(u"Fish && &chips"), u'C');
  EXPECT_EQ(GetHotkey(u"None && here"), 0);
  EXPECT_EQ(StripHotkey(u"Fish && &chips"), u"Fish & chips");
}

TEST(MenuItems, ParentsFreeTheirChildrenAndChildrenLeaveTheirParents) {
  auto owner = New<TComponent>();
  auto root = New<TMenuItem>();
  auto* owned = NewComponent<TMenuItem>(*owner);  // owned by a component, placed under root
  root->Add(owned);
  TMenuItem* child = AddItem(*root, u"child");
  AddItem(*child, u"grandchild");
  EXPECT_EQ(root->Count(), 2);
  const uint32_t command = child->Command();
  EXPECT_EQ(TMenuItem::FindCommand(command), child);
  FreeObject(owned);  // leaves root
  EXPECT_EQ(root->Count(), 1);
  EXPECT_EQ(root->IndexOf(child), 0);
  EXPECT_THROW(child->Add(root.get()), EInvalidOperation);  // no cycles
  auto* second = NewComponent<TMenuItem>(*owner);
  root->Add(second);
  root.reset();  // frees child, grandchild and the component-owned item (it leaves its owner)
  EXPECT_EQ(TMenuItem::FindCommand(command), nullptr);
  EXPECT_EQ(owner->ComponentCount(), 0);
}

}  // namespace
