// Lifetime and modality: controls, forms and menus freed from their own handlers or while their
// loops run, the posted release, child controls whose parent goes, and modal runs that disable
// the other forms. Meant for the ASan+UBSan tree too: a use after free there fails the test.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/MainQueue.h"
#include "ui/Edits.h"
#include "ui/Forms.h"
#include "ui/Menus.h"
#include "ui/qt/QtApplication.h"
#include "ui/qt/QtInput.h"
#include "ui/qt/QtMenus.h"
#include "ui/testing/ModalHook.h"
#include "ui_helpers.h"

using namespace vantrel;
using namespace vantrel::uitest;

namespace {

// A control that logs clicks and keys (and may do more in its handlers).
class TProbe : public TCustomControl {
 public:
  explicit TProbe(TLog* log) : FLog(log) {
    SetTabStop(true);
    OnClick = [this](TObject*) { Log("click"); };
    OnKeyDown = [this](TObject*, uint16_t& key, TShiftState) { Log("key " + std::to_string(key)); };
  }
  void Log(const std::string& line) {
    if (FLog) FLog->push_back(StringToUtf8(Name()) + " " + line);
  }

 private:
  TLog* FLog;
};

// A form owned by a component (so freeing it anywhere is allowed) with one probe and one edit.
struct TOwnedForm {
  explicit TOwnedForm(TLog* log) {
    form = NewComponent<TCustomForm>(*owner);
    form->SetBounds(100, 100, 300, 200);
    probe = NewComponent<TProbe>(*form, log);
    probe->SetName(u"Probe");
    probe->SetParent(form);
    probe->SetBounds(10, 10, 80, 24);
    edit = NewComponent<TEdit>(*form);
    edit->SetParent(form);
    edit->SetBounds(10, 50, 120, 24);
    form->Show();
    form->Activate();
    ProcessPending();
  }
  Owned<TComponent> owner = New<TComponent>();
  TCustomForm* form = nullptr;
  TProbe* probe = nullptr;
  TEdit* edit = nullptr;
};

// ---- freeing from a control's own handler --------------------------------------------------------

TEST(Lifetime, AControlOrItsFormFreedInItsOwnHandlerEndsTheDispatchSafely) {
  struct TCase {
    const char* name;
    std::function<void(TOwnedForm&, TLog&)> arrange;  // sets a handler that frees something
    std::function<void(TOwnedForm&)> act;
    bool formGoes;
  };
  const TCase cases[] = {
      {"probe frees itself in OnClick",
       [](TOwnedForm& f, TLog&) { f.probe->OnClick = [p = f.probe](TObject*) { FreeObject(p); }; },
       [](TOwnedForm& f) { ClickClient(*f.probe, 5, 5); }, false},
      {"probe frees itself in OnDblClick",
       [](TOwnedForm& f, TLog&) { f.probe->OnDblClick = [p = f.probe](TObject*) { FreeObject(p); }; },
       [](TOwnedForm& f) {
         QtMouseDoubleClick(*f.probe, {5, 5});
         ProcessPending();
       },
       false},
      {"probe frees its form in OnClick",
       [](TOwnedForm& f, TLog&) { f.probe->OnClick = [form = f.form](TObject*) { FreeObject(form); }; },
       [](TOwnedForm& f) { ClickClient(*f.probe, 5, 5); }, true},
      {"edit frees itself in OnKeyDown",
       [](TOwnedForm& f, TLog&) {
         f.edit->SetFocus();
         f.edit->OnKeyDown = [e = f.edit](TObject*, uint16_t&, TShiftState) { FreeObject(e); };
       },
       [](TOwnedForm& f) { TypeChars(*f.form, u"a"); }, false},
      {"edit frees itself in OnKeyPress",
       [](TOwnedForm& f, TLog&) {
         f.edit->SetFocus();
         f.edit->OnKeyPress = [e = f.edit](TObject*, Char&) { FreeObject(e); };
       },
       [](TOwnedForm& f) { TypeChars(*f.form, u"ab"); }, false},
      {"edit frees its form in OnKeyDown",
       [](TOwnedForm& f, TLog&) {
         f.edit->SetFocus();
         f.edit->OnKeyDown = [form = f.form](TObject*, uint16_t&, TShiftState) { FreeObject(form); };
       },
       [](TOwnedForm& f) { TypeChars(*f.form, u"ab"); }, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TLog log;
    TOwnedForm f(&log);
    const HWND form = f.form->HandleValue();
    const HWND edit = f.edit->HandleValue();
    const HWND probe = f.probe->HandleValue();
    c.arrange(f, log);
    c.act(f);
    ProcessPending();
    EXPECT_EQ(TWinControl::FindControl(form) == nullptr, c.formGoes);
    EXPECT_TRUE(TWinControl::FindControl(edit) == nullptr || TWinControl::FindControl(probe) == nullptr);
  }
}

// ---- the posted release --------------------------------------------------------------------------

TEST(Lifetime, EveryControlCanReleaseItselfFromItsOwnHandler) {
  TLog log;
  TOwnedForm f(&log);
  // An owned control and an edit free themselves later; the form is still whole meanwhile.
  bool stillThere = false;
  const HWND probe = f.probe->HandleValue();
  f.probe->OnClick = [&](TObject* sender) {
    static_cast<TControl*>(sender)->Release();
    stillThere = TWinControl::FindControl(probe) != nullptr;
  };
  ClickClient(*f.probe, 5, 5);
  ProcessPending();
  EXPECT_TRUE(stillThere);
  EXPECT_EQ(TWinControl::FindControl(probe), nullptr);
  EXPECT_EQ(f.form->ControlCount(), 1);

  const HWND edit = f.edit->HandleValue();
  f.edit->SetFocus();
  f.edit->OnKeyDown = [](TObject* sender, uint16_t&, TShiftState) {
    static_cast<TControl*>(sender)->Release();
  };
  TypeChars(*f.form, u"xy");
  ProcessPending();
  EXPECT_EQ(TWinControl::FindControl(edit), nullptr);
  EXPECT_EQ(f.form->ControlCount(), 0);
  EXPECT_EQ(f.form->ComponentCount(), 0);

  // A child handed over to its parent is freed by the release too; a control held by an
  // Owned<T> is only hidden (its holder frees it).
  auto* held = f.form->Add(New<TProbe>(&log));
  auto kept = New<TProbe>(&log);
  kept->SetParent(f.form);
  const HWND heldNumber = held->HandleValue();
  held->Release();
  kept->Release();
  ProcessPending();
  EXPECT_EQ(TWinControl::FindControl(heldNumber), nullptr);
  EXPECT_FALSE(kept->Visible());
  EXPECT_FALSE(kept->HandleAllocated());
  // Nothing runs for a control freed before its release came.
  auto gone = New<TProbe>(&log);
  gone->Release();
  gone.reset();
  ProcessPending();
}

// ---- the test helpers' click --------------------------------------------------------------------

TEST(Lifetime, AControlThatGoesOnThePressCanBeClicked) {
  TLog log;
  TOwnedForm f(&log);
  // A close box: the press frees the control (and a pop-up window closes itself on the press).
  f.probe->OnMouseDown = [p = f.probe](TObject*, TMouseButton, TShiftState, int32_t, int32_t) {
    FreeObject(p);
  };
  const HWND number = f.probe->HandleValue();
  ClickClient(*f.probe, 5, 5);
  EXPECT_EQ(TWinControl::FindControl(number), nullptr);

  auto popup = NewComponent<TProbe>(*f.owner, &log);
  popup->SetVisible(false);
  popup->SetBounds(500, 300, 60, 20);
  popup->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { FreeObject(popup); };
  popup->ShowWindow(SW_SHOWNOACTIVATE);
  ProcessPending();
  const HWND popupNumber = popup->HandleValue();
  ClickWindow(*popup, 5, 5);
  EXPECT_EQ(TWinControl::FindControl(popupNumber), nullptr);
  // The form still takes clicks afterwards (no press left hanging).
  auto* other = NewComponent<TProbe>(*f.form, &log);
  other->SetName(u"Other");
  other->SetParent(f.form);
  other->SetBounds(150, 10, 50, 20);
  ProcessPending();
  ClickClient(*other, 5, 5);
  EXPECT_EQ(log, (TLog{"Other click"}));
}

// ---- child controls whose parent goes ------------------------------------------------------------

TEST(Lifetime, ChildrenHandedOverGoWithTheirParentOwnedOnesStayHiddenAndParentless) {
  TLog log;
  auto owner = New<TComponent>();
  auto parent = New<TCustomForm>();
  parent->SetBounds(100, 100, 300, 200);
  auto* owned = NewComponent<TProbe>(*owner, &log);
  owned->SetParent(parent.get());
  auto* handed = parent->Add(New<TProbe>(&log));
  auto* inner = handed->Add(New<TProbe>(&log));  // a grandchild goes with its parent too
  parent->Show();
  ProcessPending();
  ASSERT_TRUE(owned->HandleAllocated());
  const HWND handedNumber = handed->HandleValue();
  const HWND innerNumber = inner->HandleValue();

  parent.reset();
  ProcessPending();
  EXPECT_EQ(TWinControl::FindControl(handedNumber), nullptr);
  EXPECT_EQ(TWinControl::FindControl(innerNumber), nullptr);
  EXPECT_EQ(owned->Parent(), nullptr);
  EXPECT_FALSE(owned->Visible());
  // Shown again without a parent it makes no window of its own; with a new parent it shows there.
  owned->Show();
  EXPECT_FALSE(owned->HandleAllocated());
  auto next = ShownForm("Next");
  owned->SetParent(next.get());
  EXPECT_TRUE(owned->HandleAllocated());
  EXPECT_TRUE(owned->Showing());
  // A child its parent holds cannot be left without a parent (it would be nobody's).
  auto* held = next->Add(New<TProbe>(&log));
  EXPECT_THROW(held->SetParent(nullptr), EInvalidOperation);
}

// ---- loops ended by a free ---------------------------------------------------------------------

TEST(Lifetime, AFormFreedWhileItRunsModallyEndsItsLoop) {
  // From the loop (a queued call, as a timer or a worker's message would), for a form held by an
  // Owned<T> and for one its owner component holds; and from the test hook's action.
  auto held = New<TCustomForm>();
  held->SetBounds(200, 200, 200, 100);
  TCustomForm* raw = held.get();
  ForceQueue([&] { held.reset(); }, nullptr, 10);
  EXPECT_EQ(raw->ShowModal(), mrCancel);

  auto owner = New<TComponent>();
  auto* owned = NewComponent<TCustomForm>(*owner);
  owned->SetBounds(200, 200, 200, 100);
  ForceQueue([owned] { FreeObject(owned); }, nullptr, 10);
  EXPECT_EQ(owned->ShowModal(), mrCancel);
  EXPECT_EQ(owner->ComponentCount(), 0);

  TModalHook hook;
  auto* hooked = NewComponent<TCustomForm>(*owner);
  hooked->SetName(u"Hooked");
  hook.Preset(u"Hooked", mrOk);
  hook.WhileShown(u"Hooked", [](TCustomForm& form) { FreeObject(&form); });
  EXPECT_EQ(hooked->ShowModal(), mrCancel);
  EXPECT_EQ(owner->ComponentCount(), 0);
}

TEST(Lifetime, APopupMenuOrItsItemFreedByItsOwnHandlersIsLeftAlone) {
  struct TCase {
    const char* name;
    bool freeInOnPopup, freeInOnClose, freeItemInOnClose;
  };
  for (const TCase& c : {TCase{"menu freed in OnPopup", true, false, false},
                         TCase{"menu freed in OnClose", false, true, false},
                         TCase{"chosen item freed in OnClose", false, false, true}}) {
    SCOPED_TRACE(c.name);
    TLog log;
    auto menu = New<TPopupMenu>();
    auto item = New<TMenuItem>();
    item->SetCaption(u"&Open");
    item->OnClick = [&](TObject*) { log.push_back("click"); };
    TMenuItem* open = menu->Items().Add(std::move(item));
    TPopupMenu* raw = menu.get();
    if (c.freeInOnPopup) menu->OnPopup = [&](TObject*) { menu.reset(); };
    if (c.freeInOnClose) menu->OnClose = [&](TObject*) { menu.reset(); };
    if (c.freeItemInOnClose) menu->OnClose = [&](TObject*) { FreeObject(open); };
    ForceQueue([] { QtKeyToPopup('O'); });
    TMenuItem* chosen = raw->Popup(300, 200);
    ProcessPending();
    QtCloseOpenMenus();
    EXPECT_EQ(chosen, nullptr);
    EXPECT_TRUE(log.empty());
  }
}

TEST(Lifetime, AFormFreedByItsCloseHandlersEndsTheClose) {
  for (const bool inQuery : {true, false}) {
    SCOPED_TRACE(inQuery ? "OnCloseQuery" : "OnClose");
    auto owner = New<TComponent>();
    auto* form = NewComponent<TCustomForm>(*owner);
    form->SetBounds(100, 100, 200, 100);
    form->Show();
    if (inQuery)
      form->OnCloseQuery = [form](TObject*, bool&) { FreeObject(form); };
    else
      form->OnClose = [form](TObject*, TCloseAction&) { FreeObject(form); };
    form->Close();
    EXPECT_EQ(owner->ComponentCount(), 0);
  }
}

// OnExit of the control losing the focus frees the control about to get it, or itself: the move
// ends with the focus on nothing, no message reaches a freed control, and typing goes nowhere.
TEST(Lifetime, AControlFreedByTheOnExitOfTheFocusMoveIsNotFocused) {
  for (const bool freeTarget : {true, false}) {
    SCOPED_TRACE(freeTarget ? "the control to focus" : "the control leaving");
    TLog log;
    TOwnedForm f(&log);
    f.form->SetActiveControl(f.edit);
    TWinControl* gone = freeTarget ? static_cast<TWinControl*>(f.probe) : f.edit;
    f.edit->OnExit = [gone](TObject*) { FreeObject(gone); };
    f.form->SetActiveControl(f.probe);
    EXPECT_EQ(f.form->ActiveControl(), freeTarget ? nullptr : static_cast<TWinControl*>(f.probe));
    EXPECT_EQ(f.form->ControlCount(), 1);
    TypeChars(*f.form, u"x");
    ProcessPending();
  }
}

TEST(Lifetime, APopupMenuFreedWhileOpenClosesAndPopupReturnsNothing) {
  TLog log;
  auto menu = New<TPopupMenu>();
  auto item = New<TMenuItem>();
  item->SetCaption(u"&Open");
  item->OnClick = [&](TObject*) { log.push_back("click"); };
  menu->Items().Add(std::move(item));
  bool closed = false;
  menu->OnClose = [&](TObject*) { closed = true; };
  TPopupMenu* raw = menu.get();
  std::vector<String> shown, openAfter{u"not looked at"};
  ForceQueue([&] {
    shown = QtOpenMenuLines();
    menu.reset();
    // Runs inside the menu's loop when the menu stayed open, after Popup when it closed.
    ForceQueue([&] {
      openAfter = QtOpenMenuLines();
      QtCloseOpenMenus();
    });
  });
  EXPECT_EQ(raw->Popup(300, 200), nullptr);
  ProcessPending();
  EXPECT_EQ(shown, (std::vector<String>{u"&Open"}));
  EXPECT_TRUE(openAfter.empty());
  EXPECT_FALSE(closed);
  EXPECT_TRUE(log.empty());
}

// ---- modality ----------------------------------------------------------------------------------

TEST(Modality, AModalFormDisablesTheOtherFormsAndStaysInFrontOfTheActiveOne) {
  TLog log;
  auto main = ShownForm("Main");
  Application().SetMainForm(main.get());
  auto* button = NewComponent<TProbe>(*main, &log);
  button->SetName(u"Button");
  button->SetParent(main.get());
  button->SetBounds(10, 10, 80, 24);
  auto other = ShownForm("Other");
  auto hidden = New<TCustomForm>();
  hidden->SetEnabled(false);  // stays as it was
  main->Activate();
  button->SetFocus();
  ProcessPending();

  auto dialog = New<TCustomForm>();
  dialog->SetName(u"Dialog");
  dialog->SetBounds(150, 150, 200, 100);
  bool mainEnabled = true, otherEnabled = true;
  TWinControl* inFrontOf = nullptr;
  TCustomForm* activeAfter = nullptr;
  ForceQueue(
      [&] {
        mainEnabled = main->Enabled();
        otherEnabled = other->Enabled();
        inFrontOf = QtTransientParent(*dialog);
        ClickClient(*button, 5, 5);
        PressKey(*main, 'A');
        // The window system activating the disabled form (a click on it) hands the activation back.
        main->Activate();
        ProcessPending();
        ProcessPending();
        activeAfter = Screen().ActiveForm();
        dialog->SetModalResult(mrOk);
      },
      nullptr, 10);
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  EXPECT_FALSE(mainEnabled);
  EXPECT_FALSE(otherEnabled);
  EXPECT_EQ(inFrontOf, main.get());
  EXPECT_EQ(activeAfter, dialog.get());
  ProcessPending();
  EXPECT_EQ(Screen().ActiveForm(), main.get());  // active again after the run
  EXPECT_TRUE(log.empty()) << log.front();
  EXPECT_TRUE(main->Enabled());
  EXPECT_TRUE(other->Enabled());
  EXPECT_FALSE(hidden->Enabled());
  // Afterwards the main form takes input again.
  ClickClient(*button, 5, 5);
  EXPECT_EQ(log, (TLog{"Button click"}));
  Application().SetMainForm(nullptr);
}

}  // namespace
