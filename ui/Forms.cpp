#include "ui/Forms.h"

#include <algorithm>
#include <cstdio>

#include "platform/Exceptions.h"
#include "platform/MainQueue.h"
#include "ui/WidgetSet.h"

namespace vantrel {

namespace {
TShowModalHook& ModalHook() {
  static TShowModalHook hook;
  return hook;
}
}  // namespace

void SetShowModalHook(TShowModalHook hook) { ModalHook() = std::move(hook); }

// ---- TCustomForm -----------------------------------------------------------------------------

TCustomForm::TCustomForm() {
  SetColor(clBtnFace);
  SetVisible(false);
  SetBounds(0, 0, 320, 240);
}

TCustomForm::~TCustomForm() = default;

void TCustomForm::AfterConstruction() {
  TWinControl::AfterConstruction();
  Screen().FForms.push_back(this);
}

void TCustomForm::BeforeDestruction() noexcept {
  auto& forms = Screen().FForms;
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
  if (Screen().FActiveForm == this) Screen().FActiveForm = nullptr;
  if (Application().FMainForm == this) Application().FMainForm = nullptr;
  TWinControl::BeforeDestruction();
}

void TCustomForm::CreateParams(TCreateParams& params) {
  TWinControl::CreateParams(params);
  params.Style &= ~WS_CHILD;
  switch (FBorderStyle) {
    case bsNone: params.Style |= WS_POPUP; break;
    case bsToolWindow:
    case bsSizeToolWin:
      params.Style |= WS_CAPTION | WS_SYSMENU;
      params.ExStyle |= WS_EX_TOOLWINDOW;
      break;
    default: params.Style = (params.Style & ~WS_POPUP) | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME; break;
  }
}

void TCustomForm::FocusLost(TWinControl* control) {
  if (!FActiveControl) return;
  for (TControl* c = FActiveControl; c; c = c->Parent())
    if (c == control) {
      FActiveControl = nullptr;
      return;
    }
}

void TCustomForm::SetActiveControl(TWinControl* control) {
  if (control == FActiveControl) {
    if (control && Active() && Peer()) Peer()->Activate();
    return;
  }
  if (control && control->ParentForm() != this)
    throw EInvalidOperation(u"The control to focus is not on this form");
  TWinControl* previous = FActiveControl;
  // DoExit may refuse by raising: the focus then stays where it is.
  if (previous) previous->Perform(CM_EXIT);
  FActiveControl = control;
  if (previous) previous->Perform(WM_KILLFOCUS, control ? static_cast<WPARAM>(control->HandleValue()) : 0);
  if (control && FActiveControl == control)
    control->Perform(WM_SETFOCUS, previous ? static_cast<WPARAM>(previous->HandleValue()) : 0);
  if (control && FActiveControl == control) control->Perform(CM_ENTER);
  Perform(CM_FOCUSCHANGED, 0, reinterpret_cast<LPARAM>(FActiveControl));
}

bool TCustomForm::Active() { return Screen().ActiveForm() == this; }

void TCustomForm::Activate() {
  if (Peer()) Peer()->Activate();
}

TModalResult TCustomForm::ShowModal() {
  if (FModal || (Visible() && Peer())) throw EInvalidOperation(u"Cannot make a visible window modal");
  FModalResult = mrNone;
  FModal = true;
  try {
    if (ModalHook()) {
      FModalResult = ModalHook()(*this);
      if (FModalResult == mrNone) FModalResult = mrCancel;
    } else {
      Show();
      WidgetSet().RunModal([this] { return FModalResult != mrNone || !Visible(); });
      if (FModalResult == mrNone) FModalResult = mrCancel;
      Hide();
    }
  } catch (...) {
    FModal = false;
    throw;
  }
  FModal = false;
  return FModalResult;
}

bool TCustomForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

void TCustomForm::DoClose(TCloseAction& action) {
  if (OnClose) OnClose(this, action);
}

void TCustomForm::Close() {
  if (FModal) {
    if (CloseQuery()) FModalResult = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  TCloseAction action = caHide;
  DoClose(action);
  if (action == caHide || action == caMinimize) Hide();
  if (action == caFree) Release();
}

void TCustomForm::Release() { PostMessage(HandleValue(), CM_RELEASE); }

bool TCustomForm::DialogKey(uint16_t key, TShiftState shift) {
  switch (key) {
    case VK_TAB:
      if (shift.Contains(ssCtrl)) return false;
      SelectNext(FActiveControl, !shift.Contains(ssShift), true);
      return true;
    case VK_LEFT:
    case VK_UP:
      SelectNext(FActiveControl, false, false);
      return true;
    case VK_RIGHT:
    case VK_DOWN:
      SelectNext(FActiveControl, true, false);
      return true;
    default: return false;
  }
}

void TCustomForm::WndProc(TMessage& m) {
  switch (m.Msg) {
    case CM_DIALOGKEY:
      m.Result = DialogKey(static_cast<uint16_t>(m.WParam), KeyDataToShiftState(m.LParam)) ? 1 : 0;
      return;
    case CM_ACTIVATE:
      if (OnActivate) OnActivate(this);
      return;
    case CM_DEACTIVATE:
      if (OnDeactivate) OnDeactivate(this);
      return;
    case CM_VISIBLECHANGED:
      TWinControl::WndProc(m);
      if (m.WParam && OnShow) OnShow(this);
      if (!m.WParam && OnHide) OnHide(this);
      return;
    case WM_CLOSE: Close(); return;
    case CM_RELEASE: {
      Hide();
      DestroyHandle();
      // The owner frees the form; a form nobody owns stays with whoever holds it.
      if (Owner()) FreeObject(this);   // leaves its owner on the way
      return;
    }
    default: break;
  }
  TWinControl::WndProc(m);
}

// ---- TScreen ---------------------------------------------------------------------------------

int32_t TScreen::Width() { return WidgetSet().ScreenRect().Width(); }
int32_t TScreen::Height() { return WidgetSet().ScreenRect().Height(); }
TRect TScreen::WorkAreaRect() { return WidgetSet().WorkAreaRect(); }
TPoint TScreen::CursorPos() { return WidgetSet().CursorPos(); }

void TScreen::SetActiveForm(TCustomForm* form) {
  if (form == FActiveForm) return;
  TCustomForm* previous = FActiveForm;
  FActiveForm = form;
  if (previous) previous->Perform(CM_DEACTIVATE);
  if (form) form->Perform(CM_ACTIVATE);
}

TScreen& Screen() {
  static TScreen screen;
  return screen;
}

// ---- TApplication ----------------------------------------------------------------------------

void TApplication::Run() {
  FTerminated = false;
  try {
    WidgetSet().Run();
  } catch (...) {
    FTerminated = false;
    throw;
  }
  FTerminated = false;
}

void TApplication::Terminate() {
  if (!IsMainThread()) {
    ForceQueue([this] { Terminate(); });
    return;
  }
  FTerminated = true;
  WidgetSet().Quit();
}

void TApplication::HandleException(std::exception_ptr error) {
  try {
    if (OnException) {
      OnException(error);
      return;
    }
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Exception: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Exception\n");
  }
}

void TApplication::ProcessMessages() { WidgetSet().ProcessMessages(); }

TApplication& Application() {
  static TApplication application;
  return application;
}

}  // namespace vantrel
