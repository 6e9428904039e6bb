// Geometry of the window layer: rectangle regions and MulDiv (points, sizes and rectangles
// come from platform/Types.h).
//
// Rectangles are half-open as the controls count them: a rectangle (0,0,10,10) covers the pixels
// 0..9 in both directions, and Right - Left is its width.
#pragma once

#include <algorithm>
#include <climits>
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

// a + b held to the int32 range (coordinates near the extremes, such as INT32_MAX for "to the
// end", moved by an origin stay at the extreme instead of wrapping round).
inline int32_t AddClamped(int32_t a, int32_t b) {
  const int64_t sum = static_cast<int64_t>(a) + b;
  return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}
// OffsetRect with each coordinate held to the int32 range.
inline TRect OffsetRectClamped(const TRect& r, int32_t dx, int32_t dy) {
  return {AddClamped(r.Left, dx), AddClamped(r.Top, dy), AddClamped(r.Right, dx), AddClamped(r.Bottom, dy)};
}

// Kinds of a clipping region, as the clipping calls answer them.
enum TRegionKind { ERROR_REGION = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3 };

// A region held in bands, as window systems keep them: horizontal bands sorted from top to
// bottom, each a list of spans sorted from left to right that neither overlap nor touch; two
// bands that touch vertically never hold the same spans (they are one band). `Rects()` answers
// one rectangle per span in that order, so the same pixels always give the same rectangles and
// a rectangular region is one rectangle. A rectangle is added or cut out in the bands it
// meets; two regions combine in one pass over both.
class TRegion {
 public:
  TRegion() = default;
  explicit TRegion(const TRect& r) { Union(r); }

  const std::vector<TRect>& Rects() const { return FRects; }
  bool IsEmpty() const { return FRects.empty(); }
  TRect Bounds() const;
  bool Contains(TPoint p) const;
  // True when the region and `r` share a pixel.
  bool Intersects(const TRect& r) const;
  // The parts of `r` inside the region, band by band (appended to `out`); only the bands `r`
  // meets are visited.
  void Clipped(const TRect& r, std::vector<TRect>& out) const;
  TRegionKind Kind() const {
    return FRects.empty() ? NULLREGION : FRects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
  }

  void Union(const TRect& r);
  void Union(const TRegion& other);
  void Intersect(const TRect& r);
  void Intersect(const TRegion& other);
  void Subtract(const TRect& r);
  void Subtract(const TRegion& other);
  // Moves the region; coordinates are held to the int32 range (a part pushed beyond it goes).
  void Offset(int32_t dx, int32_t dy);
  // True when both cover the same pixels.
  bool SameArea(const TRegion& other) const { return FRects == other.FRects; }
  bool operator==(const TRegion& other) const { return FRects == other.FRects; }

  enum class TOperation { Union, Intersect, Subtract };

 private:
  void ApplyLocally(const TRect& r, TOperation op);
  std::vector<TRect> FRects;
  mutable TRect FBounds;
  mutable bool FBoundsKnown = true;
};

}  // namespace vantrel
