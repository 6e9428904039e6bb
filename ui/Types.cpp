#include "ui/Types.h"

namespace vantrel {

TRect TRegion::Bounds() const {
  TRect bounds;
  for (const TRect& r : FRects) bounds = UnionRect(bounds, r);
  return bounds;
}

bool TRegion::Contains(TPoint p) const {
  for (const TRect& r : FRects)
    if (r.Contains(p)) return true;
  return false;
}

namespace {

// Appends the parts of `r` that lie outside `cut` (at most four).
void AppendOutside(std::vector<TRect>& out, const TRect& r, const TRect& cut) {
  TRect common;
  if (!IntersectRect(common, r, cut)) {
    out.push_back(r);
    return;
  }
  if (r.Top < common.Top) out.push_back({r.Left, r.Top, r.Right, common.Top});
  if (common.Bottom < r.Bottom) out.push_back({r.Left, common.Bottom, r.Right, r.Bottom});
  if (r.Left < common.Left) out.push_back({r.Left, common.Top, common.Left, common.Bottom});
  if (common.Right < r.Right) out.push_back({common.Right, common.Top, r.Right, common.Bottom});
}

}  // namespace

void TRegion::Union(const TRect& r) {
  if (r.IsEmpty()) return;
  // Add only the parts not covered yet, so the rectangles never overlap.
  std::vector<TRect> pieces{r};
  for (const TRect& have : FRects) {
    std::vector<TRect> next;
    for (const TRect& piece : pieces) AppendOutside(next, piece, have);
    pieces.swap(next);
    if (pieces.empty()) return;
  }
  FRects.insert(FRects.end(), pieces.begin(), pieces.end());
  Normalize();
}

void TRegion::Union(const TRegion& other) {
  for (const TRect& r : other.FRects) Union(r);
}

void TRegion::Intersect(const TRect& r) {
  std::vector<TRect> kept;
  for (const TRect& have : FRects) {
    TRect common;
    if (IntersectRect(common, have, r)) kept.push_back(common);
  }
  FRects.swap(kept);
  Normalize();
}

void TRegion::Intersect(const TRegion& other) {
  std::vector<TRect> kept;
  for (const TRect& a : FRects)
    for (const TRect& b : other.FRects) {
      TRect common;
      if (IntersectRect(common, a, b)) kept.push_back(common);
    }
  FRects.swap(kept);
  Normalize();
}

void TRegion::Subtract(const TRect& r) {
  if (r.IsEmpty()) return;
  std::vector<TRect> kept;
  for (const TRect& have : FRects) AppendOutside(kept, have, r);
  FRects.swap(kept);
  Normalize();
}

void TRegion::Offset(int32_t dx, int32_t dy) {
  for (TRect& r : FRects) r = OffsetRect(r, dx, dy);
}

bool TRegion::SameArea(const TRegion& other) const {
  TRegion a = *this;
  for (const TRect& r : other.FRects) a.Subtract(r);
  TRegion b = other;
  for (const TRect& r : FRects) b.Subtract(r);
  return a.IsEmpty() && b.IsEmpty();
}

// Joins rectangles that continue each other along a full edge, so a region that is one
// rectangle is held as one.
void TRegion::Normalize() {
  bool joined = true;
  while (joined) {
    joined = false;
    for (size_t i = 0; i < FRects.size() && !joined; ++i)
      for (size_t j = i + 1; j < FRects.size() && !joined; ++j) {
        TRect& a = FRects[i];
        const TRect& b = FRects[j];
        if (a.Top == b.Top && a.Bottom == b.Bottom && (a.Right == b.Left || b.Right == a.Left)) {
          a = {std::min(a.Left, b.Left), a.Top, std::max(a.Right, b.Right), a.Bottom};
          joined = true;
        } else if (a.Left == b.Left && a.Right == b.Right && (a.Bottom == b.Top || b.Bottom == a.Top)) {
          a = {a.Left, std::min(a.Top, b.Top), a.Right, std::max(a.Bottom, b.Bottom)};
          joined = true;
        }
        if (joined) FRects.erase(FRects.begin() + static_cast<std::ptrdiff_t>(j));
      }
  }
}

}  // namespace vantrel
