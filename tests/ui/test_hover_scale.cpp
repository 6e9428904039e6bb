// The mouse coming over and leaving controls (CM_MOUSEENTER/CM_MOUSELEAVE), CM_SHOWINGCHANGED,
// ParentColor, Hint/ShowHint and ScaleBy.
#include "tests/ui/ui_helpers.h"

using namespace vantrel;
using namespace vantrel::uitest;

namespace {

class THoverControl : public TCustomControl {
 public:
  THoverControl(TLog* log, const char* name) : FLog(log), FName(name) {}
  void WndProc(TMessage& m) override {
    if (m.Msg == CM_MOUSEENTER) FLog->push_back(FName + " enter");
    if (m.Msg == CM_MOUSELEAVE) FLog->push_back(FName + " leave");
    if (m.Msg == CM_SHOWINGCHANGED) FLog->push_back(FName + (Showing() ? " showing" : " hidden"));
    TCustomControl::WndProc(m);
    if (m.Msg == CM_MOUSEENTER && FreeOnEnter) FreeObject(this);
  }
  bool FreeOnEnter = false;

 private:
  TLog* FLog;
  std::string FName;
};

TEST(Hover, EnterAndLeaveFollowTheMouse) {
  TLog log;  // outlives the form, whose controls may still log
  auto form = ShownForm();
  auto* a = NewComponent<THoverControl>(*form, &log, "A");
  a->SetParent(form.get());
  a->SetBounds(10, 10, 100, 50);
  auto* b = NewComponent<THoverControl>(*form, &log, "B");
  b->SetParent(form.get());
  b->SetBounds(150, 10, 100, 50);
  ProcessPending();
  log.clear();
  MoveClient(*a, 5, 5);
  MoveClient(*a, 6, 6);  // still over A: nothing new
  EXPECT_EQ(log, (TLog{"A enter"}));
  EXPECT_EQ(MouseControl(), a);
  MoveClient(*b, 5, 5);
  EXPECT_EQ(log, (TLog{"A enter", "A leave", "B enter"}));
  log.clear();
  DeliverMouseLeave(*a);  // not the one under the mouse: nothing
  EXPECT_TRUE(log.empty());
  DeliverMouseLeave(*b);
  EXPECT_EQ(log, (TLog{"B leave"}));
  EXPECT_EQ(MouseControl(), nullptr);
  // freed while under the mouse: forgotten, no leave to a freed control (ASan)
  MoveClient(*a, 5, 5);
  FreeObject(a);
  EXPECT_EQ(MouseControl(), nullptr);
  log.clear();
  MoveClient(*b, 5, 5);
  EXPECT_EQ(log, (TLog{"B enter"}));
  // freed by its own CM_MOUSEENTER: the move goes no further
  auto* c = NewComponent<THoverControl>(*form, &log, "C");
  c->SetParent(form.get());
  c->SetBounds(10, 100, 100, 50);
  c->FreeOnEnter = true;
  ProcessPending();
  int32_t moves = 0;
  c->OnMouseMove = [&](TObject*, TShiftState, int32_t, int32_t) { ++moves; };
  MoveClient(*c, 5, 5);
  EXPECT_EQ(moves, 0);
  EXPECT_EQ(MouseControl(), nullptr);
}

TEST(Hover, ShowingChangedReachesChildWindows) {
  TLog log;  // outlives the form, whose controls may still log
  auto form = ShownForm();
  auto* panel = NewComponent<THoverControl>(*form, &log, "panel");
  panel->SetParent(form.get());
  auto* inner = NewComponent<THoverControl>(*form, &log, "inner");
  inner->SetParent(panel);
  ProcessPending();
  log.clear();
  panel->Hide();
  EXPECT_EQ(log, (TLog{"panel hidden", "inner hidden"}));
  log.clear();
  inner->Hide();  // already not showing: no notice
  EXPECT_TRUE(log.empty());
  panel->Show();
  EXPECT_EQ(log, (TLog{"panel showing"}));
}

TEST(Hover, ParentColorHintAndScale) {
  TLog log;  // outlives the form, whose controls may still log
  auto form = ShownForm();
  auto* c = NewComponent<THoverControl>(*form, &log, "C");
  c->SetParent(form.get());
  EXPECT_FALSE(c->ParentColor());
  c->SetParentColor(true);
  form->SetColor(clYellow);
  EXPECT_EQ(c->Color(), clYellow);
  c->SetColor(clRed);  // a colour of its own ends ParentColor
  EXPECT_FALSE(c->ParentColor());
  form->SetColor(clBlue);
  EXPECT_EQ(c->Color(), clRed);
  c->SetHint(u"Tip");
  c->SetShowHint(true);
  EXPECT_EQ(c->Hint(), u"Tip");
  EXPECT_TRUE(c->ShowHint());
  // ScaleBy: bounds and a font of its own; the children too
  c->SetBounds(8, 16, 80, 40);
  c->Font().SetHeight(-16);
  auto* inner = NewComponent<THoverControl>(*form, &log, "inner");
  inner->SetParent(c);
  inner->SetBounds(4, 4, 20, 8);
  c->ScaleBy(3, 2);
  EXPECT_EQ(c->BoundsRect(), (TRect{12, 24, 132, 84}));
  EXPECT_EQ(c->Font().Height(), -24);
  EXPECT_EQ(inner->BoundsRect(), (TRect{6, 6, 36, 18}));
  EXPECT_EQ(inner->Font().Height(), -24);  // it follows its parent's font
  c->ScaleBy(1, 0);                        // ignored
  EXPECT_EQ(c->BoundsRect(), (TRect{12, 24, 132, 84}));
}

}  // namespace

namespace {

class TCursorBox : public TCustomControl {
 public:
  void WndProc(TMessage& m) override {
    if (m.Msg == WM_SETCURSOR) ++Asked;
    TCustomControl::WndProc(m);
  }
  int32_t Asked = 0;
};

TEST(Hover, CursorOfTheControlOrItsParents) {
  auto form = ShownForm();
  auto* outer = NewComponent<TCursorBox>(*form);
  outer->SetParent(form.get());
  outer->SetBounds(10, 10, 200, 100);
  auto* inner = NewComponent<TCursorBox>(*form);
  inner->SetParent(outer);
  inner->SetBounds(10, 10, 50, 30);
  ProcessPending();
  const WPARAM window = static_cast<WPARAM>(inner->Handle());
  const LPARAM client = HTCLIENT | (static_cast<LPARAM>(WM_MOUSEMOVE) << 16);
  EXPECT_EQ(inner->Perform(WM_SETCURSOR, window, client), 0);  // nobody has one: the arrow
  outer->SetCursor(crHandPoint);
  EXPECT_EQ(inner->Perform(WM_SETCURSOR, window, client), 1);  // the parent's
  inner->SetCursor(crIBeam);
  EXPECT_EQ(inner->Perform(WM_SETCURSOR, window, client), 1);
  EXPECT_EQ(inner->Perform(WM_SETCURSOR, window, HTBORDER), 0);  // the frame: the default shapes
  // a move over the control asks it
  inner->Asked = 0;
  MoveClient(*inner, 5, 5);
  EXPECT_EQ(inner->Asked, 1);
}

}  // namespace
