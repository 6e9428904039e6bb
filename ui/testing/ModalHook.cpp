#include "ui/testing/ModalHook.h"

namespace vantrel {

TModalHook::TModalHook() {
  SetShowModalHook([this](TCustomForm& form) { return Answer(form); });
  SetDialogHook([this](TCommonDialog& dialog) { return AnswerDialog(dialog); });
}

TModalHook::~TModalHook() {
  SetDialogHook(nullptr);
  SetShowModalHook(nullptr);
}

bool TModalHook::AnswerDialog(TCommonDialog& dialog) {
  const String name = dialog.HookName();
  FShown.push_back(name);
  auto answer = FDialogs.find(name);
  return answer != FDialogs.end() && answer->second && answer->second(dialog);
}

TModalResult TModalHook::Answer(TCustomForm& form) {
  const String name = form.Name();
  FShown.push_back(name);
  const TWeakRef<TCustomForm> alive(&form);
  auto action = FActions.find(name);
  if (action != FActions.end() && action->second) action->second(form);
  if (!alive) return mrCancel;  // the action freed the form
  // An action may have set the result itself (as a button of the form would).
  if (form.ModalResult() != mrNone) return form.ModalResult();
  auto preset = FResults.find(name);
  return preset == FResults.end() ? FDefault : preset->second;
}

}  // namespace vantrel
