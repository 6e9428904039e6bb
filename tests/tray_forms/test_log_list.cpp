// The log list: how LogWrite and LogWriteLn split and join lines, the cut of a long row, the
// logger's sink installed with the window and removed with the list, the lines kept before the
// window existed, huge and many lines, a list freed inside its own OnLog.
#include <gtest/gtest.h>

#include "tray/forms/zelLogList.h"
#include "ui/testing/Input.h"
#include "ui/testing/RecordingCanvas.h"

using namespace vantrel;

namespace {

// A sink that only takes the logger's lines (draining what earlier tests left pending).
class TLogDrain : public ILogger {
 public:
  void LogWrite(const String&, TColor) override {}
  void LogWriteLn(const String&, TColor) override {}
};

void DrainLogger() {
  ProcessPending();
  TLogDrain drain;
  GetLogger()->SetLogger(&drain);
  GetLogger()->SetLogger(nullptr);
}

Owned<TCustomForm> LogForm() {
  auto form = New<TCustomForm>();
  form->SetBounds(100, 100, 400, 300);
  form->Show();
  ProcessPending();
  return form;
}

TzelLogListBox* LogList(TCustomForm& form) {
  auto* list = NewComponent<TzelLogListBox>(form);
  list->SetParent(&form);
  list->SetAlign(alClient);
  list->HandleNeeded();
  return list;
}

struct TRow {
  String Text;
  TColor FontColor;
  bool operator==(const TRow&) const = default;
};

std::vector<TRow> Rows(TzelLogListBox& list) {
  std::vector<TRow> rows;
  for (TzelListItem* item : list.Items()) rows.push_back({item->Text(), item->GetFontColor()});
  return rows;
}

}  // namespace

TEST(LogList, WritesSplitAndJoinLines) {
  DrainLogger();
  auto form = LogForm();
  TzelLogListBox* list = LogList(*form);
  list->Font().SetColor(clBlack);
  std::vector<String> logged;
  list->OnLog = [&](TObject*, const String& log) { logged.push_back(log); };

  list->LogWrite(u"abc", clRed);
  list->LogWrite(u"def", clBlue);  // continues the line in its first colour
  EXPECT_EQ(Rows(*list), (std::vector<TRow>{{u"abcdef", clRed}}));
  list->Items().Clear();

  list->LogWriteLn(u"x", clGreen);
  list->LogWrite(u"y\r\nz", clBlue);
  EXPECT_EQ(Rows(*list), (std::vector<TRow>{{u"xy", clGreen}, {u"z", clBlue}}));
  EXPECT_EQ(list->ItemIndex(), 1);

  list->LogWriteLn(u"", clRed);  // one empty plain item in the list's colours; selection kept
  EXPECT_EQ(list->Count(), 3);
  EXPECT_EQ(list->ItemIndex(), 1);
  EXPECT_EQ(list->Items().GetItem(2)->Text(), u"");
  EXPECT_EQ(dynamic_cast<TzelLogListItem*>(list->Items().GetItem(2)), nullptr);
  EXPECT_EQ(list->Items().GetItem(2)->GetFontColor(), clBlack);
  EXPECT_EQ(list->Items().GetItem(2)->GetColor(), list->Color());

  list->LogWriteLn(u"one\r\n\r\ntwo\n\rthree\r", clNavy);  // empty lines skipped, no final empty one
  EXPECT_EQ(list->Count(), 6);
  EXPECT_EQ(list->Items().GetItem(5)->Text(), u"three");
  EXPECT_EQ(list->ItemIndex(), 5);
  list->LogWrite(u"", clNavy);  // no lines: the last item is selected, nothing added
  EXPECT_EQ(list->Count(), 6);
  EXPECT_EQ(logged,
            (std::vector<String>{u"abc", u"def", u"x", u"y\r\nz", u"", u"one\r\n\r\ntwo\n\rthree\r", u""}));
}

TEST(LogList, ALongLineShowsItsFirst509CharactersAndThreeStars) {
  DrainLogger();
  auto form = LogForm();
  TzelLogListBox* list = LogList(*form);
  String line;
  for (int32_t i = 0; i < 600; ++i) line += static_cast<Char>(u'a' + i % 26);
  list->LogWriteLn(line, clNone);
  list->LogWriteLn(line.substr(0, 512), clNone);
  auto* item = dynamic_cast<TzelLogListItem*>(list->Items().GetItem(0));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Text(), line);
  EXPECT_EQ(item->GetDisplayText(), line.substr(0, 509) + u"***");
  EXPECT_EQ(list->Items().GetItem(1)->GetText(), line.substr(0, 512));  // 512 fit
  EXPECT_EQ(item->ItemColor(), clNone);
  // texts from outside are shown as they are: no format, prefix or tab expansion
  list->LogWriteLn(u"0007 %s%d%n &Ali\t{0}", clNone);
  TRecordingCanvas canvas(400, 300);
  list->PaintTo(canvas, 0, 0);
  EXPECT_NE(canvas.LogText().find(line.substr(500, 9) + u"***\""), String::npos);
  EXPECT_NE(canvas.LogText().find(u"\"0007 %s%d%n &Ali\\t{0}\""), String::npos);
}

TEST(LogList, IsTheLoggersSinkWhileItsWindowExists) {
  DrainLogger();
  auto form = LogForm();
  GetLogger()->WriteLn(u"before one", clRed);
  GetLogger()->WriteLn(u"before two", clRed);
  ProcessPending();
  auto* list = NewComponent<TzelLogListBox>(*form);
  list->Font().SetColor(clMaroon);
  std::vector<String> logged;
  list->OnLog = [&](TObject*, const String& log) { logged.push_back(log); };
  EXPECT_EQ(GetLogger()->Logger(), nullptr);  // no window yet
  list->SetParent(form.get());
  list->HandleNeeded();
  EXPECT_EQ(GetLogger()->Logger(), list);
  // the kept lines in one call, in the list's font colour
  EXPECT_EQ(Rows(*list), (std::vector<TRow>{{u"before one", clMaroon}, {u"before two", clMaroon}}));
  EXPECT_EQ(logged, (std::vector<String>{u"before one\r\nbefore two\r\n"}));

  GetLogger()->WriteLn(u"after", clGreen);
  GetLogger()->Write(u" more", clBlue);
  ProcessPending();
  EXPECT_EQ(Rows(*list).back(), (TRow{u"after more", clGreen}));

  list->DestroyHandle();  // made again: installed again
  EXPECT_EQ(GetLogger()->Logger(), list);
  list->HandleNeeded();
  EXPECT_EQ(GetLogger()->Logger(), list);

  // Destroying the list leaves no sink, whichever is installed then.
  TLogDrain other;
  GetLogger()->SetLogger(&other);
  FreeObject(list);
  EXPECT_EQ(GetLogger()->Logger(), nullptr);
}

TEST(LogList, ManyAndHugeLines) {
  DrainLogger();
  auto form = LogForm();
  form->Hide();  // as in the tray, whose form is never shown
  TzelLogListBox* list = LogList(*form);
  for (int32_t i = 0; i < 20000; ++i) GetLogger()->WriteLn(Format(u"line %d", {i}));
  ProcessPending();
  EXPECT_EQ(list->Count(), 20000);  // no limit
  EXPECT_EQ(list->ItemIndex(), 19999);
  EXPECT_EQ(list->Items().GetItem(19999)->Text(), u"line 19999");
  const String huge(2000000, u'\x0645');
  list->LogWriteLn(huge, clNone);
  EXPECT_EQ(list->Items().GetItem(20000)->Text().size(), huge.size());
  EXPECT_EQ(list->Items().GetItem(20000)->GetText().size(), kLogDisplayChars);
  String manyBreaks;
  for (int32_t i = 0; i < 100000; ++i) manyBreaks += u"\r\n";
  list->LogWriteLn(manyBreaks, clNone);  // only empty lines: nothing added
  EXPECT_EQ(list->Count(), 20001);
}

TEST(LogList, FreedInsideItsOwnOnLog) {
  DrainLogger();
  auto form = LogForm();
  Owned<TzelLogListBox> list = New<TzelLogListBox>();
  list->SetParent(form.get());
  list->HandleNeeded();
  list->OnLog = [&](TObject*, const String&) { list.reset(); };
  GetLogger()->WriteLn(u"first");
  GetLogger()->WriteLn(u"second");  // queued behind the first: finds no sink
  ProcessPending();
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(GetLogger()->Logger(), nullptr);
  GetLogger()->WriteLn(u"third");  // kept for the next sink
  EXPECT_EQ(GetLogger()->PendingLines(), (std::vector<String>{u"third"}));
  DrainLogger();
}
