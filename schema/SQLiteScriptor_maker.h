// SQLiteScriptor (SQL maker; the builder includes this part): TSQLiteSQLMaker, the maker of the
// scripts that create SQLite databases, and its generators of tables, views, triggers and
// indexes; the catalogue rows come last (TCustomGuidsGenerator).
//
// Per item, the create pass and the index pass write:
//   Table    create table with columns, primary key and every foreign key (the table's own
//            "ForeignTable"/"ForeignFields"/"ForeignTableFields" one included: SQLite cannot add
//            a constraint to a table later) | one "create ... index" per "Indexed" field
//   View     its script                                   | nothing
//   Trigger  its script when "ActiveOnRebuild"            | its script otherwise
//   Index    nothing                                      | its script and ";"
// Each statement is followed by a line holding only the separator. Views, triggers and indexes
// pass through the script variables (zelSQLClasses_buffer.h) of their item.
//
// SQLite names are not quoted: a plain name stays as it is, any other is written as one quoted
// identifier (see zelSQLClasses_makers.h).
#pragma once

#include "schema/zelSQLClasses_makers.h"

namespace vantrel {

class TSQLiteSQLMaker : public TCustomSQLMaker {
 public:
  static String Guid() { return u"{9DE0D669-1C05-4F5F-98A0-B31C17FD07D1}"; }
  static String Name() { return u"SQLite"; }

 protected:
  void AddGenerators() override;
  void GetSQLEngine(TSQLEngine& engine) override;
};

class TSQLiteTableGenerator : public TCustomClassingGenerator {
 public:
  using TCustomClassingGenerator::TCustomClassingGenerator;
  static String SupportName() { return u"Table"; }

 protected:
  void DoGenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions& options) override;
  void DoGenerateIndexes(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions& options) override;

 private:
  // " on update %s" and " on delete %s" of the item's actions that are set.
  static String Actions(TzelSQLItem* item);
};

class TSQLiteViewGenerator : public TCustomClassingGenerator {
 public:
  using TCustomClassingGenerator::TCustomClassingGenerator;
  static String SupportName() { return u"View"; }
  bool UseVariables(TzelSQLItem*, TzelSQLBuffer&, const TSQLMakerOptions&) override { return true; }

 protected:
  void DoGenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions& options) override;
};

class TSQLiteTriggersGenerator : public TCustomClassingGenerator {
 public:
  using TCustomClassingGenerator::TCustomClassingGenerator;
  static String SupportName() { return u"Trigger"; }
  bool UseVariables(TzelSQLItem*, TzelSQLBuffer&, const TSQLMakerOptions&) override { return true; }

 protected:
  void DoGenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions& options) override;
  void DoGenerateIndexes(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions& options) override;
};

class TSQLiteIndexGenerator : public TCustomClassingGenerator {
 public:
  using TCustomClassingGenerator::TCustomClassingGenerator;
  static String SupportName() { return u"Index"; }
  bool UseVariables(TzelSQLItem*, TzelSQLBuffer&, const TSQLMakerOptions&) override { return true; }

 protected:
  void DoGenerateIndexes(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions& options) override;
};

}  // namespace vantrel
