// Forms, the screen and the application.
//
// Focus: each form keeps its focused control. Moving the focus from A to B runs, in this order,
// CM_EXIT on A (DoExit), WM_KILLFOCUS on A, WM_SETFOCUS on B, CM_ENTER on B (DoEnter), then
// CM_FOCUSCHANGED on the form. When DoExit raises, nothing else happens: the focus stays on A and
// the exception reaches the caller.
//
// Modal forms: ShowModal runs a nested event loop until ModalResult is set. The application's
// other forms are disabled meanwhile (they take no clicks nor keys) and enabled again after; the
// modal form stays in front of the form that was active (and takes the activation back when the
// window system activates a disabled form). A form freed while it runs modally ends
// its loop (ShowModal then answers mrCancel). Tests install a hook (SetShowModalHook) that
// answers instead of looping.
#pragma once

#include <exception>
#include <functional>
#include <vector>

#include "platform/Types.h"
#include "ui/Controls.h"

namespace vantrel {

// TModalResult and the mr values: platform/Types.h.

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;
using TCloseQueryEvent = std::function<void(TObject* sender, bool& canClose)>;

class TCustomForm : public TWinControl {
 public:
  TCustomForm();
  ~TCustomForm() override;
  void AfterConstruction() override;
  void BeforeDestruction() noexcept override;
  void WndProc(TMessage& message) override;

  TWinControl* ActiveControl() const { return FActiveControl; }
  // Moves the focus to `control` (a descendant of this form, or nullptr) in the order above.
  void SetActiveControl(TWinControl* control);
  bool Active();
  void Activate();  // makes the form the active window

  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle style) { FBorderStyle = style; }
  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult result) { FModalResult = result; }
  bool IsModal() const { return FModal; }

  // Runs the form modally; answers its ModalResult. Raises EInvalidOperation when the form is
  // visible or already modal.
  virtual TModalResult ShowModal();
  // OnCloseQuery, then OnClose; a modal form gets ModalResult mrCancel, another is hidden (or
  // freed by its owner for caFree).
  void Close();

  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;

 protected:
  void CreateParams(TCreateParams& params) override;
  void CreateWnd() override;
  virtual bool CloseQuery();
  virtual void DoClose(TCloseAction& action);
  // CM_DIALOGKEY: Tab and Shift+Tab move through the tab order, arrows to the next or previous
  // control.
  virtual bool DialogKey(uint16_t key, TShiftState shift);

 private:
  friend class TWinControl;
  friend class TScreen;
  void FocusLost(TWinControl* control);  // a descendant is going away
  void LeaveModalList();                 // off the screen's list of modal runs
  // The window this form stays in front of: `preferred`, else the main form (not itself).
  TWindowPeer* OwnerWindowPeer(TCustomForm* preferred);

  TWinControl* FActiveControl = nullptr;
  TFormBorderStyle FBorderStyle = bsSizeable;
  TModalResult FModalResult = mrNone;
  bool FModal = false;
};

// Runs instead of the nested loop when installed (tests): answers the form's result.
using TShowModalHook = std::function<TModalResult(TCustomForm& form)>;
void SetShowModalHook(TShowModalHook hook);

// The screen: 96 pixels per inch, its size from the toolkit, the forms and the active one.
class TScreen {
 public:
  int32_t PixelsPerInch() const { return 96; }
  int32_t Width();
  int32_t Height();
  TRect WorkAreaRect();
  TPoint CursorPos();
  int32_t FormCount() const { return static_cast<int32_t>(FForms.size()); }
  TCustomForm* Forms(int32_t index) const { return FForms[static_cast<size_t>(index)]; }
  TCustomForm* ActiveForm() const { return FActiveForm; }
  TWinControl* ActiveControl() const { return FActiveForm ? FActiveForm->ActiveControl() : nullptr; }
  // Called by the toolkit when a form's window is activated (nullptr: none of ours is active).
  // Sends CM_DEACTIVATE to the previous form and CM_ACTIVATE to the new one.
  void SetActiveForm(TCustomForm* form);

 private:
  friend class TCustomForm;
  std::vector<TCustomForm*> FForms;
  std::vector<TCustomForm*> FModalForms;  // running ShowModal, innermost last
  TCustomForm* FActiveForm = nullptr;
};
TScreen& Screen();

// The application: runs the toolkit's event loop, which also runs the main-thread queue (a
// queued call wakes the loop; a delayed call is served by a single-shot timer).
class TApplication {
 public:
  void Run();
  // Ends Run (from the main thread; other threads queue it). Terminated is true from then
  // until Run returns; a modal loop ends on it too.
  void Terminate();
  bool Terminated() const { return FTerminated; }
  void ProcessMessages();
  TCustomForm* MainForm() const { return FMainForm; }
  void SetMainForm(TCustomForm* form) { FMainForm = form; }
  // An exception that escaped a handler run from the event loop (input, painting, timers): to
  // OnException when assigned, else its message to standard error (EAbort: nothing). The loop goes on.
  void HandleException(std::exception_ptr error);
  std::function<void(std::exception_ptr)> OnException;

  // What the application owns (pop-ups, message boxes): components made with
  // NewComponent<T>(Application().Owner()) or inserted there. FreeComponents frees them, newest
  // first; the toolkit backend runs it before it stops, so none outlives the toolkit. Owner()
  // afterwards starts a new, empty set.
  TComponent& Owner();
  void FreeComponents();

 private:
  friend class TCustomForm;
  bool FTerminated = false;
  TCustomForm* FMainForm = nullptr;
  Owned<TComponent> FComponents;
};
TApplication& Application();

}  // namespace vantrel
