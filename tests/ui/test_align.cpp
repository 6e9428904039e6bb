// Docked and anchored children when the parent's client area changes size.
#include <gtest/gtest.h>

#include <vector>

#include "ui/Controls.h"
#include "ui/Forms.h"
#include "ui_helpers.h"

using namespace vantrel;

namespace {

// Top is 30 high across the client area, left is 50 wide below it, and client fills the rest. The
// client grows with the form; when top grows to 40 or is hidden, the client moves. A 10x10 form
// leaves no negative width or height.
TEST(AlignAnchors, DockedChildrenFollowAResize) {
  auto form = uitest::ShownForm();
  const int32_t cw = form->ClientWidth();
  const int32_t ch = form->ClientHeight();
  TCustomControl* top = form->Add(New<TCustomControl>());
  top->SetHeight(30);
  top->SetAlign(alTop);
  TCustomControl* left = form->Add(New<TCustomControl>());
  left->SetWidth(50);
  left->SetAlign(alLeft);
  TCustomControl* client = form->Add(New<TCustomControl>());
  client->SetAlign(alClient);
  EXPECT_EQ(top->BoundsRect(), (TRect{0, 0, cw, 30}));
  EXPECT_EQ(left->BoundsRect(), (TRect{0, 30, 50, ch}));
  EXPECT_EQ(client->BoundsRect(), (TRect{50, 30, cw, ch}));
  form->SetBounds(form->Left(), form->Top(), form->Width() + 100, form->Height() + 40);
  EXPECT_EQ(client->BoundsRect(), (TRect{50, 30, cw + 100, ch + 40}));
  EXPECT_EQ(top->Width(), cw + 100);
  // a docked child that grows, or goes, makes the others move
  top->SetHeight(40);
  EXPECT_EQ(client->Top(), 40);
  top->Hide();
  EXPECT_EQ(client->BoundsRect(), (TRect{50, 0, cw + 100, ch + 40}));
  // shrunk to nothing: no negative sizes
  form->SetBounds(form->Left(), form->Top(), 10, 10);
  EXPECT_GE(client->Width(), 0);
  EXPECT_GE(client->Height(), 0);
}

// Each child starts at 10,10 with a size of 80x20. With a client 100 wider and 40 taller:
// right-anchored children move 100, children anchored on both sides stretch, and the one with no
// anchors keeps its centre's share, moving 50 and 20 to 60,30.
TEST(AlignAnchors, AnchorsKeepDistances) {
  auto form = uitest::ShownForm();
  const int32_t cw = form->ClientWidth();
  const int32_t ch = form->ClientHeight();
  struct {
    TAnchors anchors;
    TRect after;  // after the client area grows by 100 x 40
  } cases[] = {
      {{akLeft, akTop}, {10, 10, 90, 30}},
      {{akRight, akTop}, {110, 10, 190, 30}},
      {{akLeft, akRight, akTop, akBottom}, {10, 10, 190, 70}},
      {{akRight, akBottom}, {110, 50, 190, 70}},
      {{}, {60, 30, 140, 50}},
  };
  std::vector<TCustomControl*> children;
  for (const auto& c : cases) {
    TCustomControl* child = form->Add(New<TCustomControl>());
    child->SetBounds(10, 10, 80, 20);
    child->SetAnchors(c.anchors);
    children.push_back(child);
  }
  form->SetBounds(form->Left(), form->Top(), form->Width() + 100, form->Height() + 40);
  ASSERT_EQ(form->ClientWidth(), cw + 100);
  ASSERT_EQ(form->ClientHeight(), ch + 40);
  for (size_t i = 0; i < children.size(); ++i) EXPECT_EQ(children[i]->BoundsRect(), cases[i].after) << i;
  // back to the old size: back to the old places
  form->SetBounds(form->Left(), form->Top(), form->Width() - 100, form->Height() - 40);
  for (TCustomControl* child : children) EXPECT_EQ(child->BoundsRect(), (TRect{10, 10, 90, 30}));
}

}  // namespace
