// The system scroll bars of a window, as the Windows toolkit offers them: each window may show
// a vertical bar at its right edge (left with WS_EX_LEFTSCROLLBAR) and a horizontal bar at its
// bottom, outside the client area (the default WM_NCCALCSIZE takes them off before a control
// takes its own frame). A bar keeps a range (Min..Max), a page and a position; the position
// stays within Min..Max - max(Page - 1, 0). The bar never moves by itself: a click on it sends
// WM_VSCROLL / WM_HSCROLL with an SB_ code (line, page, thumb track while dragging, thumb position
// on release, then SB_ENDSCROLL), and the window answers by setting the position it wants.
//
// Showing: ShowScrollBar shows or hides a bar. SetScrollInfo shows a bar the range needs and
// hides one it does not, unless SIF_DISABLENOSCROLL is in the mask: then the bar keeps its
// visibility and is disabled while the range does not need it. Changing a bar's visibility
// recomputes the window's frame.
//
// ScrollWindowEx moves the pixels of the client area (or a part of it) and repaints what was
// uncovered; SW_SCROLLCHILDREN moves the child windows inside the rectangle along.
#pragma once

#include <cstdint>
#include <memory>

#include "ui/Controls.h"

namespace vantrel {

inline constexpr uint32_t SIF_RANGE = 0x0001;
inline constexpr uint32_t SIF_PAGE = 0x0002;
inline constexpr uint32_t SIF_POS = 0x0004;
inline constexpr uint32_t SIF_DISABLENOSCROLL = 0x0008;
inline constexpr uint32_t SIF_TRACKPOS = 0x0010;
inline constexpr uint32_t SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

struct TScrollInfo {
  uint32_t Mask = 0;
  int32_t Min = 0;
  int32_t Max = 0;
  uint32_t Page = 0;
  int32_t Pos = 0;
  int32_t TrackPos = 0;  // while the thumb is dragged: where it is (GetScrollInfo only)
};

// ScrollWindowEx flags.
inline constexpr uint32_t SW_SCROLLCHILDREN = 0x0001;
inline constexpr uint32_t SW_INVALIDATE = 0x0002;
inline constexpr uint32_t SW_ERASE = 0x0004;

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

// The width of a vertical bar and the height of a horizontal one, in pixels.
inline constexpr int32_t kScrollBarSize = 17;

// Answers the new position.
int32_t SetScrollInfo(TWinControl& window, int32_t bar, const TScrollInfo& info, bool redraw = true);
// Fills what the mask asks for; false when the window has no such bar information yet.
bool GetScrollInfo(TWinControl& window, int32_t bar, TScrollInfo& info);
// Answers the previous position.
int32_t SetScrollPos(TWinControl& window, int32_t bar, int32_t pos, bool redraw = true);
int32_t GetScrollPos(TWinControl& window, int32_t bar);
void SetScrollRange(TWinControl& window, int32_t bar, int32_t min, int32_t max, bool redraw = true);
// bar: SB_HORZ, SB_VERT or SB_BOTH.
void ShowScrollBar(TWinControl& window, int32_t bar, bool show);
bool ScrollBarVisible(TWinControl& window, int32_t bar);
bool ScrollBarEnabled(TWinControl& window, int32_t bar);
// The bar's rectangle in window coordinates (empty when hidden).
TRect ScrollBarRect(TWinControl& window, int32_t bar);
// scroll: the part of the client area to move (nullptr: all of it); clip: where pixels may land
// (nullptr: anywhere in the client area). Client coordinates. Answers the kind of region
// uncovered (NULLREGION when nothing moved).
int32_t ScrollWindowEx(TWinControl& window, int32_t dx, int32_t dy, const TRect* scroll, const TRect* clip,
                       uint32_t flags);
inline void ScrollWindow(TWinControl& window, int32_t dx, int32_t dy) {
  ScrollWindowEx(window, dx, dy, nullptr, nullptr, SW_INVALIDATE | SW_SCROLLCHILDREN);
}

// The toolkit side of one bar.
class TScrollBarPeer {
 public:
  virtual ~TScrollBarPeer() = default;
  // The window is going away: the peer stops calling it.
  virtual void Detach() = 0;
  // Window coordinates of the window whose frame holds the bar.
  virtual void SetBounds(const TRect& r) = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual void SetState(const TScrollInfo& info, bool enabled) = 0;
  // Paints the bar into a picture of the window (`r` in the canvas' logical coordinates); nothing
  // while the window paints itself on the screen, where the bar paints itself.
  virtual void PaintInto(TCanvas& canvas, const TRect& r) = 0;
};

// The state of a window's two bars, kept by the window control (TWinControl::ScrollBarsState).
class TWindowScrollBars {
 public:
  struct TBar {
    bool Visible = false;
    bool Enabled = true;
    int32_t Min = 0;
    int32_t Max = 100;
    uint32_t Page = 0;
    int32_t Pos = 0;
    int32_t TrackPos = 0;
    bool Tracking = false;
    TRect Rect;  // window coordinates, from the last frame calculation
    std::unique_ptr<TScrollBarPeer> Peer;
  };
  TWindowScrollBars();
  ~TWindowScrollBars();

  TBar& Bar(int32_t bar) { return bar == SB_HORZ ? FHorz : FVert; }
  // For TWinControl: the default frame takes the visible bars off `client` (parent coordinates).
  void CalcSize(TWinControl& window, TRect& client);
  void FrameChanged(TWinControl& window);
  LRESULT HitTest(TPoint windowPos) const;
  void PaintFrame(TCanvas& canvas);
  void WindowCreated(TWinControl& window);
  void WindowDestroyed();
  // For the toolkit: the thumb is being dragged (track) or was let go.
  void SetTracking(int32_t bar, bool tracking, int32_t trackPos);
  // Applies a bar's state to its peer.
  void Sync(TWinControl& window, int32_t bar);

 private:
  TBar FHorz;
  TBar FVert;
  TRect FCorner;  // between two visible bars, window coordinates
};

}  // namespace vantrel
