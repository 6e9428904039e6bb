#include "ui/qt/QtPrinter.h"
#include "ui/qt/QtText.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRawFont>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

#include "platform/Format.h"
#include "ui/qt/QtCanvas.h"

namespace vantrel {

namespace {

String FromQString(const QString& s) { return s.toStdU16String(); }

// The sheet of a device mode (portrait sizes; the orientation is applied by the layout).
QPageSize PageSizeOf(const TDeviceMode& mode) {
  if (mode.PaperWidth > 0 && mode.PaperLength > 0)
    return QPageSize(QSizeF(mode.PaperWidth / 10.0, mode.PaperLength / 10.0), QPageSize::Millimeter,
                     QString(), QPageSize::ExactMatch);
  const QPageSize::PageSizeId id = QPageSize::id(mode.PaperSize);
  if (mode.PaperSize <= 0 || id == QPageSize::Custom)
    throw EPrinter(Format(msg::SBadPaper, {int32_t(mode.PaperSize)}));
  return QPageSize(id);
}

QPageLayout LayoutOf(const TDeviceMode& mode) {
  return QPageLayout(PageSizeOf(mode),
                     mode.Orientation == DMORIENT_LANDSCAPE ? QPageLayout::Landscape : QPageLayout::Portrait,
                     QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

QPrinterInfo FindPrinter(const String& name) {
  return name.empty() ? QPrinterInfo::defaultPrinter() : QPrinterInfo::printerInfo(ToQString(name));
}

// Text whose shaping gives glyphs the font's character map does not reach (Arabic joining
// forms and ligatures).
bool NeedsShapedTextLayer(const String& text) {
  for (const Char c : text)
    if ((c >= 0x0600 && c <= 0x08FF) || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF))
      return true;
  return false;
}

// One line laid out as the window canvas lays it out: no wrapping, the left edge at x = 0
// whatever the direction.
struct TPrintedLine {
  QTextLayout layout;
  QTextLine line;
  TPrintedLine(const String& text, const QFont& font, bool rtl) : layout(ToQString(text), font) {
    QTextOption option;
    option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    line = layout.createLine();
    if (line.isValid()) line.setLineWidth(INT_MAX / 4);
    layout.endLayout();
  }
};

// The characters of a line with the box each takes on the line (layout coordinates): a base
// character with its combining marks, a ligature's characters splitting its box.
struct TCharBox {
  int from, count;
  qreal left, right;
};

std::vector<TCharBox> CharBoxes(const QString& text, QTextLayout& layout) {
  std::vector<TCharBox> boxes;
  for (int i = 0; i < text.size();) {
    int n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    while (i + n < text.size() && (text[i + n].category() == QChar::Mark_NonSpacing ||
                                   text[i + n].category() == QChar::Mark_Enclosing))
      ++n;
    qreal left = 0, right = 0;
    bool any = false;
    for (const QGlyphRun& run : layout.glyphRuns(i, n)) {
      const QList<quint32> glyphs = run.glyphIndexes();
      const QList<QPointF> positions = run.positions();
      const QList<QPointF> advances = run.rawFont().advancesForGlyphIndexes(glyphs);
      for (qsizetype k = 0; k < glyphs.size() && k < positions.size() && k < advances.size(); ++k) {
        const qreal l = positions[k].x(), r = l + advances[k].x();
        left = any ? std::min(left, l) : l;
        right = any ? std::max(right, r) : r;
        any = true;
      }
    }
    boxes.push_back({i, n, left, right});
    i += n;
  }
  for (size_t i = 0; i < boxes.size();) {
    size_t j = i + 1;
    while (j < boxes.size() && boxes[j].left == boxes[i].left && boxes[j].right == boxes[i].right) ++j;
    if (j - i > 1) {
      const QChar::Direction direction = text[boxes[i].from].direction();
      const bool rtl = direction == QChar::DirR || direction == QChar::DirAL;
      const qreal width = (boxes[i].right - boxes[i].left) / static_cast<qreal>(j - i);
      const qreal left = boxes[i].left, right = boxes[i].right;
      for (size_t k = i; k < j; ++k) {
        const qreal l =
            rtl ? right - static_cast<qreal>(k - i + 1) * width : left + static_cast<qreal>(k - i) * width;
        boxes[k].left = l;
        boxes[k].right = l + width;
      }
    }
    i = j;
  }
  // Neighbours on the line touch (the edge between two is the middle of their gap or overlap),
  // so a text extractor reads one word where the glyphs join.
  std::vector<TCharBox*> visual;
  for (TCharBox& box : boxes) visual.push_back(&box);
  std::stable_sort(visual.begin(), visual.end(), [](const TCharBox* a, const TCharBox* b) {
    return a->left + a->right < b->left + b->right;
  });
  for (size_t k = 1; k < visual.size(); ++k) {
    const qreal edge = (visual[k - 1]->right + visual[k]->left) / 2;
    visual[k - 1]->right = edge;
    visual[k]->left = edge;
  }
  return boxes;
}

// The printer's canvas: the window canvas's rules with vector lines (a line of single device
// points would be thousands of dots at a printer's resolution), and shaped text that stays
// readable in the document.
//
// A PDF maps each glyph back to its characters through the font's character map, which does
// not reach the joining forms of Arabic: such text would print right and read back as nothing.
// So a line with Arabic is printed as the outlines of its shaped glyphs, under an invisible text
// layer of its characters, each (unshaped, with its marks) stretched over the box its glyphs
// take: the page looks the same and a reader or extractor finds the characters in order.
class TQtPrinterCanvas : public TQtCanvas {
 public:
  // The painter keeps the page's whole clip: the printed lines and text below draw on it directly.
  TQtPrinterCanvas(QPainter& painter, QSize size, int32_t resolution)
      : TQtCanvas(painter, size, nullptr, true), FPainter(painter) {
    Font().SetPixelsPerInch(resolution);
    Font().SetSize(8);
  }

 protected:
  void DevLine(TPoint a, TPoint b) override {
    if (Pen().Mode() == pmNot) {
      TQtCanvas::DevLine(a, b);
      return;
    }
    Qt::PenStyle style = Qt::SolidLine;
    switch (Pen().Style()) {
      case psDash: style = Qt::DashLine; break;
      case psDot: style = Qt::DotLine; break;
      case psDashDot: style = Qt::DashDotLine; break;
      case psDashDotDot: style = Qt::DashDotDotLine; break;
      case psClear: return;
      default: break;
    }
    QPen pen(ToQColor(PenRGB()), Pen().Width(), style, Qt::FlatCap, Qt::MiterJoin);
    FPainter.setPen(pen);
    FPainter.drawLine(QPointF(a.X + 0.5, a.Y + 0.5), QPointF(b.X + 0.5, b.Y + 0.5));
  }

  void DevText(TPoint at, const String& text, bool rtl, const TRect* clip) override {
    if (!NeedsShapedTextLayer(text)) {
      TQtCanvas::DevText(at, text, rtl, clip);
      return;
    }
    const QFont font = ToQFont(Font());
    TPrintedLine laid(text, font, rtl);
    if (!laid.line.isValid()) return;
    // The baseline sits at the font's ascent below the box top, as on the window canvas.
    const int32_t ascent = QFontMetrics(font).ascent();
    const QFontMetricsF metrics(font);
    laid.line.setPosition(QPointF(0, ascent - laid.line.ascent()));
    const QPointF origin(at.X, at.Y);
    FPainter.save();
    if (clip)
      FPainter.setClipRect(QRect(clip->Left, clip->Top, clip->Width(), clip->Height()), Qt::IntersectClip);
    // The glyphs as outlines.
    const QColor colour = ToQColor(FontRGB());
    QPainterPath outlines;
    for (const QGlyphRun& run : laid.layout.glyphRuns()) {
      const QRawFont raw = run.rawFont();
      const QList<quint32> glyphs = run.glyphIndexes();
      const QList<QPointF> positions = run.positions();
      for (qsizetype k = 0; k < glyphs.size() && k < positions.size(); ++k) {
        QPainterPath glyph = raw.pathForGlyph(glyphs[k]);
        glyph.translate(origin + positions[k]);
        outlines.addPath(glyph);
      }
    }
    outlines.setFillRule(Qt::WindingFill);
    FPainter.fillPath(outlines, colour);
    const qreal baseline = origin.y() + ascent;
    const qreal left = origin.x() + laid.line.x(), width = laid.line.naturalTextWidth();
    const qreal thickness = std::max<qreal>(1, metrics.lineWidth());
    if (font.underline())
      FPainter.fillRect(QRectF(left, baseline + metrics.underlinePos(), width, thickness), colour);
    if (font.strikeOut())
      FPainter.fillRect(QRectF(left, baseline - metrics.strikeOutPos(), width, thickness), colour);
    // The characters, invisible.
    QFont plain = font;
    plain.setUnderline(false);
    plain.setStrikeOut(false);
    FPainter.setFont(plain);
    FPainter.setPen(QColor(0, 0, 0, 0));
    const QFontMetricsF plainMetrics(plain);
    const QString chars = ToQString(text);
    for (const TCharBox& box : CharBoxes(chars, laid.layout)) {
      const QString piece = chars.mid(box.from, box.count);
      const qreal natural = plainMetrics.horizontalAdvance(piece);
      const qreal boxWidth = box.right - box.left;
      FPainter.save();
      FPainter.translate(origin.x() + box.left, baseline);
      if (natural > 0 && boxWidth > 0) FPainter.scale(boxWidth / natural, 1);
      FPainter.drawText(QPointF(0, 0), piece);
      FPainter.restore();
    }
    FPainter.restore();
  }

 private:
  QPainter& FPainter;
};

class TQtPrintJob : public TPrintJobPeer {
 public:
  TQtPrintJob(std::unique_ptr<QPrinter> printer, int32_t resolution) : FPrinter(std::move(printer)) {
    FPainter = std::make_unique<QPainter>();
    FStarted = FPainter->begin(FPrinter.get());
    if (!FStarted) return;
    const QRect page = FPrinter->pageLayout().fullRectPixels(resolution);
    FCanvas = std::make_unique<TQtPrinterCanvas>(*FPainter, page.size(), resolution);
  }
  ~TQtPrintJob() override {
    FCanvas.reset();
    if (FPainter->isActive()) FPainter->end();
  }
  bool Started() const { return FStarted; }

  TCanvas& Canvas() override { return *FCanvas; }
  bool NewPage() override { return FPrinter->newPage(); }
  bool Finish() override {
    FCanvas.reset();
    return FPainter->end();
  }
  void Abort() override {
    FCanvas.reset();
    FPrinter->abort();
    if (FPainter->isActive()) FPainter->end();
  }

 private:
  std::unique_ptr<QPrinter> FPrinter;
  std::unique_ptr<QPainter> FPainter;
  std::unique_ptr<TQtPrinterCanvas> FCanvas;
  bool FStarted = false;
};

class TQtPrintSystem : public TPrintSystem {
 public:
  std::vector<String> PrinterNames() override {
    std::vector<String> names;
    for (const QString& name : QPrinterInfo::availablePrinterNames()) names.push_back(FromQString(name));
    return names;
  }
  String DefaultPrinterName() override { return FromQString(QPrinterInfo::defaultPrinterName()); }

  bool PrinterDeviceMode(const String& printerName, TDeviceMode& mode) override {
    const QPrinterInfo info = FindPrinter(printerName);
    if (info.isNull()) return false;
    const QPageSize size = info.defaultPageSize();
    TDeviceMode result;
    if (size.isValid()) {
      const QSizeF mm = size.size(QPageSize::Millimeter);
      result.PaperSize = static_cast<int16_t>(size.windowsId());
      result.PaperWidth = static_cast<int16_t>(std::lround(mm.width() * 10));
      result.PaperLength = static_cast<int16_t>(std::lround(mm.height() * 10));
    }
    mode = result;
    return true;
  }

  void PageGeometry(const TPrintTarget& target, int32_t& width, int32_t& height, double& widthMm,
                    double& heightMm) override {
    const QPageLayout layout = LayoutOf(target.Mode);
    const QRect pixels = layout.fullRectPixels(target.Resolution);
    const QRectF mm = layout.fullRect(QPageLayout::Millimeter);
    width = pixels.width();
    height = pixels.height();
    widthMm = mm.width();
    heightMm = mm.height();
  }

  std::unique_ptr<TPrintJobPeer> StartJob(const TPrintTarget& target) override {
    const QPageLayout layout = LayoutOf(target.Mode);
    std::unique_ptr<QPrinter> printer;
    if (!target.OutputFile.empty()) {
      printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
      printer->setOutputFormat(QPrinter::PdfFormat);
      printer->setOutputFileName(ToQString(target.OutputFile));
    } else {
      const QPrinterInfo info = FindPrinter(target.PrinterName);
      if (info.isNull()) {
        if (target.PrinterName.empty()) throw EPrinter(msg::SNoDefaultPrinter);
        throw EPrinter(Format(msg::SUnknownPrinter, {target.PrinterName}));
      }
      printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    }
    printer->setResolution(target.Resolution);
    printer->setFullPage(true);
    printer->setPageLayout(layout);
    printer->setCopyCount(target.Mode.Copies < 1 ? 1 : target.Mode.Copies);
    printer->setCollateCopies(target.Mode.Collate == DMCOLLATE_TRUE);
    printer->setDocName(ToQString(target.Title));
    printer->setCreator(QStringLiteral("Vantrel"));
    auto job = std::make_unique<TQtPrintJob>(std::move(printer), target.Resolution);
    if (!job->Started()) {
      if (!target.OutputFile.empty()) throw EPrinter(Format(msg::SCannotWritePdf, {target.OutputFile}));
      throw EPrinter(Format(msg::SCannotPrintTo, {target.PrinterName}));
    }
    return job;
  }
};

}  // namespace

TPrintSystem& QtPrintSystem() {
  static auto& system = *new TQtPrintSystem();  // leaked on purpose: no exit-time destructor
  return system;
}

}  // namespace vantrel
