/*
 * Two layers of string lists. TStrings implements exchange, move, name=value access, text
 * splitting and joining, and update nesting using only the virtual Get, GetObject, Put, PutObject,
 * InsertObject, Delete, Clear and Count. TStringList keeps TStringItem pairs in a vector and
 * overrides those members directly, adding sorting, duplicate rules and ownership of the objects.
 * Whole-content replacements build an item vector first and hand it to SetItems. TStringList
 * brackets its mutations with Changing and Changed, which fire OnChanging and OnChange only while
 * no BeginUpdate is open; the methods here pair BeginUpdate with EndUpdate even when an exception
 * is thrown.
 */
#include "platform/StringList.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "platform/Collections.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace vantrel {

namespace {

// Always throws; callers rely on it not returning.
[[noreturn]] void RaiseIndexError(int32_t index) {
  throw EStringListError(Format(msg::SListIndexError, {index}));
}

// Text appends this after each line.
const StringView kLineBreak = u"\r\n";

}  // namespace

// ---- TStrings -----------------------------------------------------------------------------------

int32_t TStrings::AddObject(const String& s, TObject* object) {
  const int32_t index = Count();
  InsertObject(index, s, object);
  return index;
}

void TStrings::Put(int32_t index, const String& s) {
  // The line's object is read before Delete, so Put replaces only the string and keeps the object.
  TObject* object = GetObject(index);
  // The update bracket lets observers see Delete plus InsertObject as one change; the catch ends
  // the bracket before the exception goes on.
  BeginUpdate();
  try {
    Delete(index);
    InsertObject(index, s, object);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Exchange(int32_t index1, int32_t index2) {
  // Both lines and objects are read before any write, so the second pair is not lost when the
  // first is overwritten.
  const String s1 = Get(index1);
  TObject* o1 = GetObject(index1);
  const String s2 = Get(index2);
  TObject* o2 = GetObject(index2);
  BeginUpdate();
  try {
    Put(index1, s2);
    PutObject(index1, o2);
    Put(index2, s1);
    PutObject(index2, o1);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Move(int32_t curIndex, int32_t newIndex) {
  if (curIndex == newIndex) return;
  const String s = Get(curIndex);
  TObject* object = GetObject(curIndex);
  // curIndex was checked by Get above. newIndex is checked before Delete, so an invalid target
  // loses no line.
  if (newIndex < 0 || newIndex >= Count()) RaiseIndexError(newIndex);
  BeginUpdate();
  try {
    Delete(curIndex);
    InsertObject(newIndex, s, object);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::AddStrings(const TStrings& source) {
  // Read once, so lines added to `source` during the loop are not copied again.
  const int32_t count = source.Count();
  BeginUpdate();
  try {
    for (int32_t i = 0; i < count; ++i) AddObject(source.Get(i), source.GetObject(i));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Assign(const TStrings& source) {
  // Copying a list onto itself would clear the source before reading it.
  if (&source == this) return;
  FDelimiter = source.FDelimiter;
  FQuoteChar = source.FQuoteChar;
  FNameValueSeparator = source.FNameValueSeparator;
  FStrictDelimiter = source.FStrictDelimiter;
  // The content is copied into a vector before SetItems clears this list.
  std::vector<TStringItem> items;
  items.reserve(static_cast<size_t>(source.Count()));
  for (int32_t i = 0; i < source.Count(); ++i) items.push_back({source.Get(i), source.GetObject(i)});
  SetItems(std::move(items));
}

int32_t TStrings::IndexOf(const String& s) const {
  const int32_t count = Count();
  for (int32_t i = 0; i < count; ++i)
    if (CompareStrings(Get(i), s) == 0) return i;
  return -1;
}

int32_t TStrings::IndexOfName(const String& name) const {
  const int32_t count = Count();
  for (int32_t i = 0; i < count; ++i) {
    const String line = Get(i);
    // Only the first separator splits a line: "a=b=c" has the name "a".
    const size_t separator = line.find(FNameValueSeparator);
    if (separator != String::npos && CompareStrings(line.substr(0, separator), name) == 0) return i;
  }
  return -1;
}

int32_t TStrings::IndexOfObject(const TObject* object) const {
  const int32_t count = Count();
  for (int32_t i = 0; i < count; ++i)
    if (GetObject(i) == object) return i;
  return -1;
}

String TStrings::Names(int32_t index) const {
  const String line = Get(index);
  const size_t separator = line.find(FNameValueSeparator);
  return separator == String::npos ? String() : line.substr(0, separator);
}

String TStrings::Values(const String& name) const {
  const int32_t index = IndexOfName(name);
  return index < 0 ? String() : ValueFromIndex(index);
}

void TStrings::SetValues(const String& name, const String& value) {
  const int32_t index = IndexOfName(name);
  // An empty value removes the named line. A non-empty value replaces the line, or appends
  // "name=value" when no line has that name.
  if (!value.empty()) {
    String line = name;
    line += FNameValueSeparator;
    line += value;
    if (index < 0)
      Add(line);
    else
      Put(index, line);
  } else if (index >= 0) {
    Delete(index);
  }
}

String TStrings::ValueFromIndex(int32_t index) const {
  const String line = Get(index);
  const size_t separator = line.find(FNameValueSeparator);
  // "a=b=c" gives "b=c"; a line without a separator gives an empty value.
  return separator == String::npos ? String() : line.substr(separator + 1);
}

void TStrings::SetValueFromIndex(int32_t index, const String& value) {
  if (!value.empty()) {
    // A line without a separator has an empty name, so it becomes "=value".
    String line = Names(index);
    line += FNameValueSeparator;
    line += value;
    Put(index, line);
  } else {
    Delete(index);
  }
}

String TStrings::Text() const {
  String text;
  const int32_t count = Count();
  for (int32_t i = 0; i < count; ++i) {
    text += Get(i);
    // The last line gets a break too; an empty list gives empty text.
    text += kLineBreak;
  }
  return text;
}

void TStrings::SetText(StringView text) { SetItems(SplitText(text)); }

String TStrings::DelimitedText() const { return JoinDelimited(FDelimiter, FQuoteChar, FStrictDelimiter); }

void TStrings::SetDelimitedText(StringView text) {
  SetItems(SplitDelimited(text, FDelimiter, FQuoteChar, FStrictDelimiter));
}

// Uses a fixed comma, double quote and non-strict mode, whatever the Delimiter settings are.
String TStrings::CommaText() const { return JoinDelimited(u',', u'"', false); }

void TStrings::SetCommaText(StringView text) { SetItems(SplitDelimited(text, u',', u'"', false)); }

void TStrings::BeginUpdate() {
  // SetUpdateState runs only when the count goes from 0 to 1 and back, so nested pairs add no
  // extra state changes.
  if (FUpdateCount == 0) SetUpdateState(true);
  ++FUpdateCount;
}

void TStrings::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored.
  if (FUpdateCount == 0) return;
  --FUpdateCount;
  if (FUpdateCount == 0) SetUpdateState(false);
}

// The base comparison; TStringList replaces it with one that honours case sensitivity.
int32_t TStrings::CompareStrings(const String& a, const String& b) const { return AnsiCompareText(a, b); }

void TStrings::SetUpdateState(bool /*updating*/) {}

void TStrings::SetItems(std::vector<TStringItem> items) {
  BeginUpdate();
  try {
    Clear();
    for (const TStringItem& item : items) AddObject(item.FString, item.FObject);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

std::vector<TStringItem> TStrings::SplitText(StringView text) {
  std::vector<TStringItem> items;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const size_t start = i;
    while (i < n && text[i] != u'\r' && text[i] != u'\n') ++i;
    items.push_back({String(text.substr(start, i - start)), nullptr});
    if (i < n) {
      // CR followed by LF is taken as one break.
      if (text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
      ++i;
    }
  }
  return items;
}

std::vector<TStringItem> TStrings::SplitDelimited(StringView text, Char delimiter, Char quote,
                                                  bool strict) const {
  std::vector<TStringItem> items;
  const size_t n = text.size();
  size_t i = 0;
  // Without StrictDelimiter, blanks and control characters separate items as well.
  auto isBlank = [&](Char c) { return !strict && c <= u' '; };
  auto skipBlanks = [&] {
    while (i < n && isBlank(text[i])) ++i;
  };
  skipBlanks();
  // Empty or all-blank text gives no items at all.
  if (i == n) return items;
  for (;;) {
    String item;
    // An item is a run of plain and quoted parts up to a separator; a doubled quote inside a
    // quoted part stands for one quote, and an unterminated quote runs to the end.
    while (i < n) {
      const Char c = text[i];
      if (quote != 0 && c == quote) {
        ++i;
        while (i < n) {
          if (text[i] == quote) {
            if (i + 1 < n && text[i + 1] == quote) {
              item += quote;
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          item += text[i++];
        }
        continue;
      }
      // Trace for `a, "b,c" ,` with comma, double quote and non-strict mode: the items are "a",
      // "b,c" and an empty last item. In non-strict mode "a b" gives the two items "a" and "b".
      if (c == delimiter || isBlank(c)) break;
      item += c;
      ++i;
    }
    items.push_back({std::move(item), nullptr});
    skipBlanks();
    if (i == n) break;
    // Without a delimiter here, a blank alone separated the items and the loop starts the next
    // item directly.
    if (text[i] == delimiter) {
      ++i;
      skipBlanks();
      if (i == n) {  // a delimiter at the end leaves an empty last item
        items.push_back({String(), nullptr});
        break;
      }
    }
  }
  return items;
}

String TStrings::JoinDelimited(Char delimiter, Char quote, bool strict) const {
  const int32_t count = Count();
  // A single empty line is written as two quotes, because empty text would read back as no items.
  if (count == 1 && quote != 0 && Get(0).empty()) return String(2, quote);
  String text;
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0) text += delimiter;
    const String line = Get(i);
    // A line is quoted when it contains the quote, the delimiter, or, in non-strict mode, a blank
    // or control character, since the split would otherwise cut it.
    const bool needsQuotes = quote != 0 && std::any_of(line.begin(), line.end(), [&](Char c) {
                               return c == quote || c == delimiter || (!strict && c <= u' ');
                             });
    text += needsQuotes ? QuotedStr(line, quote) : line;
  }
  return text;
}

// ---- TStringList --------------------------------------------------------------------------------

namespace {

// Frees the owned objects of `items` that are not in `keep`, each object once.
void FreeObjects(const std::vector<TStringItem>& items, std::unordered_set<TObject*> keep = {}) {
  for (const TStringItem& item : items) {
    // insert both tests and records the object, so an object held by several items is freed once,
    // and objects in `keep` are never freed.
    if (item.FObject && keep.insert(item.FObject).second) FreeObject(item.FObject);
  }
}

}  // namespace

TStringList::~TStringList() {
  // The handlers are cleared first, so none runs on a list being destroyed.
  OnChanging = nullptr;
  OnChange = nullptr;
  if (FOwnsObjects) FreeObjects(FList);
}

void TStringList::CheckIndex(int32_t index) const {
  if (index < 0 || index >= Count()) RaiseIndexError(index);
}

String TStringList::Get(int32_t index) const {
  CheckIndex(index);
  return FList[static_cast<size_t>(index)].FString;
}

TObject* TStringList::GetObject(int32_t index) const {
  CheckIndex(index);
  return FList[static_cast<size_t>(index)].FObject;
}

int32_t TStringList::AddObject(const String& s, TObject* object) {
  int32_t index = Count();
  // Find gives the lower-bound index. dupIgnore answers the existing index, dupError raises, and
  // dupAccept inserts before the equal lines. An unsorted list appends at Count.
  if (FSorted && Find(s, index)) {
    if (FDuplicates == dupIgnore) return index;
    if (FDuplicates == dupError) throw EStringListError(msg::SDuplicateString);
  }
  InsertItem(index, s, object);
  return index;
}

void TStringList::InsertObject(int32_t index, const String& s, TObject* object) {
  if (FSorted) throw EStringListError(msg::SSortedListError);
  // index == Count is accepted and appends.
  if (index < 0 || index > Count()) RaiseIndexError(index);
  InsertItem(index, s, object);
}

void TStringList::InsertItem(int32_t index, const String& s, TObject* object) {
  Changing();
  FList.insert(FList.begin() + index, TStringItem{s, object});
  Changed();
}

template <class F>
auto TStringList::TakeOver(Owned<TObject>& object, F&& store) {
  // Only an owning list may take Owned objects.
  if (!FOwnsObjects) throw EListError(msg::SListNotOwning);
  TObject* const raw = object.get();
  auto stored = [&] {
    if (!raw) return true;
    for (const TStringItem& item : FList)
      if (item.FObject == raw) return true;
    return false;
  };
  try {
    auto result = store(raw);
    // The Owned is released only when raw is now in the list. When dupIgnore drops the line, the
    // Owned still frees the object on return.
    if (stored()) (void)object.release();  // the list owns it now
    return result;
  } catch (...) {
    // A handler may raise after the item was stored; releasing then leaves the list as the only
    // owner.
    if (stored()) (void)object.release();  // stored before the raise: the list owns it
    throw;
  }
}

int32_t TStringList::AddObject(const String& s, Owned<TObject> object) {
  return TakeOver(object, [&](TObject* raw) { return AddObject(s, raw); });
}

void TStringList::InsertObject(int32_t index, const String& s, Owned<TObject> object) {
  TakeOver(object, [&](TObject* raw) {
    InsertObject(index, s, raw);
    return 0;
  });
}

void TStringList::SetObjects(int32_t index, Owned<TObject> object) {
  TakeOver(object, [&](TObject* raw) {
    PutObject(index, raw);
    return 0;
  });
}

void TStringList::Delete(int32_t index) {
  CheckIndex(index);
  Changing();
  // The object is taken before the erase and freed after it, still inside the Changing/Changed
  // bracket.
  TObject* object = FList[static_cast<size_t>(index)].FObject;
  FList.erase(FList.begin() + index);
  if (FOwnsObjects) FreeObject(object);
  Changed();
}

void TStringList::Clear() {
  // Clearing an empty list fires no events.
  if (FList.empty()) return;
  Changing();
  std::vector<TStringItem> old;
  old.swap(FList);
  // The objects are freed only after FList is already empty.
  if (FOwnsObjects) FreeObjects(old);
  Changed();
}

void TStringList::Exchange(int32_t index1, int32_t index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  Changing();
  // Strings and objects move together.
  std::swap(FList[static_cast<size_t>(index1)], FList[static_cast<size_t>(index2)]);
  Changed();
}

void TStringList::Move(int32_t curIndex, int32_t newIndex) {
  CheckIndex(curIndex);
  // Both indexes are checked before the equal-index return, so an invalid index raises even when
  // it equals the other.
  CheckIndex(newIndex);
  if (curIndex == newIndex) return;
  if (FSorted) throw EStringListError(msg::SSortedListError);
  Changing();
  auto first = FList.begin();
  // [a,b,c,d,e] with curIndex 1 and newIndex 3 rotates positions 1..3 into a,c,d,b,e; the other
  // direction rotates the range the opposite way.
  if (curIndex < newIndex)
    std::rotate(first + curIndex, first + curIndex + 1, first + newIndex + 1);
  else
    std::rotate(first + newIndex, first + curIndex, first + curIndex + 1);
  Changed();
}

void TStringList::Put(int32_t index, const String& s) {
  if (FSorted) throw EStringListError(msg::SSortedListError);
  CheckIndex(index);
  Changing();
  // Only the string changes; the object stays.
  FList[static_cast<size_t>(index)].FString = s;
  Changed();
}

void TStringList::PutObject(int32_t index, TObject* object) {
  CheckIndex(index);
  Changing();
  TObject* old = FList[static_cast<size_t>(index)].FObject;
  FList[static_cast<size_t>(index)].FObject = object;
  // Storing the same object again does not free it.
  if (FOwnsObjects && old != object) FreeObject(old);
  Changed();
}

int32_t TStringList::IndexOf(const String& s) const {
  if (!FSorted) return TStrings::IndexOf(s);
  int32_t index = -1;
  return Find(s, index) ? index : -1;
}

bool TStringList::Find(const String& s, int32_t& index) const {
  size_t low = 0;
  size_t high = FList.size();
  while (low < high) {
    // Binary search for the lower bound, which needs the list ordered by CompareStrings. With
    // [b,d] and "c", index becomes 1 and the answer is false.
    const size_t middle = low + (high - low) / 2;
    if (CompareStrings(FList[middle].FString, s) < 0)
      low = middle + 1;
    else
      high = middle;
  }
  index = static_cast<int32_t>(low);
  return low < FList.size() && CompareStrings(FList[low].FString, s) == 0;
}

int32_t TStringList::CompareStrings(const String& a, const String& b) const {
  return FCaseSensitive ? CompareStr(a, b) : AnsiCompareText(a, b);
}

void TStringList::Sort() {
  // A sorted list is already in order, so this does nothing.
  if (!FSorted) SortBy(nullptr);
}

void TStringList::CustomSort(const TStringListSortCompare& compare) {
  if (!FSorted) SortBy(compare);
}

void TStringList::SetSorted(bool value) {
  if (FSorted == value) return;
  // The list is sorted before the flag is set; clearing the flag keeps the present order.
  if (value) SortBy(nullptr);
  FSorted = value;
}

void TStringList::SetCaseSensitive(bool value) {
  if (FCaseSensitive == value) return;
  FCaseSensitive = value;
  // The order depends on the comparison, so a sorted list is sorted again.
  if (FSorted) SortBy(nullptr);
}

void TStringList::SortBy(const TStringListSortCompare& compare) {
  // With fewer than two lines there is nothing to sort and no event fires.
  if (Count() < 2) return;
  Changing();
  if (compare) {
    QuickSort(0, Count() - 1, compare);
  } else {
    // The default order is CompareStrings on the two lines' strings.
    QuickSort(0, Count() - 1, [](TStringList& list, int32_t a, int32_t b) {
      return list.CompareStrings(list.FList[static_cast<size_t>(a)].FString,
                                 list.FList[static_cast<size_t>(b)].FString);
    });
  }
  Changed();
}

// Hoare partitioning around the middle line, following the pivot as lines are exchanged; the
// index guards keep a comparison that is not a consistent order inside the list.
void TStringList::QuickSort(int32_t l, int32_t r, const TStringListSortCompare& compare) {
  while (l < r) {
    int32_t i = l;
    int32_t j = r;
    // The pivot is tracked as an index rather than a copied value.
    int32_t pivot = l + (r - l) / 2;
    do {
      while (i < r && compare(*this, i, pivot) < 0) ++i;
      while (j > l && compare(*this, j, pivot) > 0) --j;
      if (i <= j) {
        if (i != j) std::swap(FList[static_cast<size_t>(i)], FList[static_cast<size_t>(j)]);
        // After a swap the pivot's line has moved, so its index follows it.
        if (pivot == i)
          pivot = j;
        else if (pivot == j)
          pivot = i;
        ++i;
        --j;
      }
    } while (i <= j);
    // Recurse into the smaller part, loop on the larger one.
    if (j - l < r - i) {
      if (l < j) QuickSort(l, j, compare);
      l = i;
    } else {
      if (i < r) QuickSort(i, r, compare);
      r = j;
    }
  }
}

void TStringList::SetUpdateState(bool updating) {
  // SetUpdateState(true) runs while UpdateCount() is still 0, so the outermost BeginUpdate fires
  // one Changing. The last EndUpdate fires one Changed once the count is back to 0; calls in
  // between are suppressed.
  if (updating)
    Changing();
  else
    Changed();
}

void TStringList::SetItems(std::vector<TStringItem> items) {
  if (FSorted) {
    // The sort is stable, so equal lines keep their input order and deduplication keeps the first
    // of them.
    std::stable_sort(items.begin(), items.end(), [&](const TStringItem& a, const TStringItem& b) {
      return CompareStrings(a.FString, b.FString) < 0;
    });
    if (FDuplicates != dupAccept) {
      std::vector<TStringItem> unique;
      unique.reserve(items.size());
      for (TStringItem& item : items) {
        if (!unique.empty() && CompareStrings(unique.back().FString, item.FString) == 0) {
          // This raises before anything is swapped, so the list stays unchanged.
          if (FDuplicates == dupError) throw EStringListError(msg::SDuplicateString);
          continue;
        }
        unique.push_back(std::move(item));
      }
      items.swap(unique);
    }
  }
  Changing();
  // After the swap, `items` holds the old content.
  items.swap(FList);
  if (FOwnsObjects) {
    std::unordered_set<TObject*> keep;
    for (const TStringItem& item : FList)
      if (item.FObject) keep.insert(item.FObject);
    // Old objects are freed unless the new content still holds them, as in Assign of a list onto
    // one that shares its objects.
    FreeObjects(items, std::move(keep));
  }
  Changed();
}

void TStringList::Changing() {
  // Changing and Changed are silent while an update is open; the bracket reports one change when
  // it closes.
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

void TStringList::Changed() {
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}

}  // namespace vantrel
