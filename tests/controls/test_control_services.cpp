// The base control and the layer around it: a press never starts the automatic drag (a
// descendant begins it, then the threshold holds it back); the engine's private fonts and its
// control scaling through the window layer once InstallControlServices ran; a wrapped text as
// large as the screen laid out on the Qt canvas.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "controls/base/zelControls.h"
#include "controls/base/zelTextUtils.h"
#include "engine/zelEngines_controls.h"
#include "engine/zelEngines_core.h"
#include "ui/testing/Input.h"

using namespace vantrel;

namespace {

using TServiceLog = std::vector<std::string>;

// A framework control that, like the list box, may begin its own drag on the press.
class TDragSourceControl : public TzelCustomControl {
 public:
  bool BeginsOnPress = false;

 protected:
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override {
    TzelCustomControl::MouseDown(button, shift, x, y);
    if (BeginsOnPress && button == mbLeft) BeginDrag(false, -1);
  }
};

class TDropTarget : public TCustomControl {};

struct TServiceDragScene {
  TServiceLog log;
  Owned<TCustomForm> form = New<TCustomForm>();
  TDragSourceControl* a = NewComponent<TDragSourceControl>(*form);
  TDropTarget* b = NewComponent<TDropTarget>(*form);

  TServiceDragScene() {
    form->SetBounds(100, 100, 400, 300);
    a->SetName(u"A");
    a->SetParent(form.get());
    a->SetBounds(10, 10, 100, 60);
    a->SetDragMode(dmAutomatic);
    b->SetName(u"B");
    b->SetParent(form.get());
    b->SetBounds(200, 10, 100, 60);
    a->OnMouseDown = [this](TObject*, TMouseButton, TShiftState, int32_t, int32_t) {
      log.push_back("A down");
    };
    a->OnStartDrag = [this](TObject*) { log.push_back("A start"); };
    a->OnEndDrag = [this](TObject*, TObject* target, int32_t, int32_t) {
      log.push_back(std::string("A end ") + (target ? "B" : "none"));
    };
    b->OnDragOver = [this](TObject*, TObject*, int32_t, int32_t, TDragState state, bool& accept) {
      log.push_back(state == dsDragEnter ? "B enter" : state == dsDragMove ? "B move" : "B leave");
      accept = true;
    };
    b->OnDragDrop = [this](TObject*, TObject*, int32_t, int32_t) { log.push_back("B drop"); };
    form->Show();
    form->Activate();
    ProcessPending();
  }
};

TEST(ControlServices, APressNeverStartsTheAutomaticDrag) {
  TServiceDragScene s;
  // automatic mode alone: the press reaches the handlers, no move ever starts a drag
  PressClient(*s.a, 10, 10);
  MoveClient(*s.a, 200, 20);
  EXPECT_FALSE(s.a->Dragging());
  ReleaseClient(*s.a, 200, 20);
  EXPECT_EQ(s.log, (TServiceLog{"A down"}));
  EXPECT_EQ(GetCaptureControl(), nullptr);
  // a descendant that begins the drag on the press: nothing until the mouse passes the threshold
  s.log.clear();
  s.a->BeginsOnPress = true;
  PressClient(*s.a, 10, 10);
  EXPECT_FALSE(s.a->Dragging());
  MoveClient(*s.a, 14, 13);  // under 5 pixels both ways
  EXPECT_FALSE(s.a->Dragging());
  EXPECT_EQ(s.log, (TServiceLog{"A down"}));
  MoveClient(*s.a, 200, 20);
  EXPECT_TRUE(s.a->Dragging());
  ReleaseClient(*s.a, 200, 20);
  EXPECT_EQ(s.log, (TServiceLog{"A down", "A start", "B enter", "B move", "B drop", "A end B"}));
  // released before the threshold: a click, no drag
  s.log.clear();
  int32_t clicks = 0;
  s.a->OnClick = [&](TObject*) { ++clicks; };
  ClickClient(*s.a, 10, 10);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(s.log, (TServiceLog{"A down"}));
}

TEST(ControlServices, TheEngineAddsFontsAndScalesThroughTheLayer) {
  SetPrivateFontLoader(nullptr);
  SetControlScaler(nullptr);
  InstallControlServices();
  const char* file = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf";
  if (std::filesystem::exists(file)) {
    EXPECT_TRUE(AddPrivateFont(Utf8ToString(file)));
  }
  EXPECT_FALSE(AddPrivateFont(u"/nonexistent/folder/face.ttf"));
  EXPECT_FALSE(AddPrivateFont(u"/etc/hostname"));  // no font in it

  Scoped<TzelCore> core;
  auto form = New<TzelCustomForm>();
  form->SetBounds(0, 0, 200, 100);
  auto* child = NewComponent<TDragSourceControl>(*form);
  child->SetParent(form.get());
  child->SetBounds(8, 8, 80, 16);
  core.SetScale(125);
  core.ScaleControl(*form);
  EXPECT_EQ(form->Width(), 250);
  EXPECT_EQ(child->BoundsRect(), (TRect{10, 10, 110, 30}));
  Scoped<TComponent> plain;  // no window control: left alone
  core.ScaleControl(plain);
  SetPrivateFontLoader(nullptr);
  SetControlScaler(nullptr);
}

TEST(ControlServices, AScreenSizedWrappedCellOnTheQtCanvas) {
  TBitmap bitmap(1024, 768);
  TCanvas& canvas = bitmap.Canvas();
  canvas.Font().SetName(u"Tahoma");
  String text;
  for (int32_t i = 0; i < 4000; ++i) text += (i % 3 == 0) ? u"سجل الحضور " : u"Vantrel attendance ";
  const TRect screen{0, 0, 1024, 768};
  TRect measured;
  DrawTextRect(canvas, text, screen, TTextFlags{txtWordBreak, txtCalcRect}, &measured);
  const int32_t lineHeight = canvas.TextHeight(u"A");
  EXPECT_EQ(measured.Left, 0);
  EXPECT_LE(measured.Right, 1024);
  EXPECT_GT(measured.Height(), 768);  // more lines than the screen holds: laid out all the same
  EXPECT_EQ(measured.Height() % lineHeight, 0);
  TRect drawn;
  DrawTextRect(canvas, text, screen, TTextFlags{txtWordBreak, txtClips, txtEndEllipsis}, &drawn);
  TRect inside;
  IntersectRect(inside, drawn, screen);
  EXPECT_EQ(drawn, inside);  // clipped to the cell
  EXPECT_EQ(drawn.Bottom, 768);
  bitmap.ReleaseCanvas();
  // the first and the last line that fits are both written
  auto inked = [&](int32_t top) {
    for (int32_t y = top; y < top + lineHeight; ++y)
      for (int32_t x = 0; x < 1024; ++x)
        if (bitmap.RawPixel(x, y) != bitmap.RawPixel(0, 0)) return true;
    return false;
  };
  EXPECT_TRUE(inked(0));
  EXPECT_TRUE(inked((768 / lineHeight - 1) * lineHeight));
}

}  // namespace
