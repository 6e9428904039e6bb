// Printing on Qt: the print service's printers (QPrinterInfo, through CUPS) and jobs on a
// QPrinter, or PDF files through Qt's PDF writer (ui/qt only).
#pragma once

#include "ui/Printers.h"

namespace vantrel {

// The Qt toolkit's printing (TWidgetSet::Printing).
TPrintSystem& QtPrintSystem();

}  // namespace vantrel
