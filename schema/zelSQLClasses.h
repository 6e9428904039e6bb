// zelSQLClasses: the schema tree and its ".zlq" files.
//
// A schema is a tree of TzelSQLItem. Every item has a kind (Classing: "Database", "Table",
// "Field", "View", ...), a name, a GUID that identifies it across databases, a version counter,
// a comment and a text: parameter lines "name=value" and, from the first line without "=", an
// SQL script (by convention introduced by the line "[Script]").
//
//   TzelSQLItem            an item; its children are its Items (owned); parameters and script
//                          are parsed from the text on first use and again after every change
//   TzelNoVersionSQLItem   an item whose edits never count versions (the built-in items)
//   TzelSQLItems           the owning child list of one item
//   TzelSQLList            a list of views: the result of every enumeration
//   TzelSQLRootItem        the whole schema: the items of the merged files and, apart from them,
//                          Globals, the container of the built-in system tables
//   TSQLItemTextFiler      the "Text" of an item in KRN: a raw block between "Text = <?SQLText;"
//                          and "SQLText?>;"
//
// A ".zlq" file is the KRN text of one item (see zelKRN.h):
//
//   TzelSQLItem {
//     Name = 'Goods';
//     Version = 2;
//     Classing = 'Table';
//     Items =  {
//       Objects = {
//         TzelSQLItem { ... }
//       }
//     }
//     Text = <?SQLText;
//       Prefix=Gds
//       SQLText?>;
//   }
//
// Versions: a change of Name, Classing, Comment or Text raises the version of the item and of
// every ancestor up to its root; items without a root (a file being read) never count, items
// classed "Consts" or commented "..._temp" neither count nor pass the change on.
//
// Files are read as UTF-16LE (what Save writes) or UTF-8 (see ReadSchemaFileText).
//
// One thread builds and reads a tree.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "framework/zelClasses.h"
#include "framework/zelFilers.h"
#include "framework/zelKRN.h"
#include "platform/Collections.h"
#include "platform/Objects.h"
#include "platform/StringList.h"
#include "platform/Strings.h"
#include "schema/zelSQLClasses_buffer.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SzelKeysValuesMismatch =
    u"Parameter names and values differ in number (%d, %d)";
inline constexpr const char16_t* SzelTableInheritsItself = u"Table %s inherits itself";
// A ".zlq" file that holds no schema item: the file and the reason.
inline constexpr const char16_t* SzelNotASchemaFile = u"Not a schema file: %s (%s)";
inline constexpr const char16_t* SzelSchemaFileEmpty = u"the file is empty";
inline constexpr const char16_t* SzelSchemaFileBinary = u"the file holds binary data";
inline constexpr const char16_t* SzelSchemaFileNotWhole = u"the file does not hold one whole item";
inline constexpr const char16_t* SzelSchemaItemNameless = u"the item has no name";
}  // namespace msg

class TzelSQLItem;
class TzelSQLRootItem;
class TzelSQLItems;
class TzelSQLList;
class TCustomSQLGenerator;  // the SQL makers' generator

using TzelSQLParams = TDictionary<String, String>;
using TzelSQLProcedure = std::function<void(TObject* sender, TzelSQLItem* item)>;
// One step of a walk; clearing goOn stops the walk.
using TzelSQLLoopProc = std::function<void(TzelSQLItem* item, bool& goOn)>;

struct TzelSQLItemInfo {
  String Name;
  String Guid;
  TzelSQLItem* ParentItem = nullptr;  // not owned
  uint32_t Version = 0;
  String Classing;
  String Comment;
  TObject* Data = nullptr;  // the caller's; never persisted
};

class TzelSQLItem : public TKRNItem {
 public:
  TzelSQLItem();
  ~TzelSQLItem() override;
  // Tells the root, leaves the parent's list, unlinks the children (they raise no events) and
  // frees them.
  void BeforeDestruction() noexcept override;

  // ---- published ----
  const String& Name() const { return Info.Name; }
  void SetName(const String& value);
  const String& Guid() const { return Info.Guid; }
  void SetGuid(const String& value) { Info.Guid = value; }
  uint32_t Version() const { return Info.Version; }
  void SetVersion(uint32_t value) { Info.Version = value; }
  const String& Classing() const { return Info.Classing; }
  void SetClassing(const String& value);
  const String& Comment() const { return Info.Comment; }
  void SetComment(const String& value);
  TzelSQLItems* Items() const { return FItems.get(); }

  // ---- links ----
  TzelSQLItem* ParentItem() const { return Info.ParentItem; }
  // Stores the parent and forgets the cached root; a linked item that now has a root is
  // announced to it (ItemAdded).
  void SetParentItem(TzelSQLItem* value);
  TObject* Data() const { return Info.Data; }
  void SetData(TObject* value) { Info.Data = value; }
  const String& FileName() const { return FFileName; }
  void SetFileName(const String& value) { FFileName = value; }
  // The root of the item: the schema root, or the top of its parent chain; nullptr for an item
  // without parent and root.
  virtual TzelSQLItem* Root();
  TCustomSQLGenerator* SQLGenerator() { return GetSQLGenerator(); }

  // ---- text, parameters, script ----
  TzelSQLBuffer& Buffer() const { return *FBuffer; }
  String Text() const { return FBuffer->AsString(); }
  // Nothing when the buffer holds exactly this text; otherwise replaces it and calls Changed.
  void SetText(StringView value);
  // The parameters of the text (case-sensitive names, the last line of a name wins).
  TzelSQLParams& Params();
  // The script lines of the text, untrimmed, without the "[Script]" line.
  TStringList& Script();
  String GetParam(const String& name);
  // Stores the value and rewrites the parameter's line of the text (see the .cpp).
  void SetParam(const String& name, const String& value);
  String AsString(const String& name) { return GetParam(name); }
  void SetAsString(const String& name, const String& value) { SetParam(name, value); }
  bool IsExist(const String& name);
  // The decimal value; 0 when missing or no number.
  int32_t AsInteger(const String& name);
  void SetAsInteger(const String& name, int32_t value);
  // Read by the first character ("1", "T", "Y", ... True; "0", "F", "N", ... False), else False.
  bool AsBoolean(const String& name);
  void SetAsBoolean(const String& name, bool value);

  // ---- names ----
  // Fields ("Field", "ExtField") carry their table's "Prefix" in front of their name.
  String DisplayName();
  // Name / DisplayName quoted by the active generator (zelSQLClasses_makers.h) while a maker
  // writes SQL; as they stand otherwise.
  String DBName();
  String DBDisplayName();
  // Nearest ancestor whose Classing is `classing` or "Virtual" + `classing` (case ignored).
  TzelSQLItem* GetParentItemByClass(StringView classing) const;
  TzelSQLItem* ParentItemByClass(StringView classing) const { return GetParentItemByClass(classing); }
  String OwnerGuid() const;
  String ParentGuid() const;
  // A table ("Table", exact case) with a "SyncClass".
  bool IsSynced();
  String SyncPrefix();
  bool IsUnversioned() const;

  // ---- children ----
  // A new child of the item's own kind, linked.
  TzelSQLItem* Add();
  TzelSQLItem* Add(const String& name, const String& classing, const String& guid, uint32_t version,
                   StringView text);
  // The lines key=value joined by CR; EzelException when the arrays differ in length.
  TzelSQLItem* Add(const String& name, const String& classing, const String& guid, uint32_t version,
                   const std::vector<String>& keys, const std::vector<String>& values);

  // ---- events and versions ----
  void Changed() { ItemChanged(this); }
  void ItemChanged(TzelSQLItem* item);
  void ItemAdded(TzelSQLItem* item) { DoItemAdded(item); }
  void ItemDeleted(TzelSQLItem* item) { DoItemDeleted(item); }

  // ---- files ----
  void Save() { Save(FFileName); }
  // Nothing for an empty name; otherwise the KRN text, and the name is remembered.
  void Save(const String& fileName);
  // Every child, recursively, linked to the item that holds it.
  void FixParents();

  // ---- walks and searches ----
  // Pre-order; see TzelSQLLoopProc. Answers goOn.
  bool Loop(const TzelSQLLoopProc& proc);
  Owned<TzelSQLList> EnumClassing(StringView classing);
  void EnumClassing(TzelSQLList& list, StringView classing);
  // The subtree of `root` (included), pre-order, without the built-in items.
  static void EnumClassing(TzelSQLList& list, TzelSQLItem* root, StringView classing);
  Owned<TzelSQLList> EnumClassing(std::initializer_list<StringView> classings);
  // A table's columns: those of its "Inherits" table (recursively) first, then its "Field"
  // items, then its "ExtField" items.
  Owned<TzelSQLList> EnumFieldsEx();
  TzelSQLItem* FindItem(StringView classing, StringView name);
  // Pre-order over the tree of Root (the item's own tree when it has none), built-in items not
  // searched.
  TzelSQLItem* FindItem(StringView name);

  TzelSQLItemInfo Info;

 protected:
  virtual void DoEnumClassing(TzelSQLList& /*list*/, StringView /*classing*/) {}
  virtual TCustomSQLGenerator* GetSQLGenerator();
  virtual Owned<TzelSQLItem> NewItem();
  virtual void DoItemChanged(TzelSQLItem* /*item*/) {}
  virtual void DoItemAdded(TzelSQLItem* /*item*/) {}
  virtual void DoItemDeleted(TzelSQLItem* /*item*/) {}
  virtual void SetSQLGenerator(TCustomSQLGenerator* /*generator*/) {}
  virtual void IncVersion();

  // The cached root (set at creation for the built-in container).
  TzelSQLItem* FRoot = nullptr;

 private:
  friend class TzelSQLRootItem;
  void ParseText();
  void UpdateTextParam(const String& name, const String& value);
  void AddFields(TzelSQLList& list, std::vector<TzelSQLItem*>& tables);
  // Forgets the cached root of the item and of its subtree.
  void ForgetRoots();

  Owned<TzelSQLItems> FItems;
  Owned<TzelSQLParams> FParams;
  Owned<TStringList> FScript;
  String FFileName;
  Owned<TzelSQLBuffer> FBuffer;
};

class TzelNoVersionSQLItem : public TzelSQLItem {
 protected:
  Owned<TzelSQLItem> NewItem() override;
  void IncVersion() override {}
};

class TzelSQLItems : public TKRNItems {
 public:
  explicit TzelSQLItems(TzelSQLItem* item = nullptr) : FItem(item) {}

  TzelSQLItem* Item() const { return FItem; }
  TzelSQLItem* Items(int32_t index) const { return static_cast<TzelSQLItem*>(GetItem(index)); }
  TzelSQLItem* operator[](int32_t index) const { return Items(index); }
  // Appends the item and links it to the owner.
  TzelSQLItem* Add(Owned<TzelSQLItem> item);

 protected:
  // Every item read from a file is a TzelSQLItem, whatever class the file names.
  Owned<TKRNItem> DoCreateItem(StringView className, StringView name) override;

 private:
  TzelSQLItem* FItem;
};

// A list of views.
class TzelSQLList : public TzelObjectList<TzelSQLItem> {
 public:
  TzelSQLList() : TzelObjectList<TzelSQLItem>(false) {}
  ~TzelSQLList() override;
  TListIndex Add(TzelSQLItem* item) { return Adopt(item); }
  // First item whose Name / Guid equals the text, case ignored; nullptr when none.
  TzelSQLItem* FindName(StringView name) const;
  TzelSQLItem* FindGuid(StringView guid) const;
};

class TzelSQLRootItem : public TzelSQLItem {
 public:
  // The normal root: Classing "Root" and the built-in items in Globals.
  TzelSQLRootItem();
  // A root read from the stream (when given): no Globals, no Classing, children not linked.
  explicit TzelSQLRootItem(TStream* stream);
  // The same over the file when the name is not empty and the file exists.
  explicit TzelSQLRootItem(const String& fileName);
  void AfterConstruction() override;
  void BeforeDestruction() noexcept override;

  TzelSQLItem* Root() override { return this; }
  TzelNoVersionSQLItem* Globals() const { return FGlobals.get(); }
  const TzelSQLProcedure& OnItemChanged() const { return FOnItemChanged; }
  void SetOnItemChanged(TzelSQLProcedure value) { FOnItemChanged = std::move(value); }
  const TzelSQLProcedure& OnItemAdded() const { return FOnItemAdded; }
  void SetOnItemAdded(TzelSQLProcedure value) { FOnItemAdded = std::move(value); }
  const TzelSQLProcedure& OnItemDeleted() const { return FOnItemDeleted; }
  void SetOnItemDeleted(TzelSQLProcedure value) { FOnItemDeleted = std::move(value); }
  // The maker sets its generator while it writes SQL.
  void SetSQLGenerator(TCustomSQLGenerator* generator) override { FSQLGenerator = generator; }

  // Reads the file into a new item, links its tree and appends it; on failure the root is left
  // as it was and the error goes to the caller.
  TzelSQLItem* MergeFile(const String& fileName);
  void Clear() override;
  void ResetVersion();
  TzelSQLItem* FindDatabase(StringView guid) const;
  TzelSQLItem* FindName(StringView name);
  TzelSQLItem* FindGuid(StringView guid);

 protected:
  void DoEnumClassing(TzelSQLList& list, StringView classing) override;
  TCustomSQLGenerator* GetSQLGenerator() override { return FSQLGenerator; }
  void DoItemChanged(TzelSQLItem* item) override;
  void DoItemAdded(TzelSQLItem* item) override;
  void DoItemDeleted(TzelSQLItem* item) override;
  // An engine's root adds its own built-in items to Globals here.
  virtual void DoCreateGlobals() {}

 private:
  enum TCreateMode { cmNormal, cmStream, cmFile };
  void CreateGlobals();

  TzelSQLProcedure FOnItemChanged;
  TzelSQLProcedure FOnItemAdded;
  TzelSQLProcedure FOnItemDeleted;
  TCustomSQLGenerator* FSQLGenerator = nullptr;
  Owned<TzelNoVersionSQLItem> FGlobals;
  TCreateMode FCreateMode = cmNormal;
  TStream* FStream = nullptr;  // the constructor's stream, read in AfterConstruction
};

// The text of an item under "Text", as a raw block (see the unit's comment).
class TSQLItemTextFiler : public TzelRttiFiler {
 public:
  static void GetFilerData(TzelRttiFilerData& data);

 protected:
  void DoWrite(TzelfRttiWriter& writer, TObject& instance, int32_t propIndex) override;
  void DoRead(TzelfRttiReader& reader, TObject& instance, const String& value) override;
};

// The text of a schema file: UTF-16LE as the KRN writer saves it (with or without its mark), or
// UTF-8 (with or without its mark) as schema files are written by hand. The platform's file-open
// error for a file that cannot be opened.
String ReadSchemaFileText(const String& fileName);

// The unit's classes and the text filer.
void RegisterzelSQLClasses();

}  // namespace vantrel
