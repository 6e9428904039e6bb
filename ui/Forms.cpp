#include "ui/Forms.h"

#include <algorithm>
#include <cstdio>

#include "platform/Exceptions.h"
#include "platform/MainQueue.h"
#include "platform/Scope.h"
#include "ui/WidgetSet.h"

namespace vantrel {

namespace {
TShowModalHook& ModalHook() {
  static auto& hook = *new TShowModalHook();  // leaked on purpose: no exit-time destructor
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
  LeaveModalList();
  if (Screen().FActiveForm == this) Screen().FActiveForm = nullptr;
  if (Application().FMainForm == this) Application().FMainForm = nullptr;
  TWinControl::BeforeDestruction();
}

void TCustomForm::LeaveModalList() {
  auto& modal = Screen().FModalForms;
  modal.erase(std::remove(modal.begin(), modal.end(), this), modal.end());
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
  // DoExit may refuse by raising: the focus then stays where it is. It may also free the control
  // to focus or the one leaving (their destruction clears them from the form): the focus then
  // goes to nothing, or nothing gets WM_KILLFOCUS.
  const TWeakRef<TWinControl> leaving(previous);
  const TWeakRef<TWinControl> target(control);
  if (previous) previous->Perform(CM_EXIT);
  if (!leaving) previous = nullptr;
  if (!target) control = nullptr;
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

namespace {

// The forms a modal run disabled, enabled again when it ends (those still there).
class TDisabledForms {
 public:
  explicit TDisabledForms(TCustomForm& modal) {
    for (int32_t i = 0; i < Screen().FormCount(); ++i) {
      TCustomForm* form = Screen().Forms(i);
      if (form == &modal || !form->Visible() || !form->Enabled()) continue;
      form->SetEnabled(false);
      FForms.emplace_back(form);
    }
  }
  ~TDisabledForms() {
    for (const TWeakRef<TCustomForm>& form : FForms) {
      if (!form) continue;
      try {
        form->SetEnabled(true);
      } catch (...) {
        // A handler of the change raised: the other forms are enabled all the same.
      }
    }
  }
  TDisabledForms(const TDisabledForms&) = delete;
  TDisabledForms& operator=(const TDisabledForms&) = delete;

 private:
  std::vector<TWeakRef<TCustomForm>> FForms;
};

}  // namespace

TWindowPeer* TCustomForm::OwnerWindowPeer(TCustomForm* preferred) {
  for (TCustomForm* form : {preferred, Application().MainForm()})
    if (form && form != this && form->Peer()) return form->Peer();
  return nullptr;
}

void TCustomForm::CreateWnd() {
  TWinControl::CreateWnd();
  // A form stays in front of the main form (the window system keeps it there).
  if (Parent()) return;
  if (TWindowPeer* owner = OwnerWindowPeer(nullptr)) Peer()->SetTransientParent(owner);
}

TModalResult TCustomForm::ShowModal() {
  if (FModal || (Visible() && Peer())) throw EInvalidOperation(u"Cannot make a visible window modal");
  FModalResult = mrNone;
  FModal = true;
  // The form may be freed while it runs (from a handler of the loop): the run then ends with
  // mrCancel and touches nothing of it.
  const TWeakRef<TCustomForm> self(this);
  const TWeakRef<TCustomForm> previous(Screen().ActiveForm() != this ? Screen().ActiveForm() : nullptr);
  Screen().FModalForms.push_back(this);
  try {
    const TDisabledForms disabled(*this);
    if (ModalHook()) {
      const TModalResult result = ModalHook()(*this);
      if (!self) return mrCancel;
      FModalResult = result;
    } else {
      HandleNeeded();
      if (TWindowPeer* owner = OwnerWindowPeer(previous.Get())) Peer()->SetTransientParent(owner);
      Show();
      WidgetSet().RunModal([&self] {
        TCustomForm* form = self.Get();
        return !form || form->FModalResult != mrNone || !form->Visible();
      });
      if (!self) return mrCancel;
      Hide();
    }
  } catch (...) {
    if (self) {
      FModal = false;
      LeaveModalList();
    }
    throw;
  }
  if (FModalResult == mrNone) FModalResult = mrCancel;
  FModal = false;
  LeaveModalList();
  if (TCustomForm* back = previous.Get(); back && back->Visible()) back->Activate();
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
    const TWeakRef<TCustomForm> alive(this);
    if (CloseQuery() && alive) FModalResult = mrCancel;
    return;
  }
  const TWeakRef<TCustomForm> alive(this);  // a handler that freed the form ends the close
  if (!CloseQuery() || !alive) return;
  TCloseAction action = caHide;
  DoClose(action);
  if (!alive) return;
  if (action == caHide || action == caMinimize) Hide();
  if (action == caFree) Release();
}

bool TCustomForm::DialogKey(uint16_t key, TShiftState shift) {
  switch (key) {
    case VK_TAB:
      if (shift.Contains(ssCtrl)) return false;
      SelectNext(FActiveControl, !shift.Contains(ssShift), true);
      return true;
    case VK_LEFT:
    case VK_UP: SelectNext(FActiveControl, false, false); return true;
    case VK_RIGHT:
    case VK_DOWN: SelectNext(FActiveControl, true, false); return true;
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
  if (form && !form->Enabled() && !FModalForms.empty()) {
    // The window system activated a form the modal run disabled (a click on it): the modal form
    // takes the activation back, from the queue (not inside the toolkit's activation).
    ForceQueue([modal = TWeakRef<TCustomForm>(FModalForms.back())] {
      if (TCustomForm* f = modal.Get(); f && f->Visible()) f->Activate();
    });
  }
  if (form == FActiveForm) return;
  TCustomForm* previous = FActiveForm;
  FActiveForm = form;
  if (previous) previous->Perform(CM_DEACTIVATE);
  if (form) form->Perform(CM_ACTIVATE);
}

TScreen& Screen() {
  static auto& screen = *new TScreen();  // leaked on purpose: no exit-time destructor
  return screen;
}

// ---- TApplication ----------------------------------------------------------------------------

void TApplication::Run() {
  FTerminated = false;
  auto reset = OnScopeExit([this]() noexcept { FTerminated = false; });
  WidgetSet().Run();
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
  } catch (const EAbort&) {
    // the silent abort: nothing to show
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Exception: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Exception\n");
  }
}

void TApplication::ProcessMessages() { WidgetSet().ProcessMessages(); }

TComponent& TApplication::Owner() {
  if (!FComponents) FComponents = New<TComponent>();
  return *FComponents;
}

void TApplication::FreeComponents() {
  Owned<TComponent> components = std::move(FComponents);  // Owner() during the frees starts anew
  components.reset();
}

TApplication& Application() {
  static auto& application = *new TApplication();  // leaked on purpose: no exit-time destructor
  return application;
}

}  // namespace vantrel
