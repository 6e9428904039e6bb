// qucSQLiteORM: the SQLite dialect of the schema model (qucORM.h). Its Created hook registers the
// generators: databases and schemas pass on to their children, a table is one "create table"
// statement (a single primary key as a column attribute, foreign keys inside, indexes as
// statements of their own after it), a field one column line, insert data one insert statement.
// Registered in the engine registry under "SQLite" (RegisterDatabase).
#pragma once

#include "database/qucORM.h"

namespace vantrel {

class TqucSQLiteORM : public TqucStdORM {
 public:
  static constexpr const char16_t* kClassName = u"TqucSQLiteORM";
  using Inherited = TqucStdORM;
  using TqucStdORM::TqucStdORM;
  ~TqucSQLiteORM() override;

  class TDatabaseSQLite : public TormGenerator {
   public:
    ~TDatabaseSQLite() override;
  };
  class TSchemaSQLite : public TormGenerator {
   public:
    ~TSchemaSQLite() override;
  };
  class TTableSQLite : public TTableStd {
   public:
    // PK as an attribute, FK inside, indexes outside.
    TTableSQLite();
    ~TTableSQLite() override;
    // "constraint RF_<table>_<referenced table><referenced field> foreign key (...) references ...".
    String GenForignKey(TField* field, bool external) override;
  };
  class TFieldsSQLite : public TFieldsStd {
   public:
    ~TFieldsSQLite() override;
  };
  class TFieldSQLite : public TFieldStd {
   public:
    ~TFieldSQLite() override;

   protected:
    bool DoGenerateSQL(TormSQLObject* object, TCallbackObject& sql, int32_t level) override;
  };
  class TInsertDataSQLite : public TormGenerator {
   public:
    ~TInsertDataSQLite() override;

   protected:
    bool DoGenerateSQL(TormSQLObject* object, TCallbackObject& sql, int32_t level) override;
  };

  // The SQLite type text of a field ("varchar(60)", "integer", ...).
  static String TypeText(const TField& field);
  // A value as SQLite text: texts as literals (quotes doubled), unassigned as '', null as null,
  // Booleans (defaults) as 1 or 0, anything else as its text.
  static String ValueText(const Variant& value, bool numericBoolean);

 protected:
  void Created() override;
};

}  // namespace vantrel
