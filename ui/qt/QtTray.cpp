/*
 * Gives a TTrayIcon a Qt system tray icon. The peer owns a QSystemTrayIcon and passes the image,
 * hint and visibility on to it. A context-menu activation becomes the owner's ContextPopup at the
 * cursor's screen position. Detach clears the back pointer, so an activation that arrives after
 * the owner has gone does nothing.
 */
#include "ui/qt/QtTray.h"

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "ui/Forms.h"

namespace vantrel {

namespace {

class TQtTrayIconPeer : public TTrayIconPeer {
 public:
  // The icon stays null on the offscreen platform, and every setter checks it, so there each call
  // is a no-op and Available is false.
  explicit TQtTrayIconPeer(TTrayIcon& icon) : FOwner(&icon) {
    // The offscreen platform has no notification area, ever: no icon is made there.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) return;
    FIcon = std::make_unique<QSystemTrayIcon>();
    QObject::connect(FIcon.get(), &QSystemTrayIcon::activated,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                       // Only the context reason (usually a right click) is handled; clicks and
                       // double clicks are ignored.
                       if (reason != QSystemTrayIcon::Context || !FOwner) return;
                       const QPoint p = QCursor::pos();
                       try {
                         FOwner->ContextPopup({p.x(), p.y()});
                       } catch (...) {
                         // An exception thrown by the popup must not pass back into Qt's signal
                         // dispatch, so it goes to the application's handler.
                         Application().HandleException(std::current_exception());
                       }
                     });
  }
  ~TQtTrayIconPeer() override {
    if (FIcon) FIcon->hide();
  }

  void Detach() override { FOwner = nullptr; }
  // Needs both our icon and a tray host on the desktop.
  bool Available() override { return FIcon && QSystemTrayIcon::isSystemTrayAvailable(); }
  void SetImage(const TBitmap& image) override {
    if (!FIcon) return;
    // Reads the bitmap's rows as four bytes a pixel with no padding. The alpha channel is used
    // only for a transparent 32-bit bitmap; otherwise it is ignored.
    const QImage picture(
        reinterpret_cast<const uchar*>(image.Bits()), image.Width(), image.Height(), image.Width() * 4,
        image.PixelFormat() == pf32bit && image.Transparent() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    FIcon->setIcon(QIcon(QPixmap::fromImage(picture)));  // the pixmap copies the pixels
  }
  void SetHint(const String& hint) override {
    if (FIcon) FIcon->setToolTip(QString::fromStdU16String(hint));
  }
  void SetVisible(bool visible) override {
    if (FIcon) FIcon->setVisible(visible);
  }

 private:
  TTrayIcon* FOwner;
  std::unique_ptr<QSystemTrayIcon> FIcon;
};

}  // namespace

std::unique_ptr<TTrayIconPeer> CreateQtTrayIconPeer(TTrayIcon& icon) {
  return std::make_unique<TQtTrayIconPeer>(icon);
}

}  // namespace vantrel
