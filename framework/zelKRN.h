// zelKRN: the KRN text format, KRN profiles and the persisted item lists.
//
// A KRN text is UTF-16 (UTF-16LE without a byte-order mark in a stream), one object block per
// object, one line per property, each line ended by LF, two blanks of indentation per level:
//
//   P {                          opening line: the class name (a named component:
//     Count = 3;                 "Name: Class {"); properties with their value forms:
//     Title = 'It&apos&s A&and&B';   integers, "#65" characters, enumeration and set names,
//     L =  {                     floats in the process number format, quoted entity-encoded
//       Objects = {              strings; object properties as nested blocks (two blanks
//         I {                    before the brace, one after it); list items in "Objects"
//           N = 7;               and "Items" blocks, each item as a full object block
//         }
//       }
//     }
//   }
//
//   TKRNWriter     writes through the property walker of zelFilers; strings are encoded with the
//                  entity table without "&obkt&", "&cbkt&" and "&scln&"
//   TKRNParser     turns the text into tokens (opening line, property, closing line, unknown);
//                  the parsers of one reader share its buffer, so nested reads go on where the
//                  outer one stopped
//   TKRNReader     reads property blocks into existing objects; a value that does not convert is
//                  reported ("invalid property [<name>]: <value>", name and value cut to their
//                  first 200 characters) and reading goes on
//   TKRNProfile    a profile saved as KRN; TKRNItem / TKRNItems the persisted record and record
//                  list; TKRNHashList and TKRNObjectList<T> the persisted hash and object lists
//
// Text from a peer: objects are never created by a class name in the text (a list creates its
// items through its own DoCreateItem, and a name it does not know skips the item's block);
// ReadRootObject, which creates by name, is not for such text. Blocks the reader does not read
// into an object (unknown names, a component's children, unknown items) are skipped to their
// closing line without recursion. Interface properties are written "Name = ;" and ignored on
// reading.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "framework/zelClasses.h"
#include "framework/zelClasses_hash.h"
#include "framework/zelFilers.h"
#include "platform/Objects.h"
#include "platform/Rtti.h"
#include "platform/Strings.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SzelItemOwnedElsewhere = u"The item belongs to an owning list";
inline constexpr const char16_t* SzelListHoldsViews = u"The list does not own its items";
inline constexpr const char16_t* SzelListOwnsItems = u"The list owns its items";
inline constexpr const char16_t* SzelViewsNotRead =
    u"A list that does not own its items reads none: its Objects block is skipped";
inline constexpr const char16_t* SzelOwnershipOfFilledList =
    u"The ownership of a list changes only while it is empty";
}  // namespace msg

class TKRNReader;

// A Variant date as the text forms write it: "yyyy-mm-dd", then " hh:nn:ss" when the time of day
// is not zero.
String VariantDateText(TDateTime value);
// A component written as an object of its own (not a sub-component of its owner).
bool IsIndependentComponent(const TObject& object);

// ---- writer -------------------------------------------------------------------------------------

class TKRNWriter : public TzelfRttiWriter {
 public:
  using TzelfRttiWriter::TzelfRttiWriter;

  void BeginObject(TObject& instance) override;
  void EndObject(TObject& instance) override;
  void WriteProperty(TObject& instance, const TPropInfo& prop, bool isLast) override;

 protected:
  // The base table without the three decode-only entities.
  void InitEntities() override;
  // The header values Language=KRN and Version=1.0.
  void Init() override;
  void WritePropertyValue(TObject& instance, const TPropInfo& prop, const TPropValue& value,
                          bool isLast) override;
  void WriteReadValue(TObject& instance, const TReadValue& value, bool isLast) override;

 private:
  void WriteValue(TObject& instance, const TPropInfo& prop, const TReadValue& value);
};

// ---- tokens -------------------------------------------------------------------------------------

enum TParserPosKind { ppkObject, ppkProperty, ppkEOO, ppkUnknown };

class TKRNParser : public TzelObject {
 public:
  explicit TKRNParser(TzelfReader& filer) : FFiler(filer) {}
  ~TKRNParser() override;

  // Reads the next token; false at the end of the text (text after the last terminator is no
  // token). The terminator and the terminator characters right after it are consumed as one run.
  bool Next();
  // Reads tokens until the closing line of the block `depth` levels up (1: the current block),
  // counting every "{" and "}" of the terminator runs.
  void SkipToEOO(int64_t depth = 1);

  TParserPosKind Kind() const { return FKind; }
  const String& Name() const { return FName; }
  const String& Value() const;
  // The value without a copy; valid until the next Next of this parser.
  StringView ValueView() const { return FValueView; }
  const String& Info() const { return FInfo; }
  TzelfReader& Filer() const { return FFiler; }
  // The first character of the terminator run, and the braces in the run.
  Char Terminator() const { return FTerminator; }
  int32_t Opens() const { return FOpens; }
  int32_t Closes() const { return FCloses; }
  // Forgets the last token (a parser taken again from a reader's spares).
  void Reset();
  // The token opened a block that is still open after its run ("{", not "{}").
  bool OpensBlock() const { return FOpens > FCloses; }
  // The token's text holds an "&" (so its value may hold entities).
  bool HasEntities() const { return FHasEntities; }

 private:
  // Next's scan of the next token inside the buffered text, nothing consumed when the token
  // (with its terminator run) does not end there: then Next reads it through the buffer's calls.
  bool ScanBuffered(bool& hasEntities);

  TzelfReader& FFiler;
  TParserPosKind FKind = ppkUnknown;
  String FName;
  mutable String FValue;          // the value, made from FValueView when asked for
  mutable StringView FValueView;  // into FText (or FValue once made)
  mutable bool FValueMade = true;
  String FInfo;
  String FText;
  String FPreviousText;  // the text of the last token: an unknown token keeps its value
  Char FTerminator = 0;
  int32_t FOpens = 0;
  int32_t FCloses = 0;
  bool FHasEntities = false;
};

// ---- reader -------------------------------------------------------------------------------------

class TKRNReader : public TzelfRttiReader {
 public:
  using TzelfRttiReader::TzelfRttiReader;

  // The first token is passed over (its class name is not compared), then the properties up to
  // the root's closing line.
  void ReadRoot(TObject& instance) override;
  // Property tokens up to the next closing line; nothing for nullptr.
  void ReadObject(TObject* instance) override;
  // A text with or without the object's opening line: an opening line first (whose name is no
  // property of the object) is passed over and its block read; otherwise the properties are read
  // up to the next closing line.
  void ReadText(TObject& instance);
  // The object of the class named by the first token, created by name, with its properties;
  // nullptr when the first token is no opening line or names no registered class.
  Owned<TObject> ReadRootObject();

  // The most characters of a name and of a value an "invalid property" line shows.
  static constexpr size_t kReportedChars = 200;
  // "invalid property [<name>]: <value>", each cut to its first kReportedChars characters.
  static String InvalidPropertyLine(const TKRNParser& token);

  // Skips the block the token opened (nothing when its run closed it again).
  void SkipBlock(const TKRNParser& opener);
  // The token whose property is being set (class-property filers look at it), or nullptr.
  const TKRNParser* CurrentToken() const { return FCurrent; }

 protected:
  // The loop over one block: nullptr consumes the block and reports each property in it.
  void ReadProperties(TObject* instance);
  void ReadProperty(TKRNParser& token, TObject& instance);
  // `next`, when given, is where the loop over one block looks for the next name first.
  void ReadProperty(TKRNParser& token, const TPropertyWalk& walk, size_t* next = nullptr);
  // Converts the token's value by the property's kind and sets it (raises on a bad value).
  void SetValue(TObject& instance, const TPropInfo& prop, const TKRNParser& token);
  void SetValue(const TPropertyWalk& walk, const TPropInfo& prop, const TKRNParser& token);

 private:
  // A parser for one loop, from the reader's spares (their strings keep their memory).
  class TParserLease {
   public:
    explicit TParserLease(TKRNReader& reader);
    ~TParserLease() { --FReader.FParsersInUse; }
    TParserLease(const TParserLease&) = delete;
    TParserLease& operator=(const TParserLease&) = delete;
    TKRNParser& operator*() const { return *FParser; }

   private:
    TKRNReader& FReader;
    TKRNParser* FParser;
  };

  const TKRNParser* FCurrent = nullptr;
  std::vector<Owned<TKRNParser>> FParsers;
  size_t FParsersInUse = 0;
};

// The object's KRN text (its root block).
String ObjectToKRN(TObject& instance);
// Reads the properties of a KRN text into the object; a leading opening line is passed over like
// any name that is no property.
void KRNToObject(TObject& instance, StringView text);

// ---- profiles and item lists --------------------------------------------------------------------

class TKRNProfile : public TzelCustomProfile {
 public:
  ~TKRNProfile() override;
  String KRNString() { return SaveToString(); }
  void SetKRNString(StringView value) { LoadFromString(value); }

 protected:
  TzelFilerClass GetWriterClass() const override { return &NewFilerOver<TKRNWriter>; }
  TzelFilerClass GetReaderClass() const override { return &NewFilerOver<TKRNReader>; }
};

class TKRNItems;

// A record that can stand in a TKRNItems. It belongs to at most one list; freeing it takes it
// out of its list first.
class TKRNItem : public TKRNProfile {
 public:
  void BeforeDestruction() noexcept override;

  // The list that holds the item, or nullptr.
  TKRNItems* Items() const { return FItems; }
  // Its index in Items, -1 when free; setting it moves the item (nothing for a free item).
  int32_t ItemIndex() const;
  void SetItemIndex(int32_t value);

 private:
  friend class TKRNItems;
  friend class TkrnObjectItems;
  TKRNItems* FItems = nullptr;
};

// The inner list of a TKRNItems: tells its owner about every change.
class TkrnObjectItems : public TzelObjectList<TKRNItem> {
 public:
  TkrnObjectItems(TKRNItems& owner, bool ownsObjects)
      : TzelObjectList<TKRNItem>(ownsObjects), FOwner(owner) {}

  // Takes the item out without ever freeing it, also when a notification raises once it left
  // the list (Extract frees it then): the caller holds it already. Nothing when it is absent.
  void Detach(TKRNItem* item);

 protected:
  void Notify(TKRNItem* item, TCollectionNotification action) override;

 private:
  TKRNItems& FOwner;
};

// A list of records that is itself a record. Its KRN block holds its published properties and
// then the "Objects" block of its items. An item added to a list is first taken out of the list
// that held it; an owning list takes items as Owned, a list of views (OwnsObjects False) as
// pointers, and an item of an owning list cannot move into a list of views. A list of views
// reads no items from KRN (it skips its "Objects" block, reported once): nobody would own them.
class TKRNItems : public TKRNItem {
 public:
  explicit TKRNItems(bool ownsObjects = true) : FOwnsObjects(ownsObjects) {}
  void BeforeDestruction() noexcept override;

  int32_t Count() const { return FList ? FList->Count() : 0; }
  TKRNItem* GetItem(int32_t index) const;
  TKRNItem* operator[](int32_t index) const { return GetItem(index); }
  // Replaces the item at index (the old one is freed when the list owns it).
  void SetItem(int32_t index, Owned<TKRNItem> item);

  int32_t Add(Owned<TKRNItem> item);
  int32_t Add(TKRNItem* item);  // lists of views
  void Insert(int32_t index, Owned<TKRNItem> item);
  void Insert(int32_t index, TKRNItem* item);  // lists of views
  // Removes (and, when owning, frees) the item, then Deleted.
  void Delete(int32_t index);
  // Deletes the item; answers the index it had, or -1.
  int32_t Remove(TKRNItem* item);
  // Takes the item out without freeing it: handed over when the list owned it.
  Owned<TKRNItem> Extract(TKRNItem* item);
  // DoCreateItem, and the new item added; nullptr when the list makes none for the name.
  TKRNItem* CreateItem(StringView className, StringView name);
  void Clear() override;

  int32_t IndexOf(const TKRNItem* item) const;
  TKRNItem* First() const { return GetItem(0); }
  TKRNItem* Last() const { return GetItem(Count() - 1); }
  void Move(int32_t curIndex, int32_t newIndex) { List().Move(curIndex, newIndex); }
  void Exchange(int32_t index1, int32_t index2) { List().Exchange(index1, index2); }
  void Sort(const std::function<int32_t(TKRNItem* left, TKRNItem* right)>& compare) { List().Sort(compare); }
  bool OwnsObjects() const { return FOwnsObjects; }
  // Changes only on an empty list (EzelException otherwise).
  void SetOwnsObjects(bool value);

  auto begin() const { return List().begin(); }
  auto end() const { return List().end(); }

 protected:
  // The item a list text names: nullptr in the base, so a list read from text overrides it and
  // makes only the classes it declares.
  virtual Owned<TKRNItem> DoCreateItem(StringView /*className*/, StringView /*name*/) { return nullptr; }
  virtual void Deleted(int32_t /*index*/) {}
  // After an add or an insert; the base points the item at this list.
  virtual void Inserted(int32_t index, TKRNItem* item);
  // After every change of the inner list.
  virtual void Update() {}

 private:
  friend class TKRNItem;
  friend class TkrnObjectItems;
  TkrnObjectItems& List() const;
  // Takes the item out of the list that holds it, before it joins this one.
  void Unlink(TKRNItem* item, bool intoOwningList);
  void Inserting(int32_t index, TKRNItem* item);

  mutable Owned<TkrnObjectItems> FList;
  bool FOwnsObjects;
};

// A hash list saved as KRN: its block holds its published properties, then the "Items" block of
// its items in ascending order of their keys' texts. Keys hash as the ELF hash of their text and
// compare by their text.
class TKRNHashList : public TzelHashList {
 public:
  using TzelHashList::TzelHashList;

  Owned<TzelHashItem> CreateItem(StringView className, StringView name) {
    return DoCreateItem(className, name);
  }
  // The writer over the stream (not owned) processes the list.
  virtual void SaveToStream(TStream& stream);
  // Replaces the file atomically.
  virtual void SaveToFile(const String& fileName);
  // Clear, then the reader over the stream processes the list (at most ReadLimit characters).
  virtual void LoadFromStream(TStream& stream);
  // The most characters a load reads (0: no limit); more ends the load with EzelException.
  int64_t ReadLimit() const { return FReadLimit; }
  void SetReadLimit(int64_t chars) { FReadLimit = chars; }
  // The platform's file-open error for a missing file.
  virtual void LoadFromFile(const String& fileName);
  String AsString();
  void SetAsString(StringView text);  // an empty text changes nothing

 protected:
  friend class TKRNHashListFiler;
  virtual Owned<TzelHashItem> DoCreateItem(StringView /*className*/, StringView /*name*/) { return nullptr; }
  virtual bool AcceptItem(TzelHashItem* /*item*/) { return true; }
  uint32_t DoHashOf(const Variant& key) const override;
  // Keys compare by their text, as they hash: 5.1 and "5.10" are two keys.
  bool SameKey(const Variant& itemKey, const Variant& key, bool cached) const override;

 private:
  int64_t FReadLimit = 0;
};

class TKRNItemsObjectsFiler : public TzelRttiFiler {
 public:
  static void GetFilerData(TzelRttiFilerData& data);

 protected:
  void DoWrite(TzelfRttiWriter& writer, TObject& instance, int32_t propIndex) override;
  void DoRead(TzelfRttiReader& reader, TObject& instance, const String& value) override;
};

class TKRNHashListFiler : public TzelRttiFiler {
 public:
  static void GetFilerData(TzelRttiFilerData& data);

 protected:
  void DoWrite(TzelfRttiWriter& writer, TObject& instance, int32_t propIndex) override;
  void DoRead(TzelfRttiReader& reader, TObject& instance, const String& value) override;
};

// Writes a memory stream's bytes over the file atomically.
void SaveMemoryToFile(TCustomMemoryStream& memory, const String& fileName);

// ---- helpers shared by the list filers ----------------------------------------------------------

namespace krn_detail {
// Raises "Not support this class" unless the reader is a KRN reader; nullptr when the token
// opened no block (nothing to read).
TKRNReader* BlockReader(TzelfRttiReader& reader);
// Every token up to the block's closing line as an item's opening line, item by item: `readItem`
// makes the item and reads its block, answering false when it makes none. The block of an item
// that is not made, or whose making raised before its block was read, is skipped; an error of one
// item drops that item and reading goes on (a limit ends the read).
void ReadItems(TKRNReader& reader, const std::function<bool(const TKRNParser& token)>& readItem);
// Ind + name + " = {", then the items as full objects one level deeper, then Ind + "}".
void WriteItemsBlock(TzelfRttiWriter& writer, StringView name,
                     const std::function<void(TzelfRttiWriter&)>& items);
// Every token up to the block's closing line as an item's opening line: `make` creates the item
// (nullptr: its block is skipped), the item's block is read into it, then `keep` takes it. A
// failure while reading or keeping one item drops that item (not a limit, which ends the read).
template <class T>
void ReadItemsBlock(TKRNReader& reader, const std::function<Owned<T>(const String& className)>& make,
                    const std::function<void(Owned<T> item)>& keep);
void SaveKRN(TObject& instance, TStream& stream);
void LoadKRN(TObject& instance, TStream& stream, int64_t sizeLimit = 0);
String KRNText(TObject& instance);
}  // namespace krn_detail

// A TzelObjectList<T> saved as KRN: its block holds its published properties, then the "Items"
// block of its items in list order. The unit that instantiates it calls RegisterKRNObjectList
// (framework/zelKRN_registration.h).
template <class T>
class TKRNObjectList : public TzelObjectList<T> {
 public:
  using TzelObjectList<T>::TzelObjectList;

  Owned<T> CreateItem(StringView className, StringView name) { return DoCreateItem(className, name); }
  virtual void SaveToStream(TStream& stream) { krn_detail::SaveKRN(*this, stream); }
  virtual void SaveToFile(const String& fileName);
  virtual void LoadFromStream(TStream& stream) {
    this->Clear();
    krn_detail::LoadKRN(*this, stream);
  }
  virtual void LoadFromFile(const String& fileName) {
    Scoped<TFileStream> file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
  }
  String AsString() { return krn_detail::KRNText(*this); }
  void SetAsString(StringView text) {
    if (text.empty()) return;
    const Owned<TStream> stream = NewTextStream(text);
    LoadFromStream(*stream);
  }

 protected:
  template <class U>
  friend class TKRNObjectListFiler;
  virtual Owned<T> DoCreateItem(StringView /*className*/, StringView /*name*/) { return nullptr; }
  virtual bool AcceptItem(T* /*item*/) { return true; }
};

template <class T>
class TKRNObjectListFiler : public TzelRttiFiler {
 public:
  static void GetFilerData(TzelRttiFilerData& data) {
    data.PropertyClass = ClassInfoOf<TKRNObjectList<T>>();
    data.PropertyName = u"Items";
  }

 protected:
  void DoWrite(TzelfRttiWriter& writer, TObject& instance, int32_t) override {
    auto* list = dynamic_cast<TKRNObjectList<T>*>(&instance);
    if (!list) throw EzelException(msg::SzelNotSupportClass);
    if (list->Count() == 0) return;
    krn_detail::WriteItemsBlock(writer, u"Items", [list](TzelfRttiWriter& w) {
      for (T* item : *list) w.WriteObject(*item, true);
    });
  }
  void DoRead(TzelfRttiReader& reader, TObject& instance, const String&) override {
    auto* list = dynamic_cast<TKRNObjectList<T>*>(&instance);
    if (!list) throw EzelException(msg::SzelNotSupportClass);
    TKRNReader* krn = krn_detail::BlockReader(reader);
    if (!krn) return;
    krn_detail::ReadItemsBlock<T>(
        *krn, [list](const String& className) { return list->CreateItem(className, u""); },
        [list](Owned<T> item) {
          if (list->AcceptItem(item.get())) list->Add(std::move(item));
        });
  }
};

template <class T>
void TKRNObjectList<T>::SaveToFile(const String& fileName) {
  Scoped<TMemoryStream> memory;
  SaveToStream(memory);
  SaveMemoryToFile(memory, fileName);
}

namespace krn_detail {
template <class T>
void ReadItemsBlock(TKRNReader& reader, const std::function<Owned<T>(const String& className)>& make,
                    const std::function<void(Owned<T> item)>& keep) {
  ReadItems(reader, [&reader, &make, &keep](const TKRNParser& token) {
    Owned<T> item = make(token.Name());
    if (!item) return false;
    if (token.OpensBlock()) reader.ReadObject(item.get());
    keep(std::move(item));
    return true;
  });
}
}  // namespace krn_detail

// Registers the unit's classes and its class-property filers ("Objects" of TKRNItems, "Items" of
// TKRNHashList), in this order.
void RegisterzelKRN();

}  // namespace vantrel
