#include "schema/SQLiteScriptor.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "base/tavUtils.h"
#include "database/zelSQLite.h"

namespace vantrel {

namespace {

std::string FileName(const String& name) { return StringToUtf8(name); }

bool FileExists(const std::string& name) {
  struct stat st {};
  return ::lstat(name.c_str(), &st) == 0;
}

}  // namespace

bool MoveFileNoReplace(const String& from, const String& to) {
  const std::string src = FileName(from), dst = FileName(to);
  if (src.empty() || dst.empty()) {
    errno = EINVAL;
    return false;
  }
#ifdef SYS_renameat2
  if (::syscall(SYS_renameat2, AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
#endif
  // A file system without the flag: a hard link fails on an existing target, then the old name goes.
  if (::link(src.c_str(), dst.c_str()) != 0) return false;
  if (::unlink(src.c_str()) != 0) {
    const int error = errno;
    ::unlink(dst.c_str());
    errno = error;
    return false;
  }
  return true;
}

TCustomSQLMakerClass TSQLiteScriptor::ClassSQLMakerClass() { return SQLMakerClassOf<TSQLiteSQLMaker>(); }
TCustomSQLMakerClass TSQLiteScriptor::GetSQLMakerClass() const { return ClassSQLMakerClass(); }

Owned<TzelCustomDBIni> TSQLiteScriptor::DoCreateDBIni(TqucSQLTransaction* vTransaction, const String& vTableName,
                                                      const String& vPrefix) {
  return New<TSQLiteIni>(vTransaction, vTableName, vPrefix);
}

Owned<TqucSQLConnection> TSQLiteScriptor::DoCreateConnection() {
  Owned<TzelSQLiteConnection> conn = New<TzelSQLiteConnection>();
  conn->SetAutoCreate(false);  // only dboCreate makes files
  return conn;
}

Owned<TqucSQLTransaction> TSQLiteScriptor::DoCreateTransaction(TqucSQLConnection* vConnection) {
  return vConnection->CreateTransaction();
}

Owned<TqucSQLCommand> TSQLiteScriptor::DoCreateCommand(TqucSQLTransaction* vTransaction, TScriptCommandKind) {
  return vTransaction->CreateCommand();
}

bool TSQLiteScriptor::DatabaseOperation(const String& vName, TDatabaseOperation vOperation, const String& vNewName) {
  const std::string name = FileName(vName);
  switch (vOperation) {
    case dboCreate: {
      if (FileExists(name) && !MoveFileNoReplace(vName, vName + tvu::CurrentEpochHex())) return false;
      Owned<TqucSQLConnection> conn = CreateConnection();
      static_cast<TqucSQLiteConnection*>(conn.get())->SetAutoCreate(true);
      conn->SetResource(vName);
      try {
        conn->Connect();  // creates the empty file
      } catch (const std::exception& e) {
        LogFormat(u"Error Create %s: %s", {vName, Utf8ToString(e.what())}, true);
        return false;
      }
      const bool ok = conn->Connected();
      conn->Disconnect();
      return ok;
    }
    case dboRename:
      return MoveFileNoReplace(vName, vNewName);
    case dboDrop: {
      bool gone = ::unlink(name.c_str()) == 0 || errno == ENOENT;
      ::unlink((name + "-journal").c_str());
      return gone;
    }
  }
  return false;
}

void TSQLiteScriptor::DoAssignValue(TqucSQLCommand* vSrc, TqucSQLCommand* vDst, TqucField* vField, TqucParam* vParam) {
  auto* field = dynamic_cast<TqucSQLiteField*>(vField);
  if (!field) {
    TzelSyncScriptor::DoAssignValue(vSrc, vDst, vField, vParam);
    return;
  }
  switch (field->Storage()) {
    case SQLITE_INTEGER: vParam->SetAsInt64(field->RawInteger()); break;
    case SQLITE_FLOAT: vParam->SetAsDouble(field->RawFloat()); break;
    case SQLITE_TEXT: vParam->SetAsString(Utf8ToString(field->RawBytes())); break;
    case SQLITE_BLOB: {
      const std::string& b = field->RawBytes();
      vParam->SetValue(Variant(TBytes(b.begin(), b.end())));
      break;
    }
    default: vParam->SetNull(true); break;
  }
}

}  // namespace vantrel
