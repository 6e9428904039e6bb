/*
 * Reads the rows and cells of separator-split UTF-16LE text in place from the buffer's data, and
 * keeps TWrapItems collections in step with their items. The reader moves with First and Next.
 * These keep the current row's start, length, cell count and index, and CurrentRow, Cells and
 * CurrentCells read that row straight from the data. A TWrapItems owns the items that New creates
 * as components. Items join through InsertItem, which hands out the next handle, and leave through
 * RemoveItem, which an item's BeforeDestruction calls, so freeing an item is how it gets deleted.
 * TzelPaintColumns is an owning list of named widths.
 */
#include "framework/zelClasses_csv.h"

#include <algorithm>

#include "base/quFields.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/RttiBuilder.h"

namespace vantrel {

// ---- CSV reader ---------------------------------------------------------------------------------

Char TzelCSVBuffer::CharAt(int64_t index) const {
  // Each unit is two bytes, low byte first; callers keep index below CharCount, as every loop here
  // does.
  const uint8_t* p = SOB() + index * 2;
  return static_cast<Char>(p[0] | (p[1] << 8));
}

bool TzelCSVBuffer::Eof() const { return FRow < 0 || FRow >= CharCount(); }

void TzelCSVBuffer::First() {
  // With FRow at -1, Next starts from the beginning of the data; with FIndex at -1, the first row
  // gets index 0.
  FRow = -1;
  FIndex = -1;
  FRowLen = 0;
  FCellCount = 0;
  Next();
}

void TzelCSVBuffer::Next() {
  const int64_t end = CharCount();
  if (FRow < 0) {
    FRow = 0;
    // A byte-order mark as the very first unit is passed over, so the first row then starts at
    // character 1.
    if (end > 0 && CharAt(0) == 0xFEFF) FRow = 1;
  } else {
    // From the current row's end, this moves past any rest of the row up to a break, then past
    // every CR and LF in a row, so empty lines give no rows. Example: in "a;b\r\n\r\nc" the first
    // row is 0..3 and the next starts at 7.
    int64_t p = FRow + FRowLen;
    while (p < end && CharAt(p) != u'\r' && CharAt(p) != u'\n') ++p;
    while (p < end && (CharAt(p) == u'\r' || CharAt(p) == u'\n')) ++p;
    FRow = p;
  }
  FRowLen = 0;
  // At the end of the data FRowLen stays 0 and FIndex keeps the last row's index.
  if (Eof()) return;
  // A row has one cell more than it has separators, so a row without any separator, even an empty
  // one, counts one cell.
  FCellCount = 1;
  int64_t p = FRow;
  while (p < end) {
    const Char c = CharAt(p);
    if (c == u'\r' || c == u'\n') break;
    if (c == Seperator) ++FCellCount;
    ++p;
  }
  // The row ends before the first CR or LF, or at the data's end; the length leaves out the break.
  FRowLen = static_cast<int32_t>(p - FRow);
  ++FIndex;
}

String TzelCSVBuffer::CurrentRow() const {
  String row;
  if (Eof()) return row;
  row.reserve(static_cast<std::size_t>(FRowLen));
  for (int64_t p = FRow; p < EOR(); ++p) row += CharAt(p);
  return row;
}

String TzelCSVBuffer::Cells(int32_t index) const {
  String cell;
  if (Eof() || index < 0) return cell;
  int64_t p = FRow;
  const int64_t end = EOR();
  // Each pass moves past one separator; a row with fewer than index separators gives "". Example:
  // in "a;;b" index 1 gives "" and index 2 gives "b".
  for (int32_t skipped = 0; skipped < index; ++skipped) {
    while (p < end && CharAt(p) != Seperator) ++p;
    if (p >= end) return cell;
    ++p;  // past the separator
  }
  // The cell runs to the next separator or to the row's end, so the last cell takes the rest of
  // the row.
  int64_t stop = p;
  while (stop < end && CharAt(stop) != Seperator) ++stop;
  cell.reserve(static_cast<std::size_t>(stop - p));
  for (; p < stop; ++p) cell += CharAt(p);
  return cell;
}

std::vector<String> TzelCSVBuffer::CurrentCells() const {
  std::vector<String> cells;
  cells.reserve(static_cast<std::size_t>(FCellCount));
  // There is one Cells call per counted cell, and each call scans again from the row's start.
  for (int32_t i = 0; i < FCellCount; ++i) cells.push_back(Cells(i));
  return cells;
}

// ---- TWrapItem ----------------------------------------------------------------------------------

void TWrapItem::BeforeDestruction() noexcept {
  // Leaving the collection here sends its remove notifications and Changed before the component is
  // torn down.
  if (FItems) {
    try {
      FItems->RemoveItem(this);
    } catch (...) {
      // A hook that raises while the item goes: the item is out of the list all the same.
    }
  }
  TComponent::BeforeDestruction();
}

void TWrapItem::SetItems(TWrapItems* value) {
  // For a different collection the item leaves first; joining gets it a new Handle from the new
  // collection.
  if (value == FItems) return;
  if (FItems) FItems->RemoveItem(this);
  if (value) value->InsertItem(this);
}

int32_t TWrapItem::Index() const { return FItems ? FItems->IndexOf(this) : -1; }

void TWrapItem::SetIndex(int32_t value) {
  if (FItems == nullptr) return;
  // Out-of-range positions and the current one are ignored; a move sends Changed(true), which is
  // Update(nil) for the whole collection.
  if (value < 0 || value >= FItems->Count() || value == Index()) return;
  FItems->MoveItem(this, value);
  Changed(true);
}

void TWrapItem::SetDisplayName(const String& /*value*/) { Changed(false); }

void TWrapItem::Assign(const TWrapItem* source) {
  // The base has nothing to copy, so it always raises; TWrapItems::Assign needs item subclasses
  // that override this.
  throw EConvertError(
      Format(msg::SAssignError, {source ? source->ClassName() : String(u"nil"), ClassName()}));
}

void TWrapItem::Changed(bool allItems) {
  // While the collection is updating nothing is sent; the default EndUpdate then calls Changed
  // once.
  if (FItems && !FItems->IsUpdating()) FItems->Update(allItems ? nullptr : this);
}

// ---- TWrapItems ---------------------------------------------------------------------------------

void TWrapItems::BeforeDestruction() noexcept {
  try {
    BeginUpdate();
    // Clear frees every item, and each freed item takes itself out through RemoveItem.
    Clear();
  } catch (...) {
    // Hooks must not stop the teardown; what is left goes with the owned components.
  }
  // Items that other components own leave the list now, so none points back at a dead list.
  for (TWrapItem* item : FList) item->FItems = nullptr;
  FList.clear();
  TComponent::BeforeDestruction();
}

void TWrapItems::FreeItem(TWrapItem* item) {
  // An item with an owner is freed by taking it back from the owner and dropping it; its
  // BeforeDestruction then takes it out of FList.
  if (TComponent* owner = item->Owner()) {
    Owned<TComponent> owned = owner->RemoveComponent(item);
    owned.reset();
  } else {
    FreeObject(item);  // an item without an owner belongs to its collection
  }
}

TWrapItem* TWrapItems::New() {
  // InsertComponent makes the collection the owner before SetItems puts the item into FList and
  // hands it the next handle.
  Owned<TWrapItem> created = FItemClass ? FItemClass() : vantrel::New<TWrapItem>();
  auto* item = static_cast<TWrapItem*>(InsertComponent(std::move(created)));
  item->SetItems(this);
  return item;
}

TWrapItem* TWrapItems::Insert(int32_t index) {
  TWrapItem* item = New();
  // New puts the item last, and SetIndex then moves it; an index out of range leaves it last.
  // Example: with three items, Insert(1) puts the new item at position 3, then moves it to 1.
  item->SetIndex(index);
  return item;
}

void TWrapItems::Delete(int32_t index) {
  // Items raises EListError for a bad index before any notification; freeing then sends
  // kItemRemoving and kItemRemoved after kItemDeleting.
  TWrapItem* item = Items(index);
  ItemNotify(item, kItemDeleting);
  FreeItem(item);
}

void TWrapItems::Clear() {
  if (FList.empty()) return;
  BeginUpdate();
  try {
    DoUpdate();
    while (!FList.empty()) {
      // The loop always takes the front item; each free takes one entry out, so the loop ends when
      // the list is empty.
      TWrapItem* item = FList.front();
      FreeItem(item);
      // A hook that raised while the item went has still left it out of the list.
      if (!FList.empty() && FList.front() == item) {
        item->FItems = nullptr;
        FList.erase(FList.begin());
      }
    }
  } catch (...) {
    // EndUpdate pairs with the BeginUpdate also when a free raises; the items freed so far stay
    // gone.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TWrapItems::Assign(const TObject* source) {
  const auto* items = dynamic_cast<const TWrapItems*>(source);
  if (items == nullptr)
    throw EConvertError(
        Format(msg::SAssignError, {source ? source->ClassName() : String(u"nil"), ClassName()}));
  // Assigning a collection to itself returns before Clear, which would otherwise empty the source
  // as well.
  if (items == this) return;
  BeginUpdate();
  try {
    Clear();
    // Each source item gets a new item of ItemClass, whose Assign must copy it; the base
    // TWrapItem::Assign raises, and the items cleared before stay cleared.
    for (const TWrapItem* from : items->FList) New()->Assign(from);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

TWrapItem* TWrapItems::FindItemID(int32_t handle) const {
  // Handles come from a counter that only counts up, so a collection does not hand out the same
  // handle twice.
  for (TWrapItem* item : FList)
    if (item->FHandle == handle) return item;
  return nullptr;
}

TWrapItem* TWrapItems::FindByName(StringView name) const {
  for (TWrapItem* item : FList)
    if (SameText(item->Name(), name)) return item;
  return nullptr;
}

TWrapItem* TWrapItems::Items(int32_t index) const {
  if (index < 0 || index >= Count()) throw EListError(Format(msg::SListIndexError, {index}));
  return FList[static_cast<std::size_t>(index)];
}

// This copies value into the existing item at index; the item object itself stays in place.
void TWrapItems::SetItems(int32_t index, const TWrapItem* value) { Items(index)->Assign(value); }

int32_t TWrapItems::IndexOf(const TWrapItem* item) const {
  auto it = std::find(FList.begin(), FList.end(), item);
  return it == FList.end() ? -1 : static_cast<int32_t>(it - FList.begin());
}

void TWrapItems::Changed() {
  if (!IsUpdating()) Update(nullptr);
}

void TWrapItems::InsertItem(TWrapItem* item) {
  // The list entry, back pointer and handle are set first, so Added and ItemNotify(kItemAdded) see
  // the item in place; Changed comes last.
  FList.push_back(item);
  item->FItems = this;
  item->FHandle = FNextHandle++;
  Added(item);
  ItemNotify(item, kItemAdded);
  Changed();
}

void TWrapItems::RemoveItem(TWrapItem* item) {
  ItemNotify(item, kItemRemoving);
  // Removing the last item needs no search; an item not in the list still gets both notifications
  // and Changed.
  if (!FList.empty() && FList.back() == item) {
    FList.pop_back();
  } else {
    auto it = std::find(FList.begin(), FList.end(), item);
    if (it != FList.end()) FList.erase(it);
  }
  item->FItems = nullptr;
  ItemNotify(item, kItemRemoved);
  Changed();
}

void TWrapItems::MoveItem(TWrapItem* item, int32_t index) {
  const int32_t from = IndexOf(item);
  if (from < 0) return;
  // The item is taken out before it is inserted, so index is its final position and must be below
  // Count; SetIndex checks that, and the move sends no Changed of its own.
  FList.erase(FList.begin() + from);
  FList.insert(FList.begin() + index, item);
}

// ---- paint columns ------------------------------------------------------------------------------

TzelPaintColumn* TzelPaintColumns::Add() {
  auto column = vantrel::New<TzelPaintColumn>();
  // The pointer is taken before ownership moves into the list, which frees the column from then
  // on.
  TzelPaintColumn* raw = column.get();
  TObjectList<TzelPaintColumn>::Add(std::move(column));
  return raw;
}

TzelPaintColumn* TzelPaintColumns::Add(const String& name, int32_t width) {
  TzelPaintColumn* column = Add();
  column->SetName(name);
  column->SetWidth(width);
  return column;
}

int32_t TzelPaintColumns::SumWidth() const {
  int32_t sum = 0;
  // An empty list gives 0.
  for (const TzelPaintColumn* column : *this) sum += column->Width();
  return sum;
}

void RegisterzelCSV() {
  // Name and Width are published as getter and setter pairs for access by name.
  RegisterClass<TzelPaintColumn>(u"TzelPaintColumn")
      .Property(u"Name", &TzelPaintColumn::Name, &TzelPaintColumn::SetName)
      .Property(u"Width", &TzelPaintColumn::Width, &TzelPaintColumn::SetWidth);
}

}  // namespace vantrel
