// Common dialogs: answers preset through the modal hook (what the Parts read back), filters and
// default extensions, and the toolkit's own dialog closed from the loop.
#include <gtest/gtest.h>

#include "platform/MainQueue.h"
#include "ui/Dialogs.h"
#include "ui/qt/QtDialogs.h"
#include "ui/testing/ModalHook.h"
#include "ui_helpers.h"

using namespace vantrel;
using namespace vantrel::uitest;

namespace {

// Each preset is keyed by the dialog's name, or by its class name when it has none, and returns
// true to accept. Execute then reads back whatever the preset set.
TEST(Dialogs, EachDialogReturnsItsPresetThroughTheModalHook) {
  TModalHook hook;
  hook.PresetDialog(u"ColorDlg", [](TCommonDialog& d) {
    auto& color = dynamic_cast<TColorDialog&>(d);
    EXPECT_EQ(color.Color(), clBtnFace);  // the starting colour is there to see
    color.SetColor(RGB(220, 240, 250));
    return true;
  });
  hook.PresetDialog(u"TFontDialog", [](TCommonDialog& d) {
    TFont& font = dynamic_cast<TFontDialog&>(d).Font();
    font.SetName(u"Sakkal Majalla");
    font.SetSize(14);
    font.SetColor(clNavy);
    font.SetStyle({fsBold});
    return true;
  });
  hook.PresetDialog(u"TOpenDialog", [](TCommonDialog& d) {
    auto& open = dynamic_cast<TOpenDialog&>(d);
    EXPECT_EQ(open.Filter(), u"Report Files|*.report|All Files|*.*");
    open.SetFileName(u"/tmp/designs/sales");
    open.SetFilterIndex(2);
    return true;
  });
  hook.PresetDialog(u"SaveDlg", [](TCommonDialog& d) {
    dynamic_cast<TSaveDialog&>(d).SetFileName(u"/tmp/designs/sales.v2");
    return true;
  });
  hook.PresetDialog(u"TFolderDialog", [](TCommonDialog& d) {
    auto& folder = dynamic_cast<TFolderDialog&>(d);
    EXPECT_EQ(folder.Title(), u"اختر المجلد");
    folder.SetFolder(u"/var/lib/qorData");
    return true;
  });

  auto owner = New<TComponent>();
  auto* color = NewComponent<TColorDialog>(*owner);
  color->SetName(u"ColorDlg");
  color->SetColor(clBtnFace);
  ASSERT_TRUE(color->Execute());
  EXPECT_EQ(color->Color(), RGB(220, 240, 250));

  auto font = New<TFontDialog>();
  ASSERT_TRUE(font->Execute());
  EXPECT_EQ(font->Font().Name(), u"Sakkal Majalla");
  EXPECT_EQ(font->Font().Size(), 14);
  EXPECT_EQ(font->Font().Color(), clNavy);
  EXPECT_TRUE(font->Font().Style().Contains(fsBold));

  auto open = New<TOpenDialog>();
  open->SetFilter(u"Report Files|*.report|All Files|*.*");
  // The file name from the preset has no extension, so "sales" becomes "sales.report" with a
  // single dot.
  open->SetDefaultExt(u".report");  // the leading dot counts once
  ASSERT_TRUE(open->Execute());
  EXPECT_EQ(open->FileName(), u"/tmp/designs/sales.report");
  EXPECT_EQ(open->Files(), (std::vector<String>{u"/tmp/designs/sales.report"}));
  EXPECT_EQ(open->FilterIndex(), 2);

  auto* save = NewComponent<TSaveDialog>(*owner);
  save->SetName(u"SaveDlg");
  save->SetDefaultExt(u"report");
  ASSERT_TRUE(save->Execute());
  EXPECT_EQ(save->FileName(), u"/tmp/designs/sales.v2");  // it has an extension of its own

  auto folder = New<TFolderDialog>();
  folder->SetTitle(u"اختر المجلد");
  ASSERT_TRUE(folder->Execute());
  EXPECT_EQ(folder->Folder(), u"/var/lib/qorData");

  // A dialog the hook has no answer for is cancelled and keeps its values.
  auto other = New<TColorDialog>();
  other->SetName(u"Other");
  other->SetColor(clRed);
  // With no preset for "Other", Execute returns false and the colour set beforehand stays.
  EXPECT_FALSE(other->Execute());
  EXPECT_EQ(other->Color(), clRed);

  // Every Execute is recorded in order under the key it was looked up by, the cancelled one
  // included.
  EXPECT_EQ(hook.Shown(), (std::vector<String>{u"ColorDlg", u"TFontDialog", u"TOpenDialog", u"SaveDlg",
                                               u"TFolderDialog", u"Other"}));
}

TEST(Dialogs, FiltersAndDefaultExtensions) {
  // Entries alternate a description and its patterns, and the patterns are split on semicolons.
  EXPECT_EQ(ParseFileFilter(u"PNG Image Files|*.png;*.wmf;*.emf"),
            (std::vector<TFileFilter>{{u"PNG Image Files", {u"*.png", u"*.wmf", u"*.emf"}}}));
  EXPECT_EQ(ParseFileFilter(u"Report Files|*.report|All Files|*.*"),
            (std::vector<TFileFilter>{{u"Report Files", {u"*.report"}}, {u"All Files", {u"*.*"}}}));
  // An empty filter gives no entries, while a lone description still gives one entry with no
  // patterns.
  EXPECT_EQ(ParseFileFilter(u""), std::vector<TFileFilter>{});
  EXPECT_EQ(ParseFileFilter(u"Odd"), (std::vector<TFileFilter>{{u"Odd", {}}}));
  struct Case {
    const char16_t* name;
    const char16_t* ext;
    const char16_t* expected;
  };
  // The extension is added only when the last path part has none of its own. A dot in a directory
  // name or the leading dot of a hidden name does not count, and a trailing dot is reused rather
  // than doubled. An empty extension or an empty name leaves the name unchanged.
  const Case cases[] = {
      {u"cover", u"dpg", u"cover.dpg"},
      {u"cover", u".dpg", u"cover.dpg"},
      {u"cover.emf", u"dpg", u"cover.emf"},
      {u"cover.", u"dpg", u"cover.dpg"},
      {u"/a.b/cover", u"dpg", u"/a.b/cover.dpg"},
      {u".hidden", u"dpg", u".hidden.dpg"},
      {u"cover", u"", u"cover"},
      {u"", u"dpg", u""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AddDefaultExt(c.name, c.ext), String(c.expected)) << StringToUtf8(c.name);
}

// Closes the modal dialog once it is shown (tries for some seconds: a hang guard).
void CloseDialogWhenShown(bool accept, int tries = 0) {
  // The closure copies accept and tries because it runs later, from the queue. The first try is
  // queued with no delay and later ones with 10. Each try that finds no dialog to close queues the
  // next one, up to 500 retries.
  ForceQueue(
      [accept, tries] {
        if (!QtCloseActiveDialog(accept) && tries < 500) CloseDialogWhenShown(accept, tries + 1);
      },
      nullptr, tries ? 10 : 0);
}

TEST(Dialogs, WithoutTheHookTheToolkitsDialogRunsModally) {
  auto color = New<TColorDialog>();
  color->SetColor(RGB(10, 20, 30));
  // Queued before Execute so that it runs from the loop Execute enters. Accepting returns true
  // with the starting colour unchanged.
  CloseDialogWhenShown(true);
  EXPECT_TRUE(color->Execute());
  EXPECT_EQ(color->Color(), RGB(10, 20, 30));
  // Rejecting the dialog makes Execute return false.
  CloseDialogWhenShown(false);
  EXPECT_FALSE(color->Execute());
}

}  // namespace
