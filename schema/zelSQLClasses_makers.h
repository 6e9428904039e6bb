// zelSQLClasses (SQL makers; include this part where a schema is turned into SQL): the SQL makers
// and their generators, which write the script that creates a database from a schema tree.
//
//   TCustomSQLMaker          owns the ordered generator classes of one engine and its dialect
//                            record; GenerateSQL runs every generator that supports the item
//   TCustomSQLGenerator      writes the statements of one kind of item into a TzelSQLBuffer, in a
//                            create pass and an index pass
//   TCustomClassingGenerator the items of one Classing (SupportName), one by one, optionally
//                            through the variable expansion of a TzelSQLBuffer
//   TCustomTableGenerator    the "Table" items
//   TCustomGuidsGenerator    the catalogue rows ("Guids") of the databases, tables and fields of
//                            a whole root; every engine maker lists it last
//   TFlatSQLMaker            plain DDL for the tables only (registered at start as "Flat")
//   TSQLMakers               the process-wide registry of maker classes (SQLMakers())
//
// Class references: a maker class and a generator class are records of their class functions
// and constructor (TCustomSQLMakerClass, TSQLGeneratorClass), one per C++ class, got from
// SQLMakerClassOf<T>() and SQLGeneratorClassOf<T>(). A class states its class functions as
// static members (Guid, Name; SupportName, DoSupportItem) that hide those of its base.
//
// Names written into SQL: item names come from schema files, so generators quote them as one
// identifier each (TSQLEngine::StrictDBName): a plain name is written as it stands in a dialect
// that does not quote. Lists of names ("A,B") are quoted name by name. Texts that are SQL by
// contract (data types, defaults, referential actions, scripts) go in as they stand. Every value
// of a catalogue row is written through SQLLiteral.
//
// Generation runs on the caller's thread; the registry is filled at start.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "database/zelSQL.h"
#include "platform/Objects.h"
#include "platform/Sets.h"
#include "platform/StringList.h"
#include "platform/Strings.h"
#include "schema/zelSQLClasses.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SDataTypeNotSupported = u"Data type not supported ...!";
}  // namespace msg

enum TDatabaseMode : uint8_t { dmNone, dmMaster, dmSlave };
enum TSQLMakerFlag : uint8_t { smfQuaded, smfNoIndexes, smfOnlyIndexes };
using TSQLMakerFlags = TSet<TSQLMakerFlag>;

struct TSQLMakerOptions {
  Char Separator = u'^';
  TDatabaseMode Mode = dmNone;
  TSQLMakerFlags Flags;
};

class TCustomSQLMaker;
class TCustomSQLGenerator;

// ---- class references -----------------------------------------------------------------------------

struct TSQLGeneratorClassRec {
  String (*SupportName)();
  bool (*SupportItem)(TzelSQLItem* item);
  Owned<TCustomSQLGenerator> (*Create)(TCustomSQLMaker* maker);
};
using TSQLGeneratorClass = const TSQLGeneratorClassRec*;

struct TSQLMakerClassRec {
  String (*Guid)();
  String (*Name)();
  Owned<TCustomSQLMaker> (*Create)();
};
using TCustomSQLMakerClass = const TSQLMakerClassRec*;

template <class T>
TSQLGeneratorClass SQLGeneratorClassOf();
template <class T>
TCustomSQLMakerClass SQLMakerClassOf();

// The ordered generator classes of one maker (duplicates allowed).
class TSQLGenClasses : public TObject {
 public:
  // The index of the appended class; nullptr is ignored and answers -1.
  int32_t Add(TSQLGeneratorClass generatorClass);
  void Add(std::initializer_list<TSQLGeneratorClass> generatorClasses);
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TSQLGeneratorClass Items(int32_t index) const { return FItems.at(static_cast<size_t>(index)); }
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

 private:
  std::vector<TSQLGeneratorClass> FItems;
};

// ---- makers ---------------------------------------------------------------------------------------

class TCustomSQLMaker : public TObject {
 public:
  TCustomSQLMaker() = default;
  // Creates the generator classes (AddGenerators), the default options and the dialect
  // (GetSQLEngine).
  void AfterConstruction() override;
  void BeforeDestruction() noexcept override;

  TSQLGenClasses& GenClasses() const { return *FGenClasses; }
  TzelSQLItem* Item() const { return FItem; }
  void SetItem(TzelSQLItem* item) { FItem = item; }
  const TSQLMakerOptions& Options() const { return FOptions; }
  void SetOptions(const TSQLMakerOptions& options) { FOptions = options; }
  const TSQLEngine& SQLEngine() const { return FSQLEngine; }

  // Kind 1..10 of a data-type text (see the .cpp's table).
  virtual int32_t DataTypeKind(StringView dataType);
  // EzelException "Data type not supported ...!" for a kind outside 1..10.
  virtual String KindTypeName(int32_t kind);
  virtual String KindAccessorName(int32_t kind);
  virtual String DataTypeName(StringView dataType) { return KindTypeName(DataTypeKind(dataType)); }
  virtual String DataTypeAccessor(StringView dataType) { return KindAccessorName(DataTypeKind(dataType)); }

  // Writes the script of the item into the buffer: every generator class that supports the item,
  // in order, with the root's generator set while it writes.
  virtual void GenerateSQL(TzelSQLItem* item, const TSQLMakerOptions& options, TzelSQLBuffer& buffer);
  // A new buffer with the options' separator (freed again when the generation raises).
  Owned<TzelSQLBuffer> GenerateSQL(TzelSQLItem* item, const TSQLMakerOptions& options);
  virtual Owned<TzelSQLBuffer> GenerateSQL(TzelSQLItem* item) { return GenerateSQL(item, FOptions); }
  Owned<TzelSQLBuffer> GenerateSQL(const TSQLMakerOptions& options) { return GenerateSQL(FItem, options); }
  Owned<TzelSQLBuffer> GenerateSQL() { return GenerateSQL(FItem, FOptions); }

  // ---- source files for application code (zelSQLClasses_source.cpp) ----
  // With the item's "ConstsFile" naming a path: the constants (DoGenerateConsts) and one more
  // line end, in the ANSI code page, replace that file atomically (a failure raises and leaves the
  // old file and no partial one); then a file of the same path with the extension ".pas" gets the
  // current time. Nothing without "ConstsFile".
  void GenerateConsts(TzelSQLItem* item);
  // With "ElementsFile" naming a path: the unit of record types, written the same way.
  void GenerateElements(TzelSQLItem* item);
  // The constant lines of the tables, extra fields, constants, views and routines under the item.
  virtual void DoGenerateConsts(TzelSQLItem* item, TStrings& buffer);
  // The record types of the tables: declarations and their bodies.
  virtual void DoGenerateElements(TzelSQLItem* item, TStrings& interfaceBuffer,
                                  TStrings& implementationBuffer);
  // Hooks for engine makers: after the constant lines of each table and each field, and after
  // all records. Empty here.
  virtual void ConstsItemWritten(TzelSQLItem* /*item*/, TStrings& /*buffer*/) {}
  virtual void ElementsWritten(TzelSQLItem* /*item*/, TStrings& /*interfaceBuffer*/,
                               TStrings& /*implementationBuffer*/) {}

 protected:
  // A maker appends its generator classes here.
  virtual void AddGenerators() {}
  // The base names the dialect "Plan" and quotes nothing.
  virtual void GetSQLEngine(TSQLEngine& engine);

 private:
  Owned<TSQLGenClasses> FGenClasses;
  TzelSQLItem* FItem = nullptr;  // not owned
  TSQLMakerOptions FOptions;
  TSQLEngine FSQLEngine;
};

// The process-wide registry of maker classes (TFlatSQLMaker from the start).
class TSQLMakers {
 public:
  // The index of the new entry; -1 when the class is listed already (or nullptr).
  int32_t Add(TCustomSQLMakerClass makerClass);
  // The first class whose Guid equals `guid`, case ignored; nullptr when none.
  TCustomSQLMakerClass FindClass(StringView guid) const;
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TCustomSQLMakerClass Items(int32_t index) const { return FItems.at(static_cast<size_t>(index)); }
  // A maker of the class made with the item and options; its buffer (the caller's).
  Owned<TzelSQLBuffer> MakeSQL(TzelSQLItem* item, const TSQLMakerOptions& options,
                               TCustomSQLMakerClass makerClass);
  // nullptr when no registered class has the GUID.
  Owned<TzelSQLBuffer> MakeSQL(TzelSQLItem* item, const TSQLMakerOptions& options, StringView guid);

 private:
  std::vector<TCustomSQLMakerClass> FItems;
};

TSQLMakers& SQLMakers();

// A maker of the class with the item and options that GenerateSQL() uses.
Owned<TCustomSQLMaker> CreateSQLMaker(TCustomSQLMakerClass makerClass, TzelSQLItem* item,
                                      const TSQLMakerOptions& options);

// ---- generators -----------------------------------------------------------------------------------

class TCustomSQLGenerator : public TObject {
 public:
  explicit TCustomSQLGenerator(TCustomSQLMaker* sqlMaker) : FSQLMaker(sqlMaker) {}
  ~TCustomSQLGenerator() override;

  TCustomSQLMaker* SQLMaker() const { return FSQLMaker; }
  // The class this generator was made from (nullptr when constructed directly).
  TSQLGeneratorClass GeneratorClass() const { return FClassType; }

  // Class functions.
  static String SupportName() { return String(); }
  static bool DoSupportItem(TzelSQLItem* /*item*/) { return true; }

  // Nothing when CanGenerate is false; otherwise the index pass only (smfOnlyIndexes), the create
  // pass only (smfNoIndexes), or both.
  void GenerateSQL(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions& options);
  // False when AcceptItem is; without replication (dmNone) false for the replication objects
  // "Syncs", "SyncLogs" and "viewSyncLogs" (case ignored).
  bool CanGenerate(TzelSQLItem* item, const TSQLMakerOptions& options);
  // A name from the schema as one identifier of the maker's dialect.
  String DBName(StringView name) const;
  // A list of names separated by "," (blanks around them dropped), each quoted, joined by ", ".
  String DBNames(StringView names) const;

  virtual bool AcceptItem(TzelSQLItem* /*item*/, const TSQLMakerOptions& /*options*/) { return true; }
  virtual void GenerateCreate(TzelSQLItem* /*item*/, TzelSQLBuffer& /*buffer*/,
                              const TSQLMakerOptions& /*options*/) {}
  virtual void GenerateIndexes(TzelSQLItem* /*item*/, TzelSQLBuffer& /*buffer*/,
                               const TSQLMakerOptions& /*options*/) {}
  virtual bool UseVariables(TzelSQLItem* /*item*/, TzelSQLBuffer& /*buffer*/,
                            const TSQLMakerOptions& /*options*/) {
    return false;
  }

  // The generator's SupportName (its class's).
  String ItemSupportName() const;

 private:
  template <class T>
  friend TSQLGeneratorClass SQLGeneratorClassOf();
  TCustomSQLMaker* FSQLMaker;  // not owned
  TSQLGeneratorClass FClassType = nullptr;
};

class TCustomClassingGenerator : public TCustomSQLGenerator {
 public:
  using TCustomSQLGenerator::TCustomSQLGenerator;

  // Every item of the generator's Classing under `item` (the built-in items first on a root)
  // that passes CanGenerate, with DoGenerateCreate / DoGenerateIndexes.
  void GenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions& options) override;
  void GenerateIndexes(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions& options) override;

  // The item's script (lines each followed by CR LF), or with a "Model" parameter the script of
  // the item of that name with the item's "Replaces" ("from,to;from,to") applied.
  virtual String ScriptText(TzelSQLItem* item);

 protected:
  virtual void DoGenerateCreate(TzelSQLItem* /*item*/, TzelSQLBuffer& /*buffer*/,
                                const TSQLMakerOptions& /*options*/) {}
  virtual void DoGenerateIndexes(TzelSQLItem* /*item*/, TzelSQLBuffer& /*buffer*/,
                                 const TSQLMakerOptions& /*options*/) {}
  // The script lines of the item, each followed by CR LF.
  static String ItemScript(TzelSQLItem* item);

 private:
  using TStep = void (TCustomClassingGenerator::*)(TzelSQLItem*, TzelSQLBuffer&, const TSQLMakerOptions&);
  void WriteItems(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions& options, TStep step);
};

class TCustomTableGenerator : public TCustomClassingGenerator {
 public:
  using TCustomClassingGenerator::TCustomClassingGenerator;
  static String SupportName() { return u"Table"; }

 protected:
  // The extras follow for the table "SyncLogs" (exact case) only.
  void DoGenerateIndexes(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions& options) override;
  virtual void DoGenerateTableExtras(TzelSQLItem* /*item*/, TzelSQLBuffer& /*buffer*/,
                                     const TSQLMakerOptions& /*options*/) {}
};

class TCustomGuidsGenerator : public TCustomSQLGenerator {
 public:
  using TCustomSQLGenerator::TCustomSQLGenerator;
  // Only a whole root gets catalogue rows.
  static bool DoSupportItem(TzelSQLItem* item);

  // The "Database", then "Table", then "Field" items that pass CanGenerate and are not
  // "NoGuids": their rows.
  void GenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions& options) override;

  // The catalogue row of the item (with its line end, no separator).
  String GuidsRow(TzelSQLItem* item);

 protected:
  // The row and its separator; with replication, a synced table's two extra field rows.
  virtual void DoGenerateGuids(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions& options);
  // One catalogue row (with its line end) of these values.
  String Row(uint32_t version, StringView classing, StringView name, StringView guid, StringView parentGuid,
             StringView ownerGuid, StringView dataType, StringView title, StringView caption);
};

class TFlatTableGenerator : public TCustomSQLGenerator {
 public:
  using TCustomSQLGenerator::TCustomSQLGenerator;
  static String SupportName() { return u"Table"; }
  void GenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions& options) override;

 private:
  void WriteForeignKey(TzelSQLBuffer& buffer, StringView table, StringView name, StringView fields,
                       StringView foreignTable, StringView foreignFields, TzelSQLItem* actions);
};

class TFlatSQLMaker : public TCustomSQLMaker {
 public:
  static String Guid() { return u"{EF403397-4B70-44B5-A520-E05FFDFB6998}"; }
  static String Name() { return u"Flat"; }

 protected:
  void AddGenerators() override;
};

// ---- class references -----------------------------------------------------------------------------

template <class T>
TSQLGeneratorClass SQLGeneratorClassOf() {
  static const TSQLGeneratorClassRec rec{
      &T::SupportName,
      &T::DoSupportItem,
      [](TCustomSQLMaker* maker) -> Owned<TCustomSQLGenerator> {
        Owned<T> generator = New<T>(maker);
        generator->FClassType = SQLGeneratorClassOf<T>();
        return generator;
      },
  };
  return &rec;
}

template <class T>
TCustomSQLMakerClass SQLMakerClassOf() {
  static const TSQLMakerClassRec rec{
      &T::Guid,
      &T::Name,
      []() -> Owned<TCustomSQLMaker> { return New<T>(); },
  };
  return &rec;
}

}  // namespace vantrel
