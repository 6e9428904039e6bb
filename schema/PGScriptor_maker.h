// PGScriptor (SQL maker; the builder includes this part): TPGSQLMaker, the maker of the scripts
// that create PostgreSQL databases, its generators, the PostgreSQL schema root with its built-in
// items, the sequence repair function and the catalogue rows of inherited fields.
//
// Generators in script order (create pass | index pass):
//   Extension  "create extension <name>;"                  | nothing
//   Domain     "create domain <name> as <type>[ default ..]" or the item's text | nothing
//   Sequence   "create sequence <name>;"                   | nothing
//   Procedure  its script (Function likewise)              | nothing
//   Table      sequences of AutoInc fields, the table, the default trigger | primary key, foreign
//              keys, indexes, the parent tables' indexes and triggers again, replication triggers
//   View       nothing                                     | its script and ";"
//   Trigger    its script when "ActiveOnRebuild"           | its script otherwise
//   Rule       its script and ";" when "ActiveOnRebuild"  | the same otherwise
//   Index      nothing                                     | its script
//   FixSequence  the function procFixSequences of the whole root (create pass)
//   Guids      the catalogue rows, inherited fields listed again under each inheriting table
// Each statement is followed by a line holding only the separator.
//
// Names: every table and column name the maker writes (into statements and into the generated
// function bodies alike) is quoted through the PostgreSQL dialect, since the server folds unquoted
// names to lower case. Sequence, function, trigger, index and constraint names are written bare.
#pragma once

#include "schema/zelSQLClasses_makers.h"

namespace vantrel {

// The schema root of PostgreSQL databases: the built-in items trgFixSequence, procGetVar and
// evntFixSequence follow the common ones, and "SyncLogs"."SclgCode" is a varchar without a length
// limit (the change-log triggers copy code columns of any length into it).
class TPGSQLRootItem : public TzelSQLRootItem {
 public:
  // The role whose members may keep their changes out of the change log ("Syncing"); empty: the
  // owner of procGetVar, that is the login that built the database.
  void SetSyncRole(const String& role);

 protected:
  void DoCreateGlobals() override;
};

class TPGSQLMaker : public TCustomSQLMaker {
 public:
  static String Guid() { return u"{F84A3E41-D263-45E4-9A7F-E2F6CC718B84}"; }
  static String Name() { return u"PostgreSQL"; }
  // After a field's constant: the constant of its sequence, for an AutoInc field without
  // "SeqName".
  void ConstsItemWritten(TzelSQLItem* item, TStrings& buffer) override;

 protected:
  void AddGenerators() override;
  void GetSQLEngine(TSQLEngine& engine) override;
};

// "SeqName", or "Seq" and the field's display name.
String PGSequenceName(TzelSQLItem* field);
// The "Table" named by the table's "Inherits"; nullptr without one.
TzelSQLItem* PGInheritedTable(TzelSQLItem* table);
// The "Field" items of the parent table, of its parent and so on, in that order.
void PGInheritedFields(TzelSQLItem* table, TzelSQLList& list);

#define VANTREL_PG_GENERATOR(Class, Support, Variables)                                                     \
  class Class : public TCustomClassingGenerator {                                                           \
   public:                                                                                                  \
    using TCustomClassingGenerator::TCustomClassingGenerator;                                               \
    static String SupportName() { return Support; }                                                         \
    bool UseVariables(TzelSQLItem*, TzelSQLBuffer&, const TSQLMakerOptions&) override { return Variables; } \
                                                                                                            \
   protected:                                                                                               \
    void DoGenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions&) override;      \
    void DoGenerateIndexes(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions&) override;     \
  }

VANTREL_PG_GENERATOR(TPGExtensionGenerator, u"Extension", false);
VANTREL_PG_GENERATOR(TPGDomainGenerator, u"Domain", true);
VANTREL_PG_GENERATOR(TPGSequenceGenerator, u"Sequence", false);
VANTREL_PG_GENERATOR(TPGProcedureGenerator, u"Procedure", true);
VANTREL_PG_GENERATOR(TPGViewGenerator, u"View", true);
VANTREL_PG_GENERATOR(TPGTriggersGenerator, u"Trigger", true);
VANTREL_PG_GENERATOR(TPGRulesGenerator, u"Rule", true);
VANTREL_PG_GENERATOR(TPGIndexGenerator, u"Index", true);

#undef VANTREL_PG_GENERATOR

class TPGFunctionGenerator : public TPGProcedureGenerator {
 public:
  using TPGProcedureGenerator::TPGProcedureGenerator;
  static String SupportName() { return u"Function"; }
};

class TPGTableGenerator : public TCustomTableGenerator {
 public:
  using TCustomTableGenerator::TCustomTableGenerator;
  bool UseVariables(TzelSQLItem*, TzelSQLBuffer&, const TSQLMakerOptions&) override { return true; }

 protected:
  void DoGenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions& options) override;
  void DoGenerateIndexes(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions& options) override;
  // viewSyncLogs and the trigger that stamps each log entry with its synchronisation.
  void DoGenerateTableExtras(TzelSQLItem* item, TzelSQLBuffer& buffer,
                             const TSQLMakerOptions& options) override;

 private:
  void WriteFieldKeys(TzelSQLItem* table, TzelSQLList& fields, TzelSQLBuffer& buffer);
  void WriteSyncTriggers(TzelSQLItem* table, TzelSQLBuffer& buffer, const TSQLMakerOptions& options);
  static String Actions(TzelSQLItem* item);
};

class TPGFixSequenceGenerator : public TCustomClassingGenerator {
 public:
  using TCustomClassingGenerator::TCustomClassingGenerator;
  static String SupportName() { return u"Field"; }
  static bool DoSupportItem(TzelSQLItem* item);
  void GenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions& options) override;
  void GenerateIndexes(TzelSQLItem*, TzelSQLBuffer&, const TSQLMakerOptions&) override {}
};

class TPGGuidsGenerator : public TCustomGuidsGenerator {
 public:
  using TCustomGuidsGenerator::TCustomGuidsGenerator;

 protected:
  void DoGenerateGuids(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions& options) override;
};

}  // namespace vantrel
