#include "ui/Types.h"

#include <climits>
#include <cstdint>
#include <iterator>

namespace vantrel {

namespace {

using TOperation = TRegion::TOperation;

struct TSpan {
  int32_t Left;
  int32_t Right;
  bool operator==(const TSpan&) const = default;
};

using TSpans = std::vector<TSpan>;
using TRectIt = const TRect*;

// The spans of the band starting at `it` (rectangles up to `end` sharing its top).
TRectIt BandEnd(TRectIt it, TRectIt end) {
  const int32_t top = it->Top;
  while (it != end && it->Top == top) ++it;
  return it;
}

void AppendSpan(TSpans& out, int32_t left, int32_t right) {
  if (left >= right) return;
  if (!out.empty() && out.back().Right >= left) {
    out.back().Right = std::max(out.back().Right, right);
    return;
  }
  out.push_back({left, right});
}

// One band's spans combined; either side may be empty (no band there).
void CombineSpans(TRectIt a, TRectIt aEnd, TRectIt b, TRectIt bEnd, TOperation op, TSpans& out) {
  out.clear();
  switch (op) {
    case TOperation::Union:
      while (a != aEnd || b != bEnd) {
        if (b == bEnd || (a != aEnd && a->Left <= b->Left)) {
          AppendSpan(out, a->Left, a->Right);
          ++a;
        } else {
          AppendSpan(out, b->Left, b->Right);
          ++b;
        }
      }
      break;
    case TOperation::Intersect:
      while (a != aEnd && b != bEnd) {
        AppendSpan(out, std::max(a->Left, b->Left), std::min(a->Right, b->Right));
        if (a->Right < b->Right)
          ++a;
        else
          ++b;
      }
      break;
    case TOperation::Subtract:
      for (; a != aEnd; ++a) {
        int32_t left = a->Left;
        while (b != bEnd && b->Right <= left) ++b;
        for (TRectIt cut = b; cut != bEnd && cut->Left < a->Right; ++cut) {
          AppendSpan(out, left, cut->Left);
          left = std::max(left, cut->Right);
        }
        AppendSpan(out, left, a->Right);
      }
      break;
  }
}

// Builds banded rectangles, joining a band with the one above when they touch and hold the same
// spans.
class TBandWriter {
 public:
  explicit TBandWriter(std::vector<TRect>& out) : FOut(out) {}
  void Add(int32_t top, int32_t bottom, const TSpans& spans) {
    if (spans.empty() || top >= bottom) return;
    if (FLastStart != SIZE_MAX && FOut.back().Bottom == top && FOut.size() - FLastStart == spans.size()) {
      bool same = true;
      for (size_t i = 0; i < spans.size() && same; ++i)
        same = FOut[FLastStart + i].Left == spans[i].Left && FOut[FLastStart + i].Right == spans[i].Right;
      if (same) {
        for (size_t i = FLastStart; i < FOut.size(); ++i) FOut[i].Bottom = bottom;
        return;
      }
    }
    FLastStart = FOut.size();
    for (const TSpan& s : spans) FOut.push_back({s.Left, top, s.Right, bottom});
  }

 private:
  std::vector<TRect>& FOut;
  size_t FLastStart = SIZE_MAX;
};

// Both banded inputs combined into `out` in one pass from top to bottom.
void Combine(TRectIt a, TRectIt aEnd, TRectIt b, TRectIt bEnd, TOperation op, std::vector<TRect>& out) {
  TBandWriter writer(out);
  TSpans spans;
  int32_t y = INT32_MIN;
  while (a != aEnd || b != bEnd) {
    // The next horizontal edge of either side bounds the strip handled in this step.
    while (a != aEnd && a->Bottom <= y) a = BandEnd(a, aEnd);
    while (b != bEnd && b->Bottom <= y) b = BandEnd(b, bEnd);
    if (a == aEnd && (b == bEnd || op != TOperation::Union)) break;
    if (b == bEnd && op == TOperation::Intersect) break;
    const int32_t aTop = a != aEnd ? a->Top : INT32_MAX;
    const int32_t bTop = b != bEnd ? b->Top : INT32_MAX;
    y = std::max(y, std::min(aTop, bTop));
    const bool inA = a != aEnd && aTop <= y;
    const bool inB = b != bEnd && bTop <= y;
    int32_t next = INT32_MAX;
    if (a != aEnd) next = std::min(next, inA ? a->Bottom : aTop);
    if (b != bEnd) next = std::min(next, inB ? b->Bottom : bTop);
    const TRectIt aSpansEnd = inA ? BandEnd(a, aEnd) : a;
    const TRectIt bSpansEnd = inB ? BandEnd(b, bEnd) : b;
    CombineSpans(a, aSpansEnd, b, bSpansEnd, op, spans);
    writer.Add(y, next, spans);
    y = next;
  }
}

}  // namespace

TRect TRegion::Bounds() const {
  if (!FBoundsKnown) {
    TRect bounds;
    if (!FRects.empty()) {
      bounds = {FRects.front().Left, FRects.front().Top, FRects.front().Right, FRects.back().Bottom};
      for (const TRect& r : FRects) {
        bounds.Left = std::min(bounds.Left, r.Left);
        bounds.Right = std::max(bounds.Right, r.Right);
      }
    }
    FBounds = bounds;
    FBoundsKnown = true;
  }
  return FBounds;
}

bool TRegion::Contains(TPoint p) const {
  // The first rectangle of the band holding p.Y, then the span holding p.X.
  const TRectIt all = FRects.data() + FRects.size();
  const TRectIt band =
      std::partition_point(FRects.data(), all, [&](const TRect& r) { return r.Bottom <= p.Y; });
  if (band == all || band->Top > p.Y) return false;
  const TRectIt end = BandEnd(band, all);
  auto span = std::partition_point(band, end, [&](const TRect& r) { return r.Right <= p.X; });
  return span != end && span->Left <= p.X;
}

bool TRegion::Intersects(const TRect& r) const {
  if (r.IsEmpty()) return false;
  const TRectIt end = FRects.data() + FRects.size();
  TRectIt it = std::partition_point(FRects.data(), end, [&](const TRect& x) { return x.Bottom <= r.Top; });
  for (; it != end && it->Top < r.Bottom; ++it)
    if (it->Left < r.Right && r.Left < it->Right) return true;
  return false;
}

void TRegion::Clipped(const TRect& r, std::vector<TRect>& out) const {
  if (r.IsEmpty()) return;
  const TRectIt end = FRects.data() + FRects.size();
  TRectIt it = std::partition_point(FRects.data(), end, [&](const TRect& x) { return x.Bottom <= r.Top; });
  for (; it != end && it->Top < r.Bottom; ++it) {
    TRect part;
    if (IntersectRect(part, *it, r)) out.push_back(part);
  }
}

// Combines the bands `r` meets (and the bands beside them, which may join the new ones) and
// puts the result in their place; the other bands stay as they are.
void TRegion::ApplyLocally(const TRect& r, TOperation op) {
  // The bounds follow without a walk over the region when they can: a union widens them; a cut
  // that reaches none of their edges leaves a pixel on each edge.
  if (FBoundsKnown && op == TOperation::Union)
    FBounds = UnionRect(FBounds, r);
  else if (!(FBoundsKnown && op == TOperation::Subtract && r.Left > FBounds.Left && r.Right < FBounds.Right &&
             r.Top > FBounds.Top && r.Bottom < FBounds.Bottom))
    FBoundsKnown = false;
  const TRectIt begin = FRects.data();
  const TRectIt end = begin + FRects.size();
  TRectIt first = std::partition_point(begin, end, [&](const TRect& x) { return x.Bottom < r.Top; });
  TRectIt last = std::partition_point(first, end, [&](const TRect& x) { return x.Top <= r.Bottom; });
  // One more band on either side.
  if (first != begin) {
    const int32_t top = (first - 1)->Top;
    while (first != begin && (first - 1)->Top == top) --first;
  }
  if (last != end) last = BandEnd(last, end);
  std::vector<TRect> replaced;
  Combine(first, last, &r, &r + 1, op, replaced);
  const auto at = FRects.erase(FRects.begin() + (first - begin), FRects.begin() + (last - begin));
  FRects.insert(at, replaced.begin(), replaced.end());
}

void TRegion::Union(const TRect& r) {
  if (r.IsEmpty()) return;
  ApplyLocally(r, TOperation::Union);
}

void TRegion::Union(const TRegion& other) {
  if (other.IsEmpty()) return;
  std::vector<TRect> out;
  Combine(FRects.data(), FRects.data() + FRects.size(), other.FRects.data(),
          other.FRects.data() + other.FRects.size(), TOperation::Union, out);
  FRects.swap(out);
  FBoundsKnown = false;
}

void TRegion::Intersect(const TRect& r) {
  if (r.IsEmpty()) {
    FRects.clear();
    FBoundsKnown = false;
    return;
  }
  const TRegion other(r);
  Intersect(other);
}

void TRegion::Intersect(const TRegion& other) {
  std::vector<TRect> out;
  Combine(FRects.data(), FRects.data() + FRects.size(), other.FRects.data(),
          other.FRects.data() + other.FRects.size(), TOperation::Intersect, out);
  FRects.swap(out);
  FBoundsKnown = false;
}

void TRegion::Subtract(const TRect& r) {
  if (r.IsEmpty() || FRects.empty()) return;
  ApplyLocally(r, TOperation::Subtract);
}

void TRegion::Subtract(const TRegion& other) {
  if (other.IsEmpty() || FRects.empty()) return;
  std::vector<TRect> out;
  Combine(FRects.data(), FRects.data() + FRects.size(), other.FRects.data(),
          other.FRects.data() + other.FRects.size(), TOperation::Subtract, out);
  FRects.swap(out);
  FBoundsKnown = false;
}

void TRegion::Offset(int32_t dx, int32_t dy) {
  const TRect bounds = Bounds();
  FBoundsKnown = false;
  const int64_t lowest = INT32_MIN, highest = INT32_MAX;
  if (bounds.Left + int64_t{dx} >= lowest && bounds.Right + int64_t{dx} <= highest &&
      bounds.Top + int64_t{dy} >= lowest && bounds.Bottom + int64_t{dy} <= highest) {
    for (TRect& r : FRects) r = OffsetRect(r, dx, dy);
    return;
  }
  // Some rectangle reaches past the range: held to it, bands may become empty or join.
  std::vector<TRect> rects;
  rects.swap(FRects);
  for (const TRect& r : rects) Union(OffsetRectClamped(r, dx, dy));
}

}  // namespace vantrel
