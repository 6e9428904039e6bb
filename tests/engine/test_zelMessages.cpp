// The message functions and the validator, against a recording message box.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/zelEngines.h"
#include "engine/zelEngines_msgs.h"
#include "framework/zelClasses_logger.h"
#include "framework/zelLangs.h"
#include "platform/MainQueue.h"

namespace vantrel {
namespace {

// One request as the recorder saw it. Input is set only by InputMsg, so a test can tell a text
// prompt from a plain dialog.
struct TMsgAsked {
  String Msg;
  TMsgChoices Choices;
  TMsgChoice Default, Cancel;
  TMsgKind Kind;
  bool Input = false;
};

// Replaces the message box for the tests. It records every request and hands back queued answers.
// Status calls and focus moves go into one ordered event list, so a test can check what happened
// before what.
class TMsgRecorder : public TComponent, public IMsgBoxer {
 public:
  std::vector<TMsgAsked> Asked;
  std::vector<String> Events;         // status calls and focus moves, in order
  std::vector<TModalResult> Answers;  // answered in turn; then mrNone
  // The object GetMsgBoxer returned before the recorder was installed. Status calls whose sender
  // is this object are logged with "boxer", and any other sender with "other".
  TObject* Boxer = nullptr;
  // Text that InputMsg writes into the caller's string, whatever that string held before.
  String Typed;

  // Answers are used first in, first out. Once the queue is empty every further request gets
  // mrNone, so a test must queue one answer per dialog it expects to be accepted.
  TModalResult Next() {
    if (Answers.empty()) return mrNone;
    const TModalResult r = Answers.front();
    Answers.erase(Answers.begin());
    return r;
  }
  // Pushes "dialog" into Events as well as recording the request, so tests can check that a focus
  // move comes after the dialog. The trailing int32_t parameter is ignored.
  TModalResult OutMsg(const String& msg, TMsgChoices choices, TMsgChoice def, TMsgChoice cancel,
                      TMsgKind kind, int32_t) override {
    Asked.push_back({msg, choices, def, cancel, kind});
    Events.push_back(u"dialog");
    return Next();
  }
  // Unlike OutMsg, this adds nothing to Events; only the Input flag marks the request.
  TModalResult InputMsg(String& result, const String& msg, TMsgChoices choices, TMsgChoice def,
                        TMsgChoice cancel, TMsgKind kind) override {
    Asked.push_back({msg, choices, def, cancel, kind, true});
    result = Typed;
    return Next();
  }
  void ShowStatus(const String& msg, TObject* sender) override {
    Events.push_back(u"show " + msg + (sender == Boxer ? u" boxer" : u" other"));
  }
  void AppendStatus(const String&, TObject*) override {}
  // A HideStatus call with no sender is logged as "hide boxer", so the boxer must be passing
  // itself as sender.
  void HideStatus(TObject* sender) override {
    Events.push_back(sender == Boxer ? u"hide boxer" : u"hide other");
  }
};

// Logger that keeps each line with its colour. Write and WriteLn record alike, so tests see no
// difference between them.
class TLineRecorder : public TComponent, public ILogger {
 public:
  std::vector<std::pair<String, TColor>> Lines;
  void LogWrite(const String& s, TColor color) override { Lines.emplace_back(s, color); }
  void LogWriteLn(const String& s, TColor color) override { Lines.emplace_back(s, color); }
};

// Focus target that appends "focus <name>" to a shared event list, which is normally the
// recorder's Events. When can is false, CanFocus refuses and the validator must pass over it.
class TFakeFocus : public IzelFocusTarget {
 public:
  explicit TFakeFocus(std::vector<String>* events, String name, bool can = true)
      : FEvents(events), FName(std::move(name)), FCan(can) {}
  bool CanFocus() const override { return FCan; }
  void SetFocus() override { FEvents->push_back(u"focus " + FName); }

 private:
  // Not owned: the vector must outlive this object.
  std::vector<String>* FEvents;
  String FName;
  bool FCan;
};

class MsgFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    Recorder = New<TMsgRecorder>();
    // Captured before the recorder takes over, so ShowStatus and HideStatus can tell when the
    // message box itself is the sender.
    Recorder->Boxer = GetMsgBoxer();
    GetMsgBoxer()->SetMsgBoxer(Recorder.get());
    // The validator is one shared object, so items and a handler left by an earlier test would
    // leak into this one. Both are cleared on the way in and on the way out.
    Validator()->Clear();
    Validator()->SetOnValidateMesssage(nullptr);
  }
  void TearDown() override {
    // Unhooks the recorder before the fixture frees it, so the message box never holds a pointer
    // to a freed recorder.
    GetMsgBoxer()->SetMsgBoxer(nullptr);
    Validator()->Clear();
    Validator()->SetOnValidateMesssage(nullptr);
  }
  Owned<TMsgRecorder> Recorder;
};

TEST_F(MsgFunctions, ChoicesDefaultsAndKinds) {
  struct Case {
    const char* Name;
    std::function<bool()> Ask;
    TMsgChoices Choices;
    TMsgChoice Default, Cancel;
    TMsgKind Kind;
    TModalResult Answer;
    bool Result;
  };
  // Each row gives a helper, the request it must produce and the bool it returns for one answer.
  // MsgOk returns true on mrOk and false on mrCancel. MsgInfo accepts TModalResult(1) and refuses
  // mrCancel. MsgWarning asks the same Yes/No as MsgYes, but with the warning kind.
  const Case cases[] = {
      {"MsgOk ok", [] { return MsgOk(u"t"); }, {mcOK, mcCancel}, mcOK, mcCancel, msgkWarning, mrOk, true},
      {"MsgOk closed",
       [] { return MsgOk(u"t"); },
       {mcOK, mcCancel},
       mcOK,
       mcCancel,
       msgkWarning,
       mrCancel,
       false},
      {"MsgInfo 1", [] { return MsgInfo(u"t"); }, {mcOK}, mcOK, mcOK, msgkInformation, TModalResult(1), true},
      {"MsgInfo cancel", [] { return MsgInfo(u"t"); }, {mcOK}, mcOK, mcOK, msgkInformation, mrCancel, false},
      {"MsgYes", [] { return MsgYes(u"t"); }, {mcYes, mcNo}, mcYes, mcNo, msgkConfirmation, mrYes, true},
      {"MsgYes no", [] { return MsgYes(u"t"); }, {mcYes, mcNo}, mcYes, mcNo, msgkConfirmation, mrNo, false},
      {"MsgWarning", [] { return MsgWarning(u"t"); }, {mcYes, mcNo}, mcYes, mcNo, msgkWarning, mrYes, true},
      {"MsgError", [] { return MsgError(u"t"); }, {mcOK}, mcOK, mcOK, msgkError, mrOk, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Cleared per row, so index 0 is always this row's request.
    Recorder->Asked.clear();
    Recorder->Answers = {c.Answer};
    EXPECT_EQ(c.Ask(), c.Result);
    ASSERT_EQ(Recorder->Asked.size(), 1u);
    const TMsgAsked& a = Recorder->Asked[0];
    EXPECT_EQ(a.Msg, u"t");
    EXPECT_TRUE(a.Choices == c.Choices);
    EXPECT_EQ(a.Default, c.Default);
    EXPECT_EQ(a.Cancel, c.Cancel);
    EXPECT_EQ(a.Kind, c.Kind);
  }
  Recorder->Asked.clear();
  Recorder->Answers = {mrIgnore};
  // MsgCustom passes the caller's choices through unchanged and returns the raw modal result
  // rather than a bool.
  EXPECT_EQ(MsgCustom(u"c", TMsgChoices{mcNo, mcIgnore}, mcNo, mcNo, msgkWarning), mrIgnore);
  ASSERT_EQ(Recorder->Asked.size(), 1u);
  EXPECT_TRUE(Recorder->Asked[0].Choices == (TMsgChoices{mcNo, mcIgnore}));

  // MsgInput returns true on mrOk and replaces "old" with the typed text.
  Recorder->Typed = u"typed";
  Recorder->Answers = {mrOk};
  String value = u"old";
  EXPECT_TRUE(MsgInput(value, u"Name?"));
  EXPECT_EQ(value, u"typed");
  EXPECT_TRUE(Recorder->Asked.back().Input);
}

TEST_F(MsgFunctions, TranslatesFormatsAndKeepsMarkedTextsAsTheyStand) {
  Recorder->Answers = {mrOk, mrOk, mrOk};
  MsgOk(u"msgSaveConfirm");
  // The translated first argument is followed by a space and the format applied to the arguments,
  // here "%d of %s" with 3 and "x" giving " 3 of x".
  MsgInfo(u"msgCount", u"%d of %s", {int32_t(3), String(u"x")});
  // The "{$t-}" suffix keeps the text untranslated. The marker itself is stripped, leaving
  // "msgSaveConfirm".
  MsgError(u"msgSaveConfirm{$t-}");
  ASSERT_EQ(Recorder->Asked.size(), 3u);
  EXPECT_EQ(Recorder->Asked[0].Msg, Translate(u"msgSaveConfirm"));
  // Makes sure the key really has a translation, so the previous check cannot pass merely because
  // Translate returned the key itself.
  EXPECT_NE(Recorder->Asked[0].Msg, u"msgSaveConfirm");
  EXPECT_EQ(Recorder->Asked[1].Msg, Translate(u"msgCount") + u" 3 of x");
  EXPECT_EQ(Recorder->Asked[2].Msg, u"msgSaveConfirm");
}

TEST_F(MsgFunctions, ErrorFocusesItsControlAfterTheDialogAndStatusUsesTheBoxer) {
  TFakeFocus edit(&Recorder->Events, u"edit");
  Recorder->Answers = {mrOk};
  // The control is focused only after the dialog has closed, as the event order shows.
  EXPECT_TRUE(MsgError(u"bad", &edit));
  EXPECT_EQ(Recorder->Events, (std::vector<String>{u"dialog", u"focus edit"}));

  Recorder->Events.clear();
  // A null sender is passed on as the boxer object, while an explicit sender is passed through as
  // given.
  ShowStatus(u"busy", nullptr);
  HideStatus();
  ShowStatus(u"mine", Recorder.get());
  HideStatus(Recorder.get());
  EXPECT_EQ(Recorder->Events,
            (std::vector<String>{u"show busy boxer", u"hide boxer", u"show mine other", u"hide other"}));
}

TEST_F(MsgFunctions, WithoutAMessageBoxTheDefaultsAnswer) {
  // With no message box installed, every helper answers its default choice, and each of these four
  // returns true.
  GetMsgBoxer()->SetMsgBoxer(nullptr);
  EXPECT_TRUE(MsgOk(u"t"));
  EXPECT_TRUE(MsgInfo(u"t"));
  EXPECT_TRUE(MsgYes(u"t"));
  EXPECT_TRUE(MsgError(u"t"));
}

// ---- the validator ------------------------------------------------------------------------------

TEST_F(MsgFunctions, ValidatorWithoutFindingsAcceptsSilently) {
  EXPECT_TRUE(Validator()->Validate());
  TFakeFocus edit(&Recorder->Events, u"edit");
  // A false condition queues nothing. The returned item reads as vkOK, and later Validate calls
  // see an empty list.
  EXPECT_EQ(TzelValidateItem::Create(false, u"not present", vkError, &edit)->Kind(), vkOK);
  TzelValidateItem::Create(false, u"no warning", vkWarning);
  EXPECT_TRUE(Validator()->Validate());
  EXPECT_TRUE(Recorder->Events.empty());
  EXPECT_EQ(Validator()->Count(), 0);
}

TEST_F(MsgFunctions, WarningNoRefusesWithoutFocusIgnoreAccepts) {
  TFakeFocus edit(&Recorder->Events, u"edit");
  TzelValidateItem::Create(true, u"odd", vkWarning, &edit);
  Recorder->Answers = {mrNo};
  EXPECT_FALSE(Validator()->Validate());
  // Answering No refuses, yet the warning's control is not focused: only the dialog appears in the
  // events.
  EXPECT_EQ(Recorder->Events, std::vector<String>{u"dialog"});
  ASSERT_EQ(Recorder->Asked.size(), 1u);
  const TMsgAsked& a = Recorder->Asked[0];
  EXPECT_EQ(a.Msg, u"odd");
  EXPECT_TRUE(a.Choices == (TMsgChoices{mcNo, mcIgnore}));
  EXPECT_EQ(a.Default, mcNo);
  EXPECT_EQ(a.Cancel, mcNo);
  EXPECT_EQ(a.Kind, msgkWarning);

  // Created again because the previous Validate emptied the list.
  TzelValidateItem::Create(true, u"odd", vkWarning, &edit);
  Recorder->Answers = {mrIgnore};
  EXPECT_TRUE(Validator()->Validate());
}

TEST_F(MsgFunctions, ErrorAndWarningShowOnlyTheErrorAndFocusItsControl) {
  TFakeFocus first(&Recorder->Events, u"first", false), second(&Recorder->Events, u"second");
  TFakeFocus warned(&Recorder->Events, u"warned");
  TzelValidateItem::Create(true, u"warn", vkWarning, &warned);
  // e1 is listed first, yet the focus goes past it to the next error control that can take it.
  TzelValidateItem::Create(true, u"e1", vkError, &first);  // cannot take the focus: no action
  TzelValidateItem::Create(true, u"e%d", {int32_t(2)}, vkError, &second);
  TzelValidateItem::Create(true, u"h", vkHint);
  Recorder->Answers = {mrOk};
  // Only the errors are shown, joined by "\r" in the order they were added. The warning and the
  // hint neither show nor move the focus, and the warned control stays unfocused.
  EXPECT_FALSE(Validator()->Validate());
  EXPECT_EQ(Recorder->Events, (std::vector<String>{u"dialog", u"focus second"}));
  ASSERT_EQ(Recorder->Asked.size(), 1u);
  EXPECT_EQ(Recorder->Asked[0].Msg, u"e1\re2");
  EXPECT_EQ(Recorder->Asked[0].Kind, msgkError);
  // Validate empties the list whatever its result.
  EXPECT_EQ(Validator()->Count(), 0);
}

TEST_F(MsgFunctions, ThirtyOneErrorsShowTwentyNineAndTheMoreLine) {
  // With 31 errors the dialog holds e1 to e29, each followed by "\r", then the translated
  // SValidateMore line in place of e30 and e31.
  for (int i = 1; i <= 31; ++i) TzelValidateItem::Create(true, u"e" + IntToStr(i), vkError);
  EXPECT_FALSE(Validator()->Validate());
  ASSERT_EQ(Recorder->Asked.size(), 1u);
  String expected;
  for (int i = 1; i <= 29; ++i) expected += u"e" + IntToStr(i) + u"\r";
  expected += Translate(msg::SValidateMore);
  EXPECT_EQ(Recorder->Asked[0].Msg, expected);
}

TEST_F(MsgFunctions, SilentValidationLogsAndStillMovesTheFocus) {
  Owned<TLineRecorder> lines = New<TLineRecorder>();
  // Runs every queued main-thread call until none is left, so nothing pending from earlier tests
  // reaches the new logger.
  while (CheckSynchronize(0)) {
  }
  GetLogger()->SetLogger(lines.get());
  TFakeFocus edit(&Recorder->Events, u"edit");
  TzelValidateItem::Create(true, u"quiet", vkError, &edit);
  TzelValidateItem::Create(true, u"loud", vkError);
  // Silent validation shows no dialog but still focuses the first error control. It returns false
  // and logs the joined text as a single line with clNone as its colour.
  EXPECT_FALSE(Validator()->Validate(true));
  EXPECT_TRUE(Recorder->Asked.empty());
  EXPECT_EQ(Recorder->Events, std::vector<String>{u"focus edit"});
  // The log line reaches the recorder through this queue, so it is drained again before the logger
  // is detached.
  while (CheckSynchronize(0)) {
  }
  GetLogger()->SetLogger(nullptr);
  // Lines kept from before the logger came are handed over first.
  ASSERT_FALSE(lines->Lines.empty());
  EXPECT_EQ(lines->Lines.back().first, u"quiet\rloud");
  EXPECT_EQ(lines->Lines.back().second, clNone);
}

TEST_F(MsgFunctions, WarningsAmongTheKindsRefuseBeforeAnyDialog) {
  TzelValidateItem::Create(true, u"warn", vkWarning);
  TzelValidateItem::Create(true, u"hint", vkHint);
  // With vkWarning among the kinds and a warning present, this call returns false without showing
  // any dialog.
  EXPECT_FALSE(Validator()->Validate(TzelValidateKinds{vkError, vkWarning}, false));
  EXPECT_TRUE(Recorder->Asked.empty());
}

TEST_F(MsgFunctions, TheHandlerReplacesTheDialogsAndItemsGoWhenItRaises) {
  std::vector<String> seen;
  Validator()->SetOnValidateMesssage(
      [&](TObject* sender, TzelValidateKind kind, const String& text, bool& r) {
        EXPECT_EQ(sender, Validator());
        seen.push_back(IntToStr(kind) + u":" + text);
        r = false;
      });
  TzelValidateItem::Create(true, u"w", vkWarning);
  TzelValidateItem::Create(true, u"h", vkHint);
  EXPECT_FALSE(Validator()->Validate());
  // Each kind is written as its number by IntToStr, which makes these entries "2:w" for the
  // warning and "3:h" for the hint.
  EXPECT_EQ(seen, (std::vector<String>{u"2:w", u"3:h"}));
  EXPECT_TRUE(Recorder->Asked.empty());

  Validator()->SetOnValidateMesssage(
      [](TObject*, TzelValidateKind, const String&, bool&) { throw EzelException(u"handler failed"); });
  TzelValidateItem::Create(true, u"e", vkError);
  // The handler's exception reaches the caller, yet the list is still emptied.
  EXPECT_THROW(Validator()->Validate(), EzelException);
  EXPECT_EQ(Validator()->Count(), 0);
}

// Focus target that is also a TObject, so the test can free it through Owned. It counts SetFocus
// calls in a counter it does not own.
class TFocusObject : public TObject, public IzelFocusTarget {
 public:
  explicit TFocusObject(int* focused) : FFocused(focused) {}
  bool CanFocus() const override { return true; }
  void SetFocus() override { ++*FFocused; }

 private:
  int* FFocused;
};

TEST_F(MsgFunctions, FreedControlsAndAHandlerReplacedInsideItselfAreSafe) {
  // A control freed between the check and the validation is not focused.
  int focused = 0;
  Owned<TFocusObject> gone = New<TFocusObject>(&focused);
  TzelValidateItem::Create(true, u"e", vkError, gone.get());
  // Freed after it was registered: Validate must not call SetFocus on it, and the counter stays 0.
  gone.reset();
  Recorder->Answers = {mrOk};
  EXPECT_FALSE(Validator()->Validate());
  EXPECT_EQ(focused, 0);
  Owned<TFocusObject> kept = New<TFocusObject>(&focused);
  TzelValidateItem::Create(true, u"e", vkError, kept.get());
  // A live control is focused even by silent validation, which takes the counter to 1.
  EXPECT_FALSE(Validator()->Validate(true));
  EXPECT_EQ(focused, 1);

  // A handler that removes itself while it runs.
  String seen;
  Validator()->SetOnValidateMesssage(
      [&seen, tail = String(200, u'x')](TObject*, TzelValidateKind, const String& text, bool& r) {
        Validator()->SetOnValidateMesssage(nullptr);
        seen = text + tail;
        r = false;
      });
  TzelValidateItem::Create(true, u"w", vkWarning);
  // The warning still reaches the handler even though only vkError is among the kinds, and r =
  // false makes the call return false.
  EXPECT_FALSE(Validator()->Validate(TzelValidateKinds{vkError}, false));
  EXPECT_EQ(seen, u"w" + String(200, u'x'));
}

}  // namespace
}  // namespace vantrel
