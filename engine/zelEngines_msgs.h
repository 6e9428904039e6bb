// The message functions and the validator (part of the unit zelEngines).
//
// Message functions: each translates its text (Translate, or TranslateFormat with a format and
// arguments: the text, a blank and the formatted arguments) and asks the process-wide message
// boxer (GetMsgBoxer), which answers the default choice while no message box is installed or
// after shutdown. A text ending in "{$t-}" is shown without the marker and untranslated.
//
//   function     choices (default / cancel)          kind          True when
//   MsgInput     OK Cancel (OK / Cancel)              input edit    OK; vResult holds the edit
//   MsgOk        OK Cancel (OK / Cancel)              warning       OK
//   MsgInfo      OK (OK / OK)                         information   the result is OK (1)
//   MsgYes       Yes No (Yes / No)                    confirmation  Yes
//   MsgWarning   Yes No (Yes / No)                    warning       Yes
//   MsgError     OK (OK / OK)                         error         OK; then the focus control
//                                                                   (when given) takes the focus
//   MsgCustom    as given                             as given      (the modal result)
//
// ShowStatus and HideStatus pass the text untranslated (the message box translates it); a nil
// sender stands for the boxer itself, so HideStatus() removes what ShowStatus(msg, nullptr) shows.
//
// The validator collects the findings of a form's checks (TzelValidateItem, each appending itself
// to Validator()) and shows them in one go: errors, warnings and hints, each kind joined into one
// message of at most 29 lines and a "more" line. A warning can be overridden (Ignore), an error
// cannot. Afterwards the first failing item's action (usually: focus its control) runs. Validate
// frees every item, also when a dialog or handler raises.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>

#include "engine/zelEngines_controls.h"
#include "framework/zelClasses.h"
#include "framework/zelClasses_logger.h"
#include "platform/Format.h"
#include "platform/Sets.h"

namespace vantrel {

namespace msg {
// The key of the last line of a kind that has more than 29 findings.
inline constexpr const char16_t* SValidateMore = u"default->msgMore";
}  // namespace msg

// ---- message functions ---------------------------------------------------------------------------

bool MsgInput(String& vResult, const String& vPrompt);
bool MsgOk(const String& text);
bool MsgOk(const String& text, StringView fmt, std::initializer_list<FormatArg> args);
bool MsgInfo(const String& text);
bool MsgInfo(const String& text, StringView fmt, std::initializer_list<FormatArg> args);
bool MsgYes(const String& text);
bool MsgWarning(const String& text);
bool MsgError(const String& text, IzelFocusTarget* focusControl = nullptr);
bool MsgError(const String& text, StringView fmt, std::initializer_list<FormatArg> args,
              IzelFocusTarget* focusControl = nullptr);
TModalResult MsgCustom(const String& text, TMsgChoices choices, TMsgChoice defaultChoice,
                       TMsgChoice cancelChoice, TMsgKind kind);
void ShowStatus(const String& vMsg, TObject* sender);
void HideStatus(TObject* sender = nullptr);

// ---- the validator -------------------------------------------------------------------------------

enum TzelValidateKind { vkOK, vkError, vkWarning, vkHint, vkMessage };
using TzelValidateKinds = TSet<TzelValidateKind, 5>;
using TzelValidateProc = std::function<void()>;

class TzelValidateItem : public TzelObject {
 public:
  ~TzelValidateItem() override;

  // vCheck True means the problem is present: Kind is vKind then, else vkOK. The item joins
  // Validator(), which owns it until its next Validate; answers it (nil after shutdown).
  static TzelValidateItem* CreateWithProc(bool vCheck, const String& vMsg, TzelValidateKind vKind,
                                          TzelValidateProc vProc);
  static TzelValidateItem* Create(bool vCheck, const String& vMsg, TzelValidateKind vKind);
  // The action focuses vControl; given only when vControl is not nil and can take the focus now.
  static TzelValidateItem* Create(bool vCheck, const String& vMsg, TzelValidateKind vKind,
                                  IzelFocusTarget* vControl);
  // Msg is Format(vMsg, vArgs).
  static TzelValidateItem* Create(bool vCheck, const String& vMsg, std::initializer_list<FormatArg> vArgs,
                                  TzelValidateKind vKind, IzelFocusTarget* vControl = nullptr);

  TzelValidateKind Kind() const { return FKind; }
  const String& Msg() const { return FMsg; }
  const TzelValidateProc& Proc() const { return FProc; }

 private:
  TzelValidateKind FKind = vkOK;
  String FMsg;
  TzelValidateProc FProc;
};

// Replaces the dialogs when set: (validator, kind, the joined text, in/out answer).
using TzelValidateMessageEvent =
    std::function<void(TObject* sender, TzelValidateKind vKind, const String& vMsg, bool& Response)>;

class TzelValidator : public TquObjectList<TzelValidateItem> {
 public:
  TzelValidator() : TquObjectList<TzelValidateItem>(true) {}
  ~TzelValidator() override;

  // Validate(False).
  bool Validate() { return Validate(false); }
  // Validate({vkError}, vSilent).
  bool Validate(bool vSilent);
  // True when no item of vKinds is present (and no shown warning was refused). vSilent writes the
  // texts to the log instead of showing them. Frees every item; then, when the answer is False,
  // runs the first action of an item of vKinds.
  bool Validate(TzelValidateKinds vKinds, bool vSilent);

  const TzelValidateMessageEvent& OnValidateMesssage() const { return FOnValidateMesssage; }
  void SetOnValidateMesssage(TzelValidateMessageEvent value) { FOnValidateMesssage = std::move(value); }

 private:
  bool Show(TzelValidateKind kind, const String& text, bool silent);
  TzelValidateMessageEvent FOnValidateMesssage;
};

}  // namespace vantrel
