// zelJson: the framework's JSON form of objects, a second text form of profiles beside KRN.
//
//   {
//     "Count": 3,                 one line per written property, the last one without a comma
//     "Title": "&quot;w&quot;",   and without a line end (the closing brace follows on its line);
//     "Sub":  [                   strings quoted and encoded with the form's own entities
//       "N": 7  ]                 (backslash n, backslash r, &lsqb; &rsqb; &comma; for "'",
//     ,                           &quot; &slash;); enumerations in lower case and sets, numbers,
//     "Objects" : [               characters and wide strings unquoted; an object property as a
//       {                         "[" block closed by "]"; the items of a TJsonItems in an
//         "N": 1    }             "Objects" array, each a bare "{" block, "," lines between;
//       ,                         the items of a TJsonHashList in an "Items = {" block
//       {
//         "N": 2    }
//     ]
//   }
//
// A class-property filer that writes after properties starts with a "," line, so the last
// property (written without a comma) and the filer's member stay apart.
//
// Reading: a TJsonItems makes its items only through its own DoCreateItem, of its item class
// (an item opened by a bare "{") or a registered descendant the list accepts by name; any other
// class name raises EzelException "Not support this class <name>". An error while setting a
// property ends the read and goes to the caller. A text that ends inside a block, or closes a
// block with the other bracket, raises EzelException; nesting and size limits as in the filers.
// A failed load leaves a TJsonItems' items and a TJsonHashList as they were before it.
//
// Not settled: unquoted values that hold a "," or a brace (a set of several elements, a
// character "," or "{", a wide string or a number with a decimal comma) end at that character
// when read back. Items of descendant classes are written with a bare "{" as well, so they read
// back as the list's item class. Wide-character properties are written empty and not read.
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
inline constexpr const char16_t* SzelJsonTextEnded = u"The text ends inside a block";
inline constexpr const char16_t* SzelJsonBlockMismatch = u"A block opened by \"%s\" is closed by \"%s\"";
inline constexpr const char16_t* SzelJsonNoObject = u"The text does not start with an object";
}  // namespace msg

namespace zelJson {
// The tokens of the JSON form (the KRN tokens have their own enumeration).
enum TParserPosKind { ppkObject, ppkProperty, ppkEOO, ppkBOA, ppkEOA, ppkUnknown };
}  // namespace zelJson

// ---- writer -------------------------------------------------------------------------------------

class TJsonWriter : public TzelfRttiWriter {
 public:
  using TzelfRttiWriter::TzelfRttiWriter;

  void BeginObject(TObject& instance) override;
  void EndObject(TObject& instance) override;
  void WriteProperty(TObject& instance, const TPropInfo& prop, bool isLast) override;

 protected:
  // The form's own table (it replaces the base table).
  void InitEntities() override;
  // The header values Language=Json and Version=1.0 (written only with UseHeader).
  void Init() override;
  void WritePropertyValue(TObject& instance, const TPropInfo& prop, const TPropValue& value,
                          bool isLast) override;
  void WriteReadValue(TObject& instance, const TReadValue& value, bool isLast) override;

 private:
  void WriteValue(TObject& instance, const TPropInfo& prop, const TReadValue& value, bool isLast);
};

// ---- tokens -------------------------------------------------------------------------------------

class TJsonParser : public TzelObject {
 public:
  explicit TJsonParser(TzelfReader& filer) : FFiler(filer) {}
  ~TJsonParser() override;

  // The next token; false at the end of the text (text after the last terminator is dropped).
  bool Next();

  zelJson::TParserPosKind Kind() const { return FKind; }
  // The token's name and value, blanks and one double quote at either end dropped: views into
  // the filer's read buffer or the parser's own text, valid until the filer reads on (the next
  // token of any of its parsers). A "," alone (ppkUnknown) has neither.
  StringView Name() const { return FName; }
  StringView Value() const { return FValue; }
  const String& Info() const { return FInfo; }
  TzelfReader& Filer() const { return FFiler; }
  // The character that ended the token ("[" after a property opens its block).
  Char Terminator() const { return FTerminator; }
  // The token opened a block: "{", "[", or a property ended by one of them.
  bool OpensBlock() const {
    return FKind == zelJson::ppkObject || FKind == zelJson::ppkBOA ||
           (FKind == zelJson::ppkProperty && (FTerminator == u'[' || FTerminator == u'{'));
  }

 private:
  // Next's scan inside the buffered text; false when the token's terminator is not there.
  bool ScanBuffered();
  // `colon`: where the first ":" of the text stands (npos: none).
  void Classify(StringView text, size_t colon, Char terminator);

  TzelfReader& FFiler;
  zelJson::TParserPosKind FKind = zelJson::ppkUnknown;
  StringView FName;
  StringView FValue;
  String FInfo;
  String FText;  // a token read across refills of the read buffer
  Char FTerminator = 0;
};

// ---- reader -------------------------------------------------------------------------------------

class TJsonReader : public TzelfRttiReader {
 public:
  using TzelfRttiReader::TzelfRttiReader;

  // The first token must open an object; its properties are read up to its closing "}".
  void ReadRoot(TObject& instance) override;
  // The properties of a "{" block up to its closing "}"; nullptr skips the block.
  void ReadObject(TObject* instance) override;
  // The object of the class named before the first "{", created by name, with its properties;
  // nullptr when the first token is no "{" or names no registered class. Not for text from a peer.
  Owned<TObject> ReadRootObject();

  // The token whose property is being set (class-property filers look at it), or nullptr.
  const TJsonParser* CurrentToken() const { return FCurrent; }

  // A parser for one loop, from the reader's spares (their strings keep their memory).
  class TParserLease {
   public:
    explicit TParserLease(TJsonReader& reader);
    ~TParserLease() { --FReader.FParsersInUse; }
    TParserLease(const TParserLease&) = delete;
    TParserLease& operator=(const TParserLease&) = delete;
    TJsonParser& operator*() const { return *FParser; }

   private:
    TJsonReader& FReader;
    TJsonParser* FParser;
  };
  // Passes over the block the token opened, up to its closing bracket, without recursion.
  void SkipBlock(const TJsonParser& opener);
  // The properties of a block up to `closer` ("}" or "]"); nullptr skips the block.
  void ReadBlock(TObject* instance, Char closer);
  // The blocks being read (ReadBlock), and passing over those opened after `level` (an item whose
  // read raised is dropped and reading goes on after it).
  size_t OpenBlocks() const { return FOpen.size(); }
  void SkipOpenBlocks(size_t level);
  // Ends the read: the text ended inside a block.
  [[noreturn]] void TextEnded();
  // Ends the read when a closing token is not the expected one.
  void CheckCloser(const TJsonParser& token, Char closer);

 protected:
  void InitEntities() override;

 private:
  // `next`: where the next property is looked for first (the writer's order).
  void ReadProperty(TJsonParser& token, const TPropertyWalk& walk, size_t& next);
  void SetValue(const TPropertyWalk& walk, const TPropInfo& prop, const TJsonParser& token);

  const TJsonParser* FCurrent = nullptr;
  String FOpen;  // the closing bracket of every block being read, innermost last
  std::vector<Owned<TJsonParser>> FParsers;
  size_t FParsersInUse = 0;
};

// The object's JSON form.
String ObjectToJson(TObject& instance);

// ---- profiles and item lists --------------------------------------------------------------------

class TJsonProfile : public TzelCustomProfile {
 public:
  ~TJsonProfile() override;
  String JSONString() { return SaveToString(); }
  void SetJSONString(StringView value) { LoadFromString(value); }

 protected:
  TzelFilerClass GetWriterClass() const override { return &NewFilerOver<TJsonWriter>; }
  TzelFilerClass GetReaderClass() const override { return &NewFilerOver<TJsonReader>; }
};

class TJsonItems;

// A record that can stand in a TJsonItems. It belongs to at most one list; freeing it takes it
// out of its list first.
class TJsonItem : public TJsonProfile {
 public:
  void BeforeDestruction() noexcept override;

  TJsonItems* Items() const { return FItems; }
  // Its index in Items, -1 when free; setting it moves the item (nothing for a free item).
  int32_t ItemIndex() const;
  void SetItemIndex(int32_t value);

 private:
  friend class TJsonItems;
  friend class TMyObjectList;
  TJsonItems* FItems = nullptr;
};

// The inner list of a TJsonItems (owning): tells its owner about every change.
class TMyObjectList : public TzelObjectList<TJsonItem> {
 public:
  explicit TMyObjectList(TJsonItems& owner) : TzelObjectList<TJsonItem>(true), FOwner(owner) {}
  // Takes the item out without freeing it (the caller holds it already).
  void Detach(TJsonItem* item);

 protected:
  void Notify(TJsonItem* item, TCollectionNotification action) override;

 private:
  TJsonItems& FOwner;
};

using TJsonItemClass = const TClassInfo*;

// A list of records that is itself a record; it owns its items. Its block holds its published
// properties and then the "Objects" array of its items. An item added is first taken out of the
// list that held it.
class TJsonItems : public TJsonItem {
 public:
  void BeforeDestruction() noexcept override;

  int32_t Count() const { return FList ? FList->Count() : 0; }
  TJsonItem* GetItem(int32_t index) const;
  TJsonItem* operator[](int32_t index) const { return GetItem(index); }
  void SetItem(int32_t index, Owned<TJsonItem> item);
  int32_t Add(Owned<TJsonItem> item);
  void Insert(int32_t index, Owned<TJsonItem> item);
  void Delete(int32_t index);
  int32_t Remove(TJsonItem* item);
  Owned<TJsonItem> Extract(TJsonItem* item);
  // DoCreateItem of the class, added; nullptr when the list makes none.
  TJsonItem* CreateItem(TJsonItemClass itemClass);
  // The item a text names: "" is the item class; EzelException "Not support this class <name>"
  // for a name the list does not accept (see AcceptsClass).
  TJsonItem* CreateItemNamed(StringView className);
  void Clear() override;
  // Keeps the items it held when the load fails.
  void LoadFromStream(TStream& stream) override;

  int32_t IndexOf(const TJsonItem* item) const;
  TJsonItem* First() const { return GetItem(0); }
  TJsonItem* Last() const { return GetItem(Count() - 1); }
  void Move(int32_t curIndex, int32_t newIndex) { List().Move(curIndex, newIndex); }
  void Exchange(int32_t index1, int32_t index2) { List().Exchange(index1, index2); }
  void Sort(int32_t (*compare)(TJsonItem* left, TJsonItem* right));

  auto begin() const { return List().begin(); }
  auto end() const { return List().end(); }

  // The class of the items (TJsonItem in the base).
  virtual TJsonItemClass ItemClass() const;
  // The classes the list makes from a text: the item class and its registered descendants.
  virtual bool AcceptsClass(TJsonItemClass itemClass) const;

 protected:
  // An instance of the class through its registered constructor; nullptr when it makes none.
  virtual Owned<TJsonItem> DoCreateItem(TJsonItemClass itemClass);
  virtual void Deleted(int32_t /*index*/) {}
  virtual void Inserted(int32_t index, TJsonItem* item);
  virtual void Update() {}

 private:
  friend class TJsonItem;
  friend class TMyObjectList;
  TMyObjectList& List() const;
  void Unlink(TJsonItem* item);

  mutable Owned<TMyObjectList> FList;
};

// A hash list saved in the JSON form: its block holds its published properties, then the
// "Items = {" block of its items in ascending order of their keys' texts. Keys hash as the ELF
// hash of their text and compare by their text.
class TJsonHashList : public TzelHashList {
 public:
  using TzelHashList::TzelHashList;

  Owned<TzelHashItem> CreateItem(StringView className, StringView name) {
    return DoCreateItem(className, name);
  }
  virtual void SaveToStream(TStream& stream);
  // Replaces the file atomically.
  virtual void SaveToFile(const String& fileName);
  // Reads the items into the list as it is (no Clear first); a failed load takes out what it
  // added.
  virtual void LoadFromStream(TStream& stream);
  virtual void LoadFromFile(const String& fileName);
  String AsString();
  void SetAsString(StringView text);  // an empty text changes nothing
  // The most characters a load reads (0: no limit); more ends the load with EzelException.
  int64_t ReadLimit() const { return FReadLimit; }
  void SetReadLimit(int64_t chars) { FReadLimit = chars; }

 protected:
  friend class TJsonHashListFiler;
  virtual Owned<TzelHashItem> DoCreateItem(StringView /*className*/, StringView /*name*/) { return nullptr; }
  virtual bool AcceptItem(TzelHashItem* /*item*/) { return true; }
  uint32_t DoHashOf(const Variant& key) const override;
  bool SameKey(const Variant& itemKey, const Variant& key, bool cached) const override;

 private:
  int64_t FReadLimit = 0;
};

class TJsonItemsObjectsFiler : public TzelRttiFiler {
 public:
  static void GetFilerData(TzelRttiFilerData& data);

 protected:
  void DoWrite(TzelfRttiWriter& writer, TObject& instance, int32_t propIndex) override;
  void DoRead(TzelfRttiReader& reader, TObject& instance, const String& value) override;
};

class TJsonHashListFiler : public TzelRttiFiler {
 public:
  static void GetFilerData(TzelRttiFilerData& data);

 protected:
  void DoWrite(TzelfRttiWriter& writer, TObject& instance, int32_t propIndex) override;
  void DoRead(TzelfRttiReader& reader, TObject& instance, const String& value) override;
};

// Registers the unit's classes and its class-property filers ("Objects" of TJsonItems, "Items" of
// TJsonHashList), in this order.
void RegisterzelJson();

}  // namespace vantrel
