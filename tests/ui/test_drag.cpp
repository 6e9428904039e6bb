// In-process drag and drop: start, over, drop and end from A to B with real mouse input; Esc
// cancels without a drop; a control that does not accept gets no drop; automatic drag waits
// for the threshold; a source freed during the drag ends it; a target freed during the drag (by
// its own handlers or between two moves) is never touched again.
#include "tests/ui/ui_helpers.h"

using namespace vantrel;
using namespace vantrel::uitest;

namespace {

class TDragBox : public TCustomControl {};

struct TDragScene {
  TLog log;
  Owned<TCustomForm> form = ShownForm();
  TDragBox* a = Box("A", 10, 10);
  TDragBox* b = Box("B", 200, 10);

  TDragBox* Box(const char* name, int32_t x, int32_t y) {
    auto* box = NewComponent<TDragBox>(*form);
    box->SetName(Utf8ToString(name));
    box->SetParent(form.get());
    box->SetBounds(x, y, 100, 60);
    const std::string n = name;
    box->OnStartDrag = [this, n](TObject*) { log.push_back(n + " start"); };
    box->OnEndDrag = [this, n](TObject*, TObject* target, int32_t, int32_t) {
      log.push_back(n + " end " + (target ? StringToUtf8(static_cast<TComponent*>(target)->Name()) : "none"));
    };
    box->OnDragDrop = [this, n](TObject*, TObject* source, int32_t x, int32_t y) {
      log.push_back(n + " drop from " + StringToUtf8(static_cast<TComponent*>(source)->Name()) + " at " +
                    std::to_string(x) + "," + std::to_string(y));
    };
    ProcessPending();
    return box;
  }
  void Accepting(TDragBox* box, bool accept) {
    const std::string n = StringToUtf8(box->Name());
    box->OnDragOver = [this, n, accept](TObject*, TObject*, int32_t, int32_t, TDragState state, bool& ok) {
      static const char* names[] = {"enter", "leave", "move"};
      log.push_back(n + " over " + names[state]);
      ok = accept;
    };
  }
};

TEST(Drag, FromAToBStartOverDropEnd) {
  TDragScene s;
  s.Accepting(s.b, true);
  s.a->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { s.a->BeginDrag(true); };
  PressClient(*s.a, 10, 10);
  EXPECT_TRUE(s.a->Dragging());
  MoveClient(*s.a, 200, 20);  // over B (A holds the mouse: its client coordinates)
  MoveClient(*s.a, 205, 20);
  ReleaseClient(*s.a, 205, 20);
  EXPECT_EQ(s.log, (TLog{"A start", "B over enter", "B over move", "B over move", "B drop from A at 15,20",
                         "A end B"}));
  EXPECT_FALSE(s.a->Dragging());
  EXPECT_EQ(GetCaptureControl(), nullptr);
}

TEST(Drag, EscCancelsAndRefusalDropsNothing) {
  TDragScene s;
  s.Accepting(s.b, true);
  s.a->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { s.a->BeginDrag(true); };
  PressClient(*s.a, 10, 10);
  MoveClient(*s.a, 200, 20);
  PressKey(*s.form, VK_ESCAPE);
  EXPECT_EQ(s.log, (TLog{"A start", "B over enter", "B over leave", "A end none"}));
  EXPECT_FALSE(s.a->Dragging());
  ReleaseClient(*s.a, 200, 20);  // the button's release after the cancel: nothing more
  EXPECT_EQ(s.log.size(), 4u);
  // B refuses: a release over it drops nothing
  s.log.clear();
  s.Accepting(s.b, false);
  PressClient(*s.a, 10, 10);
  MoveClient(*s.a, 200, 20);
  ReleaseClient(*s.a, 200, 20);
  EXPECT_EQ(s.log, (TLog{"A start", "B over enter", "B over move", "B over leave", "A end none"}));
}

TEST(Drag, AutomaticWaitsForTheThresholdAndFreedSourceEndsIt) {
  TDragScene s;
  s.Accepting(s.b, true);
  s.a->SetDragMode(dmAutomatic);
  int32_t clicks = 0;
  s.a->OnClick = [&](TObject*) { ++clicks; };
  ClickClient(*s.a, 10, 10);  // no move: a click, no drag
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(s.log.empty());
  PressClient(*s.a, 10, 10);
  MoveClient(*s.a, 12, 11);  // under 5 px
  EXPECT_TRUE(s.log.empty());
  MoveClient(*s.a, 200, 20);
  ReleaseClient(*s.a, 200, 20);
  EXPECT_EQ(s.log, (TLog{"A start", "B over enter", "B over move", "B drop from A at 10,20", "A end B"}));
  EXPECT_EQ(clicks, 1);
  // the source freed while dragging: the drag is over, nothing reaches it (ASan)
  s.log.clear();
  s.a->SetDragMode(dmManual);
  s.a->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { s.a->BeginDrag(true); };
  PressClient(*s.a, 10, 10);
  FreeObject(s.a);
  MoveClient(*s.b, 10, 10);
  PressKey(*s.form, VK_ESCAPE);
  EXPECT_EQ(s.log, (TLog{"A start"}));
}

TEST(Drag, ATargetFreedMidDragIsNeverTouchedAgain) {
  // freed between two moves: the drop finds no target, the source's end hears of none (ASan)
  {
    TDragScene s;
    s.Accepting(s.b, true);
    s.a->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { s.a->BeginDrag(true); };
    PressClient(*s.a, 10, 10);
    MoveClient(*s.a, 200, 20);
    FreeObject(s.b);
    MoveClient(*s.a, 205, 20);
    ReleaseClient(*s.a, 205, 20);
    EXPECT_EQ(s.log, (TLog{"A start", "B over enter", "A end none"}));
    EXPECT_EQ(GetCaptureControl(), nullptr);
  }
  // freed by its own enter, move and drop handlers
  for (const TDragState freedOn : {dsDragEnter, dsDragMove}) {
    TDragScene s;
    s.b->OnDragOver = [&](TObject*, TObject*, int32_t, int32_t, TDragState state, bool& ok) {
      s.log.push_back(std::string("B over ") + (state == dsDragEnter ? "enter" : "move"));
      ok = true;
      if (state == freedOn) FreeObject(s.b);
    };
    s.a->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { s.a->BeginDrag(true); };
    PressClient(*s.a, 10, 10);
    MoveClient(*s.a, 200, 20);
    MoveClient(*s.a, 205, 20);
    MoveClient(*s.a, 210, 20);
    ReleaseClient(*s.a, 210, 20);
    EXPECT_EQ(s.log.back(), "A end none") << freedOn;
    EXPECT_FALSE(s.a->Dragging());
  }
  {
    TDragScene s;
    s.Accepting(s.b, true);
    s.b->OnDragDrop = [&](TObject*, TObject*, int32_t, int32_t) {
      s.log.push_back("B drop");
      FreeObject(s.b);
    };
    s.a->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { s.a->BeginDrag(true); };
    PressClient(*s.a, 10, 10);
    MoveClient(*s.a, 200, 20);
    ReleaseClient(*s.a, 200, 20);
    EXPECT_EQ(s.log, (TLog{"A start", "B over enter", "B over move", "B drop", "A end none"}));
  }
}

}  // namespace
