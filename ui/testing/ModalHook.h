// Answers ShowModal without a nested loop while it lives: each form gets the result preset for
// its Name (or the default), after an optional action that runs "while the form is shown" (it
// may show further forms modally, which the hook answers too). Common dialogs are answered too:
// by the answer preset for the dialog's Name (or its kind, "TColorDialog", when it has none),
// which sets the chosen values as the user would and says whether the dialog was accepted; a
// dialog without an answer is cancelled.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "ui/Dialogs.h"
#include "ui/Forms.h"

namespace vantrel {

class TModalHook {
 public:
  TModalHook();
  ~TModalHook();
  TModalHook(const TModalHook&) = delete;
  TModalHook& operator=(const TModalHook&) = delete;

  // The result for forms with this Name.
  void Preset(const String& formName, TModalResult result) { FResults[formName] = result; }
  void SetDefault(TModalResult result) { FDefault = result; }
  // Runs while the named form is "shown", before its result is given.
  void WhileShown(const String& formName, std::function<void(TCustomForm&)> action) {
    FActions[formName] = std::move(action);
  }
  // The answer of the dialogs with this Name (or kind).
  void PresetDialog(const String& dialogName, std::function<bool(TCommonDialog&)> answer) {
    FDialogs[dialogName] = std::move(answer);
  }
  // The names of the forms and dialogs shown so far, in the order their ShowModal (Execute)
  // began.
  const std::vector<String>& Shown() const { return FShown; }

 private:
  TModalResult Answer(TCustomForm& form);
  bool AnswerDialog(TCommonDialog& dialog);
  std::map<String, std::function<bool(TCommonDialog&)>> FDialogs;
  std::map<String, TModalResult> FResults;
  std::map<String, std::function<void(TCustomForm&)>> FActions;
  std::vector<String> FShown;
  TModalResult FDefault = mrCancel;
};

}  // namespace vantrel
