#include "ui/qt/QtApplication.h"

#include <QApplication>
#include <memory>

#include "platform/Exceptions.h"
#include "ui/qt/QtCanvas.h"

namespace vantrel {

namespace {
std::unique_ptr<QApplication> gApplication;
}  // namespace

void StartQt(int& argc, char** argv) {
  if (gApplication) throw EInvalidOperation(u"The window toolkit is already running");
  gApplication = std::make_unique<QApplication>(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  SetBitmapCanvasFactory(CreateQtBitmapCanvas);
}

void StopQt() {
  if (!gApplication) return;
  SetBitmapCanvasFactory(nullptr);
  gApplication.reset();
}

bool QtStarted() { return gApplication != nullptr; }

}  // namespace vantrel
