// FBScriptor (SQL maker; the builder includes this part): TFBSQLMaker, the maker of the scripts
// that create Firebird databases, its generators and the Firebird schema root.
//
// Generators in script order (create pass | index pass):
//   Domain     "create domain <name> as <type>;" or the item's text | nothing
//   Exception  "create exception <name> '<message>';"      | nothing
//   Sequence   "create generator <name>;"                  | nothing
//   Table      sequences of AutoInc fields, the table, the AUTO$Trg<Table>Insert trigger that
//              fills AutoInc fields and defaults | primary key, foreign keys, field indexes
//   Function   its script (Procedure likewise)             | nothing
//   View       its script and ";"                          | nothing
//   Trigger    its script when "ActiveOnRebuild"           | its script otherwise
//   Index      nothing                                     | its script and ";"
//   Guids      "commit;", "set transaction;" (the new tables are usable only once committed),
//              then the catalogue rows, the inherited table's fields listed again under each
//              inheriting table
// Each statement is followed by a line holding only the separator.
//
// Names: Firebird folds unquoted names to upper case, so every table and column name the maker
// writes is quoted through the Firebird dialect (also inside the trigger bodies), and so are the
// constraint and index names built from them. Domain, exception, sequence and trigger names are
// written bare (the server folds them; nothing asks for them by name in another case).
// Synced tables get the two replication columns (named with the table's sync prefix, as their
// catalogue rows are) but no change-log triggers.
#pragma once

#include "schema/zelSQLClasses_makers.h"

namespace vantrel {

// The schema root of Firebird databases: exactly the common built-in items.
class TFBSQLRootItem : public TzelSQLRootItem {
 protected:
  void DoCreateGlobals() override;
};

class TFBSQLMaker : public TCustomSQLMaker {
 public:
  static String Guid() { return u"{F888C4DA-EA3C-46D8-A119-0AF28B3352B0}"; }
  static String Name() { return u"Firebird"; }
  // After a field's constant: the constant of its sequence, for an AutoInc field without
  // "SeqName".
  void ConstsItemWritten(TzelSQLItem* item, TStrings& buffer) override;

 protected:
  void AddGenerators() override;
  void GetSQLEngine(TSQLEngine& engine) override;
};

// "SeqName", or "Seq" and the field's display name.
String FBSequenceName(TzelSQLItem* field);

#define VANTREL_FB_GENERATOR(Class, Support, Variables)                                                     \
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

VANTREL_FB_GENERATOR(TFBDomainGenerator, u"Domain", false);
VANTREL_FB_GENERATOR(TFBExceptionGenerator, u"Exception", false);
VANTREL_FB_GENERATOR(TFBSequenceGenerator, u"Sequence", false);
VANTREL_FB_GENERATOR(TFBProcedureGenerator, u"Procedure", true);
VANTREL_FB_GENERATOR(TFBViewGenerator, u"View", true);
VANTREL_FB_GENERATOR(TFBTriggersGenerator, u"Trigger", true);
VANTREL_FB_GENERATOR(TFBIndexGenerator, u"Index", true);

#undef VANTREL_FB_GENERATOR

class TFBFunctionGenerator : public TFBProcedureGenerator {
 public:
  using TFBProcedureGenerator::TFBProcedureGenerator;
  static String SupportName() { return u"Function"; }
};

class TFBTableGenerator : public TCustomTableGenerator {
 public:
  using TCustomTableGenerator::TCustomTableGenerator;

 protected:
  void DoGenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions& options) override;
  void DoGenerateIndexes(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions& options) override;

 private:
  void WriteTrigger(TzelSQLItem* item, TzelSQLList& fields, TzelSQLBuffer& buffer);
  // " on update <action>" and " on delete <action>" in lower case; "restrict" is left out.
  static String Actions(TzelSQLItem* item);
};

class TFBGuidsGenerator : public TCustomGuidsGenerator {
 public:
  using TCustomGuidsGenerator::TCustomGuidsGenerator;
  void GenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions& options) override;

 protected:
  void DoGenerateGuids(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions& options) override;
};

}  // namespace vantrel
