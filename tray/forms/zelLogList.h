// The log list: a list box that shows the framework logger's lines, one item a line, each in its
// own text colour, and that is the logger's sink while its window exists.
//
// CreateWnd installs the list as the logger's ILogger (again whenever the window is made again);
// lines the logger kept while no sink was installed arrive then, in one LogWriteLn. Destroying the
// list uninstalls whatever sink is installed at that moment. The logger calls the list on the UI
// thread only (its main-thread queue). There is no limit on the number of items: the list grows
// for the life of its window.
//
// A line's text is kept whole; a row shows at most 512 characters (the first 509 and "***").
#pragma once

#include <functional>

#include "controls/edits/zelListBox.h"
#include "framework/zelClasses_logger.h"

namespace vantrel {

// What a row shows of a longer text: the first kLogDisplayChars - 3 characters and "***".
inline constexpr size_t kLogDisplayChars = 512;

class TzelLogListItem : public TzelListItem {
 public:
  TzelLogListItem(TzelListItems* items, const String& text, TColor itemColor, TColor itemFontColor,
                  int64_t tag);
  ~TzelLogListItem() override;
  // Makes an item and appends it to `items` (which owns it); answers a view.
  static TzelLogListItem* Create(TzelListItems& items, const String& text, TColor itemColor,
                                 TColor itemFontColor, int64_t tag);

  // clNone: the list's colours.
  TColor ItemColor() const { return FItemColor; }
  TColor ItemFontColor() const { return FItemFontColor; }

  TColor GetColor() override;
  String GetDisplayText() override;
  TColor GetFontColor() override;

 private:
  TColor FItemFontColor;
  TColor FItemColor;
};

class TzelLogListBox : public TzelListBox, public ILogger {
 public:
  // The list and the text as it was written.
  using TOnLog = std::function<void(TObject* sender, const String& log)>;

  TzelLogListBox();
  ~TzelLogListBox() override;
  void BeforeDestruction() noexcept override;

  // Text that continues the current line (the last item), further lines as items of their own.
  void LogWrite(const String& msg, TColor color) override;
  // Lines of their own; empty lines inside are skipped; an empty message adds one empty item.
  void LogWriteLn(const String& msg, TColor color) override;

  TOnLog OnLog;

 protected:
  void CreateWnd() override;
  void DoLog(const String& text);
};

}  // namespace vantrel
