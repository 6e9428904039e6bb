// The common dialogs: colour, font, open file, save file and folder. Execute shows the dialog
// modally and answers whether the user accepted; the chosen value is then in the dialog's
// properties (Color, Font, FileName and Files, Folder) and nothing changes on cancel.
//
// A dialog hook (SetDialogHook; ui/testing's TModalHook installs one) answers instead of the
// toolkit: it sees the dialog with its settings, may set the chosen values as a user would, and
// answers accepted or not. An accepted file name without an extension gets DefaultExt (a leading
// "." of DefaultExt is not doubled).
#pragma once

#include <functional>
#include <vector>

#include "platform/Components.h"
#include "platform/Sets.h"
#include "ui/Graphics.h"

namespace vantrel {

class TCommonDialog : public TComponent {
 public:
  // The hook's answer when one is installed, else the toolkit's dialog.
  virtual bool Execute();
  // "TColorDialog", "TFontDialog", "TOpenDialog", "TSaveDialog", "TFolderDialog".
  virtual String DialogKind() const = 0;
  // The window caption; empty: the toolkit's own.
  const String& Title() const { return FTitle; }
  void SetTitle(const String& value) { FTitle = value; }
  // The name a hook knows the dialog by: its Name, or its kind when it has none.
  String HookName() const { return Name().empty() ? DialogKind() : Name(); }

 protected:
  // After an accepted answer (tidies the chosen values).
  virtual void Accepted() {}

 private:
  String FTitle;
};

enum TColorDialogOption { cdFullOpen, cdPreventFullOpen, cdSolidColor, cdAnyColor };
using TColorDialogOptions = TSet<TColorDialogOption, 8>;

class TColorDialog : public TCommonDialog {
 public:
  String DialogKind() const override { return u"TColorDialog"; }
  // In: the colour to start at; out: the chosen colour ($BBGGRR, never a system colour).
  TColor Color() const { return FColor; }
  void SetColor(TColor value) { FColor = value; }
  TColorDialogOptions& Options() { return FOptions; }

 protected:
  void Accepted() override;

 private:
  TColor FColor = clBlack;
  TColorDialogOptions FOptions;
};

class TFontDialog : public TCommonDialog {
 public:
  String DialogKind() const override { return u"TFontDialog"; }
  // In: the font to start at; out: the chosen name, height, colour and style.
  TFont& Font() { return FFont; }

 private:
  TFont FFont;
};

enum TOpenOption {
  ofReadOnly,
  ofOverwritePrompt,
  ofHideReadOnly,
  ofAllowMultiSelect,
  ofPathMustExist,
  ofFileMustExist,
  ofNoChangeDir
};
using TOpenOptions = TSet<TOpenOption, 16>;

// One entry of a filter text: "Report Files|*.report|All Files|*.*" has two.
struct TFileFilter {
  String Description;
  std::vector<String> Patterns;  // "*.png;*.wmf" gives two
  bool operator==(const TFileFilter&) const = default;
};
std::vector<TFileFilter> ParseFileFilter(const String& filter);
// `fileName` with ".ext" added when it has no extension of its own (and `defaultExt` is not
// empty); a leading "." of `defaultExt` counts once.
String AddDefaultExt(const String& fileName, const String& defaultExt);

class TOpenDialog : public TCommonDialog {
 public:
  String DialogKind() const override { return u"TOpenDialog"; }
  // Files starts empty for each run.
  bool Execute() override;
  virtual bool IsSave() const { return false; }
  // In: the name to start with; out: the chosen file (the first one of Files).
  const String& FileName() const { return FFileName; }
  void SetFileName(const String& value) { FFileName = value; }
  // Out with ofAllowMultiSelect: every chosen file.
  std::vector<String>& Files() { return FFiles; }
  const String& Filter() const { return FFilter; }
  void SetFilter(const String& value) { FFilter = value; }
  // 1-based: the filter entry shown first; out: the one the user chose.
  int32_t FilterIndex() const { return FFilterIndex; }
  void SetFilterIndex(int32_t value) { FFilterIndex = value; }
  const String& DefaultExt() const { return FDefaultExt; }
  void SetDefaultExt(const String& value) { FDefaultExt = value; }
  const String& InitialDir() const { return FInitialDir; }
  void SetInitialDir(const String& value) { FInitialDir = value; }
  TOpenOptions& Options() { return FOptions; }

 protected:
  void Accepted() override;

 private:
  String FFileName;
  std::vector<String> FFiles;
  String FFilter;
  int32_t FFilterIndex = 1;
  String FDefaultExt;
  String FInitialDir;
  TOpenOptions FOptions = {ofHideReadOnly};
};

class TSaveDialog : public TOpenDialog {
 public:
  String DialogKind() const override { return u"TSaveDialog"; }
  bool IsSave() const override { return true; }
};

class TFolderDialog : public TCommonDialog {
 public:
  String DialogKind() const override { return u"TFolderDialog"; }
  // In: the folder to start at; out: the chosen folder.
  const String& Folder() const { return FFolder; }
  void SetFolder(const String& value) { FFolder = value; }

 private:
  String FFolder;
};

// Answers Execute instead of the toolkit while installed (nullptr removes it).
using TDialogHook = std::function<bool(TCommonDialog& dialog)>;
void SetDialogHook(TDialogHook hook);

}  // namespace vantrel
