// zelClasses (continued): the CSV reader and wrap items (the entity table is
// zelClasses_entities.h).
//
//   TzelCSVBuffer      rows and cells of UTF-16 text held in the buffer; empty lines are passed
//                      over, a leading byte-order mark is skipped, quotes have no meaning
//   TWrapItems         a collection of component items with identifiers that are never reused,
//                      change notifications and hooks for subclasses; TWrapItem is its item
//   TzelPaintColumns   named columns with widths
//
// Rows are read in place: positions are 0-based character indexes into the buffer's data.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/zelClasses.h"
#include "framework/zelClasses_buffer.h"
#include "platform/Components.h"

namespace vantrel {

// ---- CSV reader ---------------------------------------------------------------------------------

// Write the text into the buffer (Write(StringView)), then read it with First and Next.
class TzelCSVBuffer : public TzelBuffer {
 public:
  Char Seperator = u';';

  void First();
  void Next();
  // True before the first row, or when the current row starts at or past the end of the data.
  bool Eof() const;

  int32_t CellCount() const { return FCellCount; }
  int32_t Index() const { return FIndex; }
  int32_t RowLen() const { return FRowLen; }
  // Character index of the current row's start (-1 before the first row) and of its end.
  int64_t Row() const { return FRow; }
  int64_t EOR() const { return FRow + FRowLen; }
  String CurrentRow() const;
  // The text between separator number `index` and the next one (or the row's end); "" at the
  // end or when the row has fewer separators.
  String Cells(int32_t index) const;
  std::vector<String> CurrentCells() const;

 private:
  Char CharAt(int64_t index) const;

  int32_t FCellCount = 0;
  int32_t FIndex = -1;
  int32_t FRowLen = 0;
  int64_t FRow = -1;
};

// ---- wrap items ---------------------------------------------------------------------------------

class TWrapItems;

// An item of a TWrapItems. It takes itself out of its collection when it goes.
class TWrapItem : public TComponent {
 public:
  TWrapItem() = default;

  void BeforeDestruction() noexcept override;

  TWrapItems* Items() const { return FItems; }
  // Leaves the current collection (if any), then joins `value` (if not nil).
  virtual void SetItems(TWrapItems* value);
  int32_t Handle() const { return FHandle; }
  // The position in the collection, -1 without one.
  int32_t Index() const;
  // Moves the item when it has a collection and 0 <= value < Count differs from its position.
  virtual void SetIndex(int32_t value);
  // The component's name.
  virtual String GetDisplayName() const { return Name(); }
  // Ignores the value; Changed(False).
  virtual void SetDisplayName(const String& value);
  String DisplayName() const { return GetDisplayName(); }
  // Copies what a subclass keeps; the base raises EConvertError "Cannot assign a %s to a %s".
  virtual void Assign(const TWrapItem* source);

 protected:
  // Tells the collection (when not updating): Update(nil) for all items, else Update(this).
  void Changed(bool allItems);

 private:
  friend class TWrapItems;
  TWrapItems* FItems = nullptr;
  int32_t FHandle = 0;
};

using TWrapItemFactory = std::function<Owned<TWrapItem>()>;

class TWrapItems : public TComponent {
 public:
  // ItemNotify actions.
  static constexpr int32_t kItemAdded = 0, kItemRemoving = 1, kItemRemoved = 2, kItemDeleting = 3;

  TWrapItems() = default;
  void BeforeDestruction() noexcept override;

  // The factory New uses (a TWrapItem by default); set by subclasses.
  const TWrapItemFactory& ItemClass() const { return FItemClass; }
  void SetItemClass(TWrapItemFactory value) { FItemClass = std::move(value); }

  // A new item of ItemClass, owned by the collection as a component and taken in.
  TWrapItem* New();
  // New, then moved to `index`.
  TWrapItem* Insert(int32_t index);
  // ItemNotify(item, 3), then frees the item (which takes itself out).
  void Delete(int32_t index);
  // BeginUpdate, DoUpdate, frees the items from the front, EndUpdate (also when freeing raises).
  void Clear();
  // Another TWrapItems: its items copied into new ones; anything else raises EConvertError.
  virtual void Assign(const TObject* source);

  TWrapItem* FindItemID(int32_t handle) const;
  // The first item whose name equals `name` ignoring the case of ASCII letters.
  TWrapItem* FindByName(StringView name) const;
  TWrapItem* First() const { return FList.empty() ? nullptr : FList.front(); }
  TWrapItem* Last() const { return FList.empty() ? nullptr : FList.back(); }
  // EListError "List index out of bounds (%d)" outside the list.
  TWrapItem* Items(int32_t index) const;
  void SetItems(int32_t index, const TWrapItem* value);
  int32_t Count() const { return static_cast<int32_t>(FList.size()); }
  int32_t IndexOf(const TWrapItem* item) const;
  // Update(nil) when not updating.
  void Changed();

  // Design-time editors: no attributes; an item's attribute is its DisplayName.
  int32_t GetAttrCount() const { return 0; }
  String GetAttr(int32_t /*index*/) const { return String(); }
  String GetItemAttr(int32_t /*index*/, int32_t itemIndex) const { return Items(itemIndex)->DisplayName(); }

  // ---- hooks, in slot order ----
  virtual void ItemNotify(TWrapItem* /*item*/, int32_t /*action*/) {}
  virtual void Added(TWrapItem* /*item*/) {}
  virtual void Update(TWrapItem* /*item*/) {}
  virtual void DoUpdate() {}
  virtual bool IsUpdating() const { return false; }
  virtual void BeginUpdate() {}
  virtual void EndUpdate() { Changed(); }

 private:
  friend class TWrapItem;
  void InsertItem(TWrapItem* item);
  void RemoveItem(TWrapItem* item);
  void MoveItem(TWrapItem* item, int32_t index);
  static void FreeItem(TWrapItem* item);

  std::vector<TWrapItem*> FList;
  int32_t FNextHandle = 0;
  TWrapItemFactory FItemClass;
};

// ---- paint columns ------------------------------------------------------------------------------

class TzelPaintColumn : public TObject {
 public:
  const String& Name() const { return FName; }
  void SetName(const String& value) { FName = value; }
  int32_t Width() const { return FWidth; }
  void SetWidth(int32_t value) { FWidth = value; }

 private:
  String FName;
  int32_t FWidth = 0;
};

class TzelPaintColumns : public TObjectList<TzelPaintColumn> {
 public:
  TzelPaintColumn* Add();
  TzelPaintColumn* Add(const String& name, int32_t width);
  int32_t SumWidth() const;
};

// Registers TzelPaintColumn's published properties (Name, Width).
void RegisterzelCSV();

}  // namespace vantrel
