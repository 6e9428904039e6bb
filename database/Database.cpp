#include "database/Database.h"

#include <mutex>

#include "database/qucDB.h"
#include "database/qucSQLite.h"
#include "framework/Framework.h"

namespace vantrel {

void RegisterDatabase() {
  RegisterFramework();
  static std::once_flag engines;
  std::call_once(engines, [] {
    Engines().RegisterConnection(TqucSQLiteConnection::ClassEngineName(), msg::SqucSQLiteTitle,
                                 ConnectionClassOf<TqucSQLiteConnection>());
  });
}

}  // namespace vantrel
