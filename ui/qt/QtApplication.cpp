#include "ui/qt/QtApplication.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <memory>

#include "platform/Exceptions.h"
#include "ui/Forms.h"
#include "ui/qt/QtCanvas.h"
#include "ui/qt/QtFonts.h"
#include "ui/qt/QtWidgetSet.h"

namespace vantrel {

namespace {
// Between StartQt and StopQt. The holder is never destroyed (no exit-time destructor): a
// program that skips StopQt leaves the application to the end of the process.
std::unique_ptr<QApplication>& TheQApplication() {
  static auto* application = new std::unique_ptr<QApplication>();  // leaked on purpose
  return *application;
}
}  // namespace

void StartQt(int& argc, char** argv) {
  if (TheQApplication()) throw EInvalidOperation(u"The window toolkit is already running");
  TheQApplication() = std::make_unique<QApplication>(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  SetBitmapCanvasFactory(CreateQtBitmapCanvas);
  InstallQtWidgetSet();
}

void StopQt() {
  if (!TheQApplication()) return;
  // the application's own components (pop-ups, message boxes) go while their windows can
  Application().FreeComponents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  RemoveQtWidgetSet();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  SetBitmapCanvasFactory(nullptr);
  TheQApplication().reset();
  QtClearTextExtentCache();  // another application may find other fonts
}

bool QtStarted() { return TheQApplication() != nullptr; }

std::string QtPlatformName() { return QGuiApplication::platformName().toStdString(); }

bool SaveBitmapPng(const TBitmap& bitmap, const std::string& path) {
  const QImage image(reinterpret_cast<const uchar*>(bitmap.Bits()), bitmap.Width(), bitmap.Height(),
                     bitmap.Width() * 4,
                     bitmap.PixelFormat() == pf32bit ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  return image.save(QString::fromStdString(path), "PNG");
}

namespace {

bool ImageToBitmap(const QImage& image, TBitmap& bitmap) {
  if (image.isNull()) return false;
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(rgb.width(), rgb.height());
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* line = reinterpret_cast<const uint32_t*>(rgb.constScanLine(y));
    std::copy(line, line + rgb.width(), bitmap.Bits() + static_cast<size_t>(y) * rgb.width());
  }
  return true;
}

}  // namespace

bool LoadBitmapPng(TBitmap& bitmap, const std::string& path) {
  return ImageToBitmap(QImage(QString::fromStdString(path)), bitmap);
}

bool GrabScreen(TBitmap& bitmap) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return false;
  return ImageToBitmap(screen->grabWindow(0).toImage(), bitmap);
}

}  // namespace vantrel
