/*
 * Implements the log list's items and the list's role as the logger's sink. LogLines cuts a
 * message into lines. LogWrite continues the last item with the first line, while LogWriteLn
 * appends whole lines. Each then selects the last item, repaints and hands the message as written
 * to OnLog. An item's colour of clNone means it uses the list's colour, and long text is cut only
 * when a row is drawn.
 */
#include "tray/forms/zelLogList.h"

#include <vector>

namespace vantrel {

namespace {

// The lines of a message: split at CR, LF and CR LF; a final break adds no empty line.
std::vector<String> LogLines(const String& msg) {
  // For example, "a\r\nb\n" gives "a" and "b": CR LF counts as one break, and the loop stops at
  // the end, so the final LF adds no empty line. "a\n\nb" gives "a", "" and "b", and an empty
  // message gives no lines.
  std::vector<String> lines;
  size_t start = 0;
  const size_t size = msg.size();
  while (start < size) {
    size_t end = start;
    while (end < size && msg[end] != u'\r' && msg[end] != u'\n') ++end;
    lines.push_back(msg.substr(start, end - start));
    if (end < size && msg[end] == u'\r' && end + 1 < size && msg[end + 1] == u'\n') ++end;
    start = end + 1;
  }
  return lines;
}

}  // namespace

// ---- TzelLogListItem ----------------------------------------------------------------------------

TzelLogListItem::TzelLogListItem(TzelListItems* items, const String& text, TColor itemColor,
                                 TColor itemFontColor, int64_t tag)
    : TzelListItem(items, text, String(), nullptr, -1, false, tag),
      FItemFontColor(itemFontColor),
      FItemColor(itemColor) {}

TzelLogListItem::~TzelLogListItem() = default;

TzelLogListItem* TzelLogListItem::Create(TzelListItems& items, const String& text, TColor itemColor,
                                         TColor itemFontColor, int64_t tag) {
  return static_cast<TzelLogListItem*>(
      items.Add(New<TzelLogListItem>(&items, text, itemColor, itemFontColor, tag)));
}

// clNone stands for no colour of the item's own, so the inherited colour applies.
TColor TzelLogListItem::GetColor() { return FItemColor != clNone ? FItemColor : TzelListItem::GetColor(); }

TColor TzelLogListItem::GetFontColor() {
  return FItemFontColor != clNone ? FItemFontColor : TzelListItem::GetFontColor();
}

String TzelLogListItem::GetDisplayText() {
  const String& text = Text();  // what the inherited answer holds, without copying a long text
  // A 600-character text shows characters 0–508 followed by "***", 512 characters in all.
  if (text.size() <= kLogDisplayChars) return TzelListItem::GetDisplayText();
  return text.substr(0, kLogDisplayChars - 3) + u"***";
}

// ---- TzelLogListBox -----------------------------------------------------------------------------

TzelLogListBox::TzelLogListBox() = default;
TzelLogListBox::~TzelLogListBox() = default;

void TzelLogListBox::BeforeDestruction() noexcept {
  // Runs before the base teardown, so the logger stops calling into a list that is being
  // destroyed.
  if (TLogger* logger = GetLogger()) logger->SetLogger(nullptr);
  TzelListBox::BeforeDestruction();
}

void TzelLogListBox::CreateWnd() {
  TzelListBox::CreateWnd();
  // Runs after the base has made the window, so the lines the logger delivers on install land in a
  // list that has one.
  if (TLogger* logger = GetLogger()) logger->SetLogger(this);
}

void TzelLogListBox::LogWrite(const String& msg, TColor color) {
  const int32_t before = Count();
  const std::vector<String> lines = LogLines(msg);
  for (size_t i = 0; i < lines.size(); ++i) {
    // Only the first line of a message joins the last item, and only when one exists. For example,
    // with a last item "abc", LogWrite("de\nf") gives "abcde" and a new item "f".
    if (before == 0 || i > 0) {
      TzelLogListItem::Create(Items(), lines[i], clNone, color, 0);
    } else {
      // The joined line keeps the last item's own colours; `color` applies only to new items.
      TzelListItem* last = Items().GetItem(before - 1);
      last->SetText(last->Text() + lines[i]);
    }
  }
  // SetItemIndex can run handlers that free the list. The weak reference shows whether the list
  // still exists before Update and OnLog touch it.
  const TWeakRef<TzelLogListBox> alive(this);
  SetItemIndex(Count() - 1);
  if (!alive) return;
  Update();
  DoLog(msg);
}

void TzelLogListBox::LogWriteLn(const String& msg, TColor color) {
  const TWeakRef<TzelLogListBox> alive(this);
  if (msg.empty()) {
    // A plain item with no colours of its own, so it shows the list's colours; the selection is
    // left as it was.
    TzelListItem::Create(Items(), String(), String(), nullptr, -1, false, 0);
  } else {
    for (const String& line : LogLines(msg))
      if (!line.empty()) TzelLogListItem::Create(Items(), line, clNone, color, 0);
    // When every line was empty, nothing is added and the previous last item is selected again.
    SetItemIndex(Count() - 1);
    if (!alive) return;
  }
  Update();
  DoLog(msg);
}

void TzelLogListBox::DoLog(const String& text) {
  if (OnLog) OnLog(this, text);
}

}  // namespace vantrel
