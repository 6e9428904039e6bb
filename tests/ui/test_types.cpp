// Geometry, regions, message packing and the key table.
#include <gtest/gtest.h>

#include "ui/Keys.h"
#include "ui/Messages.h"
#include "ui/Types.h"

using namespace vantrel;

namespace {

TEST(Regions, UnionIntersectAndSubtractKeepTheArea) {
  TRegion r(Rect(0, 0, 10, 10));
  EXPECT_EQ(r.Kind(), SIMPLEREGION);
  r.Subtract(Rect(3, 3, 6, 6));
  EXPECT_EQ(r.Kind(), COMPLEXREGION);
  EXPECT_EQ(r.Bounds(), Rect(0, 0, 10, 10));
  EXPECT_FALSE(r.Contains({3, 3}));
  EXPECT_TRUE(r.Contains({6, 6}));
  r.Union(Rect(3, 3, 6, 6));   // the hole filled again: one rectangle
  EXPECT_EQ(r.Kind(), SIMPLEREGION);
  EXPECT_EQ(r.Rects(), (std::vector<TRect>{Rect(0, 0, 10, 10)}));
  TRegion twoBands;
  twoBands.Union(Rect(0, 0, 10, 2));
  twoBands.Union(Rect(0, 5, 10, 7));
  twoBands.Intersect(Rect(2, 1, 4, 6));
  TRegion expected;
  expected.Union(Rect(2, 1, 4, 2));
  expected.Union(Rect(2, 5, 4, 6));
  EXPECT_TRUE(twoBands.SameArea(expected));
  twoBands.Intersect(Rect(20, 20, 30, 30));
  EXPECT_EQ(twoBands.Kind(), NULLREGION);
  EXPECT_EQ(twoBands.Bounds(), TRect{});
  TRegion overlap(Rect(0, 0, 4, 4));
  overlap.Union(Rect(2, 2, 6, 6));   // overlapping parts are held once
  int32_t area = 0;
  for (const TRect& part : overlap.Rects()) area += part.Width() * part.Height();
  EXPECT_EQ(area, 16 + 16 - 4);
}

TEST(Geometry, MulDivRoundsHalfAwayFromZero) {
  struct Case {
    int32_t a, b, c, expected;
  };
  for (const Case& c : std::vector<Case>{{8, 96, 72, 11}, {11, 72, 96, 8}, {-11, 72, 96, -8}, {5, 1, 2, 3},
                                         {-5, 1, 2, -3}, {60, 144, 96, 90}, {1, 1, 0, -1},
                                         {2000000000, 3, 4, 1500000000}}) {
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
  }
}

TEST(Messages, PointsTravelAsSigned16BitHalves) {
  for (const TPoint p : {TPoint{0, 0}, TPoint{539, 663}, TPoint{-10, 5}, TPoint{600, -32768}}) {
    EXPECT_EQ(LParamToPoint(PointToLParam(p)), p);
  }
  EXPECT_EQ(PointToLParam({1, 2}), 0x00020001);
}

TEST(Keys, NamesAndShiftStatesFollowTheKeyTable) {
  EXPECT_EQ(VirtualKeyName(VK_DOWN), u"VK_DOWN");
  EXPECT_EQ(VirtualKeyName('A'), u"VK_A");
  EXPECT_EQ(VirtualKeyName(VK_F5), u"VK_F5");
  EXPECT_EQ(VirtualKeyName(VK_NUMPAD0 + 3), u"VK_NUMPAD3");
  EXPECT_EQ(VirtualKeyName(VK_OEM_7), u"VK_OEM_7");
  EXPECT_EQ(VirtualKeyName(0xE9), u"VK_$E9");
  ClearKeyboardState();
  SetKeyDown(VK_RSHIFT, true);
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  SetKeyDown(VK_CONTROL, true);
  EXPECT_EQ(KeyboardStateToShiftState(), (TShiftState{ssShift, ssCtrl}));
  EXPECT_EQ(KeyDataToShiftState(MakeKeyData(true, false, false)), (TShiftState{ssShift, ssCtrl, ssAlt}));
  EXPECT_EQ(MouseFlagsToShiftState(MK_LBUTTON | MK_SHIFT), (TShiftState{ssShift, ssLeft}));
  SetKeyDown(VK_RSHIFT, false);
  EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
  ClearKeyboardState();
  EXPECT_EQ(static_cast<uint32_t>(MakeKeyData(false, true, true)), 0xC0000001u);
}

}  // namespace
