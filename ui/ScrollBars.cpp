/*
 * The two system scroll bars of a window are kept as plain state in TWindowScrollBars::TBar and
 * mirrored into toolkit peers. The Windows-shaped functions edit that state through the window,
 * clamp the position, then either recompute the frame when a bar's visibility changed or Sync the
 * bar. CalcSize lays the visible bars out of the client rectangle and stores their rectangles;
 * FrameChanged and Sync pass those rectangles to the peers. A peer is made on the first Sync of a
 * visible bar whose window has a handle, and it is released in WindowDestroyed.
 */
#include "ui/ScrollBars.h"

#include <algorithm>

#include "ui/WidgetSet.h"

namespace vantrel {

namespace {

bool Needed(const TWindowScrollBars::TBar& b) {
  if (b.Max <= b.Min) return false;
  // A bar is needed only when the range is not empty and a page, if set, does not exceed Max -
  // Min. For example, with Min 0 and Max 100, a page of 100 needs the bar and a page of 101 does
  // not. The 64-bit arithmetic keeps extreme ranges from overflowing.
  return b.Page == 0 || static_cast<int64_t>(b.Page) <= static_cast<int64_t>(b.Max) - b.Min;
}

int32_t ClampPos(const TWindowScrollBars::TBar& b, int32_t pos) {
  // The last position is Max - (Page - 1), or Max when the page is 0. For example, Min 0, Max 99
  // and Page 10 give 90, so 95 clamps to 90. When the page is larger than the range, the high end
  // falls back to Min.
  const int64_t top = static_cast<int64_t>(b.Max) - std::max<int64_t>(static_cast<int64_t>(b.Page) - 1, 0);
  const int64_t high = std::max<int64_t>(top, b.Min);
  return static_cast<int32_t>(std::clamp<int64_t>(pos, b.Min, high));
}

TWindowScrollBars::TBar* FindBar(TWinControl& window, int32_t bar) {
  // The getters use this and do not create the state, unlike NeedScrollBarsState.
  TWindowScrollBars* bars = window.ScrollBarsState();
  return bars ? &bars->Bar(bar) : nullptr;
}

}  // namespace

TWindowScrollBars::TWindowScrollBars() = default;
TWindowScrollBars::~TWindowScrollBars() = default;

void TWindowScrollBars::CalcSize(TWinControl& window, TRect& client) {
  const TPoint origin{window.Left(), window.Top()};
  const bool left = (window.GetCreateParams().ExStyle & WS_EX_LEFTSCROLLBAR) != 0;
  TRect r = client;
  // Rectangles are rebuilt from scratch, so a hidden bar is left with an empty rectangle that
  // HitTest and PaintFrame skip.
  FHorz.Rect = FVert.Rect = FCorner = TRect{};
  if (FVert.Visible) {
    // The bar is never wider than the space there is, and never negative.
    const int32_t w = std::min(kScrollBarSize, std::max(r.Width(), 0));
    if (left) {
      FVert.Rect = Rect(r.Left, r.Top, r.Left + w, r.Bottom);
      r.Left += w;
    } else {
      FVert.Rect = Rect(r.Right - w, r.Top, r.Right, r.Bottom);
      r.Right -= w;
    }
  }
  if (FHorz.Visible) {
    // The vertical bar is taken first at full height, so the horizontal bar spans only the width
    // that remains.
    const int32_t h = std::min(kScrollBarSize, std::max(r.Height(), 0));
    FHorz.Rect = Rect(r.Left, r.Bottom - h, r.Right, r.Bottom);
    r.Bottom -= h;
    if (FVert.Visible) {
      // With both bars shown, the vertical one stops above the horizontal one and the corner
      // square fills the gap.
      FVert.Rect.Bottom -= h;
      FCorner = Rect(FVert.Rect.Left, FVert.Rect.Bottom, FVert.Rect.Right, FVert.Rect.Bottom + h);
    }
  }
  // The layout was done in parent coordinates and is stored in window coordinates. For example, a
  // window at (10, 20) with client (10, 20, 210, 120) gets a right bar of (183, 0, 200, 100).
  FHorz.Rect = OffsetRect(FHorz.Rect, -origin.X, -origin.Y);
  FVert.Rect = OffsetRect(FVert.Rect, -origin.X, -origin.Y);
  FCorner = OffsetRect(FCorner, -origin.X, -origin.Y);
  client = r;
}

void TWindowScrollBars::FrameChanged(TWinControl& window) {
  Sync(window, SB_HORZ);
  Sync(window, SB_VERT);
}

LRESULT TWindowScrollBars::HitTest(TPoint p) const {
  // The corner square belongs to neither bar, so a point there gives HTNOWHERE.
  if (FVert.Visible && FVert.Rect.Contains(p)) return HTVSCROLL;
  if (FHorz.Visible && FHorz.Rect.Contains(p)) return HTHSCROLL;
  return HTNOWHERE;
}

void TWindowScrollBars::PaintFrame(TCanvas& canvas) {
  if (!FCorner.IsEmpty()) {
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(clBtnFace);
    canvas.FillRect(FCorner);
  }
  for (TBar* b : {&FHorz, &FVert})
    if (b->Visible && b->Peer && !b->Rect.IsEmpty()) b->Peer->PaintInto(canvas, b->Rect);
}

void TWindowScrollBars::WindowCreated(TWinControl& window) { FrameChanged(window); }

void TWindowScrollBars::WindowDestroyed() {
  for (TBar* b : {&FHorz, &FVert}) {
    if (!b->Peer) continue;
    // Detach comes before release so that the peer stops calling a window that is going away.
    // Range, position and visibility are kept for when the window is created again.
    b->Peer->Detach();
    b->Peer.reset();
    // No drag can outlive the peer that reported it.
    b->Tracking = false;
  }
}

void TWindowScrollBars::SetTracking(int32_t bar, bool tracking, int32_t trackPos) {
  TBar& b = Bar(bar);
  b.Tracking = tracking;
  b.TrackPos = trackPos;
}

void TWindowScrollBars::Sync(TWinControl& window, int32_t bar) {
  TBar& b = Bar(bar);
  // Without a handle nothing is done; WindowCreated syncs both bars later.
  if (!window.HandleAllocated()) return;
  if (!b.Peer) {
    // A hidden bar that never had a peer does not get one.
    if (!b.Visible) return;
    b.Peer = WidgetSet().CreateScrollBarPeer(window, bar);
    if (!b.Peer) return;
  }
  TScrollInfo info;
  info.Mask = SIF_ALL;
  info.Min = b.Min;
  info.Max = b.Max;
  info.Page = b.Page;
  info.Pos = b.Pos;
  info.TrackPos = b.TrackPos;
  b.Peer->SetBounds(b.Rect);
  // A bar kept visible by SIF_DISABLENOSCROLL shows as disabled whenever its range does not need
  // it.
  b.Peer->SetState(info, b.Enabled && Needed(b));
  b.Peer->SetVisible(b.Visible && !b.Rect.IsEmpty());
}

// ---- the Windows-shaped calls ----------------------------------------------------------------

namespace {

void SetVisibility(TWinControl& window, int32_t bar, bool show, bool& changed) {
  TWindowScrollBars::TBar& b = window.NeedScrollBarsState().Bar(bar);
  // Changed is set only on a real change, so the caller recomputes the frame at most once.
  if (b.Visible == show) return;
  b.Visible = show;
  changed = true;
}

}  // namespace

int32_t SetScrollInfo(TWinControl& window, int32_t bar, const TScrollInfo& info, bool redraw) {
  TWindowScrollBars& bars = window.NeedScrollBarsState();
  TWindowScrollBars::TBar& b = bars.Bar(bar);
  if (info.Mask & SIF_RANGE) {
    b.Min = info.Min;
    // A Max below Min is raised to Min.
    b.Max = std::max(info.Max, info.Min);
  }
  if (info.Mask & SIF_PAGE) {
    const int64_t span = static_cast<int64_t>(b.Max) - b.Min + 1;
    // The page is capped to the range's size. For example, Min 0, Max 99 and a page of 500 store
    // 100.
    b.Page = static_cast<uint32_t>(std::min<int64_t>(info.Page, span));
  }
  if (info.Mask & SIF_POS) b.Pos = info.Pos;
  // The position is clamped on every call, since a new range or page can leave the old position
  // out of bounds.
  b.Pos = ClampPos(b, b.Pos);
  bool frameChanged = false;
  // Visibility is reconsidered only when the range or page is set, so SetScrollPos never shows or
  // hides a bar.
  if (info.Mask & (SIF_RANGE | SIF_PAGE)) {
    if (info.Mask & SIF_DISABLENOSCROLL)
      b.Enabled = true;  // disabled while not needed, as Sync shows
    else
      SetVisibility(window, bar, Needed(b), frameChanged);
  }
  if (frameChanged)
    window.RecalcFrame();
  else if (redraw)
    bars.Sync(window, bar);
  return b.Pos;
}

bool GetScrollInfo(TWinControl& window, int32_t bar, TScrollInfo& info) {
  TWindowScrollBars::TBar* b = FindBar(window, bar);
  if (!b) return false;
  if (info.Mask & SIF_RANGE) {
    info.Min = b->Min;
    info.Max = b->Max;
  }
  if (info.Mask & SIF_PAGE) info.Page = b->Page;
  if (info.Mask & SIF_POS) info.Pos = b->Pos;
  // When no drag is going on, the track position is the position itself.
  if (info.Mask & SIF_TRACKPOS) info.TrackPos = b->Tracking ? b->TrackPos : b->Pos;
  return true;
}

int32_t SetScrollPos(TWinControl& window, int32_t bar, int32_t pos, bool redraw) {
  // Read before the change; this is 0 when the window has no bar state yet.
  const int32_t previous = GetScrollPos(window, bar);
  TScrollInfo info;
  info.Mask = SIF_POS;
  info.Pos = pos;
  SetScrollInfo(window, bar, info, redraw);
  return previous;
}

int32_t GetScrollPos(TWinControl& window, int32_t bar) {
  TWindowScrollBars::TBar* b = FindBar(window, bar);
  return b ? b->Pos : 0;
}

void SetScrollRange(TWinControl& window, int32_t bar, int32_t min, int32_t max, bool redraw) {
  TScrollInfo info;
  info.Mask = SIF_RANGE;
  info.Min = min;
  info.Max = max;
  SetScrollInfo(window, bar, info, redraw);
}

void ShowScrollBar(TWinControl& window, int32_t bar, bool show) {
  bool changed = false;
  if (bar == SB_HORZ || bar == SB_BOTH) SetVisibility(window, SB_HORZ, show, changed);
  if (bar == SB_VERT || bar == SB_BOTH) SetVisibility(window, SB_VERT, show, changed);
  // With SB_BOTH the frame is recomputed once for both bars.
  if (changed) window.RecalcFrame();
}

bool ScrollBarVisible(TWinControl& window, int32_t bar) {
  TWindowScrollBars::TBar* b = FindBar(window, bar);
  return b && b->Visible;
}

bool ScrollBarEnabled(TWinControl& window, int32_t bar) {
  TWindowScrollBars::TBar* b = FindBar(window, bar);
  // Uses the same test Sync uses when it enables the peer.
  return b && b->Visible && b->Enabled && Needed(*b);
}

TRect ScrollBarRect(TWinControl& window, int32_t bar) {
  TWindowScrollBars::TBar* b = FindBar(window, bar);
  return b && b->Visible ? b->Rect : TRect{};
}

int32_t ScrollWindowEx(TWinControl& window, int32_t dx, int32_t dy, const TRect* scroll, const TRect* clip,
                       uint32_t flags) {
  if (dx == 0 && dy == 0) return NULLREGION;
  const TRect client = window.ClientRect();
  TRect area = client;
  if (scroll) IntersectRect(area, *scroll, client);
  // A copy is passed because area is both the result and an input.
  if (clip) IntersectRect(area, TRect(area), *clip);
  if (flags & SW_SCROLLCHILDREN) {
    for (int32_t i = 0; i < window.ControlCount(); ++i) {
      TControl* child = window.Controls(i);
      TRect common;
      // With a scroll rectangle, only children that overlap it move. Children move even when the
      // area to scroll turns out empty.
      if (scroll && !IntersectRect(common, child->BoundsRect(), *scroll)) continue;
      child->SetBounds(child->Left() + dx, child->Top() + dy, child->Width(), child->Height());
    }
  }
  if (area.IsEmpty()) return NULLREGION;
  if (TWindowPeer* peer = window.Peer()) {
    const TRect inWindow = window.ClientRectInWindow();
    // The peer takes window coordinates, so the area is shifted by the client area's place in the
    // window.
    peer->Scroll(dx, dy, OffsetRect(area, inWindow.Left, inWindow.Top));
  }
  return SIMPLEREGION;
}

}  // namespace vantrel
