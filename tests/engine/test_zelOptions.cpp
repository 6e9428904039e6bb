// Options: typed reads, look-ups, encryption, groups and their saving, paths, the controls placed
// on a page (fake controls and page).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/zelEngines.h"
#include "engine/zelEngines_options.h"
#include "framework/zelClasses_texts.h"

namespace vantrel {
namespace {

// What the option engine did to one fake control, recorded for the test to inspect.
struct TFakeControlState {
  String Name;
  TObject* Tag = nullptr;
  bool Loaded = false, Shown = false;
  TSet<TzelAnchorKind, 4> Anchors;
  IzelOptionParent* Parent = nullptr;
  TRect Bounds;
};
// Controls come from a factory lambda that cannot capture the fixture, so they register through
// this pointer. SetUp sets it and TearDown clears it.
std::vector<TFakeControlState*>* gOptionControls = nullptr;

class TFakeOptionControl : public TzelOptionControl {
 public:
  // Construction adds the state and destruction removes it, so the list holds the live controls in
  // creation order. An empty list therefore shows that the controls were freed.
  TFakeOptionControl() { gOptionControls->push_back(&State); }
  ~TFakeOptionControl() override { std::erase(*gOptionControls, &State); }
  TFakeControlState State;
  // Save copies this text into the option, which is why values read "from control" afterwards.
  String Text = u"from control";
  void Loaded() override { State.Loaded = true; }
  void SetName(const String& value) override { State.Name = value; }
  void SetTag(TObject* value) override { State.Tag = value; }
  String ValueText() const override { return Text; }
  // Used only for an option with CustomHeight: the tall row is 40 pixels high, from 56 to 96.
  int32_t Height() const override { return 40; }
  void SetAnchors(TSet<TzelAnchorKind, 4> anchors) override { State.Anchors = anchors; }
  void SetParent(IzelOptionParent* parent) override { State.Parent = parent; }
  void SetBounds(const TRect& bounds) override { State.Bounds = bounds; }
  void Show() override { State.Shown = true; }
};

class TFakePage : public IzelOptionParent {
 public:
  TRect Client{0, 0, 400, 300};
  int32_t Dpi = 96;
  bool Rtl = false;
  TRect ClientRect() const override { return Client; }
  // At Dpi 192 every scaled value doubles: 23 becomes 46 and 100 becomes 200.
  int32_t ScaleValue(int32_t value) const override { return value * Dpi / 96; }
  bool RightToLeft() const override { return Rtl; }
};

class TEditedOption : public TzelCustomOption {
 public:
  using TzelCustomOption::TzelCustomOption;

 protected:
  String GetControlClass() override { return u"TFakeOptionControl"; }
  // CreateControls still places and shows the control after this exception.
  void InitControl() override { throw EzelException(u"init failed"); }  // swallowed
};

class TRecordingGroup : public TzelOptionsGroup {
 public:
  TRecordingGroup(const String& n, const String& c, const String& p, std::vector<String>* log,
                  bool enabled = true)
      : TzelOptionsGroup(n, c, p), FLog(log), FEnabled(enabled) {}

 protected:
  // Logs "Name:" followed by the names of the options handed to this group's save, one line per
  // call.
  void DoSave(TKRNOptionsItems& items) override {
    String line = Name() + u":";
    for (int32_t i = 0; i < items.Count(); ++i) line += u" " + items.GetItem(i)->Name();
    FLog->push_back(line);
  }
  bool GetEnabled() override { return FEnabled; }

 private:
  std::vector<String>* FLog;
  bool FEnabled;
};

class Options : public ::testing::Test {
 protected:
  void SetUp() override {
    gOptionControls = &Controls;
    // Options whose control class is "TFakeOptionControl" get controls from this factory. TearDown
    // unregisters it with nullptr.
    RegisterOptionControlClass(u"TFakeOptionControl", [] { return New<TFakeOptionControl>(); });
    // The manager is shared, so its options and groups are cleared around each test.
    Manager()->Clear();
    Manager()->Groups()->Clear();
  }
  void TearDown() override {
    Manager()->Clear();
    Manager()->Groups()->Clear();
    RegisterOptionControlClass(u"TFakeOptionControl", nullptr);
    gOptionControls = nullptr;
  }
  static TzelOptionManager* Manager() { return OptionManager(); }
  static TzelCustomOption* Add(const String& group, const String& name, const TypedValue& def,
                               bool internal = false, int32_t maxWidth = 0) {
    // The caption is the name plus " caption", and the hint is always "hint".
    return Manager()->RegisterOption(OptionClassOf<TzelCustomOption>(), group, name, name + u" caption",
                                     u"hint", def, internal, maxWidth);
  }
  std::vector<TFakeControlState*> Controls;
};

TEST_F(Options, TypedReadsFallBackToTheDefault) {
  TzelCustomOption* count = Add(u"G", u"Count", TypedValue::From(int32_t(10)));
  EXPECT_EQ(count->AsInteger(), 10);
  EXPECT_EQ(count->Hint(), u"hint");
  count->SetValue(u"7");
  EXPECT_EQ(count->AsInteger(), 7);
  count->SetValue(u"abc");
  // "abc" is no integer, so the read falls back to the default 10.
  EXPECT_EQ(count->AsInteger(), 10);

  TzelCustomOption* money = Add(u"G", u"Money", TypedValue::From(String()));
  EXPECT_EQ(money->Default(), u"");
  // An empty default reads as 0.
  EXPECT_EQ(money->AsInteger(), 0);
  // "2*3" evaluates to 6, read alike as currency and as date-time.
  money->SetValue(u"2*3");
  EXPECT_EQ(money->AsCurrency(), Currency::FromScaled(60000));
  EXPECT_DOUBLE_EQ(money->AsDateTime(), 6.0);

  TzelCustomOption* flag = Add(u"G", u"Flag", TypedValue::From(false));
  const struct {
    const char16_t* Text;
    bool Expected;
  } booleans[] = {{u"Yes", true}, {u"no", false}, {u"12x", true}, {u"", false}};
  for (const auto& b : booleans) {
    flag->SetValue(b.Text);
    EXPECT_EQ(flag->AsBoolean(), b.Expected) << StringToUtf8(b.Text);
  }
}

TEST_F(Options, LookUpIgnoresCaseAndUnknownNamesGiveTheEmptyDefault) {
  TzelCustomOption* option = Add(u"G", u"PrintHeader", TypedValue::From(String(u"x")));
  EXPECT_EQ(Manager()->GetOption(u"PRINTHEADER"), option);
  EXPECT_EQ(Manager()->GetOption(u"printheader"), option);
  // An unknown name returns the shared Def option. It is internal, stays empty whatever is set on
  // it, and reads false.
  TzelCustomOption* def = Manager()->GetOption(u"Nope");
  EXPECT_EQ(def, Manager()->Def());
  EXPECT_TRUE(def->Internal());
  def->SetValue(u"kept?");
  EXPECT_EQ(def->Value(), u"");
  EXPECT_FALSE(def->AsBoolean());
  // Values come back in the order asked, with "" for an unknown name.
  EXPECT_EQ(Manager()->EnumOptions({u"printHeader", u"Nope"}), (std::vector<String>{u"x", u""}));

  // An object through its handle, never an address.
  auto target = New<TzelObject>();
  // The option stores a handle text. A number that is no known handle reads back as nullptr.
  option->SetValue(ObjectToHandleText(target.get()));
  EXPECT_EQ(option->AsObject(), target.get());
  option->SetValue(u"12345678");
  EXPECT_EQ(option->AsObject(), nullptr);

  // The index follows removals.
  TzelCustomOption* twin = Add(u"G", u"PRINTHEADER", TypedValue::From(String(u"y")));
  Manager()->Remove(option);
  EXPECT_EQ(Manager()->GetOption(u"PrintHeader"), twin);
}

TEST_F(Options, EncryptedOptionsAndBadValues) {
  TzelCustomOption* secret = Manager()->RegisterOption(OptionClassOf<TzelCustomOption>(), u"G", u"Secret",
                                                       u"S", u"", TypedValue::From(String()));
  // The UseEncryption parameter makes the items hold EncryptText of the value rather than the
  // plain text.
  secret->Params()->AddValue(u"UseEncryption", TypedValue::From(true));
  secret->SetValue(u"Pa55");
  TzelCustomOption* plain = Add(u"G", u"Plain", TypedValue::From(int32_t(3)));
  plain->SetValue(u"4");
  auto items = New<TKRNOptionsItems>();
  items->RegisterOption(secret);
  items->RegisterOption(plain);
  EXPECT_EQ(items->Find(u"secret")->Value(), EncryptText(u"Pa55"));
  EXPECT_EQ(items->GetValues(u"Plain"), u"4");
  EXPECT_EQ(items->GetValues(u"Absent"), u"");
  EXPECT_EQ(items->Count(), 3);  // reading an absent name appended it

  const String text = items->GetKRNString();
  // The written text never contains the plain password.
  EXPECT_EQ(text.find(u"Pa55"), String::npos);
  auto back = New<TKRNOptionsItems>();
  back->SetKRNString(text);
  secret->SetValue(u"");
  plain->SetValue(u"");
  // An entry no option claims is dropped on load and leaves Def empty.
  back->RegisterOption(u"Unknown", u"dropped");
  Manager()->LoadFromItems(*back);
  EXPECT_EQ(secret->Value(), u"Pa55");
  EXPECT_EQ(plain->AsInteger(), 4);
  EXPECT_EQ(Manager()->Def()->Value(), u"");

  // Values that are no number fall back; texts that do not read keep the list.
  back->GetOptions(u"Plain")->SetValue(u"four");
  // "four" is no number, so the option reads its default 3.
  Manager()->LoadFromItems(*back);
  EXPECT_EQ(plain->AsInteger(), 3);
  std::mt19937 random(11);
  const int32_t count = back->Count();
  // Every seventh prefix of the text either reads or raises, and in both cases the item count
  // stays the same.
  for (size_t cut = 1; cut < text.size(); cut += 7) {
    try {
      back->SetKRNString(StringView(text).substr(0, cut));
    } catch (const EzelException&) {
    }
    ASSERT_EQ(back->Count(), count) << cut;
  }
  for (int round = 0; round < 200; ++round) {
    String noise;
    // The alphabet has 11 characters. Each noise text is followed by the good text, and only
    // EzelException may escape.
    for (int i = 0; i < 50; ++i) noise += Char(u" {}'=;aZ0\r\n"[random() % 11]);
    try {
      back->SetKRNString(noise);
      back->SetKRNString(text);
    } catch (const EzelException&) {
    }
  }
}

TEST_F(Options, GroupsEnumerateDepthFirstSaveEnabledOnesAndGivePaths) {
  std::vector<String> log;
  TzelOptionsGroup::Make<TRecordingGroup>(u"General", u"General", u"", &log);
  // The parent "general" is matched to "General" ignoring case, and so is the option group
  // "printing".
  TzelOptionsGroup::Make<TRecordingGroup>(u"Printing", u"Printing", u"general", &log);
  TzelOptionsGroup::Make<TRecordingGroup>(u"Paper", u"Paper", u"Printing", &log);
  TzelOptionsGroup::Make<TRecordingGroup>(u"Off", u"Off", u"General", &log, false);
  TzelOptionsGroup::Make<TRecordingGroup>(u"Other", u"Other", u"", &log);
  Add(u"Paper", u"Size", TypedValue::From(String(u"A4")));
  Add(u"General", u"Lang", TypedValue::From(String(u"en")));
  Add(u"printing", u"Copies", TypedValue::From(int32_t(1)));
  Add(u"Off", u"Hidden", TypedValue::From(int32_t(1)));
  EXPECT_EQ(Manager()->Groups()->Count(), 5);

  Owned<TKRNOptionsItems> items = Manager()->Groups()->Find(u"general")->EnumOptions();
  std::vector<String> names;
  for (int32_t i = 0; i < items->Count(); ++i) names.push_back(items->GetItem(i)->Name());
  // Options come out depth first: General's own, then Printing's, then Paper's, then those of the
  // disabled Off group.
  EXPECT_EQ(names, (std::vector<String>{u"Lang", u"Copies", u"Size", u"Hidden"}));

  Manager()->Save();
  // Each enabled group saves the options of its whole subtree. Off is disabled and writes nothing,
  // and Other has no options.
  EXPECT_EQ(log, (std::vector<String>{u"General: Lang Copies Size Hidden", u"Printing: Copies Size",
                                      u"Paper: Size", u"Other:"}));

  EXPECT_EQ(Manager()->Path(u"Printing"), u"General -> Printing");
  EXPECT_EQ(Manager()->Path(u"paper"), u"General -> Printing -> Paper");
  // Path joins the chain of groups with " -> ". An unknown group returns the name it was given.
  EXPECT_EQ(Manager()->Path(u"Nowhere"), u"Nowhere");

  // Load empties the group's own options (exact group name) before reading.
  Manager()->GetOption(u"Size")->SetValue(u"A3");
  Manager()->GetOption(u"Copies")->SetValue(u"2");
  Manager()->LoadGroup(u"PAPER");
  Manager()->LoadGroup(u"Printing");
  // LoadGroup finds "PAPER" ignoring case, then clears only options whose Group equals the found
  // group's name exactly. Size ("Paper") is emptied, while Copies ("printing") keeps 2.
  EXPECT_EQ(Manager()->GetOption(u"Size")->Value(), u"");
  EXPECT_EQ(Manager()->GetOption(u"Copies")->Value(), u"2");  // its Group is "printing"

  // A parent loop ends instead of recursing for ever; Add lists a group once.
  TzelOptionsGroup::Make<TRecordingGroup>(u"LoopA", u"A", u"LoopB", &log);
  TzelOptionsGroup::Make<TRecordingGroup>(u"LoopB", u"B", u"LoopA", &log);
  EXPECT_NO_THROW(Manager()->Groups()->Find(u"LoopA")->EnumOptions());
  EXPECT_FALSE(Manager()->Path(u"LoopA").empty());
  const int32_t before = Manager()->Groups()->Count();
  // Add returns the index of the new group.
  const TListIndex index = Manager()->Groups()->Add(u"Added", u"Added", u"");
  EXPECT_EQ(Manager()->Groups()->Count(), before + 1);
  EXPECT_EQ(Manager()->Groups()->GetItem(index)->Name(), u"Added");
}

// Groups registered children first and tops between them: saving still goes top, child, grandchild,
// next top; a disabled group keeps its whole branch unsaved, and a group whose parent is no group
// is never reached.
TEST_F(Options, SavingWalksEnabledGroupsDepthFirstNotInListOrder) {
  std::vector<String> log;
  TzelOptionsGroup::Make<TRecordingGroup>(u"Paper", u"Paper", u"Printing", &log);
  TzelOptionsGroup::Make<TRecordingGroup>(u"Other", u"Other", u"", &log);
  TzelOptionsGroup::Make<TRecordingGroup>(u"Fonts", u"Fonts", u"other", &log);
  TzelOptionsGroup::Make<TRecordingGroup>(u"Printing", u"Printing", u"General", &log);
  TzelOptionsGroup::Make<TRecordingGroup>(u"Below", u"Below", u"Off", &log);
  TzelOptionsGroup::Make<TRecordingGroup>(u"Off", u"Off", u"", &log, false);
  TzelOptionsGroup::Make<TRecordingGroup>(u"Stray", u"Stray", u"Missing", &log);
  TzelOptionsGroup::Make<TRecordingGroup>(u"General", u"General", u"", &log);
  TzelOptionsGroup::Make<TRecordingGroup>(u"Scanner", u"Scanner", u"GENERAL", &log);
  Manager()->Save();
  // Worked trace: the tops in list order are Other, Off and General. Other saves, then its child
  // Fonts. Off is disabled, so Below under it is skipped. General saves, then Printing, then
  // Paper, then Scanner. Stray's parent "Missing" is no group, so it is never reached.
  EXPECT_EQ(log,
            (std::vector<String>{u"Other:", u"Fonts:", u"General:", u"Printing:", u"Paper:", u"Scanner:"}));

  log.clear();
  // Saving by name finds the group ignoring case and saves it alone, even below a disabled group.
  // An unknown name saves nothing.
  Manager()->Save(u"below");  // one group by name, enabled or not below a disabled one
  Manager()->Save(u"Nowhere");
  EXPECT_EQ(log, std::vector<String>{u"Below:"});
}

TEST_F(Options, ControlsArePlacedInRowsOnThePage) {
  TzelCustomOption* first = Manager()->RegisterOption(OptionClassOf<TEditedOption>(), u"Page", u"First", u"F",
                                                      u"", TypedValue::From(String(u"v")));
  Manager()->RegisterOption(OptionClassOf<TEditedOption>(), u"Page", u"Hidden", u"H", u"",
                            TypedValue::From(String()), true);
  TzelCustomOption* other = Manager()->RegisterOption(OptionClassOf<TEditedOption>(), u"Elsewhere", u"Other",
                                                      u"O", u"", TypedValue::From(String()));
  TzelCustomOption* narrow = Manager()->RegisterOption(OptionClassOf<TEditedOption>(), u"page", u"Narrow",
                                                       u"N", u"", TypedValue::From(String()), false, 100);
  TzelCustomOption* tall = Manager()->RegisterOption(OptionClassOf<TEditedOption>(), u"Page", u"Tall", u"T",
                                                     u"", TypedValue::From(String()));
  tall->Params()->AddValue(u"CustomHeight", TypedValue::From(true));
  Add(u"Page", u"NoControl", TypedValue::From(String(u"keep")));

  TFakePage page;
  // An empty group name creates no controls.
  Manager()->CreateControls(&page, u"");
  EXPECT_TRUE(Controls.empty());
  Manager()->CreateControls(&page, u"Page");
  ASSERT_EQ(Controls.size(), 4u);  // First, Other (made, not placed), Narrow, Tall
  const TFakeControlState& a = *Controls[0];
  EXPECT_EQ(a.Name, u"First");
  EXPECT_EQ(a.Tag, first);
  EXPECT_TRUE(a.Loaded);
  EXPECT_EQ(a.Parent, &page);
  // Rows start 8 in from the left and top and end 8 before the 400-pixel right edge at 392. A row
  // is 23 high at 96 DPI.
  EXPECT_EQ(a.Bounds, (TRect{8, 8, 392, 31}));
  EXPECT_TRUE(a.Anchors == (TSet<TzelAnchorKind, 4>{zakLeft, zakTop}));
  EXPECT_TRUE(a.Shown);
  EXPECT_FALSE(Controls[1]->Shown);
  EXPECT_TRUE(other->HasControl());
  // The narrow row is capped at its maxWidth of 100 and starts 1 below the previous row's bottom,
  // 31 + 1 = 32.
  EXPECT_EQ(Controls[2]->Bounds, (TRect{8, 32, 108, 55}));
  EXPECT_EQ(Controls[3]->Bounds, (TRect{8, 56, 392, 96}));

  // Save takes a changed control's value; an option without a control keeps its value.
  Manager()->Save();
  EXPECT_EQ(first->Value(), u"from control");
  EXPECT_EQ(narrow->Value(), u"from control");
  EXPECT_EQ(Manager()->GetOption(u"NoControl")->Value(), u"keep");
  // Save also frees the controls.
  EXPECT_TRUE(Controls.empty());

  // Right to left at 192 DPI: anchored right, the narrow row at the right edge.
  page.Rtl = true;
  page.Dpi = 192;
  first->SetValue(u"v");
  Manager()->CreateControls(&page, u"PAGE");
  EXPECT_TRUE(Controls[0]->Anchors == (TSet<TzelAnchorKind, 4>{zakTop, zakRight}));
  // At 192 DPI the row height doubles from 23 to 46, while the margin of 8 and the gap of 1 stay
  // unscaled.
  EXPECT_EQ(Controls[0]->Bounds, (TRect{8, 8, 392, 54}));
  // The narrow row begins at 54 + 1 = 55. It is 200 wide and set against the right edge, so it
  // spans 392 - 200 = 192 to 392.
  EXPECT_EQ(Controls[2]->Bounds, (TRect{192, 55, 392, 101}));
  EXPECT_TRUE(Manager()->Changed());
  // Cancel frees the controls without copying their text, so first keeps "v".
  Manager()->Cancel();
  EXPECT_TRUE(Controls.empty());
  EXPECT_EQ(first->Value(), u"v");
}

}  // namespace
}  // namespace vantrel
