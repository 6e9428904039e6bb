/*
 * Keeps a tray icon's image, hint and visibility on the component side and hands them to a toolkit
 * peer made on first need. Peer() asks the installed widget set once; a peer it gets is sent the
 * stored image and hint, and later setters forward only to an existing peer. Without a toolkit or
 * peer, Show and Available answer false while FVisible still records the request.
 */
#include "ui/TrayIcon.h"

#include <algorithm>

#include "ui/WidgetSet.h"

namespace vantrel {

bool TrayIconAvailable() {
  TWidgetSet* widgetSet = CurrentWidgetSet();
  if (!widgetSet) return false;
  // A throwaway icon whose Available() makes the toolkit be asked.
  Scoped<TTrayIcon> probe;
  return probe.Available();
}

TTrayIcon::TTrayIcon() = default;

void TTrayIcon::BeforeDestruction() noexcept {
  if (FPeer) {
    FPeer->Detach();
    FPeer->SetVisible(false);
    FPeer.reset();
  }
  FVisible = false;
  TComponent::BeforeDestruction();
}

TTrayIconPeer* TTrayIcon::Peer() {
  // The flag makes the toolkit be asked once, so a null answer is not retried.
  if (!FPeerAsked) {
    FPeerAsked = true;
    if (TWidgetSet* widgetSet = CurrentWidgetSet()) FPeer = widgetSet->CreateTrayIconPeer(*this);
    if (FPeer) {
      // An empty image (width 0) is not sent.
      if (FIcon.Width() > 0) FPeer->SetImage(FIcon);
      FPeer->SetHint(FHint);
    }
  }
  return FPeer.get();
}

void TTrayIcon::SetIcon(const TBitmap& image) {
  FIcon.SetPixelFormat(image.PixelFormat());
  FIcon.SetTransparent(image.Transparent());
  FIcon.SetSize(image.Width(), image.Height());
  std::copy_n(image.Bits(), static_cast<size_t>(image.Width()) * image.Height(), FIcon.Bits());
  if (FPeer) FPeer->SetImage(FIcon);
}

void TTrayIcon::SetHint(const String& hint) {
  FHint = hint;
  if (FPeer) FPeer->SetHint(FHint);
}

bool TTrayIcon::Available() {
  TTrayIconPeer* peer = Peer();
  return peer && peer->Available();
}

bool TTrayIcon::Show() {
  FVisible = true;
  TTrayIconPeer* peer = Peer();
  if (!peer) return false;
  peer->SetVisible(true);
  return peer->Available();
}

void TTrayIcon::Hide() {
  FVisible = false;
  if (FPeer) FPeer->SetVisible(false);
}

void TTrayIcon::ContextPopup(TPoint at) {
  if (TPopupMenu* menu = FPopupMenu.Get()) menu->Popup(at.X, at.Y);
}

}  // namespace vantrel
