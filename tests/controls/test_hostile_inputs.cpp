// Hostile inputs: huge texts and odd rectangles in the layout engine, a scrolling control at the
// end of the int32 range, paint nodes at great depth and with thousands of column separators.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "controls/base/qurLists.h"
#include "controls/base/zelControls.h"
#include "controls/base/zelTextUtils.h"
#include "platform/Exceptions.h"
#include "ui/testing/Input.h"
#include "ui/testing/RecordingCanvas.h"

using namespace vantrel;

namespace {

TTextFlags ProbeFlags(std::initializer_list<TTextFlag> list) {
  TTextFlags flags;
  for (TTextFlag f : list) flags.Include(f);
  return flags;
}

TEST(HostileInputs, HugeTextsAndOddRectangles) {
  TRecordingCanvas canvas(200, 100);
  const String million(1000000, u'x');
  String lines;
  for (int i = 0; i < 100000; ++i) lines += u"ab cd\r\n";
  String words;
  for (int i = 0; i < 100000; ++i) words += u"ab ";
  const TRect rects[] = {{0, 0, 200, 100}, {0, 0, 0, 0}, {50, 50, 10, 10}, {-100, -100, -200, -200}};
  const TTextFlags flagSets[] = {ProbeFlags({txtWordBreak, txtClips}),
                                 ProbeFlags({txtWordBreak, txtEndEllipsis, txtExpandTabs}),
                                 ProbeFlags({txtSingleLine, txtEndEllipsis, txtCenter, txtMiddle}),
                                 ProbeFlags({txtWordBreak, txtCalcRect, txtRtlReading, txtEndEllipsis})};
  for (const TRect& r : rects)
    for (const TTextFlags& f : flagSets)
      for (const String* text : std::vector<const String*>{&million, &lines, &words}) {
        canvas.ClearLog();
        TRect out;
        DrawTextRect(canvas, *text, r, f, &out);
        EXPECT_LE(canvas.Log().size(), 3u * kMaxTextLines + 10);
      }
}

TEST(HostileInputs, CutsKeepSurrogatePairsWhole) {
  TRecordingCanvas canvas(200, 100);
  // a run of pairs: any cut lands before a high half, never after it
  String pairs;
  for (int i = 0; i < 50; ++i) pairs += u"\U0001F600";
  for (int width = 0; width < 120; ++width) {
    canvas.ClearLog();
    DrawTextRect(canvas, pairs, {0, 0, width, 20}, ProbeFlags({txtSingleLine, txtEndEllipsis}));
    for (const String& line : canvas.Log()) {
      const std::string s = StringToUtf8(line);
      EXPECT_EQ(s.find("\xEF\xBF\xBD"), std::string::npos) << width << " " << s;
    }
  }
  // tabs at the edge, a tab alone, a text of tabs
  for (const String& t : {String(u"\t"), String(u"abc\t"), String(u"\tabc"), String(1000, u'\t')}) {
    canvas.ClearLog();
    DrawTextRect(canvas, t, {0, 0, 56, 20}, ProbeFlags({txtExpandTabs, txtWordBreak, txtEndEllipsis}));
  }
}

class TProbeRows : public TzelCustomScrollControl {
 public:
  int32_t Rows = 0;

 protected:
  int32_t RowsInHeight(int32_t height) override { return height / 10; }
  int32_t GetRowCount() override { return Rows; }
};

TEST(HostileInputs, ScrollRowsAtTheEnds) {
  auto form = New<TCustomForm>();
  form->SetBounds(100, 100, 400, 300);
  form->Show();
  ProcessPending();
  auto* c = NewComponent<TProbeRows>(*form);
  c->SetScrollBars(ssVertical);
  c->SetParent(form.get());
  c->SetBounds(10, 10, 200, 104);
  ProcessPending();
  for (int32_t rows : {0, 1, 2, INT32_MAX}) {
    c->Rows = rows;
    c->SetTopIndex(INT32_MAX);
    const int32_t last = std::max(rows - 10, 0);
    EXPECT_EQ(c->TopIndex(), last) << rows;
    c->Perform(WM_VSCROLL, SB_PAGEDOWN);
    c->Perform(WM_VSCROLL, SB_LINEDOWN);
    EXPECT_EQ(c->TopIndex(), last) << rows;
    c->Perform(WM_VSCROLL, SB_THUMBTRACK | (32767u << 16));
    EXPECT_EQ(c->TopIndex(), last) << rows;
    c->Perform(WM_VSCROLL, SB_THUMBTRACK | (0u << 16));
    EXPECT_EQ(c->TopIndex(), 0) << rows;
    c->Perform(WM_VSCROLL, SB_LINEUP);
    EXPECT_EQ(c->TopIndex(), 0) << rows;
  }
}

class TProbeNode : public TzelPaintNode {
 public:
  using TzelPaintNode::TzelPaintNode;
  int32_t LevelValue = 0;
  bool IsUpdating() override { return false; }
  bool ShowButton() override { return true; }
  int32_t GetLevel() override { return LevelValue; }
};

TEST(HostileInputs, DeepNodesAndManyColumns) {
  TRecordingCanvas canvas(300, 30);
  auto node = New<TProbeNode>(nullptr, String(5000, u';'));
  auto child = New<TProbeNode>(node.get(), u"c");
  auto columns = New<TzelPaintColumns>();
  columns->Add(u"one", 1);
  columns->Add(u"two", 3);
  for (int32_t level : {0, 1000, 1000000, INT32_MAX / 14, INT32_MAX - 1, INT32_MAX}) {
    node->LevelValue = level;
    canvas.ClearLog();
    node->Paint(0, canvas, {0, 0, 300, 22}, {odSelected, odFocused}, columns.get());
    (void)node->HitTest(5, 5, {0, 0, 300, 22});
    EXPECT_LT(canvas.Log().size(), 200u) << level;
  }
}

}  // namespace

namespace {

// A control freed by its own caption button, its caption band press, or its context menu
// builder: the dispatch around the handler touches nothing of it afterwards (ASan tree).
TEST(HostileInputs, ControlFreedByItsOwnCaptionHandlers) {
  for (int variant = 0; variant < 3; ++variant) {
    auto form = New<TCustomForm>();
    form->SetBounds(100, 100, 400, 300);
    form->Show();
    form->Activate();
    ProcessPending();
    auto* c = NewComponent<TzelCustomControl>(*form);
    c->SetParent(form.get());
    c->SetBounds(10, 10, 300, 100);
    c->SetCaptionHeight(20);
    c->SetShowCaption(true);
    TzelCaptionBtn::Create(*c, nullptr, 0, [c](TObject*) { FreeObject(c); });
    c->OnCaptionMouseDown = [c](TObject*) { FreeObject(c); };
    c->OnBuildMenu = [c](const TPoint&, bool& handled) {
      handled = true;
      FreeObject(c);
    };
    ProcessPending();
    const TRect client = c->ClientRectInWindow();
    const TWeakRef<TzelCustomControl> alive(c);
    if (variant < 2)
      ClickWindow(*c, client.Left + (variant == 0 ? 5 : 150), client.Top - 10);
    else
      ClickClient(*c, 50, 30, mbRight);
    ProcessPending();
    EXPECT_FALSE(alive) << variant;
  }
}

}  // namespace

namespace {

// A chain of lists each holding the next, freed from the top; a node put under its own child.
TEST(HostileInputs, DeepNodeChainsAndCycles) {
  auto root = New<TqurLinkNodes>();
  TqurLinkNodes* tail = root.get();
  for (int i = 0; i < 100000; ++i) tail = New<TqurLinkNodes>(tail).release();
  auto loose = New<TqurLinkNodes>();
  auto child = New<TqurLinkNodes>(loose.get());
  EXPECT_THROW(loose->SetNodes(child.get()), EInvalidOperation);
  EXPECT_THROW(loose->SetNodes(loose.get()), EInvalidOperation);
  root.reset();
}

}  // namespace

namespace {

// An ellipsis cut never parts a letter from the marks that follow it (accents, Arabic vowel
// marks), nor the halves of a pair.
TEST(HostileInputs, CutsKeepCombiningMarksWithTheirLetter) {
  TRecordingCanvas canvas(200, 100);
  String accents, vowels;
  for (int i = 0; i < 30; ++i) {
    accents += u"e\u0301";
    vowels += u"e\u064E\u0651";
  }
  for (const String* text : {&accents, &vowels})
    for (int width = 0; width < 160; ++width) {
      canvas.ClearLog();
      DrawTextRect(canvas, *text, {0, 0, width, 20}, ProbeFlags({txtSingleLine, txtEndEllipsis}));
      for (const String& line : canvas.Log())
        EXPECT_EQ(StringToUtf8(line).find("e\""), std::string::npos) << width << " " << StringToUtf8(line);
    }
}

}  // namespace
