// The common dialogs on Qt's dialogs.
#include "ui/qt/QtDialogs.h"
#include "ui/qt/QtText.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QFontDialog>

#include "ui/qt/QtCanvas.h"
#include "ui/qt/QtPeers.h"

namespace vantrel {

namespace {

// Converts to the layer's String through Qt's UTF-16 form.
String FromQ(const QString& s) { return s.toStdU16String(); }

// The top-level window of the active window becomes the dialog's parent, so the dialog stays in
// front of it; with no active window the dialog has no parent.
QWidget* DialogParent() {
  QWidget* w = QApplication::activeWindow();
  return w ? w->window() : nullptr;
}

// Cancelling leaves the dialog's Color unchanged and returns false. Accepting stores only red,
// green and blue, so any alpha chosen in Qt is dropped.
bool RunColor(TColorDialog& d) {
  QColorDialog dialog(ToQColor(ColorToRGB(d.Color())), DialogParent());
  if (!d.Title().empty()) dialog.setWindowTitle(ToQString(d.Title()));
  if (dialog.exec() != QDialog::Accepted) return false;
  const QColor c = dialog.selectedColor();
  d.SetColor(
      RGB(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue())));
  return true;
}

bool RunFont(TFontDialog& d) {
  QFontDialog dialog(ToQFont(d.Font()), DialogParent());
  if (!d.Title().empty()) dialog.setWindowTitle(ToQString(d.Title()));
  if (dialog.exec() != QDialog::Accepted) return false;
  const QFont f = dialog.selectedFont();
  TFont& font = d.Font();
  font.SetName(FromQ(f.family()));
  // A pixel size is stored as a negative height, as ToQFont expects. A font picked by points is
  // rounded to the nearest point instead, e.g. 10.5 becomes 11.
  if (f.pixelSize() > 0)
    font.SetHeight(-f.pixelSize());
  else
    font.SetSize(static_cast<int32_t>(f.pointSizeF() + 0.5));
  // The style set is built from nothing, so only these four styles survive the dialog.
  TFontStyles style;
  if (f.bold()) style.Include(fsBold);
  if (f.italic()) style.Include(fsItalic);
  if (f.underline()) style.Include(fsUnderline);
  if (f.strikeOut()) style.Include(fsStrikeOut);
  font.SetStyle(style);
  return true;
}

// Each entry becomes "Description (patterns)", e.g. "Text (*.txt *.log)". Entries keep the order
// of the filter string, so entry i matches FilterIndex i + 1.
QStringList NameFilters(const String& filter) {
  QStringList out;
  for (const TFileFilter& f : ParseFileFilter(filter)) {
    QStringList patterns;
    for (const String& p : f.Patterns) patterns << ToQString(p);
    out << ToQString(f.Description) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
               QLatin1Char(')');
  }
  return out;
}

bool RunFile(TOpenDialog& d) {
  QFileDialog dialog(DialogParent());
  if (!d.Title().empty()) dialog.setWindowTitle(ToQString(d.Title()));
  dialog.setAcceptMode(d.IsSave() ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Save always allows any name. For opening, multi-select wins over must-exist, and with neither
  // option any name is allowed.
  if (d.IsSave())
    dialog.setFileMode(QFileDialog::AnyFile);
  else if (d.Options().Contains(ofAllowMultiSelect))
    dialog.setFileMode(QFileDialog::ExistingFiles);
  else if (d.Options().Contains(ofFileMustExist))
    dialog.setFileMode(QFileDialog::ExistingFile);
  else
    dialog.setFileMode(QFileDialog::AnyFile);
  if (d.IsSave() && !d.Options().Contains(ofOverwritePrompt))
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
  const QStringList filters = NameFilters(d.Filter());
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    // FilterIndex counts from 1 and is clamped: 0 picks the first entry, and 5 with three entries
    // picks the third.
    const int index = std::clamp(d.FilterIndex(), 1, static_cast<int>(filters.size())) - 1;
    dialog.selectNameFilter(filters[index]);
  }
  // Leading dots are stripped, so ".txt" and "..txt" both give the suffix "txt".
  String ext = d.DefaultExt();
  while (!ext.empty() && ext.front() == u'.') ext.erase(ext.begin());
  if (!ext.empty()) dialog.setDefaultSuffix(ToQString(ext));
  if (!d.InitialDir().empty()) dialog.setDirectory(ToQString(d.InitialDir()));
  if (!d.FileName().empty()) dialog.selectFile(ToQString(d.FileName()));
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return false;
  // Files is replaced only on success. FileName becomes the first file chosen.
  d.Files().clear();
  for (const QString& f : files) d.Files().push_back(FromQ(f));
  d.SetFileName(d.Files().front());
  // The chosen filter is found by its text. When it is not found, FilterIndex keeps its old value.
  const int chosen = filters.indexOf(dialog.selectedNameFilter());
  if (chosen >= 0) d.SetFilterIndex(chosen + 1);
  return true;
}

bool RunFolder(TFolderDialog& d) {
  QFileDialog dialog(DialogParent());
  if (!d.Title().empty()) dialog.setWindowTitle(ToQString(d.Title()));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  if (!d.Folder().empty()) dialog.setDirectory(ToQString(d.Folder()));
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return false;
  d.SetFolder(FromQ(files.front()));
  return true;
}

}  // namespace

// Each dialog kind is tried in turn. A kind not listed returns false, just as a cancelled dialog
// does.
bool QtExecuteDialog(TCommonDialog& dialog) {
  if (auto* d = dynamic_cast<TColorDialog*>(&dialog)) return RunColor(*d);
  if (auto* d = dynamic_cast<TFontDialog*>(&dialog)) return RunFont(*d);
  if (auto* d = dynamic_cast<TOpenDialog*>(&dialog)) return RunFile(*d);
  if (auto* d = dynamic_cast<TFolderDialog*>(&dialog)) return RunFolder(*d);
  return false;
}

// Accepting makes the dialog's exec return Accepted, so the Run function above reads the choice;
// rejecting makes it return false.
bool QtCloseActiveDialog(bool accept) {
  auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
  if (!dialog) return false;
  if (accept)
    dialog->accept();
  else
    dialog->reject();
  return true;
}

}  // namespace vantrel
