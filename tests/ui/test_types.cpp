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
  r.Union(Rect(3, 3, 6, 6));  // the hole filled again: one rectangle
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
  overlap.Union(Rect(2, 2, 6, 6));  // overlapping parts are held once
  int32_t area = 0;
  for (const TRect& part : overlap.Rects()) area += part.Width() * part.Height();
  EXPECT_EQ(area, 16 + 16 - 4);
}

// The banded form: bands from top to bottom that never overlap, spans in a band sorted from left
// to right that never touch, and two bands that touch never holding the same spans.
::testing::AssertionResult Banded(const TRegion& region) {
  const std::vector<TRect>& rects = region.Rects();
  size_t bandStart = 0;
  for (size_t i = 0; i < rects.size(); ++i) {
    const TRect& r = rects[i];
    if (r.IsEmpty()) return ::testing::AssertionFailure() << "empty rectangle " << i;
    if (i > bandStart && r.Top == rects[bandStart].Top) {
      if (r.Bottom != rects[bandStart].Bottom) return ::testing::AssertionFailure() << "ragged band at " << i;
      if (r.Left <= rects[i - 1].Right) return ::testing::AssertionFailure() << "spans touch at " << i;
      continue;
    }
    if (i > 0) {
      if (r.Top < rects[i - 1].Bottom) return ::testing::AssertionFailure() << "bands overlap at " << i;
      bandStart = i;
    }
  }
  // Touching bands with the same spans would be one band.
  std::vector<std::pair<size_t, size_t>> bands;
  for (size_t i = 0; i < rects.size();) {
    size_t j = i;
    while (j < rects.size() && rects[j].Top == rects[i].Top) ++j;
    bands.push_back({i, j});
    i = j;
  }
  for (size_t b = 1; b < bands.size(); ++b) {
    const auto [a0, a1] = bands[b - 1];
    const auto [b0, b1] = bands[b];
    if (rects[a0].Bottom != rects[b0].Top || a1 - a0 != b1 - b0) continue;
    bool same = true;
    for (size_t k = 0; k < a1 - a0 && same; ++k)
      same = rects[a0 + k].Left == rects[b0 + k].Left && rects[a0 + k].Right == rects[b0 + k].Right;
    if (same) return ::testing::AssertionFailure() << "bands " << b - 1 << " and " << b << " are one";
  }
  return ::testing::AssertionSuccess();
}

// Every operation against a plain pixel table, on a 32x32 field, with rectangles and regions
// from a fixed pseudo-random sequence; the region stays banded and answers Contains, Intersects,
// Bounds and the kind like the table.
TEST(Regions, BandedRegionsFollowAPixelTableThroughEveryOperation) {
  constexpr int32_t n = 32;
  uint32_t seed = 12345;
  auto next = [&](int32_t limit) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(limit));
  };
  auto randomRect = [&] {
    const int32_t l = next(n), t = next(n);
    return Rect(l, t, l + 1 + next(n - l), t + 1 + next(n - t));
  };
  using TPixels = std::vector<bool>;
  auto pixelsOf = [&](const TRegion& r) {
    TPixels p(n * n);
    for (int32_t y = 0; y < n; ++y)
      for (int32_t x = 0; x < n; ++x) p[y * n + x] = r.Contains({x, y});
    return p;
  };
  auto paint = [&](TPixels& p, const TRect& r, bool value) {
    for (int32_t y = r.Top; y < r.Bottom; ++y)
      for (int32_t x = r.Left; x < r.Right; ++x) p[y * n + x] = value;
  };
  TRegion region;
  TPixels table(n * n);
  for (int step = 0; step < 600; ++step) {
    const TRect r = randomRect();
    const int op = next(6);
    switch (op) {
      case 0:
      case 1:
        region.Union(r);
        paint(table, r, true);
        break;
      case 2:
      case 3:
        region.Subtract(r);
        paint(table, r, false);
        break;
      case 4: {
        region.Intersect(r);
        TPixels kept(n * n);
        for (int32_t y = r.Top; y < r.Bottom; ++y)
          for (int32_t x = r.Left; x < r.Right; ++x) kept[y * n + x] = table[y * n + x];
        table = kept;
        break;
      }
      default: {
        // With a region of two rectangles: union, intersection or difference.
        TRegion other(r);
        other.Union(randomRect());
        const TPixels o = pixelsOf(other);
        const int kind = next(3);
        if (kind == 0) region.Union(other);
        if (kind == 1) region.Intersect(other);
        if (kind == 2) region.Subtract(other);
        for (int32_t i = 0; i < n * n; ++i)
          table[i] = kind == 0 ? (table[i] || o[i]) : kind == 1 ? (table[i] && o[i]) : (table[i] && !o[i]);
        break;
      }
    }
    ASSERT_TRUE(Banded(region)) << "step " << step;
    ASSERT_EQ(pixelsOf(region), table) << "step " << step << " operation " << op;
    TRect bounds;
    for (int32_t y = 0; y < n; ++y)
      for (int32_t x = 0; x < n; ++x)
        if (table[y * n + x]) bounds = UnionRect(bounds, Rect(x, y, x + 1, y + 1));
    ASSERT_EQ(region.Bounds(), bounds) << "step " << step;
    const TRect probe = randomRect();
    bool meets = false;
    for (int32_t y = probe.Top; y < probe.Bottom; ++y)
      for (int32_t x = probe.Left; x < probe.Right; ++x) meets = meets || table[y * n + x];
    ASSERT_EQ(region.Intersects(probe), meets) << "step " << step;
    // The same pixels give the same rectangles: a copy built rectangle by rectangle in reverse
    // order is equal.
    TRegion rebuilt;
    for (auto it = region.Rects().rbegin(); it != region.Rects().rend(); ++it) rebuilt.Union(*it);
    ASSERT_EQ(rebuilt.Rects(), region.Rects()) << "step " << step;
  }
}

// A grid's pattern: every cell's inside cut out of a client area. One rectangle per span of the
// bands: the full-width lines between the cells' insides, and per row of cells the margins.
TEST(Regions, AGridOfHolesIsHeldBandByBand) {
  TRegion clip(Rect(0, 0, 300, 96));
  for (int32_t top = 0; top < 96; top += 24)
    for (int32_t left = 0; left < 300; left += 100)
      clip.Subtract(Rect(left + 2, top + 1, left + 98, top + 23));
  ASSERT_TRUE(Banded(clip));
  // 4 rows: a 1-pixel band between rows of insides (5 of them, the middle ones 2 pixels high:
  // bottom margin and top margin) and a band of 4 margins per row.
  EXPECT_EQ(clip.Rects().size(), 5u + 4u * 4u);
  EXPECT_EQ(clip.Rects().front(), Rect(0, 0, 300, 1));
  EXPECT_EQ(clip.Rects()[1], Rect(0, 1, 2, 23));
  EXPECT_EQ(clip.Rects()[2], Rect(98, 1, 102, 23));
  EXPECT_EQ(clip.Rects()[5], Rect(0, 23, 300, 25));
  EXPECT_EQ(clip.Rects().back(), Rect(0, 95, 300, 96));
}

TEST(Geometry, MulDivRoundsHalfAwayFromZero) {
  struct Case {
    int32_t a, b, c, expected;
  };
  for (const Case& c : std::vector<Case>{{8, 96, 72, 11},
                                         {11, 72, 96, 8},
                                         {-11, 72, 96, -8},
                                         {5, 1, 2, 3},
                                         {-5, 1, 2, -3},
                                         {60, 144, 96, 90},
                                         {1, 1, 0, -1},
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
