/*
 * Registers this library's database engines with the engine registry once per process. SQLite gets
 * a connection class, an ORM class and a meta class; Firebird gets a connection class only.
 */
#include "database/Database.h"

#include <mutex>

#include "database/qucDB.h"
#include "database/qucFirebird.h"
#include "database/qucSQLite.h"
#include "database/qucSQLiteMeta.h"
#include "database/qucSQLiteORM.h"
#include "framework/Framework.h"

namespace vantrel {

void RegisterDatabase() {
  // Framework registration runs on every call and always comes before the engines; the once flag
  // guards only the engine block.
  RegisterFramework();
  static std::once_flag engines;
  std::call_once(engines, [] {
    Engines().RegisterConnection(TqucSQLiteConnection::ClassEngineName(), msg::SqucSQLiteTitle,
                                 ConnectionClassOf<TqucSQLiteConnection>());
    Engines().RegisterORM(TqucSQLiteConnection::ClassEngineName(), ClassRefOf<TqucSQLiteORM>());
    Engines().RegisterMeta(TqucSQLiteConnection::ClassEngineName(), ClassRefOf<TqucSQLiteMeta>());
    Engines().RegisterConnection(TqucFBConnection::ClassEngineName(), msg::SqucFBTitle,
                                 ConnectionClassOf<TqucFBConnection>());
  });
}

}  // namespace vantrel
