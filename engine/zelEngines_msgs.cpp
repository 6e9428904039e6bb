/*
 * Implements the message functions by translating the text and passing it to the process-wide
 * message boxer, and implements the validator. Each TzelValidateItem appends itself to Validator()
 * when it is created, and stays there until the next Validate. Validate sorts the items by kind
 * and joins their translated messages into one text per kind. It shows the errors, then the
 * warnings and hints only when nothing of the asked kinds was found, and frees every item. Only
 * after that does it run the first failing item's action, which it copied beforehand.
 */
#include "engine/zelEngines_msgs.h"

#include <array>

#include "engine/zelEngines.h"
#include "framework/zelLangs.h"
#include "platform/Components.h"
#include "platform/Scope.h"

namespace vantrel {

// ---- message functions ---------------------------------------------------------------------------

namespace {

// Without a boxer, the caller gets the result that TMsgBoxer::DefaultResult maps the default
// choice to, and no dialog appears.
TModalResult AskBoxer(const String& shown, TMsgChoices choices, TMsgChoice defaultChoice,
                      TMsgChoice cancelChoice, TMsgKind kind) {
  TMsgBoxer* boxer = GetMsgBoxer();
  if (boxer == nullptr) return TMsgBoxer::DefaultResult(defaultChoice);
  return boxer->MsgCustom(shown, choices, defaultChoice, cancelChoice, kind, 0);
}

// The overloads without a format pass an empty StringView and no arguments.
String TranslateWith(const String& text, StringView fmt, std::initializer_list<FormatArg> args) {
  return TranslateFormat(text, fmt, args);
}

}  // namespace

// Without a boxer this answers True and leaves vResult as it came in.
bool MsgInput(String& vResult, const String& vPrompt) {
  TMsgBoxer* boxer = GetMsgBoxer();
  if (boxer == nullptr) return true;
  return boxer->MsgInput(vResult, Translate(vPrompt));
}

bool MsgOk(const String& text) { return MsgOk(text, StringView(), {}); }
// Cancel comes back as a result other than mrOk, so it gives False.
bool MsgOk(const String& text, StringView fmt, std::initializer_list<FormatArg> args) {
  return AskBoxer(TranslateWith(text, fmt, args), TMsgChoices{mcOK, mcCancel}, mcOK, mcCancel, msgkWarning) ==
         mrOk;
}

bool MsgInfo(const String& text) { return MsgInfo(text, StringView(), {}); }
// OK is both the only choice and the cancel choice, so closing the box still answers mrOk.
bool MsgInfo(const String& text, StringView fmt, std::initializer_list<FormatArg> args) {
  return AskBoxer(TranslateWith(text, fmt, args), TMsgChoices{mcOK}, mcOK, mcOK, msgkInformation) == mrOk;
}

// MsgWarning differs from this only in the message kind.
bool MsgYes(const String& text) {
  return AskBoxer(Translate(text), TMsgChoices{mcYes, mcNo}, mcYes, mcNo, msgkConfirmation) == mrYes;
}

bool MsgWarning(const String& text) {
  return AskBoxer(Translate(text), TMsgChoices{mcYes, mcNo}, mcYes, mcNo, msgkWarning) == mrYes;
}

bool MsgError(const String& text, IzelFocusTarget* focusControl) {
  return MsgError(text, StringView(), {}, focusControl);
}
// The focus moves after the box closes, whatever the answer was; if the box raises, the focus is
// not moved.
bool MsgError(const String& text, StringView fmt, std::initializer_list<FormatArg> args,
              IzelFocusTarget* focusControl) {
  const bool result =
      AskBoxer(TranslateWith(text, fmt, args), TMsgChoices{mcOK}, mcOK, mcOK, msgkError) == mrOk;
  if (focusControl != nullptr) focusControl->SetFocus();
  return result;
}

// Only the text is translated; the choices and kind go to the boxer unchanged.
TModalResult MsgCustom(const String& text, TMsgChoices choices, TMsgChoice defaultChoice,
                       TMsgChoice cancelChoice, TMsgKind kind) {
  return AskBoxer(Translate(text), choices, defaultChoice, cancelChoice, kind);
}

// Without a boxer both ShowStatus and HideStatus do nothing.
void ShowStatus(const String& vMsg, TObject* sender) {
  if (TMsgBoxer* boxer = GetMsgBoxer()) boxer->ShowStatus(sender, vMsg);
}

void HideStatus(TObject* sender) {
  if (TMsgBoxer* boxer = GetMsgBoxer()) boxer->HideStatus(sender);
}

// ---- the validator -------------------------------------------------------------------------------

TzelValidateItem::~TzelValidateItem() = default;

// With vCheck False the item is still appended, but as vkOK, so it only fails a Validate whose
// kinds include vkOK. The returned pointer belongs to the validator and is valid until its next
// Validate.
TzelValidateItem* TzelValidateItem::CreateWithProc(bool vCheck, const String& vMsg, TzelValidateKind vKind,
                                                   TzelValidateProc vProc) {
  Owned<TzelValidateItem> item = New<TzelValidateItem>();
  item->FMsg = vMsg;
  item->FProc = std::move(vProc);
  item->FKind = vCheck ? vKind : vkOK;
  TzelValidator* validator = Validator();
  if (validator == nullptr) return nullptr;  // after shutdown: dropped
  // The raw pointer is taken before the move, because Add takes the ownership.
  TzelValidateItem* view = item.get();
  validator->Add(std::move(item));
  return view;
}

TzelValidateItem* TzelValidateItem::Create(bool vCheck, const String& vMsg, TzelValidateKind vKind) {
  return CreateWithProc(vCheck, vMsg, vKind, nullptr);
}

TzelValidateItem* TzelValidateItem::Create(bool vCheck, const String& vMsg, TzelValidateKind vKind,
                                           IzelFocusTarget* vControl) {
  // An empty action means the item has no action, and Validate skips it when it picks the action
  // to run.
  TzelValidateProc proc;
  if (vControl != nullptr && vControl->CanFocus()) {
    // A control freed before the validation is not focused: framework controls are held weakly.
    if (auto* object = dynamic_cast<TObject*>(vControl))
      proc = [vControl, weak = TWeakRef<TObject>(object)] {
        // If the weak reference has expired, the action does nothing.
        if (weak) vControl->SetFocus();
      };
    else
      proc = [vControl] { vControl->SetFocus(); };
  }
  return CreateWithProc(vCheck, vMsg, vKind, std::move(proc));
}

TzelValidateItem* TzelValidateItem::Create(bool vCheck, const String& vMsg,
                                           std::initializer_list<FormatArg> vArgs, TzelValidateKind vKind,
                                           IzelFocusTarget* vControl) {
  // The message is formatted before the item is built, so Msg holds the finished text.
  return Create(vCheck, Format(vMsg, vArgs), vKind, vControl);
}

TzelValidator::~TzelValidator() = default;

// Only errors make this overload answer False (apart from a refused warning).
bool TzelValidator::Validate(bool vSilent) { return Validate(TzelValidateKinds{vkError}, vSilent); }

// Example: 35 errors give 29 message lines and the "more" line, joined by '\r'; items 31 to 35
// still count and can still set pending.
bool TzelValidator::Validate(TzelValidateKinds vKinds, bool vSilent) {
  constexpr int32_t kShownLines = 30;  // the 30th line of a kind is the "more" line
  bool result = true;
  TzelValidateProc pending;
  std::array<String, 5> texts;
  std::array<int32_t, 5> counts{};
  {
    // The items go whatever happens below; a dialog that raises passes on after that.
    auto freeItems = OnScopeExit([this]() noexcept { Clear(); });
    for (int32_t i = 0; i < Count(); ++i) {
      TzelValidateItem* item = GetItem(i);
      const TzelValidateKind kind = item->Kind();
      // The arrays have one entry per enum value (0 to 4); texts are built for every kind, but
      // only error, warning and hint texts are shown.
      const int32_t count = ++counts[kind];
      if (vKinds.Contains(kind)) {
        result = false;
        // Pending is the first item of vKinds that has an action, not simply the first item of
        // vKinds. It holds a copy, so it survives the Clear at scope exit.
        if (!pending && item->Proc()) pending = item->Proc();
      }
      String line;
      if (count < kShownLines)
        line = Translate(item->Msg());
      else if (count == kShownLines)
        line = Translate(msg::SValidateMore);
      else
        continue;
      if (!texts[kind].empty()) texts[kind] += u'\r';
      texts[kind] += line;
    }
    // Errors are shown even when vkError is not in vKinds.
    Show(vkError, texts[vkError], vSilent);
    // Example: with vKinds {vkError}, no errors and some warnings, the warnings are shown.
    // Choosing No makes the result False, but pending stays empty because warnings are not in
    // vKinds. The answer to the hints is ignored.
    if (result) {
      result = Show(vkWarning, texts[vkWarning], vSilent);
      Show(vkHint, texts[vkHint], vSilent);
    }
  }
  // This runs after Clear, so the action must not rely on the items. If a dialog raised, the items
  // are still freed but the action never runs.
  if (!result && pending) pending();
  return result;
}

// An empty text shows nothing and answers True.
bool TzelValidator::Show(TzelValidateKind kind, const String& text, bool silent) {
  if (text.empty()) return true;
  bool answer = true;
  if (silent) {
    // In silent mode the text is only logged, and the answer stays True.
    WriteLog(text, clNone);
  } else if (FOnValidateMesssage) {
    // A copy runs: the handler may replace or clear itself.
    const auto handler = FOnValidateMesssage;
    // The answer starts as True, so a handler that leaves it alone accepts.
    handler(this, kind, text, answer);
  } else {
    // The lines were already translated in Validate; the marker keeps MsgError and MsgCustom from
    // translating them again.
    const String shown = text + SNoTranslateMarker;
    switch (kind) {
      // The error box leaves the answer True; Validate's result is already False when errors were
      // among the asked kinds.
      case vkError: MsgError(shown); break;
      case vkWarning:
        // Only Ignore overrides a warning; No is both the default and the cancel choice.
        answer = MsgCustom(shown, TMsgChoices{mcNo, mcIgnore}, mcNo, mcNo, msgkWarning) == mrIgnore;
        break;
      case vkHint: MsgCustom(shown, TMsgChoices{mcOK}, mcOK, mcOK, msgkInformation); break;
      default: break;
    }
  }
  return answer;
}

}  // namespace vantrel
