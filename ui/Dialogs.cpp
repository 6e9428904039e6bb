/*
 * Runs a common dialog either through an installed hook or through the widget set. When the answer
 * is accepted, it calls the dialog's Accepted override to tidy the chosen values. It also splits
 * filter text into entries and adds default extensions to file names. TOpenDialog clears Files
 * before each run, and on acceptance fills Files from FileName when Files is still empty.
 */
#include "ui/Dialogs.h"

#include "ui/WidgetSet.h"

namespace vantrel {

namespace {

TDialogHook& DialogHook() {
  // Created once on first use and never destroyed, so the hook outlives static destructors.
  static auto& hook = *new TDialogHook();  // leaked on purpose: no exit-time destructor
  return hook;
}

}  // namespace

void SetDialogHook(TDialogHook hook) { DialogHook() = std::move(hook); }

bool TCommonDialog::Execute() {
  // An empty std::function tests false, so clearing the hook brings the toolkit back.
  const bool accepted = DialogHook() ? DialogHook()(*this) : WidgetSet().ExecuteDialog(*this);
  if (accepted) Accepted();
  return accepted;
}

// Turns a system colour into its $BBGGRR value, so Color never returns a system colour.
void TColorDialog::Accepted() { FColor = ColorToRGB(FColor); }

std::vector<TFileFilter> ParseFileFilter(const String& filter) {
  std::vector<String> parts;
  size_t start = 0;
  // Splits on every bar, so "a||b" gives an empty middle part and text without bars gives one
  // part.
  for (;;) {
    const size_t bar = filter.find(u'|', start);
    parts.push_back(filter.substr(start, bar == String::npos ? String::npos : bar - start));
    if (bar == String::npos) break;
    start = bar + 1;
  }
  std::vector<TFileFilter> filters;
  // Empty text gives no entries rather than one entry with an empty description.
  if (filter.empty()) return filters;
  // Parts pair up as description and patterns, so "A|*.a|B" gives A with *.a and B with no
  // patterns.
  for (size_t i = 0; i < parts.size(); i += 2) {
    TFileFilter f;
    f.Description = parts[i];
    const String patterns = i + 1 < parts.size() ? parts[i + 1] : String();
    size_t at = 0;
    for (;;) {
      const size_t semi = patterns.find(u';', at);
      String p = patterns.substr(at, semi == String::npos ? String::npos : semi - at);
      while (!p.empty() && p.front() == u' ') p.erase(p.begin());
      while (!p.empty() && p.back() == u' ') p.pop_back();
      // Blank patterns are dropped after trimming: "*.png; ;*.wmf" gives two.
      if (!p.empty()) f.Patterns.push_back(p);
      if (semi == String::npos) break;
      at = semi + 1;
    }
    filters.push_back(std::move(f));
  }
  return filters;
}

String AddDefaultExt(const String& fileName, const String& defaultExt) {
  String ext = defaultExt;
  while (!ext.empty() && ext.front() == u'.') ext.erase(ext.begin());
  if (ext.empty() || fileName.empty()) return fileName;
  // Only the last path component is searched, so "dir.d/report" still counts as having no
  // extension.
  const size_t slash = fileName.find_last_of(u"/\\");
  const String base = slash == String::npos ? fileName : fileName.substr(slash + 1);
  const size_t dot = base.find_last_of(u'.');
  // Because dot must be above 0, ".profile" counts as having no extension and becomes
  // ".profile.txt".
  if (dot != String::npos && dot > 0 && dot + 1 < base.size()) return fileName;  // has its own
  // "name." with "txt" gives "name.txt", not "name..txt".
  if (!base.empty() && base.back() == u'.') return fileName + ext;
  return fileName + u"." + ext;
}

bool TOpenDialog::Execute() {
  FFiles.clear();
  return TCommonDialog::Execute();
}

void TOpenDialog::Accepted() {
  // A hook or toolkit may set only FileName, so it becomes the single entry of Files.
  if (FFiles.empty() && !FFileName.empty()) FFiles.push_back(FFileName);
  for (String& f : FFiles) f = AddDefaultExt(f, FDefaultExt);
  if (!FFiles.empty()) FFileName = FFiles.front();
}

}  // namespace vantrel
