// The paintable node: its row's part rectangles and hit tests (plain, tree levels with the
// expand button, check boxes and images, right to left), the text split over paint columns,
// the selected and focused paint, and which setters repaint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/base/zelControls.h"
#include "ui/testing/RecordingCanvas.h"

using namespace vantrel;

namespace {

class TTestPaintNode : public TzelPaintNode {
 public:
  using TzelPaintNode::TzelPaintNode;
  int32_t LevelValue = 0;
  bool Button = false;
  bool Check = false;
  bool Rtl = false;
  TImageList* ImageList = nullptr;
  bool Updating = false;
  std::vector<std::string> Refreshes;
  std::vector<TRect> TextCells;
  std::vector<String> TextParts;

  bool IsUpdating() override { return Updating; }
  bool IsRightToLeft() override { return Rtl; }
  TImageList* GetImages() override { return ImageList; }
  bool ShowCheckBox() override { return Check; }
  bool ShowButton() override { return Button; }
  int32_t GetLevel() override { return LevelValue; }
  int32_t GetItemHeight() override { return 20; }
  void PaintText(const String& text, int32_t index, TCanvas& canvas, const TRect& r,
                 TOwnerDrawState state) override {
    TextParts.push_back(text);
    TextCells.push_back(r);
    TzelPaintNode::PaintText(text, index, canvas, r, state);
  }

 protected:
  void DoRefresh(bool all) override { Refreshes.push_back(all ? "all" : "row"); }
};

const TRect kRow{0, 0, 200, 20};

TEST(PaintNode, PlainRowAndTreeLevels) {
  auto node = New<TTestPaintNode>(nullptr, u"Text");
  EXPECT_EQ(node->State(), nsExpanded);
  EXPECT_TRUE(node->Enabled());
  EXPECT_EQ(node->ImageIndex(), -1);
  EXPECT_TRUE(node->GetLinesRect(kRow).IsEmpty());
  EXPECT_TRUE(node->GetButtonRect(kRow).IsEmpty());
  EXPECT_EQ(node->GetTextRect(kRow), (TRect{0, 1, 200, 19}));
  EXPECT_EQ(node->HitTest(5, 5, kRow), thsText);
  EXPECT_EQ(node->HitTest(5, 0, kRow), thsBlank);  // the text's 1-px margin
  // a tree node at level 2 with a child: 42-px strip, the button in the third slot
  auto* child = New<TTestPaintNode>(node.get(), u"child").release();
  (void)child;  // the plain node lets it go when freed: freed below
  node->LevelValue = 2;
  node->Button = true;
  EXPECT_TRUE(node->IsParent());
  EXPECT_EQ(node->GetLinesRect(kRow), (TRect{0, 0, 42, 20}));
  const TRect button = node->GetButtonRect(kRow);
  EXPECT_EQ(button, (TRect{29, 4, 40, 15}));
  struct Case {
    TPoint p;
    TPaintNodeHitTest hit;
  };
  for (const Case& c : std::vector<Case>{{{30, 5}, thsExpand},
                                         {{39, 14}, thsExpand},
                                         {{40, 5}, thsLines},
                                         {{5, 5}, thsLines},
                                         {{42, 5}, thsText}})
    EXPECT_EQ(node->HitTest(c.p, kRow), c.hit) << c.p.X << "," << c.p.Y;
  // without children the square is only lines
  FreeObject(node->First());
  EXPECT_EQ(node->HitTest(30, 5, kRow), thsLines);
  // right to left: the strip at the right edge, the button at its inner (left) end
  node->Rtl = true;
  EXPECT_EQ(node->GetLinesRect(kRow), (TRect{158, 0, 200, 20}));
  EXPECT_EQ(node->GetButtonRect(kRow), (TRect{159, 4, 170, 15}));  // centred in 158..172
}

TEST(PaintNode, CheckAndImageStrips) {
  Scoped<TImageList> images(16);
  auto node = New<TTestPaintNode>(nullptr, u"Text");
  node->Check = true;
  node->ImageList = &images;
  EXPECT_EQ(node->GetCheckRect(kRow), (TRect{0, 0, 20, 20}));
  EXPECT_EQ(node->GetImageRect(kRow), (TRect{20, 0, 40, 20}));
  EXPECT_EQ(node->GetTextRect(kRow), (TRect{40, 1, 200, 19}));
  EXPECT_EQ(node->HitTest(5, 5, kRow), thsCheckBox);
  EXPECT_EQ(node->HitTest(25, 5, kRow), thsImage);
  EXPECT_EQ(node->HitTest(45, 5, kRow), thsText);
  node->Rtl = true;
  EXPECT_EQ(node->GetCheckRect(kRow), (TRect{180, 0, 200, 20}));
  EXPECT_EQ(node->HitTest(170, 5, kRow), thsImage);
}

TEST(PaintNode, ColumnsSplitTheText) {
  auto node = New<TTestPaintNode>(nullptr, u"a;b;c");
  auto columns = New<TzelPaintColumns>();
  columns->Add(u"one", 1);
  columns->Add(u"two", 3);
  TRecordingCanvas canvas(110, 30);
  const TRect row{0, 0, 100, 22};  // a text rectangle 100 px wide
  node->Paint(0, canvas, row, {}, columns.get());
  EXPECT_EQ(node->TextParts, (std::vector<String>{u"a", u"b"}));
  ASSERT_EQ(node->TextCells.size(), 2u);
  EXPECT_EQ(node->TextCells[0], (TRect{0, 1, 25, 21}));
  EXPECT_EQ(node->TextCells[1], (TRect{25, 1, 100, 21}));
  // one column (or none): the whole text in one piece
  node->TextParts.clear();
  node->Paint(0, canvas, row, {}, nullptr);
  EXPECT_EQ(node->TextParts, (std::vector<String>{u"a;b;c"}));
  // a missing part is empty
  node->SetText(u"only");
  node->TextParts.clear();
  node->Paint(0, canvas, row, {}, columns.get());
  EXPECT_EQ(node->TextParts, (std::vector<String>{u"only", u""}));
}

TEST(PaintNode, SelectedAndFocusedPaint) {
  auto node = New<TTestPaintNode>(nullptr, u"Row");
  auto paint = [&](TOwnerDrawState state) {
    TRecordingCanvas canvas(210, 30);
    node->Paint(0, canvas, kRow, state);
    std::vector<std::string> log;
    for (const String& line : canvas.Log()) log.push_back(StringToUtf8(line));
    return log;
  };
  const std::vector<std::string> plain = paint({});
  const std::vector<std::string> selected = paint({odSelected});
  const std::vector<std::string> focused = paint({odSelected, odFocused});
  auto has = [](const std::vector<std::string>& log, const std::string& what) {
    for (const std::string& l : log)
      if (l.find(what) != std::string::npos) return true;
    return false;
  };
  // the background: white, the mixed highlight, the highlight
  EXPECT_TRUE(has(plain, "FillRect(0,0,200,20,$00FFFFFF)")) << testing::PrintToString(plain);
  EXPECT_FALSE(has(selected, "FillRect(0,0,200,20,$00FFFFFF)"));
  EXPECT_TRUE(has(focused, "FillRect(0,0,200,20,$00D77800)"));  // clHighlight
  // the focus rectangle around the text rectangle (0, 1, 200, 19): four inverting lines
  EXPECT_EQ(focused.size(), selected.size() + 4);
  EXPECT_TRUE(has(focused, "Line(0,1,199,1,not)"));
  EXPECT_TRUE(has(focused, "Line(0,18,0,1,not)"));
  EXPECT_EQ(selected.size(), plain.size());
}

TEST(PaintNode, WhichSettersRepaint) {
  auto node = New<TTestPaintNode>(nullptr, u"Text");
  node->Refreshes.clear();
  node->SetEnabled(false);
  node->SetName(u"n");
  node->SetState(nsCollapsed);
  EXPECT_TRUE(node->Refreshes.empty());
  node->SetText(u"New");
  node->SetText(u"New");
  node->SetChecked(true);
  node->SetImageIndex(3);
  EXPECT_EQ(node->Refreshes, (std::vector<std::string>{"row", "row", "row"}));
  node->Updating = true;
  node->SetText(u"Other");
  EXPECT_EQ(node->Refreshes.size(), 3u);
}

}  // namespace
