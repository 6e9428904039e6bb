// Geometry of the window layer: rectangle regions and MulDiv (points, sizes and rectangles
// come from platform/Types.h).
//
// Rectangles are half-open as the controls count them: a rectangle (0,0,10,10) covers the pixels
// 0..9 in both directions, and Right - Left is its width.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/Types.h"

namespace vantrel {

// TPoint, TSize, TRect and the rectangle helpers: platform/Types.h.

// a * b / c rounded half away from zero, with a 64-bit product; -1 when c is 0.
inline int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  const int64_t product = static_cast<int64_t>(a) * b;
  const bool negative = (product < 0) != (c < 0);
  const int64_t magnitude = (product < 0 ? -product : product);
  const int64_t divisor = c < 0 ? -static_cast<int64_t>(c) : c;
  const int64_t quotient = (magnitude + divisor / 2) / divisor;
  return static_cast<int32_t>(negative ? -quotient : quotient);
}

// Kinds of a clipping region, as the clipping calls answer them.
enum TRegionKind { ERROR_REGION = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3 };

// A region made of non-overlapping rectangles. Enough for clipping: rectangles are added,
// intersected and cut out.
class TRegion {
 public:
  TRegion() = default;
  explicit TRegion(const TRect& r) { Union(r); }

  const std::vector<TRect>& Rects() const { return FRects; }
  bool IsEmpty() const { return FRects.empty(); }
  TRect Bounds() const;
  bool Contains(TPoint p) const;
  TRegionKind Kind() const { return FRects.empty() ? NULLREGION : FRects.size() == 1 ? SIMPLEREGION : COMPLEXREGION; }

  void Union(const TRect& r);
  void Union(const TRegion& other);
  void Intersect(const TRect& r);
  void Intersect(const TRegion& other);
  void Subtract(const TRect& r);
  void Offset(int32_t dx, int32_t dy);
  // True when both cover the same pixels.
  bool SameArea(const TRegion& other) const;

 private:
  void Normalize();
  std::vector<TRect> FRects;
};

}  // namespace vantrel
