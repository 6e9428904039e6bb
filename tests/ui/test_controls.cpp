// Controls through real (offscreen) Qt input: the self-computed frame and its hit codes, key
// order, dialog keys, focus order, no-activate pop-ups and mouse capture.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/Exceptions.h"
#include "ui/Controls.h"
#include "ui/Forms.h"
#include "ui/WidgetSet.h"
#include "ui/testing/Input.h"
#include "ui_helpers.h"

using namespace vantrel;
using namespace vantrel::uitest;

namespace {

// Logs the messages the tests look at, as "Name MESSAGE details".
class TLoggingControl : public TCustomControl {
 public:
  // Every instance starts as a tab stop, so the focus-order tests reach it with Tab without
  // further setup.
  explicit TLoggingControl(TLog* log) : FLog(log) { SetTabStop(true); }
  // Returned as-is for WM_GETDLGCODE. The default asks for arrows and characters but not Tab, so
  // Tab moves the focus away unless a test adds DLGC_WANTTAB.
  LRESULT DialogCode = DLGC_WANTARROWS | DLGC_WANTCHARS;
  // When set before the window is made, the control becomes a top-level tool window. It then
  // refuses activation on a click and does not take the focus in MouseDown.
  bool Popup = false;
  // Makes CM_EXIT throw, which the focus test uses to check that a refused exit leaves the focus
  // where it was.
  bool RaiseOnExit = false;
  // Mouse moves are logged only when this is set; presses and releases are always logged.
  bool LogMoves = false;

  // Logs first and then hands the message to the inherited handler, so a line appears before
  // whatever the framework does with it, such as the focus change a press starts. WM_GETDLGCODE
  // and a pop-up's WM_MOUSEACTIVATE return early with their own result and never reach the
  // inherited handler.
  void WndProc(TMessage& m) override {
    const std::string me = StringToUtf8(Name()) + " ";
    switch (m.Msg) {
      case WM_KEYDOWN:
      case WM_KEYUP:
        Add(me + (m.Msg == WM_KEYDOWN ? "WM_KEYDOWN " : "WM_KEYUP ") +
            StringToUtf8(VirtualKeyName(static_cast<uint16_t>(m.WParam))) + " " +
            ShiftText(KeyDataToShiftState(m.LParam)));
        break;
      case WM_CHAR: Add(me + "WM_CHAR " + Hex4(static_cast<uint32_t>(m.WParam))); break;
      case WM_GETDLGCODE: m.Result = DialogCode; return;
      case WM_SETFOCUS: Add(me + "WM_SETFOCUS"); break;
      case WM_KILLFOCUS: Add(me + "WM_KILLFOCUS"); break;
      case CM_ENTER: Add(me + "CM_ENTER"); break;
      case CM_EXIT:
        Add(me + "CM_EXIT");
        // The throw comes before the inherited handler runs, so the exit is never completed.
        if (RaiseOnExit) throw EInvalidOperation(u"value refused");
        break;
      case WM_LBUTTONDOWN:
      case WM_LBUTTONUP:
      case WM_MOUSEMOVE: {
        if (m.Msg == WM_MOUSEMOVE && !LogMoves) break;
        // The point comes from LParam in this control's client coordinates, even while the mouse
        // is captured and outside it.
        const TPoint p = LParamToPoint(m.LParam);
        const char* name = m.Msg == WM_LBUTTONDOWN ? "WM_LBUTTONDOWN "
                           : m.Msg == WM_LBUTTONUP ? "WM_LBUTTONUP "
                                                   : "WM_MOUSEMOVE ";
        Add(me + name + std::to_string(p.X) + "," + std::to_string(p.Y));
        break;
      }
      case WM_CAPTURECHANGED: Add(me + "WM_CAPTURECHANGED"); break;
      case WM_MOUSEACTIVATE:
        if (Popup) {
          // Answering here keeps the click from activating the pop-up's window, so the form stays
          // the active one.
          m.Result = MA_NOACTIVATE;
          return;
        }
        break;
      default: break;
    }
    TCustomControl::WndProc(m);
  }

 protected:
  void CreateParams(TCreateParams& params) override {
    TCustomControl::CreateParams(params);
    if (Popup) {
      // Replaces the styles left by the inherited call rather than adding to them.
      params.Style = WS_POPUP;
      params.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
    }
  }
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override {
    TCustomControl::MouseDown(button, shift, x, y);
    // Runs after the inherited MouseDown, so the press is logged before the focus messages it
    // causes. A pop-up skips this, so clicking it leaves the focus on the form's control.
    if (!Popup && CanFocus()) SetFocus();  // as the framework's controls do
  }

 private:
  void Add(const std::string& line) {
    // A null log is allowed and drops the line.
    if (FLog) FLog->push_back(line);
  }
  TLog* FLog;
};

// A control with a frame of its own: a 1-pixel border, a caption band of 20 pixels with three
// caption buttons, a 95-pixel side label and a 16-pixel side button.
class TFrameControl : public TCustomControl {
 public:
  // Lies outside the 2000 to 2002 caption-button range, so WM_NCLBUTTONDOWN treats it like the
  // caption band.
  static constexpr LRESULT HTSIDEBUTTON = 2100;  // this control's private code for its button
  explicit TFrameControl(TLog* log) : FLog(log) {}

  // Buttons are 20 by 20 in client coordinates, in the band just above the client area (Y from -20
  // to 0), and any index of 3 or more gives an empty rectangle. Left to right, button i starts at
  // 20*i, so button 2 spans 40 to 60. Right to left they count from the right edge, so with a
  // client width of 187 button 0 spans 167 to 187.
  TRect CaptionButtonRect(int32_t index) {
    if (index >= 3) return {};
    const int32_t side = 20;
    const int32_t left = UseRightToLeftAlignment() ? ClientWidth() - side * (index + 1) : side * index;
    return Rect(left, -side, left + side, 0);
  }
  // The label and the button in window coordinates.
  TRect LabelRect() {
    // The label goes right of the client area only when alignment is right to left; reading order
    // alone leaves it on the left.
    const TRect c = ClientRectInWindow();
    return LabelRight() ? Rect(c.Right, c.Top, c.Right + 95, c.Bottom)
                        : Rect(c.Left - 95, c.Top, c.Left, c.Bottom);
  }
  TRect ButtonRect() {
    // The button follows reading order instead, so bdRightToLeftReadingOnly moves the button but
    // not the label.
    const TRect c = ClientRectInWindow();
    return UseRightToLeftReading() ? Rect(c.Left - 16, c.Top, c.Left, c.Bottom)
                                   : Rect(c.Right, c.Top, c.Right + 16, c.Bottom);
  }

  void WndProc(TMessage& m) override {
    switch (m.Msg) {
      case WM_NCCALCSIZE: {
        // The inherited handler runs first, and the frame is then carved out of the rectangle it
        // leaves. For a 300 by 60 control the 1-pixel inset gives 1..299 by 1..59. Left to right,
        // the button takes 16 from the right (283), the label 95 from the left (96) and the
        // caption 20 from the top (21), leaving a 187 by 38 client area at (96,21,283,59).
        TCustomControl::WndProc(m);
        TRect& r = reinterpret_cast<TNCCalcSizeParams*>(m.LParam)->Rgrc[0];
        r = InflateRect(r, -1, -1);
        if (UseRightToLeftReading())
          r.Left += 16;
        else
          r.Right -= 16;
        if (LabelRight())
          r.Right -= 95;
        else
          r.Left += 95;
        r.Top += 20;
        return;
      }
      case WM_NCHITTEST: {
        // In client coordinates the caption band is the region of negative Y.
        const TPoint p = ScreenToClient(LParamToPoint(m.LParam));
        if (p.Y < 0) {
          // Any point above the client area that misses all three buttons gets the band code 1999.
          m.Result = 1999;
          for (int32_t i = 0; i < 3; ++i)
            if (CaptionButtonRect(i).Contains(p)) {
              m.Result = 2000 + i;
              break;
            }
          return;
        }
        // Shifts the point back to window coordinates, where ButtonRect is measured.
        const TPoint w{p.X + ClientRectInWindow().Left, p.Y + ClientRectInWindow().Top};
        if (ButtonRect().Contains(w)) {
          m.Result = HTSIDEBUTTON;
          return;
        }
        break;  // the label and the border: the inherited answer
      }
      case WM_NCLBUTTONDOWN:
        // Logs the hit code, and also logs CaptionMouseDown for every code outside 2000 to 2002:
        // the band, the label and the side button. Returning keeps the message from the inherited
        // handler.
        FLog->push_back("WM_NCLBUTTONDOWN " + std::to_string(m.WParam));
        if (!(m.WParam >= 2000 && m.WParam < 2003)) FLog->push_back("CaptionMouseDown");
        return;
      case WM_NCLBUTTONUP:
        FLog->push_back("WM_NCLBUTTONUP " + std::to_string(m.WParam));
        // The release names which caption button or the side button was hit; any other code logs
        // only the message line.
        if (m.WParam >= 2000 && m.WParam < 2003)
          FLog->push_back("caption button " + std::to_string(m.WParam - 2000));
        if (static_cast<LRESULT>(m.WParam) == HTSIDEBUTTON) FLog->push_back("side button");
        return;
      case WM_NCPAINT:
        // Fills the whole window, frame included, with navy. Nothing is drawn when WindowCanvas
        // returns null, and the inherited painting is skipped either way.
        if (TCanvas* c = WindowCanvas()) {
          c->Brush().SetColor(clNavy);
          c->FillRect(Rect(0, 0, Width(), Height()));
        }
        return;
      default: break;
    }
    TCustomControl::WndProc(m);
  }

 protected:
  void Paint() override {
    // Only the client area is painted white; the frame keeps the navy from WM_NCPAINT.
    Canvas().Brush().SetColor(clWhite);
    Canvas().FillRect(ClientRect());
  }

 private:
  // Ties the label to alignment and not to reading order.
  bool LabelRight() { return UseRightToLeftAlignment(); }
  TLog* FLog;
};

class Controls : public testing::Test {
 protected:
  // Each test starts with no key held, so a modifier left down earlier cannot show up in this
  // test's shift states.
  void SetUp() override { ClearKeyboardState(); }
  void TearDown() override {
    // Clears capture, keyboard state and queued messages so none of them carries into the next
    // test.
    ReleaseCapture();
    ClearKeyboardState();
    ProcessPending();
  }
  TLog log;
};

TEST_F(Controls, ClientRectangleFollowsTheNonClientCalcSizeAndRightToLeftSwapsTheSides) {
  auto form = ShownForm();
  auto* frame = NewComponent<TFrameControl>(*form, &log);  // the form owns it
  frame->SetParent(form.get());
  frame->SetBounds(10, 10, 300, 60);
  // These are the numbers from the WM_NCCALCSIZE trace: inset to 1..299, the button and label
  // taken off the sides and the caption off the top.
  EXPECT_EQ(frame->ClientRectInWindow(), Rect(96, 21, 283, 59));
  EXPECT_EQ(frame->ClientRect(), Rect(0, 0, 187, 38));
  EXPECT_EQ(frame->ClientOrigin(), (TPoint{100 + 10 + 96, 100 + 10 + 21}));
  frame->SetBiDiMode(bdRightToLeft);
  // Full right to left moves both sides: the button comes off the left (1+16 = 17) and the label
  // off the right (299-95 = 204).
  EXPECT_EQ(frame->ClientRectInWindow(), Rect(17, 21, 204, 59));
  frame->SetBiDiMode(bdRightToLeftReadingOnly);  // reading only: the button swaps, the label stays
  // Reading only puts the button on the left too (1+16+95 = 112), so the right edge stays at the
  // inset, 299.
  EXPECT_EQ(frame->ClientRectInWindow(), Rect(112, 21, 299, 59));
}

TEST_F(Controls, NonClientClicksRunTheirHandlersWithTheirHitCodes) {
  auto form = ShownForm();
  auto* frame = NewComponent<TFrameControl>(*form, &log);  // the form owns it
  frame->SetParent(form.get());
  frame->SetBounds(10, 10, 300, 60);
  ProcessPending();
  const TRect client = frame->ClientRectInWindow();
  struct Case {
    const char* what;
    TPoint at;  // window coordinates of the frame control
    TLog expected;
  };
  // Points are in the frame's window coordinates, and the band cases sit 10 pixels above the
  // client area, inside the 20-pixel caption. Client x 45 falls in button 2 (40..60), x 5 in
  // button 0 and x 70 past all three, which gives the band code.
  const std::vector<Case> cases = {
      {"caption button 2 (x = 45 in the client)",
       {client.Left + 45, client.Top - 10},
       {"WM_NCLBUTTONDOWN 2002", "WM_NCLBUTTONUP 2002", "caption button 2"}},
      {"caption button 0",
       {client.Left + 5, client.Top - 10},
       {"WM_NCLBUTTONDOWN 2000", "WM_NCLBUTTONUP 2000", "caption button 0"}},
      {"caption band (x = 70)",
       {client.Left + 70, client.Top - 10},
       {"WM_NCLBUTTONDOWN 1999", "CaptionMouseDown", "WM_NCLBUTTONUP 1999"}},
      {"side label",
       {frame->LabelRect().Left + 10, client.Top + 5},
       {"WM_NCLBUTTONDOWN 18", "CaptionMouseDown", "WM_NCLBUTTONUP 18"}},
      {"side button",
       {frame->ButtonRect().Left + 5, client.Top + 5},
       {"WM_NCLBUTTONDOWN 2100", "CaptionMouseDown", "WM_NCLBUTTONUP 2100", "side button"}},
  };
  for (const Case& c : cases) {
    // The log is cleared for each case, so every expectation covers only that one click.
    log.clear();
    ClickWindow(*frame, c.at.X, c.at.Y);
    EXPECT_EQ(log, c.expected) << c.what;
  }
  // Right to left: the first caption button sits at the right end of the band.
  frame->SetBiDiMode(bdRightToLeft);
  ProcessPending();
  log.clear();
  const TRect rtl = frame->ClientRectInWindow();
  // With a client width of 187, rtl.Right - 5 is client x 182, inside button 0's span of 167 to
  // 187.
  ClickWindow(*frame, rtl.Right - 5, rtl.Top - 10);
  EXPECT_EQ(log, (TLog{"WM_NCLBUTTONDOWN 2000", "WM_NCLBUTTONUP 2000", "caption button 0"}));
}

TEST_F(Controls, KeysArriveInWindowsOrderWithShiftStateAndArabicCharacters) {
  auto form = ShownForm();
  auto* edit = NewComponent<TLoggingControl>(*form, &log);  // the form owns it
  edit->SetName(u"A");
  edit->SetParent(form.get());
  edit->SetBounds(10, 10, 100, 20);
  edit->SetFocus();
  log.clear();
  // Shift is pressed first and released last, so both Down messages carry Shift and the final
  // Shift release shows an empty state.
  PressKey(*form, VK_DOWN, {ssShift});
  EXPECT_EQ(log, (TLog{"A WM_KEYDOWN VK_SHIFT [Shift]", "A WM_KEYDOWN VK_DOWN [Shift]",
                       "A WM_KEYUP VK_DOWN [Shift]", "A WM_KEYUP VK_SHIFT []"}));
  log.clear();
  // The Arabic letter has no key of its own and arrives as VK_PACKET with its code in WM_CHAR,
  // while the digit comes through its own virtual key.
  TypeChars(*form, u"س1");
  EXPECT_EQ(log, (TLog{"A WM_KEYDOWN VK_PACKET []", "A WM_CHAR U+0633", "A WM_KEYUP VK_PACKET []",
                       "A WM_KEYDOWN VK_1 []", "A WM_CHAR U+0031", "A WM_KEYUP VK_1 []"}));
}

TEST_F(Controls, TabMovesTheFocusUnlessTheControlWantsIt) {
  auto form = ShownForm();
  std::vector<TLoggingControl*> c;
  for (const char16_t* name : {u"A", u"B", u"C"}) {
    auto* control = NewComponent<TLoggingControl>(*form, &log);  // the form owns it
    control->SetName(name);
    control->SetParent(form.get());
    control->SetBounds(10, 10 + 30 * static_cast<int32_t>(c.size()), 100, 20);
    c.push_back(control);
  }
  // With DLGC_WANTTAB, Tab reaches A as key messages and a tab character, and the focus stays on
  // A.
  c[0]->DialogCode = DLGC_WANTTAB | DLGC_WANTARROWS;
  c[0]->SetFocus();
  log.clear();
  PressKey(*form, VK_TAB);
  EXPECT_EQ(form->ActiveControl(), c[0]);
  EXPECT_EQ(log, (TLog{"A WM_KEYDOWN VK_TAB []", "A WM_CHAR U+0009", "A WM_KEYUP VK_TAB []"}));

  c[1]->SetFocus();
  PressKey(*form, VK_TAB);
  EXPECT_EQ(form->ActiveControl(), c[2]);
  PressKey(*form, VK_TAB, {ssShift});
  EXPECT_EQ(form->ActiveControl(), c[1]);
  // B loses its tab stop and A stops wanting Tab, so Tab from A skips B and lands on C.
  c[1]->SetTabStop(false);
  c[0]->SetFocus();
  c[0]->DialogCode = 0;
  PressKey(*form, VK_TAB);
  EXPECT_EQ(form->ActiveControl(), c[2]) << "a control without a tab stop is skipped";
}

TEST_F(Controls, FocusMovesInWindowsOrderAndARaisingDoExitKeepsIt) {
  auto form = ShownForm();
  auto* a = NewComponent<TLoggingControl>(*form, &log);  // the form owns it
  auto* b = NewComponent<TLoggingControl>(*form, &log);
  a->SetName(u"A");
  b->SetName(u"B");
  for (TLoggingControl* c : {a, b}) c->SetParent(form.get());
  a->SetBounds(10, 10, 100, 20);
  b->SetBounds(10, 40, 100, 20);
  a->SetFocus();
  log.clear();
  b->SetFocus();
  // The old control's exit and kill-focus come before the new control's set-focus and enter.
  EXPECT_EQ(log, (TLog{"A CM_EXIT", "A WM_KILLFOCUS", "B WM_SETFOCUS", "B CM_ENTER"}));
  EXPECT_TRUE(b->Focused());

  log.clear();
  b->RaiseOnExit = true;
  // The exception from B's CM_EXIT leaves SetFocus, and A never gets a focus message.
  EXPECT_THROW(a->SetFocus(), EInvalidOperation);
  EXPECT_EQ(log, (TLog{"B CM_EXIT"}));
  EXPECT_TRUE(b->Focused());
  EXPECT_EQ(form->ActiveControl(), b);

  // A click focuses a control (it asks for the focus in MouseDown).
  b->RaiseOnExit = false;
  log.clear();
  ClickClient(*a, 5, 5);
  EXPECT_TRUE(a->Focused());
  // The press is logged before the focus change because the logging WndProc runs before MouseDown.
  // The release then ends the capture the press took.
  EXPECT_EQ(log, (TLog{"A WM_LBUTTONDOWN 5,5", "B CM_EXIT", "B WM_KILLFOCUS", "A WM_SETFOCUS", "A CM_ENTER",
                       "A WM_LBUTTONUP 5,5", "A WM_CAPTURECHANGED"}));
}

TEST_F(Controls, NoActivatePopupLeavesFocusAndTheActiveFormAlone) {
  auto form = ShownForm();
  auto* edit = NewComponent<TLoggingControl>(*form, &log);  // the form owns it
  edit->SetName(u"Edit");
  edit->SetParent(form.get());
  edit->SetFocus();
  ASSERT_EQ(Screen().ActiveForm(), form.get());

  // The pop-up is not owned by the form and is its own top-level window.
  auto popup = New<TLoggingControl>(&log);
  popup->SetName(u"Popup");
  popup->Popup = true;
  // Kept hidden until it is shown with SW_SHOWNOACTIVATE, so becoming visible does not activate
  // it.
  popup->SetVisible(false);
  popup->SetBounds(300, 300, 120, 80);
  popup->ShowWindow(SW_SHOWNOACTIVATE);
  ProcessPending();
  log.clear();
  ClickClient(*popup, 10, 10);
  // Keys typed afterwards still reach Edit, which shows the click did not move the focus.
  TypeChars(*form, u"x");
  EXPECT_EQ(log, (TLog{"Popup WM_LBUTTONDOWN 10,10", "Popup WM_LBUTTONUP 10,10", "Popup WM_CAPTURECHANGED",
                       "Edit WM_KEYDOWN VK_X []", "Edit WM_CHAR U+0078", "Edit WM_KEYUP VK_X []"}));
  EXPECT_EQ(Screen().ActiveForm(), form.get());
  EXPECT_TRUE(form->Peer()->IsActiveWindow());
  EXPECT_FALSE(popup->Peer()->IsActiveWindow());
  EXPECT_EQ(form->ActiveControl(), edit);
}

TEST_F(Controls, PressInsideAndMoveOutsideKeepsMovesComingUntilReleaseEndsTheCapture) {
  auto form = ShownForm();
  auto* a = NewComponent<TLoggingControl>(*form, &log);  // the form owns it
  auto* b = NewComponent<TLoggingControl>(*form, &log);
  a->SetName(u"A");
  b->SetName(u"B");
  a->SetParent(form.get());
  b->SetParent(form.get());
  a->SetBounds(10, 10, 50, 20);
  b->SetBounds(10, 100, 50, 20);
  a->LogMoves = b->LogMoves = true;
  ProcessPending();
  // The press captures the mouse for A.
  PressClient(*a, 5, 5);
  log.clear();
  // While A holds the capture, moves go to A in A's client coordinates, even over B or outside the
  // form.
  MoveClient(*a, 20, 95);  // over B
  MoveClient(*a, 600, 5);  // outside the form
  ReleaseClient(*a, 600, 5);
  // With the capture gone, the same point goes to B. A's (20,95) is form (30,105), which is B's
  // (20,5) because B sits 90 pixels lower.
  MoveClient(*a, 20, 95);  // after the release: B's own move
  EXPECT_EQ(log, (TLog{"A WM_MOUSEMOVE 20,95", "A WM_MOUSEMOVE 600,5", "A WM_LBUTTONUP 600,5",
                       "A WM_CAPTURECHANGED", "B WM_MOUSEMOVE 20,5"}));
  EXPECT_EQ(GetCaptureControl(), nullptr);
}

TEST_F(Controls, WindowsAreMadeOnDemandAndDestroyedChildrenFirst) {
  auto form = New<TCustomForm>();
  auto* child = NewComponent<TLoggingControl>(*form, &log);  // the form owns it
  child->SetParent(form.get());
  EXPECT_FALSE(form->HandleAllocated());
  EXPECT_FALSE(child->HandleAllocated());
  // Asking for the number does not make the window, yet FindControl already maps the number to the
  // control.
  const HWND number = child->HandleValue();
  EXPECT_EQ(TWinControl::FindControl(number), child);
  form->Show();
  EXPECT_TRUE(form->HandleAllocated());
  EXPECT_TRUE(child->HandleAllocated());
  // Destroying the form's window takes the child's with it. Handle() then remakes the child, and
  // its parent, under the same number.
  form->DestroyHandle();
  EXPECT_FALSE(child->HandleAllocated());
  EXPECT_EQ(child->Handle(), number);  // made again, same number
  EXPECT_TRUE(form->HandleAllocated());
  // Freeing the form frees the child it owns; once the queue has run, the number no longer maps to
  // any control.
  form.reset();
  ProcessPending();
  EXPECT_EQ(TWinControl::FindControl(number), nullptr);
}

}  // namespace

namespace {

TEST_F(Controls, AnOwnedFormReleasedFromItsOwnClickIsFreedLaterAndNoticed) {
  auto owner = New<TComponent>();
  auto* form = NewComponent<TCustomForm>(*owner);
  form->SetBounds(100, 100, 300, 200);
  form->Show();
  auto* button = NewComponent<TLoggingControl>(*form, &log);
  button->SetParent(form);
  button->SetBounds(10, 10, 80, 24);
  bool releasedInClick = false;
  button->OnClick = [&](TObject*) {
    // Release only schedules the freeing, so the form is still found right after the call, inside
    // its own click handler.
    form->Release();
    releasedInClick = TWinControl::FindControl(form->HandleValue()) != nullptr;  // still there
  };
  const HWND formNumber = form->HandleValue();
  const HWND buttonNumber = button->HandleValue();
  ProcessPending();
  ClickClient(*button, 5, 5);
  // The queued release runs here. It frees the form and its button and removes the form from the
  // owner's components.
  ProcessPending();
  EXPECT_TRUE(releasedInClick);
  EXPECT_EQ(TWinControl::FindControl(formNumber), nullptr);
  EXPECT_EQ(TWinControl::FindControl(buttonNumber), nullptr);
  EXPECT_EQ(owner->ComponentCount(), 0);
}

}  // namespace
